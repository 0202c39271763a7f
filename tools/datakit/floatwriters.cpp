/*
 * Builds the floating objects and moving scenery of a race course out of plain boxes and spline
 * paths. The small builders each return one frame or world object; AddRaceCourseObjects places
 * them round the oval and appends them to a world file the caller owns. The box meshes name one
 * shared material, so a file that holds them must also get FloatObjectMaterial. The train's
 * timetable and the boat's fragments are produced separately, the latter written to disk by
 * WriteRaceCourseObjects.
 */
#include "tools/datakit/floatwriters.h"

#include <cmath>
#include <cstdio>

#include "tools/datakit/csvwriter.h"
#include "tools/datakit/geomwriter.h"
#include "tools/datakit/imagewriters.h"
#include "tools/datakit/levelwriters.h"

namespace datakit {

namespace {

constexpr double kTwoPi = 6.283185307179586;
constexpr char kMaterial[] = "floatobj";

MeshChunkData Box(RacePoint centre, RacePoint half) {
  MeshChunkData m = CubeMesh(kMaterial);
  for (auto& p : m.positions)
    for (int k = 0; k < 3; ++k) p[k] = centre[k] + p[k] * half[k];
  // The squared diagonal of the box, an upper bound for its triangle edges. The train's half sizes
  // 1.5, 2 and 6 give 4 x 42.25 = 169, a diagonal of 13.
  m.longestEdge = 4 * (half[0] * half[0] + half[1] * half[1] + half[2] * half[2]);  // squared
  return m;
}

FrameChunkData Placed(FrameChunkData f, RacePoint at) {
  for (int k = 0; k < 3; ++k) f.matrix[3][k] = at[k];
  return f;
}

FrameChunkData SplineFrame(const std::string& name, uint32_t closed, const std::vector<RacePoint>& points) {
  FrameChunkData f;
  f.kind = 5;
  f.name = name;
  f.kindData = SplineKindData(closed, 2, points);
  return f;
}

// The straight direction's angle of u; the reverse runs the other way round.
double Angle(double u, bool reverse) { return (reverse ? kTwoPi : -kTwoPi) * u; }

}  // namespace

MaterialChunkData FloatObjectMaterial() { return LitMaterial(kMaterial, {}, 0xC08040, 0xC08040); }

FrameChunkData FloatBoxFrame(const std::string& name, RacePoint at, RacePoint half) {
  FrameChunkData f;
  f.kind = 2;
  f.name = name;
  // The mesh is centred on its own origin and only the frame carries the position, so children of
  // the frame are relative to the box.
  f.kindData = GeometryKindData(OneMeshGeometry(Box({0, 0, 0}, half)));
  return Placed(f, at);
}

WorldObjectData FloatObjectData(const std::vector<std::string>& userData, RacePoint at, RacePoint half) {
  WorldObjectData o;
  o.userData = userData;
  // The frame is named after the type by dropping the five characters of "Type=":
  // "Type=FloatObject" gives "FloatObject". The first entry must therefore begin with that prefix;
  // one shorter than five characters makes substr throw.
  o.clump = FloatBoxFrame(userData.empty() ? "object" : userData.front().substr(5), at, half);
  return o;
}

WorldObjectData YachtObjectData(const std::vector<RacePoint>& path, float speed) {
  const RacePoint origin = path.empty() ? RacePoint{0, 0, 0} : path.front();
  std::vector<RacePoint> local;
  // The path is a child of the yacht's frame, which already stands at the first point. World
  // points (100, 0, 0) and (110, 0, 5) become (0, 0, 0) and (10, 0, 5). An empty path leaves the
  // yacht at the world's origin with a spline of no points.
  for (const RacePoint& p : path) local.push_back({p[0] - origin[0], p[1] - origin[1], p[2] - origin[2]});
  WorldObjectData o;
  char text[32];
  std::snprintf(text, sizeof text, "Speed=%g", double(speed));
  o.userData = {"Type=Yacht", text};
  o.clump = FloatBoxFrame("yacht", origin, {2.5f, 1.5f, 12.0f});
  o.clump.children.push_back(SplineFrame("YachtPath", 1, local));
  return o;
}

WorldObjectData TrainObjectData(RacePoint at) {
  WorldObjectData o;
  o.userData = {"Type=Train"};
  o.clump = FloatBoxFrame("train", at, {1.5f, 2.0f, 6.0f});
  return o;
}

WorldObjectData TrainPathsData(const std::vector<std::string>& names, const std::vector<std::vector<RacePoint>>& paths) {
  WorldObjectData o;
  o.userData = {"Type=WorldObject", "Name=trainpaths"};
  o.clump.name = "trainpaths";
  // Names and paths are paired by position, and surplus entries of the longer list are dropped.
  // The root is not placed here, so the points are stored as given, unlike the yacht's.
  for (size_t i = 0; i < names.size() && i < paths.size(); ++i)
    o.clump.children.push_back(SplineFrame(names[i], 0, paths[i]));
  return o;
}

ClumpFileData WoodenBoatFragmentsFile(uint32_t count) {
  ClumpFileData f;
  f.features.push_back(LightFeature());
  f.materials.push_back(FloatObjectMaterial());
  for (uint32_t i = 0; i < count; ++i) {
    ClumpEntryData e;
    // Centres the row on the boat's origin: three fragments stand at -1.2, 0 and 1.2. Each is 1
    // long, which leaves gaps of 0.2.
    const float z = (float(i) - float(count - 1) / 2) * 1.2f;
    e.root = FloatBoxFrame("wbfrag" + std::to_string(i), {0, 0.3f, z}, {0.8f, 0.15f, 0.5f});
    f.clumps.push_back(std::move(e));
  }
  return f;
}

std::vector<std::vector<std::string>> TrainSectionRows(const std::vector<std::array<int32_t, 2>>& times) {
  std::vector<std::vector<std::string>> rows = {{"Train section", ""}, {"wait", "run"}};
  for (const auto& t : times) rows.push_back({std::to_string(t[0]), std::to_string(t[1])});
  rows.push_back({"$$$", ""});  // never read
  return rows;
}

// One row for each of the two paths that AddRaceCourseObjects gives the train; the two must stay
// in step.
std::vector<std::vector<std::string>> RaceTrainSectionRows() { return TrainSectionRows({{3, 10}, {4, 10}}); }

std::string TrainCsv(const std::vector<std::array<int32_t, 2>>& times) {
  CsvWriter w;  // the first row gives the table its width
  for (const auto& r : TrainSectionRows(times)) w.Row(r);
  return w.Text();
}

std::vector<RaceObjectPlace> RaceObjectPlaces() {
  // The gates stand at odd sixteenths of the lap, the way points a quarter past each
  // sixteenth: the objects take even sixteenths, 20 m off the middle line (the road's bounds
  // are 25 m off it, the newcomer's buoys 15 m).
  return {{"FloatObject", 2.0 / 16, -20.0f},  {"FloatObject", 4.0 / 16, -20.0f},
          {"FloatObject", 6.0 / 16, -20.0f},  {"WoodenBoat", 8.0 / 16, -20.0f},
          {"MovedFloatObject", 10.0 / 16, -20.0f}, {"Obstacle:metal", 12.0 / 16, -20.0f},
          {"Obstacle:wood", 12.5 / 16, -20.0f},   {"Obstacle:", 14.0 / 16, -20.0f}};
}

void AddRaceCourseObjects(WorldFileData& file, bool reverse, const RaceOval& oval) {
  // Added once for all the boxes below, which share it by name.
  file.materials.push_back(FloatObjectMaterial());
  // The finish marker at the last way point, on the middle line: boats pass through it.
  const RacePoint last = RaceOvalPoint(oval, Angle((15 + 0.25) / 16, reverse), 0.0f);
  file.objects.push_back(FloatObjectData({"Type=FinishLineMarker"}, last, {0.5f, 1.0f, 0.5f}));
  for (const RaceObjectPlace& p : RaceObjectPlaces()) {
    const RacePoint at = RaceOvalPoint(oval, Angle(p.u, reverse), p.offset);
    const size_t colon = p.type.find(':');
    // The part before the colon is the type and the part after it the subtype. "Obstacle:metal"
    // gives "Type=Obstacle" and "Subtype=metal", "Obstacle:" gives no subtype line, and a name
    // without a colon is taken whole.
    std::vector<std::string> lines = {"Type=" + p.type.substr(0, colon)};
    if (colon != std::string::npos && colon + 1 < p.type.size()) lines.push_back("Subtype=" + p.type.substr(colon + 1));
    const RacePoint half = p.type == "WoodenBoat" ? RacePoint{1.2f, 0.6f, 2.5f} : RacePoint{1.0f, 1.0f, 1.0f};
    file.objects.push_back(FloatObjectData(lines, at, half));
  }
  // The train on the shore's top, out and back along an eighth of the lap.
  std::vector<RacePoint> out, back;
  const float shore = oval.shoreTop - 2.0f;
  for (int k = 0; k < 5; ++k) {
    // Five points from u = 1/16 to 1/8 in steps of 1/64. The direction is fixed to false, so the
    // track lies in the same place for both directions of the race.
    RacePoint p = RaceOvalPoint(oval, Angle(1.0 / 16 + k / 64.0, false), shore);
    // The train's box has a half height of 2, so its underside rests at the land's height.
    p[1] = oval.landHeight + 2.0f;
    out.push_back(p);
  }
  // The way back starts where the way out ends, and the train itself stands at the first point of
  // the way out.
  back.assign(out.rbegin(), out.rend());
  file.objects.push_back(TrainPathsData({"TRAINSPLINE#1", "TrainSpline#2"}, {out, back}));
  file.objects.push_back(TrainObjectData(out.front()));
  // The yacht round the whole lap on the shore's side, between the road's bound and the bank.
  std::vector<RacePoint> ring;
  // The last point is at 47/48 of the lap; the path is closed, so the first point is not repeated.
  for (int k = 0; k < 48; ++k) ring.push_back(RaceOvalPoint(oval, Angle(k / 48.0, reverse), 26.0f));
  file.objects.push_back(YachtObjectData(ring, 12.0f));
}

bool WriteRaceCourseObjects(const std::string& comFolder) {
  const std::string dir = comFolder.empty() || comFolder.back() == '/' ? comFolder : comFolder + "/";
  return WriteFileBytes(dir + "wbfrags.ob", ClumpFile(WoodenBoatFragmentsFile()));
}

}  // namespace datakit
