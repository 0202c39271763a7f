// The autopilot's decisions: which keys a boat's heading, speed and turbo energy give.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "game/race/zeautopilot.h"
#include "platform/keys.h"

namespace {

namespace k = plat::key;

bool Holds(const std::vector<uint8_t>& keys, uint8_t key) {
  return std::find(keys.begin(), keys.end(), key) != keys.end();
}

// A boat at the origin heading along +z, 100 units from the target's line.
ZeAutopilotInput Boat(float targetX, float speed, float energy, uint32_t now) {
  ZeAutopilotInput in{};
  in.forwardZ = 1.0f;
  in.targetX = targetX;
  in.targetZ = 100.0f;
  in.speed = speed;
  in.turboEnergy = energy;
  in.turboEnergyMax = 10.0f;
  in.now = now;
  return in;
}

TEST(Autopilot, SteersPastTheDeadBandAndUsesTurboAboveHalf) {
  struct Case {
    float targetX, energy;
    bool left, right, turbo;
  } cases[] = {
      {0.0f, 10.0f, false, false, true},   // straight ahead, full tank
      {-10.0f, 0.0f, false, true, false},  // 5.7 degrees to the right
      {10.0f, 0.0f, true, false, false},   // 5.7 degrees to the left
      {-4.0f, 5.0f, false, false, false},  // 2.3 degrees: inside the band; half is not above
      {4.0f, 5.1f, false, false, true},
      {-6.0f, 0.0f, false, true, false},   // 3.4 degrees
      {0.0f, -1.0f, false, false, false},
  };
  for (const Case& c : cases) {
    ZeAutopilotReset();
    std::vector<uint8_t> keys;
    ZeAutopilotDecide(Boat(c.targetX, 20.0f, c.energy, 100), &keys);
    EXPECT_TRUE(Holds(keys, k::Up)) << c.targetX;
    EXPECT_FALSE(Holds(keys, k::Down)) << c.targetX;
    EXPECT_EQ(Holds(keys, k::Left), c.left) << c.targetX;
    EXPECT_EQ(Holds(keys, k::Right), c.right) << c.targetX;
    EXPECT_EQ(Holds(keys, k::Space), c.turbo) << c.targetX << " " << c.energy;
  }
}

TEST(Autopilot, BacksUpForASecondAfterASecondStuck) {
  ZeAutopilotReset();
  std::vector<uint8_t> keys;
  // Slow from 1000 ms on, the target to the right.
  for (uint32_t t = 1000; t < 2000; t += 25) {
    ZeAutopilotDecide(Boat(-20.0f, 2.9f, 0.0f, t), &keys);
    ASSERT_TRUE(Holds(keys, k::Up)) << t;
  }
  ZeAutopilotDecide(Boat(-20.0f, 2.9f, 0.0f, 2000), &keys);
  EXPECT_TRUE(Holds(keys, k::Down));
  EXPECT_FALSE(Holds(keys, k::Up));
  EXPECT_TRUE(Holds(keys, k::Left));  // the other side while reversing
  EXPECT_FALSE(Holds(keys, k::Right));
  // Speed while backing does not end it early.
  ZeAutopilotDecide(Boat(-20.0f, 8.0f, 0.0f, 2975), &keys);
  EXPECT_TRUE(Holds(keys, k::Down));
  ZeAutopilotDecide(Boat(-20.0f, 8.0f, 0.0f, 3000), &keys);
  EXPECT_TRUE(Holds(keys, k::Up));
  EXPECT_TRUE(Holds(keys, k::Right));
  EXPECT_FALSE(Holds(keys, k::Down));
  // A slow spell broken by speed starts again.
  ZeAutopilotReset();
  ZeAutopilotDecide(Boat(0.0f, 1.0f, 0.0f, 0), &keys);
  ZeAutopilotDecide(Boat(0.0f, 5.0f, 0.0f, 900), &keys);
  ZeAutopilotDecide(Boat(0.0f, 1.0f, 0.0f, 1000), &keys);
  ZeAutopilotDecide(Boat(0.0f, 1.0f, 0.0f, 1500), &keys);
  EXPECT_TRUE(Holds(keys, k::Up));
}

TEST(Autopilot, HoldsNothingWhenOffOrOutsideARace) {
  std::vector<uint8_t> keys = {k::Up};
  ZeAutopilotSetOn(0);
  ZeAutopilotKeys(&keys);
  EXPECT_TRUE(keys.empty());
  ZeAutopilotSetOn(1);
  keys = {k::Up};
  ZeAutopilotKeys(&keys);  // no race runs here
  EXPECT_TRUE(keys.empty());
  ZeAutopilotSetOn(0);
}

}  // namespace
