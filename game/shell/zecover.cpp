#include "game/shell/zecover.h"

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "engine/core/vxcommon.h"
#include "engine/core/vxfile.h"
#include "engine/core/vxmem.h"
#include "engine/core/vxstream.h"
#include "engine/core/vxstring.h"
#include "engine/graphics/vxdrvman.h"
#include "engine/runtime/sound/vxllsound.h"
#include "game/shell/zecourse.h"
#include "game/shell/zepicture.h"
#include "game/shell/zesound.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/system.h"

namespace {

constexpr uint32_t kPresentCover = 1, kPresentScene = 2;
// The layer the driver shows alone while it presents the cover.
constexpr uint32_t kCoverLayer = kPresentCover;
constexpr uint32_t kFullWidth = 640, kFullHeight = 480;
constexpr uint32_t kFullSegments = 69, kSmallSegments = 103;

struct Cover {
  uint32_t visible = 0;
  uint32_t width = 0, height = 0;
  VxHLDSprite* sprite = nullptr;
} gCover;

struct Bar {
  uint32_t opened = 0;
  ZeProgressBarState state{};
  VxStream* profile = nullptr;  // recording
  std::string recordTo;         // the file the recording is put in place as
  uint32_t start = 0;
  float* fractions = nullptr;
  uint32_t count = 0;
  uint32_t index = 0;
  VxHLDImage* picture = nullptr;
  VxHLDSprite** sprites = nullptr;
  VxLLSndObject* sound = nullptr;
} gBar;

int SetPresentMode(uint32_t mode) {
  VxHLDriver* d = VxDriverManagerGetCurrentDriver();
  return d && d->table->SetState(d->context, vxDRVSTATE_PRESENT_MODE, &mode, nullptr) ? 1 : 0;
}

void ScreenSize(uint32_t* width, uint32_t* height) {
  uint32_t size[2] = {0, 0};
  VxHLDriver* d = VxDriverManagerGetCurrentDriver();
  if (d) d->table->GetState(d->context, vxDRVSTATE_SCREEN_SIZE, size, nullptr);
  *width = size[0];
  *height = size[1];
}

// Whether a file of that name can be made in its folder (and replaced when it exists).
bool FolderTakes(const std::string& enginePath) {
  std::string file;
  if (enginePath.empty() || !plat::PathResolveForCreate(enginePath, &file)) return false;
  const size_t slash = file.find_last_of('/');
  const std::string folder = slash == std::string::npos ? "." : file.substr(0, slash ? slash : 1);
  if (access(folder.c_str(), W_OK | X_OK) != 0) return false;
  return access(file.c_str(), F_OK) != 0 || access(file.c_str(), W_OK) == 0;
}

// The profile's name in the writable folder: one per direction folder, told apart by a hash
// of the folder's full name.
std::string WritableProfile(const std::string& direction, bool make) {
  const std::string folder = plat::WritableFolder(make);
  if (folder.empty()) return {};
  uint32_t h = 2166136261u;
  for (char c : direction) {
    const char k = c == '/' ? '\\' : (c >= 'a' && c <= 'z') ? char(c - 32) : c;
    h = (h ^ uint8_t(k)) * 16777619u;
  }
  char name[32];
  std::snprintf(name, sizeof name, "PROGRESS-%08x.BIN", h);
  return plat::SystemToEnginePath(folder) + "\\" + name;
}

// Reads the profile's values into fractions of the last one; 0 when it holds none usable.
int ReadProfile(const std::string& path) {
  // A full name of the game's own, read as it is (not through the search folders).
  VxFile* file = VxFileOpenPath(path.c_str());
  VxStream* s = file ? VxStreamOpen(vxSTREAM_FILE, vxSTREAM_READ, file) : nullptr;
  if (!s) {
    if (file) VxFileClose(file);
    return 0;
  }
  uint32_t length = 0;
  const bool sized = VxStreamSeek(s, 0, 2) && VxStreamTell(s, &length) && VxStreamSeek(s, 0, 0);
  const uint32_t count = sized ? length / 4 : 0;
  if (count == 0 || count > zePROGRESS_MAX_VALUES) {
    VxStreamClose(s, nullptr);
    return 0;
  }
  auto* values =
      static_cast<float*>(VX_MEM_ALLOCATE(count * sizeof(float), "Progress bar time staps array"));
  bool ok = values != nullptr;
  for (uint32_t i = 0; ok && i < count; ++i) {
    uint8_t b[4];
    ok = VxStreamRead(s, b, 4) != 0;
    const uint32_t bits =
        uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
    std::memcpy(&values[i], &bits, 4);
    ok = ok && std::isfinite(values[i]);
  }
  VxStreamClose(s, nullptr);
  const float last = ok ? values[count - 1] : 0.0f;
  if (!ok || !(last > 0.0f)) {
    if (values) VxMemFree(values);
    return 0;
  }
  // Fractions of the whole load, within [0, 1] and never going back.
  float high = 0.0f;
  for (uint32_t i = 0; i < count; ++i) {
    float f = values[i] / last;
    f = f < 0.0f ? 0.0f : f > 1.0f ? 1.0f : f;
    high = f > high ? f : high;
    values[i] = high;
  }
  gBar.fractions = values;
  gBar.count = count;
  return 1;
}

// Opens the recording beside the file it becomes; false when the folder takes no file.
bool OpenRecording(const std::string& target) {
  if (target.empty()) return false;
  const std::string fresh = target + ".new";
  gBar.profile = VxStreamOpen(vxSTREAM_FILENAME, vxSTREAM_WRITE, const_cast<char*>(fresh.c_str()));
  if (!gBar.profile) return false;
  gBar.recordTo = target;
  return true;
}

void OpenBar(const std::string& beside) {
  const std::string writable = WritableProfile(beside, false);
  std::string from;
  if (!writable.empty() && plat::PathExists(writable))
    from = writable;
  else if (plat::PathExists(beside))
    from = beside;
  if (!from.empty() && ReadProfile(from)) {
    VxStringCopyN(gBar.state.profile, from.c_str(), sizeof gBar.state.profile);
    gBar.index = 0;
    gBar.state.mode = 2;
    const uint32_t key = zePROGRESS_KEY;
    gBar.picture = ZePictureLoad(gBar.state.sprite, &key, 0);
    gBar.sprites = static_cast<VxHLDSprite**>(
        VX_MEM_ALLOCATE(gBar.state.segments * sizeof(VxHLDSprite*), "sprites array"));
    if (gBar.sprites) std::memset(gBar.sprites, 0, gBar.state.segments * sizeof(VxHLDSprite*));
    if (gBar.picture) gBar.state.advance += int32_t(gBar.picture->width);
    return;
  }
  if (!from.empty())
    VxErrorReport("%s holds no usable load profile; the load is recorded anew", from.c_str());
  // Recorded beside the course unless that folder takes no file; then in the writable folder.
  const bool besideFirst = !plat::HomeIsSet() && FolderTakes(beside);
  if (!(besideFirst && OpenRecording(beside)) && !OpenRecording(WritableProfile(beside, true))) {
    VxErrorReport("%s cannot be written; the loading bar stays empty", zePROGRESS_FILE);
    return;
  }
  VxStringCopyN(gBar.state.profile, gBar.recordTo.c_str(), sizeof gBar.state.profile);
  gBar.start = plat::ClockMs();
  gBar.state.mode = 1;
}

}  // namespace

int ZeCoverStartRendering(const char* name) {
  gCover.visible = 0;
  if (!SetPresentMode(kPresentCover)) return 0;
  uint32_t sw = 0, sh = 0;
  ScreenSize(&sw, &sh);
  VxHLDImage* image = ZePictureLoad(name, nullptr, sw < kFullWidth || sh < kFullHeight);
  if (!image) {
    SetPresentMode(kPresentScene);
    return 0;
  }
  gCover.width = image->width;
  gCover.height = image->height;
  gCover.sprite = ZePictureDraw(image, (int32_t(sw) - int32_t(gCover.width)) / 2,
                                (int32_t(sh) - int32_t(gCover.height)) / 2, nullptr, kCoverLayer);
  VxHLDImageDestroy(&image);
  gCover.visible = 1;
  return 1;
}

int ZeCoverStopRendering() {
  if (!gCover.visible) return 1;
  ZePictureFree(&gCover.sprite);
  SetPresentMode(kPresentScene);
  gCover.visible = 0;
  return 1;
}

void ZeCoverGetSize(uint32_t* width, uint32_t* height) {
  if (width) *width = gCover.visible ? gCover.width : 0;
  if (height) *height = gCover.visible ? gCover.height : 0;
}

uint32_t ZeCoverIsVisible() { return gCover.visible; }

int ZeProgressBarInitialize() {
  ZeProgressBarClose();
  uint32_t w = 0, h = 0, sw = 0, sh = 0;
  ZeCoverGetSize(&w, &h);
  ScreenSize(&sw, &sh);
  const bool full = w >= kFullWidth && h >= kFullHeight;
  ZeProgressBarState& s = gBar.state;
  s = ZeProgressBarState{};
  s.segments = full ? kFullSegments : kSmallSegments;
  VxStringCopyN(s.sprite, full ? "PRGBAR" : "PRGBAR$", sizeof s.sprite);
  s.x = (int32_t(sw) - int32_t(w)) / 2 + int32_t(402.0 * w / 640.0);
  s.y = (int32_t(sh) - int32_t(h)) / 2 + int32_t(446.0 * h / 480.0);
  s.advance = int32_t(std::trunc(-double(w) / 64.0));
  char direction[260];
  if (!ZeCourseDescriptionGetDirectionFolder(direction, sizeof direction)) return 0;
  gBar.opened = 1;
  OpenBar(std::string(direction) + "\\COM\\" + zePROGRESS_FILE);
  gBar.sound = ZeSoundCreate("progress bar", 3);
  if (!gBar.sound) return 0;
  VxLLSndObjectPlay(gBar.sound, 2);
  return 1;
}

int ZeProgressBarStep() {
  ZeProgressBarState& s = gBar.state;
  if (s.mode == 1 && gBar.profile) {
    const float ms = float(plat::ClockMs() - gBar.start);
    uint32_t bits;
    std::memcpy(&bits, &ms, 4);
    const uint8_t b[4] = {uint8_t(bits), uint8_t(bits >> 8), uint8_t(bits >> 16),
                          uint8_t(bits >> 24)};
    if (VxStreamWrite(gBar.profile, b, 4)) ++s.steps;
  } else if (s.mode == 2 && gBar.count) {
    uint32_t target = uint32_t(std::trunc(float(s.segments) * gBar.fractions[gBar.index]));
    if (target > s.segments) target = s.segments;
    for (; gBar.sprites && s.drawn < target; ++s.drawn)
      gBar.sprites[s.drawn] = ZePictureDraw(gBar.picture, s.x + int32_t(s.drawn) * s.advance, s.y,
                                            nullptr, kCoverLayer);
    if (gBar.index + 1 < gBar.count) ++gBar.index;
    ++s.steps;
  }
  return 1;
}

int ZeProgressBarClose() {
  if (gBar.profile) {
    VxStreamClose(gBar.profile, nullptr);
    gBar.profile = nullptr;
    // Only a complete load's recording is kept.
    const std::string fresh = gBar.recordTo + ".new";
    if (gBar.state.steps != zePROGRESS_STEPS || !plat::FileReplace(fresh, gBar.recordTo))
      plat::FileDelete(fresh);
  }
  if (gBar.fractions) VxMemFree(gBar.fractions);
  gBar.fractions = nullptr;
  gBar.count = 0;
  if (gBar.sprites) {
    for (uint32_t i = 0; i < gBar.state.segments; ++i) ZePictureFree(&gBar.sprites[i]);
    VxMemFree(gBar.sprites);
    gBar.sprites = nullptr;
  }
  if (gBar.picture) VxHLDImageDestroy(&gBar.picture);
  if (gBar.sound) {
    VxLLSndObjectStop(gBar.sound);
    ZeSoundRelease(gBar.sound);
    gBar.sound = nullptr;
  }
  gBar.recordTo.clear();
  gBar.opened = 0;
  gBar.state.mode = 0;
  return 1;
}

const ZeProgressBarState* ZeProgressBarGetState() { return &gBar.state; }
