/*
 * Runs the start countdown on its own clock, whose value picks a stage from a table. When the
 * stage changes, the old word is detached, the sound plays and the new word's frame becomes the
 * root of one shared holder clump attached to the camera's frame; otherwise the word just grows.
 * The system start has to come first, with the game camera in place, since a countdown without a
 * target clump does not run.
 */
#include "game/race/cockpit/ze123go.h"

#include <cstring>

#include "engine/core/vxalgebra.h"
#include "engine/graphics/vxclump.h"
#include "engine/graphics/vxframe.h"
#include "engine/runtime/objects/vxcameraobj.h"
#include "engine/runtime/objects/vxworldobj.h"
#include "engine/toolkits/text/vx3dtext.h"
#include "game/race/camera/zegamecamera.h"
#include "game/race/cockpit/ze3dtext.h"
#include "game/shell/zecourse.h"
#include "game/shell/zesound.h"
#include "game/shell/zetime.h"

namespace {

struct Stage {
  const char* text;
  uint32_t from, until;  // countdown milliseconds
  const char* sound;
};
constexpr Stage kStages[] = {
    {"3", 0, 800, "3"},
    {"2", 800, 1600, "2"},
    {"1", 1600, 2400, "1"},
    {"go!", 2400, 3200, "go!"},
};
constexpr int32_t kStageCount = 4;
constexpr uint32_t kLayoutFlags = 274;  // row, centred, no depth test
// A long frame counts as 100 ms at most, so no 800 ms word can be jumped over.
constexpr uint32_t kMaxStepMs = 100;
// A word shown for 800 ms grows from 0.15 to about 0.15 + 800 * 0.0035 = 2.95.
constexpr float kGrowPerMs = 0.001f * 3.5f;
constexpr float kStartScale = 0.15f;
constexpr float kTurn = 3.1415925f;
constexpr VxVector kPlace{0.0f, 0.75f, 5.0f};

struct State {
  VxFrame* frames[kStageCount] = {};
  VxClump* holder = nullptr;
  VxClump* target = nullptr;
  char targetFrame[vxFRAME_NAME_SIZE] = {};
  uint32_t elapsed = 0;
  uint32_t stageTime = 0;
  int32_t current = -1;
  bool running = false;
  float scale[3] = {};
};
State g;

// The end of a stage belongs to the next one: 799 gives 0, 800 gives 1, and 3200 or more gives -1.
int32_t StageAt(uint32_t ms) {
  for (int32_t i = 0; i < kStageCount; ++i)
    if (ms >= kStages[i].from && ms < kStages[i].until) return i;
  return -1;
}

void SetScale(float s) {
  g.scale[0] = g.scale[1] = g.scale[2] = s;
  if (g.current >= 0) Vx3DTextSetScale(g.frames[g.current], g.scale);
}

// The word sits at kPlace in the camera's own frame, turned towards it.
void ShowFrame(VxFrame* frame) {
  if (!frame || !g.holder || !g.target) return;
  g.holder->root = frame;
  frame->clump = g.holder;
  VxMatrixSetIdentity(&frame->model);
  VxMatrixRotateY(&frame->model, kTurn, vxCOMBINE_POST);
  frame->model.pos = kPlace;
  frame->model.flags = 0;
  frame->model.changed = 1;
  // The update and attach calls work on this frame, so its matrix is saved and put back to keep
  // the word at kPlace in camera space.
  const VxMatrix model = frame->model;
  VxClumpUpdate(g.holder);
  VxClumpUpdate(g.target);
  VxClumpAttachToFrame(g.holder, g.target, g.targetFrame);
  frame->model = model;
  frame->model.changed = 1;
}

void HideCurrent() {
  if (g.current >= 0 && g.holder && g.holder->root == g.frames[g.current])
    VxClumpDetachFromFrame(g.holder);
}

}  // namespace

int Ze123GoSystemStart() {
  Ze123GoSystemStop();
  VxCameraObject* camera = ZeGameCameraGet();
  if (!camera || !camera->clump || !camera->frame) return 0;
  g.target = camera->clump;
  std::memcpy(g.targetFrame, camera->frame->name, sizeof g.targetFrame);
  g.targetFrame[sizeof g.targetFrame - 1] = 0;
  Vx3DFont* font = Ze3DTextGetFont();
  for (int32_t i = 0; i < kStageCount; ++i) {
    g.frames[i] = VxFrameCreate(Vx3DTextGetFrameType(), const_cast<char*>(kStages[i].text), font);
    if (g.frames[i]) Vx3DTextSetFlags(g.frames[i], kLayoutFlags);
  }
  g.holder = VxClumpCreate();
  g.current = -1;
  g.running = false;
  return 1;
}

int Ze123GoSystemStop() {
  if (g.holder) {
    VxClumpDetachFromFrame(g.holder);
    // The words are the module's own: the holder must not take its root with it.
    g.holder->root = nullptr;
    VxClumpDestroy(&g.holder);
  }
  for (VxFrame*& f : g.frames) {
    // The holder is gone by now, so the link to it is cleared before the frame is destroyed.
    if (f) f->clump = nullptr;
    VxFrameDestroy(&f);
  }
  g = State{};
  return 1;
}

int Ze123GoCountdownStart() {
  if (!ZeCourseDescriptionHasLaps()) return 1;
  // A countdown cut short (a restart from its middle) takes its word down first.
  HideCurrent();
  g.elapsed = 0;
  g.stageTime = 0;
  g.current = -1;
  // Without a successful system start there is no target, and the updates answer 0.
  g.running = g.target != nullptr;
  return 1;
}

int Ze123GoCountdownUpdate() {
  if (!g.running) return 0;
  uint32_t dt = ZeTimeGetTime() - ZeTimeGetPreviousTime();
  if (dt == 0) return 1;
  if (dt > kMaxStepMs) dt = kMaxStepMs;
  g.elapsed += dt;
  g.stageTime += dt;
  const int32_t stage = StageAt(g.elapsed);
  if (stage == g.current) {
    if (stage < 0) {
      g.running = false;
      return 0;
    }
    SetScale(float(g.stageTime) * kGrowPerMs + kStartScale);
    return 1;
  }
  // Must run while g.current still names the old word.
  HideCurrent();
  if (stage < 0) {
    g.current = -1;
    g.running = false;
    return 0;
  }
  ZeSoundPlayAt(kStages[stage].sound, nullptr);
  g.current = stage;
  ShowFrame(g.frames[stage]);
  SetScale(kStartScale);
  // The growth starts over for the new word while g.elapsed runs on.
  g.stageTime = 0;
  return 1;
}

int32_t Ze123GoGetStage() { return g.current; }
uint32_t Ze123GoGetElapsed() { return g.elapsed; }
float Ze123GoGetScale() { return g.scale[0]; }
VxFrame* Ze123GoGetStageFrame(int32_t stage) {
  return stage >= 0 && stage < kStageCount ? g.frames[stage] : nullptr;
}
