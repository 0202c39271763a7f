// The engine of the player's boat: the screw hung below it, the turn after the thrust at a
// limited speed, frame times too short to count, and boats without an engine frame.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/graphics/vxframe.h"
#include "tests/race/boat_fixture.h"

namespace {

using racetest::Boats;

TEST_F(Boats, TheScrewHangsTwoUnitsBelowTheEngine) {
  ZeBoatObject* b = CreatePlayer();
  ASSERT_NE(b, nullptr);
  VxFrame* engine = ZeEngineRotationGetFrame(b);
  ASSERT_NE(engine, nullptr);
  EXPECT_TRUE(VxFrameCompareName(engine, "Engine"));
  VxFrame* screw = engine->firstChild;
  ASSERT_NE(screw, nullptr);
  EXPECT_TRUE(VxFrameCompareName(screw, "screw"));
  EXPECT_EQ(screw->model.pos.x, 0.0f);
  EXPECT_EQ(screw->model.pos.y, -2.0f);
  EXPECT_EQ(screw->model.pos.z, 0.0f);
  EXPECT_EQ(screw->model.flags & vxMATRIX_POSITION_ZERO, 0);
  EXPECT_FLOAT_EQ(screw->world.pos.y, engine->world.pos.y - 2.0f);
  EXPECT_EQ(screw->nextSibling, nullptr);

  // A second engine set-up on the same clump finds the screw and adds none.
  ASSERT_EQ(ZeEngineRotationCreate(b), 1);
  EXPECT_EQ(engine->firstChild, screw);
  EXPECT_EQ(screw->nextSibling, nullptr);
  EXPECT_EQ(b->engineCount, 1u);
}

TEST_F(Boats, TheEngineTurnsAtMostOneRadianASecond) {
  ZeBoatObject* b = CreatePlayer();
  ASSERT_NE(b, nullptr);
  const VxMatrix rest = b->engine.rest;
  b->rudder = 1.0f;  // full rudder at once: at rest the thrust turns by the 0.2 rad limit
  struct Step {
    float dt, angle;
  } const steps[] = {{0.0009f, 0.0f}, {0.1f, 0.1f}, {0.25f, 0.32f}, {0.0005f, 0.32f}};
  for (const Step& s : steps) {
    ZeEngineRotationUpdate(b, s.dt);
    EXPECT_NEAR(ZeEngineRotationGetAngle(b), s.angle, 1e-6) << s.dt;
  }
  // The frame turns about its own up axis from its rest pose; its place stays.
  const VxMatrix& m = b->engine.frame->model;
  EXPECT_NEAR(m.right.x, std::cos(0.32f), 1e-6);
  EXPECT_NEAR(m.up.y, 1.0f, 1e-6);
  EXPECT_EQ(m.pos.z, rest.pos.z);
  // Long enough, it settles on the thrust heading times the turn factor.
  for (int i = 0; i < 20; ++i) ZeEngineRotationUpdate(b, 0.1f);
  EXPECT_NEAR(ZeEngineRotationGetAngle(b), 0.2f * 1.6f, 1e-5);
  ASSERT_EQ(ZeEngineRotationReset(&b->world.header), 1);
  EXPECT_EQ(ZeEngineRotationGetAngle(b), 0.0f);
}

TEST_F(Boats, ABoatWithoutAnEngineFrameHasNoEngine) {
  ZeBoatObject* b = CreateComputer();
  ASSERT_NE(b, nullptr);
  ASSERT_EQ(ZeEngineRotationCreate(b), 1);
  EXPECT_EQ(b->engineCount, 0u);
  EXPECT_EQ(ZeEngineRotationGetFrame(b), nullptr);
  const VxMatrix before = b->world.clump->root->model;
  b->rudder = 1.0f;
  ZeEngineRotationUpdate(b, 0.5f);
  EXPECT_EQ(ZeEngineRotationGetAngle(b), 0.0f);
  EXPECT_EQ(b->world.clump->root->model.pos.z, before.pos.z);
}

TEST_F(Boats, TheVelocityIsTrackedInBoatSpace) {
  ZeBoatObject* b = CreatePlayer();
  ASSERT_NE(b, nullptr);
  // The boat turned a quarter about its up axis: world +x is its own -z or +z.
  VxMatrix& root = b->world.clump->root->world;
  VxMatrixSetIdentity(&root);
  VxMatrixRotateY(&root, 3.14159265f / 2, vxCOMBINE_REPLACE);
  b->velocity = {2, 0, 0};
  ZeEngineRotationTrack(b);
  VxVector expected;
  VxInvTransformVector(&b->velocity, &root, &expected);
  EXPECT_NEAR(b->localVelocity.x, expected.x, 1e-5);
  EXPECT_NEAR(b->localVelocity.z, expected.z, 1e-5);
  EXPECT_NEAR(std::fabs(b->localVelocity.z), 2.0f, 1e-5);
  b->velocity = {0, 1, 0};
  ZeEngineRotationTrack(b);
  EXPECT_NEAR(b->prevLocalVelocity.z, expected.z, 1e-5);
  EXPECT_NEAR(b->localVelocity.y, 1.0f, 1e-5);
}

}  // namespace
