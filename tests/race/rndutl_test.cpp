// The race's render utilities: the distance fade of boxed objects, one priority for every
// mesh of a clump, and the unlit look of cockpit clumps.
#include <gtest/gtest.h>

#include "engine/core/vxbounds.h"
#include "engine/graphics/vxgeometry.h"
#include "game/race/cockpit/zerndutl.h"
#include "tests/race/boat_fixture.h"

namespace {

using racetest::Boats;

// A box from (0, 0, 0) to (10, 4, 10) about its centre: inside its x-z extent the fade is 1
// at any height; outside, 1 up to 100 from the nearest corner, 0.5 at 140, 0 from 180.
TEST(BoxFade, FollowsTheDistanceToTheNearestCorner) {
  VxBoundingVolume box{};
  box.min = {0, 0, 0};
  box.max = {10, 4, 10};
  box.centre = {5, 2, 5};
  const struct {
    VxVector eye;
    float fade;
  } cases[] = {
      {{5, 500, 5}, 1.0f},    // far above, inside in x and z
      {{0, -50, 10}, 1.0f},   // on the edge
      {{110, 0, 0}, 1.0f},    // 100 from the corner (10, 0, 0)
      {{150, 0, 0}, 0.5f},    // 140
      {{170, 0, 0}, 0.25f},   // 160
      {{190, 0, 0}, 0.0f},    // 180
      {{10, 0, 500}, 0.0f},   // 490
      {{-120, 4, -30}, 1.0f - (123.6932f - 100.0f) * 0.0125f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.eye.x << " " << c.eye.y << " " << c.eye.z);
    VxMatrix m;
    VxMatrixSetIdentity(&m);
    m.pos = c.eye;
    const VxMatrix* holder = &m;
    EXPECT_NEAR(ZeBoxFadeCallBack(&holder, &box), c.fade, 1e-4f);
  }
}

TEST_F(Boats, EveryMeshOfAClumpTakesOnePriorityAndTheUnlitLook) {
  VxClump* c = Load(CharacterFile("zebt!.ob"));  // three geometry frames: hull, deck, fin
  ASSERT_NE(c, nullptr);
  clumps_.push_back(c);
  ASSERT_EQ(ZeClumpSetRenderPriority(c, 1234), 1);
  ASSERT_EQ(ZeClumpSetUnlit(c), 1);
  uint32_t meshes = 0;
  for (VxFrame* f = c->root->firstChild; f; f = f->nextSibling) {
    ASSERT_EQ(f->kind, vxFRAME_KIND_GEOMETRY) << f->name;
    const VxGeometry* g = reinterpret_cast<VxGeometryFrame*>(f)->geometry;
    for (uint32_t i = 0; i < g->meshCount; ++i, ++meshes) {
      EXPECT_EQ(g->meshes[i].renderPriority, 1234u);
      EXPECT_EQ(g->meshes[i].lighting.mode, 1u);
      for (uint32_t v = 0; v < g->meshes[i].vertexCount; ++v) ASSERT_EQ(g->meshes[i].colours[v], 0xFF7F7F7Fu);
    }
  }
  EXPECT_EQ(meshes, 3u);
}

}  // namespace
