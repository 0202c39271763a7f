/*
 * Drives the engine timer from a clock that the tests set by hand, so every expected time is
 * exact. A test moves g_now, calls VxTimerUpdate and compares the current and previous times,
 * which count from the moment the timer was opened. The clock value and the recorded callback
 * reasons are globals because the hooks are plain functions; SetUp resets both before each test.
 */
#include <gtest/gtest.h>

#include <vector>

#include "engine/core/vxtimer.h"
#include "platform/clock.h"

namespace {

uint32_t g_now = 0;
uint32_t FakeClock(void*) { return g_now; }

std::vector<int> g_reasons;
int RecordReason(int reason) {
  g_reasons.push_back(reason);
  return 0;
}

uint32_t GameTime() { return 4242; }
uint32_t GamePrevious() { return 4200; }

class Timer : public ::testing::Test {
 protected:
  void SetUp() override {
    g_now = 1000;
    g_reasons.clear();
    // The fake clock must be in place before the open, which takes its starting point from it.
    // Closing first matters because opening an open timer changes nothing.
    plat::ClockSetSource(FakeClock, nullptr);
    VxTimerClose();
    ASSERT_EQ(VxTimerOpen(), 1);
  }
  void TearDown() override {
    VxTimerSetCallback(nullptr);
    VxTimerSetTimeSources(nullptr, nullptr);
    VxTimerClose();
    plat::ClockSetSource(nullptr, nullptr);
  }
};

TEST_F(Timer, CountsFromOpenWithPreviousOneFrameBehind) {
  EXPECT_EQ(VxTimerGetTime(), 0u);
  EXPECT_EQ(VxTimerGetPreviousTime(), 0u);
  g_now = 1016;
  VxTimerUpdate();
  EXPECT_EQ(VxTimerGetTime(), 16u);
  EXPECT_EQ(VxTimerGetPreviousTime(), 0u);
  g_now = 1032;
  VxTimerUpdate();
  EXPECT_EQ(VxTimerGetTime(), 32u);
  EXPECT_EQ(VxTimerGetPreviousTime(), 16u);
  // A frame with no time passed.
  VxTimerUpdate();
  EXPECT_EQ(VxTimerGetTime(), 32u);
  EXPECT_EQ(VxTimerGetPreviousTime(), 32u);
}

TEST_F(Timer, FollowsThePlatformCounterThroughItsWrap) {
  VxTimerClose();
  g_now = 0xFFFFFFF0u;
  VxTimerOpen();
  // Unsigned subtraction carries across the wrap: 0x10 - 0xFFFFFFF0 is 0x20 in 32 bits.
  g_now = 0x10;  // wrapped
  VxTimerUpdate();
  EXPECT_EQ(VxTimerGetTime(), 0x20u);
  EXPECT_EQ(VxTimerGetPreviousTime(), 0u);
}

TEST_F(Timer, SetTimeHoldsUntilTheNextUpdate) {
  g_now = 1100;
  VxTimerUpdate();
  VxTimerSetTime(500);
  VxTimerSetPreviousTime(480);
  EXPECT_EQ(VxTimerGetTime(), 500u);
  EXPECT_EQ(VxTimerGetPreviousTime(), 480u);
  g_now = 1300;  // still reads the set values: nothing reads the platform clock in between
  EXPECT_EQ(VxTimerGetTime(), 500u);
  // The update recomputes the time from the platform clock; the set time becomes previous.
  VxTimerUpdate();
  // Opened at 1000 and now at 1300, so 300: setting the time to 500 didn't shift the starting
  // point.
  EXPECT_EQ(VxTimerGetTime(), 300u);
  EXPECT_EQ(VxTimerGetPreviousTime(), 500u);
}

TEST_F(Timer, CallbackHearsEachKindOfChange) {
  VxTimerSetCallback(RecordReason);
  g_now = 1010;
  VxTimerUpdate();
  VxTimerSetPreviousTime(3);
  VxTimerSetTime(7);
  VxTimerUpdate();
  EXPECT_EQ(g_reasons, (std::vector<int>{vxTIMER_UPDATED, vxTIMER_PREVIOUS_SET, vxTIMER_TIME_SET,
                                         vxTIMER_UPDATED}));
  VxTimerSetCallback(nullptr);
  VxTimerUpdate();
  VxTimerSetTime(1);
  EXPECT_EQ(g_reasons.size(), 4u);
}

TEST_F(Timer, SecondOpenChangesNothingAndReopenStartsAgain) {
  VxTimerSetCallback(RecordReason);
  g_now = 1050;
  VxTimerUpdate();
  EXPECT_EQ(VxTimerOpen(), 1);
  EXPECT_EQ(VxTimerGetTime(), 50u);
  VxTimerUpdate();
  // One reason from the update before the second open and one from the update after it.
  EXPECT_EQ(g_reasons.size(), 2u);  // callback still installed

  VxTimerClose();
  g_now = 5000;
  VxTimerOpen();
  EXPECT_EQ(VxTimerGetTime(), 0u);
  g_now = 5020;
  VxTimerUpdate();
  EXPECT_EQ(VxTimerGetTime(), 20u);
  EXPECT_EQ(g_reasons.size(), 2u);  // open removed the callback
}

TEST_F(Timer, TimeSourcesDefaultToTheClockAndCanBeReplaced) {
  g_now = 1040;
  VxTimerUpdate();
  g_now = 1060;
  VxTimerUpdate();
  // The clock went from 1040 to 1060 after opening at 1000, hence 60 and 40.
  EXPECT_EQ(VxTimerSourceGetTime(), 60u);
  EXPECT_EQ(VxTimerSourceGetPreviousTime(), 40u);
  VxTimerSetTimeSources(GameTime, GamePrevious);
  EXPECT_EQ(VxTimerSourceGetTime(), 4242u);
  EXPECT_EQ(VxTimerSourceGetPreviousTime(), 4200u);
  // A missing function falls back to the engine clock's own instead of a null call.
  VxTimerSetTimeSources(GameTime, nullptr);
  EXPECT_EQ(VxTimerSourceGetTime(), 4242u);
  EXPECT_EQ(VxTimerSourceGetPreviousTime(), 40u);
  // Open restores the defaults.
  VxTimerClose();
  VxTimerOpen();
  EXPECT_EQ(VxTimerSourceGetTime(), 0u);
}

}  // namespace
