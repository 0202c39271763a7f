// Boats against the world: the frame's sweep in short steps, the landscape's push-out with its
// turn and surface sound, ramps, the hit message of collidable objects, a computer boat's
// light touch, the contour collision's callback and the surface kinds of materials. The world
// is the data kit's one-sector world: a wall at x = 20 and a ramp at x = -40.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "engine/graphics/vxmaterial.h"
#include "engine/runtime/objects/vxcollobj.h"
#include "engine/runtime/sound/vxhlsound.h"
#include "engine/runtime/sound/vxllsound.h"
#include "engine/core/vxtimer.h"
#include "game/race/boat/zeboatresp.h"
#include "game/race/boat/zecollide.h"
#include "game/race/boat/zephysics.h"
#include "game/race/water/zewater.h"
#include "game/shell/zesound.h"
#include "game/shell/zetime.h"
#include "tests/race/boat_fixture.h"
#include "tools/datakit/collisionwriters.h"
#include "tools/datakit/csvwriter.h"
#include "tools/datakit/soundwriters.h"
#include "tools/datakit/wavwriter.h"

namespace {

void Flat(const VxVector*, float* height, VxVector* normal) {
  *height = 0.0f;
  *normal = {0.0f, 1.0f, 0.0f};
}

// Waves three units high everywhere but at the waves' centre (the origin without water).
void Lifted(const VxVector* p, float* height, VxVector* normal) {
  *height = (p->x == 0.0f && p->z == 0.0f) ? 0.0f : 3.0f;
  *normal = {0.0f, 1.0f, 0.0f};
}

// A collidable object class answering the hit message as the test says; its hits counted.
struct Stub {
  CollObject coll;
};
uint32_t gStubType = 0;
uint32_t gAnswer = 1;
float gSpeedFactor = 1.0f;
std::vector<ZeBoatHitInfo> gHits;

uint32_t StubHandler(VxObject*, uint32_t message, uintptr_t arg1, uintptr_t) {
  if (message != zeMSG_HIT_BY_BOAT) return 1;
  auto* info = reinterpret_cast<ZeBoatHitInfo*>(arg1);
  gHits.push_back(*info);
  if (gAnswer != 1) info->result = gAnswer;
  info->speed *= gSpeedFactor;
  info->angularVelocity.y = 0.75f;
  return 0;
}

float Length(const VxVector& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }

class Collide : public racetest::Boats {
 protected:
  void SetUp() override {
    Boats::SetUp();
    ZeWaterSetTestSurface(Flat);
    ASSERT_EQ(ZeBoatCollisionSystemOpen(), 1);
    ASSERT_EQ(ZeMaterialSystemOpen(), 1);
    Put("collide.ob", datakit::CollisionWorldFile());
    ASSERT_EQ(VxSkeletonLoadWorld("collide.ob", 0), 1);
    // Its objects take their places, as the game's world load has them do.
    VxObjectForAll([](VxObject* o, void*) { return VxObjectSend(o, vxOBJMSG_ADD_TO_WORLD, 0, 0), 2u; }, nullptr);
    Put("panel.ob", datakit::ClumpFile(datakit::PanelClumpFile()));
    Put("panel12.ob", datakit::ClumpFile(datakit::PanelClumpFile(12, 10)));
    ASSERT_EQ(VxObjectRegisterType(&gStubType, StubHandler, sizeof(Stub), 0x4108, 10), 1);
    ASSERT_EQ(VxObjectSetBaseType(gStubType, VxCollObjectGetTypeId()), 1);
    gAnswer = 1;
    gSpeedFactor = 1.0f;
    gHits.clear();
    player_ = CreatePlayer();
    ASSERT_NE(player_, nullptr);
  }
  void CloseToolkits() override {
    ZeBoatCollisionSetTestObserver(nullptr);
    ZeWaterSetTestSurface(nullptr);
    Boats::CloseToolkits();
    ZeMaterialSystemClose();
    ZeBoatCollisionSystemClose();
  }
  static VxSWorld* World() {
    VxObject* l = VxLandscapeGet();
    return l ? static_cast<VxSWorld*>(reinterpret_cast<VxLandscape*>(l)->world) : nullptr;
  }
  // The object tied afresh to the sectors its clump overlaps.
  static void Tie(VxObject* o) {
    VxClump* c = reinterpret_cast<WorldObject*>(o)->clump;
    VxClumpUpdate(c);
    VxTieRemoveAll(o);
    ASSERT_EQ(VxSWorldTieObject(o, World()), 1);
  }
  // The boat at a place heading along +z (or turned about y), moving at a velocity, its frame
  // start at the same place.
  static void Put(ZeBoatObject* b, VxVector at, VxVector velocity = {0, 0, 0}, float yaw = 0.0f) {
    VxMatrixSetIdentity(b->matrix);
    if (yaw != 0.0f) VxMatrixRotateY(b->matrix, yaw, 0);
    b->matrix->pos = at;
    b->matrix->changed = 1;
    b->velocity = velocity;
    b->angularVelocity = {0, 0, 0};
    b->yawSpin = 0.0f;
    b->onRamp = 0;
    ZeBoatCollisionSaveStart(b);
    Tie(&b->world.header);
  }
  using Boats::Put;
  // A stub object of the panel clump whose panel (facing -x) stands at x.
  VxObject* Panel(float x, const char* file = "panel.ob") {
    VxClump* c = VxClumpLoad(EnginePath(file).c_str());
    EXPECT_NE(c, nullptr);
    if (!c) return nullptr;
    c->root->model.pos = {x, 0.0f, 0.0f};
    c->root->model.changed = 1;
    VxObject* o = VxObjectCreate(gStubType, reinterpret_cast<uintptr_t>(c), 0);
    EXPECT_NE(o, nullptr);
    if (!o) return nullptr;
    reinterpret_cast<CollObject*>(o)->collFlags = vxCOLLFLAG_CLUMP;
    Tie(o);
    return o;
  }

  ZeBoatObject* player_ = nullptr;
};

struct Seen {
  float dt;
  VxVector pos, at;
};
std::vector<Seen> gSeen;
void Observe(ZeBoatObject* b, float dt) { gSeen.push_back({dt, b->matrix->pos, b->matrix->at}); }

TEST_F(Collide, TheSweepStepsThroughTheFrameAndStopsAtTheFirstAnswer) {
  ZeBoatCollisionSetTestObserver(Observe);
  // Free water: three 0.055 s steps a fifth of the way each, then the end place with the rest.
  // The start is turned: every step tests the end orientation.
  Put(player_, {-10, 0, 0}, {10, 0, 0}, 0.5f);
  VxMatrixSetIdentity(player_->matrix);
  player_->matrix->pos = {-6, 0, 0};
  gSeen.clear();
  EXPECT_EQ(ZeBoatCollisionMove(player_, 0.2f), 0);
  ASSERT_EQ(gSeen.size(), 4u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_FLOAT_EQ(gSeen[size_t(i)].dt, 0.055f);
    EXPECT_NEAR(gSeen[size_t(i)].pos.x, -10.0f + 4.0f * 0.055f * float(i + 1) / 0.2f, 1e-4f) << i;
  }
  EXPECT_NEAR(gSeen[3].dt, 0.035f, 1e-5f);
  EXPECT_EQ(gSeen[3].pos.x, -6.0f);
  for (const Seen& s : gSeen) {
    EXPECT_EQ(s.at.x, 0.0f);
    EXPECT_EQ(s.at.z, 1.0f);
  }
  EXPECT_EQ(player_->stepStartTransform.pos.x, gSeen[2].pos.x) << "each free step starts the next";

  // Into the wall: the third step touches it; the sweep stops there, short of the end.
  Put(player_, {10, 0, 0}, {60, 0, 0});
  player_->matrix->pos = {22, 0, 0};
  gSeen.clear();
  EXPECT_EQ(ZeBoatCollisionMove(player_, 0.2f), 1);
  ASSERT_EQ(gSeen.size(), 3u);
  EXPECT_LT(player_->matrix->pos.x, 20.0f - 0.6f);
  EXPECT_LE(player_->velocity.x, 0.0f);
}

TEST_F(Collide, ABoatSlidingAlongTheWallKeepsItsSpeedAlongIt) {
  Put(player_, {19.5f, 0, 0}, {5, 0, 20});
  EXPECT_EQ(ZeBoatCollisionTest(player_, 0.02f), 1);
  EXPECT_NEAR(player_->velocity.x, 0.0f, 1e-4f);
  EXPECT_FLOAT_EQ(player_->velocity.z, 20.0f);
  EXPECT_NEAR(player_->matrix->pos.x, 20.0f - 0.98f * 0.7f, 1e-3f) << "out to the sphere's reach";
  EXPECT_NEAR(player_->angularVelocity.y, 0.0f, 1e-4f) << "the contact is abeam: no turn";
}

TEST_F(Collide, ThePushOutTurnsTheBoatByItsSpeed) {
  // A wall ahead and to the right at 45 degrees, touched by sphere 0 just at its reach, so the
  // boat does not move: the turn alone is seen. Speeds in units of 100 km/h.
  ZeBoatCollision* block = ZeBoatCollisionGet(player_);
  ASSERT_NE(block, nullptr);
  const float r = block->spheres.local.spheres[0].radius;
  const float s = std::sqrt(0.5f);
  struct Case {
    float q, yawSpin, z;  // speed, yawSpin before, contact point ahead (+) or behind (-)
    float spin, yawAfter, vx;
  } const cases[] = {
      {0.30f, 0.0f, 2.0f, -1.6f, -0.8f * s, -0.5f},      // slow: the full kick, speed 0.4
      {0.36f, 0.0f, 2.0f, -1.6f, -0.8f * s * 2.0f / 3.0f, -0.5f},  // the kick fades out by 0.38
      {0.39f, 0.0f, 2.0f, -1.6f, 0.0f, -0.5f},           // no kick, still counted at 0.4
      {0.45f, 0.0f, 2.0f, -1.8f, 0.0f, -0.5f},           // its own speed
      {0.30f, 1.0f, 2.0f, -1.6f, 1.0f, -0.5f},           // a faster turn is kept
      {0.30f, 0.0f, -2.0f, 0.0f, 0.0f, -0.5f},           // behind the centre: no turn
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "q " << c.q << " behind " << (c.z < 0));
    const float speed = c.q * zeBOAT_SPEED_UNIT;
    Put(player_, {0, 0, 0}, {0, 0, speed});
    player_->yawSpin = c.yawSpin;
    ZeBoatCollisionPlaceModels(block, player_->matrix);
    const VxColContact contact{{0.0f, 0.0f, c.z}, {-s, 0.0f, -s}, 0.98f * r, 0, vxCOLCONTACT_FACE};
    ZeBoatResponsePushOut(player_, &block->spheres, &contact, 1);
    EXPECT_NEAR(player_->angularVelocity.y, c.spin, 1e-4f);
    EXPECT_NEAR(player_->yawSpin, c.yawAfter, 1e-4f);
    EXPECT_NEAR(player_->velocity.x, c.vx * speed, 1e-3f);
    EXPECT_NEAR(player_->velocity.z, 0.5f * speed, 1e-3f);
    EXPECT_EQ(player_->matrix->pos.x, 0.0f);
  }
}

TEST_F(Collide, TheRampFilterKeepsTheTopOnlyForAFastBoat) {
  const VxColContact top{{0, 0, 0}, {0, 0.978f, -0.208f}, 0.5f, 0, vxCOLCONTACT_FACE};
  const VxColContact side{{0, 0, 0}, {1, 0, 0}, 0.5f, 1, vxCOLCONTACT_FACE};
  struct Case {
    std::vector<VxColContact> contacts;
    float kmh;
    int accepted;
    uint32_t kept;
  } const cases[] = {
      {{top, top}, 10.0f, 1, 2},
      {{side}, 200.0f, 0, 1},
      {{top, side, top}, 90.0f, 0, 3},
      {{top, side, top}, 110.0f, 1, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kmh);
    player_->velocity = {0, 0, c.kmh / 3.6f};
    std::vector<VxColContact> list = c.contacts;
    uint32_t count = uint32_t(list.size());
    EXPECT_EQ(ZeBoatRampAccept(player_, list.data(), &count), c.accepted);
    ASSERT_EQ(count, c.kept);
    if (c.accepted) {
      for (uint32_t i = 0; i < count; ++i) EXPECT_EQ(list[i].normal.y, 0.978f);
    }
  }
}

TEST_F(Collide, ARampLiftsTheBoatOntoItAndTurnsItUpTheSlope) {
  // The ramp's foot at z = 0 under water; its top rises 12 degrees along +z. The boat runs up
  // its middle halfway, a little into it.
  const float slope = 12.0f * 3.14159265f / 180.0f;
  const float z = 5.0f, surface = -1.0f + z * std::tan(slope);
  Put(player_, {-40.0f, surface + 0.2f, z}, {0, 0, 30});
  EXPECT_EQ(ZeBoatCollisionTest(player_, 0.02f), 1);
  EXPECT_EQ(player_->onRamp, 1u);
  const VxMatrix& m = *player_->matrix;
  EXPECT_NEAR(std::atan2(m.at.y, m.at.z), slope, 0.05f) << "heading up the slope";
  EXPECT_NEAR(Length(player_->velocity), 30.0f, 1e-3f);
  EXPECT_GT(player_->velocity.y, 0.0f);
  // Every sphere is above the ramp's plane now.
  const VxVector n{0.0f, std::cos(slope), -std::sin(slope)};
  ZeBoatCollision* block = ZeBoatCollisionGet(player_);
  ZeBoatCollisionPlaceModels(block, player_->matrix);
  for (uint32_t i = 0; i < block->spheres.count; ++i) {
    const VxColSphere& s = block->spheres.local.spheres[i];
    const float d = (s.global.x + 40.0f) * n.x + (s.global.y + 1.0f) * n.y + s.global.z * n.z;
    EXPECT_GE(d, s.radius - 0.02f) << i;
  }
  EXPECT_EQ(ZeBoatCollisionGetLastHit() != nullptr, true);
}

TEST_F(Collide, ARampsSideAndTopAtOncePushOutASlowBoatAndLetAFastOneClimb) {
  // Just outside the ramp's +x side, low enough to touch the side, over the top's edge.
  const float slope = 12.0f * 3.14159265f / 180.0f;
  const float z = 10.0f, surface = -1.0f + z * std::tan(slope);
  struct Case {
    float kmh;
    uint32_t onRamp;
  } const cases[] = {{90.0f, 0}, {110.0f, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kmh);
    Put(player_, {-40.0f + 4.0f + 0.4f, surface - 0.1f, z}, {0, 0, c.kmh / 3.6f});
    EXPECT_EQ(ZeBoatCollisionTest(player_, 0.02f), 1);
    EXPECT_EQ(player_->onRamp, c.onRamp);
    if (!c.onRamp) {
      EXPECT_GT(player_->matrix->pos.x, -40.0f + 4.0f + 0.4f) << "pushed off the side";
    }
  }
}

TEST_F(Collide, ACollidableObjectDecidesTheHit) {
  VxObject* panel = Panel(10.0f);
  ASSERT_NE(panel, nullptr);
  struct Case {
    uint32_t answer;
    float factor;
  } const cases[] = {{0, 1.0f}, {1, 1.0f}, {2, 0.5f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    gAnswer = c.answer;
    gSpeedFactor = c.factor;
    gHits.clear();
    Put(player_, {9.5f, 0, 0}, {6, 0, 8});
    EXPECT_EQ(ZeBoatCollisionTest(player_, 0.02f), 1);
    ASSERT_EQ(gHits.size(), 1u) << "one hit a test";
    const ZeBoatHitInfo& h = gHits.front();
    EXPECT_NEAR(h.direction.x, 0.6f, 1e-5f);
    EXPECT_NEAR(h.direction.z, 0.8f, 1e-5f);
    EXPECT_FLOAT_EQ(h.speed, 10.0f);
    EXPECT_EQ(h.mass, player_->model.modelMass);
    EXPECT_EQ(h.position.x, 9.5f);
    EXPECT_EQ(ZeBoatCollisionGetLastHit(), panel);
    EXPECT_EQ(ZeBoatCollisionGetLastHitType(), gStubType);
    const VxVector& v = player_->velocity;
    switch (c.answer) {
      case 0:  // passes untouched
        EXPECT_EQ(v.x, 6.0f);
        EXPECT_EQ(v.z, 8.0f);
        EXPECT_EQ(player_->matrix->pos.x, 9.5f);
        break;
      case 1:  // solid
        EXPECT_LE(v.x, 1e-4f);
        EXPECT_LT(player_->matrix->pos.x, 9.5f);
        break;
      case 2:  // the halved speed, the direction kept
        EXPECT_NEAR(v.x, 3.0f, 1e-5f);
        EXPECT_NEAR(v.z, 4.0f, 1e-5f);
        EXPECT_EQ(player_->angularVelocity.y, 0.75f) << "the record's spin";
        EXPECT_EQ(player_->matrix->pos.x, 9.5f);
        break;
    }
  }
  // Switched off: no part in collisions.
  reinterpret_cast<CollObject*>(panel)->collFlags = vxCOLLFLAG_DISABLED;
  gHits.clear();
  Put(player_, {9.5f, 0, 0}, {6, 0, 8});
  EXPECT_EQ(ZeBoatCollisionTest(player_, 0.02f), 0);
  EXPECT_TRUE(gHits.empty());
}

TEST_F(Collide, EveryMeshOfALargeObjectIsTestedInPlace) {
  // Twelve meshes, the last the panel of a hundred vertices, the ones near the water last.
  ASSERT_NE(Panel(10.0f, "panel12.ob"), nullptr);
  Put(player_, {9.5f, 0, 0}, {6, 0, 8});
  EXPECT_EQ(ZeBoatCollisionTest(player_, 0.02f), 1);
  ASSERT_EQ(gHits.size(), 1u);
  EXPECT_LE(player_->velocity.x, 1e-4f);
  EXPECT_NEAR(player_->matrix->pos.x, 10.0f - 0.98f * 0.7f, 1e-3f) << "pushed straight back";
  EXPECT_NEAR(player_->matrix->pos.z, 0.0f, 1e-4f);
}

TEST_F(Collide, AComputerBoatsLightTouchTakesTheObjectsAnswer) {
  ZeBoatObject* bot = CreateComputer();
  ASSERT_NE(bot, nullptr);
  VxObject* panel = Panel(10.0f);
  ASSERT_NE(panel, nullptr);
  gAnswer = 2;
  gSpeedFactor = 0.5f;
  Put(bot, {9.6f, 0, 0}, {6, 1, 8});
  bot->stateSaveRequest = 0;
  EXPECT_EQ(ZeBotTouchObjects(bot), 1);
  ASSERT_EQ(gHits.size(), 1u);
  EXPECT_EQ(gHits[0].direction.x, 6.0f) << "the motion velocity, not normalised";
  EXPECT_EQ(gHits[0].direction.z, 8.0f);
  EXPECT_EQ(gHits[0].speed, 10.0f);
  EXPECT_EQ(gHits[0].mass, 1.0f);
  EXPECT_NEAR(bot->velocity.x, 3.0f, 1e-5f);
  EXPECT_NEAR(bot->velocity.z, 4.0f, 1e-5f);
  EXPECT_EQ(bot->velocity.y, 1.0f);
  EXPECT_EQ(bot->stateSaveRequest, 1u);
  // Far from it, or switched off: nothing sent.
  gHits.clear();
  Put(bot, {0, 0, 0}, {6, 1, 8});
  EXPECT_EQ(ZeBotTouchObjects(bot), 1);
  EXPECT_TRUE(gHits.empty());
  reinterpret_cast<CollObject*>(panel)->collFlags = vxCOLLFLAG_DISABLED;
  Put(bot, {9.6f, 0, 0}, {6, 1, 8});
  EXPECT_EQ(ZeBotTouchObjects(bot), 1);
  EXPECT_TRUE(gHits.empty());
}

TEST_F(Collide, AComputerBoatOnAWaveMeetsTheShoreAtTheWaterLevel) {
  // The wall's top is at y = 1; waves lift both boats three units, over it.
  ZeWaterSetTestSurface(Lifted);
  ZeBoatObject* bot = CreateComputer();
  ASSERT_NE(bot, nullptr);
  Put(bot, {19.5f, 3.0f, 0}, {5, 0, 0});
  EXPECT_EQ(ZeBoatCollisionTest(bot, 0.02f), 1);
  EXPECT_LT(bot->matrix->pos.x, 19.5f);
  EXPECT_EQ(bot->matrix->pos.y, 3.0f) << "back on its wave";
  Put(player_, {19.5f, 3.0f, 0}, {5, 0, 0});
  EXPECT_EQ(ZeBoatCollisionTest(player_, 0.02f), 0) << "the player's boat is tested where it is";
}

TEST_F(Collide, ATestStopsAfterItsSecondResponse) {
  // Against the wall and a panel at once: the wall answers, then the panel, and the test ends
  // without a second round (in which both would answer again).
  ASSERT_NE(Panel(19.9f), nullptr);
  Put(player_, {19.5f, 0, 0}, {5, 0, 0});
  EXPECT_EQ(ZeBoatCollisionTest(player_, 0.02f), 1);
  EXPECT_EQ(gHits.size(), 1u);
}

TEST_F(Collide, TheBoatsModelsComeFromItsContactRows) {
  const ZeBoatContactParams& c = player_->contact;
  const ZeBoatCollision* block = ZeBoatCollisionGet(player_);
  ASSERT_NE(block, nullptr);
  // Ball 0 bounds the rest; the others are the spheres, the last ball first.
  ASSERT_EQ(block->spheres.count, uint32_t(c.ballCount - 1));
  EXPECT_EQ(block->spheres.radius, c.balls[0].radius);
  EXPECT_EQ(block->spheres.local.spheres[0].local.z, c.balls[c.ballCount - 1].centre.z);
  EXPECT_EQ(block->spheres.centre.y, c.com.y) << "centred on the centre of mass";
  ASSERT_EQ(block->slimSpheres.count, block->spheres.count);
  for (uint32_t i = 0; i < block->spheres.count; ++i) {
    const float r = block->spheres.local.spheres[i].radius;
    EXPECT_FLOAT_EQ(block->slimSpheres.local.spheres[i].radius, std::fmax(r - 0.1f, 0.001f));
    EXPECT_FLOAT_EQ(block->slimSpheres.local.spheres[i].radiusSq, (r - 0.1f) * (r - 0.1f));
  }
  // The contour: the nose on the middle line, then both sides mirrored.
  ASSERT_EQ(block->contour.count, 5u);
  float nose = -1e9f, widest = 0.0f;
  for (uint32_t i = 0; i < 5; ++i) {
    nose = std::fmax(nose, block->contour.local.contour[i].z);
    widest = std::fmax(widest, std::fabs(block->contour.local.contour[i].x));
  }
  EXPECT_EQ(nose, c.noseZ);
  EXPECT_EQ(widest, std::fmax(c.middleW, c.backW));
}

TEST_F(Collide, TheContourCallbackAppliesTheReport) {
  ZeBoatObject* bot = CreateComputer();
  ASSERT_NE(bot, nullptr);
  const ZeBoatCollision* human = ZeBoatCollisionGet(player_);
  const ZeBoatCollision* other = ZeBoatCollisionGet(bot);
  ASSERT_TRUE(human && other);
  EXPECT_EQ(std::memcmp(&human->boatResponse.tag, "CRHP", 4), 0);
  EXPECT_EQ(human->boatResponse.mass, 10.0f);
  EXPECT_EQ(human->objectResponse.spinFactor, 2.5f);
  EXPECT_EQ(other->objectResponse.mass, 1.0f);
  struct Case {
    ZeBoatObject* boat;
    float factor;
  } const cases[] = {{player_, 0.5f}, {bot, 3.0f}};
  for (const Case& c : cases) {
    Put(c.boat, {0, 0, 0}, {1, 0, 0});
    c.boat->stateSaveRequest = 0;
    VxMatrix placement;
    VxMatrixSetIdentity(&placement);
    placement.pos = {2, 0, 3};
    const VxVector dv{0, 0, 4}, spin{0, 2, 0};
    const VxColResult report{vxCOLRESULT_ALL, &placement, &dv, &spin};
    const ZeBoatCollision* block = ZeBoatCollisionGet(c.boat);
    block->boatResponse.callback(block->boatResponse.user, &report);
    EXPECT_EQ(c.boat->matrix->pos.z, 3.0f);
    EXPECT_EQ(c.boat->velocity.x, 1.0f);
    EXPECT_EQ(c.boat->velocity.z, 4.0f);
    EXPECT_EQ(c.boat->angularVelocity.y, 2.0f * c.factor);
    EXPECT_EQ(c.boat->stateSaveRequest, 1u);
  }
  // Two boats side by side closing in: both are answered.
  Put(player_, {0, 0, 0}, {0, 0, 0});
  Put(bot, {1.0f, 0, 0}, {-5, 0, 0});
  bot->stepStartTransform.pos.x = 4.0f;
  player_->stateSaveRequest = bot->stateSaveRequest = 0;
  EXPECT_NE(ZeBoatCollisionBoats(bot, player_), 0);
  EXPECT_EQ(player_->stateSaveRequest, 1u);
  EXPECT_EQ(bot->stateSaveRequest, 1u);
  EXPECT_GT(bot->velocity.x, -5.0f);
}

TEST_F(Collide, AContactAnsweredByTheSweepDropsThrottleAndCarry) {
  Put(player_, {19.4f, 0, 0}, {3, 0, 0});
  ZeBoatSaveState(player_, 0.01f);
  player_->throttleState = 1;
  player_->throttle = 1.0f;
  ZeBoatPhysicsStep(player_, 0.05f);
  EXPECT_EQ(player_->throttle, 0.0f);
  EXPECT_EQ(player_->saved.savedCarry, 0.0f);
  EXPECT_EQ(player_->saved.pose.pos.x, player_->matrix->pos.x) << "the pushed-out pose is saved";
  EXPECT_LT(player_->matrix->pos.x, 20.0f - 0.6f);
}

// The surface kinds of the course's materials, and their hit sounds on the null device.
class Surfaces : public Collide {
 protected:
  void SetUp() override {
    Collide::SetUp();
    const VxLLSndSystemDesc low{vxLLSNDMODE_FULL, 16, nullptr, plat::SoundBackend::Null};
    ASSERT_EQ(VxLLSndSystemOpen(&low), 1);
    const uint32_t objects = 16;
    ASSERT_EQ(VxHLSndSystemOpen(&objects), 1);
    std::vector<datakit::SoundRow> rows;
    for (const char* name : kNames) {
      Put(std::string(name) + ".wav", datakit::WriteWav16(1, 8000, std::vector<int16_t>(80000, 3000)));
      rows.push_back({name, std::string(name) + ".wav", "f2", 2, 1.0f});
    }
    datakit::CsvWriter csv;
    datakit::AddSoundSection(csv, "Common sounds section", rows);
    datakit::AddSoundSection(csv, "Level sounds section", {});
    LoadTable("sound.csv", csv.Text());
    ASSERT_EQ(ZeSoundSystemOpen(), 1);
    plain_ = VxMaterialCreate();
    ASSERT_NE(plain_, nullptr);
    VxMaterialSetName(plain_, "plain");
  }
  void TearDown() override {
    VxMaterialDestroy(&plain_);
    ZeSoundSystemClose();
    VxHLSndSystemClose();
    VxLLSndSystemClose();
    Collide::TearDown();
  }
  // The sounds that play now, stopped after.
  static std::vector<std::string> Heard() {
    std::vector<std::string> heard;
    for (const char* name : kNames)
      while (VxLLSndObject* i = ZeSoundCreate(name, vxHLSND_LOCK_PLAYING)) {
        heard.push_back(name);
        VxLLSndObjectStop(i);
        ZeSoundRelease(i);
      }
    return heard;
  }
  static void At(uint32_t ms) {
    VxTimerSetTime(ms);
    ZeTimeReset();
  }
  static constexpr const char* kNames[] = {"hit wood", "hit land0", "hit land1", "hit metal0", "hit metal1"};
  VxMaterial* plain_ = nullptr;
};

TEST_F(Surfaces, MaterialsTakeTheirFirstListedKind) {
  datakit::CsvWriter t;
  t.Row({"[MaterialProperty]", ""});  // the first row gives the table its width
  t.Row({"material", "kind"});
  for (const auto& [name, kind] : std::vector<std::pair<const char*, const char*>>{
           {"wall", "wood"}, {"wall", "ROCK"}, {"ramp", "metal"}, {"panel", "glass"}, {"plain", "no"},
           {"nothing", "SAND"}})
    t.Row({name, kind});
  t.Row({"$$$"});
  t.Row({"plain", "WOOD"});
  LoadTable("material.csv", t.Text());
  VxClump* panel = VxClumpLoad(EnginePath("panel.ob").c_str());  // its material exists now
  ASSERT_NE(panel, nullptr);
  clumps_.push_back(panel);
  ASSERT_EQ(ZeMaterialLoadProperties(), 1);
  struct Case {
    const char* material;
    uint32_t kind;
  } const cases[] = {{"wall", zeSURFACE_WOOD}, {"ramp", zeSURFACE_METAL}, {"panel", zeSURFACE_METAL},
                     {"plain", zeSURFACE_NO}};
  for (const Case& c : cases) {
    VxMaterial* m = nullptr;
    ASSERT_EQ(VxMaterialFind(c.material, &m), 1) << c.material;
    const uint32_t* kind = ZeMaterialGetProperty(m);
    ASSERT_NE(kind, nullptr) << c.material;
    EXPECT_EQ(*kind, c.kind) << c.material;
  }
  // The wall is wood: its hit is the wood sound.
  At(10000);
  Put(player_, {19.5f, 0, 0}, {5, 0, 0});
  EXPECT_EQ(ZeBoatCollisionTest(player_, 0.02f), 1);
  EXPECT_EQ(Heard(), std::vector<std::string>{"hit wood"});
}

TEST_F(Surfaces, WithoutTheSectionEverySurfaceIsSand) {
  ASSERT_EQ(ZeMaterialLoadProperties(), 1);
  EXPECT_TRUE(Logged("[MaterialProperty] section not found: surfaces are of kind 4"));
  VxMaterial* wall = nullptr;
  ASSERT_EQ(VxMaterialFind("wall", &wall), 1);
  EXPECT_EQ(ZeMaterialGetProperty(wall), nullptr);
  At(10000);
  Put(player_, {19.5f, 0, 0}, {5, 0, 0});
  EXPECT_EQ(ZeBoatCollisionTest(player_, 0.02f), 1);
  const std::vector<std::string> heard = Heard();
  ASSERT_EQ(heard.size(), 1u);
  EXPECT_EQ(heard[0].rfind("hit metal", 0), 0u) << heard[0];
}

TEST_F(Surfaces, HitsWithinTheIntervalSoundOnce) {
  // Two rounds of one test, then another test 1 s later, touch the wall: one sound. After the
  // interval (1.5 s by default) the next touch sounds again.
  At(20000);
  Put(player_, {19.5f, 0, 0}, {5, 0, 0});
  EXPECT_EQ(ZeBoatCollisionTest(player_, 0.02f), 1);
  At(21000);
  Put(player_, {19.5f, 0, 0}, {5, 0, 0});
  EXPECT_EQ(ZeBoatCollisionTest(player_, 0.02f), 1);
  EXPECT_EQ(Heard().size(), 1u);
  At(21600);
  Put(player_, {19.5f, 0, 0}, {5, 0, 0});
  EXPECT_EQ(ZeBoatCollisionTest(player_, 0.02f), 1);
  EXPECT_EQ(Heard().size(), 1u);
}

}  // namespace
