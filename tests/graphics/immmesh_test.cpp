// Immediate-mode meshes: the one-block layout, colour, specular and alpha setters, bounds,
// materials and the caller-owned memory flag.
#include <cmath>
#include <cstring>

#include "tests/graphics/geometry_fixture.h"

namespace {

using ImmMesh = Geom;

// The block is built for 4 vertices, 1 texture channel and 2 triangles, and the numbers in the
// offset checks follow from those counts.
TEST_F(ImmMesh, OneBlockHoldsEveryArrayInOrder) {
  uint32_t units = VxMemGetUnitCount();
  VxImmMesh* m = VxImmMeshCreate(4, 1, 2);
  ASSERT_NE(m, nullptr);
  // A growth of exactly one unit shows that the header and its arrays share a single allocation,
  // so one free releases them together.
  EXPECT_EQ(VxMemGetUnitCount(), units + 1);
  EXPECT_EQ(std::memcmp(m->tag, "IMM ", 4), 0);
  EXPECT_EQ(m->flags, 0u);
  EXPECT_EQ(m->material, nullptr);
  EXPECT_EQ(m->bounds.flags, 0u);
  EXPECT_EQ(m->renderPriority, 32767u);
  EXPECT_EQ(m->priorityCallback, nullptr);
  EXPECT_EQ(m->texChannelCount, 1u);
  EXPECT_EQ(m->texChannels[1], nullptr);
  const VxMemUnit* unit = VxMemGetUnit(m);
  ASSERT_NE(unit, nullptr);
  EXPECT_STREQ(unit->description, "Immediate mode mesh");
  auto* base = reinterpret_cast<uint8_t*>(m);
  auto at = [base](const void* p) { return size_t(static_cast<const uint8_t*>(p) - base); };
  // Each array must start at or after the end of the one before it: positions take 4 x 12 = 48
  // bytes, each colour set 4 x 4 = 16, the texture channel 4 x 8 = 32 and the two triangles 2 x 6
  // = 12. The comparisons leave room for padding.
  EXPECT_GE(at(m->positions), sizeof(VxImmMesh));
  EXPECT_GE(at(m->colours), at(m->positions) + 48);
  EXPECT_GE(at(m->specular), at(m->colours) + 16);
  EXPECT_GE(at(m->texChannels[0]), at(m->specular) + 16);
  EXPECT_GE(at(m->triangles), at(m->texChannels[0]) + 32);
  EXPECT_LE(at(m->triangles) + 12, unit->size);
  // Three texture channels are refused with null, while the material test below creates a mesh
  // with two.
  EXPECT_EQ(VxImmMeshCreate(4, 3, 2), nullptr);
  EXPECT_EQ(VxImmMeshDestroy(&m), 1);
  EXPECT_EQ(m, nullptr);
}

TEST_F(ImmMesh, ColourSpecularAlphaAndBounds) {
  VxImmMesh* m = VxImmMeshCreate(3, 0, 1);
  ASSERT_NE(m, nullptr);
  ASSERT_EQ(VxImmMeshSetColor(m, 0x11223344u), 1);
  ASSERT_EQ(VxImmMeshSetSpecular(m, 0xFF000000u), 1);
  EXPECT_EQ(m->colours[2], 0x11223344u);
  EXPECT_EQ(m->specular[1], 0xFF000000u);
  struct Case {
    float alpha;
    uint32_t top;
    uint32_t translucent;
  };
  // Alpha becomes a truncated byte, so 0.5 x 255 = 127.5 gives 127. Out-of-range input is clamped,
  // yet 2.0 still counts as translucent although its byte is 255, so the flag can't be derived
  // from the stored byte. NAN ends up as 0 and translucent.
  const Case cases[] = {{0.5f, 127, 1}, {1.0f, 255, 0}, {0.0f, 0, 1},
                        {2.0f, 255, 1}, {-1.0f, 0, 1},  {NAN, 0, 1}};
  for (const Case& c : cases) {
    ASSERT_EQ(VxImmMeshSetAlpha(m, c.alpha), 1);
    for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(m->colours[i], c.top << 24 | 0x223344u) << c.alpha;
    EXPECT_EQ(m->flags & vxIMMMESH_TRANSLUCENT, c.translucent) << c.alpha;
  }
  // The points span a box from (0, 0, 0) to (2, 2, 0), whose centre is (1, 1, 0) and whose corners
  // lie sqrt(2) away.
  m->positions[0] = {0, 0, 0};
  m->positions[1] = {2, 0, 0};
  m->positions[2] = {0, 2, 0};
  ASSERT_EQ(VxImmMeshUpdateBounds(m), 1);
  EXPECT_EQ(m->bounds.flags, 7u);
  EXPECT_FLOAT_EQ(m->bounds.centre.x, 1.0f);
  EXPECT_FLOAT_EQ(m->bounds.radius, std::sqrt(2.0f));
  VxImmMeshSetRenderPriority(m, 5);
  EXPECT_EQ(m->renderPriority, 5u);
  VxImmMeshDestroy(&m);
}

TEST_F(ImmMesh, MaterialsAndCallerMemory) {
  VxMaterial* a = NamedMaterial("a");
  VxMaterial* b = NamedMaterial("b");
  VxImmMesh* m = VxImmMeshCreate(3, 2, 1);
  ASSERT_NE(m, nullptr);
  ASSERT_EQ(VxImmMeshSetMaterial(m, a), 1);
  // One reference is the test's own and the second is the mesh's. Setting b must give the mesh's
  // reference to a back.
  EXPECT_EQ(a->refCount, 2u);
  ASSERT_EQ(VxImmMeshSetMaterial(m, b), 1);
  EXPECT_EQ(a->refCount, 1u);
  EXPECT_EQ(b->refCount, 2u);
  // Memory that is the caller's: the material goes, the block and the pointer stay.
  m->flags |= vxIMMMESH_CALLER_MEMORY;
  uint32_t units = VxMemGetUnitCount();
  VxImmMesh* kept = m;
  EXPECT_EQ(VxImmMeshDestroy(&m), 1);
  EXPECT_EQ(m, kept);
  EXPECT_EQ(b->refCount, 1u);
  EXPECT_EQ(m->material, nullptr);
  EXPECT_EQ(VxMemGetUnitCount(), units);
  // With the flag cleared, the second destroy frees the block, which the first one left allocated.
  m->flags &= ~vxIMMMESH_CALLER_MEMORY;
  EXPECT_EQ(VxImmMeshDestroy(&m), 1);
  EXPECT_EQ(m, nullptr);
  EXPECT_EQ(VxMemGetUnitCount(), units - 1);
  VxMaterialDestroy(&a);
  VxMaterialDestroy(&b);
}

}  // namespace
