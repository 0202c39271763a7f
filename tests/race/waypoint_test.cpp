// A boat's way point: one step a frame forwards across the current plane, one back behind the
// previous one, none on a course without laps.
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "tests/race/boat_fixture.h"

namespace {

class WayPoints : public racetest::Boats {
 protected:
  // The coast course with a ring route of 12 way points and the laps given.
  void LoadCourse(std::optional<int32_t> laps) {
    datakit::CourseTableData t;
    t.laps = laps;
    ASSERT_TRUE(datakit::WriteCourseFolder(Levels(), "coast", true, false, t));
    ASSERT_TRUE(datakit::WriteFileBytes(
        Levels() + "/coast/STRAIGHT/COM/coast.ob",
        datakit::CourseWorldFile({{"Waypoint", datakit::RingRoute(12, 100), 1}})));
    LoadCourseTable("coast");
    SearchDirection("coast", false);
    ZeCourseDescriptionSetName("coast");
    ASSERT_EQ(ZeWorldLoad(), 1);
    ASSERT_EQ(ZeCourseDescriptionInitialize(), 1);
  }
  void TearDown() override {
    ZeCourseDescriptionRelease();
    Boats::TearDown();
  }
  // Puts the boat at the way point's place moved along its direction.
  static void PlaceAt(ZeBoatObject* b, const VxWayPoint* w, float along) {
    b->matrix->pos = {w->position.x + along * w->direction.x, w->position.y,
                      w->position.z + along * w->direction.z};
  }
  static void Frame(ZeBoatObject* b) { VxObjectSend(&b->world.header, vxOBJMSG_UPDATE, 0, 0); }
};

TEST_F(WayPoints, OneStepAFrameForwardsAndBack) {
  LoadCourse(2);
  ASSERT_EQ(ZeCourseDescriptionHasLaps(), 1u);
  ZeBoatObject* b = CreateComputer();
  ASSERT_NE(b, nullptr);
  VxWayPoint* first = ZeCourseDescriptionGetFirstWaypoint();
  ASSERT_NE(first, nullptr);
  VxWayPoint* second = VxWayPointNext(first);
  b->currentWayPoint = first;

  PlaceAt(b, first, -1.0f);  // short of the first plane
  Frame(b);
  EXPECT_EQ(b->currentWayPoint, first);
  EXPECT_EQ(b->wayPointsPassed, 0);

  // Far past two planes: one a frame.
  PlaceAt(b, second, 1.0f);
  Frame(b);
  EXPECT_EQ(b->currentWayPoint, second);
  EXPECT_EQ(b->wayPointsPassed, 1);
  Frame(b);
  EXPECT_EQ(b->currentWayPoint, VxWayPointNext(second));
  EXPECT_EQ(b->wayPointsPassed, 2);

  // Back behind the first plane: two frames, one step each.
  PlaceAt(b, first, -1.0f);
  Frame(b);
  EXPECT_EQ(b->currentWayPoint, second);
  EXPECT_EQ(b->wayPointsPassed, 1);
  Frame(b);
  EXPECT_EQ(b->currentWayPoint, first);
  EXPECT_EQ(b->wayPointsPassed, 0);
  // Between the previous plane and the current one: no step.
  PlaceAt(b, VxWayPointPrev(first), 1.0f);
  Frame(b);
  EXPECT_EQ(b->currentWayPoint, first);
  EXPECT_EQ(b->wayPointsPassed, 0);
}

TEST_F(WayPoints, NoStepWithoutLaps) {
  LoadCourse(std::nullopt);
  ASSERT_EQ(ZeCourseDescriptionHasLaps(), 0u);
  ZeBoatObject* b = CreateComputer();
  ASSERT_NE(b, nullptr);
  VxWayPoint* first = ZeCourseDescriptionGetFirstWaypoint();
  ASSERT_NE(first, nullptr);
  b->currentWayPoint = first;
  PlaceAt(b, first, 5.0f);
  Frame(b);
  EXPECT_EQ(b->currentWayPoint, first);
  EXPECT_EQ(b->wayPointsPassed, 0);
}

}  // namespace
