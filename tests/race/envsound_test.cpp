// Ambient sound emitters over the headless runtime with the sound device's null output, whose
// buffers end on a clock of the test's: a one-shot with random pauses, volumes and
// frequencies, a looping one that follows the listener's distance, both silent outside the
// race and the one-shot rescheduling after it.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/core/vxcommon.h"
#include "engine/core/vxpath.h"
#include "engine/core/vxrandom.h"
#include "engine/core/vxtable.h"
#include "engine/core/vxtimer.h"
#include "engine/core/vxuserdata.h"
#include "engine/graphics/vxclump.h"
#include "engine/graphics/vxframe.h"
#include "engine/graphics/vxgeometry.h"
#include "engine/graphics/vxmaterial.h"
#include "engine/graphics/vxtexture.h"
#include "engine/runtime/sound/vxllsound.h"
#include "engine/runtime/vxskeleton.h"
#include "game/race/course/zeenvsnd.h"
#include "game/shell/zegame.h"
#include "game/shell/zesound.h"
#include "game/shell/zetime.h"
#include "platform/files.h"
#include "platform/log.h"
#include "platform/sound.h"
#include "platform/system.h"
#include "tests/support/tempfolder.h"
#include "tools/datakit/clumpwriter.h"
#include "tools/datakit/csvwriter.h"
#include "tools/datakit/imagewriters.h"
#include "tools/datakit/soundwriters.h"
#include "tools/datakit/wavwriter.h"

namespace {

uint32_t gNow = 0;  // milliseconds of the sound device and the game clock
uint32_t DeviceClock(void*) { return gNow; }

class EnvSound : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(VxCommonOpen(nullptr), 1);
    dir_ = MakeTempFolder("zeenvsnd");
    ASSERT_FALSE(dir_.empty());
    plat::PathCacheClear();
    ASSERT_EQ(VxPathAdd(plat::SystemToEnginePath(dir_).c_str(), vxPATH_APPEND_LAST), 1);
    ASSERT_EQ(VxTextureSystemOpen(), 1);
    ASSERT_EQ(VxMaterialSystemOpen(), 1);
    ASSERT_EQ(VxFrameSystemOpen(), 1);
    ASSERT_EQ(VxClumpSystemOpen(), 1);
    ASSERT_EQ(VxGeometrySystemOpen(), 1);
    ASSERT_EQ(VxSkeletonSystemOpen(&desc_, 0), 1);
    ASSERT_NE(VxLLSndGetState()->device, nullptr) << "the null output";
    plat::SoundDeviceSetClock(VxLLSndGetState()->device, DeviceClock, nullptr);
    ASSERT_EQ(VxTimerOpen(), 1);
    ASSERT_EQ(ZeTimeSystemOpen(), 1);
    ASSERT_EQ(ZeEnvSndObjectSystemOpen(), 1);
    // Two sounds of 0.2 s at 22050 Hz: one plain with frequency control, one positional.
    for (const char* name : {"drip", "hum"})
      Put(std::string(name) + ".wav", datakit::WriteWav16(1, 22050, std::vector<int16_t>(4410, 3000)));
    datakit::CsvWriter sounds;
    datakit::AddSoundSection(sounds, "Common sounds section",
                             {{"drip", "drip.wav", "2f", 1, 1.0f}, {"hum", "hum.wav", "3f", 1, 1.0f}});
    datakit::AddSoundSection(sounds, "Level sounds section", {});
    ASSERT_TRUE(sounds.Save(dir_ + "/sound.csv"));
    plat::PathCacheClear();
    ASSERT_EQ(VxTableLoadFile("sound.csv"), 2);
    ASSERT_EQ(ZeSoundSystemOpen(), 1);
    datakit::CsvWriter env;
    const std::vector<std::vector<std::string>> rows = {
        {"Environment sound section", "", "", "", "", "", "", "", "", "", ""},
        {"3", "", "", "", "", "", "", "", "", "", ""},
        {"Drip", "drip", "No", "1", "50", "0.2", "0.9", "0.5", "1.5", "2", "5"},
        {"hum", "hum", "Yes", "1", "100", "0.4", "0.8", "1", "1", "0", "0"},
        // A third announced, but the table ends before it.
    };
    for (const auto& r : rows) env.Row(r);
    ASSERT_TRUE(env.Save(dir_ + "/envsnd.csv"));
    plat::PathCacheClear();
    ASSERT_EQ(VxTableLoadFile("envsnd.csv"), 2);
    // An emitter's clump: one base frame, its place.
    datakit::ClumpFileData emitter;
    datakit::ClumpEntryData entry;
    entry.root.name = "emitter";
    emitter.clumps.push_back(entry);
    Put("emitter.ob", datakit::ClumpFile(emitter));
    VxRandomReset();
    ZeGameStateReset();
    At(1000);
    plat::LogCaptureBegin();
  }
  void TearDown() override {
    VxObjectDestroyAll();
    ZeSoundSystemClose();
    VxTableListDestroyAll();
    ZeEnvSndObjectSystemClose();
    ZeTimeSystemClose();
    VxTimerSetCallback(nullptr);
    VxTimerClose();
    VxSkeletonSystemClose();
    if (HasFailure())
      for (const auto& m : plat::LogCaptured()) std::printf("log: %s\n", m.c_str());
    plat::LogCaptureEnd();
    VxGeometrySystemClose();
    VxClumpSystemClose();
    VxFrameSystemClose();
    VxMaterialSystemClose();
    VxTextureSystemClose();
    VxCommonClose();
    ZeGameStateReset();
    EXPECT_TRUE(RemoveTempFolder(dir_));
  }
  void Put(const std::string& name, const std::vector<uint8_t>& bytes) {
    ASSERT_TRUE(datakit::WriteFileBytes(dir_ + "/" + name, bytes)) << name;
    plat::PathCacheClear();
  }
  // Game time and the device's clock at ms.
  static void At(uint32_t ms) {
    gNow = ms;
    VxTimerSetTime(ms);
    ZeTimeReset();
  }
  // An emitter named as the scene names it, at the position.
  ZeEnvSndObject* Emitter(const char* name, VxVector at = {0, 0, 0}) {
    VxClump* clump = VxClumpLoad("emitter.ob");
    if (!clump) return nullptr;
    clump->root->model.pos = at;
    VxUserData ud{};
    ud.lineCount = 1;
    std::snprintf(ud.lines[0], sizeof ud.lines[0], "Name=%s", name);
    VxWorldObjectRecord record{clump, &ud};
    auto* e = reinterpret_cast<ZeEnvSndObject*>(VxObjectCreate(
        ZeEnvSndObjectGetType(), reinterpret_cast<uintptr_t>(clump), reinterpret_cast<uintptr_t>(&record)));
    if (!e) VxClumpDestroy(&clump);
    return e;
  }
  // As a state handler leaves it: the entry work done, the changed flag cleared before the
  // frame's update.
  static void SetState(uint32_t state) {
    ZeGameSetState(state);
    ZeGameClearStateChanged();
  }
  static void Frame(ZeEnvSndObject* e) { VxObjectSend(&e->base.header, vxOBJMSG_UPDATE, 0, 0); }
  static bool Playing(ZeEnvSndObject* e) { return VxLLSndObjectIsPlaying(e->sound) == 1; }

  std::string dir_;
  VxSkeletonDesc desc_{nullptr, nullptr, vxSKELETON_WORLD_SECTORS, nullptr, 0, 0, 200, 100, 2};
};

// Plays, ends, waits 2 to 5 s, plays again with a fresh volume and frequency.
TEST_F(EnvSound, AOneShotPlaysAgainAfterARandomPauseWithFreshSettings) {
  SetState(ZE_GAME_STATE_NORMAL);
  ZeEnvSndObject* e = Emitter("drip");  // names match without case
  ASSERT_NE(e, nullptr);
  ASSERT_NE(e->sound, nullptr);
  EXPECT_EQ(e->looping, 0u);
  EXPECT_EQ(e->frequencyMin, 11025u);
  EXPECT_EQ(e->frequencyMax, 33075u);
  EXPECT_FLOAT_EQ(e->audibleSquared, 51.0f * 51.0f);
  EXPECT_EQ(e->playing, 1u) << "ready to schedule";
  uint32_t t = 1000;
  Frame(e);  // not sounding: the first pause is drawn
  EXPECT_EQ(e->playing, 0u);
  std::vector<float> volumes;
  std::vector<uint32_t> frequencies;
  for (int play = 0; play < 3; ++play) {
    SCOPED_TRACE(play);
    const float pause = e->nextStart - float(t) * 0.001f;
    EXPECT_GE(pause, 2.0f);
    EXPECT_LT(pause, 5.0f);
    // Nothing before the start; the start plays.
    At(uint32_t(e->nextStart * 1000.0f) - 10);
    Frame(e);
    EXPECT_FALSE(Playing(e));
    t = uint32_t(e->nextStart * 1000.0f) + 1;
    At(t);
    Frame(e);
    ASSERT_TRUE(Playing(e));
    EXPECT_EQ(e->playing, 1u);
    float v = 0;
    VxLLSndObjectGetVolume(e->sound, &v);
    volumes.push_back(v);
    uint32_t hz = 0;
    plat::SoundBufferGetFrequency(e->sound->buffer, &hz);
    frequencies.push_back(hz);
    EXPECT_GE(hz, 11025u);
    EXPECT_LT(hz, 33075u);
    // Still sounding: nothing is drawn. Ended (0.2 s at a half speed at most 0.4 s): the next
    // pause starts from there.
    At(t + 50);
    Frame(e);
    EXPECT_EQ(e->playing, 1u);
    t += 1000;
    At(t);
    plat::SoundDeviceUpdate(VxLLSndGetState()->device);
    Frame(e);
    EXPECT_EQ(e->playing, 0u);
  }
  EXPECT_NE(volumes[0], volumes[1]);
  EXPECT_NE(frequencies[0], frequencies[1]);
  EXPECT_NE(frequencies[1], frequencies[2]);
}

// Within 101 units (maximum distance 100, plus one) the loop sounds, beyond it stops; outside
// the race it is silent.
TEST_F(EnvSound, ALoopFollowsTheListenersDistanceAndTheRace) {
  SetState(ZE_GAME_STATE_NORMAL);
  ZeEnvSndObject* e = Emitter("hum", {100.5f, 0, 0});
  ASSERT_NE(e, nullptr);
  ASSERT_NE(e->sound, nullptr);
  EXPECT_EQ(e->looping, 1u);
  EXPECT_EQ(e->playing, 0u);
  const VxVector origin{0, 0, 0};
  VxLLSndListenerSetPosition(&origin);
  Frame(e);
  EXPECT_TRUE(Playing(e));
  e->base.clump->root->model.pos = {101.5f, 0, 0};
  Frame(e);
  EXPECT_FALSE(Playing(e));
  e->base.clump->root->model.pos = {0, 0, 100.9f};
  Frame(e);
  EXPECT_TRUE(Playing(e));
  for (uint32_t state : {uint32_t(ZE_GAME_STATE_IN_GAME_MENU), uint32_t(ZE_GAME_STATE_OUT_OF_TRACK)}) {
    SetState(state);
    Frame(e);
    EXPECT_EQ(Playing(e), state == ZE_GAME_STATE_OUT_OF_TRACK) << state;
  }
}

// The pause menu stops a one-shot; back in the race it waits a fresh pause before it plays.
TEST_F(EnvSound, AOneShotStopsOutsideTheRaceAndReschedulesAfter) {
  SetState(ZE_GAME_STATE_NORMAL);
  ZeEnvSndObject* e = Emitter("DRIP");
  ASSERT_NE(e, nullptr);
  Frame(e);
  At(uint32_t(e->nextStart * 1000.0f) + 1);
  Frame(e);
  ASSERT_TRUE(Playing(e));
  SetState(ZE_GAME_STATE_IN_GAME_MENU);
  Frame(e);
  EXPECT_FALSE(Playing(e));
  EXPECT_EQ(e->playing, 0u);
  At(gNow + 20000);
  Frame(e);
  EXPECT_FALSE(Playing(e)) << "silent while the menu is up";
  SetState(ZE_GAME_STATE_NORMAL);
  const uint32_t back = gNow;
  Frame(e);
  EXPECT_FALSE(Playing(e)) << "a fresh pause first";
  Frame(e);
  EXPECT_GE(e->nextStart - float(back) * 0.001f, 2.0f);
  EXPECT_LT(e->nextStart - float(back) * 0.001f, 5.0f);
}

// Emitters the table does not name are silent, and emitters are not drawn unless asked.
TEST_F(EnvSound, UnknownEmittersAndSoundsAreSilent) {
  SetState(ZE_GAME_STATE_NORMAL);
  for (const char* name : {"none", ""}) {
    ZeEnvSndObject* e = Emitter(name);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->sound, nullptr) << name;
    Frame(e);
  }
  // The emitter is normally not drawn.
  ZeEnvSndObject* e = Emitter("hum");
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->render, 0u);
}

}  // namespace
