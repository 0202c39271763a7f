/*
 * Records scenes through the driver's function table, then checks what landed in the scene buffer:
 * the list a batch joined, where its vertices lie and which state set it got. Present mode 0
 * leaves an ended scene ready and undrawn, so its lists can still be read or handed to
 * VxD3dPrepareScene for sorting. Vertices carry their own number as x, so a lost, moved or
 * overwritten one shows by value. The later tests need no device: the cluster sorter gets
 * hand-made batches, and the pass builder and the statistics get plain structures.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/driver/vxd3dcaps.h"
#include "engine/driver/vxd3dlinmem.h"
#include "engine/driver/vxd3dlock.h"
#include "engine/driver/vxd3dscene.h"
#include "engine/driver/vxd3dsort.h"
#include "engine/driver/vxd3dstate.h"
#include "engine/driver/vxd3dstats.h"
#include "engine/driver/vxd3dtexture.h"
#include "open_device.h"
#include "pixels.h"

namespace {

using testdraw::k565;
using testdraw::k8888;

// Builds a bounds record marked valid. The far depth defaults to 1 because the tests here vary the
// nearest depth only.
VxBatchBounds Box(float x0, float x1, float y0, float y1, float z0, float z1 = 1.0f) {
  return VxBatchBounds{vxBATCHBOUNDS_VALID, 2, x0, x1, y0, y1, z0, z1};
}

// Opens a fresh device for each test, so group settings, the present mode and changed caps do not
// carry over. The helpers cover both whole batches in one call and the single steps of the vertex
// locks.
class Scene : public testdev::OpenDevice {
 protected:
  void SetUp() override {
    OpenDevice::SetUp();
    ASSERT_TRUE(Open());
    ASSERT_NE(c_->scenes, nullptr);
  }

  // Loads a one-level 8 x 8 texture whose format alone decides whether it has alpha. The buffer is
  // sized for 4 bytes a pixel, 256 in all, which also covers the 128 bytes that the 565 format
  // reads.
  VxDriverHandle Texture(bool alpha) {
    std::vector<uint8_t> px(8 * 8 * 4, 0x55);
    VxTextureLoadDesc d{};
    d.size = vxTEXTURE_LOAD_DESC_SIZE;
    d.width = d.height = 8;
    d.format = alpha ? k8888 : k565;
    d.levelCount = 1;
    d.levels[0] = px.data();
    VxDriverHandle h = 0;
    EXPECT_EQ(desc_.table.LoadTexture(word_, &h, &d), 0u);
    return h;
  }

  uint32_t SetState(uint32_t id, void* a, void* b = nullptr) {
    return desc_.table.SetState(word_, id, a, b);
  }
  uint32_t PresentMode(uint32_t m) { return SetState(vxDRVSTATE_PRESENT_MODE, &m); }

  // The default priority is the one Group looks up by default, so a batch made from this is found
  // without naming it. The stage block points into the fixture and stays valid for the whole test.
  VxPrimitiveDesc Desc(uint32_t vertices, uint32_t opacity = 255, uint32_t priority = 7) {
    VxPrimitiveDesc d{};
    d.size = vxPRIMITIVE_DESC_SIZE;
    d.kind = vxPRIM_TRIANGLE_LIST;
    d.priority = priority;
    d.opacity = opacity;
    d.vertexCount = vertices;
    d.stages = &stages_[0];
    return d;
  }
  // The number of textures picks the stage block, so a list may hold none, one or two; stages_ has
  // no entry for a third.
  VxPrimitiveDesc Textured(uint32_t vertices, std::vector<VxDriverHandle> t,
                           uint32_t opacity = 255) {
    VxPrimitiveDesc d = Desc(vertices, opacity);
    d.textureCount = uint32_t(t.size());
    for (size_t i = 0; i < t.size(); ++i) d.textures[i] = t[i];
    d.stages = &stages_[t.size()];
    return d;
  }

  // One batch of a triangle list; vertex i gets x = first + i and the depth z(i).
  template <typename Z>
  uint32_t Batch(VxPrimitiveDesc d, Z z, float first = 0, VxBatchBounds b = Box(0, 1, 0, 1, 0)) {
    VxVertexLock lock{};
    // A refusal by Begin or by End both come back as 0, which lets the refusal tests use this
    // helper as well.
    if (!desc_.table.DrawPrimitiveBegin(word_, &d, &lock)) return 0;
    Write(lock, 0, d.vertexCount, z, first);
    return desc_.table.DrawPrimitiveEnd(word_, &lock, &b, d.vertexCount, 0);
  }
  uint32_t Batch(VxPrimitiveDesc d) {
    return Batch(d, [](uint32_t) { return 0.5f; });
  }

  // Fills the positions of one lock. The index i counts inside the lock while from + i is the
  // vertex's number in the batch, so a second lock written with from = 300 starts at x = first +
  // 300. The byte stride is applied before the cast because the positions sit interleaved with the
  // other vertex fields.
  template <typename Z>
  static void Write(const VxVertexLock& l, uint32_t from, uint32_t n, Z z, float first) {
    for (uint32_t i = 0; i < n; ++i) {
      auto* p = reinterpret_cast<float*>(reinterpret_cast<uint8_t*>(l.positions) +
                                         size_t(i) * l.positionStride);
      p[0] = first + float(from + i);
      p[1] = 0;
      p[2] = z(from + i);
    }
  }

  VxD3dSceneBuffer* Buffer() { return c_->scenes->buffers[0]; }
  // Walks the linked groups of the first buffer. The answer is null until a batch or a sort
  // setting has made a group of that priority, so callers check it or record first.
  VxD3dBatchGroup* Group(uint32_t priority = 7) {
    for (VxD3dBatchGroup* g = Buffer()->groups.groups; g; g = g->next)
      if (g->priority == priority) return g;
    return nullptr;
  }
  // Reads through memcpy because the vertices are plain bytes. X takes the float at offset 0 and Z
  // the one at offset 8, so both depend on the position leading the vertex.
  static float X(const VxD3dBatch* b, uint32_t v, uint32_t stride) {
    float f;
    std::memcpy(&f, b->vertices + size_t(v) * stride, 4);
    return f;
  }
  static float Z(const VxD3dBatch* b, uint32_t v, uint32_t stride) {
    float f;
    std::memcpy(&f, b->vertices + size_t(v) * stride + 8, 4);
    return f;
  }
  uint32_t Stride() { return c_->caps->vertex.size; }

  // {blend 0, n stages of modulate over wrap}.
  VxTextureStages stages_[3] = {
      {0, 0, {}},
      {0, 1, {{2, 0, 0, 0}}},
      {0, 2, {{2, 0, 0, 0}, {2, 0, 0, 1}}},
  };
};

// The table fixes the order of the rules. The stencil flag wins over alpha; otherwise an opacity
// below 255 or textures that all have alpha lead to the blended list. Alpha followed by plain
// stays opaque, so looking at the first texture alone would not be enough.
TEST_F(Scene, ListChoiceByOpacityTextureAlphaAndStencil) {
  const VxDriverHandle alpha = Texture(true), plain = Texture(false);
  struct Case {
    std::vector<VxDriverHandle> textures;
    uint32_t opacity, batchFlags;
    int list;  // 0 opaque, 1 blended, 2 stencil
  } cases[] = {
      {{}, 255, 0, 0},
      {{}, 254, 0, 1},
      {{plain}, 255, 0, 0},
      {{alpha}, 255, 0, 1},
      {{alpha, alpha}, 255, 0, 1},
      {{alpha, plain}, 255, 0, 0},
      {{plain}, 100, 0, 1},
      {{alpha}, 255, vxBATCH_STENCIL_VOLUME, 2},
  };
  for (const Case& k : cases) {
    ASSERT_EQ(desc_.table.BeginScene(word_, 0, 0), 1u);
    VxPrimitiveDesc d = Textured(3, k.textures, k.opacity);
    d.batchFlags = k.batchFlags;
    ASSERT_EQ(Batch(d), 1u);
    VxD3dBatchGroup* g = Group();
    ASSERT_NE(g, nullptr);
    const uint32_t counts[3] = {g->opaque.count, g->blended.count, g->stencil.count};
    for (int l = 0; l < 3; ++l)
      EXPECT_EQ(counts[l], l == k.list ? 1u : 0u) << k.opacity << " " << l;
    // With mode 0 the scene is not drawn at its end, and the next case takes the buffer back with
    // empty lists. Each case therefore counts its own batch only.
    ASSERT_EQ(PresentMode(0), 1u);
    ASSERT_EQ(desc_.table.EndScene(word_), 1u);
  }
}

// One batch is written through three locks of 300, 300 and 120 vertices. It must come out as a
// single run of 720, with x equal to the vertex number from 0 to 719 and no gap where one lock
// ends and the next begins.
TEST_F(Scene, LocksOfOneBatchFormOneRun) {
  ASSERT_EQ(PresentMode(0), 1u);
  ASSERT_EQ(desc_.table.BeginScene(word_, 0, 0), 1u);
  VxPrimitiveDesc d = Desc(300);
  VxVertexLock a{}, b{}, c{};
  ASSERT_EQ(desc_.table.DrawPrimitiveBegin(word_, &d, &a), 1u);
  // A second batch cannot open while this one is.
  VxVertexLock other{};
  EXPECT_EQ(desc_.table.DrawPrimitiveBegin(word_, &d, &other), 0u);
  auto z = [](uint32_t) { return 0.25f; };
  Write(a, 0, 300, z, 0);
  // Continue takes the number of vertices written in the old lock, closes it and opens the next
  // one with the same room.
  ASSERT_EQ(desc_.table.DrawPrimitiveContinue(word_, &a, 300, &b), 1u);
  EXPECT_EQ(b.capacity, 300u);
  Write(b, 300, 300, z, 0);
  ASSERT_EQ(desc_.table.DrawPrimitiveContinue(word_, &b, 300, &c), 1u);
  Write(c, 600, 120, z, 0);
  VxBatchBounds box = Box(0, 1, 0, 1, 0);
  ASSERT_EQ(desc_.table.DrawPrimitiveEnd(word_, &c, &box, 120, 0), 1u);
  const VxD3dBatch* batch = Group()->opaque.first;
  ASSERT_NE(batch, nullptr);
  ASSERT_EQ(batch->vertexCount, 720u);
  for (uint32_t i = 0; i < 720; ++i) ASSERT_EQ(X(batch, i, Stride()), float(i));
  EXPECT_EQ(Buffer()->vertices.used, 720u);

  // Nothing written in the last lock: no batch, and the record and room go back.
  VxPrimitiveDesc e = Desc(50);
  ASSERT_EQ(desc_.table.DrawPrimitiveBegin(word_, &e, &a), 1u);
  ASSERT_EQ(desc_.table.DrawPrimitiveEnd(word_, &a, &box, 0, 0), 1u);
  EXPECT_EQ(Group()->opaque.count, 1u);
  EXPECT_EQ(Buffer()->batches.used, 1u);
  EXPECT_EQ(Buffer()->vertices.used, 720u);
  EXPECT_EQ(desc_.table.EndScene(word_), 1u);
}

TEST_F(Scene, OverflowingFrameKeepsEveryVertex) {
  ASSERT_EQ(PresentMode(0), 1u);
  for (int frame = 0; frame < 2; ++frame) {
    ASSERT_EQ(desc_.table.BeginScene(word_, 0, 0), 1u);
    // Frame 0: 20000 vertices in five batches of two locks: the fourth crosses the end of
    // the base block, the fifth grows an overflow block; frame 1: one small batch.
    const uint32_t n = frame == 0 ? 5 : 1;
    for (uint32_t k = 0; k < n; ++k) {
      VxPrimitiveDesc d = Desc(2000);
      VxVertexLock l{}, m{};
      ASSERT_EQ(desc_.table.DrawPrimitiveBegin(word_, &d, &l), 1u);
      const uint32_t locks = frame == 0 ? 2 : 1;
      auto z = [](uint32_t) { return 0.5f; };
      // Batch k starts at x = k * 100000, so batch 1 covers 100000 to 103999. The values stay far
      // below 2^24, where a float still holds whole numbers exactly, so they can be compared for
      // equality and no two batches share one.
      Write(l, 0, 2000, z, float(k * 100000));
      if (locks == 2) {
        ASSERT_EQ(desc_.table.DrawPrimitiveContinue(word_, &l, 2000, &m), 1u);
        Write(m, 2000, 2000, z, float(k * 100000));
      }
      VxBatchBounds box = Box(0, 1, 0, 1, 0);
      ASSERT_EQ(desc_.table.DrawPrimitiveEnd(word_, locks == 2 ? &m : &l, &box, 2000, 0), 1u);
    }
    VxD3dSceneBuffer* s = Buffer();
    // The overflow count belongs to the frame: the small second frame has to read 0 again and use
    // the base block.
    EXPECT_EQ(s->vertices.overflow, frame == 0 ? 1u : 0u);
    uint32_t k = 0;
    for (const VxD3dBatch* b = Group()->opaque.first; b; b = b->next, ++k) {
      const uint32_t count = frame == 0 ? 4000 : 2000;
      ASSERT_EQ(b->vertexCount, count);
      for (uint32_t i = 0; i < count; ++i) ASSERT_EQ(X(b, i, Stride()), float(k * 100000 + i));
      // Batches 0 to 2 fill the first 12000 vertices of the base block. Batch 3 would run from
      // 12000 to 16000 and cross its end, and since a batch is one unbroken run, all 4000 of its
      // vertices must lie outside, including those of its first lock.
      const bool inBase = b->vertices >= s->vertices.base &&
                          b->vertices < s->vertices.base + size_t(vxD3D_VERTEX_CAPACITY) * Stride();
      EXPECT_EQ(inBase, frame == 1 || k < 3) << frame << " " << k;
    }
    EXPECT_EQ(k, n);
    ASSERT_EQ(desc_.table.EndScene(word_), 1u);
  }
}

// The same three vertices are recorded twice, once with the alpha texture first and once with the
// plain one. Both batches land in the opaque list because the second texture has no alpha, which
// is why both are looked up there.
TEST_F(Scene, SetOutsideTheFirstPassAndTheSpecularQuirk) {
  // One stage a pass: the second texture's coordinates go to the extra array.
  c_->caps->stagesPerPass = 1;
  c_->caps->specularQuirk = 1;
  const VxDriverHandle alpha = Texture(true), plain = Texture(false);
  ASSERT_EQ(PresentMode(0), 1u);
  ASSERT_EQ(desc_.table.BeginScene(word_, 0, 0), 1u);
  for (VxDriverHandle first : {alpha, plain}) {
    VxPrimitiveDesc d = Textured(3, {first, plain});
    VxVertexLock a{}, b{};
    ASSERT_EQ(desc_.table.DrawPrimitiveBegin(word_, &d, &a), 1u);
    EXPECT_EQ(a.texCoordStride0, Stride());
    ASSERT_NE(a.texCoords1, nullptr);
    // The extra array holds nothing but coordinate pairs, two 4-byte floats each, while set 0 is
    // stepped by the whole vertex.
    EXPECT_EQ(a.texCoordStride1, 8u);
    // Here i is the slot in the lock and v the vertex's number in the batch. The call put(b, 0, 2)
    // writes slot 0 of the second lock, and the value must come back as e[4], so the extra array
    // has to continue across locks just as the vertices do.
    auto put = [](const VxVertexLock& l, uint32_t i, uint32_t v) {
      l.texCoords1[2 * i] = float(v);
      *reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(l.specular) +
                                   size_t(i) * l.specularStride) = 0x80FFEEDDu;
    };
    put(a, 0, 0), put(a, 1, 1);
    ASSERT_EQ(desc_.table.DrawPrimitiveContinue(word_, &a, 2, &b), 1u);
    put(b, 0, 2);
    VxBatchBounds box = Box(0, 1, 0, 1, 0);
    ASSERT_EQ(desc_.table.DrawPrimitiveEnd(word_, &b, &box, 1, 0), 1u);
  }
  const VxD3dBatch* x = Group()->opaque.first;
  ASSERT_NE(x, nullptr);
  ASSERT_NE(x->next, nullptr);
  for (const VxD3dBatch* batch : {x, static_cast<const VxD3dBatch*>(x->next)}) {
    // Two stages at one stage a pass give two passes.
    EXPECT_EQ(batch->passCount, 2u);
    EXPECT_EQ(batch->texCoordMask, 1u);
    ASSERT_NE(batch->extraTexCoords[1], nullptr);
    const auto* e = reinterpret_cast<const float*>(batch->extraTexCoords[1]);
    for (uint32_t i = 0; i < 3; ++i) {
      EXPECT_EQ(e[2 * i], float(i));
      uint32_t sp;
      std::memcpy(&sp, batch->vertices + size_t(i) * Stride() + c_->caps->vertex.specular, 4);
      // The quirk clears the colour of the specular word when the first texture has alpha.
      EXPECT_EQ(sp, batch->textures[0]->flags & vxD3DTEX_ALPHA ? 0x80000000u : 0x80FFEEDDu);
    }
  }
  ASSERT_EQ(desc_.table.EndScene(word_), 1u);
}

// Takes one buffer through recording, ready, taken back, drawn and free. Each step starts from the
// state the step before left, so the blocks cannot be reordered or run alone.
TEST_F(Scene, RingAndRefusals) {
  ASSERT_EQ(PresentMode(0), 1u);
  ASSERT_EQ(desc_.table.BeginScene(word_, 0, vxSCENE_CLEAR_COLOUR), 1u);
  // A scene is being recorded: no second buffer.
  EXPECT_EQ(desc_.table.BeginScene(word_, 0, 0), 0u);
  ASSERT_EQ(Batch(Desc(3)), 1u);
  // Refused blocks record nothing: blend mode outside the table, three stages.
  VxTextureStages bad{99, 0, {}};
  VxPrimitiveDesc d = Desc(3);
  d.stages = &bad;
  EXPECT_EQ(Batch(d), 0u);
  VxTextureStages three{0, 3, {}};
  d.stages = &three;
  EXPECT_EQ(Batch(d), 0u);
  EXPECT_EQ(Buffer()->batches.used, 1u);
  ASSERT_EQ(desc_.table.EndScene(word_), 1u);
  // Kept before the next BeginScene, which gives the same buffer a new sequence number.
  const uint32_t first = Buffer()->sequence;
  EXPECT_EQ(c_->scenes->readyCount, 1u);
  // Mode 0: the next scene takes the ready buffer back, its batch never drawn.
  ASSERT_EQ(desc_.table.BeginScene(word_, 0, vxSCENE_PRESENT), 1u);
  EXPECT_EQ(c_->scenes->readyCount, 0u);
  // Taking the ready buffer back reset the scene-ready event.
  EXPECT_EQ(VxD3dEventsWait(&c_->events, vxD3D_EVENT_SCENE_READY, 0), 0u);
  EXPECT_EQ(Buffer()->sequence, first + 1);
  // The flags are replaced, not added to: the clear flag of the first scene must be gone.
  EXPECT_EQ(Buffer()->flags, uint32_t(vxSCENE_PRESENT));
  EXPECT_EQ(Group()->opaque.count, 0u);
  // An index past the batch's vertices is refused.
  VxPrimitiveDesc x = Desc(3);
  x.kind |= vxPRIM_INDEXED;
  x.indexCount = 3;
  VxVertexLock l{};
  ASSERT_EQ(desc_.table.DrawPrimitiveBegin(word_, &x, &l), 1u);
  // Three vertices allow the indexes 0 to 2, so 3 is the smallest one out of range. The indexes
  // are written after Begin, so End is where they can be checked.
  l.indices[0] = 0, l.indices[1] = 1, l.indices[2] = 3;
  VxBatchBounds box = Box(0, 1, 0, 1, 0);
  EXPECT_EQ(desc_.table.DrawPrimitiveEnd(word_, &l, &box, 3, 3), 0u);
  EXPECT_EQ(Group()->opaque.count, 0u);
  // Mode 2 takes the scene through drawing and back to the free buffers.
  ASSERT_EQ(PresentMode(2), 1u);
  // The mode was changed while this scene was being recorded, and it is the mode at the end of the
  // scene that decides whether it is drawn.
  ASSERT_EQ(desc_.table.EndScene(word_), 1u);
  EXPECT_EQ(c_->scenes->readyCount, 0u);
  EXPECT_EQ(c_->scenes->free[0], Buffer());
  EXPECT_EQ(VxD3dEventsWait(&c_->events, vxD3D_EVENT_SCENE_READY, 0), 0u);  // drawn at once
  // The end of a scene left ready signals the scene-ready event.
  ASSERT_EQ(PresentMode(0), 1u);
  ASSERT_EQ(desc_.table.BeginScene(word_, 0, 0), 1u);
  ASSERT_EQ(desc_.table.EndScene(word_), 1u);
  EXPECT_EQ(VxD3dEventsWait(&c_->events, vxD3D_EVENT_SCENE_READY, 0), vxD3D_EVENT_SCENE_READY);
}

TEST_F(Scene, StateSetsAndSortSettings) {
  const VxDriverHandle t1 = Texture(true), t2 = Texture(true);
  uint32_t priority = 7, out[2] = {9, 9};
  // No batch or setting has made a group of priority 7 yet, so asking for its sort settings is
  // refused.
  EXPECT_EQ(desc_.table.GetState(word_, vxDRVSTATE_SORT, &priority, out), 0u);
  ASSERT_EQ(PresentMode(0), 1u);
  ASSERT_EQ(desc_.table.BeginScene(word_, 0, 0), 1u);
  ASSERT_EQ(Batch(Textured(3, {t1})), 1u);
  ASSERT_EQ(Batch(Textured(3, {t2})), 1u);
  ASSERT_EQ(Batch(Textured(3, {t1})), 1u);
  // A changed state block makes a new set.
  uint32_t off = 0;
  ASSERT_EQ(desc_.table.SetRenderState(word_, vxRS_DEPTH_WRITE, &off), 1u);
  ASSERT_EQ(Batch(Textured(3, {t1})), 1u);
  std::vector<uint32_t> ids;
  for (const VxD3dBatch* b = Group()->blended.first; b; b = b->next) ids.push_back(b->stateSet);
  // Sets are numbered by first use and found again: t1 makes 0, t2 makes 1, the second t1 reuses
  // 0, and t1 with depth writes off makes 2. Both the textures and the render state therefore tell
  // sets apart.
  EXPECT_EQ(ids, (std::vector<uint32_t>{0, 1, 0, 2}));
  // A new group has kind 0 and mode 1; settings stay with the group across frames.
  ASSERT_EQ(desc_.table.GetState(word_, vxDRVSTATE_SORT, &priority, out), 1u);
  EXPECT_EQ(out[0], 0u);
  EXPECT_EQ(out[1], 1u);
  uint32_t settings[2] = {vxD3DSORT_TRIANGLE, 0};
  uint32_t other = 99;
  // No batch has used priority 99, yet storing settings for it succeeds, while reading an unknown
  // priority is refused. The read in the next scene proves that the group was kept although it
  // never held a batch.
  ASSERT_EQ(SetState(vxDRVSTATE_SORT, &other, settings), 1u);
  ASSERT_EQ(desc_.table.EndScene(word_), 1u);
  ASSERT_EQ(desc_.table.BeginScene(word_, 0, 0), 1u);
  ASSERT_EQ(desc_.table.GetState(word_, vxDRVSTATE_SORT, &other, out), 1u);
  EXPECT_EQ(out[0], uint32_t(vxD3DSORT_TRIANGLE));
  EXPECT_EQ(out[1], 0u);
  // The groups outlive the frame but the state sets do not; their numbering starts again at 0 with
  // each scene.
  EXPECT_EQ(Buffer()->stateSets.count, 0u);
  ASSERT_EQ(desc_.table.EndScene(word_), 1u);
}

// Checks that single triangles from different batches are put in depth order and then cut into new
// batches wherever the state changes. The settings are stored before the scene begins, which
// already makes the group the batches will join.
TEST_F(Scene, TriangleSortOrdersAndRegroups) {
  const VxDriverHandle t1 = Texture(true), t2 = Texture(true);
  uint32_t priority = 7, settings[2] = {vxD3DSORT_TRIANGLE, vxD3DSORT_FAR_FIRST};
  ASSERT_EQ(SetState(vxDRVSTATE_SORT, &priority, settings), 1u);
  ASSERT_EQ(PresentMode(0), 1u);
  ASSERT_EQ(desc_.table.BeginScene(word_, 0, 0), 1u);
  // Batch A's triangles at depth sums 0.3, 0.9, 1.5; B's at 0.6, 1.2: fractions apart,
  // they interleave A B A B A from far to near.
  auto za = [](uint32_t v) { return 0.1f + 0.2f * float(v / 3); };
  auto zb = [](uint32_t v) { return 0.2f + 0.2f * float(v / 3); };
  ASSERT_EQ(Batch(Textured(9, {t1}), za, 0), 1u);
  ASSERT_EQ(Batch(Textured(6, {t2}), zb, 100), 1u);
  VxPrimitiveDesc strip = Textured(4, {t1});
  strip.kind = vxPRIM_TRIANGLE_STRIP;
  ASSERT_EQ(Batch(strip, za, 200), 1u);
  ASSERT_EQ(desc_.table.EndScene(word_), 1u);
  VxD3dSortCounts counts{};
  // The scene is ready but undrawn, so the sort is run by hand here, and the lists below are read
  // in their new order.
  VxD3dPrepareScene(Buffer(), &counts);
  // The 9 and 6 vertices give 3 + 2 = 5 triangles. The strip counts among the 3 batches that go in
  // but adds no triangle. Neighbours in the sorted order come from different textures each time,
  // so nothing can be joined and 5 batches come out.
  EXPECT_EQ(counts.triangles, 5u);
  EXPECT_EQ(counts.batchesIn, 3u);
  EXPECT_EQ(counts.batchesOut, 5u);
  std::vector<float> firstX;
  float last = 1e9f;
  for (const VxD3dBatch* b = Group()->blended.first; b; b = b->next) {
    EXPECT_EQ(b->kind, uint32_t(vxPRIM_TRIANGLE_LIST));
    EXPECT_EQ(b->vertexCount, 3u);
    const float sum = Z(b, 0, Stride()) + Z(b, 1, Stride()) + Z(b, 2, Stride());
    EXPECT_LT(sum, last);
    last = sum;
    firstX.push_back(X(b, 0, Stride()));
  }
  // The strip (x from 200) is gone.
  EXPECT_EQ(firstX, (std::vector<float>{6, 103, 3, 100, 0}));
}

// The present mode is left as a fresh device has it, since the scenes must really be drawn to be
// counted. The depths 0.9 and 0.8 against 0.2 and 0.1 keep each batch's triangles together, so the
// sort gives 2 runs and not 4.
TEST_F(Scene, DrawnScenesReachTheStatistics) {
  const VxDriverHandle t1 = Texture(true), t2 = Texture(true);
  uint32_t priority = 7, settings[2] = {vxD3DSORT_TRIANGLE, vxD3DSORT_FAR_FIRST};
  ASSERT_EQ(SetState(vxDRVSTATE_SORT, &priority, settings), 1u);
  // Two scenes in present mode 2: 4 sorted triangles from 2 batches into 2 runs, then none.
  for (int scene = 0; scene < 2; ++scene) {
    ASSERT_EQ(desc_.table.BeginScene(word_, 0, 0), 1u);
    if (scene == 0) {
      ASSERT_EQ(Batch(Textured(6, {t1}), [](uint32_t v) { return v < 3 ? 0.9f : 0.8f; }), 1u);
      ASSERT_EQ(Batch(Textured(6, {t2}), [](uint32_t v) { return v < 3 ? 0.2f : 0.1f; }), 1u);
    }
    ASSERT_EQ(desc_.table.EndScene(word_), 1u);
  }
  uint32_t w[20] = {vxD3D_STATISTICS_SIZE};
  // A marker in a word the call does not fill: it has to come back unchanged.
  w[7] = 0xABCD;
  ASSERT_EQ(desc_.table.GetState(word_, vxDRVSTATE_STATISTICS, w, nullptr), 1u);
  EXPECT_EQ(w[7], 0xABCDu);
  // Each of the two pass walks counts the 2 batches and their 4 triangles; the pass-0 walk
  // binds the two 8 x 8 x 4-byte textures.
  EXPECT_EQ(w[3], 4u);    // (8 + 0) / 2
  EXPECT_EQ(w[4], 2u);    // (4 + 0) / 2
  EXPECT_EQ(w[5], 1u);    // (2 + 0) / 2
  EXPECT_EQ(w[6], 256u);  // (512 + 0) / 2
  // Words 8 to 10 hold the sort's own counts, 4 triangles, 2 batches in and 2 runs out. They are
  // taken once a scene and not once a pass walk, then halved over the two scenes.
  EXPECT_EQ(w[8], 2u);    // (4 + 0) / 2
  EXPECT_EQ(w[9], 1u);    // (2 + 0) / 2
  EXPECT_EQ(w[10], 1u);   // (2 + 0) / 2
}

TEST_F(Scene, TriangleSortOfALongBatchDoesNotWrap) {
  uint32_t priority = 7, settings[2] = {vxD3DSORT_TRIANGLE, vxD3DSORT_FAR_FIRST};
  ASSERT_EQ(SetState(vxDRVSTATE_SORT, &priority, settings), 1u);
  ASSERT_EQ(PresentMode(0), 1u);
  ASSERT_EQ(desc_.table.BeginScene(word_, 0, 0), 1u);
  // The last triangle starts at vertex 66003, which does not fit in 16 bits: cut to 16 bits it
  // would become 467 and the sort would copy the wrong triangle.
  const uint32_t n = 66006;  // 22002 triangles; the last one is the farthest
  ASSERT_EQ(Batch(
                Desc(n, 128), [n](uint32_t v) { return v >= n - 3 ? 1.0f : 0.001f; }, 0),
            1u);
  ASSERT_EQ(desc_.table.EndScene(word_), 1u);
  VxD3dSortCounts counts{};
  VxD3dPrepareScene(Buffer(), &counts);
  const VxD3dBatch* b = Group()->blended.first;
  ASSERT_NE(b, nullptr);
  // All triangles share one state set, so the sorted result stays a single batch with every
  // vertex. Opacity 128 is what puts this untextured batch in the blended list.
  ASSERT_EQ(b->vertexCount, n);
  EXPECT_EQ(X(b, 0, Stride()), float(n - 3));
  EXPECT_EQ(X(b, 1, Stride()), float(n - 2));
  // Equal depths keep their order.
  EXPECT_EQ(X(b, 3, Stride()), 0.0f);
}

TEST_F(Scene, TextureGroupingKeepsFirstAppearances) {
  const VxDriverHandle a = Texture(false), b = Texture(false);
  ASSERT_EQ(PresentMode(0), 1u);
  ASSERT_EQ(desc_.table.BeginScene(word_, 0, 0), 1u);
  // Batch i has x = 10 * i, so the result reads as batch numbers. Batches with equal textures
  // gather where the first of them stood: a at 0 and 20, b at 10 and 40, no texture at 30 and 60,
  // then the pair at 50, which does not join a although it starts with it.
  const std::vector<std::vector<VxDriverHandle>> order = {{a}, {b}, {a}, {}, {b}, {a, b}, {}};
  for (size_t i = 0; i < order.size(); ++i)
    ASSERT_EQ(Batch(
                  Textured(3, order[i]), [](uint32_t) { return 0.5f; }, float(i * 10)),
              1u);
  ASSERT_EQ(desc_.table.EndScene(word_), 1u);
  VxD3dPrepareScene(Buffer(), nullptr);
  std::vector<float> got;
  for (const VxD3dBatch* x = Group()->opaque.first; x; x = x->next)
    got.push_back(X(x, 0, Stride()));
  EXPECT_EQ(got, (std::vector<float>{0, 20, 10, 40, 30, 60, 50}));
}

// ---- cluster sort over hand-made batches -----------------------------------------------

class Clusters : public ::testing::Test {
 protected:
  // The linear memory is set up before the sorter is created and released after it is destroyed,
  // so whatever the sorter holds from it stays valid for the sorter's whole life.
  void SetUp() override {
    VxD3dLinearMemorySetup setup{1 << 20, 0};
    ASSERT_EQ(VxD3dLinearMemoryInit(&setup), 1);
    sorter_ = VxD3dClusterSorterCreate();
    ASSERT_NE(sorter_, nullptr);
  }
  void TearDown() override {
    VxD3dClusterSorterDestroy(sorter_);
    VxD3dLinearMemoryRelease();
  }
  // Sorts batches with the boxes and answers their numbers in the new order.
  std::vector<int> Sort(const std::vector<VxBatchBounds>& boxes, uint32_t mode) {
    // The vector gets its full size before the list links its elements; growing it later would
    // move them and leave the links dangling. Since the sort only relinks, a batch's distance from
    // the start of the vector is still its original number.
    batches_.assign(boxes.size(), VxD3dBatch{});
    VxD3dBatchList list{};
    for (size_t i = 0; i < boxes.size(); ++i) {
      batches_[i].bounds = boxes[i];
      VxD3dBatchListAppend(&list, &batches_[i]);
    }
    EXPECT_EQ(VxD3dClusterSort(sorter_, &list, mode), 1u);
    std::vector<int> out;
    for (VxD3dBatch* b = list.first; b; b = b->next) out.push_back(int(b - batches_.data()));
    EXPECT_EQ(list.count, boxes.size());
    return out;
  }
  VxD3dClusterSorter* sorter_ = nullptr;
  std::vector<VxD3dBatch> batches_;
};

// The clusters are formed from the x and y extents, and depth orders batches only inside one. The
// tied merge has its own row because it does not give the newest first: three equal depths come
// out as 0, 2, 1, and a change to how clusters are joined would show there.
TEST_F(Clusters, Table) {
  struct Case {
    const char* name;
    std::vector<VxBatchBounds> boxes;
    std::vector<int> farFirst;
  } cases[] = {
      // Disjoint: the later-created cluster first, whatever the depths.
      {"disjoint", {Box(0, 1, 0, 1, 0.9f), Box(5, 6, 0, 1, 0.1f)}, {1, 0}},
      // Overlapping: descending minimum z; equal z puts the newer first.
      {"overlap", {Box(0, 2, 0, 2, 0.2f), Box(1, 3, 1, 3, 0.7f), Box(0, 1, 0, 1, 0.2f)}, {1, 2, 0}},
      // Touching counts as overlapping.
      {"touching", {Box(0, 1, 0, 1, 0.1f), Box(1, 2, 0, 1, 0.5f)}, {1, 0}},
      // A and C apart, then B over both: one cluster of the three.
      {"merge", {Box(0, 1, 0, 1, 0.5f), Box(4, 5, 0, 1, 0.9f), Box(0, 5, 0, 1, 0.1f)}, {1, 0, 2}},
      {"merge ties",
       {Box(0, 1, 0, 1, 0.5f), Box(4, 5, 0, 1, 0.5f), Box(0, 5, 0, 1, 0.5f)},
       {0, 2, 1}},
  };
  for (const Case& k : cases) {
    EXPECT_EQ(Sort(k.boxes, vxD3DSORT_FAR_FIRST), k.farFirst) << k.name;
    // Mode 0 must give the exact mirror, ties and cluster order included: the overlap row turns
    // from 1, 2, 0 into 0, 2, 1.
    std::vector<int> reversed(k.farFirst.rbegin(), k.farFirst.rend());
    EXPECT_EQ(Sort(k.boxes, 0), reversed) << k.name;
  }
}

TEST_F(Clusters, ManyBatchesGrowTheClusterArrays) {
  std::vector<VxBatchBounds> boxes;
  // 37 and 150 share no factor, so the 150 depths are all different and arrive well shuffled. All
  // these boxes cover the same area and form one cluster.
  for (int i = 0; i < 150; ++i) boxes.push_back(Box(0, 1, 0, 1, float((i * 37) % 150) / 150.0f));
  boxes.push_back(Box(10, 11, 0, 1, 0.5f));
  const std::vector<int> order = Sort(boxes, vxD3DSORT_FAR_FIRST);
  ASSERT_EQ(order.size(), boxes.size());
  // Box 150 lies apart at x = 10 and forms the later cluster, so it leads despite its middling
  // depth of 0.5. The loop starts at 2 to leave it out of the comparison.
  EXPECT_EQ(order[0], 150);
  for (size_t i = 2; i < order.size(); ++i)
    EXPECT_GE(boxes[size_t(order[i - 1])].minZ, boxes[size_t(order[i])].minZ);
}

// ---- passes and statistics -------------------------------------------------------------

TEST(ScenePasses, Table) {
  // An operation marked 1 works as a stage, one marked 2 needs a pass of its own and one marked 0
  // is refused. The limit of one stage a pass makes the second stage of a block move to another
  // pass, and more than two passes are refused.
  VxD3dCaps caps{};
  for (uint32_t& m : caps.blendModes) m = 1;
  for (uint32_t& o : caps.operations) o = 1;
  // Only addressing modes 0 and 1 are allowed, so the row that uses 2 fails for that alone.
  caps.addressModes[0] = caps.addressModes[1] = 1;
  caps.stagesPerPass = 1;
  caps.operations[7] = 2;  // only through an extra pass, and it has no fallback
  caps.operations[6] = 0;
  caps.operations[5] = 2;  // only through an extra pass, under fallback 4
  struct Case {
    VxTextureStages block;
    uint32_t ok, passes, stages0;
    uint32_t blend1;
  } cases[] = {
      {{0, 0, {}}, 1, 1, 0, 0},
      {{0, 1, {{2, 0, 0, 0}}}, 1, 1, 1, 0},
      // Two stages on a one-stage device: the second becomes a texture-only pass.
      {{0, 2, {{2, 0, 0, 0}, {3, 1, 1, 1}}}, 1, 2, 1, vxD3dStageOps[3].fallback},
      // A first stage that needs its own pass leaves pass 0 without stages.
      {{0, 1, {{5, 1, 1, 1}}}, 1, 2, 0, vxD3dStageOps[5].fallback},
      // ... and a second stage after it would need a third pass.
      {{0, 2, {{5, 0, 0, 0}, {2, 0, 0, 1}}}, 0, 0, 0, 0},
      {{0, 2, {{2, 0, 0, 0}, {7, 0, 0, 1}}}, 0, 0, 0, 0},
      {{0, 1, {{6, 0, 0, 0}}}, 0, 0, 0, 0},
      {{0, 1, {{2, 0, 1, 0}}}, 0, 0, 0, 0},  // arguments differ, no independent addressing
      {{0, 1, {{2, 2, 2, 0}}}, 0, 0, 0, 0},  // addressing mode not supported
      {{7, 0, {}}, 0, 0, 0, 0},
  };
  for (const Case& k : cases) {
    VxD3dPass p[2];
    uint32_t n = 0;
    ASSERT_EQ(VxD3dBuildPasses(caps, k.block, p, &n), k.ok) << k.block.stages[1].operation;
    // For a refused block only the answer is compared; the passes and their count are not looked
    // at.
    if (!k.ok) continue;
    EXPECT_EQ(n, k.passes);
    EXPECT_EQ(p[0].stageCount, k.stages0);
    if (n == 2) {
      // The moved stage's own operation gives way to operation 1, and its effect is carried by the
      // fallback blend mode of the pass. Argument and coordinate set are 1 as in the rows' moved
      // stages.
      EXPECT_EQ(p[1].blendMode, k.blend1);
      EXPECT_EQ(p[1].stages[0].operation, 1u);
      EXPECT_EQ(p[1].stages[0].argument1, 1u);
      EXPECT_EQ(p[1].stages[0].texCoordSet, 1u);
    }
  }
}

TEST(SceneStats, RatesAndAverages) {
  VxD3dContext c{};
  ASSERT_EQ(VxD3dStatsCreate(&c), 1u);
  VxD3dStats* s = c.stats;
  // Rates over at least 200 ms.
  VxD3dStatsSceneSubmitted(s, 100);
  EXPECT_EQ(s->submit.rate, 0.0f);
  VxD3dStatsSceneSubmitted(s, 150);
  VxD3dStatsSceneSubmitted(s, 250);
  // The time runs from 0, so 100 and 150 are too early and 250 is the first to pass 200 ms. Three
  // scenes have been counted by then: 3 * 1000 / 250 = 12 a second.
  EXPECT_FLOAT_EQ(s->submit.rate, 3 * 1000.0f / 250.0f);
  // Averages over the records in use, then over all 16 once the history wraps.
  EXPECT_EQ(VxD3dStatsAverages(s).triangles, 0u);
  // With no finished frame the averages had to be 0. Each round then opens a record, writes to the
  // current one and closes it.
  for (uint32_t f = 1; f <= 20; ++f) {
    VxD3dStatsBeginFrame(s);
    VxD3dStatsCurrent(s)->triangles = f;
    VxD3dStatsEndFrame(s);
    if (f == 3) {
      // Three records hold 1, 2 and 3: the sum 6 is divided by 3, not by the 16 places of the
      // history.
      EXPECT_EQ(VxD3dStatsAverages(s).triangles, 2u);
    }
  }
  // After 20 frames the first four are overwritten and 5 to 20 remain. Their sum is 200, and 200 /
  // 16 = 12.5 is cut to 12 by the whole-number division.
  EXPECT_EQ(VxD3dStatsAverages(s).triangles, (5u + 20u) * 16u / 2u / 16u);
  VxD3dStatsDestroy(&c);
  EXPECT_EQ(c.stats, nullptr);
}

}  // namespace
