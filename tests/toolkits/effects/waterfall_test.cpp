// Texture scrolling and waterfalls: the feature's steps and drawing, setting it on a clump,
// and the waterfall's user data, speed table, render priority and freeze.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/core/vxpath.h"
#include "engine/graphics/vxfeatureinfo.h"
#include "platform/files.h"
#include "platform/system.h"
#include "tests/support/tempfolder.h"
#include "tests/toolkits/effects/effects_fixture.h"
#include "tools/datakit/csvwriter.h"

namespace {

using effectstest::Effects;
using effectstest::Quad;

// The feature's callback, as the material module calls it.
VxMaterialFeatureCallback ScrollCallback() {
  // Looked up by name among the registered features. It stays null when the feature is not
  // registered, so callers assert on it before the first call.
  VxMaterialFeatureCallback found = nullptr;
  VxMaterialForAllFeatures(
      [](const char* name, uint32_t, uint32_t, VxMaterialFeatureCallback f, void* a, void*) {
        if (std::strcmp(name, "Texture scrolling") != 0) return 2;
        *static_cast<VxMaterialFeatureCallback*>(a) = f;
        return 1;
      },
      &found, nullptr);
  return found;
}

class Scroll : public Effects {};

TEST_F(Scroll, FramesMoveTheOffsetsAndKeepThemWithinOne) {
  VxMaterialFeatureCallback step = ScrollCallback();
  ASSERT_NE(step, nullptr);
  // Steps are speed * seconds, and wrapping keeps the sign: four times -0.9 * 0.5 makes -1.8,
  // which becomes -0.8. In the fast case u goes 0.725, then 1.45, kept as 0.45. Steps of 1000 ms
  // or more leave the offsets alone, so 250, 5000, 250 at 0.5 counts only the two short ones:
  // 0.125 + 0.125 = 0.25. An elapsed time of 0xFFFFFFF0 is -16 read as unsigned, and is passed
  // over likewise.
  const struct {
    const char* what;
    float du, dv;
    std::vector<uintptr_t> frames;  // elapsed milliseconds
    float u, v;
  } cases[] = {
      {"2 s in half seconds", 0.0f, -0.9f, {500, 500, 500, 500}, 0.0f, -0.8f},
      {"a step of 1 s is passed over", 0.0f, -0.9f, {1000}, 0.0f, 0.0f},
      {"and of more", 0.5f, 0.5f, {250, 5000, 250}, 0.25f, 0.25f},
      {"just under 1 s", 0.5f, 0.0f, {999}, 0.4995f, 0.0f},
      {"fast speeds wrap", 7.25f, -13.5f, {100, 100}, 0.45f, -0.7f},
      {"a wrapped clock is a long step", 1.0f, 1.0f, {uintptr_t(0xFFFFFFF0u)}, 0.0f, 0.0f},
  };
  for (const auto& c : cases) {
    VxTexScrollData d{};
    // Attaching comes first and the channels are filled after it, so nothing it writes to the
    // record can undo the case's values.
    step(vxMATFEATURE_ATTACH, &d, nullptr, 0);
    d.channels[0] = {1, c.du, c.dv, 0.0f, 0.0f};
    d.channels[1] = {0, 1.0f, 1.0f, 0.0f, 0.0f};  // disabled: never moves
    for (uintptr_t ms : c.frames) EXPECT_EQ(step(vxMATFEATURE_UPDATE, &d, nullptr, ms), 1);
    EXPECT_NEAR(d.channels[0].uOffset, c.u, 1e-5f) << c.what;
    EXPECT_NEAR(d.channels[0].vOffset, c.v, 1e-5f) << c.what;
    // The limit holds for either sign and is strict: a whole turn has to come back as 0, not as 1.
    EXPECT_LT(std::fabs(d.channels[0].uOffset), 1.0f) << c.what;
    EXPECT_LT(std::fabs(d.channels[0].vOffset), 1.0f) << c.what;
    EXPECT_EQ(d.channels[1].uOffset, 0.0f) << c.what;
  }
  // A speed that is not finite does not poison the offsets.
  VxTexScrollData d{};
  // Infinity times 0.02 s is still infinite, and a NaN once added to an offset would stay in every
  // later sum. Both offsets must therefore remain at 0.
  d.channels[0] = {1, INFINITY, NAN, 0.0f, 0.0f};
  step(vxMATFEATURE_UPDATE, &d, nullptr, 20);
  EXPECT_EQ(d.channels[0].uOffset, 0.0f);
  EXPECT_EQ(d.channels[0].vOffset, 0.0f);
}

TEST_F(Scroll, DrawingAddsTheOffsetsToTheChannelsTheRecordHolds) {
  VxMaterialFeatureCallback step = ScrollCallback();
  ASSERT_NE(step, nullptr);
  // Two vertices of interleaved (u, v, spare) records, as a driver lock may lay them out.
  float lock[2][3] = {{0.1f, 0.2f, 9.0f}, {0.3f, 0.4f, 9.0f}};
  float second[2][2] = {{1.0f, 1.0f}, {1.0f, 1.0f}};
  VxFeatureRenderInfo info{};
  info.tag = vxFEATURE_INFO_TAG;
  info.vertexCount = 2;
  info.texCoords0 = &lock[0][0];
  // The stride is 12 bytes, the whole record of three floats, so the step must advance by it and
  // not by the 8 bytes of a (u, v) pair. The spare 9.0 shows whether it wrote outside the pair.
  info.texCoordStride0 = sizeof lock[0];
  VxTexScrollData d{};
  d.channels[0] = {1, 0.0f, 0.0f, 0.5f, -0.25f};
  d.channels[1] = {1, 0.0f, 0.0f, 0.5f, 0.5f};  // no array for channel 1: nothing to do
  EXPECT_EQ(step(vxMATFEATURE_APPLY, &d, &info, 0), 1);
  // The offsets are added to what the array holds: 0.1 + 0.5 = 0.6 and 0.2 - 0.25 = -0.05. The
  // sums are not wrapped, so coordinates may turn negative.
  EXPECT_FLOAT_EQ(lock[0][0], 0.6f);
  EXPECT_FLOAT_EQ(lock[0][1], -0.05f);
  EXPECT_FLOAT_EQ(lock[1][0], 0.8f);
  EXPECT_FLOAT_EQ(lock[1][1], 0.15f);
  EXPECT_EQ(lock[0][2], 9.0f);
  // A disabled channel is left alone; a record without its tag is not read.
  info.texCoords1 = &second[0][0];
  info.texCoordStride1 = sizeof second[0];
  // The offset of 0.5 stays in the record while the channel is off, so u would become 1.1 if the
  // flag were ignored. Channel 1 now has an array and gets its first addition, 1.0 + 0.5 = 1.5.
  d.channels[0].enabled = 0;
  step(vxMATFEATURE_APPLY, &d, &info, 0);
  EXPECT_FLOAT_EQ(lock[0][0], 0.6f);
  EXPECT_FLOAT_EQ(second[1][1], 1.5f);
  // Channel 1 is still enabled, so reading this record would raise 1.5 to 2.0.
  info.tag = 0;
  step(vxMATFEATURE_APPLY, &d, &info, 0);
  EXPECT_FLOAT_EQ(second[1][1], 1.5f);
}

TEST_F(Scroll, SettingAClumpGivesEveryMeshMaterialTheFeature) {
  VxClump* c = MakeClump({Quad("water"), Quad("rock")}, true);
  ASSERT_NE(c, nullptr);
  VxTexScrollSpeed s{0.25f, -0.5f};
  EXPECT_EQ(VxTexScrollSet(c, 1, &s), 1);
  // Both meshes get the feature though only one channel was named; the other channel stays off.
  for (uint32_t i = 0; i < 2; ++i) {
    VxTexScrollData* d = ScrollOf(MeshOf(c, i).material);
    ASSERT_NE(d, nullptr) << i;
    EXPECT_EQ(d->channels[0].enabled, 0u);
    EXPECT_EQ(d->channels[1].enabled, 1u);
    EXPECT_EQ(d->channels[1].du, 0.25f);
    EXPECT_EQ(d->channels[1].dv, -0.5f);
  }
  // Set again: the offsets start from 0.
  ScrollOf(MeshOf(c, 0).material)->channels[1].uOffset = 0.7f;
  EXPECT_EQ(VxTexScrollSet(c, 1, &s), 1);
  EXPECT_EQ(ScrollOf(MeshOf(c, 0).material)->channels[1].uOffset, 0.0f);
  // There are two channels.
  EXPECT_EQ(VxTexScrollSet(c, 2, &s), 0);
  EXPECT_EQ(VxTexScrollSet(nullptr, 0, &s), 0);
  // A copy has the feature with both channels off.
  VxMaterial* copy = VxMaterialCopy(MeshOf(c, 0).material);
  ASSERT_NE(copy, nullptr);
  EXPECT_NE(copy, MeshOf(c, 0).material);
  VxTexScrollData* copied = ScrollOf(copy);
  ASSERT_NE(copied, nullptr);
  EXPECT_EQ(copied->channels[0].enabled, 0u);
  EXPECT_EQ(copied->channels[1].enabled, 0u);
  EXPECT_FALSE(Logged("unallocated"));
  // No clump holds the copy, so the test has to destroy it.
  VxMaterialDestroy(&copy);
  // Once open, the feature stays registered once.
  uint32_t features = VxMaterialGetFeatureCount();
  EXPECT_EQ(VxTexScrollSystemOpen(), 1);
  EXPECT_EQ(VxMaterialGetFeatureCount(), features);
}

// Adds a temporary folder on the engine's search path, so that tests can write tables to disk and
// load them through the engine.
class Waterfall : public Effects {
 protected:
  void SetUp() override {
    Effects::SetUp();
    dir_ = MakeTempFolder("waterfall");
    ASSERT_FALSE(dir_.empty());
    plat::PathCacheClear();
    ASSERT_EQ(VxPathAdd(plat::SystemToEnginePath(dir_).c_str(), vxPATH_APPEND_LAST), 1);
  }
  // Undone before the base fixture closes the systems: objects first, then the search path and the
  // tables, then the folder itself. The error_code overload keeps a failed removal from throwing.
  void TearDown() override {
    VxObjectDestroyAll();
    VxPathRemove(plat::SystemToEnginePath(dir_).c_str());
    VxTableListDestroyAll();
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
    Effects::TearDown();
  }
  void LoadTable(const std::string& name, const datakit::CsvWriter& csv) {
    // A failed assertion in here returns from this helper only; the calling test goes on. The path
    // cache is cleared after saving, so the lookup cannot use what it remembered from before the
    // file existed.
    ASSERT_TRUE(csv.Save(dir_ + "/" + name));
    plat::PathCacheClear();
    ASSERT_EQ(VxTableLoadFile(plat::SystemToEnginePath(dir_ + "/" + name).c_str()), 2);
  }
  // Makes a waterfall of two meshes, with the lines as its user data. The object keeps its own
  // hold on the clump, so the test's is released once the object exists, and the clump stays
  // usable through it.
  VxWFall* Create(const std::vector<const char*>& lines) {
    VxClump* c = MakeClump({Quad("fall"), Quad("spray")});
    VxUserData ud{};
    for (const char* l : lines)
      std::snprintf(ud.lines[ud.lineCount++], vxUSERDATA_LINE_SIZE, "%s", l);
    // The record and the user data are locals, so the object can read them during VxObjectCreate
    // but must not keep pointers to them.
    VxWorldObjectRecord record{c, &ud};
    VxObject* o = VxObjectCreate(VxWFallGetType(), reinterpret_cast<uintptr_t>(c),
                                 reinterpret_cast<uintptr_t>(&record));
    if (o) Release(c);
    return reinterpret_cast<VxWFall*>(o);
  }
  // Returns a copy, so it has to be called again after each change. A mesh without the feature
  // gives a zeroed channel, which then fails the check of enabled instead of crashing the test.
  static VxTexScrollChannel Channel0(VxWFall* w, uint32_t mesh = 0) {
    VxTexScrollData* d = ScrollOf(MeshOf(w->base.clump, mesh).material);
    return d ? d->channels[0] : VxTexScrollChannel{};
  }
  std::string dir_;
};

TEST_F(Waterfall, HasSoundFollowsTheUserData) {
  // Sound is on unless a line says no or false, in any mix of cases. An unknown value such as
  // "maybe" leaves it on, and blanks after the equals sign are skipped.
  const struct {
    std::vector<const char*> lines;
    uint32_t hasSound;
  } cases[] = {
      {{}, 1},
      {{"HasSound=No"}, 0},
      {{"HasSound=FALSE"}, 0},
      {{"HasSound=yes"}, 1},
      {{"HasSound=True"}, 1},
      {{"HasSound=maybe"}, 1},
      {{"hassound=no"}, 1},  // keys compare with case
      {{"Other=1", "HasSound= no"}, 0},
  };
  for (const auto& c : cases) {
    VxWFall* w = Create(c.lines);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->hasSound, c.hasSound) << (c.lines.empty() ? "none" : c.lines.back());
    EXPECT_EQ(w->frozen, 0u);
    EXPECT_NE(w->base.clump, nullptr);
  }
  // No creation record at all.
  VxClump* c = MakeClump({Quad("fall")});
  // The clump comes in the first argument as well, so a waterfall can be made without a record;
  // sound then takes its default of 1.
  VxObject* o = VxObjectCreate(VxWFallGetType(), reinterpret_cast<uintptr_t>(c), 0);
  ASSERT_NE(o, nullptr);
  Release(c);
  EXPECT_EQ(reinterpret_cast<VxWFall*>(o)->hasSound, 1u);
  EXPECT_EQ(VxUserDataFindType("WATERFALL"), int32_t(VxWFallGetType()));
  EXPECT_TRUE(VxObjectIsOfType(o, VxWorldObjectGetTypeId()));
}

TEST_F(Waterfall, PostLoadScrollsDownAtTheTableSpeedWithTheRenderPriority) {
  // The order of the three waterfalls matters: the speed is shared between them and outlives the
  // table it was read from.
  VxWFall* a = Create({});
  ASSERT_NE(a, nullptr);
  // Without the section: 0.9.
  EXPECT_EQ(VxObjectSend(&a->base.header, vxOBJMSG_POST_LOAD, 0, 0), 0u);
  // Mesh 1 is looked at here and mesh 0 further down, since the setting goes to the whole clump. A
  // positive speed becomes a negative dv.
  VxTexScrollChannel ch = Channel0(a, 1);
  EXPECT_EQ(ch.enabled, 1u);
  EXPECT_EQ(ch.du, 0.0f);
  EXPECT_FLOAT_EQ(ch.dv, -0.9f);
  for (uint32_t i = 0; i < 2; ++i) EXPECT_EQ(MeshOf(a->base.clump, i).renderPriority, 0x8009u);
  // The section's next row, column 1.
  datakit::CsvWriter csv;
  csv.Row({"Other", "5"});
  // The 7 beside the title is a decoy: the speed is in the row below the title, in column 1.
  csv.Row({"Waterfall parameters", "7"});
  csv.Row({"speed", "1.5"});
  LoadTable("course.csv", csv);
  VxWFall* b = Create({});
  VxObjectSend(&b->base.header, vxOBJMSG_POST_LOAD, 0, 0);
  EXPECT_FLOAT_EQ(Channel0(b).dv, -1.5f);
  // The section gone, the last speed stands; a cell that is no number keeps it too.
  VxTableListDestroyAll();
  VxWFall* c = Create({});
  VxObjectSend(&c->base.header, vxOBJMSG_POST_LOAD, 0, 0);
  EXPECT_FLOAT_EQ(Channel0(c).dv, -1.5f);
  datakit::CsvWriter bad;
  bad.Row({"Waterfall parameters"});
  bad.Row({"speed", "fast"});
  LoadTable("bad.csv", bad);
  // The same object is told again, so this message can be repeated. "fast" is not a number, and
  // the speed of 1.5 stands.
  VxObjectSend(&c->base.header, vxOBJMSG_POST_LOAD, 0, 0);
  EXPECT_FLOAT_EQ(VxWFallGetSpeed(), 1.5f);
  // Other messages go on to the world object.
  EXPECT_EQ(VxWFallHandler(&c->base.header, vxOBJMSG_RENDER, 0, 0), 1u);
}

TEST_F(Waterfall, FreezeStopsAndRestartsFromZeroOffsets) {
  VxWFall* w = Create({});
  ASSERT_NE(w, nullptr);
  VxObjectSend(&w->base.header, vxOBJMSG_POST_LOAD, 0, 0);
  // The pointer is used across both freeze calls, which relies on setting a clump again to reuse
  // the material's record and not replace it.
  VxTexScrollData* d = ScrollOf(MeshOf(w->base.clump, 0).material);
  ASSERT_NE(d, nullptr);
  d->channels[0].vOffset = -0.4f;
  EXPECT_EQ(VxWFallFreeze(&w->base.header, 1), 1);
  EXPECT_EQ(w->frozen, 1u);
  VxTexScrollChannel ch = Channel0(w);
  EXPECT_EQ(ch.enabled, 1u);
  // A frozen waterfall keeps its channel enabled and has a speed of 0, so it is the speed that
  // stops it, not the flag.
  EXPECT_EQ(ch.dv, 0.0f);
  EXPECT_EQ(ch.vOffset, 0.0f);
  // Moved away from 0 again, so that the restart has to clear the offset itself. The speed then
  // comes back from the shared value, 0.9.
  d->channels[0].vOffset = 0.3f;
  EXPECT_EQ(VxWFallFreeze(&w->base.header, 0), 1);
  EXPECT_EQ(w->frozen, 0u);
  ch = Channel0(w);
  EXPECT_FLOAT_EQ(ch.dv, -0.9f);
  EXPECT_EQ(ch.vOffset, 0.0f);
  // Only waterfalls freeze.
  VxClump* other = MakeClump({Quad("x")});
  VxObject* o = VxObjectCreate(VxWorldObjectGetTypeId(), reinterpret_cast<uintptr_t>(other), 0);
  ASSERT_NE(o, nullptr);
  Release(other);
  // A plain world object is the type a waterfall builds on, so having that base in common is not
  // enough.
  EXPECT_EQ(VxWFallFreeze(o, 1), 0);
  EXPECT_EQ(VxWFallFreeze(nullptr, 1), 0);
}

TEST_F(Waterfall, TheGameDerivesItsOwnTypeFromIt) {
  uint32_t derived = 0;
  // The derived type is given the size of VxWFall, because the base handler writes its fields into
  // the same object and the test reads them through a cast.
  ASSERT_EQ(VxObjectRegisterType(
                &derived, [](VxObject*, uint32_t, uintptr_t, uintptr_t) { return 1u; },
                uint32_t(sizeof(VxWFall)), 0x101, 10),
            1);
  // The base is set before the object is created, so that the waterfall's own creation step runs
  // for it and reads HasSound=no from the record.
  ASSERT_EQ(VxObjectSetBaseType(derived, VxWFallGetType()), 1);
  VxClump* c = MakeClump({Quad("fall")});
  VxUserData ud{};
  std::snprintf(ud.lines[ud.lineCount++], vxUSERDATA_LINE_SIZE, "HasSound=no");
  VxWorldObjectRecord record{c, &ud};
  VxObject* o =
      VxObjectCreate(derived, reinterpret_cast<uintptr_t>(c), reinterpret_cast<uintptr_t>(&record));
  ASSERT_NE(o, nullptr);
  Release(c);
  EXPECT_EQ(reinterpret_cast<VxWFall*>(o)->hasSound, 0u);
  VxObjectSend(o, vxOBJMSG_POST_LOAD, 0, 0);
  // Freezing accepts derived types too, so its check has to follow the base types and not compare
  // the type id alone.
  EXPECT_EQ(VxWFallFreeze(o, 1), 1);
}

}  // namespace
