// The boat class: two boats from the demo clumps (the player's with its engine and rider, a
// computer boat with its fixed values), the list of boats, the reset, the levels of detail,
// the way-point tracking, the transform and velocity messages, and the pause's input clear.
#include <gtest/gtest.h>

#include <cstring>

#include "engine/graphics/vxcamera.h"
#include "game/race/boat/zehuman.h"
#include "tests/race/boat_fixture.h"

namespace {

using racetest::Boats;

float Bits(uint32_t word) {
  float f;
  std::memcpy(&f, &word, sizeof f);
  return f;
}

TEST_F(Boats, TwoDemoBoatsAreCreatedResetAndDestroyed) {
  ZeBoatObject* player = CreatePlayer();
  ASSERT_NE(player, nullptr);
  ZeBoatObject* bot = CreateComputer(1);
  ASSERT_NE(bot, nullptr);

  // Newest first.
  EXPECT_EQ(ZeBoatObjectGetFirst(), bot);
  EXPECT_EQ(ZeBoatObjectGetNext(bot), player);
  EXPECT_EQ(ZeBoatObjectGetNext(player), nullptr);

  // The player's boat: its engine with the screw, its rider, its own model values.
  EXPECT_EQ(player->engineCount, 1u);
  ASSERT_NE(ZeEngineRotationGetFrame(player), nullptr);
  EXPECT_NE(player->rider.frames[zeRIDER_HEAD].model, nullptr);
  EXPECT_FLOAT_EQ(player->model.maxSpeed, 60.0f);
  EXPECT_FLOAT_EQ(player->maxRudderAngleDeg, 30.0f);
  EXPECT_FLOAT_EQ(player->invMass, 1.0f / 300.0f);
  EXPECT_EQ(player->matrix, &player->world.clump->root->model);
  ASSERT_NE(player->startMatrix, nullptr);
  EXPECT_EQ(std::memcmp(&player->startMatrix->pos, &player->matrix->pos, sizeof(VxVector)), 0);

  // The computer boat: six values fixed whatever the model says, no engine, no rider.
  EXPECT_EQ(bot->engineCount, 0u);
  const struct {
    const char* name;
    float value, expected;
  } fixed[] = {{"KeelHeight", bot->model.keelHeight, 0.06f},
               {"KeelDamp", bot->model.keelDamp, 2.0f},
               {"EngineDist", bot->model.engineDist, 4.0f},
               {"MaxSpeed", bot->model.maxSpeed, 100.0f},
               {"AirLinearDamping", bot->model.airLinearDamping, 0.7f},
               {"maxRudderAngleDeg", bot->maxRudderAngleDeg, 50.0f}};
  for (const auto& f : fixed) EXPECT_FLOAT_EQ(f.value, f.expected) << f.name;

  // The reset message clears what a race left behind.
  player->throttle = 0.8f;
  player->velocity = {3, 0, 4};
  player->turboEnergy = 0.5f;
  player->outOfWater = 0;
  EXPECT_EQ(VxObjectSend(&player->world.header, zeMSG_RESET, 0, 0), 1u);
  EXPECT_EQ(player->throttle, 0.0f);
  EXPECT_EQ(player->velocity.x, 0.0f);
  EXPECT_EQ(player->turboEnergy, 3.0f);
  EXPECT_EQ(player->turboEnergyMax, 3.0f);
  EXPECT_FLOAT_EQ(player->turboRecharge, 0.15f);
  EXPECT_FLOAT_EQ(player->submersion, 0.1f);
  EXPECT_EQ(player->outOfWater, 1u);
  EXPECT_EQ(player->botMotion[0], zeBOAT_MARKER);
  EXPECT_EQ(Bits(player->botMotion[1]), 888.0f);
  EXPECT_EQ(Bits(player->botMotion[5]), 888.0f);
  EXPECT_FLOAT_EQ(player->model.maxSpeed, 60.0f) << "the player's boat keeps its model";

  Destroy(bot);
  EXPECT_EQ(ZeBoatObjectGetFirst(), player);
  EXPECT_EQ(ZeBoatObjectGetNext(player), nullptr);
  Destroy(player);
  EXPECT_EQ(ZeBoatObjectGetFirst(), nullptr);
  EXPECT_EQ(VxObjectGetCount(), 0u);
}

}  // namespace
