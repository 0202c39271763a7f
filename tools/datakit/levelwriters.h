// The game's course and character folders: DATA\LEVELS\<course> with its course table and, per
// direction, the world file (a flat sector-world landscape and a world object whose clump
// holds the route splines), and DATA\CHARACTR\<character> with the character's clump. Paths
// are system paths ("/" separated); folders are made as needed.
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tools/datakit/coursewriters.h"
#include "tools/datakit/worldwriter.h"

namespace datakit {

// The five courses and the first four characters, as the game orders them.
extern const char* const kDemoCourses[5];
extern const char* const kDemoCharacters[4];

// count points on a circle of the radius about the origin at height 0, counter-clockwise seen
// from above (clockwise when reversed).
std::vector<std::array<float, 3>> RingRoute(uint32_t count, float radius, bool reversed = false);

// A world file: the flat landscape (one sector, a ground quad of the half size) and, when
// splines are given, a "WorldObject" whose clump holds them (closed as each says).
std::vector<uint8_t> CourseWorldFile(const std::vector<PathSpline>& splines,
                                     float halfSize = 200.0f);

// Rows of a course table; each section is written only when set.
struct CourseTableData {
  std::optional<std::array<float, 2>> worldParameters = std::array<float, 2>{1.0f, 3000.0f};
  std::optional<int32_t> laps = 2;
  std::optional<std::array<int32_t, 3>> timeLimits = std::array<int32_t, 3>{240, 210, 180};
  std::optional<std::array<float, 3>> sunColor;
};
std::string CourseTableCsv(const CourseTableData& table);

// folder/<name>: COM\course.csv, BIN, and per direction given <DIR>\COM\<name>.ob (the closed
// 12-point "Waypoint" ring, reversed for REVERSE) and <DIR>\BIN.
bool WriteCourseFolder(const std::string& levels, const std::string& name, bool straight,
                       bool reverse, const CourseTableData& table = CourseTableData());
// folder/<name>: COM\<name>.ob (a small clump) and BIN.
bool WriteCharacterFolder(const std::string& characters, const std::string& name);

// OUT/DATA/LEVELS with the five courses in both directions and COMMON\COM, COMMON\BIN;
// OUT/DATA/CHARACTR with the four characters.
bool WriteDemoGameData(const std::string& folder);

bool MakeFolderPath(const std::string& path);

}  // namespace datakit
