// Skinned models: binding a skin to a skeleton of octahedral bones, the deformation, copies.
#include <string>
#include <vector>

#include "tests/runtime/anim/anim_fixture.h"

namespace {

using Points = std::vector<std::array<float, 3>>;

void ExpectNear(VxVector a, VxVector b, const char* what) {
  EXPECT_NEAR(a.x, b.x, 1e-4f) << what;
  EXPECT_NEAR(a.y, b.y, 1e-4f) << what;
  EXPECT_NEAR(a.z, b.z, 1e-4f) << what;
}

VxVector* Positions(VxClump* c) {
  auto* gf = reinterpret_cast<VxGeometryFrame*>(c->root);
  return gf->geometry->meshes[0].positions;
}

// Bone "a" at the origin and "b" 1.5 along x, both of half size 1 (1.2 once enlarged): the
// skin's vertex at x 0.75 lies in both.
std::vector<datakit::BoneData> TwoBones() {
  datakit::BoneData a, b;
  a.name = "a";
  b.name = "b";
  b.position = {1.5f, 0, 0};
  return {a, b};
}

TEST_F(Anim, SharedVertexMovesByHalfOfEachBone) {
  Put("bones.ob", datakit::ClumpFile(datakit::SkeletonClumpFile(TwoBones())));
  Put("skin.ob", datakit::ClumpFile(datakit::SkinClumpFile(
                     {{-0.5f, 0, 0}, {0.75f, 0, 0}, {2.2f, 0, 0}, {9, 0, 0}}, "bones")));
  VxClump* skin = VxClumpLoad("skin");
  ASSERT_NE(skin, nullptr);
  EXPECT_NE(skin->flags & vxCLUMP_KEEPS_INVERSE, 0);
  // One clump: the skeleton's frames hang under the skin's root and belong to it.
  VxFrame* a = VxClumpFindFrame(skin, "a");
  VxFrame* b = VxClumpFindFrame(skin, "b");
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(a->kind, VxSkinFrameGetKind());
  EXPECT_EQ(b->clump, skin);
  auto* bones = reinterpret_cast<VxSkinFrame*>(b)->bones;
  ASSERT_NE(bones, nullptr);
  ASSERT_EQ(bones->count, 2u);
  EXPECT_EQ(bones->share->bones, 2u);
  EXPECT_EQ(bones->share->weights[1], 0.5f);
  EXPECT_EQ(bones->share->weights[2], 1.0f);
  uint32_t clumps = 0;
  for (VxClump* c = VxClumpGetFirst(); c; c = c->next) ++clumps;
  EXPECT_EQ(clumps, 1u);

  // Bone b rises by 2: its own vertex follows, the shared one goes half way, the vertex in
  // no volume stays.
  VxMovedClumpsUpdate();
  VxVector up{1.5f, 2, 0};
  VxMatrixTranslate(&b->model, &up, vxCOMBINE_REPLACE);
  VxClumpMarkMoved(skin);
  VxMovedClumpsUpdate();
  VxMovedClumpsReset();
  VxVector* p = Positions(skin);
  ExpectNear(p[0], {-0.5f, 0, 0}, "bone a only");
  ExpectNear(p[1], {0.75f, 1, 0}, "shared");
  ExpectNear(p[2], {2.2f, 2, 0}, "bone b only");
  ExpectNear(p[3], {9, 0, 0}, "no bone");
  // Again: contributions are replaced, not added up.
  VxMatrixTranslate(&b->model, &up, vxCOMBINE_REPLACE);
  VxClumpMarkMoved(skin);
  VxMovedClumpsUpdate();
  VxMovedClumpsReset();
  ExpectNear(p[1], {0.75f, 1, 0}, "shared, twice");

  // A copy deforms its own mesh.
  VxClump* copy = VxClumpCopy(skin);
  ASSERT_NE(copy, nullptr);
  VxVector* q = Positions(copy);
  EXPECT_NE(q, p);
  auto* copied = reinterpret_cast<VxSkinFrame*>(VxClumpFindFrame(copy, "b"))->bones;
  EXPECT_NE(copied->share, bones->share);
  EXPECT_EQ(copied->share->bones, 2u);
  EXPECT_EQ(copied->share->positions[0], q);
  EXPECT_EQ(copied->share->inverseRoot, &copy->previousInverse);
  VxVector down{1.5f, -2, 0};
  VxMatrixTranslate(&VxClumpFindFrame(copy, "b")->model, &down, vxCOMBINE_REPLACE);
  VxClumpMarkMoved(copy);
  VxMovedClumpsUpdate();
  VxMovedClumpsReset();
  ExpectNear(q[2], {2.2f, -2, 0}, "copy moved");
  ExpectNear(p[2], {2.2f, 2, 0}, "source kept");
  EXPECT_EQ(VxClumpDestroy(&copy), 1);
  EXPECT_EQ(VxClumpDestroy(&skin), 1);
}

TEST_F(Anim, BindingRefusesWhatTheRecordsCannotHold) {
  Points many;
  for (int i = 0; i < 97; ++i) many.push_back({0.001f * float(i), 0, 0});
  datakit::BoneData cube;
  cube.name = "cube";
  cube.mesh = datakit::CubeMesh("bone");
  datakit::BoneData flat = cube;  // six vertices, but not an octahedron's faces
  flat.name = "flat";
  flat.mesh = datakit::OctahedronMesh("bone", 1, 1, 1);
  std::swap(flat.mesh->triangles[0][1], flat.mesh->triangles[1][0]);
  std::vector<datakit::BoneData> dummies;
  for (int i = 0; i < 11; ++i) {
    datakit::BoneData d;
    d.name = "Dummy";
    dummies.push_back(d);
  }
  struct Case {
    std::vector<datakit::BoneData> bones;
    Points points;
    const char* message;
  } cases[] = {
      {{cube}, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, "is not an octahedron"},
      {{flat}, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, "is not an octahedron"},
      {TwoBones(), many, "holds more than 96 vertices"},
      {dummies, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, "more than 10 \"Dummy\""},
      {{}, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, "has no bones"},
  };
  for (const Case& c : cases) {
    Put("bones.ob", datakit::ClumpFile(datakit::SkeletonClumpFile(c.bones)));
    Put("skin.ob", datakit::ClumpFile(datakit::SkinClumpFile(c.points, "bones")));
    VxClump* skin = VxClumpLoad("skin");
    ASSERT_NE(skin, nullptr) << c.message;
    EXPECT_TRUE(Logged(c.message)) << c.message;
    // The skin stays as it was, and the skeleton is gone.
    EXPECT_EQ(skin->flags & vxCLUMP_KEEPS_INVERSE, 0) << c.message;
    EXPECT_EQ(skin->root->firstChild, nullptr) << c.message;
    EXPECT_EQ(skin->next, nullptr) << c.message;
    EXPECT_EQ(VxClumpDestroy(&skin), 1);
  }
  // Up to ten dummies go, with what hangs under them.
  std::vector<datakit::BoneData> some = TwoBones();
  for (int i = 0; i < 10; ++i) {
    datakit::BoneData d;
    d.name = "Dummy";
    some.push_back(d);
  }
  datakit::BoneData under;
  under.name = "under";
  under.parent = 2;
  some.push_back(under);
  Put("bones.ob", datakit::ClumpFile(datakit::SkeletonClumpFile(some)));
  Put("skin.ob",
      datakit::ClumpFile(datakit::SkinClumpFile({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, "bones")));
  VxClump* skin = VxClumpLoad("skin");
  ASSERT_NE(skin, nullptr);
  EXPECT_NE(skin->flags & vxCLUMP_KEEPS_INVERSE, 0);
  EXPECT_EQ(VxClumpFindFrame(skin, "Dummy"), nullptr);
  EXPECT_EQ(VxClumpFindFrame(skin, "under"), nullptr);
  EXPECT_NE(VxClumpFindFrame(skin, "b"), nullptr);
  EXPECT_EQ(VxClumpDestroy(&skin), 1);
}

TEST_F(Anim, AnimatedSkeletonDrivesTheSkin) {
  // The skeleton's own animation moves bone b; the skin clump takes the set over.
  datakit::AnimFileData lift;
  datakit::AnimFrameData f;
  f.name = "b";
  f.position.duration = 1000;
  f.position.keys = {{1.5f, 0, 0}, {1.5f, 4, 0}};
  f.position.standard = {1.5f, 0, 0};
  lift.frames = {f};
  Put("lift.ab", datakit::AnimFile(lift));
  Table("anims.csv", {{"Anim", "lift"}, {"SeqCount", "1"}, {"Sequence", "lift"}});
  Put("bones.ob", datakit::ClumpFile(datakit::SkeletonClumpFile(TwoBones(), {"Anim=lift"})));
  Put("skin.ob", datakit::ClumpFile(
                     datakit::SkinClumpFile({{2.2f, 0, 0}, {-0.5f, 0, 0}, {0, 1, 0}}, "bones")));
  VxTimerSetTime(1000);
  VxClump* skin = VxClumpLoad("skin");
  ASSERT_NE(skin, nullptr);
  auto* set = static_cast<VxAnimSet*>(skin->animationSet);
  ASSERT_NE(set, nullptr);
  EXPECT_EQ(set->root, skin->root);
  VxTimerSetTime(1500);
  VxObjectUpdateAll();
  VxMovedClumpsReset();
  ExpectNear(Positions(skin)[0], {2.2f, 2, 0}, "lifted half way");
  EXPECT_EQ(VxClumpDestroy(&skin), 0);
  VxAnSetClumpRelease(skin);
  EXPECT_EQ(VxClumpDestroy(&skin), 1);
}

}  // namespace
