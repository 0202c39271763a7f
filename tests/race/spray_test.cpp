// The boats' spray: cards leave in pairs from the emission point at and above the minimum
// speed, no sooner than the shortest interval; they fly, fall, grow and fade, leave the pool
// in the water or when faint, show their four pictures by age and face the camera. The spray
// detail option off, or a picture missing, leaves a boat without spray.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "engine/graphics/vxcamera.h"
#include "engine/graphics/vxgeomcons.h"
#include "engine/graphics/vximmmesh.h"
#include "engine/graphics/vxhld.h"
#include "engine/graphics/vxtexture.h"
#include "game/race/boat/zephysics.h"
#include "game/race/water/zespray.h"
#include "game/race/water/zewater.h"
#include "game/shell/zesetup.h"
#include "tests/race/boat_fixture.h"

namespace {

float gWater = 0.0f;
void Level(const VxVector*, float* height, VxVector* normal) {
  *height = gWater;
  *normal = {0.0f, 1.0f, 0.0f};
}

std::string TextureName(const VxImmMesh* m) {
  char name[512] = {};
  if (m && m->material && m->material->textures[0]) VxTextureGetName(m->material->textures[0], name);
  return name;
}

class Spray : public racetest::Boats {
 protected:
  void SetUp() override {
    saved_ = ZeGameGetSetup()->display;
    gWater = 0.0f;
    Boats::SetUp();
    if (HasFatalFailure()) return;
    ZeWaterSetTestSurface(Level);
  }
  void TearDown() override {
    ZeWaterSetTestSurface(nullptr);
    Boats::TearDown();
    ZeGameGetSetup()->display = saved_;
  }
  void CloseToolkits() override {
    Boats::CloseToolkits();
    ZeSpraySystemClose();
  }
  // The module open at a detail level (2 has the spray on), then a boat.
  ZeBoatObject* Open(uint32_t level = 2) {
    EXPECT_EQ(ZeDisplaySetDetailLevel(level), 1);
    EXPECT_EQ(ZeSpraySystemOpen(), 1);
    ZeBoatObject* b = CreateComputer();
    EXPECT_NE(b, nullptr);
    return b;
  }
  // One render of the boat for the camera; the batches' priorities.
  std::set<uint32_t> Draw(ZeBoatObject* b, VxFrame* camera) {
    recorder.batches.clear();
    EXPECT_EQ(VxHLDBeginScene(driver, nullptr, 0), 1u);
    EXPECT_EQ(VxCameraActivate(camera), 1);
    VxObjectSend(&b->world.header, vxOBJMSG_RENDER, 0, 0);
    VxCameraDeactivate();
    VxHLDEndScene(driver);
    std::set<uint32_t> priorities;
    for (const auto& batch : recorder.batches) priorities.insert(batch.desc.priority);
    return priorities;
  }
  static ZeSprayInput Input(float dt, float speed, float interval = 0.0f, float strength = 1.0f) {
    return ZeSprayInput{dt, interval, {1.0f, 5.0f, 2.0f}, {1.0f, 0.0f, 0.0f}, speed, strength};
  }
  // Steps of 0.005 s (the fine physics step) for the time given; the steps that sent out a
  // pair.
  std::vector<int> Run(ZeSprayBlock* s, float seconds, const ZeSprayInput& in, float dt = 0.005f) {
    std::vector<int> pairs;
    const int steps = int(std::lround(seconds / dt));
    for (int i = 0; i < steps; ++i) {
      std::set<const ZeSprayParticle*> before;
      for (const ZeSprayParticle* p = s->activeList.head; p; p = p->next) before.insert(p);
      ZeSprayInput step = in;
      step.timeStep = dt;
      ZeSprayUpdate(s, &step);
      int fresh = 0;
      for (const ZeSprayParticle* p = s->activeList.head; p; p = p->next) fresh += !before.count(p);
      if (fresh) {
        EXPECT_EQ(fresh % 2, 0) << "cards leave in pairs";
        pairs.push_back(i);
      }
    }
    return pairs;
  }
  ZeDisplaySettings saved_{};
};

TEST_F(Spray, CardsLeaveInPairsFromTheMinimumSpeedOn) {
  ZeBoatObject* b = Open();
  ASSERT_NE(b, nullptr);
  ZeSprayBlock* s = &b->spray;
  ASSERT_EQ(s->ready, 1u);
  const float n = std::pow(70.0f, 1.03f);
  const struct {
    float speed, strength;
    uint32_t cards;
  } cases[] = {{13.9f, 1.0f, 0}, {14.0f, 1.0f, 2}, {40.0f, 0.5f, 2}, {90.0f, 2.0f, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.speed));
    ZeSprayReset(s);
    // Unarmed, nothing leaves; arming lets the next step send a pair at once.
    ZeSprayInput in = Input(0.0f, c.speed, 0.0f, c.strength);
    ZeSprayUpdate(s, &in);
    EXPECT_EQ(ZeSprayGetActiveCount(s), 0u);
    ZeSprayArm(s);
    ZeSprayUpdate(s, &in);
    ASSERT_EQ(ZeSprayGetActiveCount(s), c.cards);
    if (!c.cards) continue;
    // Newest first: side -1 left last. The direction is +x, so side +1 flies to -z. The step
    // of no time still damps, fades and grows the cards once.
    const ZeSprayParticle* last = s->activeList.head;
    const ZeSprayParticle* first = s->activeList.tail;
    EXPECT_FLOAT_EQ(first->sideVelocity.z, -8.0f * 0.98f);
    EXPECT_FLOAT_EQ(last->sideVelocity.z, 8.0f * 0.98f);
    const float sp = std::pow(c.speed, 1.03f);
    for (const ZeSprayParticle* p : {first, last}) {
      EXPECT_FLOAT_EQ(p->position.y, gWater) << "launched from the water surface";
      EXPECT_FLOAT_EQ(p->position.x, 1.0f);
      EXPECT_FLOAT_EQ(p->velocity.x, 0.6f * sp);
      EXPECT_FLOAT_EQ(p->velocity.y, 2.0f * sp / n);
      EXPECT_FLOAT_EQ(p->alpha, std::fmin(c.strength * sp / n, 1.0f) * 0.99f);
      EXPECT_FLOAT_EQ(p->width, 0.01f + 0.6f * c.strength * 0.03f);
    }
    // The angle walks by less than 0.1 a card.
    EXPECT_LE(std::fabs(last->angle - first->angle), 0.1f);
  }
  // Disarmed, the pairs stop.
  ZeSprayReset(s);
  ZeSprayArm(s);
  EXPECT_FALSE(Run(s, 0.3f, Input(0.0f, 70.0f)).empty());
  ZeSprayDisarm(s);
  EXPECT_TRUE(Run(s, 0.5f, Input(0.0f, 70.0f)).empty());
}

TEST_F(Spray, PairsKeepTheShortestIntervalWhateverTheRequest) {
  ZeBoatObject* b = Open();
  ASSERT_NE(b, nullptr);
  const struct {
    float interval;
    int first;  // the step of the first pair: the arming counts as 0.1 s waited
    int gap;    // steps of 0.005 s between pairs after the first
  } cases[] = {{0.0f, 0, 20}, {0.05f, 0, 20}, {-1.0f, 0, 20}, {0.25f, 30, 50}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.interval));
    ZeSprayReset(&b->spray);
    ZeSprayArm(&b->spray);
    const std::vector<int> pairs = Run(&b->spray, 1.0f, Input(0.0f, 70.0f, c.interval));
    ASSERT_GE(pairs.size(), 3u);
    EXPECT_EQ(pairs[0], c.first);
    for (size_t i = 2; i < pairs.size(); ++i) EXPECT_NEAR(pairs[i] - pairs[i - 1], c.gap, 1);
    // Arming again while armed does not start the wait over.
    ZeSprayReset(&b->spray);
    ZeSprayArm(&b->spray);
    EXPECT_EQ(Run(&b->spray, 0.005f * float(c.first + 1), Input(0.0f, 70.0f, c.interval)).size(), 1u);
    ZeSprayArm(&b->spray);
    EXPECT_TRUE(Run(&b->spray, 0.05f, Input(0.0f, 70.0f, c.interval)).empty());
  }
}

TEST_F(Spray, AFullPoolDropsNewCards) {
  // Fast enough for the cards to fly for more than two seconds; a pair leaves every 0.1 s.
  ZeBoatObject* b = Open();
  ASSERT_NE(b, nullptr);
  ZeSprayArm(&b->spray);
  Run(&b->spray, 2.5f, Input(0.0f, 300.0f), 0.1f);
  EXPECT_EQ(ZeSprayGetActiveCount(&b->spray), zeSPRAY_CARDS);
  EXPECT_EQ(b->spray.freeList.head, nullptr);
  const size_t logged = plat::LogCaptured().size();
  Run(&b->spray, 0.3f, Input(0.0f, 300.0f), 0.1f);
  EXPECT_EQ(ZeSprayGetActiveCount(&b->spray), zeSPRAY_CARDS);
  EXPECT_EQ(plat::LogCaptured().size(), logged) << "dropped silently";
  // One long step is cut into steps of 0.01 s (and one of what is left): the cards fade as in
  // short ones.
  ZeSprayReset(&b->spray);
  ZeSprayArm(&b->spray);
  ZeSprayInput once = Input(0.0f, 70.0f);
  ZeSprayUpdate(&b->spray, &once);
  once.timeStep = 0.5f;
  ZeSprayUpdate(&b->spray, &once);
  const float alpha = b->spray.activeList.tail->alpha;
  EXPECT_GE(alpha, std::pow(0.99f, 53.0f));
  EXPECT_LE(alpha, std::pow(0.99f, 51.0f));
}

TEST_F(Spray, CardsFallIntoTheWaterAndFade) {
  ZeBoatObject* b = Open();
  ASSERT_NE(b, nullptr);
  ZeSprayBlock* s = &b->spray;
  // A pair at speed 30 rises, falls and goes once it is its own height below the surface.
  ZeSprayArm(s);
  ZeSprayInput in = Input(0.0f, 30.0f);
  ZeSprayUpdate(s, &in);
  ZeSprayDisarm(s);
  ZeSprayParticle* card = s->activeList.tail;
  float peak = card->position.y, previousAlpha = card->alpha;
  int steps = 0;
  in.timeStep = 0.005f;
  while (ZeSprayGetActiveCount(s) && steps < 1000) {
    ZeSprayUpdate(s, &in);
    ++steps;
    peak = std::fmax(peak, card->position.y);
    if (ZeSprayGetActiveCount(s)) {
      EXPECT_GT(card->position.y, gWater - card->height) << steps;
      EXPECT_FLOAT_EQ(card->alpha, previousAlpha * 0.99f);
      previousAlpha = card->alpha;
    }
  }
  EXPECT_GT(peak, gWater + 0.02f) << "thrown upwards";
  EXPECT_LE(card->position.y, gWater - card->height) << "gone at its own height below";
  EXPECT_GT(card->width, 0.01f + 0.018f * float(steps - 1)) << "grown every step";
  EXPECT_LT(steps, 200);

  // Faint cards go below alpha 0.05, in the air.
  gWater = -1000.0f;
  const float start = 0.06f;
  const float strength = start * std::pow(70.0f, 1.03f) / std::pow(50.0f, 1.03f);
  ZeSprayArm(s);
  ZeSprayInput faint = Input(0.0f, 50.0f, 0.0f, strength);
  ZeSprayUpdate(s, &faint);
  ZeSprayDisarm(s);
  ASSERT_EQ(ZeSprayGetActiveCount(s), 2u);
  EXPECT_NEAR(s->activeList.head->alpha, start * 0.99f, 1e-5f);
  faint.timeStep = 0.005f;
  // 0.06 x 0.99^18 is above 0.05, x 0.99^19 below.
  for (int i = 0; i < 17; ++i) ZeSprayUpdate(s, &faint);
  EXPECT_EQ(ZeSprayGetActiveCount(s), 2u);
  ZeSprayUpdate(s, &faint);
  EXPECT_EQ(ZeSprayGetActiveCount(s), 0u);
}

TEST_F(Spray, CardsShowTheirPictureByAgeAndFaceTheCamera) {
  ZeBoatObject* b = Open();
  ASSERT_NE(b, nullptr);
  ZeSprayBlock* s = &b->spray;
  for (uint32_t k = 0; k < zeSPRAY_PICTURES; ++k) {
    char name[16];
    std::snprintf(name, sizeof name, "spray%u", k);
    const VxImmMesh* m = s->particles[7].meshes[k];
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(TextureName(m), name);
    EXPECT_STREQ(m->material->name, "Spray_material");
    EXPECT_EQ(m->vertexCount, 4u);
    EXPECT_EQ(m->triangleCount, 2u);
    EXPECT_NE(m->material, s->particles[8].meshes[k]->material) << "a material of its own";
  }
  // A camera turned about two axes, 30 units from the cards.
  VxFrame* camera = Camera({0, 0, 0});
  VxMatrix& w = camera->world;
  VxMatrixSetIdentity(&w);
  VxMatrixRotateY(&w, 0.7f, vxCOMBINE_REPLACE);
  VxMatrixRotateX(&w, -0.3f, vxCOMBINE_POST);
  w.pos = {0, 0, 0};
  const VxVector target{30.0f * w.at.x, 30.0f * w.at.y, 30.0f * w.at.z};
  w.pos = {1.0f - target.x, 5.0f - target.y, 2.0f - target.z};
  w.changed = 1;
  camera->model = w;
  VxFrameSendMessage(camera, vxFRAMEMSG_CAMERA_UPDATE, nullptr, nullptr);

  gWater = 5.0f;  // the cards start at the point the camera looks at
  ZeSprayArm(s);
  ZeSprayInput in = Input(0.0f, 60.0f);
  ZeSprayUpdate(s, &in);
  ASSERT_EQ(ZeSprayGetActiveCount(s), 2u);
  const struct {
    float age;
    uint32_t picture;
  } cases[] = {{0.0f, 0}, {0.12f, 0}, {0.13f, 1}, {0.26f, 2}, {0.37f, 2}, {0.375f, 3}, {3.0f, 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.age));
    ZeSprayParticle* p = s->activeList.head;
    p->age = c.age;
    p->angle = 0.4f;
    p->width = 0.5f;
    p->height = 0.25f;
    p->alpha = 0.6f;
    for (ZeSprayParticle* q = p; q; q = q->next)
      for (VxImmMesh* m : q->meshes) m->renderPriority = 1;
    const std::set<uint32_t> priorities = Draw(b, camera);
    uint32_t drawn = 0;
    for (uint32_t k = 0; k < zeSPRAY_PICTURES; ++k)
      if (p->meshes[k]->renderPriority != 1) {
        drawn = k;
        EXPECT_EQ(p->meshes[k]->renderPriority, zeSPRAY_FIRST_PRIORITY) << "the newest card first";
      }
    EXPECT_EQ(drawn, c.picture);
    // The older card takes the next priority.
    bool older = false;
    for (VxImmMesh* m : p->next->meshes) older |= m->renderPriority == zeSPRAY_FIRST_PRIORITY + 1;
    EXPECT_TRUE(older);
    EXPECT_TRUE(priorities.count(zeSPRAY_FIRST_PRIORITY) && priorities.count(zeSPRAY_FIRST_PRIORITY + 1));

    // The corners in view space: the centre's depth, at the turned offsets.
    const VxImmMesh* m = p->meshes[drawn];
    EXPECT_EQ(m->colours[0] >> 24, uint32_t(0.6f * 255.0f));
    EXPECT_TRUE(m->flags & vxIMMMESH_TRANSLUCENT);
    VxVector centre;
    VxCameraWorldToView(camera, &p->position, &centre);
    const float co = std::cos(0.4f), si = std::sin(0.4f);
    const float expected[4][2] = {{-co * 0.5f, si * 0.25f}, {si * 0.5f, co * 0.25f}, {-si * 0.5f, -co * 0.25f},
                                  {co * 0.5f, -si * 0.25f}};
    for (int i = 0; i < 4; ++i) {
      VxVector v;
      VxCameraWorldToView(camera, &m->positions[i], &v);
      EXPECT_NEAR(v.z, centre.z, 1e-4f) << i;
      EXPECT_NEAR(v.x - centre.x, expected[i][0], 1e-4f) << i;
      EXPECT_NEAR(v.y - centre.y, expected[i][1], 1e-4f) << i;
    }
    EXPECT_FLOAT_EQ(m->bounds.radius, 0.5f);
  }
}

TEST_F(Spray, ARequestThatIsNotFiniteThrowsNothing) {
  ZeBoatObject* b = Open();
  ASSERT_NE(b, nullptr);
  const float nan = std::nanf(""), inf = INFINITY;
  ZeSprayInput cases[] = {Input(0.0f, 70.0f), Input(0.0f, 70.0f), Input(0.0f, nan), Input(0.0f, inf),
                          Input(0.0f, 70.0f, 0.0f, nan), Input(nan, 70.0f), Input(inf, 70.0f)};
  cases[0].point.x = nan;
  cases[1].direction.z = inf;
  for (const ZeSprayInput& in : cases) {
    ZeSprayReset(&b->spray);
    ZeSprayArm(&b->spray);
    ZeSprayUpdate(&b->spray, &in);
    EXPECT_EQ(ZeSprayGetActiveCount(&b->spray), 0u);
  }
}

TEST_F(Spray, TheDetailOptionOffLeavesEveryBoatWithoutSpray) {
  // Medium detail has the spray off.
  ZeBoatObject* b = Open(1);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(ZeSprayIsEnabled(), 0);
  for (const ZeSprayParticle& p : b->spray.particles)
    for (const VxImmMesh* m : p.meshes) EXPECT_EQ(m, nullptr);
  ZeSprayArm(&b->spray);
  ZeSprayInput in = Input(0.5f, 70.0f);
  ZeSprayUpdate(&b->spray, &in);
  EXPECT_EQ(ZeSprayGetActiveCount(&b->spray), 0u);
  const std::set<uint32_t> drawn = Draw(b, Camera({0, 0, -10}));
  EXPECT_FALSE(drawn.empty()) << "the boat is drawn";
  for (uint32_t p : drawn) EXPECT_LT(p, zeSPRAY_FIRST_PRIORITY);
  Destroy(b);
}

TEST_F(Spray, AMissingPictureLeavesTheBoatsWithoutSprayAndSaysSoOnce) {
  ASSERT_EQ(std::remove((dir_ + "/DATA/LEVELS/COMMON/COM/spray2.bmp").c_str()), 0);
  plat::PathCacheClear();
  ZeBoatObject* b = Open();
  ZeBoatObject* other = CreateComputer();
  ASSERT_NE(b, nullptr);
  ASSERT_NE(other, nullptr);
  int said = 0;
  for (const auto& m : plat::LogCaptured()) said += m.find("spray picture 'spray2' missing") != std::string::npos;
  EXPECT_EQ(said, 1);
  for (ZeBoatObject* boat : {b, other}) {
    EXPECT_EQ(boat->spray.ready, 0u);
    EXPECT_NE(boat->spray.particles[0].meshes[1], nullptr) << "the set-up stopped at the third picture";
    EXPECT_EQ(boat->spray.particles[0].meshes[2], nullptr);
    ZeSprayArm(&boat->spray);
    ZeSprayInput in = Input(0.1f, 70.0f);
    ZeSprayUpdate(&boat->spray, &in);
    EXPECT_EQ(ZeSprayGetActiveCount(&boat->spray), 0u);
  }
  for (uint32_t p : Draw(b, Camera({0, 0, -10}))) EXPECT_LT(p, zeSPRAY_FIRST_PRIORITY);
  // The meshes made go with the boats (the leak check sees to the rest).
  Destroy(b);
  Destroy(other);
}

// Thrown by the physics, a card ages with the game's time whatever the frame length: the part
// step past the saved state, run again next frame, leaves the spray alone (a card aged 30 %
// fast at the headless 25 ms frames, 88 % at 13 ms).
TEST_F(Spray, CardsAgeWithTheGameTimeThroughThePhysicsFrames) {
  ZeBoatObject* b = Open();
  ASSERT_NE(b, nullptr);
  b->spraySizeIdle = b->spraySizeBow = b->spraySizeStern = b->spraySizeLanding = 1.0f;
  for (const float dt : {0.025f, 0.02f, 0.013f, 1.0f / 60.0f}) {
    SCOPED_TRACE(dt);
    VxMatrixSetIdentity(b->matrix);
    b->velocity = {0.0f, 0.0f, 30.0f};
    ZeBoatSaveState(b, 0.0f);
    ZeSprayArm(&b->spray);
    // The newest card of the first frame that throws one, then twenty frames on; the spray
    // goes by whole sub-steps, so it may trail by less than one.
    const ZeSprayParticle* card = nullptr;
    for (int i = 0; i < 100 && !card; ++i) {
      ASSERT_EQ(ZeBoatPhysicsStep(b, dt), 1);
      card = b->spray.activeList.head;
    }
    ASSERT_NE(card, nullptr);
    const float born = card->age;
    for (int i = 0; i < 20; ++i) ASSERT_EQ(ZeBoatPhysicsStep(b, dt), 1);
    bool flies = false;
    for (const ZeSprayParticle* p = b->spray.activeList.head; p; p = p->next) flies = flies || p == card;
    ASSERT_TRUE(flies);
    EXPECT_NEAR(card->age - born, 20.0f * dt, zeBOAT_SUB_STEP + 1e-4f);
  }
}

}  // namespace
