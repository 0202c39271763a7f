#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/core/vxrandom.h"

namespace {

std::vector<uint32_t> Draw(int n) {
  std::vector<uint32_t> v;
  for (int k = 0; k < n; ++k) v.push_back(VxRandomNext());
  return v;
}

TEST(Random, ResetRepeatsTheSequence) {
  VxRandomReset();
  std::vector<uint32_t> first = Draw(300);
  Draw(17);
  VxRandomReset();
  EXPECT_EQ(Draw(300), first);
  // The generator starts in the reset state.
  VxRandomReset();
}

TEST(Random, OutputsFollowTheLaggedFibonacciRecurrence) {
  VxRandomReset();
  std::vector<uint32_t> x = Draw(400);
  for (size_t n = 63; n < x.size(); ++n) ASSERT_EQ(x[n], x[n - 63] + x[n - 31]) << n;
  // Odd and even values both occur: the seed has an odd word.
  int odd = 0;
  for (uint32_t v : x) odd += v & 1;
  EXPECT_GT(odd, 0);
  EXPECT_LT(odd, 400);
}

// Replays and every recorded choice depend on these values: the recurrence above holds for
// any seed, so the seed words and the start of the ring are pinned here by what they give.
TEST(Random, TheSequenceFromResetIsPinned) {
  struct Case {
    int index;
    uint32_t value;
  } cases[] = {{0, 0xD57E4334u},   {1, 0x6BFB2688u},   {2, 0xDC3CCC86u}, {3, 0x509988A6u},
               {4, 0x4CD72D08u},   {5, 0x89AB967Eu},   {62, 0x9C1CD13Fu}, {63, 0x93A2639Bu},
               {999, 0x91FA8CE0u}, {9999, 0x358DF7DFu}};
  VxRandomReset();
  std::vector<uint32_t> x = Draw(10000);
  for (const Case& c : cases) EXPECT_EQ(x[size_t(c.index)], c.value) << "value " << c.index;
  VxRandomReset();
  EXPECT_EQ(VxRandomInt(0, 6), 2);
  EXPECT_EQ(VxRandomInt(-100, 100), 12);
  EXPECT_FLOAT_EQ(VxRandomFloat(0.0f, 1.0f), 0.860302746f);
  VxRandomReset();
}

TEST(Random, IntIsTheNextValueModuloTheRange) {
  struct Case {
    int32_t low, high;
  } cases[] = {{0, 10}, {-5, 5}, {100, 101}, {3, 1000000}, {-2000000000, 2000000000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.low << ".." << c.high);
    VxRandomReset();
    std::vector<uint32_t> raw = Draw(200);
    VxRandomReset();
    for (uint32_t r : raw) {
      int32_t v = VxRandomInt(c.low, c.high);
      ASSERT_GE(v, c.low);
      ASSERT_LT(v, c.high);
      ASSERT_EQ(uint32_t(v), r % (uint32_t(c.high) - uint32_t(c.low)) + uint32_t(c.low));
    }
  }
}

TEST(Random, EqualBoundsGiveTheBoundAndKeepTheSequence) {
  VxRandomReset();
  std::vector<uint32_t> raw = Draw(3);
  VxRandomReset();
  EXPECT_EQ(VxRandomInt(7, 7), 7);
  EXPECT_EQ(VxRandomInt(-3, -3), -3);
  EXPECT_EQ(VxRandomNext(), raw[2]);
}

TEST(Random, FloatStaysBelowTheUpperBound) {
  struct Case {
    uint32_t word;
    float low, high, expected;
  } cases[] = {
      {0, 2.0f, 4.0f, 2.0f},
      {0x80000000u, 2.0f, 4.0f, 3.0f},
      {0x40000000u, -1.0f, 1.0f, -0.5f},
      // These round to 2^32 on conversion, which would give high itself.
      {0xFFFFFFFFu, 0.0f, 1.0f, std::nextafter(1.0f, 0.0f)},
      {0xFFFFFF80u, 2.0f, 4.0f, std::nextafter(4.0f, 2.0f)},
      {0xFFFFFFFFu, -10.0f, 10.0f, std::nextafter(10.0f, 0.0f)},
      {0x12345678u, 5.0f, 5.0f, 5.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.word << " " << c.low << ".." << c.high);
    EXPECT_EQ(VxRandomScaleFloat(c.word, c.low, c.high), c.expected);
  }
  VxRandomReset();
  for (int k = 0; k < 2000; ++k) {
    float v = VxRandomFloat(-3.0f, 0.25f);
    ASSERT_GE(v, -3.0f);
    ASSERT_LT(v, 0.25f);
  }
}

}  // namespace
