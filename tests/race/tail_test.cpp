// The tail lines of a computer boat over flat water: which frames emit, the fade with the
// camera distance, the line pool and its life factors, a hull lifted out of the water, the
// texture coordinate's wrap, and the shapes drawn for a pair of lines by their ages.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/core/vxtimer.h"
#include "engine/graphics/vxcamera.h"
#include "engine/graphics/vxhld.h"
#include "engine/graphics/vximmmesh.h"
#include <map>
#include "game/race/water/zebtail.h"
#include "game/race/water/zewater.h"
#include "game/shell/zetime.h"
#include "tests/race/boat_fixture.h"
#include "tools/datakit/racewriters.h"

namespace {

float gLevel = 1.0f;
void Flat(const VxVector*, float* h, VxVector* n) {
  *h = gLevel;
  *n = {0, 1, 0};
}

// What one draw of a mesh held.
struct Shape {
  uint32_t priority;
  uint32_t colour;
  std::vector<VxVector> points;
  std::vector<float> u, v;
  std::vector<uint16_t> triangles;
};
std::vector<Shape> gShapes;
void Watch(const VxImmMesh* m, void*) {
  Shape s{m->renderPriority, m->colours[0], {}, {}, {}, {}};
  for (uint32_t i = 0; i < m->vertexCount; ++i) {
    s.points.push_back(m->positions[i]);
    s.u.push_back(m->texChannels[0][i].u);
    s.v.push_back(m->texChannels[0][i].v);
  }
  s.triangles.assign(m->triangles, m->triangles + 3 * m->triangleCount);
  gShapes.push_back(s);
}

bool Same(const VxVector& a, const VxVector& b) {
  return std::fabs(a.x - b.x) < 1e-4f && std::fabs(a.y - b.y) < 1e-4f && std::fabs(a.z - b.z) < 1e-4f;
}

class Tails : public racetest::Boats {
 protected:
  void SetUp() override {
    Boats::SetUp();
    if (HasFatalFailure()) return;
    gLevel = 1.0f;
    ZeWaterSetTestSurface(Flat);
    At(1000);
    ASSERT_EQ(ZeBTailSystemOpen(), 1);
    gShapes.clear();
    ZeBTailSetDrawWatch(Watch, nullptr);
  }
  void CloseToolkits() override {
    ZeBTailSetDrawWatch(nullptr, nullptr);
    ZeWaterSetTestSurface(nullptr);
    Boats::CloseToolkits();
    ZeBTailSystemClose();
  }
  static void At(uint32_t ms) {
    ms_ = ms;
    VxTimerSetTime(ms);
    ZeTimeReset();
  }
  // Reopens the system over the tail table with one row changed; boats made after it take it.
  void Rows(const std::string& key, const char* value) {
    LoadTable("tail" + std::to_string(++tables_) + ".csv", racetest::WithRow(datakit::TailCsv(), key, value));
    ZeBTailSystemClose();
    ASSERT_EQ(ZeBTailSystemOpen(), 1);
  }
  ZeBoatObject* Boat() {
    ZeBoatObject* b = CreateComputer();
    EXPECT_NE(b, nullptr);
    pose_ = VxMatrix{};
    VxMatrixSetIdentity(&pose_);
    return b;
  }
  // One frame of ms: the boat moved on by its velocity, then the tail's update.
  void Frame(ZeBoatObject* b, uint32_t ms) {
    At(ms_ + ms);
    pose_.pos.x += velocity_.x * float(ms) / 1000.0f;
    pose_.pos.z += velocity_.z * float(ms) / 1000.0f;
    camera_.pos = {pose_.pos.x + cameraOffset_.x, pose_.pos.y + cameraOffset_.y,
                   pose_.pos.z + cameraOffset_.z};
    ZeBoatTailUpdate(b, &pose_, &camera_, &velocity_, &angular_);
  }
  static int Reports(const std::string& text) {
    int n = 0;
    for (const auto& m : plat::LogCaptured()) n += m.find(text) != std::string::npos;
    return n;
  }
  static std::vector<ZeTailLine*> Lines(ZeBoatTail* t) {
    std::vector<ZeTailLine*> out;
    for (ZeTailLine* l = t->head; l; l = l->next == reinterpret_cast<ZeTailLine*>(t) ? nullptr : l->next)
      out.push_back(l);
    return out;
  }

  static inline uint32_t ms_ = 0;
  int tables_ = 0;
  VxMatrix pose_{};
  VxMatrix camera_ = [] {
    VxMatrix m{};
    VxMatrixSetIdentity(&m);
    return m;
  }();
  VxVector cameraOffset_{0, 5, -10};
  VxVector velocity_{0, 0, 30};
  VxVector angular_{0, 0, 0};
};

TEST_F(Tails, OnlyAnUprightFastForwardSteadyBoatNearTheCameraEmits) {
  struct Case {
    const char* what;
    bool capsized;
    VxVector velocity, angular;
    float cameraDistance;
    bool emits;
    float fade;
  } cases[] = {
      {"running", false, {0, 0, 30}, {0, 0, 0}, 10, true, 0.0f},
      {"capsized", true, {0, 0, 30}, {0, 0, 0}, 10, false, 0},
      {"below 20 units/s", false, {0, 0, 19.5f}, {0, 0, 0}, 10, false, 0},
      {"just above 20 units/s", false, {0, 0, 20.5f}, {0, 0, 0}, 10, true, 0},
      {"going backwards", false, {0, 0, -30}, {0, 0, 0}, 10, false, 0},
      {"spinning at 1.7 rad/s", false, {0, 0, 30}, {0, 1.7f, 0}, 10, false, 0},
      {"turning at 1.5 rad/s", false, {0, 0, 30}, {0, 1.5f, 0}, 10, true, 0},
      {"camera at 120", false, {0, 0, 30}, {0, 0, 0}, 120, true, (120.0f * 120 - 3600) / (32400 - 3600)},
      {"camera at 60", false, {0, 0, 30}, {0, 0, 0}, 60, true, 0},
      {"camera at 180", false, {0, 0, 30}, {0, 0, 0}, 180, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ZeBoatObject* b = Boat();
    ASSERT_NE(b, nullptr);
    ZeBoatTail* t = ZeBoatTailGet(b);
    ASSERT_NE(t, nullptr);
    // A tail laid in the ordinary way first.
    velocity_ = {0, 0, 30};
    angular_ = {0, 0, 0};
    cameraOffset_ = {0, 5, -10};
    for (int i = 0; i < 8; ++i) Frame(b, 40);
    ASSERT_GT(ZeBoatTailCountLines(t), 2u);
    const float newest = t->head->birth;
    velocity_ = c.velocity;
    angular_ = c.angular;
    cameraOffset_ = {0, 0, -c.cameraDistance};
    if (c.capsized) {
      pose_.up = {0, -1, 0};
      pose_.right = {-1, 0, 0};
    }
    Frame(b, 40);
    if (c.emits) {
      EXPECT_GT(t->head->birth, newest);
      EXPECT_NEAR(t->head->fade, c.fade, 1e-5f);
    } else {
      EXPECT_EQ(t->head->birth, newest);
      // The lines live out their time.
      for (int i = 0; i < 4; ++i) Frame(b, 40);
      EXPECT_GT(ZeBoatTailCountLines(t), 0u);
      EXPECT_EQ(t->head->birth, newest);
      for (int i = 0; i < 20; ++i) Frame(b, 40);
      EXPECT_EQ(ZeBoatTailCountLines(t), 0u);
    }
    Destroy(b);
  }
}

TEST_F(Tails, ThePoolHoldsTheDefaultTailAndALongerLifeExhaustsIt) {
  ZeBoatObject* b = Boat();
  ASSERT_NE(b, nullptr);
  ZeBoatTail* t = ZeBoatTailGet(b);
  // Factors 1.0, 0.4, 0.2, 0.4 of the life by the emitted count.
  for (int i = 0; i < 5; ++i) Frame(b, 40);
  std::vector<ZeTailLine*> lines = Lines(t);
  ASSERT_GE(lines.size(), 4u);
  const float factors[4] = {1.0f, 0.4f, 0.2f, 0.4f};
  for (size_t k = 0; k < 4; ++k)
    EXPECT_FLOAT_EQ(lines[lines.size() - 1 - k]->lifeTime, 0.8f * factors[k]) << k;
  // Emissions as often as they may come: never more than 27 lines, never a full pool.
  uint32_t most = 0;
  for (int i = 0; i < 400; ++i) {
    Frame(b, 10);
    most = std::max(most, ZeBoatTailCountLines(t));
  }
  EXPECT_LE(most, 27u);
  EXPECT_GT(most, 10u);
  EXPECT_EQ(Reports("No one avail tail line"), 0);
  Destroy(b);

  // Lines of 50 s: the 46 records fill, each later emission reports and is dropped.
  Rows("BTLifeTimeMax", "50");
  b = Boat();
  t = ZeBoatTailGet(b);
  for (int i = 0; i < 60; ++i) Frame(b, 40);
  EXPECT_EQ(ZeBoatTailCountLines(t), zeTAIL_LINES);
  EXPECT_EQ(Reports("No one avail tail line"), 60 - int(zeTAIL_LINES));
  EXPECT_EQ(t->emitted, 60u);
  // Past the life of the shortest (0.2 x 50 s) records free up and emission goes on.
  Frame(b, 10500);
  const uint32_t left = ZeBoatTailCountLines(t);
  EXPECT_LT(left, zeTAIL_LINES);
  Frame(b, 40);
  EXPECT_EQ(ZeBoatTailCountLines(t), left + 1);
  EXPECT_EQ(Reports("No one avail tail line"), 60 - int(zeTAIL_LINES));
  Destroy(b);
}

TEST_F(Tails, ALiftedHullClearsTheTailAndArmsSpreadWithTheBoatsSpeed) {
  ZeBoatObject* b = Boat();
  ASSERT_NE(b, nullptr);
  ZeBoatTail* t = ZeBoatTailGet(b);
  // The demo hull: 20 sections from z 2 to -2 along the keel.
  EXPECT_FLOAT_EQ(t->localKeel[0].z, 2.0f);
  EXPECT_NEAR(t->localKeel[19].z, -2.0f, 1e-4f);
  EXPECT_LT(t->localKeel[10].y, 0.1f);
  // The first update after the reset ages nothing and lays no line (the period starts at the
  // reset); the next one emits from the front section, the hull being all under water.
  Frame(b, 0);
  EXPECT_EQ(ZeBoatTailCountLines(t), 0u);
  Frame(b, 40);
  ASSERT_EQ(ZeBoatTailCountLines(t), 1u);
  // The first line saw the hull go down from the reset's depth 0: the rise speeds its arms.
  const float depth = t->localKeel[0].y - gLevel;
  EXPECT_FLOAT_EQ(t->head->leftSpeed, 6.0f + -depth * 4.0f);
  Frame(b, 40);
  ASSERT_EQ(ZeBoatTailCountLines(t), 2u);
  ZeTailLine* l = t->head;
  EXPECT_FLOAT_EQ(l->left[0].x, 0.9f);
  EXPECT_FLOAT_EQ(l->right[0].x, -0.9f);
  EXPECT_FLOAT_EQ(l->left[0].y, gLevel + 0.1f);
  // No sideways motion, no rise: both arms spread at 0.2 x 30 = 6 units/s, slowed by the age.
  EXPECT_FLOAT_EQ(l->leftSpeed, 6.0f);
  EXPECT_FLOAT_EQ(l->rightSpeed, 6.0f);
  const float birth = l->birth;
  velocity_ = {0, 0, 0};  // no new lines
  Frame(b, 100);
  const float age = (float(ms_) / 1000.0f - birth) / 0.8f;
  EXPECT_NEAR(l->age, age, 1e-5f);
  EXPECT_NEAR(l->left[4].x - l->left[0].x, (1 - age) * 6.0f * 0.1f, 1e-4f);
  EXPECT_NEAR(l->right[0].x - l->right[4].x, (1 - age) * 6.0f * 0.1f, 1e-4f);
  EXPECT_FLOAT_EQ(l->left[2].x, (l->left[0].x + l->left[4].x) / 2);
  // The hump on the middle point, 0.707 of it on its neighbours.
  const float hump = l->left[2].y - (gLevel + 0.1f);
  EXPECT_GT(hump, 0.0f);
  EXPECT_NEAR(l->left[1].y - (gLevel + 0.1f), 0.707f * hump, 1e-5f);
  // Sideways velocity speeds the arm on its side and slows the other.
  velocity_ = {3, 0, 30};
  Frame(b, 40);
  EXPECT_FLOAT_EQ(t->head->leftSpeed - t->head->rightSpeed, 2 * 3.0f * 2.0f);
  const uint32_t lines = ZeBoatTailCountLines(t);
  EXPECT_GT(lines, 1u);
  // Out of the water: the next attempt clears every line, however young.
  gLevel = -10.0f;
  Frame(b, 40);
  EXPECT_EQ(ZeBoatTailCountLines(t), 0u);
  Destroy(b);
}

TEST_F(Tails, TheTextureCoordinateGrowsWithTheTailAndWrapsByWholeRepeats) {
  Rows("BTTextureSideInMeters", "0.5");
  ZeBoatObject* b = Boat();
  ZeBoatTail* t = ZeBoatTailGet(b);
  int wraps = 0;
  for (int i = 0; i < 80; ++i) {
    const bool had = t->head != nullptr;
    const float before = had ? t->head->textureV : 0.0f;
    const VxVector stern = had ? t->head->sternC[0] : VxVector{};
    Frame(b, 40);
    if (!had) {
      EXPECT_EQ(t->head->textureV, 0.0f);
      continue;
    }
    // Measured from the new line's keel point, before it is laid on the water.
    const VxVector& keel = t->worldKeel[19];
    const float dx = keel.x - stern.x, dy = keel.y - stern.y, dz = keel.z - stern.z;
    const float expected = before + std::sqrt(dx * dx + dy * dy + dz * dz) / 0.5f;
    if (std::fabs(t->head->textureV - expected) > 1e-3f) {
      EXPECT_NEAR(t->head->textureV, expected - 64.0f, 1e-3f) << i;
      for (ZeTailLine* l : Lines(t)) EXPECT_LT(l->textureV, 64.0f * 2);
      ++wraps;
    }
  }
  EXPECT_GT(wraps, 0);
  for (ZeTailLine* l : Lines(t)) EXPECT_GE(l->textureV, 0.0f);
  Destroy(b);
}

TEST_F(Tails, AHullWithoutBoatFramesIsReportedAndKeepsItsSections) {
  ZeBoatCreateInfo info{};
  info.clump = PlayerClump();  // its frames are "hull", "Engine", the rider's
  ASSERT_NE(info.clump, nullptr);
  ZeBoatObject* b = Create(ZeBoatObjectGetType(), info);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(Reports("boat frame (boat) not found in boat clump"), 1);
  ZeBoatTail* t = ZeBoatTailGet(b);
  ASSERT_NE(t, nullptr);
  for (const VxVector& k : t->localKeel) EXPECT_TRUE(Same(k, {0, 0, 0}));
  Destroy(b);
}

// Two lines of chosen ages: the arms drawn as a flat quad, a join or a strip by the ages
// against the zero point, each with the triangle list and coordinates of its kind, and the
// stern foam between them.
TEST_F(Tails, APairOfLinesDrawsTheShapeOfItsAges) {
  const float z = ZeBTailGetZeroPoint();
  ASSERT_GT(z, 0.5f);
  ASSERT_LT(z, 0.8f);
  const std::vector<uint16_t> quad = {0, 1, 3, 3, 1, 2};
  const std::vector<uint16_t> join = {4, 5, 3, 3, 5, 2, 2, 5, 6, 2, 6, 1, 1, 6, 0};
  const std::vector<uint16_t> strip = {4, 5, 3, 3, 5, 6, 3, 6, 2, 2, 6, 7,
                                       2, 7, 1, 1, 7, 8, 1, 8, 0, 0, 8, 9};
  struct Case {
    const char* what;
    float newer, older;  // ages
    float leftSpeed;
    std::vector<uint16_t> left, right;  // empty: not drawn
  } cases[] = {
      {"both past the zero point", z + 0.05f, z + 0.1f, 6, quad, quad},
      {"the older past it", z - 0.1f, z + 0.1f, 6, join, join},
      {"both young", 0.1f, 0.2f, 6, strip, strip},
      {"both young, the left arm still", 0.1f, 0.2f, 0.005f, {}, strip},
  };
  ZeBoatObject* b = Boat();
  ZeBoatTail* t = ZeBoatTailGet(b);
  Frame(b, 40);
  Frame(b, 40);
  velocity_ = {0, 0, 0};
  Frame(b, 20);  // the arms apart
  std::vector<ZeTailLine*> lines = Lines(t);
  ASSERT_EQ(lines.size(), 2u);
  ZeTailLine* n = lines[0];
  ZeTailLine* o = lines[1];
  n->textureV = 0.25f;
  o->textureV = 0.5f;
  o->alpha = 0.6f;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    n->age = c.newer;
    o->age = c.older;
    n->leftSpeed = c.leftSpeed;
    gShapes.clear();
    ZeBoatTailRender(b);
    std::vector<Shape> arms, foam;
    for (const Shape& s : gShapes) (s.priority == zeTAIL_PRIORITY_FOAM + t->index ? foam : arms).push_back(s);
    for (const Shape& s : gShapes) EXPECT_EQ(s.colour, (uint32_t(0.6f * 255) << 24) | 0xFFFFFFu);
    ASSERT_EQ(arms.size(), size_t(!c.left.empty()) + size_t(!c.right.empty()));
    size_t next = 0;
    for (int side = 1; side >= 0; --side) {
      const std::vector<uint16_t>& want = side == 1 ? c.left : c.right;
      if (want.empty()) continue;
      const Shape& s = arms[next++];
      EXPECT_EQ(s.priority, zeTAIL_PRIORITY_ARMS + t->index);
      EXPECT_EQ(s.triangles, want) << "side " << side;
      const VxVector* na = side == 1 ? n->left : n->right;
      const VxVector* oa = side == 1 ? o->left : o->right;
      if (want == strip) {
        // Vertex k and 9 - k are the same arm point of the two lines.
        for (int k = 0; k < 5; ++k) {
          const int point = side == 1 ? k : 4 - k;
          EXPECT_TRUE(Same(s.points[k], na[point])) << k;
          EXPECT_TRUE(Same(s.points[9 - k], oa[point])) << k;
          EXPECT_FLOAT_EQ(s.u[k], s.u[9 - k]);
          EXPECT_FLOAT_EQ(s.v[k], 0.25f);
          EXPECT_FLOAT_EQ(s.v[9 - k], 0.5f);
        }
        // u runs 1 to 0 over vertices 0 to 4: the left arm from its start, the right from its end.
        EXPECT_FLOAT_EQ(s.u[0], 1.0f);
        EXPECT_FLOAT_EQ(s.u[4], 0.0f);
      } else if (want == join) {
        ASSERT_EQ(s.points.size(), 7u);
        EXPECT_TRUE(Same(s.points[5], side == 1 ? oa[4] : oa[0]));
        EXPECT_TRUE(Same(s.points[6], side == 1 ? oa[0] : oa[4]));
        EXPECT_FLOAT_EQ(s.u[5], 0.0f);
        EXPECT_FLOAT_EQ(s.u[6], 1.0f);
        EXPECT_FLOAT_EQ(s.u[4], 0.0f);  // the arm's point next to O's first
      } else {
        ASSERT_EQ(s.points.size(), 4u);
        EXPECT_TRUE(Same(s.points[0], side == 1 ? na[4] : na[0]));
        EXPECT_TRUE(Same(s.points[1], side == 1 ? oa[4] : oa[0]));
        EXPECT_TRUE(Same(s.points[2], side == 1 ? oa[0] : oa[4]));
        EXPECT_TRUE(Same(s.points[3], side == 1 ? na[0] : na[4]));
        EXPECT_EQ(s.u, (std::vector<float>{0, 0, 1, 1}));
      }
    }
    // The stern foam: a quad from N's C and D to O's, N's re-anchored below the water.
    ASSERT_EQ(foam.size(), 1u);
    EXPECT_EQ(foam[0].triangles, quad);
    EXPECT_TRUE(Same(foam[0].points[0], n->sternC[1]));
    EXPECT_TRUE(Same(foam[0].points[1], o->sternC[1]));
    EXPECT_TRUE(Same(foam[0].points[2], o->sternD[1]));
    EXPECT_FLOAT_EQ(n->sternC[1].y, gLevel - 0.2f);
  }
  // Through the renderer, seen from above: the arms' and the foam's batches at their priorities.
  n->age = 0.1f;
  o->age = 0.2f;
  n->leftSpeed = 6;
  VxMatrix eye{};
  eye.right = {1, 0, 0};
  eye.up = {0, 0, 1};
  eye.at = {0, -1, 0};
  eye.pos = {n->left[0].x, 30, n->left[0].z};
  VxFrustum frustum{};
  VxFrustumView fv{&eye, 1.0f, 1.0f, 1.0f, 100.0f};
  ASSERT_EQ(VxFrustumBuild(&fv, &frustum), 1);
  VxCameraView view{{0, 0, 200, 200}, 1.0f, 1.0f, 1.0f, 100.0f, 0, &eye, &frustum};
  ASSERT_EQ(VxHLDBeginScene(driver, nullptr, 0), 1u);
  ASSERT_EQ(VxHLDSetView(&view), 1);
  recorder.batches.clear();
  ZeBoatTailRender(b);
  VxHLDEndScene(driver);
  std::map<uint32_t, uint32_t> batches;
  for (const auto& batch : recorder.batches) batches[batch.desc.priority] += batch.vertices;
  EXPECT_EQ(batches.size(), 2u);
  EXPECT_EQ(batches[zeTAIL_PRIORITY_ARMS + t->index], 20u) << "two strips, facing up";
  EXPECT_EQ(batches[zeTAIL_PRIORITY_FOAM + t->index], 4u);
  // One line alone draws nothing.
  gShapes.clear();
  o->next = n->next;
  n->next = reinterpret_cast<ZeTailLine*>(t);
  t->tail = n;
  o->next = o->prev = nullptr;
  ZeBoatTailRender(b);
  EXPECT_TRUE(gShapes.empty());
  Destroy(b);
}

}  // namespace
