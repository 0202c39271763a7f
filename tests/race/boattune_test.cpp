// The tuning harness on the demo model: figures a racing game can live with, and the same
// figures whatever the frame length.
#include <gtest/gtest.h>

#include <cmath>

#include "tests/race/boat_fixture.h"
#include "tools/boattune/boattune.h"

namespace {

using racetest::Boats;

TEST_F(Boats, TheDemoBoatTunesIntoItsBandsAtEveryFrameLength) {
  for (bool computer : {false, true}) {
    boattune::Figures at[3]{};
    // The first length is the reference: the second loop holds the figures at 0.01 and 0.04
    // against those at 0.02, so 0.02 has to stay at index 0.
    const float frames[3] = {0.02f, 0.01f, 0.04f};
    for (int i = 0; i < 3; ++i) {
      boattune::Boat boat(computer, frames[i]);
      // A failed ASSERT leaves the whole test, so Measure never runs on a boat that is not Ok and
      // no later comparison reads a zeroed entry.
      ASSERT_TRUE(boat.Ok());
      at[i] = boat.Measure();
      const boattune::Figures& f = at[i];
      SCOPED_TRACE(testing::Message() << (computer ? "computer " : "player ") << frames[i]);
      EXPECT_GT(f.draft, 0.0);
      EXPECT_LT(f.draft, 0.6);  // the demo hull's height
      EXPECT_GT(f.top, 100.0);
      EXPECT_LT(f.top, 250.0);
      EXPECT_GT(f.topTurbo, f.top);
      EXPECT_GT(f.to100, 0.0);
      EXPECT_LT(f.to100, 8.0);
      EXPECT_GT(f.radius100, 0.0);
      EXPECT_LT(f.radius100, 80.0);
      EXPECT_GT(f.radiusTop, f.radius100);
    }
    for (int i = 1; i < 3; ++i) {
      // The tolerance is 2% of the second argument, the reference: a top of 150 at 0.02 accepts
      // 147 to 153 at the other lengths.
      const auto close = [](double a, double b) { return std::fabs(a - b) <= 0.02 * std::fabs(b); };
      EXPECT_TRUE(close(at[i].draft, at[0].draft)) << i;
      EXPECT_TRUE(close(at[i].top, at[0].top)) << i;
      EXPECT_TRUE(close(at[i].topTurbo, at[0].topTurbo)) << i;
      EXPECT_TRUE(close(at[i].to100, at[0].to100)) << i;
      EXPECT_TRUE(close(at[i].radius100, at[0].radius100)) << i;
      EXPECT_TRUE(close(at[i].radiusTop, at[0].radiusTop)) << i;
    }
  }
}

}  // namespace
