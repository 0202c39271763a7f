// The spline mover along given points (loop, back and forth, once, loop then once, speed and
// acceleration, follow) and fly objects through the object runtime: their user data, the
// spline bound at post-load, the update and the race start.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/vxtimer.h"
#include "engine/graphics/vxspline.h"
#include "engine/toolkits/paths/vxflyobj.h"
#include "tests/runtime/world/world_fixture.h"

namespace {

uint32_t gNow = 0, gPrev = 0;
uint32_t Now() { return gNow; }
uint32_t Prev() { return gPrev; }

const std::vector<VxVector> kSquare = {{0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {0, 0, 1}};

class Mover : public World {
 protected:
  void SetUp() override {
    World::SetUp();
    gNow = 1000;
    gPrev = 1000;
    ASSERT_EQ(VxTimerSetTimeSources(Now, Prev), 1);
    ASSERT_EQ(VxSplMovObjSystemOpen(), 1);
    clump = MakeClump();
    ASSERT_NE(clump, nullptr);
    VxSplineMoverInit(&m);
  }
  void TearDown() override {
    if (clump) VxClumpDestroy(&clump);
    for (VxFrame*& f : splines_) VxFrameDestroy(&f);
    VxTimerSetTimeSources(nullptr, nullptr);
    VxSplMovObjSystemClose();
    World::TearDown();
  }
  VxFrame* Spline(const std::vector<VxVector>& pts, const char* name = "track") {
    VxFrame* f = VxFrameCreate(vxFRAME_KIND_SPLINE, nullptr, nullptr);
    if (!f) return nullptr;
    VxFrameSetName(f, name);
    VxSplineData* d = VxSplineDataCreate(uint32_t(pts.size()), 0, vxSPLINE_CONTROL_POINTS);
    for (size_t i = 0; d && i < pts.size(); ++i) d->given[i] = pts[i];
    VxFrameSendMessage(f, vxFRAMEMSG_SET_DATA, d, nullptr);
    VxSplineDataRelease(&d);
    splines_.push_back(f);
    return f;
  }
  // Binds the points with the settings given, resets and arms the mover.
  void Start(const std::vector<VxVector>& pts, uint32_t loop, uint32_t once, float speed = 0.25f) {
    VxSplineMoverSetSpline(&m, Spline(pts));
    m.settings.loop = loop;
    m.settings.once = once;
    m.settings.speed = speed;
    ASSERT_EQ(VxSplineMoverReset(&m, clump), 1);
    EXPECT_EQ(Step(1000), 0);  // the first update only arms the mover
  }
  int Step(uint32_t ms) {
    gPrev = gNow;
    gNow += ms;
    return VxSplineMoverStep(&m, clump);
  }
  VxVector Pos() const { return clump->root->model.pos; }

  VxSplineMover m{};
  VxClump* clump = nullptr;

 private:
  std::vector<VxFrame*> splines_;
};

void ExpectAt(const VxVector& v, float x, float y, float z, float near = 1e-4f) {
  EXPECT_NEAR(v.x, x, near);
  EXPECT_NEAR(v.y, y, near);
  EXPECT_NEAR(v.z, z, near);
}

// Half a side a step along the unit square: the point index the mover stands on, each time it
// changes.
TEST_F(Mover, ModesGiveTheirPointSequences) {
  struct Case {
    const char* what;
    uint32_t loop, once;
    std::vector<uint32_t> points;
    bool crossesTheClose;  // travels the segment from the last point to the first
  } cases[] = {
      {"loop", 1, 0, {0, 1, 2, 3, 0, 1, 2, 3, 0}, true},
      {"back and forth", 0, 0, {0, 1, 2, 3, 2, 1, 0, 1, 2}, false},
      {"once", 0, 1, {0, 1, 2, 3}, false},
      {"loop then once", 1, 1, {0, 1, 2, 0, 1, 2, 0}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    VxSplineMoverInit(&m);
    ASSERT_NO_FATAL_FAILURE(Start(kSquare, c.loop, c.once));
    ExpectAt(Pos(), 0, 0, 0);
    std::vector<uint32_t> seen = {m.running.point};
    bool crossed = false;
    for (int i = 0; i < 24; ++i) {
      Step(1000);
      if (m.running.point != seen.back()) seen.push_back(m.running.point);
      crossed = crossed || (Pos().x == 0.0f && Pos().z > 0.01f && Pos().z < 0.99f);
      // Always on the square's sides.
      EXPECT_FLOAT_EQ(std::max(std::fabs(Pos().x - 0.5f), std::fabs(Pos().z - 0.5f)), 0.5f);
    }
    seen.resize(std::min(seen.size(), c.points.size()));
    EXPECT_EQ(seen, c.points);
    EXPECT_EQ(crossed, c.crossesTheClose);
  }
}

TEST_F(Mover, OnceStopsForGoodAtTheEnd) {
  Start(kSquare, 0, 1);
  for (int i = 0; i < 8; ++i) Step(1000);
  ExpectAt(Pos(), 0, 0, 1);
  EXPECT_EQ(m.running.state, vxSPLMOV_FINISHED);
  EXPECT_EQ(Step(1000), 0);
  ExpectAt(Pos(), 0, 0, 1);
  // A reset starts it again from the start point, waiting for its first update.
  m.settings.point = 2;
  VxSplineMoverReset(&m, clump);
  ExpectAt(Pos(), 1, 0, 1);
  EXPECT_EQ(m.running.state, vxSPLMOV_WAITING);
  EXPECT_EQ(m.running.point, 2u);
}

// The covered distance is the sum of the old and the new speed times the time.
TEST_F(Mover, SpeedAccelerationAndLimits) {
  struct Case {
    float speed, accel, minSpeed, maxSpeed;
    uint32_t ms;
    float x, newSpeed;
  } cases[] = {
      {1.0f, 0, 0.001f, 300000.0f, 1000, 2.0f, 1.0f},
      {1.0f, 0, 0.001f, 300000.0f, 250, 0.5f, 1.0f},
      {1.0f, 2.0f, 0.001f, 300000.0f, 1000, 4.0f, 3.0f},
      {1.0f, 2.0f, 0.001f, 2.0f, 1000, 3.0f, 2.0f},
      {0.0f, 0, 0.5f, 300000.0f, 1000, 0.5f, 0.5f},
      {4.0f, -8.0f, 1.0f, 300000.0f, 500, 2.5f, 1.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.x);
    VxSplineMoverInit(&m);
    m.settings.acceleration = c.accel;
    m.settings.minSpeed = c.minSpeed;
    m.settings.maxSpeed = c.maxSpeed;
    ASSERT_NO_FATAL_FAILURE(Start({{0, 0, 0}, {100, 0, 0}}, 1, 0, c.speed));
    EXPECT_EQ(Step(c.ms), 1);
    ExpectAt(Pos(), c.x, 0, 0);
    EXPECT_FLOAT_EQ(m.running.speed, c.newSpeed);
  }
}

TEST_F(Mover, NothingMovesWithoutTimeSplineOrPointsOrWhenStopped) {
  Start({{0, 0, 0}, {100, 0, 0}}, 1, 0, 1.0f);
  EXPECT_EQ(Step(0), 0);  // under a tenth of a millisecond
  ExpectAt(Pos(), 0, 0, 0);
  gPrev = gNow + 5;  // a clock that went back
  EXPECT_EQ(VxSplineMoverStep(&m, clump), 0);
  m.stop = 1;
  EXPECT_EQ(Step(1000), 0);
  m.stop = 0;
  EXPECT_EQ(Step(1000), 1);
  // A spline without points: the mover neither moves nor reads a point.
  VxSplineMoverSetSpline(&m, Spline({}));
  EXPECT_EQ(VxSplineMoverReset(&m, clump), 1);
  EXPECT_EQ(Step(1000), 0);
  EXPECT_EQ(Step(1000), 0);
  int32_t step = 0;
  uint32_t status = 9;
  EXPECT_EQ(VxSplineMoverNextPoint(&m, 3, &step, &status), 0u);
  EXPECT_EQ(status, vxSPLMOV_END);
  VxSplineMoverSetSpline(&m, nullptr);
  EXPECT_EQ(Step(1000), 0);
}

TEST_F(Mover, PathsOfNoLengthEndInsteadOfLoopingForEver) {
  struct Case {
    const char* what;
    std::vector<VxVector> pts;
    uint32_t loop, once;
  } cases[] = {
      {"loop over one spot", {{3, 0, 3}, {3, 0, 3}, {3, 0, 3}, {3, 0, 3}}, 1, 0},
      {"back and forth over one spot", {{3, 0, 3}, {3, 0, 3}}, 0, 0},
      {"loop then once over one spot", {{3, 0, 3}, {3, 0, 3}, {3, 0, 3}}, 1, 1},
      {"one point", {{3, 0, 3}}, 1, 0},
      {"one point back and forth", {{3, 0, 3}}, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    VxSplineMoverInit(&m);
    ASSERT_NO_FATAL_FAILURE(Start(c.pts, c.loop, c.once, 1.0f));
    clump->root->model.pos = {2, 0, 3};  // a unit away, two units to go
    EXPECT_EQ(Step(1000), 1);
    ExpectAt(Pos(), 3, 0, 3);
    EXPECT_EQ(m.running.state, vxSPLMOV_FINISHED);
  }
}

TEST_F(Mover, AStartPointBeyondThePointsStartsFromTheFirst) {
  VxSplineMoverSetSpline(&m, Spline(kSquare));
  m.settings.point = 9;
  plat::LogCaptureBegin();
  ASSERT_EQ(VxSplineMoverReset(&m, clump), 1);
  EXPECT_TRUE(Logged("start point 9 of 4"));
  EXPECT_EQ(m.running.point, 0u);
  ExpectAt(Pos(), 0, 0, 0);
  // Once at the end, the mover returns to the first point too.
  m.settings.once = 1;
  m.settings.loop = 0;
  int32_t step = 0;
  uint32_t status = 0;
  VxSplineMoverReset(&m, clump);
  EXPECT_EQ(VxSplineMoverNextPoint(&m, 3, &step, &status), 0u);
  EXPECT_EQ(status, vxSPLMOV_END);
}

TEST_F(Mover, FollowTurnsFromOneSegmentsDirectionToTheNext) {
  VxSplineMoverSetSpline(&m, Spline({{0, 0, 0}, {10, 0, 0}, {10, 0, 10}, {0, 0, 10}}));
  m.settings.follow = 1;
  m.settings.speed = 1.25f;  // 2.5 units a second
  ASSERT_EQ(VxSplineMoverReset(&m, clump), 1);
  Step(1000);
  // The facing uses the position before each step: 0, 2.5, 5 along the first side.
  const float along[] = {0.0f, 0.25f, 0.5f};
  for (float a : along) {
    SCOPED_TRACE(a);
    ASSERT_EQ(Step(1000), 1);
    VxVector f{1 - a, 0, a};
    float l = std::sqrt(f.x * f.x + f.z * f.z);
    ExpectAt(clump->root->model.at, f.x / l, 0, f.z / l, 2e-3f);
  }
  // Off the path, heading for a point equal to the one before it: no segment to face along,
  // so the facing stays (and stays finite).
  VxSplineMoverInit(&m);
  VxSplineMoverSetSpline(&m, Spline({{0, 0, 0}, {0, 0, 0}, {5, 0, 0}}));
  m.settings.follow = 1;
  ASSERT_EQ(VxSplineMoverReset(&m, clump), 1);
  Step(1000);
  clump->root->model.pos = {1, 0, 0};
  const VxMatrix before = clump->root->model;
  ASSERT_EQ(Step(100), 1);
  ExpectAt(Pos(), 0.8f, 0, 0);
  for (const VxVector& v : {clump->root->model.right, clump->root->model.up, clump->root->model.at})
    EXPECT_TRUE(std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z));
  EXPECT_NEAR(clump->root->model.at.x, before.at.x, 1e-5f);
}

class FlyObjects : public Mover {
 protected:
  void SetUp() override {
    Mover::SetUp();
    ASSERT_EQ(VxFlyObjectSystemOpen(), 1);
    ASSERT_EQ(VxFlyObjectSystemStart(), 1);
  }
  void TearDown() override {
    VxFlyObjectSystemStop();
    VxFlyObjectSystemClose();
    Mover::TearDown();
  }
  FlyObject* Create(const std::vector<std::string>& lines) {
    VxUserData ud{};
    for (const std::string& l : lines)
      std::snprintf(ud.lines[ud.lineCount++], vxUSERDATA_LINE_SIZE, "%s", l.c_str());
    VxClump* c = MakeClump();
    VxWorldObjectRecord record{c, &ud};
    auto* o = reinterpret_cast<FlyObject*>(VxObjectCreate(VxFlyObjectGetTypeId(),
                                                          reinterpret_cast<uintptr_t>(c),
                                                          reinterpret_cast<uintptr_t>(&record)));
    if (!o) VxClumpDestroy(&c);
    return o;
  }
};

TEST_F(FlyObjects, UserDataSettingsAndDefaults) {
  EXPECT_EQ(VxUserDataFindType("FlyObject"), int32_t(VxFlyObjectGetTypeId()));
  const VxObjectType* t = VxObjectGetType(VxFlyObjectGetTypeId());
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->flags, 0x101u);
  EXPECT_EQ(t->base, VxWorldObjectGetTypeId());
  FlyObject* a = Create({});
  ASSERT_NE(a, nullptr);
  const VxSplineMoverSettings& d = a->mover.settings;
  EXPECT_STREQ(a->path, "");
  EXPECT_EQ(d.direction, 1);
  EXPECT_EQ(d.loop, 1u);
  EXPECT_EQ(d.once | d.follow | d.state | d.point, 0u);
  EXPECT_FLOAT_EQ(d.speed, 1.0f);
  EXPECT_FLOAT_EQ(d.acceleration, 0.0f);
  EXPECT_FLOAT_EQ(d.minSpeed, 0.001f);
  EXPECT_FLOAT_EQ(d.maxSpeed, 300000.0f);
  FlyObject* b =
      Create({"Path=train", "Speed=2.5", "Loop=false", "Once=true", "Follow=true", "Forward=false",
              "Accel=-1", "MinSpeed=0.5", "MaxSpeed=9", "StartPoint=3"});
  ASSERT_NE(b, nullptr);
  const VxSplineMoverSettings& s = b->mover.settings;
  EXPECT_STREQ(b->path, "train");
  EXPECT_EQ(s.direction, -1);
  EXPECT_EQ(s.loop, 0u);
  EXPECT_EQ(s.once, 1u);
  EXPECT_EQ(s.follow, 1u);
  EXPECT_FLOAT_EQ(s.speed, 2.5f);
  EXPECT_FLOAT_EQ(s.acceleration, -1.0f);
  EXPECT_FLOAT_EQ(s.minSpeed, 0.5f);
  EXPECT_FLOAT_EQ(s.maxSpeed, 9.0f);
  EXPECT_EQ(s.point, 3u);
  // The running block keeps the defaults until the race start.
  EXPECT_FLOAT_EQ(b->mover.running.speed, 1.0f);
  EXPECT_EQ(b->mover.running.direction, 1);
}

TEST_F(FlyObjects, PostLoadBindsTheSplineInItsFramesSpaceAndUpdatesMove) {
  VxFrame* track = Spline({{0, 0, 0}, {10, 0, 0}, {10, 0, 10}}, "train~2");
  track->model.pos = {100, 1, 0};
  FlyObject* o = Create({"Path=train", "Speed=1", "StartPoint=1"});
  FlyObject* lost = Create({"Path=nowhere"});
  ASSERT_NE(o, nullptr);
  ASSERT_NE(lost, nullptr);
  EXPECT_EQ(VxObjectSend(&o->world.header, vxOBJMSG_POST_LOAD, 0, 0), 1u);
  VxObjectSend(&lost->world.header, vxOBJMSG_POST_LOAD, 0, 0);
  EXPECT_EQ(o->mover.spline, track);
  EXPECT_EQ(lost->mover.spline, nullptr);
  ExpectAt(VxSplineGetData(track)->given[2], 110, 1, 10);
  EXPECT_EQ(track->model.pos.x, 0.0f);
  EXPECT_EQ(track->model.flags, vxMATRIX_ROTATION_IDENTITY | vxMATRIX_POSITION_ZERO);
  // The race start puts it on its start point; the first update arms, the next one moves.
  VxObjectSend(&o->world.header, vxFLYOBJECT_MSG_RESET, 0, 0);
  ExpectAt(o->world.clump->root->model.pos, 110, 1, 0);
  VxObjectSend(&lost->world.header, vxFLYOBJECT_MSG_RESET, 0, 0);
  gPrev = gNow;
  gNow += 500;
  VxObjectUpdateAll();
  ExpectAt(o->world.clump->root->model.pos, 110, 1, 0);
  VxObjectUpdateAll();  // the same half second again: one unit
  ExpectAt(o->world.clump->root->model.pos, 110, 1, 1);
  ExpectAt(lost->world.clump->root->model.pos, 0, 0, 0);
  VxObjectDestroy(&o->world.header);
  VxObjectDestroy(&lost->world.header);
}

// A point that is not a number carried the object to NaN once it moved towards it, for good.
TEST_F(FlyObjects, APathWithAPointThatIsNotFiniteIsNotTaken) {
  const struct {
    const char* name;
    std::vector<VxVector> points;
    float placedY;
  } cases[] = {
      {"heightnan", {{0, 0, 0}, {10, 0, 0}, {10, NAN, 10}}, 1},
      {"zinfinite", {{0, 0, 0}, {10, 0, 0}, {10, 0, INFINITY}}, 1},
      {"placednan", {{0, 0, 0}, {10, 0, 0}, {10, 0, 10}}, NAN},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Spline(c.points, c.name)->model.pos = {100, c.placedY, 0};
    FlyObject* o = Create({std::string("Path=") + c.name, "Speed=1", "StartPoint=1"});
    ASSERT_NE(o, nullptr);
    plat::LogCaptureBegin();
    VxObjectSend(&o->world.header, vxOBJMSG_POST_LOAD, 0, 0);
    EXPECT_TRUE(Logged(std::string("of path '") + c.name + "' is not a finite number; not taken"));
    EXPECT_EQ(o->mover.spline, nullptr);
    VxObjectSend(&o->world.header, vxFLYOBJECT_MSG_RESET, 0, 0);
    for (int i = 0; i < 3; ++i) {
      gPrev = gNow;
      gNow += 500;
      VxObjectUpdateAll();
    }
    ExpectAt(o->world.clump->root->model.pos, 0, 0, 0);  // where it was placed
    VxObjectDestroy(&o->world.header);
  }
}

}  // namespace
