// The skeleton: the open over every world kind and with a failure injected at each heap
// request, the silent fall-back, the close, and whole frames: the order of clock, input,
// replay, update, placement and input update seen from an object, the moved message only for
// moved objects, and a recorded input sequence played back to the same object states.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/core/vxcommon.h"
#include "engine/core/vxmem.h"
#include "engine/core/vxpath.h"
#include "engine/core/vxtimer.h"
#include "engine/graphics/vxclump.h"
#include "engine/graphics/vxframe.h"
#include "engine/graphics/vxgeometry.h"
#include "engine/graphics/vxmaterial.h"
#include "engine/graphics/vxtexture.h"
#include "engine/runtime/input/vxinput.h"
#include "engine/runtime/objects/vxlandscape.h"
#include "engine/runtime/sound/vxllsound.h"
#include "engine/runtime/input/vxreplay.h"
#include "engine/runtime/vxskeleton.h"
#include "engine/runtime/objects/vxworldobj.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/input.h"
#include "platform/keys.h"
#include "platform/log.h"
#include "platform/sound.h"
#include "platform/system.h"
#include "tests/support/tempfolder.h"

namespace {

uint32_t g_now = 0;
uint32_t FakeClock(void*) { return g_now; }

int g_world = 0;  // the application landscape's world
uint32_t AppLandscape(VxObject* o, uint32_t message, uintptr_t arg1, uintptr_t) {
  if (message == vxOBJMSG_CREATE) {
    reinterpret_cast<VxLandscape*>(o)->world = reinterpret_cast<void*>(arg1);
    VxLandscapeSet(o);
  }
  return 0;
}

// A world object that folds what it sees each update into a number, and records its moved
// messages.
struct Mover {
  WorldObject base;
  uint64_t state;
  uint32_t moves;  // 1: marks its clump moved in every update
};
struct Seen {
  uint32_t time;
  std::vector<uint32_t> actions;
};
uint32_t g_moverType = 0;
std::vector<std::string> g_trace;
std::vector<uint64_t> g_states;
uint32_t MoverHandler(VxObject* o, uint32_t message, uintptr_t arg1, uintptr_t) {
  auto* m = reinterpret_cast<Mover*>(o);
  if (message == vxOBJMSG_UPDATE) {
    std::string t = "update t=" + std::to_string(VxTimerGetTime());
    for (const VxInputAction* a = VxInputGetFirstAction(); a; a = VxInputGetNextAction(a)) {
      m->state = m->state * 1000003u + a->action * 7919u + a->data + a->time;
      t += " a" + std::to_string(a->action);
    }
    // The frame's step, not only its time: a playback must step the clock as recorded.
    m->state = (m->state * 31u + VxTimerGetTime()) * 131u + VxTimerGetPreviousTime();
    g_states.push_back(m->state);
    g_trace.push_back(t);
    if (m->moves && m->base.clump) VxClumpMarkMoved(m->base.clump);
    return 0;
  }
  if (message == vxOBJMSG_WORLD_MOVED) {
    uint32_t queued = 0;
    for (const VxInputAction* a = VxInputGetFirstAction(); a; a = VxInputGetNextAction(a)) ++queued;
    g_trace.push_back("moved " +
                      std::string(arg1 == reinterpret_cast<uintptr_t>(&g_world) ? "world" : "?") +
                      " queued=" + std::to_string(queued));
    return 1;
  }
  return message >= vxOBJMSG_SYSTEM ? 0 : 1;
}

class Skeleton : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(VxCommonOpen(nullptr), 1);
    g_now = 1000;
    plat::ClockSetSource(FakeClock, nullptr);
    VxTimerClose();
    ASSERT_EQ(VxTimerOpen(), 1);
    dir_ = MakeTempFolder("skel");
    ASSERT_FALSE(dir_.empty());
    plat::PathCacheClear();
    ASSERT_EQ(VxPathAdd(plat::SystemToEnginePath(dir_).c_str(), vxPATH_APPEND_LAST), 1);
    ASSERT_EQ(VxTextureSystemOpen(), 1);
    ASSERT_EQ(VxMaterialSystemOpen(), 1);
    ASSERT_EQ(VxFrameSystemOpen(), 1);
    ASSERT_EQ(VxClumpSystemOpen(), 1);
    ASSERT_EQ(VxGeometrySystemOpen(), 1);
    plat::InputScriptReset();
    VxInputSetContext(0);
    VxInputClearActions();
    // One open and close first, so that registries that grow for good have grown.
    ASSERT_EQ(VxSkeletonSystemOpen(&desc, 0), 1);
    VxSkeletonSystemClose();
    units_ = VxMemGetUnitCount();
    plat::LogCaptureBegin();
    g_trace.clear();
    g_states.clear();
  }
  void TearDown() override {
    VxSkeletonSystemClose();
    EXPECT_EQ(VxMemGetUnitCount(), units_) << "heap units leaked";
    if (HasFailure())
      for (const auto& m : plat::LogCaptured()) std::printf("log: %s\n", m.c_str());
    plat::LogCaptureEnd();
    plat::InputScriptReset();
    VxInputClearActions();
    VxGeometrySystemClose();
    VxClumpSystemClose();
    VxFrameSystemClose();
    VxMaterialSystemClose();
    VxTextureSystemClose();
    plat::ClockSetSource(nullptr, nullptr);
    VxCommonClose();
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  static VxSkeletonDesc Desc(uint32_t kind, VxObjectHandler handler = nullptr,
                             uint32_t replay = 0) {
    return VxSkeletonDesc{nullptr, nullptr, kind, handler, 0, replay, 200, 100, 2};
  }
  // A mover with a clump of one frame, in update list 0.
  static Mover* AddMover(uint32_t moves) {
    if (!g_moverType) {
      if (!VxObjectRegisterType(&g_moverType, MoverHandler, sizeof(Mover), 0, 8) ||
          !VxObjectSetBaseType(g_moverType, VxWorldObjectGetTypeId()))
        return nullptr;
    }
    VxClump* c = VxClumpCreate();
    c->root = VxFrameCreate(vxFRAME_KIND_BASE, nullptr, nullptr);
    c->root->clump = c;
    auto* m =
        reinterpret_cast<Mover*>(VxObjectCreate(g_moverType, reinterpret_cast<uintptr_t>(c), 0));
    if (!m) return nullptr;
    m->state = 0;
    m->moves = moves;
    VxObjectAddToUpdateList(&m->base.header, vxOBJUPDATE_LAST_OF_0);
    return m;
  }
  // The game's share of a frame around the skeleton: the input script's next state, the
  // frame, then the render's reset of the moved clumps.
  static int Frame(std::vector<uint8_t> keys, uint32_t step) {
    g_now += step;
    plat::ScriptFrame f;
    f.keysDown = std::move(keys);
    plat::InputScriptQueue(f);
    plat::InputScriptStep();
    const int r = VxSkeletonProcessFrame();
    VxMovedClumpsReset();
    return r;
  }
  static bool Logged(const std::string& text) {
    for (const auto& m : plat::LogCaptured())
      if (m.find(text) != std::string::npos) return true;
    return false;
  }
  void OpenForFrames(uint32_t replay = 0) {
    g_moverType = 0;  // the registry went with the last close
    ASSERT_EQ(
        VxSkeletonSystemOpen(&(desc = Desc(vxSKELETON_WORLD_APPLICATION, AppLandscape, replay)), 0),
        1);
    ASSERT_EQ(VxLandscapeCreate(&g_world, nullptr), 1);
    ASSERT_EQ(VxInputAcquireDevices(1), 1);
    ASSERT_EQ(VxInputBind(5, 0, plat::key::Space, vxINPUTF_PRESS), 1);
    ASSERT_EQ(VxInputBind(6, 0, plat::key::Enter, vxINPUTF_PRESS | vxINPUTF_CHANGED), 1);
  }
  std::string ReplayName(const char* name) const {
    return plat::SystemToEnginePath(dir_ + "/" + name);
  }

  VxSkeletonDesc desc = Desc(vxSKELETON_WORLD_SECTORS);
  std::string dir_;

 private:
  uint32_t units_ = 0;
};

TEST_F(Skeleton, OpensEveryWorldKindAndClosesClean) {
  struct Case {
    uint32_t kind;
    VxObjectHandler handler;
    int opens;
    bool landscapeType;
  } cases[] = {
      {vxSKELETON_WORLD_SECTORS, nullptr, 1, true},
      {vxSKELETON_WORLD_PVS, nullptr, 1, true},
      {vxSKELETON_WORLD_HEIGHT_GRID, nullptr, 0, false},
      {vxSKELETON_WORLD_APPLICATION, AppLandscape, 1, true},
      {vxSKELETON_WORLD_APPLICATION, nullptr, 0, false},  // a handler is required
      {5, nullptr, 1, false},                             // no landscape type
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    const uint32_t before = VxMemGetUnitCount();
    desc = Desc(c.kind, c.handler);
    EXPECT_EQ(VxSkeletonSystemOpen(&desc, 0), c.opens);
    EXPECT_EQ(VxSkeletonIsOpen(), 1) << "a failed open is closed by the caller";
    EXPECT_EQ(VxLandscapeCreate(nullptr, nullptr), c.landscapeType ? 1 : 0);
    if (c.opens) {
      EXPECT_EQ(VxObjectSystemIsOpen(), 1);
      EXPECT_EQ(VxLLSndGetState()->mode, uint32_t(vxLLSNDMODE_FULL));
      EXPECT_EQ(VxSkeletonProcessFrame(), 1);
    }
    VxSkeletonSystemClose();
    EXPECT_EQ(VxSkeletonIsOpen(), 0);
    EXPECT_EQ(VxObjectSystemIsOpen(), 0);
    VxSkeletonSystemClose();  // twice: nothing
    EXPECT_EQ(VxMemGetUnitCount(), before);
  }
  EXPECT_TRUE(Logged("world kind 4 needs a landscape handler"));
  EXPECT_EQ(VxSkeletonSystemOpen(nullptr, 0), 0);
}

TEST_F(Skeleton, AFailureAtAnyStepFailsTheOpenAndTheCloseGivesEverythingBack) {
  desc = Desc(vxSKELETON_WORLD_PVS, nullptr, 1);
  int opened = 0;
  uint32_t n = 1;
  for (; n < 2000 && !opened; ++n) {
    SCOPED_TRACE(n);
    const uint32_t before = VxMemGetUnitCount();
    VxMemInjectFailure(n);
    opened = VxSkeletonSystemOpen(&desc, 0);
    VxMemInjectFailure(0);
    VxSkeletonSystemClose();
    EXPECT_EQ(VxMemGetUnitCount(), before);
  }
  EXPECT_EQ(opened, 1);
  EXPECT_GT(n, 10u) << "the open makes more than a few heap requests";
}

TEST_F(Skeleton, WithoutASoundDeviceTheOpenFallsBackToSilence) {
  plat::SoundFailNextDeviceOpens(1);
  ASSERT_EQ(VxSkeletonSystemOpen(&desc, 0), 1);
  EXPECT_EQ(VxLLSndGetState()->mode, uint32_t(vxLLSNDMODE_SILENT));
  EXPECT_EQ(VxSkeletonProcessFrame(), 1);
  plat::SoundFailNextDeviceOpens(0);
}

TEST_F(Skeleton, AFrameRunsClockInputReplayUpdatePlacementThenTheInputUpdate) {
  OpenForFrames();
  Mover* still = AddMover(0);
  Mover* moving = AddMover(1);
  ASSERT_TRUE(still && moving);
  ASSERT_EQ(Frame({plat::key::Space}, 16), 1);  // the first update sees no edge yet
  ASSERT_EQ(Frame({plat::key::Space, plat::key::Enter}, 17), 1);
  ASSERT_EQ(Frame({}, 20), 1);
  // Per frame: both updates at the clock's new time with last frame's actions, then one moved
  // message, for the moving object only, before the input update replaced the queue.
  const std::vector<std::string> expected = {
      "update t=16",       "update t=16",       "moved world queued=0",
      "update t=33 a5",    "update t=33 a5",    "moved world queued=1",
      "update t=53 a6 a5", "update t=53 a6 a5", "moved world queued=2",
  };
  EXPECT_EQ(g_trace, expected);
  // The queue now holds what the last frame's input update read: no keys, no actions.
  EXPECT_EQ(VxInputGetFirstAction(), nullptr);
}

TEST_F(Skeleton, FramesWithoutARenderListOnlyWhatMovedSince) {
  OpenForFrames();
  Mover* m = AddMover(1);
  ASSERT_NE(m, nullptr);
  auto frame = [](uint32_t step) {
    g_now += step;
    g_trace.clear();
    EXPECT_EQ(VxSkeletonProcessFrame(), 1);
    uint32_t moved = 0;
    for (const auto& t : g_trace) moved += t.rfind("moved", 0) == 0;
    return moved;
  };
  EXPECT_EQ(frame(16), 1u);
  m->moves = 0;
  // No render in between: last frame's clump is neither updated nor placed again.
  EXPECT_EQ(frame(16), 0u);
  EXPECT_EQ(frame(16), 0u);
  EXPECT_EQ(VxMovedClumpsGet(nullptr, 0), 0u);
  // Marked between two frames (after the update of the first): the next frame places it.
  EXPECT_EQ(frame(16), 0u);
  ASSERT_EQ(VxClumpMarkMoved(m->base.clump), 1);
  EXPECT_EQ(frame(16), 1u);
  // Updated, then marked again before the frame ended: listed once for the next frame.
  m->moves = 1;
  EXPECT_EQ(frame(16), 1u);
  m->moves = 0;
  ASSERT_EQ(VxClumpMarkMoved(m->base.clump), 1);
  EXPECT_EQ(VxMovedClumpsGet(nullptr, 0), 2u);
  EXPECT_EQ(frame(16), 1u);
  EXPECT_EQ(frame(16), 0u);
}

TEST_F(Skeleton, ARecordedInputSequencePlaysBackToTheSameObjectStates) {
  const std::vector<std::vector<uint8_t>> keys = {
      {}, {plat::key::Space}, {plat::key::Space, plat::key::Enter},
      {}, {plat::key::Enter}, {plat::key::Enter},
      {}, {plat::key::Space}, {},
      {}};
  const uint32_t steps[] = {16, 17, 33, 16, 50, 16, 17, 16, 16, 100};

  OpenForFrames(1);
  ASSERT_NE(AddMover(0), nullptr);
  VxReplayStartParams p{};
  std::snprintf(p.fileName, sizeof p.fileName, "%s", ReplayName("run.rpl").c_str());
  ASSERT_EQ(VxReplayStart(vxREPLAY_RECORD, &p), 1);
  for (size_t i = 0; i < keys.size(); ++i) Frame(keys[i], steps[i]);
  ASSERT_EQ(VxReplayStart(vxREPLAY_IDLE, nullptr), 1);
  const std::vector<uint64_t> recorded = g_states;
  ASSERT_EQ(recorded.size(), keys.size());
  VxSkeletonSystemClose();

  // Played back with no keys held and a clock that runs at another pace.
  g_states.clear();
  OpenForFrames(1);
  ASSERT_NE(AddMover(0), nullptr);
  ASSERT_EQ(VxReplayStart(vxREPLAY_PLAY, &p), 1);
  for (size_t i = 0; i < keys.size(); ++i) Frame({}, 5);
  EXPECT_EQ(g_states, recorded);
  Frame({}, 5);  // reads the end marker
  EXPECT_EQ(VxReplayGetMode(), vxREPLAY_IDLE);
  EXPECT_EQ(VxTimerGetPreviousTime(), VxTimerGetTime());
}

TEST_F(Skeleton, WithoutTheReplayFlagNothingIsRecorded) {
  OpenForFrames(0);
  VxReplayStartParams p{};
  std::snprintf(p.fileName, sizeof p.fileName, "%s", ReplayName("none.rpl").c_str());
  EXPECT_EQ(VxReplayStart(vxREPLAY_RECORD, &p), 0);
  Frame({plat::key::Space}, 16);
  EXPECT_FALSE(std::filesystem::exists(dir_ + "/none.rpl"));
}

}  // namespace
