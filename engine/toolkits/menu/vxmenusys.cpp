// The menu system: the classes' registry, the frames table, the two-slot stack of shown
// frames with its pending switch, the open, step and close of a menu, and the "menu.bin"
// cache of widget states.
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <strings.h>
#include <unistd.h>

#include "engine/core/vxbio.h"
#include "engine/core/vxcommon.h"
#include "engine/core/vxmem.h"
#include "engine/core/vxpath.h"
#include "engine/core/vxtable.h"
#include "engine/core/vxtimer.h"
#include "engine/graphics/vxcamera.h"
#include "engine/graphics/vxclump.h"
#include "engine/graphics/vxdrvman.h"
#include "engine/graphics/vxframe.h"
#include "engine/graphics/vxgraphics.h"
#include "engine/graphics/vxhld.h"
#include "engine/graphics/vxhldriver.h"
#include "engine/graphics/vxlight.h"
#include "engine/runtime/input/vxinput.h"
#include "engine/runtime/sound/vxllsound.h"
#include "engine/runtime/world/vxworld.h"
#include "engine/toolkits/text/vx25dfont.h"
#include "engine/toolkits/effects/vxchanenv.h"
#include "engine/toolkits/menu/vxmenu.h"
#include "engine/toolkits/menu/vxmenubutton.h"
#include "engine/toolkits/menu/vxmenugroup.h"
#include "engine/toolkits/menu/vxmenuinput.h"
#include "engine/toolkits/menu/vxmenurot.h"
#include "engine/toolkits/menu/vxmenusnd.h"
#include "engine/toolkits/menu/vxmenutext.h"
#include "platform/files.h"
#include "platform/system.h"

namespace {

// Frame tables hold at most this many rows: a larger count is a damaged table.
constexpr int32_t kMaxFrames = 1024;

struct State {
  bool registered = false;
  VxMenuCommandCallback callback = nullptr;
  uint32_t frameType = 0;
  // The open menu.
  bool open = false;
  char folder[vxMENU_PATH_SIZE] = {};
  char cachePath[vxMENU_PATH_SIZE] = {};
  bool cacheUsable = false;
  MenuFrame** frames = nullptr;
  uint32_t frameCount = 0;
  MenuFrame* shown[2] = {};
  uint32_t shownCount = 0;
  bool pending = false;
  MenuFrame* pendingFrame = nullptr;
  int32_t savedContext = 0;
  bool contextSet = false;
  bool background = false;
  Vx25Font* font = nullptr;
  bool textOpened = false;  // the open started the 2.5D text module
  VxFrame* camera = nullptr;
} g;

MenuBase* FromSibling(VxObjectLink* l) { return VxMenuFromSibling(l); }

// Every widget of the frame's list gets the message.
void SendAll(MenuFrame* f, uint32_t message, uintptr_t a, uintptr_t b) {
  if (!f) return;
  VxMenuForEachSibling(&f->members, [&](MenuBase* w) { VxObjectSend(&w->header, message, a, b); });
}

// A hidden sub-frame can end its disappear only through a widget that is still disappearing;
// with none left, nothing would ever complete the switch.
bool AnyDisappearing(MenuFrame* f) {
  for (VxObjectLink* l = f->members.next; l != &f->members; l = l->next)
    if (VxMenuDisappearCanEnd(FromSibling(l))) return true;
  return false;
}

void CompleteSwitch() {
  if (!g.pending) return;
  g.pending = false;
  if (g.shownCount) --g.shownCount;
  MenuFrame* f = g.pendingFrame;
  g.pendingFrame = nullptr;
  if (!f || g.shownCount >= 2) return;
  g.shown[g.shownCount++] = f;
  SendAll(f, vxMENUMSG_SHOW, 0, 0);
}

void MendStuckSwitch() {
  if (g.pending && g.shownCount == 2 && !AnyDisappearing(g.shown[1])) CompleteSwitch();
}

uint32_t FrameHandler(VxObject* object, uint32_t message, uintptr_t a, uintptr_t b) {
  auto* f = reinterpret_cast<MenuFrame*>(object);
  if (!f) return 1;
  switch (message) {
    case vxOBJMSG_CREATE:
      VxObjectListInit(&f->members);
      return 0;
    case vxOBJMSG_UPDATE:
    case vxOBJMSG_RENDER:
      SendAll(f, message, a, b);
      return 0;
    case vxOBJMSG_DESTROY: {
      VxObjectLink* l = f->members.next;
      while (l && l != &f->members) {
        VxObjectLink* next = l->next;
        VxObjectDestroy(&FromSibling(l)->header);
        l = next;
      }
      return 1;
    }
    case vxMENUMSG_ANIM_DONE:
      CompleteSwitch();
      return 0;
    default:
      if (message >= vxMENUMSG_SHOW && message <= vxMENUMSG_LOAD) {
        SendAll(f, message, a, b);
        return 0;
      }
      return 1;
  }
}

bool Fits(const char* a, const char* b = "", const char* c = "", const char* d = "") {
  return std::strlen(a) + std::strlen(b) + std::strlen(c) + std::strlen(d) < vxMENU_PATH_SIZE;
}

// The parts end to end (the caller checked they fit with Fits).
void Join(char* out, const char* a, const char* b = "", const char* c = "", const char* d = "") {
  size_t n = 0;
  for (const char* part : {a, b, c, d})
    for (const char* p = part; *p && n + 1 < vxMENU_PATH_SIZE; ++p) out[n++] = *p;
  out[n] = 0;
}

// "menu.bin" of the params' cache folder (which ends with its separator) or of the menu folder.
bool CachePath(const char* folder, const VxMenuOpenParams* params, char* out) {
  if (params && (params->flags & vxMENUOPEN_CACHE_FOLDER)) {
    char cache[vxMENU_PATH_SIZE];
    std::memcpy(cache, params->cacheFolder, sizeof cache);
    cache[vxMENU_PATH_SIZE - 1] = 0;
    if (!Fits(cache, "menu.bin")) {
      VxErrorReport("Menu: the cache folder name is too long; the menu opens without its cache");
      return false;
    }
    Join(out, cache, "menu.bin");
    return true;
  }
  if (!Fits(folder, "\\", "menu.bin")) return false;
  Join(out, folder, "\\", "menu.bin");
  return true;
}

// "menu.bin" in the game's one writable folder ("" when none can be named); the folders are
// made when writing.
std::string WritableCache(bool make) {
  const std::string folder = plat::WritableFolder(make);
  if (folder.empty()) return {};
  std::string path = plat::SystemToEnginePath(folder) + "\\menu.bin";
  return path.size() < vxMENU_PATH_SIZE ? path : std::string();
}

VxStream* OpenAt(const std::string& path, int32_t access) {
  if (path.empty()) return nullptr;
  char name[vxMENU_PATH_SIZE];
  Join(name, path.c_str());
  return VxStreamOpen(vxSTREAM_FILENAME, access, name);
}

// The writable folder is no search folder: it is one for the moment of the open, so that the
// file layer takes its full name.
VxStream* OpenWritable(int32_t access) {
  const std::string path = WritableCache(access != vxSTREAM_READ);
  if (path.empty()) return nullptr;
  const std::string folder = path.substr(0, path.size() - std::strlen("\\menu.bin"));
  struct Find {
    const std::string* folder;
    bool found;
  } find{&folder, false};
  VxPathForAll(
      [](char* text, void* a, void*) -> int {
        auto* f = static_cast<Find*>(a);
        std::string t = text;
        while (!t.empty() && t.back() == '\\') t.pop_back();
        if (strcasecmp(t.c_str(), f->folder->c_str()) == 0) f->found = true;
        return f->found ? 1 : 0;  // 1 ends the walk: look at every folder until it is found
      },
      &find, nullptr);
  const bool added = !find.found && VxPathAdd(folder.c_str(), vxPATH_APPEND_LAST) == 1;
  VxStream* s = OpenAt(path, access);
  if (added) VxPathRemove(folder.c_str());
  return s;
}

// Whether the cache beside the menu can be written: its folder takes new files and an existing
// cache may be replaced.
bool BesideWritable() {
  std::string file;
  if (!plat::PathResolveForCreate(g.cachePath, &file)) return false;
  const size_t slash = file.find_last_of('/');
  const std::string folder = slash == std::string::npos ? "." : file.substr(0, slash ? slash : 1);
  if (access(folder.c_str(), W_OK | X_OK) != 0) return false;
  return access(file.c_str(), F_OK) != 0 || access(file.c_str(), W_OK) == 0;
}

// The cache goes beside the menu when that folder takes it, else (and always with BRX2_HOME
// set) to the writable folder. The open reads first where the close will write, so an older
// copy in the other place never undoes a visit; the other place is read only when the first
// holds no cache (the close wrote there while this one could not be written).
VxStream* OpenCache(int32_t access) {
  if (!g.cacheUsable) return nullptr;
  VxStream* s = nullptr;
  const bool home = plat::HomeIsSet();
  const bool beside = !home && BesideWritable();
  if (access == vxSTREAM_READ) {
    s = beside ? OpenAt(g.cachePath, access) : OpenWritable(access);
    if (!s && !home) s = beside ? OpenWritable(access) : OpenAt(g.cachePath, access);
  } else {
    if (beside) s = OpenAt(g.cachePath, access);
    if (!s) s = OpenWritable(access);
  }
  if (!s || access != vxSTREAM_READ) return s;
  // An empty cache is no cache.
  uint8_t byte;
  uint32_t at = 0;
  if (!VxStreamRead(s, &byte, 1) || !VxStreamTell(s, &at) || at != 1) {
    VxStreamClose(s, nullptr);
    return nullptr;
  }
  VxStreamSeek(s, 0, 0);
  return s;
}

bool Register() {
  uint32_t base = 0, button = 0;
  if (!VxMenuBaseRegister()) return false;
  base = VxMenuBaseGetType();
  if (!VxMenuButtonRegister(base)) return false;
  button = VxMenuButtonGetType();
  if (!VxMenuGroupRegister(base, button) || !VxMenuRotatedRegister(base) ||
      !VxMenuTextRegister(base) ||
      !VxMenuRegisterClass(&g.frameType, FrameHandler, sizeof(MenuFrame), base, ""))
    return false;
  return true;
}

bool MakeCamera() {
  VxFrame* main = nullptr;
  if (!VxCameraFind("Main", &main) || !main) {
    VxErrorReport("Menu: no camera \"Main\"");
    return false;
  }
  VxCameraData* from = VxCameraGetData(main);
  VxFrame* camera = VxFrameCreate(vxFRAME_KIND_CAMERA, nullptr, nullptr);
  VxCameraData* data = camera ? VxCameraDataCreate() : nullptr;
  if (!data) {
    if (camera) VxFrameDestroy(&camera);
    return false;
  }
  const float w = float(VxDriverManagerGetScreenWidth()),
              h = float(VxDriverManagerGetScreenHeight());
  // "Main" hangs in a widget's clump, so its place is its world matrix; the menu camera is a
  // lone frame whose world is never brought up from its model, so it gets both at once.
  if (main->clump) VxClumpUpdate(main->clump);
  camera->model = main->world;
  camera->world = main->world;
  camera->model.changed = 0;
  camera->world.changed = 1;
  data->viewport[0] = data->viewport[1] = 0;
  data->viewport[2] = w;
  data->viewport[3] = h;
  data->halfWidth = from ? from->halfWidth : 1.0f;
  data->nearDist = from && from->nearDist > 0.0f ? from->nearDist : 0.1f;
  data->farDist = from ? from->farDist : 1000.0f;
  data->halfHeight = w > 0.0f ? data->halfWidth * h / w : data->halfWidth;
  VxCameraSetData(camera, data);
  VxCameraDataRelease(&data);
  // The view now, not at the first render: the post-load projects the buttons' rectangles.
  VxFrameSendMessage(camera, vxFRAMEMSG_CAMERA_UPDATE, nullptr, nullptr);
  g.camera = camera;
  return true;
}

void MakeFont() {
  VxTableKey key{0, "MenuFont"};
  VxTable* table = nullptr;
  int32_t row = -1;
  if (VxTableFindSection(1, &key, &table, &row) != 1 || !table) return;
  char name[vxMENU_PATH_SIZE] = {};
  VxTableGetString(table, row, 1, name, sizeof name);
  VxTableRelease(table);
  if (!name[0]) return;
  VxClump* clump = VxClumpLoad(name);
  if (!clump) return;
  // The font needs the 2.5D text pools; opened here they are the menu's to close.
  if (!Vx25TextSystemIsOpen() && Vx25TextSystemOpen(0)) g.textOpened = true;
  g.font = Vx25FontCreate(clump);
  VxMenuTextBoxSetFont(g.font);
  VxClumpDestroy(&clump);
}

uint32_t PostLoad(VxObject* o, void*) {
  if (VxObjectIsOfType(o, VxMenuBaseGetType())) {
    VxObjectSend(o, vxOBJMSG_POST_LOAD, 0, 0);
    VxBioProgress();
  }
  return 2;
}

uint32_t Preload(VxObject* o, void* driver) {
  if (VxObjectIsOfType(o, VxMenuBaseGetType()) && reinterpret_cast<MenuBase*>(o)->clump) {
    VxHLDBeginRender(static_cast<VxHLDriver*>(driver), 2);
    VxObjectSend(o, vxOBJMSG_PREPARE_RENDER, 0, 0);
    VxBioProgress();
    VxHLDEndRender();
  }
  return 2;
}

}  // namespace

// ---- "menu.bin" stored names ---------------------------------------------------------------

int VxMenuWriteName(VxStream* s, const char* name) {
  if (!s) return 0;
  uint8_t field[vxMENU_NAME_SIZE] = {};
  uint32_t n = 0;
  if (name)
    while (n < vxMENU_NAME_SIZE && name[n]) ++n;
  if (n) std::memcpy(field, name, n);
  const uint8_t length = uint8_t(n) ^ vxMENU_LENGTH_MASK;
  for (uint32_t i = 0; i < n; ++i) field[i] ^= uint8_t(vxMENU_NAME_MASK >> (8 * (i % 4)));
  return VxStreamWrite(s, &length, 1) && VxStreamWrite(s, field, n) ? 1 : 0;
}

int VxMenuReadName(VxStream* s, char* name) {
  if (!s || !name) return 0;
  uint8_t length = 0;
  uint32_t before = 0, after = 0;
  if (!VxStreamTell(s, &before) || !VxStreamRead(s, &length, 1) || !VxStreamTell(s, &after) ||
      after != before + 1)
    return 0;
  const uint32_t n = uint32_t(length ^ vxMENU_LENGTH_MASK);
  // The field holds 32 characters: a longer record is damaged or written with other masks.
  if (n > vxMENU_NAME_SIZE) return 0;
  uint8_t field[vxMENU_NAME_SIZE];
  for (uint32_t i = 0; i < vxMENU_NAME_SIZE; ++i)
    field[i] = uint8_t(vxMENU_NAME_MASK >> (8 * (i % 4)));
  if (n && (!VxStreamRead(s, field, n) || !VxStreamTell(s, &before) || before != after + n))
    return 0;
  for (uint32_t i = 0; i < vxMENU_NAME_SIZE; ++i)
    field[i] ^= uint8_t(vxMENU_NAME_MASK >> (8 * (i % 4)));
  std::memcpy(name, field, vxMENU_NAME_SIZE);
  name[vxMENU_NAME_SIZE] = 0;
  return 1;
}

void VxMenuReportBadCache() { VxErrorReport("Delete menu BIN file"); }

// ---- the system ----------------------------------------------------------------------------

int VxMenuSystemOpen() {
  // The object runtime may have been reopened since: the registry then lost our classes.
  if (g.registered) {
    const VxObjectType* t = VxObjectGetType(g.frameType);
    if (t && t->handler == FrameHandler) return 1;
  }
  g.callback = nullptr;
  VxMenuSoundSystemOpen();
  if (!Register()) return 0;
  g.registered = true;
  return 1;
}

void VxMenuSystemClose() {
  VxMenuSoundSystemClose();
  VxChanEnvSystemClose();
  g.registered = false;
}

uint32_t VxMenuFrameGetType() { return g.frameType; }

void VxMenuSetCommandCallback(VxMenuCommandCallback callback) { g.callback = callback; }
VxMenuCommandCallback VxMenuGetCommandCallback() { return g.callback; }

int VxMenuFrameSendToWidgets(MenuFrame* frame, uint32_t message, uintptr_t a, uintptr_t b) {
  SendAll(frame, message, a, b);
  return 1;
}

int VxMenuSendToShown(uint32_t message, uintptr_t a, uintptr_t b) {
  MenuFrame* shown[2] = {g.shown[0], g.shown[1]};
  const uint32_t n = g.shownCount;
  for (uint32_t i = 0; i < n && i < 2; ++i) SendAll(shown[i], message, a, b);
  return 1;
}

uint32_t VxMenuShownCount() { return g.shownCount; }
MenuFrame* VxMenuShownFrame(uint32_t i) { return i < g.shownCount ? g.shown[i] : nullptr; }
int VxMenuSwitchPending() { return g.pending ? 1 : 0; }
const char* VxMenuCachePath() { return g.cachePath; }
VxFrame* VxMenuGetCamera() { return g.camera; }

MenuFrame* VxMenuFindFrame(const char* name) {
  for (uint32_t i = 0; i < g.frameCount; ++i)
    if (g.frames[i] && VxMenuNameEqual(g.frames[i]->base.ID, name)) return g.frames[i];
  return nullptr;
}

MenuFrame* VxMenuFrameCreate(const VxMenuFrameRow* row) {
  if (!row) return nullptr;
  auto* f = reinterpret_cast<MenuFrame*>(VxObjectCreate(g.frameType, 0, 0));
  if (!f) return nullptr;
  std::memcpy(f->base.ID, row->name, vxMENU_NAME_SIZE);
  f->base.ID[vxMENU_NAME_SIZE - 1] = 0;
  f->base.clump = nullptr;
  f->base.Hidden = 1;
  char path[vxMENU_PATH_SIZE];
  std::memcpy(path, row->path, sizeof path);
  path[vxMENU_PATH_SIZE - 1] = 0;
  VxMenuLoadListBegin(nullptr);
  if (!VxSkeletonLoadWorld(path, 1)) {
    VxErrorReport("Menu: unable to load the scene of frame \"%s\"", f->base.ID);
    // The widgets made before the failure belong to no frame yet.
    while (VxMenuLoadListCount())
      VxObjectDestroy(&VxMenuLoadListGet(VxMenuLoadListCount() - 1)->header);
    VxMenuLoadListEnd();
    VxObjectDestroy(&f->base.header);
    return nullptr;
  }
  VxMenuLoadListLink(f);
  return f;
}

int VxMenuFramesLoad(const char* folder, const VxMenuOpenParams* params) {
  if (!folder) return 0;
  VxTableKey key{0, "[MenuFrames]"};
  VxTable* table = nullptr;
  int32_t row = -1;
  if (VxTableFindSection(1, &key, &table, &row) != 1 || !table) {
    VxErrorReport("Menu: no [MenuFrames] table");
    return 0;
  }
  int32_t count = 0;
  VxTableGetInt32(table, row + 1, 1, &count);
  if (count <= 0 || count > kMaxFrames) {
    VxErrorReport("Menu: [MenuFrames] lists %d frames", count);
    VxTableRelease(table);
    return 0;
  }
  g.frames = static_cast<MenuFrame**>(
      VxMemAllocate(uint32_t(sizeof(MenuFrame*)) * uint32_t(count), "Frames", __FILE__, __LINE__));
  if (!g.frames) {
    VxTableRelease(table);
    return 0;
  }
  std::memset(g.frames, 0, sizeof(MenuFrame*) * uint32_t(count));
  g.frameCount = 0;
  g.cacheUsable = CachePath(folder, params, g.cachePath);
  if (!g.cacheUsable) g.cachePath[0] = 0;
  VxStream* cache = OpenCache(vxSTREAM_READ);
  int ok = 1;
  for (int32_t i = 0; i < count && ok; ++i) {
    VxMenuFrameRow r{};
    char scene[vxMENU_PATH_SIZE] = {};
    VxTableGetString(table, row + 3 + i, 0, r.name, sizeof r.name);
    VxTableGetString(table, row + 3 + i, 1, scene, sizeof scene);
    if (!Fits(folder, "\\", scene, ".ob")) {
      VxErrorReport("Menu: the scene path of frame \"%s\" is too long", r.name);
      ok = 0;
      break;
    }
    Join(r.path, folder, "\\", scene, ".ob");
    MenuFrame* f = VxMenuFrameCreate(&r);
    if (!f) {
      ok = 0;
      break;
    }
    g.frames[g.frameCount++] = f;
    VxObjectSend(&f->base.header, vxMENUMSG_LOAD, reinterpret_cast<uintptr_t>(cache), 0);
  }
  if (cache) VxStreamClose(cache, nullptr);
  VxTableRelease(table);
  return ok;
}

int VxMenuFramesSave() {
  VxStream* s = g.frames ? OpenCache(vxSTREAM_WRITE) : nullptr;
  for (uint32_t i = 0; i < g.frameCount; ++i) {
    MenuFrame* f = g.frames[i];
    if (!f) continue;
    VxObjectSend(&f->base.header, vxMENUMSG_SAVE, reinterpret_cast<uintptr_t>(s), 0);
    VxObjectDestroy(&f->base.header);
    g.frames[i] = nullptr;
  }
  if (s) VxStreamClose(s, nullptr);
  if (g.frames) VxMemFree(g.frames);
  g.frames = nullptr;
  g.frameCount = 0;
  g.shownCount = 0;
  g.pending = false;
  g.pendingFrame = nullptr;
  return 1;
}

int VxMenuGoToFrame(const char* name, uint32_t mode) {
  MenuFrame* f = VxMenuFindFrame(name);
  if (!f) return 1;
  for (uint32_t i = 0; i < g.shownCount; ++i)
    if (g.shown[i] == f) return 1;
  if (mode == 0) {
    for (uint32_t i = 1; i < g.shownCount; ++i) SendAll(g.shown[i], vxMENUMSG_HIDE, 0, 0);
  } else {
    g.shownCount = 0;
    g.pending = false;
    g.pendingFrame = nullptr;
  }
  if (mode == 0 && g.shownCount == 2) {
    g.pending = true;
    g.pendingFrame = f;
    MendStuckSwitch();
    return 1;
  }
  if (g.shownCount < 2) g.shown[g.shownCount++] = f;
  SendAll(f, vxMENUMSG_SHOW, 0, 0);
  return 1;
}

namespace {

// The menu font, and the 2.5D text module when the open started it.
void DropFont() {
  if (g.font) Vx25FontDestroy(&g.font);
  g.font = nullptr;
  VxMenuTextBoxSetFont(nullptr);
  if (g.textOpened) Vx25TextSystemClose();
  g.textOpened = false;
}

// What an open set up around the frames: the camera, the input context and bindings, the
// sounds, the menu's search folder and the cache's place.
void DropOpenState() {
  if (g.camera) VxFrameDestroy(&g.camera);
  g.camera = nullptr;
  if (g.contextSet) VxInputSetContext(g.savedContext);
  g.contextSet = false;
  VxMenuInputUnbind();
  VxMenuSoundSystemStop();
  if (g.open) VxPathRemove(g.folder);
  g.open = false;
  g.folder[0] = 0;
  g.cachePath[0] = 0;
  g.cacheUsable = false;
}

// A failed open takes back what it did; the cache is not written (the frames may be partly
// read) and objects other than the menu's stay.
int Abandon() {
  VxMenuPointerDestroy();
  DropFont();
  for (uint32_t i = 0; i < g.frameCount; ++i)
    if (g.frames[i]) VxObjectDestroy(&g.frames[i]->base.header);
  if (g.frames) VxMemFree(g.frames);
  g.frames = nullptr;
  g.frameCount = 0;
  g.shownCount = 0;
  g.pending = false;
  g.pendingFrame = nullptr;
  DropOpenState();
  // As after an open: the next open reads the menu's tables afresh.
  VxTableListDestroyAll();
  return 0;
}

}  // namespace

int VxMenuOpen(const char* folder, const VxMenuOpenParams* params, VxMenuStartCallback start) {
  static const VxMenuOpenParams kNone{};
  if (!params) params = &kNone;
  if (!folder || !Fits(folder)) {
    VxErrorReport("Menu: the folder name is too long");
    return 0;
  }
  // 1. Tables.
  if (g.open) VxMenuClose();
  if (!VxPathAdd(folder, vxPATH_INSERT_FIRST)) return 0;
  Join(g.folder, folder);
  g.open = true;
  VxTableLoadFolder(folder, "*.csv");
  // 2. Sounds.
  VxMenuSoundStartDesc sounds{(params->flags & vxMENUOPEN_SOUNDS) ? params->soundSection : nullptr,
                              (params->flags & vxMENUOPEN_TRACK) ? params->track : nullptr,
                              (params->flags & vxMENUOPEN_VOLUME) ? params->volumeFactor : 1.0f};
  VxMenuSoundSystemStart(&sounds);
  // 3. Input and pointer.
  VxMenuInputBind();
  if (!VxMenuPointerCreate("mouse", 10, 5)) return Abandon();
  // 4. Context.
  g.savedContext = VxInputGetContext();
  VxInputSetContext(vxMENU_INPUT_CONTEXT);
  g.contextSet = true;
  // 5. Frames.
  if (!VxMenuFramesLoad(folder, params)) {
    VxErrorReport("Unable to open menu frame");
    return Abandon();
  }
  // 6. Sun.
  VxLightFindSun();
  VxLightFrame* sun = nullptr;
  if (VxLightGetSun(&sun) && sun && sun->frame.clump) VxClumpUpdate(sun->frame.clump);
  // 7. Font.
  MakeFont();
  // 8. Camera.
  if (!MakeCamera()) return Abandon();
  // 9. Backdrop.
  VxHLDriver* driver = VxDriverManagerGetCurrentDriver();
  g.background = false;
  if (params->flags & vxMENUOPEN_BACKGROUND) {
    VxBackdrop b{};
    b.size = 36;
    b.flags = vxBACKDROP_COLOUR;
    b.colour = params->background;
    if (driver) VxHLDSetBackdrop(driver, &b);
    g.background = true;
  }
  // 10. Post-load.
  VxObjectForAll(PostLoad, nullptr);
  // 11. Textures.
  if (driver) {
    VxObjectForAll(Preload, driver);
    VxHLDBeginRender(driver, 2);
    VxMenuPointerLoadTexture();
    VxBioProgress();
    if (g.font) Vx25FontLoadTextures(g.font);
    VxHLDEndRender();
  }
  // 12. Start frame.
  char startFrame[vxMENU_NAME_SIZE] = "MAIN";
  if (params->flags & vxMENUOPEN_START_FRAME) {
    std::memcpy(startFrame, params->startFrame, sizeof startFrame);
    startFrame[vxMENU_NAME_SIZE - 1] = 0;
  }
  VxMenuGoToFrame(startFrame, 1);
  // 13. The caller's start.
  if (start && start(folder) != 1) return Abandon();
  // 14. Widgets read their tables only while the menu opens.
  VxTableListDestroyAll();
  return 1;
}

void VxMenuClose() {
  VxLightSetSun(nullptr);
  VxMenuPointerDestroy();
  DropFont();
  VxMenuFramesSave();
  VxObjectDestroyAll();
  // The rotating widgets' overlay meshes are not needed until the next menu draws.
  VxChanEnvSystemClose();
  DropOpenState();
}

int VxMenuProcess(VxMenuCommand* command) {
  VxTimerUpdate();
  VxMenuInputPump(command);
  VxMenuSendToShown(vxOBJMSG_UPDATE, 0, 0);
  MendStuckSwitch();
  VxLLSndCommit();
  return 1;
}

int VxMenuRender() {
  VxHLDriver* driver = VxDriverManagerGetCurrentDriver();
  if (!driver) return 0;
  VxHLDBeginScene(driver, nullptr, g.background ? 7u : 6u);
  if (g.camera) {
    VxFrameSendMessage(g.camera, 10, nullptr, nullptr);
    VxCameraActivate(g.camera);
  }
  VxMenuSendToShown(vxOBJMSG_RENDER, 0, 0);
  VxMenuPointerDraw();
  if (g.camera) VxCameraDeactivate();
  VxHLDEndScene(driver);
  return 1;
}

int VxMenuStep(VxMenuCommand* command) {
  VxMenuProcess(command);
  VxMenuRender();
  return 1;
}

int VxMenuProjectPoint(const VxVector* world, VxMenuPoint* out) {
  if (!world || !out || !g.camera) return 0;
  float x = 0, y = 0;
  const int ok = VxCameraProjectPoint(g.camera, world, &x, &y);
  out->x = int32_t(x);
  out->y = int32_t(y);
  return ok;
}
