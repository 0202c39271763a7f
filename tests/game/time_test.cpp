// The game clock over the engine clock, on a platform clock the test moves by hand.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "engine/core/vxtimer.h"
#include "game/shell/zetime.h"
#include "platform/clock.h"

namespace {

uint32_t g_ms = 0;
uint32_t FakeClock(void*) { return g_ms; }

class GameClock : public ::testing::Test {
 protected:
  void SetUp() override {
    g_ms = 5000;
    plat::ClockSetSource(FakeClock, nullptr);
    Open();
  }
  void TearDown() override {
    ZeTimeSystemClose();
    VxTimerSetCallback(nullptr);
    VxTimerClose();
    plat::ClockSetSource(nullptr, nullptr);
  }
  static void Open() {
    VxTimerClose();
    ASSERT_EQ(VxTimerOpen(), 1);
    ASSERT_EQ(ZeTimeSystemOpen(), 1);
  }
  // One engine frame of ms milliseconds.
  static void Frame(uint32_t ms) {
    g_ms += ms;
    VxTimerUpdate();
  }
};

enum Step { kFrame, kPause, kResume, kReset, kSetTime, kSetPrevious, kCallback };

struct Row {
  Step step;
  uint32_t value;  // frame length, time set, or callback reason
  uint32_t time;   // game time and previous game time afterwards
  uint32_t previous;
};

TEST_F(GameClock, RunPauseResumeResetAndTheEngineTimesSet) {
  const Row rows[] = {
      {kFrame, 25, 25, 0},
      {kFrame, 40, 65, 25},  // running: each frame adds the engine's step
      {kPause, 0, 65, 25},
      {kFrame, 10000, 65, 65},  // a 10 s pause: the game time stands
      {kFrame, 30, 65, 65},
      {kResume, 0, 65, 65},
      {kFrame, 25, 90, 65},  // one frame's time after the resume, not 10 s
      {kFrame, 25, 115, 90},
      // The engine's times set (a replay): game = engine - the 10030 ms paused so far, the
      // previous game time from the previous engine time (10120) alike.
      {kSetTime, 20000, 9970, 90},
      {kSetPrevious, 19975, 9970, 9945},
      {kCallback, 1, 9970, 9970},  // an update with no time passed
      {kCallback, 0, 9970, 9970},  // unknown reasons change nothing
      {kCallback, 4, 9970, 9970},
      // Paused, a time set moves nothing of the game clock (the engine's next update falls
      // back to the platform clock, 10170), and it resumes from there.
      {kPause, 0, 9970, 9970},
      {kSetTime, 30000, 9970, 9970},
      {kFrame, 25, 9970, 9970},
      {kResume, 0, 9970, 9970},
      {kFrame, 25, 9995, 9970},
      // Reset: the game time is the engine time.
      {kReset, 0, 10195, 10195},
      {kFrame, 25, 10220, 10195},
  };
  for (size_t i = 0; i < sizeof rows / sizeof rows[0]; ++i) {
    const Row& r = rows[i];
    switch (r.step) {
      case kFrame:
        Frame(r.value);
        break;
      case kPause:
        ZeTimePause();
        break;
      case kResume:
        ZeTimeResume();
        break;
      case kReset:
        ZeTimeReset();
        EXPECT_EQ(ZeTimeGetTime(), VxTimerGetTime());
        break;
      case kSetTime:
        VxTimerSetTime(r.value);
        break;
      case kSetPrevious:
        VxTimerSetPreviousTime(r.value);
        break;
      case kCallback:
        ZeTimeClockCallBack(int(r.value));
        break;
    }
    EXPECT_EQ(ZeTimeGetTime(), r.time) << "row " << i;
    EXPECT_EQ(ZeTimeGetPreviousTime(), r.previous) << "row " << i;
  }
}

// A replay sets the engine time of each recorded frame after the frame's own update; across
// a pause the game times must come out as they were recorded, whatever the machine's frame
// length during playback.
TEST_F(GameClock, APlaybackAcrossAPauseGivesTheRecordedGameTimes) {
  struct Recorded {
    uint32_t engine, time, previous;
  };
  const auto paused = [](int frame) { return frame >= 4 && frame < 9; };
  std::vector<Recorded> recording;
  for (int frame = 0; frame < 16; ++frame) {
    if (frame == 4) ZeTimePause();
    if (frame == 9) ZeTimeResume();
    Frame(paused(frame) ? 1000 : 25 + uint32_t(frame));
    recording.push_back({VxTimerGetTime(), ZeTimeGetTime(), ZeTimeGetPreviousTime()});
  }
  ASSERT_EQ(recording[3].time, recording[8].time);  // it did stand still

  g_ms = 90000;
  Open();
  for (int frame = 0; frame < 16; ++frame) {
    if (frame == 4) ZeTimePause();
    if (frame == 9) ZeTimeResume();
    Frame(7);
    VxTimerSetTime(recording[size_t(frame)].engine);
    EXPECT_EQ(ZeTimeGetTime(), recording[size_t(frame)].time) << "frame " << frame;
    EXPECT_EQ(ZeTimeGetPreviousTime(), recording[size_t(frame)].previous) << "frame " << frame;
  }
}

}  // namespace
