/*
 * Shows 3D words in front of the game camera through a state machine: a start takes an idle word
 * to appearing, the effect's end moves it on each time its duration has passed, and after fading
 * it is idle again. Updates compute the placement from the camera's world matrix, and rendering
 * copies it into the text frame. The system has to be opened before Ze3DTextSystemInitialize loads
 * the font and makes the race words, which Ze3DTextShowRaceResult then picks by result, mode and
 * place.
 */
#include "game/race/cockpit/ze3dtext.h"

#include <cstring>

#include "engine/core/vxcommon.h"
#include "engine/core/vxmem.h"
#include "engine/core/vxuserdata.h"
#include "engine/graphics/vxclump.h"
#include "engine/graphics/vxframe.h"
#include "engine/runtime/objects/vxcameraobj.h"
#include "engine/runtime/objects/vxobject.h"
#include "engine/toolkits/text/vx3dfont.h"
#include "engine/toolkits/text/vx3dtext.h"
#include "game/race/camera/zegamecamera.h"
#include "game/shell/zecourse.h"
#include "game/shell/zedrvutl.h"
#include "game/shell/zegamectl.h"
#include "game/shell/zegame.h"
#include "game/shell/zesetup.h"
#include "game/shell/zesound.h"
#include "game/shell/zetime.h"

namespace {

constexpr uint32_t kTypeFlags = 0x101;  // updated always, drawn by the camera
constexpr uint32_t kPerBlock = 10;
constexpr uint32_t kLayoutFlags = 18;  // row, centred
constexpr float kScale = 1.5f;
constexpr uint32_t kFontColour = 0xFF7F7F7F;
constexpr uint32_t kRaceDuration = 1500;

// The race's words, in the order the result picks them.
enum { kGameOver, kWinner, kSecond, kThird, kLoser, kTimeFailure, kStageComplete, kWordCount };
constexpr const char* kWords[kWordCount] = {"game over", "winner",       "second",        "third",
                                            "loser",     "time failure", "stage complete"};

struct State {
  bool opened = false;
  uint32_t type = 0;
  Vx3DFont* font = nullptr;
  Ze3DTextObject* words[kWordCount] = {};
};
State g;

// The rows -r, u, -a: the word faces the camera.
void FaceRows(VxMatrix* m, const VxMatrix& camera, float size) {
  // Negating right and at is a half turn about up, so handedness is kept; size scales the word
  // through the rows.
  m->right = {-camera.right.x * size, -camera.right.y * size, -camera.right.z * size};
  m->up = {camera.up.x * size, camera.up.y * size, camera.up.z * size};
  m->at = {-camera.at.x * size, -camera.at.y * size, -camera.at.z * size};
  m->flags = 0;
  m->changed = 1;
}

VxVector Along(const VxMatrix& c, float up, float ahead) {
  return {c.pos.x + c.up.x * up + c.at.x * ahead, c.pos.y + c.up.y * up + c.at.y * ahead,
          c.pos.z + c.up.z * up + c.at.z * ahead};
}

void SetOpacity(Ze3DTextObject* o, float opacity) {
  o->opacity = opacity;
  Vx3DTextSetOpacity(o->text, opacity);
}

// At f = 0.25 an appearing word is opaque at a quarter of its size; in the other states it is full
// size with opacity 0.75.
void Grow(Ze3DTextObject* o, float f, const VxMatrix& c) {
  const bool appearing = o->state == ze3DTEXT_APPEARING;
  FaceRows(&o->placement, c, appearing ? f : 1.0f);
  o->placement.pos = Along(c, 3.0f, 10.0f);
  SetOpacity(o, appearing ? 1.0f : 1.0f - f);
}

void Drop(Ze3DTextObject* o, float f, const VxMatrix& c) {
  FaceRows(&o->placement, c, 1.0f);
  if (o->state == ze3DTEXT_APPEARING) {
    // Falls from 6 above the camera's axis at f = 0 towards 3 at f = 1; the later states keep the
    // last value.
    o->drop = (2.0f - f) * 3.0f;
    SetOpacity(o, 1.0f);
  } else {
    SetOpacity(o, 1.0f - f);
  }
  o->placement.pos = Along(c, o->drop, 10.0f);
}

void FadeIn(Ze3DTextObject* o, float f, const VxMatrix& c) {
  FaceRows(&o->placement, c, 1.0f);
  o->placement.pos = Along(c, 3.0f, 10.0f);
  SetOpacity(o, o->state == ze3DTEXT_APPEARING ? f : 1.0f - f);
}

// Refuses a word already running, so showing it twice does not restart it.
int Start(Ze3DTextObject* o) {
  if (o->state != ze3DTEXT_IDLE) return 0;
  o->phaseStart = ZeTimeGetTime();
  o->state = ze3DTEXT_APPEARING;
  return 1;
}

// Each phase gets the full duration, since the clock is set again here; stepping past
// ze3DTEXT_FADING makes the word idle.
void End(Ze3DTextObject* o) {
  o->phaseStart = ZeTimeGetTime();
  if (++o->state > ze3DTEXT_FADING) o->state = ze3DTEXT_IDLE;
}

struct Effect {
  int (*start)(Ze3DTextObject*);
  void (*update)(Ze3DTextObject*, float, const VxMatrix&);
  void (*end)(Ze3DTextObject*);
};
constexpr Effect kEffects[] = {{Start, Grow, End}, {Start, Drop, End}, {Start, FadeIn, End}};
constexpr uint32_t kEffectCount = sizeof kEffects / sizeof kEffects[0];

// An effect number outside the table falls back to entry 0, the growing one.
const Effect& EffectOf(const Ze3DTextObject* o) {
  return kEffects[o->effect < kEffectCount ? o->effect : 0];
}

void Update(Ze3DTextObject* o) {
  VxCameraObject* camera = ZeGameCameraGet();
  if (!camera) return;
  // The class is drawn by the camera, so a word is added to a camera that is new to it, even while
  // idle.
  if (o->camera != camera) {
    o->camera = camera;
    VxCameraObjectAddObject(camera, &o->world.header);
  }
  if (o->state == ze3DTEXT_IDLE) return;
  const uint32_t t = ZeTimeGetTime();
  if (t - o->phaseStart >= o->duration) EffectOf(o).end(o);
  // Tested again because the end may just have made the word idle; a duration of 0 would divide by
  // zero below.
  if (o->state == ze3DTEXT_IDLE || o->duration == 0 || !camera->frame) return;
  // With a duration of 1500, 750 ms into a phase gives 0.5. After an end phaseStart is new, so the
  // next phase begins near 0.
  const float f = float(t - o->phaseStart) / float(o->duration);
  if (f >= 0.0f && f < 1.0f) EffectOf(o).update(o, f, camera->frame->world);
}

void Render(Ze3DTextObject* o) {
  if (o->state == ze3DTEXT_IDLE || !o->text) return;
  // Without the depth test the scenery cannot cover the word; the test is restored for what is
  // drawn next.
  ZeDrvUtlDisableDepthTest();
  // The frame is sent the render message directly, so both matrices are set by hand instead of by
  // a clump update.
  o->text->model = o->placement;
  o->text->model.changed = 1;
  o->text->world = o->placement;
  VxFrameSendMessage(o->text, vxFRAMEMSG_RENDER, nullptr, nullptr);
  ZeDrvUtlRestoreDepthTest();
}

uint32_t Handler(VxObject* object, uint32_t message, uintptr_t arg1, uintptr_t arg2) {
  auto* o = reinterpret_cast<Ze3DTextObject*>(object);
  switch (message) {
    case vxOBJMSG_CREATE: {
      // The class allocates its objects: the new one goes out through arg2.
      const auto* desc = reinterpret_cast<const Ze3DTextDesc*>(arg1);
      auto** out = reinterpret_cast<VxObject**>(arg2);
      if (!desc || !out) return vxOBJECT_CREATE_FAILED;
      o = static_cast<Ze3DTextObject*>(VX_MEM_ALLOCATE(sizeof(Ze3DTextObject), "3DText object"));
      if (!o) return vxOBJECT_CREATE_FAILED;
      std::memset(o, 0, sizeof *o);
      char text[ze3DTEXT_SIZE];
      std::memcpy(text, desc->text, sizeof text);
      text[sizeof text - 1] = 0;
      o->text = VxFrameCreate(Vx3DTextGetFrameType(), text, g.font);
      if (!o->text) {
        VxMemFree(o);
        return vxOBJECT_CREATE_FAILED;
      }
      const float scale[3] = {kScale, kScale, kScale};
      Vx3DTextSetFlags(o->text, kLayoutFlags);
      Vx3DTextSetScale(o->text, scale);
      o->effect = desc->effect;
      o->duration = desc->duration;
      o->state = ze3DTEXT_IDLE;
      o->phaseStart = ZeTimeGetTime();
      VxMatrixSetIdentity(&o->placement);
      o->opacity = 1.0f;
      *out = &o->world.header;
      return 1;
    }
    case vxOBJMSG_UPDATE:
      if (o) Update(o);
      return 1;
    case vxOBJMSG_RENDER:
      if (o) Render(o);
      return 0;
    case vxOBJMSG_DESTROY:
      if (o) {
        // Race words are also reachable through g.words, so the entry is cleared before the memory
        // goes.
        for (Ze3DTextObject*& w : g.words)
          if (w == o) w = nullptr;
        if (VxClump* clump = o->world.clump) {
          o->world.clump = nullptr;
          VxClumpDestroy(&clump);  // takes the text frame, its root
        } else if (o->text) {
          // Reached when the object has no clump; the text is then destroyed on its own.
          VxFrameDestroy(&o->text);
        }
        VxMemFree(o);
      }
      return 0;
    case zeMSG_RESET:
      if (o) o->state = ze3DTEXT_IDLE;
      return 1;
    default:
      return 1;
  }
}

void Show(uint32_t word, const char* voice) {
  if (g.words[word]) Ze3DTextShow(g.words[word]);
  // The voice plays even when the word is missing.
  if (voice) ZeSoundPlayAt(voice, nullptr);
}

}  // namespace

int Ze3DTextSystemOpen() {
  if (g.opened) return 1;
  // The size is 0 because the handler allocates the object itself.
  if (!VxObjectRegisterType(&g.type, Handler, 0, kTypeFlags, kPerBlock) ||
      !VxObjectSetBaseType(g.type, VxWorldObjectGetTypeId()) ||
      !VxUserDataRegisterType(int32_t(g.type), "Ze3DTextObj"))
    return 0;
  g.opened = true;
  return 1;
}

int Ze3DTextSystemClose() {
  g.opened = false;
  return 1;
}

int Ze3DTextSystemInitialize() {
  if (!Vx3DFontLoad("ZE3DFONT", &g.font) || !g.font) {
    VxErrorReport("Cant load 3d font");
    return 0;
  }
  Vx3DFontSetLetterSpacing(g.font, 0.0f);
  Vx3DFontSetColour(g.font, kFontColour);
  for (uint32_t i = 0; i < kWordCount; ++i) {
    Ze3DTextDesc desc{};
    std::strncpy(desc.text, kWords[i], sizeof desc.text - 1);
    desc.effect = 0;
    desc.duration = kRaceDuration;
    g.words[i] = Ze3DTextCreate(&desc);
    if (!g.words[i]) return 0;
  }
  return 1;
}

int Ze3DTextSystemUninitialize() {
  // The words are world objects: the course unload destroys them with the others.
  for (Ze3DTextObject*& w : g.words) w = nullptr;
  Vx3DFontRelease(&g.font);
  return 1;
}

Vx3DFont* Ze3DTextGetFont() { return g.font; }

Ze3DTextObject* Ze3DTextCreate(const Ze3DTextDesc* desc) {
  if (!g.opened || !desc) return nullptr;
  // Made before the object, so that after a successful create nothing else can fail.
  VxClump* clump = VxClumpCreate();
  if (!clump) return nullptr;
  VxObject* object = VxObjectCreate(g.type, reinterpret_cast<uintptr_t>(desc), 0);
  if (!object) {
    VxClumpDestroy(&clump);
    return nullptr;
  }
  auto* o = reinterpret_cast<Ze3DTextObject*>(object);
  o->world.clump = clump;
  // From here on the text frame belongs to the clump, and destroying the object destroys the
  // clump.
  clump->root = o->text;
  o->text->clump = clump;
  return o;
}

void Ze3DTextShow(Ze3DTextObject* text) {
  if (text) EffectOf(text).start(text);
}

int Ze3DTextShowRaceResult(uint32_t code) {
  if (code != 3) return 1;
  // Used-up signs are tested before the mode and the place, so they end in "game over" in any kind
  // of race.
  if (ZeGCObjGetResult() == zeRACE_SIGNS_USED_UP) {
    Show(kGameOver, nullptr);
  } else if (ZeGameGetMode() == GAMEMODE_TIMETRIAL) {
    // Finishing exactly at the limit still counts as complete.
    if (ZeGCObjGetRaceSeconds() <= ZeCourseDescriptionGetTimeLimit())
      Show(kStageComplete, "cool time");
    else
      Show(kTimeFailure, "lame time");
  } else if (ZeCourseDescriptionHasBotsCompetition()) {
    switch (ZeGCObjGetPlace()) {
      case 1:
        Show(kWinner, "first");
        break;
      case 2:
        Show(kSecond, "second");
        break;
      case 3:
        Show(kThird, "third");
        break;
      // Place 4 and beyond, and 0 as well, take the loser's word.
      default:
        Show(kLoser, "looser");
        break;
    }
  } else {
    Show(kGameOver, "first");
  }
  return 1;
}

// The comparison is exact and case-sensitive; a known word whose object is gone gives null as
// well.
Ze3DTextObject* Ze3DTextFindRaceText(const char* text) {
  if (!text) return nullptr;
  for (uint32_t i = 0; i < kWordCount; ++i)
    if (std::strcmp(kWords[i], text) == 0) return g.words[i];
  return nullptr;
}
