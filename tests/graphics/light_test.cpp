// Light frames, their data and list, the sun, and the LIGHT feature's pass over a small mesh.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/graphics/vxlight.h"
#include "scene_fixture.h"

namespace {

// Fixture for light tests: it finds or registers the light frame kind, looks up the LIGHT feature
// and prepares a material with white light colours. Tests build lights with Light(), point a
// render info at a one-vertex Mesh with Fill() and run the feature pass with Draw().
class Lights : public Scene {
 protected:
  void SetUp() override {
    Scene::SetUp();
    // Kind 3 when the frame registry serves lights itself, else a run-time kind.
    kind_ = vxFRAME_KIND_LIGHT;
    // A trial creation tells whether the kind is already served. If it isn't, registering the
    // handler overwrites kind_ with the kind to use from then on.
    if (VxFrame* f = VxFrameCreate(kind_, nullptr, nullptr)) {
      VxFrameDestroy(&f);
    } else {
      ASSERT_EQ(VxFrameRegisterType(&kind_, VxLightFrameHandler), 1);
    }
    ASSERT_EQ(VxLightGetFeatureIndex(&feature_), 1);
    material_ = VxMaterialCreate();
    ASSERT_NE(material_, nullptr);
    ASSERT_EQ(VxLightSetMaterialColors(material_, 0xFFFFFF, 0xFFFFFF, 0), 1);
  }
  void TearDown() override {
    VxMaterialDestroy(&material_);
    // Ambient and sun are set without naming a scene or a light, so they are shared state. They
    // are reset while the light module is still open.
    VxLightSetAmbient(0);
    VxLightSetSun(nullptr);
    Scene::TearDown();  // closing the light module destroys the lights
  }

  // A light whose direction (the negated up row) is dir, at pos.
  VxLightFrame* Light(uint32_t type, float intensity, VxVector pos = {0, 0, 0},
                      VxVector dir = {0, 1, 0}, const char* name = "lamp") {
    auto* l = reinterpret_cast<VxLightFrame*>(Named(kind_, name));
    if (!l) return nullptr;
    VxLightData* d = VxLightDataCreate();
    d->type = type;
    d->intensity = intensity;
    d->colour = 0xFFFFFF;
    d->range = 10;
    d->innerAngle = 0.3f;
    d->outerAngle = 0.6f;
    // The frame takes its own reference to the data. Releasing the local one afterwards leaves the
    // frame as sole holder, which is why the tests below start from a refCount of 1.
    VxFrameSendMessage(&l->frame, vxFRAMEMSG_SET_DATA, d, nullptr);
    VxLightDataRelease(&d);
    l->frame.world.pos = pos;
    l->frame.world.up = {-dir.x, -dir.y, -dir.z};
    return l;
  }

  // One upward vertex at the origin, every frame, black colour cache.
  struct Mesh {
    VxVector position{0, 0, 0};
    VxMeshNormal normal{0, 1, 0, {0, 127, 0}, 0};
    uint32_t colour = 0;
    // The first word receives the resolved colour, the second the specular colour. The 0xAA top
    // byte is a marker that shows whether a pass overwrites the fog byte.
    uint32_t pair[2] = {0, 0xAA000000u};
    VxBoundingVolume bounds{};
    VxLightingRecord lighting{vxMESH_LIGHTING_TAG, vxLIGHTING_EVERY_FRAME, 0, 0};
    uint8_t alpha = 255;
    VxFeatureRenderInfo info{};
  };
  // The info keeps pointers into m itself, so the mesh has to stay where it is until its last
  // Draw; a copy would still point at the old one.
  void Fill(Mesh& m) {
    m.bounds.centre = m.position;
    m.bounds.radius = 1;
    m.info.tag = vxFEATURE_INFO_TAG;
    m.info.bounds = &m.bounds;
    m.info.material = material_;
    m.info.lighting = &m.lighting;
    m.info.vertexCount = 1;
    m.info.positions = &m.position;
    m.info.positionStride = 12;
    m.info.normals = &m.normal;
    m.info.normalStride = 16;
    m.info.colours = &m.colour;
    m.info.colourStride = 4;
    m.info.target = m.pair;
    // A stride of 8 steps over both words of the pair, colour and specular.
    m.info.targetStride = 8;
  }
  // Returns the resolved colour. The specular word is left in m.pair[1] and the half-strength sum
  // in m.colour, where tests read them directly.
  uint32_t Draw(Mesh& m) {
    EXPECT_EQ(VxMaterialApplyFeatures(material_, &m.info), 1);
    return m.pair[0];
  }

  uint32_t kind_ = 0;
  uint32_t feature_ = 0;
  VxMaterial* material_ = nullptr;
};

TEST_F(Lights, DataRoundTripAndHostileKindData) {
  VxLightFrame* l = Light(vxLIGHT_SOFT_CONE, 1.5f);
  ASSERT_NE(l, nullptr);
  EXPECT_EQ(l->switchWord, 1u);
  EXPECT_EQ(l->data->flags & vxLIGHTF_INTENSITY, vxLIGHTF_INTENSITY);
  uint32_t size = 0;
  ASSERT_EQ(VxFrameSendMessage(&l->frame, vxFRAMEMSG_STREAM_SIZE, &size, nullptr), 1);
  EXPECT_EQ(size, 36u);
  VxStream* w = Writer();
  ASSERT_EQ(VxFrameSendMessage(&l->frame, vxFRAMEMSG_STREAM_WRITE, w, nullptr), 1);
  std::vector<uint8_t> bytes = Written(w);
  ASSERT_EQ(bytes.size(), 36u);
  // Little-endian words: the third, at offset 8, is the light type, 4 for the soft cone. The loop
  // below patches that byte to forge bad types.
  const uint8_t head[12] = {1, 0, 0, 0, 0xFF, 0xDD, 0xCC, 0xAA, 4, 0, 0, 0};
  EXPECT_EQ(std::memcmp(bytes.data(), head, 12), 0);

  auto* r = reinterpret_cast<VxLightFrame*>(VxFrameCreate(kind_, nullptr, nullptr));
  VxStream* s = MemoryStream(bytes);
  ASSERT_EQ(VxFrameSendMessage(&r->frame, vxFRAMEMSG_STREAM_READ, s, nullptr), 1);
  VxStreamClose(s, nullptr);
  ASSERT_NE(r->data, nullptr);
  EXPECT_EQ(r->data->refCount, 1u);
  EXPECT_EQ(r->data->type, 4u);
  EXPECT_EQ(r->data->intensity, 1.5f);
  EXPECT_EQ(r->data->outerAngle, 0.6f);

  // Types outside 1..5 and short data are refused with a message.
  for (uint8_t type : {0, 6, 255}) {
    std::vector<uint8_t> bad = bytes;
    bad[8] = type;
    s = MemoryStream(bad);
    EXPECT_EQ(VxFrameSendMessage(&r->frame, vxFRAMEMSG_STREAM_READ, s, nullptr), 0);
    VxStreamClose(s, nullptr);
  }
  EXPECT_TRUE(HasMessage("unknown light type"));
  // 20 of the 36 bytes end the stream in the middle of the light's data.
  std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + 20);
  s = MemoryStream(cut);
  EXPECT_EQ(VxFrameSendMessage(&r->frame, vxFRAMEMSG_STREAM_READ, s, nullptr), 0);
  VxStreamClose(s, nullptr);
  EXPECT_EQ(r->data->type, 4u) << "a refused read keeps the data";

  // A light frame starts without data, and writing one in that state fails instead of producing an
  // empty record.
  auto* empty = reinterpret_cast<VxLightFrame*>(VxFrameCreate(kind_, nullptr, nullptr));
  w = Writer();
  EXPECT_EQ(VxFrameSendMessage(&empty->frame, vxFRAMEMSG_STREAM_WRITE, w, nullptr), 0);
  Written(w);
  EXPECT_TRUE(HasMessage("has no light data"));
}

TEST_F(Lights, FrameChunkCarriesTheLight) {
  VxFrame* root = Keep(Named(vxFRAME_KIND_BASE, "root"));
  VxLightFrame* l = Light(vxLIGHT_CONE, 0.75f, {}, {0, 1, 0}, "spot");
  l->data->colour = 0x123456;
  VxFrameAddChild(root, &l->frame);
  VxStream* w = Writer();
  ASSERT_EQ(VxBioWriteChunk(w, vxFRAME_CHUNK_ID, root, nullptr), 1);
  std::vector<uint8_t> bytes = Written(w);

  VxStream* r = MemoryStream(bytes);
  VxFrame* back = nullptr;
  ASSERT_EQ(VxBioReadChunk(r, vxFRAME_CHUNK_ID, &back, nullptr), 1);
  VxStreamClose(r, nullptr);
  Keep(back);
  ASSERT_NE(back, nullptr);
  VxLightFrame* got = nullptr;
  // The original light is still alive under the same name, so two lights match "spot". The search
  // has to return the newer one for the checks below to look at the light that was read.
  ASSERT_EQ(VxLightFind("spot", &got), 1);
  ASSERT_NE(got, l) << "the newest light is the one read";
  ASSERT_NE(got->data, nullptr);
  EXPECT_EQ(got->frame.parent, back);
  EXPECT_EQ(got->data->type, uint32_t(vxLIGHT_CONE));
  EXPECT_EQ(got->data->colour, 0x123456u);
  EXPECT_EQ(got->data->intensity, 0.75f);

  // The same chunk with a light of type 9 is refused.
  std::vector<uint8_t> bad = bytes;
  const uint8_t tag[4] = {0xFF, 0xDD, 0xCC, 0xAA};
  // The tag bytes mark the start of the light's record inside the larger chunk, and the type word
  // follows directly, so at[4] is its lowest byte.
  auto at = std::search(bad.begin(), bad.end(), tag, tag + 4);
  ASSERT_NE(at, bad.end());
  at[4] = 9;
  r = MemoryStream(bad);
  VxFrame* none = nullptr;
  EXPECT_EQ(VxBioReadChunk(r, vxFRAME_CHUNK_ID, &none, nullptr), 0);
  VxStreamClose(r, nullptr);
  ASSERT_NE(none, nullptr);  // the part read so far: left to the registry's close, with the
                             // light under a base frame whose pool closes first
  EXPECT_TRUE(HasMessage("unknown light type 9"));
}

// Returns 0 without writing any factors, which the pass takes as no contribution. Tests also use
// it where a modifier merely has to exist.
uint32_t NoModifier(VxLightFrame*, const VxFeatureRenderInfo*, uint32_t*, uintptr_t, uintptr_t) {
  return 0;
}

TEST_F(Lights, ClonesShareOrCopyDataAndCopyModifiers) {
  VxLightFrame* l = Light(vxLIGHT_POINT, 1.0f);
  // Distinct arguments 1 to 4 let the check on modifiers[1].a == 3 prove that the clone keeps both
  // the order and the values.
  ASSERT_EQ(VxLightAddModifier(l, NoModifier, 1, 2), 1);
  ASSERT_EQ(VxLightAddModifier(l, NoModifier, 3, 4), 1);
  for (uint32_t message : {vxFRAMEMSG_CLONE_SHARE, vxFRAMEMSG_CLONE_COPY}) {
    auto* c = reinterpret_cast<VxLightFrame*>(VxFrameClone(&l->frame, nullptr, message));
    ASSERT_NE(c, nullptr);
    if (message == vxFRAMEMSG_CLONE_SHARE) {
      EXPECT_EQ(c->data, l->data);
      EXPECT_EQ(l->data->refCount, 2u);
    } else {
      EXPECT_NE(c->data, l->data);
      EXPECT_EQ(c->data->refCount, 1u);
      EXPECT_EQ(c->data->range, 10.0f);
    }
    ASSERT_EQ(c->modifierCount, 2u);
    // The modifier array is duplicated in both modes, even when the light data is shared, so
    // destroying the clone leaves the original's array alone.
    EXPECT_NE(c->modifiers, l->modifiers);
    EXPECT_EQ(c->modifiers[1].a, 3u);
    VxFrame* f = &c->frame;
    VxFrameDestroy(&f);
    // The shared clone gives its reference back, and the copied clone never held one, so both
    // rounds end at 1.
    EXPECT_EQ(l->data->refCount, 1u);
  }
}

TEST_F(Lights, ListSunAndUnattached) {
  VxLightFrame* older = Light(vxLIGHT_DIRECTIONAL, 1.0f, {}, {0, 1, 0}, "sun");
  VxLightFrame* newer = Light(vxLIGHT_DIRECTIONAL, 1.0f, {}, {0, 1, 0}, "SUN");
  VxLightFrame* attached = Light(vxLIGHT_POINT, 1.0f, {}, {0, 1, 0}, "bulb");
  VxFrame* parent = Keep(Named(vxFRAME_KIND_BASE, "root"));
  VxFrameAddChild(parent, &attached->frame);

  std::vector<VxLightFrame*> seen;
  auto collect = [](VxLightFrame* l, void* a, void*) {
    static_cast<std::vector<VxLightFrame*>*>(a)->push_back(l);
    // A callback returns 2 to go on to the next light. The callback that returns 3 below makes
    // VxLightForAll itself return 0.
    return 2;
  };
  EXPECT_EQ(VxLightForAll(collect, &seen, nullptr), 1);
  // The list runs from newest to oldest, the reverse of the order of creation.
  EXPECT_EQ(seen, (std::vector<VxLightFrame*>{attached, newer, older}));
  EXPECT_EQ(VxLightForAll([](VxLightFrame*, void*, void*) { return 3; }, nullptr, nullptr), 0);

  VxLightFrame* found = nullptr;
  ASSERT_EQ(VxLightFind("bulb", &found), 1);
  EXPECT_EQ(found, attached);
  EXPECT_EQ(VxLightFind("none", &found), 0);

  // Since the list meets the newer light first, taking the first hit would give the wrong sun
  // here.
  ASSERT_EQ(VxLightFindSun(), 1);
  VxLightFrame* sun = nullptr;
  VxLightGetSun(&sun);
  EXPECT_EQ(sun, older) << "the older of two suns";

  // Destroying the sun's frame leaves no dangling sun.
  VxFrame* f = &older->frame;
  VxFrameDestroy(&f);
  VxLightGetSun(&sun);
  EXPECT_EQ(sun, nullptr);

  // Only newer is left without a parent, so it is destroyed and its pointer must not be used
  // again. The light under root survives.
  ASSERT_EQ(VxLightDestroyUnattached(), 1);
  seen.clear();
  VxLightForAll(collect, &seen, nullptr);
  EXPECT_EQ(seen, (std::vector<VxLightFrame*>{attached}));

  // The box starts inside out: maxima come first at -100, minima last at 100. Adding the point (1,
  // 2, 3) therefore raises box[0] to 1 and lowers box[5] to 3.
  float box[6] = {-100, -100, -100, 100, 100, 100};
  attached->frame.world.pos = {1, 2, 3};
  uint32_t hit = 0;
  ASSERT_EQ(VxFrameSendMessage(&attached->frame, vxFRAMEMSG_ADD_TO_BOX, box, &hit), 1);
  EXPECT_EQ(box[0], 1.0f);
  EXPECT_EQ(box[5], 3.0f);
}

TEST_F(Lights, ExhaustedHeapFailsCreationAndCloning) {
  VxLightFrame* l = Light(vxLIGHT_POINT, 1.0f);
  ASSERT_EQ(VxLightAddModifier(l, NoModifier, 0, 0), 1);
  // Frame and data come from blocks of four; the modifier array is the clone's heap request.
  VxMemInjectFailure(1);
  VxFrame* c = VxFrameClone(&l->frame, nullptr, vxFRAMEMSG_CLONE_COPY);
  // Injection is switched off before the checks, so that nothing they allocate can fail.
  VxMemInjectFailure(0);
  EXPECT_EQ(c, nullptr);
  // The failed clone must also give up the copied data and its place in the list, leaving the
  // original as it was.
  EXPECT_EQ(l->data->refCount, 1u);
  uint32_t lights = 0;
  VxLightForAll([](VxLightFrame*, void* a, void*) { return ++*static_cast<uint32_t*>(a), 2; },
                &lights, nullptr);
  EXPECT_EQ(lights, 1u) << "the failed clone is gone";

  // With the first block full the next light needs the heap.
  for (int i = 0; i < 3; ++i) ASSERT_NE(VxFrameCreate(kind_, nullptr, nullptr), nullptr);
  VxMemInjectFailure(1);
  EXPECT_EQ(VxFrameCreate(kind_, nullptr, nullptr), nullptr);
  VxMemInjectFailure(0);
}

TEST_F(Lights, FeatureDataAndReach) {
  VxLightFeatureData* d = nullptr;
  ASSERT_EQ(VxMaterialGetFeatureData(material_, feature_, reinterpret_cast<void**>(&d)), 1);
  // The feature data was fetched before this call, so the checks also show that the colours are
  // written into the same block. The top byte of each colour is dropped: 0xFF102030 is stored as
  // 0x102030.
  ASSERT_EQ(VxLightSetMaterialColors(material_, 0xFF102030, 0x12345678, 0xFFFFFFFF), 1);
  EXPECT_EQ(d->tag, vxLIGHT_FEATURE_TAG);
  EXPECT_EQ(d->colour1, 0x102030u);
  EXPECT_EQ(d->colour2, 0x345678u);
  EXPECT_EQ(d->colour3, 0xFFFFFFu);

  VxBoundingVolume b{};
  b.centre = {0, 0, 0};
  b.radius = 1;
  // With range 10 and radius 1, a point light reaches up to and including distance 11, and 11.5 is
  // out. A directional light ignores distance, so 500 still reaches. The cones also need a minimum
  // distance, which 0.001 falls short of.
  const struct {
    uint32_t type;
    float intensity;
    VxVector at;
    int reaches;
  } cases[] = {
      {vxLIGHT_POINT, 1, {0, 11, 0}, 1},  // range + radius
      {vxLIGHT_POINT, 1, {0, 11.5f, 0}, 0},
      {vxLIGHT_POINT, 0, {0, 0, 0}, 0},  // intensity 0 never takes part
      {vxLIGHT_DIRECTIONAL, 1, {0, 500, 0}, 1},
      {vxLIGHT_CONE, 1, {0, 5, 0}, 1},
      {vxLIGHT_CONE, 1, {0, 0, 0}, 0},  // at the centre: too close
      {vxLIGHT_SOFT_CONE, 1, {0, 0.001f, 0}, 0},
      {vxLIGHT_NEUTRAL, 1, {11, 0, 0}, 1},
  };
  for (const auto& c : cases) {
    VxLightFrame* l = Light(c.type, c.intensity, c.at);
    EXPECT_EQ(VxLightReaches(l, &b), c.reaches) << c.type << " " << c.at.y;
    VxLightSetSun(l);
    EXPECT_EQ(VxLightReaches(l, &b), 0) << "the sun is lit apart";
    // The sun is cleared and the light destroyed after each case, so the next one starts without
    // leftovers.
    VxLightSetSun(nullptr);
    VxFrame* f = &l->frame;
    VxFrameDestroy(&f);
  }
}

TEST_F(Lights, PassWithoutSunAmbientLightsAndAlpha) {
  Mesh m;
  Fill(m);
  // The top byte is dropped on storing, as with the material colours; the 0xFF in the drawn colour
  // below comes from the opacity.
  VxLightSetAmbient(0xFF404040);
  EXPECT_EQ(VxLightGetAmbient(), 0x404040u);
  EXPECT_EQ(Draw(m), 0xFF404040u) << "ambient only: 0x20 at half strength";
  EXPECT_EQ(m.pair[1], 0xAA000000u) << "the fog byte stays";

  VxLightSetAmbient(0);
  Light(vxLIGHT_DIRECTIONAL, 1.0f);
  Light(vxLIGHT_POINT, 0.0f, {0, 1, 0});  // intensity 0: left out
  // The directional light adds 125 = 0x7D per channel to the cache, and resolving doubles it to
  // 250 = 0xFA.
  EXPECT_EQ(Draw(m), 0xFFFAFAFAu);
  EXPECT_EQ(m.colour, 0x007D7D7Du) << "the cache holds half strength";

  // Opacity 0.5 gives 127; per-vertex alpha bytes scale it.
  VxMaterialSetOpacity(material_, 0.5f);
  EXPECT_EQ(Draw(m) >> 24, 127u);
  m.info.alpha = &m.alpha;
  m.alpha = 255;
  EXPECT_EQ(Draw(m) >> 24, 127u);
  m.alpha = 100;
  // The vertex byte scales as (alpha + 1) x opacity >> 8. For 255 that is 256 x 127 >> 8 = 127, so
  // full alpha changes nothing; for 100 it is 12827 >> 8 = 50.
  EXPECT_EQ(Draw(m) >> 24, uint32_t((101 * 127) >> 8));
}

TEST_F(Lights, SunModifiersAndCustomFunction) {
  Mesh m;
  Fill(m);
  VxLightSetAmbient(0x404040);
  VxLightFrame* sun = Light(vxLIGHT_DIRECTIONAL, 1.0f, {}, {0, 1, 0}, "sun");
  // The sun is looked up by name, so this has to come after the light called "sun" exists.
  VxLightFindSun();
  Draw(m);
  EXPECT_EQ(m.colour, 0x009D9D9Du);  // 125 + 32
  EXPECT_EQ(m.pair[0], 0xFFFFFFFFu);
  // The doubled sum is 2 x 157 = 314. Diffuse saturates at 255 and specular receives 314 - 256 =
  // 58 = 0x3A, beneath the untouched fog byte.
  EXPECT_EQ(m.pair[1], 0xAA3A3A3Au) << "the excess of 314 goes to specular";

  // Two modifiers: 0x7F (unchanged) then per channel 255 / 127 / 0, combined.
  static const uint32_t kFirst = 0x7F7F7F7Fu, kSecond = 0x00FF7F00u;
  auto give = [](VxLightFrame*, const VxFeatureRenderInfo* info, uint32_t* out, uintptr_t a,
                 uintptr_t) -> uint32_t {
    for (uint32_t i = 0; i < info->vertexCount; ++i) out[i] = *reinterpret_cast<const uint32_t*>(a);
    return 1;
  };
  // The sun and the ambient colour are removed so that the cache below holds the modified light
  // alone.
  VxLightSetSun(nullptr);
  VxFrame* f = &sun->frame;
  VxFrameDestroy(&f);
  VxLightSetAmbient(0);
  VxLightFrame* l = Light(vxLIGHT_DIRECTIONAL, 1.0f);
  ASSERT_EQ(VxLightAddModifier(l, give, uintptr_t(&kFirst), 0), 1);
  // A modifier that returns 0 between two that return 1 must not disturb how their factors
  // combine.
  ASSERT_EQ(VxLightAddModifier(l, NoModifier, 0, 0), 1);
  ASSERT_EQ(VxLightAddModifier(l, give, uintptr_t(&kSecond), 0), 1);
  Draw(m);
  // Combined factors (b + 1) x 0x7F >> 7 = 0x00FE7F00; 125 x (m + 1) >> 7 per channel.
  EXPECT_EQ(m.colour, 0x00F97D00u);

  // A custom function replaces the type's routine.
  static int calls;
  calls = 0;
  ASSERT_EQ(VxLightSetFunction(
                l,
                [](const VxLightVertexRecord* v, const VxLightParams* p, const VxLightTarget* t) {
                  ++calls;
                  EXPECT_EQ(v->colour2, 0xFFFFFFu);
                  // The modifiers added above are still attached, so their combined factors reach
                  // the custom function too.
                  EXPECT_NE(p->factors, nullptr);
                  *static_cast<uint32_t*>(t->colours) = 0x00010203u;
                  return 1;
                }),
            1);
  Draw(m);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(m.colour, 0x00010203u);
}

TEST_F(Lights, LightingScheduleAndPrelitMeshes) {
  Mesh m;
  Fill(m);
  m.lighting.mode = vxLIGHTING_PERIODIC;
  m.lighting.period = 4;
  VxLightFrame* l = Light(vxLIGHT_DIRECTIONAL, 1.0f);
  std::vector<int> lit;
  for (int pass = 1; pass <= 9; ++pass) {
    l->data->intensity = pass % 2 ? 1.0f : 2.0f;  // changes between passes
    // 0x11 is a sentinel. If it survives, the pass skipped lighting and merely resolved the cache,
    // doubling 0x11 to 0x22.
    m.colour = 0x11;                              // a pass that lights writes the cache afresh
    uint32_t shown = Draw(m);
    if (m.colour != 0x11)
      lit.push_back(pass);
    else
      EXPECT_EQ(shown, 0xFF000022u) << "the cached colour, resolved";
    // The pass doesn't advance the counter itself. Lighting runs when the counter is a multiple of
    // the period: 0, 4 and 8 are passes 1, 5 and 9.
    ++m.lighting.counter;  // as the renderer does
  }
  EXPECT_EQ(lit, (std::vector<int>{1, 5, 9}));

  // Period 3 (no power of two): passes 1, 4, 7.
  m.lighting.counter = 0;
  m.lighting.period = 3;
  lit.clear();
  for (int pass = 1; pass <= 7; ++pass, ++m.lighting.counter) {
    m.colour = 0x11;
    Draw(m);
    if (m.colour != 0x11) lit.push_back(pass);
  }
  EXPECT_EQ(lit, (std::vector<int>{1, 4, 7}));

  // Prelit: the mesh's colours plus the prelit set only; the mesh keeps its colours.
  m.info.meshFlags = vxMESH_MODEL_COLOURS;
  m.colour = 0x00101010;
  EXPECT_EQ(Draw(m), 0xFF202020u) << "no prelit light yet";
  VxLightFrame* pre = Light(vxLIGHT_DIRECTIONAL, 1.0f);
  // A switchWord of 0 puts the light in the prelit set; new lights start with 1. The first light l
  // therefore stays out of the sum, which would otherwise be 0x10 + 250 instead of 0x10 + 125.
  pre->switchWord = 0;
  EXPECT_EQ(Draw(m), 0xFFFFFFFFu);
  EXPECT_EQ(m.pair[1], 0xAA1A1A1Au);  // 0x10 + 125 = 141, doubled 282
  // The sum goes to the target pair alone. Writing it back would add the light again on the next
  // pass.
  EXPECT_EQ(m.colour, 0x00101010u);
}

TEST_F(Lights, PointColour) {
  VxVector at{0, 0, 0};
  // A material that was never given light colours takes no lighting: the base 0x7F resolves to
  // full diffuse with black specular.
  VxMaterial* plain = VxMaterialCreate();
  VxLightColorPair p = VxLightGetPointColor(&at, 0xFF7F7F7F, plain);
  EXPECT_EQ(p.diffuse, 0xFFFFFFFFu);
  EXPECT_EQ(p.specular, 0xFF000000u);
  VxMaterialDestroy(&plain);

  VxLightSetAmbient(0x808080);
  Light(vxLIGHT_DIRECTIONAL, 1.0f, {}, {0, 1, 0}, "sun");
  VxLightFindSun();
  p = VxLightGetPointColor(&at, 0xFF7F7F7F, material_);
  // (0x80 x 256 >> 8) >> 1 = 0x40, + 125 = 189 -> diffuse 255, specular 122.
  EXPECT_EQ(p.diffuse, 0xFFFFFFFFu);
  // As in the mesh pass, 2 x 189 = 378 leaves 378 - 256 = 122 = 0x7A for specular. The top byte is
  // 0xFF here, since there is no target whose fog byte has to be kept.
  EXPECT_EQ(p.specular, 0xFF7A7A7Au);
}

}  // namespace
