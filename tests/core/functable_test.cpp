/*
 * Checks tables that hold samples of a float function over a range and answer lookups by table
 * index. The fixture opens the table system before a test and closes it afterwards, comparing
 * memory unit counts to catch a leak. Tables can be read as soon as they are added, and the finish
 * ends further additions.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/core/vxcommon.h"
#include "engine/core/vxfunctable.h"
#include "engine/core/vxmem.h"
#include "platform/log.h"

namespace {

float Identity(float x) { return x; }
float Square(float x) { return x * x; }
float Constant(float) { return 3.0f; }

class FuncTable : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(VxCommonOpen(nullptr), 1);
    plat::LogCaptureBegin();
    // Counted before the table system opens, so TearDown must get back to this number once it has
    // closed it.
    units_ = VxMemGetUnitCount();
    ASSERT_EQ(VxFuncTableSystemOpen(2, 4), 1);
  }
  void TearDown() override {
    VxFuncTableSystemClose();
    EXPECT_EQ(VxMemGetUnitCount(), units_);
    plat::LogCaptureEnd();
    VxCommonClose();
  }
  uint32_t units_ = 0;
};

TEST_F(FuncTable, SamplesStepMiddlesAndTheMaximum) {
  int32_t t = VxFuncTableAdd(Identity, 0.0f, 1.0f, 4);
  ASSERT_EQ(t, 0);
  ASSERT_EQ(VxFuncTableFinish(), 1);
  // Four steps over 0..1 are 0.25 wide and sampled at their middles: 0.6 falls in 0.5..0.75 and
  // gives 0.625. The maximum has its own sample, values outside the range use the nearest end, and
  // NaN reads the first sample.
  struct Case {
    float x, expected;
  } cases[] = {
      {0.0f, 0.125f}, {0.2f, 0.125f}, {0.25f, 0.375f}, {0.6f, 0.625f}, {0.9f, 0.875f},
      {1.0f, 1.0f},   {2.0f, 1.0f},   {-1.0f, 0.125f}, {NAN, 0.125f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.x);
    EXPECT_EQ(VxFuncTableLookup(t, c.x), c.expected);
  }
}

TEST_F(FuncTable, TablesKeepTheirOwnSamplesAcrossGrowth) {
  // The small initial capacities force both lists to grow; lookups work before the finish.
  int32_t a = VxFuncTableAdd(Identity, 0.0f, 1.0f, 4);
  int32_t b = VxFuncTableAdd(Square, -2.0f, 2.0f, 100);
  int32_t c = VxFuncTableAdd(Constant, 10.0f, 20.0f, 1);
  ASSERT_EQ(a, 0);
  ASSERT_EQ(b, 1);
  ASSERT_EQ(c, 2);
  EXPECT_EQ(VxFuncTableLookup(a, 0.6f), 0.625f);
  EXPECT_EQ(VxFuncTableLookup(b, 2.0f), 4.0f);
  ASSERT_EQ(VxFuncTableFinish(), 1);
  EXPECT_EQ(VxFuncTableLookup(a, 0.6f), 0.625f);
  // The first of 100 steps runs from -2.0 to -1.96 with its middle at -1.98; 0.04 has no exact
  // binary form, hence the tolerant comparison.
  EXPECT_FLOAT_EQ(VxFuncTableLookup(b, -2.0f), Square(-2.0f + 0.02f));
  EXPECT_EQ(VxFuncTableLookup(b, 2.0f), 4.0f);
  EXPECT_EQ(VxFuncTableLookup(c, 15.0f), 3.0f);
  // Additions are closed after the finish.
  EXPECT_EQ(VxFuncTableAdd(Identity, 0.0f, 1.0f, 4), -1);
  EXPECT_EQ(VxFuncTableGetCount(), 3u);
}

TEST_F(FuncTable, RefusedAdditionsAndUnknownIndices) {
  struct Case {
    float minimum, maximum;
    uint32_t steps;
  } refused[] = {
      {0.0f, 1.0f, 0}, {1.0f, 1.0f, 4},     {2.0f, 1.0f, 4},      {1.0f, 1.0000005f, 4},
      {NAN, 1.0f, 4},  {0.0f, INFINITY, 4}, {-INFINITY, 0.0f, 4},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(testing::Message() << c.minimum << ".." << c.maximum << " / " << c.steps);
    EXPECT_EQ(VxFuncTableAdd(Identity, c.minimum, c.maximum, c.steps), -1);
  }
  EXPECT_EQ(VxFuncTableAdd(nullptr, 0.0f, 1.0f, 4), -1);
  // No memory for the samples.
  VxMemInjectFailure(1);
  // A thousand steps exceed the initial room, so the samples need new memory and meet the armed
  // failure.
  EXPECT_EQ(VxFuncTableAdd(Identity, 0.0f, 1.0f, 1000), -1);
  VxMemInjectFailure(0);
  EXPECT_EQ(VxFuncTableGetCount(), 0u);

  ASSERT_EQ(VxFuncTableAdd(Identity, 0.0f, 1.0f, 4), 0);
  for (int32_t bad : {-1, 1, 1000}) EXPECT_EQ(VxFuncTableLookup(bad, 0.5f), 0.0f);
  EXPECT_EQ(plat::LogCaptured().size(), 3u);
}

TEST_F(FuncTable, AStepTooSmallToMoveStillEnds) {
  // At 1e6 a float step of 6e-8 never changes x: the walk stops at steps + 2 samples.
  int32_t t = VxFuncTableAdd(Identity, 1.0e6f, 1.0e6f + 0.0625f, 1000000);
  ASSERT_EQ(t, 0);
  VxFuncTableFinish();
  // 0.0 lies below the range and reads the first sample, where half a step added to 1.0e6 has
  // rounded away.
  EXPECT_EQ(VxFuncTableLookup(t, 0.0f), 1.0e6f);
}

TEST(FuncTableClosed, LookupAndAddBeforeOpen) {
  plat::LogCaptureBegin();
  EXPECT_EQ(VxFuncTableAdd(Identity, 0.0f, 1.0f, 4), -1);
  EXPECT_EQ(VxFuncTableLookup(0, 0.5f), 0.0f);
  plat::LogCaptureEnd();
}

}  // namespace
