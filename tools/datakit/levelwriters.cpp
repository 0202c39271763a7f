/*
 * Writes the course and character folders, from single meshes up to the whole demo tree.
 * WriteDemoGameData loops over the name lists and calls WriteCourseFolder and
 * WriteCharacterFolder, which make their folders before they write into them. A course gets one
 * table shared by both directions and a world file for each direction asked for. Failures come
 * back as false at once, and what was already written stays.
 */
#include "tools/datakit/levelwriters.h"

#include <sys/stat.h>

#include <cerrno>
#include <cmath>

#include "tools/datakit/clumpwriter.h"
#include "tools/datakit/csvwriter.h"
#include "tools/datakit/imagewriters.h"

namespace datakit {

// Each name serves as the folder's name and, with ".ob", as the file's name inside it.
const char* const kDemoCourses[5] = {"pacific", "coast", "subway", "fjords", "seaport"};
const char* const kDemoCharacters[4] = {"nessa", "gavrilo", "lysa", "dorin"};

namespace {

std::string Slash(const std::string& folder) {
  return folder.empty() || folder.back() == '/' ? folder : folder + "/";
}

MeshChunkData GroundMesh(float half) {
  MeshChunkData m;
  m.material = "ground";
  m.positions = {{-half, 0, -half}, {half, 0, -half}, {half, 0, half}, {-half, 0, half}};
  m.normals = {{0, 127, 0}, {0, 127, 0}, {0, 127, 0}, {0, 127, 0}};
  // Wound so that both triangles face up, in agreement with the normals.
  m.triangles = {{0, 2, 1}, {0, 3, 2}};
  m.longestEdge = 8 * half * half;  // squared: the diagonal
  return m;
}

std::string Number(float v) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", double(v));
  return text;
}

}  // namespace

// Makes each prefix that ends at a "/" or at the end of the path, parents first: "a/b/c" makes
// "a", "a/b" and "a/b/c". Starting at 1 keeps the leading "/" of an absolute path from giving an
// empty prefix. A name that exists already counts as success, so repeated calls work, and an empty
// path makes nothing and gives true.
bool MakeFolderPath(const std::string& path) {
  for (size_t at = 1; at <= path.size(); ++at) {
    if (at != path.size() && path[at] != '/') continue;
    const std::string part = path.substr(0, at);
    if (mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) return false;
  }
  return true;
}

std::vector<std::array<float, 3>> RingRoute(uint32_t count, float radius, bool reversed) {
  std::vector<std::array<float, 3>> points;
  for (uint32_t i = 0; i < count; ++i) {
    // The first point is not repeated at the end; closing the ring is left to the spline. With 12
    // points and radius 100, point 0 is (100, 0, 0) and point 3 is about (0, 0, 100).
    const double a = 2.0 * M_PI * double(i) / double(count);
    points.push_back({float(radius * std::cos(a)), 0.0f, float(radius * std::sin(a))});
  }
  // Reverses the whole list, so the reversed route starts at the former last point and ends at
  // (radius, 0, 0).
  if (reversed) points.assign(points.rbegin(), points.rend());
  return points;
}

std::vector<uint8_t> CourseWorldFile(const std::vector<PathSpline>& splines, float halfSize) {
  WorldFileData f;
  f.ambient = 0x404040;
  f.features.push_back(LightFeature());
  f.materials.push_back(LitMaterial("ground", {}));
  WorldObjectData land;
  land.userData = {"Type=landscape"};
  land.landscape = true;
  // The box gives its maximum corner first, and reaches 10 above and below so that the flat ground
  // lies inside a box with height.
  land.world = SectorLeaf(1, {halfSize, 10, halfSize, -halfSize, -10, -halfSize},
                          OneMeshGeometry(GroundMesh(halfSize)));
  f.objects.push_back(land);
  if (!splines.empty()) {
    WorldObjectData route;
    route.userData = {"Type=WorldObject", "Name=route"};
    route.clump.name = "route";
    for (const PathSpline& s : splines) {
      FrameChunkData frame;
      frame.kind = 5;
      frame.name = s.name;
      // Row 3 of the matrix is the translation, so the spline's points stay relative to its
      // offset.
      for (int k = 0; k < 3; ++k) frame.matrix[3][k] = s.offset[k];
      frame.kindData = SplineKindData(s.closed, 0, s.points);
      route.clump.children.push_back(std::move(frame));
    }
    f.objects.push_back(route);
  }
  return WorldFile(f);
}

namespace {

// The engine takes a table's column count from its first line: every row gets four cells.
class CourseRows {
 public:
  void Row(std::vector<std::string> cells) {
    // Pads short rows with empty cells; a fifth cell would be cut off.
    cells.resize(4);
    w_.Row(cells);
  }
  std::string Text() const { return w_.Text(); }

 private:
  CsvWriter w_;
};

}  // namespace

std::string CourseTableCsv(const CourseTableData& t) {
  CourseRows w;
  if (t.worldParameters) {
    w.Row({"World parameters"});
    w.Row({"near plane", Number((*t.worldParameters)[0])});
    w.Row({"far plane", Number((*t.worldParameters)[1])});
  }
  if (t.laps) w.Row({"Number of laps", std::to_string(*t.laps)});
  if (t.timeLimits) {
    const char* names[3] = {"Newcomer", "Master", "Ace"};
    for (int i = 0; i < 3; ++i) w.Row({names[i], std::to_string((*t.timeLimits)[i])});
  }
  if (t.sunColor)
    w.Row({"SunColor", Number((*t.sunColor)[0]), Number((*t.sunColor)[1]),
           Number((*t.sunColor)[2])});
  return w.Text();
}

bool WriteCourseFolder(const std::string& levels, const std::string& name, bool straight,
                       bool reverse, const CourseTableData& table) {
  const std::string course = Slash(levels) + name + "/";
  if (!MakeFolderPath(course + "COM") || !MakeFolderPath(course + "BIN")) return false;
  const std::string csv = CourseTableCsv(table);
  if (!WriteFileBytes(course + "COM/course.csv", Bytes(csv.begin(), csv.end()))) return false;
  // Pass 0 is the straight direction and pass 1 the reverse; with neither asked for, only the
  // table and the outer folders are made.
  for (int r = 0; r < 2; ++r) {
    if (!(r ? reverse : straight)) continue;
    const std::string dir = course + (r ? "REVERSE/" : "STRAIGHT/");
    if (!MakeFolderPath(dir + "COM") || !MakeFolderPath(dir + "BIN")) return false;
    // The radius of 100 keeps the ring well inside the default ground, which reaches 200 each way.
    PathSpline route{"Waypoint", RingRoute(12, 100.0f, r == 1), 1};
    if (!WriteFileBytes(dir + "COM/" + name + ".ob", CourseWorldFile({route}))) return false;
  }
  return true;
}

bool WriteCharacterFolder(const std::string& characters, const std::string& name) {
  const std::string dir = Slash(characters) + name + "/";
  if (!MakeFolderPath(dir + "COM") || !MakeFolderPath(dir + "BIN")) return false;
  return WriteFileBytes(dir + "COM/" + name + ".ob", ClumpFile(PrelitQuadClumpFile()));
}

bool WriteDemoGameData(const std::string& folder) {
  const std::string data = Slash(folder) + "DATA/";
  const std::string levels = data + "LEVELS";
  // Only the folders are made here; no file is put into COMMON.
  if (!MakeFolderPath(levels + "/COMMON/COM") || !MakeFolderPath(levels + "/COMMON/BIN"))
    return false;
  for (const char* course : kDemoCourses)
    if (!WriteCourseFolder(levels, course, true, true)) return false;
  for (const char* character : kDemoCharacters)
    if (!WriteCharacterFolder(data + "CHARACTR", character)) return false;
  return true;
}

}  // namespace datakit
