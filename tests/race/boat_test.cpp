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
  // The computer boat's reset loads the model again and fixes the six values again.
  bot->model.maxSpeed = 1.0f;
  bot->maxRudderAngleDeg = 1.0f;
  EXPECT_EQ(VxObjectSend(&bot->world.header, zeMSG_RESET, 0, 0), 1u);
  EXPECT_FLOAT_EQ(bot->model.maxSpeed, 100.0f);
  EXPECT_FLOAT_EQ(bot->maxRudderAngleDeg, 50.0f);
  EXPECT_NEAR(bot->model.thrustForce, 1896.48f, 0.01f);  // the demo model's, read again

  Destroy(bot);
  EXPECT_EQ(ZeBoatObjectGetFirst(), player);
  EXPECT_EQ(ZeBoatObjectGetNext(player), nullptr);
  Destroy(player);
  EXPECT_EQ(ZeBoatObjectGetFirst(), nullptr);
  EXPECT_EQ(VxObjectGetCount(), 0u);
}

TEST_F(Boats, ABoatWithoutAClumpIsRefused) {
  EXPECT_EQ(Create(ZeBoatObjectGetType(), ZeBoatCreateInfo{}), nullptr);
  EXPECT_EQ(VxObjectCreate(ZeBoatObjectGetType(), 0, 0), nullptr);
  EXPECT_TRUE(Logged("Boat: no clump to create the boat from"));
  EXPECT_EQ(ZeBoatObjectGetFirst(), nullptr);
  EXPECT_EQ(VxObjectGetCount(), 0u);
}

TEST_F(Boats, TheLevelOfDetailFollowsTheCameraDistance) {
  const struct {
    uint32_t models;
    float distance;
    int32_t chosen;  // -1 the main clump, else the model
  } cases[] = {
      {0, 30.0f, -1},    {2, 30.0f, 1},     {4, 7.88f, -1},    {4, 7.89f, 0},
      {4, 10.29f, 0},    {4, 10.3f, 1},     {4, 20.34f, 2},    {4, 25.7f, 2},
      {4, 25.71f, 3},    {4, 500.0f, 3},    {1, 500.0f, 0},    {3, 500.0f, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.models) + " models at " + std::to_string(c.distance));
    ZeBoatObject* b = CreateComputer(c.models);
    ASSERT_NE(b, nullptr);
    VxFrame* camera = Camera({0, 0, c.distance});
    ASSERT_EQ(VxCameraActivate(camera), 1);
    VxClump* rendered = nullptr;
    EXPECT_EQ(VxObjectSend(&b->world.header, vxOBJMSG_RENDER, reinterpret_cast<uintptr_t>(&rendered), 0), 0u);
    EXPECT_EQ(rendered, c.chosen < 0 ? b->world.clump : b->models[c.chosen]);
    VxCameraDeactivate();
    Destroy(b);
  }
}

TEST_F(Boats, TransformAndVelocityMessages) {
  ZeBoatObject* b = CreateComputer();
  ASSERT_NE(b, nullptr);
  VxMatrixRotateY(b->matrix, 0.5f, vxCOMBINE_REPLACE);
  const VxMatrix turned = *b->matrix;
  VxMatrix target;
  VxMatrixSetIdentity(&target);
  VxMatrixRotateX(&target, 1.0f, vxCOMBINE_REPLACE);
  target.pos = {10, 2, -30};
  EXPECT_EQ(VxObjectSend(&b->world.header, zeMSG_SET_TRANSFORM, reinterpret_cast<uintptr_t>(&target), 0), 0u);
  EXPECT_EQ(b->matrix->pos.x, 10.0f);
  EXPECT_EQ(b->matrix->pos.y, 2.0f);
  EXPECT_EQ(b->matrix->pos.z, -30.0f);
  EXPECT_EQ(std::memcmp(&b->matrix->right, &turned.right, 3 * sizeof(VxVector)), 0)
      << "the orientation stays";

  b->velocity = {1.5f, -2, 7};
  VxVector v{};
  uint32_t handled = 0;
  EXPECT_EQ(VxObjectSend(&b->world.header, zeMSG_GET_VELOCITY, reinterpret_cast<uintptr_t>(&v),
                         reinterpret_cast<uintptr_t>(&handled)),
            0u);
  EXPECT_EQ(handled, 1u);
  EXPECT_EQ(v.x, 1.5f);
  EXPECT_EQ(v.y, -2.0f);
  EXPECT_EQ(v.z, 7.0f);
  // Other messages go on to the base class.
  EXPECT_EQ(VxObjectSend(&b->world.header, 0x7777, 0, 0), 0u);
}

TEST_F(Boats, ThePauseClearsThePlayersInputsOnly) {
  ZeBoatObject* b = CreatePlayer();
  ASSERT_NE(b, nullptr);
  b->steerState = 1;
  b->throttleState = 2;
  b->keyForward = b->keyReverse = b->keyLeft = b->keyRight = 1;
  b->axisSteer = -0.5f;
  b->turboOn = 1;
  b->rudder = 0.25f;
  b->throttle = 0.75f;
  ASSERT_EQ(ZeHumanBoatClearInput(&b->world.header), 1);
  const uint32_t cleared[] = {b->steerState, b->throttleState, b->keyForward, b->keyReverse,
                              b->keyLeft,    b->keyRight,      b->turboOn};
  for (uint32_t w : cleared) EXPECT_EQ(w, 0u);
  EXPECT_EQ(b->axisSteer, 0.0f);
  EXPECT_EQ(b->rudder, 0.25f) << "the rudder and throttle run down in the physics";
  EXPECT_EQ(b->throttle, 0.75f);
}

}  // namespace
