// The player boat's wake over flat water, stepped as the physics steps it: emission and drift
// by speed and pose, the arms' spread and stop, the acceptance of a new record, a full ring,
// a hull out of the water, the foam strips' visible third and the lowering triangles.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/graphics/vximmmesh.h"
#include "game/race/boat/zephysics.h"
#include "game/race/water/zebtold.h"
#include "game/race/water/zewater.h"
#include "tests/race/boat_fixture.h"

namespace {

float gLevel = 0.0f;
void Flat(const VxVector*, float* h, VxVector* n) {
  *h = gLevel;
  *n = {0, 1, 0};
}

struct Strip {
  uint32_t colour, specular, priority;
  std::vector<VxVector> points;
  std::vector<float> u, v;
  std::vector<uint16_t> triangles;
};
std::vector<Strip> gStrips;
void Watch(const VxImmMesh* m, void*) {
  Strip s{m->colours[0], m->specular[0], m->renderPriority, {}, {}, {}, {}};
  for (uint32_t i = 0; i < m->vertexCount; ++i) {
    s.points.push_back(m->positions[i]);
    s.u.push_back(m->texChannels[0][i].u);
    s.v.push_back(m->texChannels[0][i].v);
  }
  s.triangles.assign(m->triangles, m->triangles + 3 * m->triangleCount);
  gStrips.push_back(s);
}

uint32_t Active(const ZeWakeRecord* ring) {
  uint32_t n = 0;
  for (uint32_t i = 0; i < zeWAKE_RECORDS; ++i) n += ring[i].active;
  return n;
}

class Wake : public racetest::Boats {
 protected:
  void SetUp() override {
    Boats::SetUp();
    if (HasFatalFailure()) return;
    gLevel = 0.0f;
    ZeWaterSetTestSurface(Flat);
    ASSERT_EQ(ZeBToldSystemOpen(), 1);
    player_ = CreatePlayer();
    ASSERT_NE(player_, nullptr);
    ASSERT_EQ(ZeBToldBuildSections(player_), 1);
    wake_ = ZeBToldGet(player_);
    ASSERT_NE(wake_, nullptr);
    gStrips.clear();
    ZeBToldSetDrawWatch(Watch, nullptr);
    Pose({0, 0, 0});
    player_->velocity = {0, 0, 30};
  }
  void CloseToolkits() override {
    ZeBToldSetDrawWatch(nullptr, nullptr);
    ZeWaterSetTestSurface(nullptr);
    Boats::CloseToolkits();
    ZeBToldSystemClose();
  }
  void Pose(VxVector position, bool capsized = false) {
    VxMatrixSetIdentity(player_->matrix);
    if (capsized) {
      player_->matrix->up = {0, -1, 0};
      player_->matrix->right = {-1, 0, 0};
    }
    player_->matrix->pos = position;
  }
  // Sub-steps of h, the boat moved on by its velocity before each.
  void Steps(int n, float h = 0.02f) {
    for (int i = 0; i < n; ++i) {
      VxVector& p = player_->matrix->pos;
      p.x += player_->velocity.x * h;
      p.z += player_->velocity.z * h;
      ZeBToldStep(player_, h);
    }
  }
  const ZeWakeRecord& NewestFoam() const { return wake_->foam[wake_->foamCursor]; }
  const ZeWakeRecord& NewestLowering() const { return wake_->lowering[wake_->loweringCursor]; }

  ZeBoatObject* player_ = nullptr;
  ZeBoatWake* wake_ = nullptr;
};

TEST_F(Wake, EmissionDriftAndAgeingBySpeedAndPose) {
  // A wake laid at 30 units/s first.
  Steps(10);
  ASSERT_GT(Active(wake_->foam), 2u);
  ASSERT_GT(Active(wake_->lowering), 2u);
  struct Case {
    const char* what;
    float speed;
    bool capsized;
    bool emits, drifts;
  } cases[] = {
      {"fast", 30, false, true, true},
      {"below 20 units/s", 19, false, false, false},
      {"capsized", 30, true, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Steps(2);
    const uint32_t foam = wake_->foamCursor;
    const float birth = NewestFoam().birth;
    player_->velocity = {0, 0, c.speed};
    Pose(player_->matrix->pos, c.capsized);
    // The oldest record's arm ends still spread while its first point shows the drift.
    const ZeWakeRecord& probe = NewestFoam();
    const VxVector start = probe.arm1[0], end = probe.arm1[4];
    const float clock = ZeBToldGetClock();
    Steps(1, 0.04f);  // past the emission period
    EXPECT_FLOAT_EQ(ZeBToldGetClock(), clock + 0.04f);
    EXPECT_EQ(wake_->foamCursor != foam, c.emits);
    if (!c.emits) {
      EXPECT_EQ(NewestFoam().birth, birth);
    }
    const float drift = probe.arm1[0].z - start.z;
    EXPECT_NEAR(drift, c.drifts ? 0.2f * 0.04f * c.speed : 0.0f, 1e-4f);
    EXPECT_GT(probe.arm1[4].x, end.x) << "records age in every case";
    Pose(player_->matrix->pos);
    player_->velocity = {0, 0, 30};
  }
  // Within the period a slow boat's foam still drifts, once it has passed it does not.
  Steps(3);
  player_->velocity = {0, 0, 10};
  const ZeWakeRecord& r = NewestFoam();
  float z = r.arm1[0].z;
  Steps(1, 0.01f);
  EXPECT_NEAR(r.arm1[0].z - z, 0.2f * 0.01f * 10, 1e-5f);
  z = r.arm1[0].z;
  Steps(1, 0.03f);
  EXPECT_EQ(r.arm1[0].z, z);
  // Another boat's steps do nothing.
  ZeBoatObject* other = CreateComputer();
  ASSERT_NE(other, nullptr);
  const float clock = ZeBToldGetClock();
  ZeBToldStep(other, 0.5f);
  EXPECT_EQ(ZeBToldGetClock(), clock);
  Destroy(other);
}

TEST_F(Wake, ArmsSpreadWithTheSpeedAndStopAtTheirSpreadTime) {
  Steps(4);  // the first record saw the hull go down: its arms are faster
  const uint32_t lowering = wake_->loweringCursor, foam = wake_->foamCursor;
  Steps(2);
  ASSERT_NE(wake_->loweringCursor, lowering);
  ASSERT_NE(wake_->foamCursor, foam);
  const ZeWakeRecord& low = NewestLowering();
  const ZeWakeRecord& fo = NewestFoam();
  EXPECT_FLOAT_EQ(low.speedA, 0.1f * 30);
  EXPECT_FLOAT_EQ(low.speedB, 0.1f * 30);
  EXPECT_FLOAT_EQ(fo.speedA, 0.3f * 30);
  EXPECT_FLOAT_EQ(fo.decelA, 0.3f * 30 / 0.2f);
  EXPECT_FLOAT_EQ(low.decelB, 0.1f * 30 / 0.3f);
  // The lowering arms start on the side vectors, the foam arms at 0.8 of them.
  EXPECT_FLOAT_EQ(low.arm1[0].x - low.point.x, 1.0f);
  EXPECT_FLOAT_EQ(fo.arm2[0].x - fo.point.x, -0.8f);
  const float lowBirth = low.birth, foamBirth = fo.birth;
  const VxVector lowEnd = low.arm1[4];
  const VxVector foamEnd = fo.arm2[4];
  // Slowed to a stop: no more spread from 0.3 s (lowering) and 0.2 s (foam) of age on.
  player_->velocity = {0, 0, 0};  // no new records to follow them
  float lowAt = 0, foamAt = 0, lowSpread = 0, foamSpread = 0;
  for (int i = 0; i < 40; ++i) {
    const float l = low.arm1[4].x, f = fo.arm2[4].x;
    Steps(1, 0.01f);
    if (low.arm1[4].x > l) lowAt = ZeBToldGetClock() - lowBirth;
    if (fo.arm2[4].x < f) foamAt = ZeBToldGetClock() - foamBirth;
  }
  lowSpread = low.arm1[4].x - lowEnd.x;
  foamSpread = foamEnd.x - fo.arm2[4].x;
  EXPECT_NEAR(lowAt, 0.3f, 0.011f);
  EXPECT_NEAR(foamAt, 0.2f, 0.011f);
  // About half the start speed over the spread time.
  EXPECT_NEAR(lowSpread, 0.5f * 3.0f * 0.3f, 0.05f);
  EXPECT_NEAR(foamSpread, 0.5f * 9.0f * 0.2f, 0.1f);
  // The foam arms' middle points follow their ends; the lowering's stay where they began.
  EXPECT_FLOAT_EQ(fo.arm2[2].x, (fo.arm2[0].x + fo.arm2[4].x) / 2);
  EXPECT_FLOAT_EQ(low.arm1[2].x, low.arm1[0].x);
}

TEST_F(Wake, ANewRecordMustLieBeyondTheNewestAndAFullRingDropsIt) {
  Steps(10);
  const uint32_t lowering = wake_->loweringCursor, foam = wake_->foamCursor;
  // Put back behind the newest records: neither ring takes the point.
  Pose({0, 0, player_->matrix->pos.z - 3});
  Steps(2);
  EXPECT_EQ(wake_->loweringCursor, lowering);
  EXPECT_EQ(wake_->foamCursor, foam);
  // Sideways only, beside the newest: behind it along the line of the last two.
  Pose({4, 0, player_->matrix->pos.z + 0.5f});
  player_->velocity = {30, 0, 0};
  ZeBToldStep(player_, 0.04f);
  EXPECT_EQ(wake_->loweringCursor, lowering);
  // Ahead again: both take it.
  player_->velocity = {0, 0, 30};
  Pose({0, 0, player_->matrix->pos.z + 6});
  Steps(2);
  EXPECT_NE(wake_->loweringCursor, lowering);
  EXPECT_NE(wake_->foamCursor, foam);
  // Every slot taken by a record too young to go: the new one is dropped.
  const float clock = ZeBToldGetClock();
  for (ZeWakeRecord& r : wake_->foam) {
    r = NewestFoam();
    r.birth = clock;
  }
  const uint32_t cursor = wake_->foamCursor;
  Pose({0, 0, player_->matrix->pos.z + 10});
  ZeBToldStep(player_, 0.04f);
  EXPECT_EQ(wake_->foamCursor, cursor);
  EXPECT_EQ(Active(wake_->foam), zeWAKE_RECORDS);
}

TEST_F(Wake, AHullOutOfTheWaterEmptiesBothRings) {
  Steps(10);
  ASSERT_GT(Active(wake_->foam), 0u);
  gLevel = -5.0f;
  Steps(2);
  EXPECT_EQ(Active(wake_->foam), 0u);
  EXPECT_EQ(Active(wake_->lowering), 0u);
  // A reset empties them too and puts both cursors on the last slot.
  gLevel = 0.0f;
  Steps(10);
  ASSERT_EQ(ZeBToldReset(player_), 1);
  EXPECT_EQ(Active(wake_->foam) + Active(wake_->lowering), 0u);
  EXPECT_EQ(wake_->foamCursor, zeWAKE_RECORDS - 1);
  EXPECT_EQ(wake_->loweringCursor, zeWAKE_RECORDS - 1);
}

TEST_F(Wake, FoamStripsShowForAThirdOfTheirLife) {
  Steps(12, 0.03f);
  const uint32_t records = Active(wake_->foam);
  ASSERT_GE(records, 6u);
  gStrips.clear();
  ZeBToldRender(player_);
  // Two strips a pair of neighbours, every strip of the Part's ten points and eight triangles.
  ASSERT_EQ(gStrips.size(), 2 * (records - 1));
  const std::vector<uint16_t> tris = {4, 5, 6, 4, 6, 3, 3, 6, 7, 3, 7, 2, 2, 7, 8, 2, 8, 1, 1, 8, 9, 1, 9, 0};
  const ZeWakeRecord& n = NewestFoam();
  for (size_t i = 0; i < gStrips.size(); ++i) {
    const Strip& s = gStrips[i];
    ASSERT_EQ(s.points.size(), 10u);
    EXPECT_EQ(s.triangles, tris);
    EXPECT_EQ(s.priority, zeWAKE_PRIORITY_FOAM);
    EXPECT_EQ(s.specular, 0x7F000000u);
    EXPECT_EQ(s.u[0], i % 2 == 0 ? 1.0f : 0.0f) << "side 0 first, then side 1";
    EXPECT_EQ(s.u[5], s.u[4]);
  }
  // The newest pair: side 0 runs N's arm 2 from its end, side 1 N's arm 1 from its start.
  EXPECT_NEAR(gStrips[0].points[0].x, n.arm2[4].x, 1e-5f);
  EXPECT_NEAR(gStrips[1].points[0].x, n.arm1[0].x, 1e-5f);
  EXPECT_EQ(gStrips[0].v[0], 0.0f);
  EXPECT_GT(gStrips[0].v[5], 0.0f);
  EXPECT_EQ(gStrips[2].v[0], gStrips[0].v[5]) << "v runs on along the ring";
  // The newest record is the most opaque; the hump sits on the middle points.
  EXPECT_GE(gStrips[0].colour >> 24, gStrips.back().colour >> 24);
  EXPECT_GT(gStrips[2].points[2].y, gStrips[2].points[0].y);
  // Past 2/3 s of age nothing shows, though the records live 2 s.
  player_->velocity = {0, 0, 0};
  Steps(23, 0.03f);  // the newest 0.69 s old
  ASSERT_GT(Active(wake_->foam), 0u);
  gStrips.clear();
  ZeBToldRender(player_);
  EXPECT_TRUE(gStrips.empty());
}

TEST_F(Wake, LoweringTrianglesComeTwoAPairWoundOneWayUpToTheCapacity) {
  Steps(12, 0.03f);
  const uint32_t records = Active(wake_->lowering);
  ASSERT_GE(records, 4u);
  std::vector<VxVector> points(1000);
  uint32_t count = 0;
  ASSERT_EQ(ZeBToldGetLoweringTriangles(player_, points.data(), 1000, &count), 1);
  EXPECT_EQ(count, 6 * (records - 1));
  for (uint32_t t = 0; t + 2 < count; t += 3) {
    const VxVector &A = points[t], &B = points[t + 1], &C = points[t + 2];
    EXPECT_GE((C.x - A.x) * (B.z - A.z) - (C.z - A.z) * (B.x - A.x), 0.0f) << t;
  }
  // The first pair: N's arm-1 end starts both triangles.
  const ZeWakeRecord& n = NewestLowering();
  EXPECT_EQ(points[0].x, n.arm1[4].x);
  EXPECT_EQ(points[3].x, n.arm1[4].x);
  // The walk stops before a triangle would reach the capacity.
  struct Case {
    uint32_t capacity, count;
  } cases[] = {{0, 0}, {3, 0}, {4, 3}, {6, 3}, {7, 6}, {10, 9}};
  for (const Case& c : cases) {
    ASSERT_EQ(ZeBToldGetLoweringTriangles(player_, points.data(), c.capacity, &count), 1);
    EXPECT_EQ(count, c.count) << c.capacity;
  }
}

}  // namespace
namespace {

// Stepped by the physics, the wake's time is the game's whatever the frame length: the part
// step past the saved state, run again next frame, leaves it alone (it ran 30 % fast at the
// headless 25 ms frames, 50 % at 60 a second).
TEST_F(Wake, ItsClockKeepsTheGameTimeThroughThePhysicsFrames) {
  for (const float dt : {0.025f, 1.0f / 60.0f, 0.02f, 0.013f}) {
    SCOPED_TRACE(dt);
    const float start = ZeBToldGetClock();
    for (int i = 0; i < 120; ++i) ASSERT_EQ(ZeBoatPhysicsStep(player_, dt), 1);
    const float passed = ZeBToldGetClock() - start;
    // Behind by the carry at most (less than a sub-step), never ahead.
    EXPECT_LE(passed, 120.0f * dt + 1e-3f);
    EXPECT_GE(passed, 120.0f * dt - zeBOAT_SUB_STEP - 1e-3f);
  }
}

}  // namespace
