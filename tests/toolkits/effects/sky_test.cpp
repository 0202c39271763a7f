// The sky: the rows of "[SkySin section]" into the creation record (colours truncated, names
// bounded at 16 characters), the dome's shape and winding for the main and the mirrored dome,
// refused segment counts and textures, the u drift with pause and resume and its re-basing,
// and drawing around the active camera with depth writes off and restored.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/vxtimer.h"
#include "engine/graphics/vximmmesh.h"
#include "engine/toolkits/effects/vxsky.h"
#include "tests/toolkits/render_fixture.h"
#include "tools/datakit/imagewriters.h"
#include "tools/datakit/skywriters.h"

namespace {

using datakit::SkySinData;

// Fixture with one camera of id 50, the id that Make hands to the sky, and the clock at 5000.
// Tests drive a sky by absolute times, so the time that counts is the difference between two
// updates. The camera is made with VxCameraObjectCreate and does not show in VxObjectGetCount,
// which a later test expects to be 0 while the camera lives.
class Sky : public rendertest::Render {
 protected:
  void SetUp() override {
    Render::SetUp();
    ASSERT_EQ(VxSkySinSystemOpen(), 1);
    Put("sky.bmp", datakit::WriteBmp24(8, 8, std::vector<uint8_t>(8 * 8 * 3, 0x60)));
    Put("skyrefl.bmp", datakit::WriteBmp24(8, 8, std::vector<uint8_t>(8 * 8 * 3, 0x30)));
    camera_ = VxCameraObjectCreate(VxCameraObjectGetTypeId(), nullptr);
    ASSERT_NE(camera_, nullptr);
    camera_->id = 50;
    VxCameraViewport vp{0, 0, 200, 100};
    VxObjectSend(&camera_->header, vxOBJMSG_CAMERA_SET_VIEWPORT, reinterpret_cast<uintptr_t>(&vp),
                 0);
    VxCameraObjectSetActive(camera_, 1);
    VxTimerSetTime(5000);
  }
  // Objects go before the system that registered their type is closed. The camera is destroyed on
  // its own, and it is null if SetUp stopped at an earlier assertion.
  void CloseToolkits() override {
    VxObjectDestroyAll();
    if (camera_) VxObjectDestroy(&camera_->header);
    VxSkySinSystemClose();
  }
  void Table(const SkySinData& d) { LoadTable("sky.csv", datakit::SkySinTable(d)); }
  // The sky of the table, created as the game does.
  VxSkySinObject* Make(const SkySinData& d, uint32_t reflection = 0) {
    // VxSkySinCreate returns 1 even when it made no sky, so its result says nothing about success.
    // The current sky is what tells: null means the creation was refused, and callers must check
    // it.
    Table(d);
    EXPECT_EQ(VxSkySinCreate(50, 7, reflection), 1);
    return VxSkySinGetCurrent();
  }
  // One sky made and destroyed, so the pools have grown before the heap is counted.
  void Warm() {
    // The table is dropped as well as the sky, so a unit count taken afterwards holds neither. The
    // reflection is asked for so that both domes have passed through the pools.
    VxSkySinObject* s = Make(SkySinData{}, 1);
    ASSERT_NE(s, nullptr);
    Update(1);
    VxObjectDestroy(&s->header);
    VxTableListDestroyAll();
  }
  static void Update(uint32_t now) {
    VxTimerSetTime(now);
    VxObjectUpdateAll();
  }
  // A copy in vertex order, so that u before and after an update can be compared although the mesh
  // is changed in place.
  static std::vector<float> Us(const VxImmMesh* m) {
    std::vector<float> u;
    for (uint32_t k = 0; k < m->vertexCount; ++k) u.push_back(m->texChannels[0][k].u);
    return u;
  }
  VxCameraObject* camera_ = nullptr;
};

TEST_F(Sky, TheSectionRowsFillTheRecord) {
  SkySinData d;
  d.texture = "abcdefghijklmnop";  // 16 characters: no room for a terminator
  d.reflectionTexture = "far_too_long_a_texture_name.bmp";
  d.opacity = 0.75f;
  d.colour[0] = 0.5f;
  d.colour[1] = 1.0f;
  d.colour[2] = 0.1f;
  d.specular[0] = 2.0f;  // beyond 1 stays a full byte
  d.specular[1] = -1.0f;
  d.specular[2] = 0.0f;
  d.segments = "12";
  d.textureSpeed = -0.002f;
  Table(d);
  VxSkySinParams p{};
  ASSERT_EQ(VxSkySinReadParams(&p), 1);
  // memcmp over 16 bytes, because a name that fills the field has no terminator and a string
  // comparison would read past it.
  EXPECT_EQ(std::memcmp(p.textureName, "abcdefghijklmnop", 16), 0);
  EXPECT_EQ(std::memcmp(p.reflectionTextureName, "far_too_long_a_t", 16), 0);
  EXPECT_FLOAT_EQ(p.opacity, 0.75f);
  // Truncated, not rounded: 0.5 * 255 = 127.5 gives 0x7F and 0.1 * 255 = 25.5 gives 0x19. A colour
  // row that is present brings alpha 0xFF.
  EXPECT_EQ(p.colour, 0xFF7FFF19u);
  // Clamped before the conversion: 2.0 becomes 0xFF and -1.0 becomes 0x00, so neither spills into
  // a neighbouring byte.
  EXPECT_EQ(p.specular, 0xFFFF0000u);
  EXPECT_FLOAT_EQ(p.side, 1000.0f);
  EXPECT_EQ(p.segments, 12u);
  EXPECT_FLOAT_EQ(p.maxTexCoord, 4.0f);
  EXPECT_FLOAT_EQ(p.minHeight, 50.0f);
  EXPECT_FLOAT_EQ(p.maxHeight, 150.0f);
  EXPECT_FLOAT_EQ(p.textureSpeed, -0.002f);

  // The first table has to go, or the rows left out below could still be found in it.
  VxTableListDestroyAll();
  d.omit = {"SkyColor", "SkyOpacity", "SkyTextureName"};
  Table(d);
  VxSkySinParams q{};
  ASSERT_EQ(VxSkySinReadParams(&q), 1);
  EXPECT_EQ(q.colour, 0u);  // black with alpha 0
  EXPECT_EQ(q.opacity, 0.0f);
  EXPECT_EQ(q.textureName[0], 0);
}

// strtof reads "nan", "inf" and overflowing numbers: such a cell keeps the value the record
// had, and the dome made from the rest is finite everywhere.
TEST_F(Sky, CellsThatAreNotFiniteKeepTheValue) {
  // Each row key is paired with a pointer to the record's member it fills, so one loop can spoil
  // one cell at a time and look at just that field.
  const struct {
    const char* key;
    float VxSkySinParams::*field;
  } rows[] = {{"SkySideInMeters", &VxSkySinParams::side},
              {"SkyMaxTexCoord", &VxSkySinParams::maxTexCoord},
              {"SkyMinHeight", &VxSkySinParams::minHeight},
              {"SkyMaxHeight", &VxSkySinParams::maxHeight},
              {"SkyTextureSpeed", &VxSkySinParams::textureSpeed},
              {"SkyOpacity", &VxSkySinParams::opacity}};
  // "1e39" is a plain number but above the largest float, about 3.4e38, so strtof returns infinity
  // for it.
  for (const char* bad : {"nan", "inf", "-inf", "1e39"}) {
    for (const auto& r : rows) {
      SCOPED_TRACE(std::string(r.key) + " " + bad);
      VxTableListDestroyAll();
      SkySinData d;
      d.cells[r.key] = {bad};
      Table(d);
      VxSkySinParams p{};
      // 7 rather than 0, so a reader that cleared the field instead of leaving it alone would be
      // noticed.
      p.*r.field = 7.0f;
      ASSERT_EQ(VxSkySinReadParams(&p), 1);
      EXPECT_EQ(p.*r.field, 7.0f);
      // The game's own record starts from zeros.
      VxTableListDestroyAll();
      // Here the spoiled field stays 0, for example a side or a texture range of 0, and the
      // vertices computed from it must still be finite.
      VxSkySinObject* s = Make(d);
      // A refused sky is accepted for these cells; what is checked is that a sky which does get
      // made has finite vertices.
      if (!s) continue;
      Update(5001);
      for (const VxImmMesh* m : {s->dome}) {
        for (uint32_t k = 0; k < m->vertexCount; ++k) {
          const VxVector& v = m->positions[k];
          ASSERT_TRUE(std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z)) << k;
          ASSERT_TRUE(std::isfinite(m->texChannels[0][k].u)) << k;
          ASSERT_TRUE(std::isfinite(m->texChannels[0][k].v)) << k;
        }
      }
      VxObjectDestroy(&s->header);
    }
  }
}

TEST_F(Sky, TheDomeRisesFromTheEdgesAndTheMirrorIsBelow) {
  struct Case {
    const char* segments;
    float minHeight, maxHeight;
  };
  // One segment has four corners and no inner vertex. Two segments have a single inner vertex,
  // exactly at the centre. Five have inner vertices but none at the centre, and the edge lies
  // below zero.
  const Case cases[] = {{"1", 50, 150}, {"2", 50, 150}, {"5", -10, 30}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.segments);
    VxTableListDestroyAll();
    SkySinData d;
    d.segments = c.segments;
    d.minHeight = c.minHeight;
    d.maxHeight = c.maxHeight;
    d.side = 100.0f;
    d.maxTexCoord = 3.0f;
    d.colour[0] = 1.0f;
    VxSkySinObject* s = Make(d, 1);
    ASSERT_NE(s, nullptr);
    const uint32_t n = uint32_t(std::atoi(c.segments));
    const VxImmMesh* m = s->dome;
    const VxImmMesh* r = s->reflection;
    ASSERT_NE(r, nullptr);
    ASSERT_EQ(m->vertexCount, (n + 1) * (n + 1));
    ASSERT_EQ(m->triangleCount, 2 * n * n);
    // The priority is the second argument that Make passes to VxSkySinCreate.
    EXPECT_EQ(m->renderPriority, 7u);
    EXPECT_EQ(m->flags & 3u, 0u);  // opaque at alpha 1.0
    char name[64];
    VxMaterialGetName(m->material, name);
    EXPECT_STREQ(name, "SkySin material");
    VxMaterialGetName(r->material, name);
    EXPECT_STREQ(name, "SkySin reflection material");
    // Without a reflection texture name the mirror shows the main texture.
    EXPECT_EQ(r->material->textures[0], m->material->textures[0]);
    for (uint32_t i = 0; i <= n; ++i)
      for (uint32_t j = 0; j <= n; ++j) {
        // Vertices run row by row, i along z and j along x. With n = 2 the centre is i = j = 1, so
        // k = 1 * 3 + 1 = 4, at x = z = 0 with u = v = 1.5.
        const uint32_t k = i * (n + 1) + j;
        const bool edge = i == 0 || j == 0 || i == n || j == n;
        const VxVector& p = m->positions[k];
        EXPECT_FLOAT_EQ(p.x, -50.0f + 100.0f * float(j) / float(n));
        EXPECT_FLOAT_EQ(p.z, -50.0f + 100.0f * float(i) / float(n));
        if (edge) {
          EXPECT_FLOAT_EQ(p.y, c.minHeight) << k;
        }
        // Only an even count has a vertex at the centre; with an odd one the top of the dome falls
        // between vertices, so just the bounds below apply.
        if (2 * i == n && 2 * j == n) {
          EXPECT_FLOAT_EQ(p.y, c.maxHeight);
        }
        EXPECT_GE(p.y, c.minHeight - 1e-3f);
        EXPECT_LE(p.y, c.maxHeight + 1e-3f);
        EXPECT_FLOAT_EQ(r->positions[k].y, -p.y);
        EXPECT_FLOAT_EQ(m->texChannels[0][k].u, 3.0f * float(j) / float(n));
        EXPECT_FLOAT_EQ(m->texChannels[0][k].v, 3.0f * float(i) / float(n));
        EXPECT_EQ(m->colours[k], 0xFFFFFFFFu);
      }
    // The first quad: (a, a + 1, b) (a + 1, b + 1, b) above, the opposite winding below.
    const uint16_t b = uint16_t(n + 1);
    const std::vector<uint16_t> top(m->triangles, m->triangles + 6);
    const std::vector<uint16_t> bottom(r->triangles, r->triangles + 6);
    EXPECT_EQ(top, (std::vector<uint16_t>{0, 1, b, 1, uint16_t(b + 1), b}));
    EXPECT_EQ(bottom, (std::vector<uint16_t>{0, b, 1, 1, b, uint16_t(b + 1)}));
    uint16_t highest = 0;
    for (uint32_t t = 0; t < 3 * m->triangleCount; ++t)
      highest = std::max(highest, m->triangles[t]);
    // The last vertex is used and no index goes beyond it.
    EXPECT_EQ(highest, m->vertexCount - 1);
    VxObjectDestroy(&s->header);
    EXPECT_EQ(VxSkySinGetCurrent(), nullptr);
  }
}

TEST_F(Sky, AReflectionTextureOfItsOwn) {
  SkySinData d;
  d.reflectionTexture = "skyrefl.bmp";
  VxSkySinObject* s = Make(d, 1);
  ASSERT_NE(s, nullptr);
  ASSERT_NE(s->reflection, nullptr);
  EXPECT_NE(s->reflection->material->textures[0], s->dome->material->textures[0]);
  // The test has not destroyed the first sky. The new one has to be the current one now, as the
  // first has a reflection.
  VxSkySinObject* plain = Make(SkySinData{}, 0);
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(plain->reflection, nullptr);
}

TEST_F(Sky, BadSegmentCountsAndMissingTexturesMakeNoSky) {
  struct Case {
    const char* what;
    std::string segments;
    std::string texture;
    uint32_t reflection;
    std::string reflectionTexture;
  };
  // Indices are 16 bits wide: 256 segments need 257 * 257 = 66049 vertices, more than 65536. For
  // the huge count n + 1 is 2^31, whose square is 0 in 32 bits, so a check made on the product
  // alone would let it through.
  const Case cases[] = {
      {"no segments", "0", "sky.bmp", 0, ""},
      {"negative", "-1", "sky.bmp", 0, ""},
      {"indices past 16 bits", "256", "sky.bmp", 0, ""},
      {"huge", "2147483647", "sky.bmp", 0, ""},
      {"missing texture", "4", "nosuch.bmp", 0, ""},
      {"missing reflection texture", "4", "sky.bmp", 1, "nosuch.bmp"},
  };
  Warm();
  // Taken once the pools have grown, so any rise after the loop is something a refused creation
  // kept, such as a texture loaded before the failure.
  const uint32_t units = VxMemGetUnitCount();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    VxTableListDestroyAll();
    // The capture starts afresh for each case, otherwise the message of the case before would
    // satisfy the check.
    plat::LogCaptureEnd();
    plat::LogCaptureBegin();
    SkySinData d;
    d.segments = c.segments;
    d.texture = c.texture;
    d.reflectionTexture = c.reflectionTexture;
    Table(d);
    EXPECT_EQ(VxSkySinCreate(50, 0, c.reflection), 1);
    EXPECT_EQ(VxSkySinGetCurrent(), nullptr);
    EXPECT_TRUE(Logged("Sky object couldn't be created"));
    EXPECT_EQ(VxObjectGetCount(), 0u);
  }
  // A loaded table takes units too, so it is dropped before the counts are compared.
  VxTableListDestroyAll();
  EXPECT_EQ(VxMemGetUnitCount(), units);
  // The largest count still goes.
  SkySinData d;
  // 256 * 256 = 65536 vertices, so the highest index is 65535, the last that 16 bits can hold.
  d.segments = "255";
  ASSERT_NE(Make(d), nullptr);
  EXPECT_EQ(VxSkySinGetCurrent()->dome->vertexCount, 256u * 256u);
}

TEST_F(Sky, WithoutTheSectionThereIsNoSkyAndNoComplaint) {
  EXPECT_EQ(VxSkySinCreate(50, 0, 0), 1);
  EXPECT_EQ(VxSkySinGetCurrent(), nullptr);
  EXPECT_FALSE(Logged("Sky"));
}

TEST_F(Sky, UDriftsWithTimeAndAPauseDoesNotCount) {
  SkySinData d;
  d.textureSpeed = 0.001f;
  VxSkySinObject* s = Make(d, 1);
  ASSERT_NE(s, nullptr);
  const std::vector<float> start = Us(s->dome);
  Update(6000);  // the first update only joins the camera
  EXPECT_EQ(s->camera, camera_);
  EXPECT_EQ(Us(s->dome), start);
  // The speed is per millisecond: 1000 ms * 0.001 = 1.0, and a positive speed lowers u. The mirror
  // moves by the same amount.
  Update(7000);
  std::vector<float> after = Us(s->dome);
  for (size_t k = 0; k < start.size(); ++k) {
    EXPECT_FLOAT_EQ(after[k], start[k] - 1.0f);
    EXPECT_FLOAT_EQ(s->reflection->texChannels[0][k].u, after[k]);
  }
  VxSkySinPause();
  Update(12000);
  EXPECT_EQ(Us(s->dome), after);
  // The clock moves on before the resume, so the pause lasts from 7000 to 17000. Those 10 seconds
  // must not show up: at 17500 u has moved by 500 * 0.001 = 0.5 and not by 10.5.
  VxTimerSetTime(17000);
  VxSkySinResume();
  Update(17000);
  EXPECT_EQ(Us(s->dome), after);
  Update(17500);
  for (size_t k = 0; k < start.size(); ++k)
    EXPECT_FLOAT_EQ(s->dome->texChannels[0][k].u, after[k] - 0.5f);
  // A second resume adds no time.
  VxSkySinResume();
  Update(17500);
  for (size_t k = 0; k < start.size(); ++k)
    EXPECT_FLOAT_EQ(s->dome->texChannels[0][k].u, after[k] - 0.5f);
}

TEST_F(Sky, ASpeedOfZeroKeepsUAndANegativeSpeedIsRebased) {
  SkySinData still;
  VxSkySinObject* s = Make(still);
  ASSERT_NE(s, nullptr);
  const std::vector<float> start = Us(s->dome);
  Update(6000);
  Update(60000);
  EXPECT_EQ(Us(s->dome), start);
  // The step time follows the clock even though nothing moves.
  EXPECT_EQ(s->stepTime, 60000u);
  VxObjectDestroy(&s->header);

  SkySinData back;
  back.textureSpeed = -0.001f;
  back.maxTexCoord = 4.0f;
  s = Make(back);
  ASSERT_NE(s, nullptr);
  // The clock goes back from 60000 to 1000. That does no harm, since a new sky's first update only
  // joins the camera and the drift is counted from there.
  Update(1000);
  Update(11000);  // +10: the smallest u is exactly 10, not yet beyond
  EXPECT_FLOAT_EQ(s->dome->texChannels[0][0].u, 10.0f);
  Update(11500);  // 10.5 > 10: back by 10
  // All vertices shift by the same 10, so the spacing of u is kept while the values stay small.
  // The start values of the first sky serve here, as both skies have the same grid and a range of
  // 4. The tolerance covers the float digits lost near 10.
  for (size_t k = 0; k < start.size(); ++k)
    EXPECT_NEAR(s->dome->texChannels[0][k].u, start[k] + 0.5f, 1e-4f) << k;
}

TEST_F(Sky, DrawnAroundTheCameraWithoutDepthWrites) {
  SkySinData d;
  d.segments = "3";
  VxSkySinObject* s = Make(d, 1);
  ASSERT_NE(s, nullptr);
  // The state starts at 1 here and at 0 in the second half, so a draw that always ended by
  // switching depth writes on would fail.
  recorder.renderStates[vxRS_DEPTH_WRITE] = 1;
  camera_->frame->model.pos = VxVector{10, 20, 30};
  camera_->frame->model.flags = vxMATRIX_ROTATION_IDENTITY;
  camera_->frame->world = camera_->frame->model;
  // The first update joins the sky to its camera, which has to happen before the camera is
  // rendered.
  Update(6000);
  recorder.calls.clear();
  recorder.batches.clear();
  VxCameraObjectRenderAll(driver, 0);
  // One batch although the sky also has a mirrored dome; its 3 segments give 4 * 4 = 16 vertices.
  ASSERT_EQ(recorder.batches.size(), 1u);
  EXPECT_EQ(recorder.batches[0].desc.vertexCount, 16u);
  EXPECT_FLOAT_EQ(s->matrix.pos.x, 10.0f);
  EXPECT_FLOAT_EQ(s->matrix.pos.y, 20.0f);
  EXPECT_FLOAT_EQ(s->matrix.pos.z, 30.0f);
  // This flag marks a matrix without translation, which would contradict the position just
  // checked.
  EXPECT_EQ(s->matrix.flags & vxMATRIX_POSITION_ZERO, 0);
  // Depth writes go off around the batch and come back as they were.
  std::vector<std::string> order;
  for (const auto& c : recorder.calls) {
    if (c.entry == "SetRenderState" && c.args.size() == 2 && c.args[0] == vxRS_DEPTH_WRITE)
      order.push_back("depth write " + std::to_string(c.args[1]));
    if (c.entry == "DrawPrimitiveBegin") order.push_back("draw");
  }
  EXPECT_EQ(order, (std::vector<std::string>{"depth write 0", "draw", "depth write 1"}));
  EXPECT_EQ(recorder.renderStates[vxRS_DEPTH_WRITE], 1u);

  // The mirrored dome only on its own message, with depth writes handled alike.
  recorder.renderStates[vxRS_DEPTH_WRITE] = 0;
  recorder.batches.clear();
  // The message is sent straight to the sky, outside the camera object's rendering, so the test
  // opens the scene and activates a camera itself, then ends them in reverse order.
  VxFrame* eye = Camera({0, 0, 0});
  ASSERT_EQ(VxHLDBeginScene(driver, nullptr, 0), 1u);
  VxCameraActivate(eye);
  VxObjectSend(&s->header, vxSKYSIN_MSG_RENDER_REFLECTION, 0, 0);
  VxCameraDeactivate();
  VxHLDEndScene(driver);
  EXPECT_EQ(recorder.batches.size(), 1u);
  EXPECT_EQ(recorder.renderStates[vxRS_DEPTH_WRITE], 0u);
}

TEST_F(Sky, DestroyGivesEverythingBack) {
  Warm();
  const uint32_t units = VxMemGetUnitCount();
  VxSkySinObject* s = Make(SkySinData{}, 1);
  ASSERT_NE(s, nullptr);
  Update(6000);
  VxObjectDestroy(&s->header);
  VxTableListDestroyAll();
  EXPECT_EQ(VxSkySinGetCurrent(), nullptr);
  EXPECT_EQ(VxMemGetUnitCount(), units);
}

}  // namespace
