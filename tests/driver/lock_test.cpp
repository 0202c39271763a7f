/*
 * Checks the driver's lock registry and its event set through their public functions. The registry
 * test opens the registry, fills its slots, swaps one lock for another and closes it, in that
 * order, since creating a lock fails once it is closed. The event tests share a fixture that makes
 * a fresh set for each test, so a bit left signalled cannot reach the next one.
 */
#include <gtest/gtest.h>

#include <thread>

#include "engine/driver/vxd3dlock.h"

namespace {

TEST(DriverLocks, EightSlotsThenRefusedAndFreedSlotsAreReused) {
  ASSERT_EQ(VxD3dLockRegistryOpen(), 1);
  VxD3dLock* locks[8];
  int contexts[9];
  for (int i = 0; i < 8; ++i) {
    locks[i] = VxD3dLockCreate(&contexts[i]);
    ASSERT_NE(locks[i], nullptr);
    EXPECT_EQ(locks[i]->tag, vxD3D_LOCK_TAG);
    EXPECT_EQ(locks[i]->context, &contexts[i]);
  }
  // With eight locks live the ninth is refused; destroying locks[3] makes room for that same
  // context.
  EXPECT_EQ(VxD3dLockCreate(&contexts[8]), nullptr);
  VxD3dLockDestroy(locks[3]);
  locks[3] = VxD3dLockCreate(&contexts[8]);
  EXPECT_NE(locks[3], nullptr);
  EXPECT_EQ(VxD3dLockRegistryCount(), 8u);
  for (VxD3dLock* l : locks) VxD3dLockDestroy(l);
  EXPECT_EQ(VxD3dLockRegistryCount(), 0u);
  VxD3dLockRegistryClose();
  EXPECT_EQ(VxD3dLockCreate(&contexts[0]), nullptr);
}

class DriverEvents : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(VxD3dEventsCreate(&events_), 1); }
  void TearDown() override { VxD3dEventsDestroy(&events_); }
  VxD3dEvents events_{};
};

TEST_F(DriverEvents, OnlyTheFourBitsHaveEvents) {
  for (uint32_t bit = 0; bit < vxD3D_EVENT_SLOTS; ++bit) {
    bool expected = (1u << bit) == 1 || (1u << bit) == 2 || (1u << bit) == 4 || (1u << bit) == 8;
    EXPECT_EQ(events_.slots[bit] != nullptr, expected) << bit;
  }
}

TEST_F(DriverEvents, SetResetAndPolledWaitsAutoReset) {
  EXPECT_EQ(VxD3dEventsWait(&events_, 0, vxD3D_WAIT_INFINITE), 0u);   // empty mask: at once
  EXPECT_EQ(VxD3dEventsWait(&events_, 16, vxD3D_WAIT_INFINITE), 0u);  // no event on bit 16
  EXPECT_EQ(VxD3dEventsWait(&events_, 0xF, 0), 0u);                   // nothing signalled

  // Bit 16 has no event, yet the call answers 1 and still sets 4 and 8.
  EXPECT_EQ(VxD3dEventsSet(&events_, 4 | 8 | 16), 1);
  EXPECT_EQ(VxD3dEventsWait(&events_, 4 | 8, 0), 4u);  // lowest first
  EXPECT_EQ(VxD3dEventsWait(&events_, 4 | 8, 0), 8u);
  EXPECT_EQ(VxD3dEventsWait(&events_, 4 | 8, 0), 0u);  // both taken

  VxD3dEventsSet(&events_, vxD3D_EVENT_SCENE_READY);
  EXPECT_EQ(VxD3dEventsWait(&events_, 1, 0), 0u);  // another bit does not see it
  VxD3dEventsReset(&events_, vxD3D_EVENT_SCENE_READY);
  EXPECT_EQ(VxD3dEventsWait(&events_, vxD3D_EVENT_SCENE_READY, 0), 0u);
}

TEST_F(DriverEvents, InfiniteWaitWakesOnAnotherThreadsSet) {
  // The set may land before or after the wait begins: an event stays signalled until a wait takes
  // it.
  std::thread setter([this] { VxD3dEventsSet(&events_, 2); });
  EXPECT_EQ(VxD3dEventsWait(&events_, 2 | 4, vxD3D_WAIT_INFINITE), 2u);
  setter.join();
}

}  // namespace
