// The water-jet trace of the player's boat: the ribbon's mesh, its levels following the jet
// demand and the turbo, its fading and hiding with the nozzle's height above the water, the
// trail that bends behind a turn and starts afresh after a hidden period, the scroll, and the
// boat's own demand (0.6 of the throttle without turbo).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <set>
#include <string>

#include "engine/core/vxtimer.h"
#include "engine/graphics/vxgeomcons.h"
#include "engine/graphics/vxgeometry.h"
#include "engine/graphics/vxhld.h"
#include "engine/graphics/vxtexture.h"
#include "game/race/boat/zeengrot.h"
#include "game/race/water/zewater.h"
#include "game/race/water/zewftrax.h"
#include "game/shell/zetime.h"
#include "platform/clock.h"
#include "tests/race/boat_fixture.h"

namespace {

float gWater = 0.0f;
void Level(const VxVector*, float* height, VxVector* normal) {
  *height = gWater;
  *normal = {0.0f, 1.0f, 0.0f};
}
uint32_t gMs = 0;
uint32_t FakeClock(void*) { return gMs; }

class JetTrace : public racetest::Boats {
 protected:
  void SetUp() override {
    gWater = 0.0f;
    gMs = 1000;
    plat::ClockSetSource(FakeClock, nullptr);
    Boats::SetUp();
    if (HasFatalFailure()) return;
    ZeWaterSetTestSurface(Level);
    if (!VxGeometryConstructorIsStarted()) {
      ASSERT_EQ(VxGeometryConstructorSystemStart(), 1);
      started_ = true;
    }
  }
  void TearDown() override {
    ZeWaterSetTestSurface(nullptr);
    Boats::TearDown();
    plat::ClockSetSource(nullptr, nullptr);
  }
  void CloseToolkits() override {
    ZeJetTraceDestroy(&trace_);
    Boats::CloseToolkits();
    if (started_) VxGeometryConstructorSystemStop();
  }
  ZeJetTrace* Make() {
    trace_ = ZeJetTraceCreate();
    EXPECT_NE(trace_, nullptr);
    return trace_;
  }
  // One update with the nozzle `above` the water, pointing along `direction`.
  void Update(float dt, float demand, float turbo, float above, VxVector direction = {0, 0, -1}) {
    const VxVector nozzle{3.0f, gWater + above, 4.0f};
    ASSERT_EQ(ZeJetTraceUpdate(trace_, dt, demand, turbo, &nozzle, &direction), 1);
  }
  const VxMesh& Mesh() const { return trace_->geometry->meshes[0]; }
  // The ribbon's width at a row: its outer columns apart.
  float Width(uint32_t row) const {
    const VxVector& a = Mesh().positions[5 * row];
    const VxVector& b = Mesh().positions[5 * row + 4];
    return std::hypot(a.x - b.x, a.z - b.z);
  }
  // The priorities of one drawing of the trace.
  std::set<uint32_t> Draw(VxFrame* camera) {
    recorder.batches.clear();
    EXPECT_EQ(VxHLDBeginScene(driver, nullptr, 0), 1u);
    EXPECT_EQ(VxCameraActivate(camera), 1);
    ZeJetTraceRender(trace_);
    VxCameraDeactivate();
    VxHLDEndScene(driver);
    std::set<uint32_t> p;
    for (const auto& b : recorder.batches) p.insert(b.desc.priority);
    return p;
  }
  ZeJetTrace* trace_ = nullptr;
  bool started_ = false;
};

TEST_F(JetTrace, TheRibbonIsOneMeshOfThirteenRowsOfFive) {
  ASSERT_NE(Make(), nullptr);
  EXPECT_EQ(std::string(trace_->tag, 4), " WFT");
  ASSERT_EQ(trace_->geometry->meshCount, 1u);
  const VxMesh& m = Mesh();
  EXPECT_EQ(m.vertexCount, 65u);
  EXPECT_EQ(m.triangleCount, 96u);
  EXPECT_EQ(m.renderPriority, zeJET_PRIORITY);
  ASSERT_NE(m.material, nullptr);
  EXPECT_STREQ(m.material->name, "WFTrace");
  EXPECT_FLOAT_EQ(m.material->opacity, 1.0f);
  char name[512] = {};
  ASSERT_NE(m.material->textures[0], nullptr);
  VxTextureGetName(m.material->textures[0], name);
  EXPECT_STREQ(name, "wft0");
  // Alpha along the ribbon: 0.4 at the start, full at 0.15 of the length, none at the end.
  ASSERT_NE(m.alpha, nullptr);
  const struct {
    uint32_t row;
    uint8_t alpha;
  } rows[] = {{0, 102}, {1, 187}, {2, 249}, {6, 150}, {12, 0}};
  for (const auto& r : rows)
    for (uint32_t c = 0; c < 5; ++c) {
      EXPECT_NEAR(m.alpha[5 * r.row + c], r.alpha, 1) << r.row << " " << c;
      EXPECT_FLOAT_EQ(m.texChannels[0][5 * r.row + c].u, float(c) / 4.0f);
      EXPECT_FLOAT_EQ(m.normals[5 * r.row + c].y, 1.0f);
    }
  const uint16_t cell[6] = {7, 8, 12, 12, 8, 13};  // row 1, column 2
  for (int i = 0; i < 6; ++i) EXPECT_EQ(m.triangles[6 * (4 * 1 + 2) + i], cell[i]) << i;
  // Profiles: highest and widest mid-ribbon, the cross profile down to nothing at the edges.
  EXPECT_FLOAT_EQ(trace_->rows[6].heightProfile, 0.4f);
  EXPECT_FLOAT_EQ(trace_->rows[0].heightProfile, 0.0f);
  EXPECT_FLOAT_EQ(trace_->rows[0].widthProfile, 0.35f);
  EXPECT_FLOAT_EQ(trace_->rows[12].along, 5.0f);
}

TEST_F(JetTrace, AMissingPictureLeavesNoTrace) {
  ASSERT_EQ(std::remove((dir_ + "/DATA/LEVELS/COMMON/COM/wft0.tif").c_str()), 0);
  plat::PathCacheClear();
  EXPECT_EQ(ZeJetTraceCreate(), nullptr);
  EXPECT_TRUE(Logged("Jet trace: cannot build the trace"));
  // Update, render and destroy of no trace are harmless.
  ZeJetTrace* none = nullptr;
  const VxVector v{0, 0, 1};
  EXPECT_EQ(ZeJetTraceUpdate(none, 0.1f, 1, 0, &v, &v), 0);
  EXPECT_EQ(ZeJetTraceRender(none), 1);
  EXPECT_EQ(ZeJetTraceDestroy(&none), 1);
}

TEST_F(JetTrace, TheNozzlesHeightFadesAndHidesTheRibbon) {
  VxFrame* camera = Camera({3, 0, -20});
  const struct {
    float above;
    float visible;  // of the jet level
    float turbo;    // of the turbo level
    bool hidden;
  } cases[] = {{0.3f, 1.0f, 1.0f, false}, {0.4f, 1.0f, 1.0f, false}, {0.55f, 0.4f, 0.4f, false},
               {0.6f, 0.2f, 0.2f, false}, {0.7f, 0.0f, 0.0f, true},  {-2.0f, 1.0f, 1.0f, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.above));
    ZeJetTraceDestroy(&trace_);
    ASSERT_NE(Make(), nullptr);
    for (int i = 0; i < 20; ++i) Update(0.1f, 0.8f, 0.5f, 0.0f);
    ASSERT_FLOAT_EQ(trace_->jetLevel, 0.8f);
    ASSERT_FLOAT_EQ(trace_->turboLevel, 0.5f);
    Update(0.0f, 0.8f, 0.5f, c.above);
    EXPECT_NEAR(trace_->visibleLevel, 0.8f * c.visible, 1e-5f);
    EXPECT_NEAR(trace_->turboLevel, 0.5f * c.turbo, 1e-5f);
    EXPECT_EQ(trace_->hidden != 0, c.hidden);
    // The origin: 1.15 along the jet, 0.2 above the nozzle.
    EXPECT_FLOAT_EQ(trace_->origin.z, 4.0f - 1.15f);
    EXPECT_FLOAT_EQ(trace_->origin.y, gWater + c.above + 0.2f);
    const std::set<uint32_t> drawn = Draw(camera);
    EXPECT_EQ(drawn.count(zeJET_PRIORITY), c.hidden ? 0u : 1u);
    if (!c.hidden) {
      EXPECT_EQ(recorder.batches.size(), 1u);
      // The centre column's crest at the middle row.
      EXPECT_NEAR(Mesh().positions[5 * 6 + 2].y, 0.4f * trace_->visibleLevel, 1e-5f);
      EXPECT_NEAR(Mesh().positions[5 * 6 + 1].y, 0.3f * trace_->visibleLevel, 1e-5f);
      EXPECT_FLOAT_EQ(Mesh().positions[5 * 6 + 0].y, 0.0f);
    }
  }
}

TEST_F(JetTrace, TheLevelsRampTowardsTheDemandAndTheTurbo) {
  ASSERT_NE(Make(), nullptr);
  const float jet[] = {0.25f, 0.5f, 0.6f, 0.6f};
  const float turbo[] = {0.25f, 0.5f, 0.75f, 1.0f};
  for (int i = 0; i < 4; ++i) {
    Update(0.25f, 0.6f, 1.0f, 0.0f);
    EXPECT_FLOAT_EQ(trace_->jetLevel, jet[i]) << i;
    EXPECT_FLOAT_EQ(trace_->turboLevel, turbo[i]) << i;
  }
  // The turbo widens the ribbon by its level on each side.
  const float full = Width(6);
  EXPECT_NEAR(full, 2.0f * (1.0f + 0.6f * 0.7f), 1e-4f);
  for (int i = 0; i < 8; ++i) Update(0.25f, 0.6f, 0.0f, 0.0f);
  EXPECT_FLOAT_EQ(trace_->turboLevel, 0.0f);
  EXPECT_NEAR(Width(6), 2.0f * 0.6f * 0.7f, 1e-4f);
  // Down again, and a demand never gone below 0.
  for (int i = 0; i < 4; ++i) Update(0.25f, 0.0f, 0.0f, 0.0f);
  EXPECT_FLOAT_EQ(trace_->jetLevel, 0.0f);
  EXPECT_EQ(trace_->hidden, 1u) << "no jet, no ribbon";
}

TEST_F(JetTrace, TheTrailLagsBehindATurnAndStartsAfreshAfterAHiddenPeriod) {
  ASSERT_NE(Make(), nullptr);
  for (int i = 0; i < 10; ++i) Update(0.1f, 1.0f, 0.0f, 0.0f, {0, 0, -1});
  ASSERT_FLOAT_EQ(trace_->visibleLevel, 1.0f);
  const auto lag = [&](uint32_t k, VxVector d) {
    const float reach = float(k) * 5.0f / 23.0f;
    return std::hypot(trace_->trail[k][0] - reach * d.x, trace_->trail[k][1] - reach * d.z);
  };
  for (uint32_t k = 0; k < zeJET_TRAIL; ++k) EXPECT_NEAR(lag(k, {0, 0, -1}), 0.0f, 1e-5f);
  // A sharp turn: the jet now points along +x.
  const VxVector turned{1, 0, 0};
  Update(0.02f, 1.0f, 0.0f, 0.0f, turned);
  for (uint32_t k = 0; k < zeJET_TRAIL; ++k) {
    const float q = float(k) / 23.0f;
    EXPECT_LE(lag(k, turned), 2.0f * q * q + 1e-4f) << k;
  }
  EXPECT_LE(lag(23, turned), 2.0f + 1e-4f);
  EXPECT_GT(lag(23, turned), 1.5f) << "the far end lags";
  EXPECT_LT(lag(2, turned), 0.05f) << "the near end keeps up";
  // The rows follow the bent trail: the last row's centre is the trail's point 23.
  EXPECT_NEAR(trace_->rows[12].centre[0], trace_->trail[23][0], 1e-5f);
  EXPECT_NEAR(trace_->rows[12].centre[1], trace_->trail[23][1], 1e-5f);
  const float bent = std::fabs(trace_->rows[12].side[0]);
  EXPECT_GT(bent, 0.05f) << "the far sides turn with the trail";
  // Given time the trail catches up.
  for (int i = 0; i < 100; ++i) Update(0.05f, 1.0f, 0.0f, 0.0f, turned);
  EXPECT_NEAR(lag(23, turned), 0.0f, 1e-4f);

  // Turned again while hidden: when the ribbon shows again it starts from the ideal places.
  Update(0.05f, 1.0f, 0.0f, 2.0f, {0, 0, 1});
  ASSERT_EQ(trace_->hidden, 1u);
  Update(0.05f, 1.0f, 0.0f, 0.0f, {0, 0, 1});
  ASSERT_EQ(trace_->hidden, 0u);
  for (uint32_t k = 0; k < zeJET_TRAIL; ++k) EXPECT_NEAR(lag(k, {0, 0, 1}), 0.0f, 1e-5f) << k;
}

TEST_F(JetTrace, TheTextureScrollsWithinOne) {
  ASSERT_NE(Make(), nullptr);
  for (int i = 0; i < 10; ++i) Update(0.1f, 1.0f, 0.0f, 0.0f);
  const float steps[] = {0.0f, 0.01f, 0.07f, 0.2f, 0.37f, 1.0f, 3.3f, 1e-7f};
  for (float dt : steps) {
    SCOPED_TRACE(std::to_string(dt));
    const float before = trace_->scroll;
    Update(dt, 1.0f, 0.0f, 0.0f);
    const float s = trace_->scroll;
    EXPECT_GE(s, 0.0f);
    EXPECT_LT(s, 1.0f);
    float expected = std::fmod(before - 5.0f * dt, 1.0f);
    if (expected < 0.0f) expected += 1.0f;
    EXPECT_NEAR(std::fmod(s - expected + 1.5f, 1.0f) - 0.5f, 0.0f, 1e-4f);
    // The rows' v: along the ribbon by the visible level, moved by the scroll.
    for (uint32_t r : {0u, 5u, 12u})
      EXPECT_NEAR(Mesh().texChannels[0][5 * r].v, float(r) * 5.0f / 12.0f + s, 1e-4f) << r;
  }
}

// Numbers that are not finite leave the ribbon hidden or its levels where they were, never
// spread through the record.
TEST_F(JetTrace, NumbersThatAreNotFiniteHideTheRibbon) {
  ASSERT_NE(Make(), nullptr);
  const float nan = std::nanf(""), inf = INFINITY;
  const struct {
    float dt, demand, turbo;
    VxVector nozzle, direction;
    bool hidden;
  } cases[] = {
      {0.1f, 1.0f, 0.0f, {nan, 0.1f, 0.0f}, {0, 0, 1}, true},
      {0.1f, 1.0f, 0.0f, {0.0f, inf, 0.0f}, {0, 0, 1}, true},
      {0.1f, 1.0f, 0.0f, {0.0f, 0.1f, 0.0f}, {nan, 0, 1}, true},
      {nan, 1.0f, 0.0f, {0.0f, 0.1f, 0.0f}, {0, 0, 1}, false},
      {0.1f, nan, inf, {0.0f, 0.1f, 0.0f}, {0, 0, 1}, false},
      {inf, 1.0f, 0.0f, {0.0f, 0.1f, 0.0f}, {0, 0, 0}, false},
  };
  for (const auto& c : cases) {
    // A ribbon at half level to start from.
    for (int i = 0; i < 10; ++i) Update(0.05f, 0.5f, 0.0f, 0.0f);
    ASSERT_FLOAT_EQ(trace_->visibleLevel, 0.5f);
    ASSERT_EQ(ZeJetTraceUpdate(trace_, c.dt, c.demand, c.turbo, &c.nozzle, &c.direction), 1);
    EXPECT_EQ(trace_->hidden != 0, c.hidden);
    for (float v : {trace_->jetLevel, trace_->visibleLevel, trace_->turboLevel, trace_->scroll})
      EXPECT_TRUE(std::isfinite(v));
    for (uint32_t i = 0; i < Mesh().vertexCount; ++i) {
      const VxVector& p = Mesh().positions[i];
      ASSERT_TRUE(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z)) << i;
    }
  }
}

// The player's boat: its trace takes 0.6 of the throttle without turbo, the throttle with it.
TEST_F(JetTrace, ThePlayersBoatFeedsItsTraceFromThrottleAndTurbo) {
  ASSERT_EQ(ZeTimeSystemOpen(), 1);
  ZeBoatObject* b = CreatePlayer();
  ASSERT_NE(b, nullptr);
  ASSERT_NE(b->jetTrace, nullptr);
  VxFrame* engine = ZeEngineRotationGetFrame(b);
  ASSERT_NE(engine, nullptr);
  VxFrame* camera = Camera({0, 5, -30});
  const struct {
    float throttle, turbo, demand;
  } cases[] = {{1.0f, 0.0f, 0.6f}, {0.5f, 0.0f, 0.3f}, {1.0f, 0.7f, 1.0f}, {-1.0f, 0.0f, 0.0f}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.throttle) + " " + std::to_string(c.turbo));
    b->throttle = c.throttle;
    b->turboBoost = c.turbo;
    for (int i = 0; i < 30; ++i) {
      gMs += 100;
      VxTimerUpdate();  // the game clock follows
      // The water just under the nozzle.
      gWater = engine->world.pos.y - 0.3f;
      recorder.batches.clear();
      ASSERT_EQ(VxHLDBeginScene(driver, nullptr, 0), 1u);
      ASSERT_EQ(VxCameraActivate(camera), 1);
      VxObjectSend(&b->world.header, vxOBJMSG_RENDER, 0, 0);
      VxCameraDeactivate();
      VxHLDEndScene(driver);
    }
    EXPECT_NEAR(b->jetTrace->jetLevel, c.demand, 1e-5f);
    EXPECT_NEAR(b->jetTrace->turboLevel, c.turbo, 1e-5f);
    bool drawn = false;
    for (const auto& batch : recorder.batches) drawn |= batch.desc.priority == zeJET_PRIORITY;
    EXPECT_EQ(drawn, c.demand > 0.0f);
  }
  Destroy(b);
  ZeTimeSystemClose();
  VxTimerSetCallback(nullptr);
}

// A player's boat whose clump has no "Engine" frame has no nozzle: it goes without its trace
// and says so, and draws without one.
TEST_F(JetTrace, APlayersBoatWithoutAnEngineFrameGoesWithoutItsTrace) {
  ZeBoatCreateInfo info{};
  info.clump = PlayerClump();
  ASSERT_NE(info.clump, nullptr);
  VxFrame* engine = VxClumpFindFrame(info.clump, "Engine");
  ASSERT_NE(engine, nullptr);
  ASSERT_EQ(VxFrameSetName(engine, "Stern"), 1);
  info.outOfWater = 1;
  ZeBoatObject* b = Create(humanType_, info);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->jetTrace, nullptr);
  EXPECT_TRUE(Logged("Boat: no \"Engine\" frame, the boat goes without its jet trace"));
  const std::set<uint32_t> drawn = [&] {
    recorder.batches.clear();
    EXPECT_EQ(VxHLDBeginScene(driver, nullptr, 0), 1u);
    EXPECT_EQ(VxCameraActivate(Camera({0, 2, -15})), 1);
    VxObjectSend(&b->world.header, vxOBJMSG_RENDER, 0, 0);
    VxCameraDeactivate();
    VxHLDEndScene(driver);
    std::set<uint32_t> p;
    for (const auto& batch : recorder.batches) p.insert(batch.desc.priority);
    return p;
  }();
  EXPECT_FALSE(drawn.empty()) << "the boat itself is drawn";
  EXPECT_EQ(drawn.count(zeJET_PRIORITY), 0u);
  Destroy(b);
}

}  // namespace
