// The rider of the player's boat: its fourteen frames found in the boat clump with their
// parents, the arm lengths and the hands' poses at the handle, the parameter section (p24
// fixed, p22 from the pitch limits), and the boats refused for a missing frame or row.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "tools/datakit/clumpwriter.h"
#include "tests/race/boat_fixture.h"

namespace {

using racetest::Boats;
using racetest::WithRow;

TEST_F(Boats, TheDemoRiderHasItsFramesParentsAndArms) {
  ZeBoatObject* b = CreatePlayer();
  ASSERT_NE(b, nullptr);
  const int32_t parents[zeRIDER_FRAMES] = {-1, -1, 1, 2, 3, 4, 5, 6, 5, 8, 9, 5, 11, 12};
  for (uint32_t i = 0; i < zeRIDER_FRAMES; ++i) {
    const ZeRiderFrame& f = b->rider.frames[i];
    EXPECT_EQ(f.index, i);
    EXPECT_EQ(f.parent, parents[i]) << kZeRiderFrameNames[i];
    EXPECT_EQ(f.model, &VxClumpFindFrame(b->world.clump, kZeRiderFrameNames[i])->model);
    if (f.parent >= 0) {
      EXPECT_EQ(f.parentSpace, &b->rider.frames[f.parent].riderSpace);
    }
  }
  // The head's rider-space position is the sum of its chain's offsets: where the demo puts it.
  const VxVector& head = b->rider.frames[zeRIDER_HEAD].riderSpace.pos;
  EXPECT_NEAR(head.y, 1.55f, 1e-5);
  EXPECT_NEAR(head.z, -0.3f, 1e-5);
  // Upper arm: the forearm's offset (0.08, -0.2, 0.45); fore: the hand's (0.02, -0.15, 0.55).
  const float upper = std::sqrt(0.08f * 0.08f + 0.2f * 0.2f + 0.45f * 0.45f);
  const float fore = std::sqrt(0.02f * 0.02f + 0.15f * 0.15f + 0.55f * 0.55f);
  EXPECT_NEAR(b->rider.rightUpperArm, upper, 1e-5);
  EXPECT_NEAR(b->rider.leftUpperArm, upper, 1e-5);
  EXPECT_NEAR(b->rider.rightForeArm, fore, 1e-5);
  EXPECT_NEAR(b->rider.leftForeArm, fore, 1e-5);
  // The hands hold the handle's grips, 0.3 to either side.
  EXPECT_NEAR(b->rider.rightHandToHandle.pos.x, 0.3f, 1e-5);
  EXPECT_NEAR(b->rider.leftHandToHandle.pos.x, -0.3f, 1e-5);
  EXPECT_NEAR(b->rider.rightHandToHandle.pos.y, 0.0f, 1e-5);
  EXPECT_EQ(b->engine.turnFactor, 1.6f);
}

TEST_F(Boats, TheParametersSkipP24AndDeriveP22) {
  std::string csv = WithRow(datakit::RiderCsv(), "p7", "-0.5");
  csv = WithRow(csv, "p8", "0.25");
  csv = WithRow(csv, "p22", "9");
  csv = WithRow(csv, "p23", "0.125");
  csv = WithRow(csv, "p25", "7");
  csv = WithRow(csv, "p34", "-3");
  VxTableListDestroyAll();
  LoadTable("boatmodel.csv", datakit::BoatModelCsv());
  LoadTable("rider.csv", csv);
  ASSERT_NE(CreatePlayer(), nullptr);
  const float* p = ZeRiderGetParams();
  EXPECT_EQ(p[7], -0.5f);
  EXPECT_EQ(p[23], 0.125f);
  EXPECT_EQ(p[24], 1.6f);
  EXPECT_EQ(p[25], 7.0f);
  EXPECT_EQ(p[34], -3.0f);
  EXPECT_EQ(p[22], (0.25f - -0.5f) * 0.5f);
}

TEST_F(Boats, ABoatIsRefusedForAMissingFrameOrParameter) {
  const struct {
    const char* name;
    std::string riderCsv;
    bool dropHead;
    const char* message;
  } cases[] = {
      {"a frame missing", datakit::RiderCsv(), true, "Zeta rider: can not find frame 'Head'"},
      {"33 rows", WithRow(datakit::RiderCsv(), "p34", nullptr), false,
       "Rider params: can't access float field"},
      {"no section", "", false, "Rider: Can't find table for rider program animation parameters"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    VxTableListDestroyAll();
    LoadTable("boatmodel.csv", datakit::BoatModelCsv());
    if (!c.riderCsv.empty()) LoadTable("rider.csv", c.riderCsv);
    plat::LogCaptureBegin();
    ZeBoatCreateInfo info{};
    info.clump = PlayerClump();
    ASSERT_NE(info.clump, nullptr);
    if (c.dropHead) VxFrameSetName(VxClumpFindFrame(info.clump, "Head"), "Hat");
    EXPECT_EQ(Create(humanType_, info), nullptr);
    EXPECT_TRUE(Logged(c.message));
    EXPECT_EQ(ZeBoatObjectGetFirst(), nullptr);
    EXPECT_EQ(VxObjectGetCount(), 0u);
  }
}

// A character model whose head hangs under the boat's root, beside the rest of the rider.
TEST_F(Boats, AHeadUnderTheBoatRootHasNoRiderParent) {
  datakit::FrameChunkData root;
  root.name = "boat";
  datakit::FrameChunkData engine;
  engine.name = "Engine";
  root.children.push_back(engine);
  // Every rider frame directly under the root but the arms' chains.
  const int32_t parents[zeRIDER_FRAMES] = {-1, -1, 1, 2, 3, 4, 5, -1, 5, 8, 9, 5, 11, 12};
  std::vector<datakit::FrameChunkData> frames(zeRIDER_FRAMES);
  for (uint32_t i = 0; i < zeRIDER_FRAMES; ++i) {
    frames[i].name = kZeRiderFrameNames[i];
    frames[i].matrix[3][1] = 0.1f * float(i + 1);
  }
  for (int32_t i = zeRIDER_FRAMES - 1; i >= 0; --i) {
    if (parents[i] >= 0)
      frames[parents[i]].children.insert(frames[parents[i]].children.begin(), frames[i]);
    else
      root.children.push_back(frames[i]);
  }
  datakit::ClumpFileData file;
  datakit::ClumpEntryData entry;
  entry.root = root;
  file.clumps.push_back(entry);
  Put("headless.ob", datakit::ClumpFile(file));
  ZeBoatCreateInfo info{};
  info.clump = Load("headless.ob");
  ASSERT_NE(info.clump, nullptr);
  ZeBoatObject* b = Create(humanType_, info);
  ASSERT_NE(b, nullptr);
  const ZeRiderFrame& head = b->rider.frames[zeRIDER_HEAD];
  EXPECT_EQ(head.parent, -1);
  EXPECT_EQ(head.riderSpace.pos.y, 0.8f) << "its own rest pose, no neck below it";
  EXPECT_EQ(b->rider.frames[6].parent, 5);
  EXPECT_FLOAT_EQ(b->rider.frames[6].riderSpace.pos.y, 0.2f + 0.3f + 0.4f + 0.5f + 0.6f + 0.7f);
}

}  // namespace
