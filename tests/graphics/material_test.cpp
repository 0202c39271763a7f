// Materials: defaults, textures and counts, features (registry, order, messages, data),
// copies, lookups, chunks 5 and 6 through the data kit's writers.
#include <cstring>

#include "engine/core/vxtimer.h"
#include "tests/graphics/texmat_fixture.h"

namespace {

using Bytes = std::vector<uint8_t>;

// One record per callback call, kept in the order the calls came. The pointers are stored as
// passed and never followed, so tests may compare them but must not expect the data behind them to
// be a snapshot.
struct Message {
  uint32_t feature, message;
  void* data;
  void* a;
  uintptr_t b;
};
std::vector<Message> g_messages;
// When set, the callback handles vxMATFEATURE_SET itself instead of leaving the bytes to the
// library.
bool g_setByCallback = false;

// The callback is not told which feature it serves, so N gives each registration its own function
// and lets the log name the feature. Returning 0 for SET leaves the byte copy to the library; 1
// claims the message.
template <uint32_t N>
int Feature(uint32_t message, void* data, void* a, uintptr_t b) {
  g_messages.push_back({N, message, data, a, b});
  if (message == vxMATFEATURE_SET && g_setByCallback) {
    // Writes four bytes whatever the feature's size, so g_setByCallback suits only features with
    // at least four bytes of data, such as LIGHT.
    std::memset(data, 0xAB, 4);
    return 1;
  }
  return message == vxMATFEATURE_SET ? 0 : 1;
}

class Materials : public TexMat {
 protected:
  void SetUp() override {
    TexMat::SetUp();
    // The log and the flag are globals and outlive a test, so each test starts by clearing them.
    g_messages.clear();
    g_setByCallback = false;
  }
  // Features 0..3 with data sizes 8, 0, 300, 4.
  void RegisterFour() {
    // Starts at a value no registration here returns, so reading 0 proves that the call stored the
    // index.
    uint32_t index = 99;
    ASSERT_EQ(VxMaterialRegisterFeature("SCROLL", Feature<0>, 8, &index), 1);
    EXPECT_EQ(index, 0u);
    ASSERT_EQ(VxMaterialRegisterFeature("FLAG", Feature<1>, 0, &index), 1);
    ASSERT_EQ(VxMaterialRegisterFeature("BIG", Feature<2>, 300, &index), 1);
    ASSERT_EQ(VxMaterialRegisterFeature("LIGHT", Feature<3>, 4, &index), 1);
    EXPECT_EQ(index, 3u);
  }
  // The caller owns the one reference that creation gives and must destroy the texture. The image
  // can go at once, as the texture does not need it any more.
  VxTexture* Texture(const char* name) {
    VxImage* img = Make(4, 4, vxPIXFMT_565, {});
    VxTexture* t = VxTextureCreateFromImage(img);
    VxImageDestroy(&img);
    VxTextureSetName(t, name);
    return t;
  }
};

TEST_F(Materials, DefaultsOpacityAndTextureCounts) {
  VxMaterial* m = VxMaterialCreate();
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(std::memcmp(m->tag, "MAT ", 4), 0);
  EXPECT_EQ(m->opacity, 1.0f);
  EXPECT_EQ(m->cullingMode, 1u);
  EXPECT_EQ(m->slotWord, -1);
  EXPECT_EQ(m->slots[1].mode[2], -1);
  EXPECT_EQ(m->slots[1].index, 1u);
  // The byte is opacity x 255 cut down, not rounded: 0.5 gives 127.5 and so 127, 0.999 gives 254.7
  // and so 254. Values outside 0 to 1 are clamped.
  const std::pair<float, uint32_t> opacities[] = {{0.5f, 127},   {1.0f, 255}, {0.0f, 0},
                                                  {0.999f, 254}, {2.0f, 255}, {-1.0f, 0}};
  for (auto [o, byte] : opacities) {
    // A nonzero value first, so that the 0 below shows that setting the opacity drops the cached
    // render state.
    m->renderCache = 7;
    VxMaterialSetOpacity(m, o);
    EXPECT_EQ(m->opacityByte, byte) << o;
    EXPECT_EQ(m->renderCache, 0u);
  }
  VxTexture* t = Texture("t");
  ASSERT_EQ(VxMaterialSetTexture(m, 1, t), 1);
  // The count is the highest used slot plus one, not the number of textures: slot 1 alone gives 2
  // although slot 0 is empty.
  EXPECT_EQ(m->textureCount, 2u);
  EXPECT_EQ(m->renderTextureCount, 2u);
  EXPECT_EQ(t->refCount, 2u);
  VxMaterialSetTexture(m, 1, nullptr);
  EXPECT_EQ(m->textureCount, 0u);
  // The render count stays at 1 with no texture left, while textureCount falls to 0.
  EXPECT_EQ(m->renderTextureCount, 1u);
  VxMaterialSetTexture(m, 0, t);
  VxMaterialSetTexture(m, 1, t);
  VxMaterialSetTexture(m, 1, nullptr);
  EXPECT_EQ(m->textureCount, 1u);
  // Only slots 0 and 1 exist. The refused call must not take a reference, so the count stays at 2:
  // the test's own and the one held by slot 0.
  EXPECT_EQ(VxMaterialSetTexture(m, 2, t), 0);
  EXPECT_EQ(t->refCount, 2u);
  VxMaterialAddRef(m);
  VxMaterial* second = m;
  // With two references the first destroy only drops one, returns 0 and clears the caller's
  // pointer. The second returns 1 and releases the texture held in slot 0.
  EXPECT_EQ(VxMaterialDestroy(&second), 0);
  EXPECT_EQ(second, nullptr);
  EXPECT_EQ(VxMaterialDestroy(&m), 1);
  EXPECT_EQ(t->refCount, 1u);
  VxTextureDestroy(&t);
}

TEST_F(Materials, FeaturesKeepIndexOrderAndGetTheirMessages) {
  RegisterFour();
  // The registry is full at four features, and the refused call leaves the count alone.
  EXPECT_EQ(VxMaterialRegisterFeature("FIFTH", Feature<0>, 4, nullptr), 0);
  EXPECT_EQ(VxMaterialGetFeatureCount(), 4u);
  VxMaterial* m = VxMaterialCreate();
  ASSERT_EQ(VxMaterialAddFeature(m, 3), 1);
  ASSERT_EQ(VxMaterialAddFeature(m, 0), 1);
  EXPECT_EQ(VxMaterialAddFeature(m, 0), 1);  // attached already
  EXPECT_EQ(VxMaterialAddFeature(m, 4), 0);
  // Four calls but two messages: neither the repeated add, which still returns 1, nor the unknown
  // index 4 reaches a callback.
  ASSERT_EQ(g_messages.size(), 2u);
  EXPECT_EQ(g_messages[0].feature, 3u);
  EXPECT_EQ(g_messages[0].message, uint32_t(vxMATFEATURE_ATTACH));
  void *d0, *d3;
  ASSERT_EQ(VxMaterialGetFeatureData(m, 0, &d0), 1);
  ASSERT_EQ(VxMaterialGetFeatureData(m, 3, &d3), 1);
  EXPECT_EQ(m->featureData[0], d0);  // ascending index, whatever the order of attaching
  EXPECT_EQ(m->featureData[1], d3);
  // Feature 1 goes between 0 and 3, so the entry of feature 3 moves from position 1 to 2.
  // Positions in featureData are therefore not feature indices; look data up through
  // VxMaterialGetFeatureData.
  VxMaterialAddFeature(m, 1);
  EXPECT_EQ(m->featureData[2], d3);
  void* none;
  EXPECT_EQ(VxMaterialGetFeatureData(m, 1, &none), 0);  // no data size
  EXPECT_EQ(VxMaterialGetFeatureData(m, 2, &none), 0);  // not attached

  // Set: a byte copy unless the callback takes message 6.
  uint8_t src[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  ASSERT_EQ(VxMaterialSetFeatureData(m, 0, src), 1);
  EXPECT_EQ(std::memcmp(d0, src, 8), 0);
  g_setByCallback = true;
  ASSERT_EQ(VxMaterialSetFeatureData(m, 3, src), 1);
  // The source starts with 1, so 0xAB shows that the callback's bytes were not overwritten by a
  // copy afterwards.
  EXPECT_EQ(static_cast<uint8_t*>(d3)[0], 0xAB);

  // Apply: message 2 in index order with the record; update: message 3 with the elapsed time.
  g_messages.clear();
  int record = 0;
  VxMaterialApplyFeatures(m, &record);
  // Three messages, as FLAG is called too: having no data keeps a feature out of the destroy
  // messages only, not out of apply or update.
  ASSERT_EQ(g_messages.size(), 3u);
  EXPECT_EQ(g_messages[0].feature, 0u);
  EXPECT_EQ(g_messages[2].feature, 3u);
  EXPECT_EQ(g_messages[1].a, &record);
  g_messages.clear();
  VxTimerSetPreviousTime(1000);
  VxTimerSetTime(1040);
  // Takes no material and finds the existing ones itself; the one material here with its three
  // features gives three messages. The elapsed time is 1040 - 1000 = 40.
  VxMaterialUpdateFeatures();
  ASSERT_EQ(g_messages.size(), 3u);
  EXPECT_EQ(g_messages[0].message, uint32_t(vxMATFEATURE_UPDATE));
  EXPECT_EQ(g_messages[0].a, m);
  EXPECT_EQ(g_messages[0].b, 40u);

  // Destroy: message 4 only to features with data.
  g_messages.clear();
  VxMaterialDestroy(&m);
  ASSERT_EQ(g_messages.size(), 2u);
  EXPECT_EQ(g_messages[0].feature, 0u);
  EXPECT_EQ(g_messages[1].feature, 3u);
  EXPECT_EQ(g_messages[1].message, uint32_t(vxMATFEATURE_DESTROY));
}

TEST_F(Materials, CopyFindAndWalk) {
  RegisterFour();
  VxTexture* t = Texture("bark");
  VxMaterial* m = VxMaterialCreate();
  VxMaterialSetOpacity(m, 0.25f);
  VxMaterialSetTexture(m, 0, t);
  VxMaterialSetCullingMode(m, vxCULL_DOUBLE_SIDED);
  m->slotWord = 5;
  m->slots[0].mode[1] = 1;
  VxMaterialAddFeature(m, 0);
  uint8_t src[8] = {9, 9, 9, 9, 9, 9, 9, 9};
  VxMaterialSetFeatureData(m, 0, src);
  VxMaterial* c = VxMaterialCopy(m);
  ASSERT_NE(c, nullptr);
  EXPECT_STREQ(c->name, "Copy of unnamed maerial");
  // 0.25 x 255 = 63.75, cut down to 63.
  EXPECT_EQ(c->opacityByte, 63u);
  EXPECT_EQ(c->textures[0], t);
  // One reference each for the test, the original and the copy.
  EXPECT_EQ(t->refCount, 3u);
  EXPECT_EQ(c->cullingMode, 1u);  // not copied
  EXPECT_EQ(c->slotWord, 5);
  EXPECT_EQ(c->slots[0].mode[1], 1);
  void* data;
  ASSERT_EQ(VxMaterialGetFeatureData(c, 0, &data), 1);
  EXPECT_EQ(std::memcmp(data, src, 8), 0);
  // A name keeps at most 63 characters. Copying such a name still puts the prefix in front, and
  // the end of the old name is dropped to make room.
  VxMaterialSetName(m, std::string(70, 'n').c_str());
  EXPECT_EQ(std::strlen(m->name), 63u);
  VxMaterial* c2 = VxMaterialCopy(m);
  EXPECT_EQ(std::strlen(c2->name), 63u);
  EXPECT_EQ(std::strncmp(c2->name, "Copy of nnn", 11), 0);

  VxMaterialSetName(m, "Water");
  VxMaterial* found = nullptr;
  // The lookup ignores case: "WATER" finds "Water".
  EXPECT_EQ(VxMaterialFind("WATER", &found), 1);
  EXPECT_EQ(found, m);
  EXPECT_EQ(VxMaterialFind("none", &found), 0);
  std::vector<VxMaterial*> seen;
  // The visitor returns 2 to go on and 1 to stop, and the walk hands back that 1. Three materials
  // exist, so a list of two shows that the walk really ended early. The lambda captures nothing;
  // the list reaches it through the first context pointer.
  int r = VxMaterialForAll(
      [](VxMaterial* x, void* a, void*) {
        static_cast<std::vector<VxMaterial*>*>(a)->push_back(x);
        return static_cast<std::vector<VxMaterial*>*>(a)->size() == 2 ? 1 : 2;
      },
      &seen, nullptr);
  EXPECT_EQ(r, 1);
  EXPECT_EQ(seen, (std::vector<VxMaterial*>{m, c}));  // creation order
  VxMaterialDestroy(&c2);
  VxMaterialDestroy(&c);
  VxMaterialDestroy(&m);
  VxTextureDestroy(&t);
}

class MaterialChunks : public Materials {
 protected:
  // Reads chunk 6 and the chunks 5 after it, as the scene loader does.
  static int ReadDict(Bytes& bytes, VxMaterialDict* dict) {
    VxStream* s = MemoryStream(bytes);
    int ok = VxBioReadChunk(s, vxMATDICT_CHUNK_ID, dict, nullptr);
    // The count comes from chunk 6, so it is used only once that chunk has been read, and the
    // first refused material ends the loop.
    for (uint32_t i = 0; ok && i < dict->count; ++i)
      ok = VxBioReadChunk(s, vxMATERIAL_CHUNK_ID, &dict->materials[i], nullptr);
    VxStreamClose(s, nullptr);
    return ok;
  }
  static Bytes WriteDict(VxMaterialDict* dict) {
    VxStream* w = Writer();
    EXPECT_EQ(VxBioWriteChunk(w, vxMATDICT_CHUNK_ID, dict, nullptr), 1);
    for (uint32_t i = 0; i < dict->count; ++i) {
      // The announced size must equal what the write moves the stream by, because sizes are asked
      // for separately from writing and the two could drift apart.
      uint32_t size = 0, before = w->position;
      EXPECT_EQ(VxBioGetChunkSize(&size, vxMATERIAL_CHUNK_ID, dict->materials[i], nullptr), 1);
      EXPECT_EQ(VxBioWriteChunk(w, vxMATERIAL_CHUNK_ID, dict->materials[i], nullptr), 1);
      EXPECT_EQ(w->position - before, size);
    }
    return Written(w);
  }
  // Name, index and data size as RegisterFour sets them up. Change both together, or the written
  // dictionary no longer matches the data kit's bytes.
  static std::vector<datakit::FeatureDescription> Descriptions() {
    return {{"SCROLL", 0, 8}, {"FLAG", 1, 0}, {"BIG", 2, 300}, {"LIGHT", 3, 4}};
  }
  static datakit::MaterialChunkData Mat(const std::string& name) {
    datakit::MaterialChunkData m;
    m.name = name;
    return m;
  }
};

TEST_F(MaterialChunks, DictionaryRoundTripsByteForByte) {
  RegisterFour();
  // The chunks name textures without an extension, so these files must be in place before the
  // dictionary is read.
  Put("bark.bmp", Bmp(4, 4));
  Put("leaf.bmp", Bmp(8, 8));
  datakit::MaterialChunkData a = Mat("Trunk"), b = Mat(""), c = Mat("Glass");
  a.opacity = 0.5f;
  a.textures = {"bark", "leaf"};
  a.renderTextureCount = 2;
  a.slotWord = 3;
  a.slots[1][0] = 6;
  a.culling = 2;
  // Each block has the exact registered size: 8, 0 and 300 bytes. Any other length would make the
  // reader refuse the material.
  a.features = {{0, Bytes(8, 0x11)}, {1, {}}, {2, Bytes(300, 0x22)}};
  b.textures = {"bark"};
  c.features = {{3, Bytes{1, 2, 3, 4}}};
  datakit::ChunkWriter w;
  datakit::MaterialDict(w, Descriptions(), {a, b, c});
  Bytes bytes = w.Data();

  VxMaterialDict dict;
  VxMaterialDictInit(&dict);
  ASSERT_EQ(ReadDict(bytes, &dict), 1);
  ASSERT_EQ(dict.count, 3u);
  ASSERT_EQ(dict.featureCount, 4u);
  EXPECT_EQ(dict.features[2].index, 2);
  EXPECT_EQ(dict.features[2].size, 300);
  VxMaterial* trunk = dict.materials[0];
  EXPECT_STREQ(trunk->name, "Trunk");
  EXPECT_EQ(trunk->opacityByte, 127u);
  ASSERT_NE(trunk->textures[1], nullptr);
  EXPECT_STREQ(trunk->textures[1]->name, "leaf");
  EXPECT_EQ(trunk->textures[0], dict.materials[1]->textures[0]);  // one "bark" texture
  EXPECT_EQ(trunk->featureCount, 3u);
  void* big;
  ASSERT_EQ(VxMaterialGetFeatureData(trunk, 2, &big), 1);
  // Byte 299 is the last of the 300, so the whole block has arrived.
  EXPECT_EQ(static_cast<uint8_t*>(big)[299], 0x22);
  // Compared with the data kit's output rather than with a second read, so a mistake shared by the
  // library's reader and writer would still show.
  EXPECT_EQ(WriteDict(&dict), bytes);
  VxMaterialDictDestroy(&dict);
  EXPECT_EQ(dict.count, 0u);
  VxTexture* left = nullptr;
  EXPECT_EQ(VxTextureFind("bark", &left), 0);  // the materials held the last references
}

TEST_F(MaterialChunks, BadMaterialChunksAreRefused) {
  RegisterFour();
  Put("bark.bmp", Bmp(4, 4));
  struct Case {
    const char* what;
    datakit::MaterialChunkData m;
    // An empty string means that only the refusal is checked, not the log.
    const char* message;
  };
  std::vector<Case> cases;
  // Starts from a plain material and lets edit spoil it, so each case differs from the defaults
  // only in what it sets. The edit runs at once, before the case is stored.
  auto add = [&](const char* what, auto edit, const char* message = "") {
    Case c{what, Mat("m"), message};
    edit(c.m);
    cases.push_back(c);
  };
  add("three textures", [](auto& m) { m.textures = {"bark", "bark", "bark"}; });
  add(
      "missing texture", [](auto& m) { m.textures = {"nothere"}; },
      "Unable to find or to read texture");
  // bark.bmp does exist, so the refusal comes from the form of the name and not from a missing
  // file.
  std::string absolute = EnginePath("bark");
  add(
      "absolute texture name", [&](auto& m) { m.textures = {absolute}; },
      "Unable to find or to read texture");
  add(
      "texture name climbing out", [](auto& m) { m.textures = {"..\\bark"}; },
      "Unable to find or to read texture");
  // SCROLL is registered with 8 bytes, the chunk brings 4.
  add("feature size differs", [](auto& m) { m.features = {{0, Bytes(4)}}; });
  add("feature not registered", [](auto& m) { m.features = {{7, Bytes(4)}}; });
  add("five features", [](auto& m) {
    m.features = {{0, Bytes(8)}, {1, {}}, {2, Bytes(300)}, {3, Bytes(4)}, {1, {}}};
  });
  add("render texture count 3", [](auto& m) { m.renderTextureCount = 3; });
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Restarting the capture empties the log, so a message left by the case before cannot satisfy
    // this one.
    plat::LogCaptureEnd();
    plat::LogCaptureBegin();
    datakit::ChunkWriter w;
    datakit::MaterialChunk(w, c.m);
    Bytes b = w.Data();
    VxStream* s = MemoryStream(b);
    VxMaterial* m = nullptr;
    EXPECT_EQ(VxBioReadChunk(s, vxMATERIAL_CHUNK_ID, &m, nullptr), 0);
    // The pointer stays null: a refused chunk never hands out a half-built material.
    EXPECT_EQ(m, nullptr);
    VxStreamClose(s, nullptr);
    if (*c.message) {
      EXPECT_TRUE(HasMessage(c.message));
    }
  }
  // Every cut of a good chunk is refused and leaves nothing behind.
  datakit::MaterialChunkData good = Mat("m");
  // A texture and a long data block, so that cuts fall before, between and inside the variable
  // parts.
  good.textures = {"bark"};
  good.features = {{2, Bytes(300, 1)}};
  datakit::ChunkWriter w;
  datakit::MaterialChunk(w, good);
  Bytes full = w.Data();
  // Stops one byte short of the full size, since the whole chunk would load.
  for (size_t n = 8; n < full.size(); ++n) {
    Bytes cut(full.begin(), full.begin() + n);
    VxStream* s = MemoryStream(cut);
    VxMaterial* m = nullptr;
    EXPECT_EQ(VxBioReadChunk(s, vxMATERIAL_CHUNK_ID, &m, nullptr), 0) << n;
    VxStreamClose(s, nullptr);
  }
}

TEST_F(MaterialChunks, DictionaryFeatureDescriptionsAreMatchedByName) {
  RegisterFour();
  datakit::ChunkWriter w;
  // "light" is stored with index 1 but registered as 3 in capitals: the name decides, without
  // regard to case, and 3 is the result. The unknown SPARKLE gets -1 for both fields, and the read
  // still succeeds.
  datakit::MaterialDict(w, {{"light", 1, 4}, {"SPARKLE", 2, 16}}, {});
  Bytes bytes = w.Data();
  VxMaterialDict dict;
  VxMaterialDictInit(&dict);
  ASSERT_EQ(ReadDict(bytes, &dict), 1);
  ASSERT_EQ(dict.featureCount, 2u);
  EXPECT_EQ(dict.features[0].index, 3);
  EXPECT_EQ(dict.features[0].size, 4);
  EXPECT_EQ(dict.features[1].index, -1);
  EXPECT_EQ(dict.features[1].size, -1);
  EXPECT_TRUE(HasMessage("Order or number of material features has changed"));
  EXPECT_TRUE(HasMessage("One of features, stored in binary file is not registered"));
  VxMaterialDictDestroy(&dict);

  // Counts beyond what the data or the registry can hold.
  const std::pair<uint32_t, uint32_t> counts[] = {{0x7FFFFFFF, 0}, {0, 5}};
  for (auto [materials, features] : counts) {
    datakit::ChunkWriter h;
    h.Begin(vxMATDICT_CHUNK_ID);
    h.U32(materials);
    h.U32(features);
    h.End();
    Bytes b = h.Data();
    // The same variable serves each round, so it is initialised before every read and destroyed
    // afterwards, even when the read failed.
    VxMaterialDictInit(&dict);
    EXPECT_EQ(ReadDict(b, &dict), 0) << materials << " " << features;
    EXPECT_EQ(dict.materials, nullptr);
    VxMaterialDictDestroy(&dict);
  }
}

}  // namespace
