// The demo courses' weather: each course's sky table ("sky.csv", over the shared sky picture)
// and, for "pacific" alone, the mirrored land its water reflects ("PACIFICR.ob"), so that the
// demo has a course with reflections and courses without.
#pragma once
#include <string>

#include "tools/datakit/imagewriters.h"

namespace datakit {

// The reflected land of the demo course: the shore and the island mirrored about the water
// level as one mesh, a sector world of its own.
Bytes ReflectionWorldFile(float waterLevel);
// The sky table of a demo course.
std::string DemoSkyCsv();
bool WriteRaceWeather(const std::string& gameFolder);

}  // namespace datakit
