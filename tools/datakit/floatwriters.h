// The course's floating objects and moving scenery: scene objects of the world file (finish
// marker, floats, a wooden boat, a moved float, obstacles of the three subtypes, a train on
// its two paths and a yacht round its own path), the wooden boat's fragment models
// ("wbfrags.ob") and the train's timetable (section "Train section" of the course table).
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/datakit/clumpwriter.h"
#include "tools/datakit/racewriters.h"
#include "tools/datakit/worldwriter.h"

namespace datakit {

// A box model of the half sizes standing on its root's origin (its bottom half under water),
// material "floatobj".
FrameChunkData FloatBoxFrame(const std::string& name, RacePoint at, RacePoint half);
// A world object: the user data (its type first) over a box model.
WorldObjectData FloatObjectData(const std::vector<std::string>& userData, RacePoint at, RacePoint half);
// The yacht: a box 5 wide and 24 long with the closed "YachtPath" through the world points
// (stored relative to the first, where the model stands).
WorldObjectData YachtObjectData(const std::vector<RacePoint>& path, float speed);
// A train box and a "WorldObject" holding its paths "TRAINSPLINE#1" .. (control points).
WorldObjectData TrainObjectData(RacePoint at);
WorldObjectData TrainPathsData(const std::vector<std::string>& names, const std::vector<std::vector<RacePoint>>& paths);
// The material the boxes use.
MaterialChunkData FloatObjectMaterial();

// The rows of the train's timetable, for the course table: the section row, a heading, one
// row (wait s, run s) a path, then a dummy row (the table's last, never read).
std::vector<std::vector<std::string>> TrainSectionRows(const std::vector<std::array<int32_t, 2>>& times);
// The demo course's timetable rows.
std::vector<std::vector<std::string>> RaceTrainSectionRows();
// "wbfrags.ob": count fragment boxes about the wooden boat's origin.
ClumpFileData WoodenBoatFragmentsFile(uint32_t count = 3);
// The timetable alone as a CSV file.
std::string TrainCsv(const std::vector<std::array<int32_t, 2>>& times);

// Where the demo course's objects are (course parameter u of the straight direction, offset
// off the middle line): beside the racing line on the island's side, between the gates.
struct RaceObjectPlace {
  std::string type;
  double u;
  float offset;
};
std::vector<RaceObjectPlace> RaceObjectPlaces();
// The demo course's objects appended to the world file of a direction.
void AddRaceCourseObjects(WorldFileData& file, bool reverse, const RaceOval& oval = RaceOval());
// The course folder's fragment models.
bool WriteRaceCourseObjects(const std::string& comFolder);

}  // namespace datakit
