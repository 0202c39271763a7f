// The demo race course: its splines, its world and its tables. Values come from the formulas
// named beside them ("formula"); measured values replace them once the tuning runs exist.
#include "tools/datakit/racewriters.h"

#include <cmath>
#include <cstdio>

#include "tools/datakit/csvwriter.h"
#include "tools/datakit/floatwriters.h"
#include "tools/datakit/imagewriters.h"
#include "tools/datakit/levelwriters.h"
#include "tools/datakit/worldwriter.h"

namespace datakit {

const char* const kRaceDifficultySuffixes[3] = {"_new", "_master", "_ace"};

namespace {

constexpr double kTwoPi = 6.283185307179586;

std::string Slash(const std::string& folder) {
  return folder.empty() || folder.back() == '/' ? folder : folder + "/";
}

// Travel angle of the course parameter u (0..1) in a direction: clockwise when straight.
double TravelAngle(double u, bool reverse) { return (reverse ? kTwoPi : -kTwoPi) * u; }

// The offset that lies on the right of travel (the shore when straight).
float RightSign(bool reverse) { return reverse ? -1.0f : 1.0f; }

// A ring of count points at the offset, u = (i + phase) / count, in travel order.
std::vector<RacePoint> TravelRing(const RaceOval& oval, bool reverse, uint32_t count,
                                  double phase, float offset) {
  std::vector<RacePoint> points;
  for (uint32_t i = 0; i < count; ++i)
    points.push_back(
        RaceOvalPoint(oval, TravelAngle((double(i) + phase) / count, reverse), offset));
  return points;
}

// A ring wound as the straight direction travels, whatever the direction.
// Its points sit halfway between the gates' and way points' angles, so that no gate's ray
// runs through a corner.
std::vector<RacePoint> FixedRing(const RaceOval& oval, uint32_t count, float offset,
                                 bool clockwise) {
  return TravelRing(oval, !clockwise, count, 0.5, offset);
}

std::string Number(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", v);
  return text;
}

// Rows padded to the widest, so that the first line carries the table's column count.
class Table {
 public:
  void Row(std::vector<std::string> cells) { rows_.push_back(std::move(cells)); }
  void Value(const std::string& key, double v) { Row({key, Number(v)}); }
  std::string Text() const {
    size_t width = 1;
    for (const auto& r : rows_) width = r.size() > width ? r.size() : width;
    CsvWriter w;
    for (auto r : rows_) {
      r.resize(width);
      w.Row(r);
    }
    return w.Text();
  }

 private:
  std::vector<std::vector<std::string>> rows_;
};

MeshChunkData LandMesh(const std::string& material, std::vector<RacePoint> positions,
                       const std::vector<std::array<uint16_t, 3>>& triangles) {
  MeshChunkData m;
  m.material = material;
  m.positions = std::move(positions);
  m.normals.assign(m.positions.size(), {0, 127, 0});
  float longest = 0;
  for (const auto& t : triangles) {
    // Facing up, as the ground quads of the course worlds: negative x-z determinant.
    const RacePoint& a = m.positions[t[0]];
    const RacePoint& b = m.positions[t[1]];
    const RacePoint& c = m.positions[t[2]];
    const double det = double(b[0] - a[0]) * (c[2] - a[2]) - double(b[2] - a[2]) * (c[0] - a[0]);
    m.triangles.push_back(det > 0 ? std::array<uint16_t, 3>{t[0], t[2], t[1]} : t);
    for (int e = 0; e < 3; ++e) {
      const RacePoint& p = m.positions[t[e]];
      const RacePoint& q = m.positions[t[(e + 1) % 3]];
      const float l = std::sqrt((p[0] - q[0]) * (p[0] - q[0]) + (p[1] - q[1]) * (p[1] - q[1]) +
                                (p[2] - q[2]) * (p[2] - q[2]));
      longest = l > longest ? l : longest;
    }
  }
  m.longestEdge = longest * longest;  // the engine keeps it squared
  return m;
}

// Two rows of a strip: row 0 at offset a (height ya), row 1 at offset b (height yb).
std::vector<RacePoint> StripVertices(const RaceOval& oval, float a, float ya, float b, float yb) {
  std::vector<RacePoint> v;
  for (uint32_t i = 0; i < kRaceLandSegments; ++i) {
    const double angle = kTwoPi * double(i) / kRaceLandSegments;
    RacePoint p = RaceOvalPoint(oval, angle, a), q = RaceOvalPoint(oval, angle, b);
    p[1] = ya;
    q[1] = yb;
    v.push_back(p);
    v.push_back(q);
  }
  return v;
}

std::vector<std::array<uint16_t, 3>> StripTriangles() {
  std::vector<std::array<uint16_t, 3>> t;
  const uint16_t n = uint16_t(kRaceLandSegments);
  for (uint16_t i = 0; i < n; ++i) {
    const uint16_t j = uint16_t((i + 1) % n);
    t.push_back({uint16_t(2 * i), uint16_t(2 * j), uint16_t(2 * i + 1)});
    t.push_back({uint16_t(2 * i + 1), uint16_t(2 * j), uint16_t(2 * j + 1)});
  }
  return t;
}

GeometryChunkData MeshesGeometry(const std::vector<MeshChunkData>& meshes) {
  GeometryChunkData g;
  g.meshes = meshes;
  float lo[3] = {3.4e38f, 3.4e38f, 3.4e38f}, hi[3] = {-3.4e38f, -3.4e38f, -3.4e38f};
  for (const MeshChunkData& m : meshes) {
    for (const auto& p : m.positions)
      for (int k = 0; k < 3; ++k) {
        lo[k] = p[k] < lo[k] ? p[k] : lo[k];
        hi[k] = p[k] > hi[k] ? p[k] : hi[k];
      }
    g.longestEdge = m.longestEdge > g.longestEdge ? m.longestEdge : g.longestEdge;
  }
  float r2 = 0;
  for (int k = 0; k < 3; ++k) {
    g.bounds[k] = (lo[k] + hi[k]) * 0.5f;
    g.bounds[4 + k] = hi[k];
    g.bounds[7 + k] = lo[k];
    r2 += (hi[k] - lo[k]) * (hi[k] - lo[k]) * 0.25f;
  }
  g.bounds[3] = std::sqrt(r2);
  return g;
}

}  // namespace

RacePoint RaceOvalPoint(const RaceOval& oval, double angle, float offset) {
  const double c = std::cos(angle), s = std::sin(angle);
  const double nx = oval.axisZ * c, nz = oval.axisX * s;  // outward normal of the ellipse
  const double nl = std::sqrt(nx * nx + nz * nz);
  return {float(oval.axisX * c + offset * nx / nl), 0.0f, float(oval.axisZ * s + offset * nz / nl)};
}

std::vector<PathSpline> RaceCourseSplines(bool reverse, const RaceOval& oval) {
  std::vector<PathSpline> s;
  const float right = RightSign(reverse);
  // The route: the first way point a sixty-fourth of a lap ahead of the start (angle 0).
  s.push_back({"Waypoint", TravelRing(oval, reverse, kRaceWayPoints, 0.25, 0.0f), 1});
  // Gates: a plain pair (the newcomer's) and one pair a difficulty.
  for (int d = -1; d < 3; ++d) {
    const std::string suffix = d < 0 ? "" : kRaceDifficultySuffixes[d];
    const float half = oval.gateHalfWidth[d < 0 ? 0 : d];
    s.push_back({"LGatesSpline" + suffix,
                 TravelRing(oval, reverse, kRaceGates, 0.5, -right * half), 1});
    s.push_back({"RGatesSpline" + suffix,
                 TravelRing(oval, reverse, kRaceGates, 0.5, right * half), 1});
  }
  // Banks wound so that a gate's outer rays (from a buoy away from the other buoy) meet
  // them from the side a ray counts: the island clockwise, the shore counter-clockwise.
  const PathSpline island{"", FixedRing(oval, kRaceRingPoints, oval.islandBank, true), 1};
  const PathSpline shore{"", FixedRing(oval, kRaceRingPoints, oval.shoreBank, false), 1};
  s.push_back({"LBankSpline", (reverse ? shore : island).points, 1});
  s.push_back({"RBankSpline", (reverse ? island : shore).points, 1});
  // The road: open lines whose last point repeats the first, so the loop search finds it.
  for (int d = -1; d < 3; ++d) {
    const std::string suffix = d < 0 ? "" : kRaceDifficultySuffixes[d];
    const float offsets[3] = {-right * oval.roadHalfWidth, right * oval.roadHalfWidth, 0.0f};
    const char* names[3] = {"RoadLeftBound", "RoadRightBound", "Line"};
    for (int k = 0; k < 3; ++k) {
      std::vector<RacePoint> line = TravelRing(oval, reverse, kRaceRoadPoints, 0.0, offsets[k]);
      line.push_back(line.front());
      s.push_back({names[k] + suffix, line, 0});
    }
  }
  // Convex, inside the shore's first row: its inside gives 0 or less when wound clockwise.
  s.push_back({"Border", FixedRing(oval, kRaceRingPoints, oval.border, true), 1});
  // Big waves stop across the channel at the far end of the oval.
  std::vector<RacePoint> stop;
  for (int k = 0; k < 4; ++k)
    stop.push_back(RaceOvalPoint(oval, kTwoPi / 4, oval.islandBank +
                                                       (oval.shoreBank - oval.islandBank) * k / 3));
  s.push_back({"StoppingSpline", stop, 0});
  s.push_back({"WavesFoamSpline", FixedRing(oval, kRaceRingPoints, oval.shoreBank, false), 1});
  s.push_back({"WavesFoamSpline", FixedRing(oval, kRaceRingPoints, oval.islandBank, true), 1});
  // A tunnel outline over the channel at the west end.
  const float x = -oval.axisX;
  s.push_back({"Tunnel", {{x - 40, 0, -40}, {x + 40, 0, -40}, {x + 40, 0, 40}, {x - 40, 0, 40}}, 1});
  return s;
}

std::vector<RacePoint> RaceShoreVertices(const RaceOval& oval) {
  return StripVertices(oval, oval.shoreFoot, oval.footDepth, oval.shoreTop, oval.landHeight);
}

std::vector<RacePoint> RaceIslandVertices(const RaceOval& oval) {
  std::vector<RacePoint> v =
      StripVertices(oval, oval.islandFoot, oval.footDepth, oval.islandTop, oval.landHeight);
  v.push_back({0.0f, oval.landHeight, 0.0f});  // the top's centre
  return v;
}

std::vector<uint8_t> RaceWorldFile(bool reverse, const RaceOval& oval) {
  WorldFileData f;
  f.ambient = 0x404040;
  f.features.push_back(LightFeature());
  f.materials.push_back(LitMaterial("shore", {}, 0x80A060, 0x80A060));
  f.materials.push_back(LitMaterial("island", {}, 0xA09070, 0xA09070));
  std::vector<std::array<uint16_t, 3>> islandTriangles = StripTriangles();
  const uint16_t centre = uint16_t(2 * kRaceLandSegments);
  for (uint16_t i = 0; i < kRaceLandSegments; ++i)
    islandTriangles.push_back(
        {centre, uint16_t(2 * i + 1), uint16_t(2 * ((i + 1) % kRaceLandSegments) + 1)});
  const MeshChunkData shore = LandMesh("shore", RaceShoreVertices(oval), StripTriangles());
  const MeshChunkData island = LandMesh("island", RaceIslandVertices(oval), islandTriangles);
  const GeometryChunkData land = MeshesGeometry({shore, island});
  WorldObjectData landscape;
  landscape.userData = {"Type=landscape"};
  landscape.landscape = true;
  landscape.world = SectorLeaf(1,
                               {land.bounds[4] + 1, land.bounds[5] + 1, land.bounds[6] + 1,
                                land.bounds[7] - 1, land.bounds[8] - 1, land.bounds[9] - 1},
                               land);
  f.objects.push_back(landscape);
  WorldObjectData route;
  route.userData = {"Type=WorldObject", "Name=route"};
  route.clump.name = "route";
  for (const PathSpline& s : RaceCourseSplines(reverse, oval)) {
    FrameChunkData frame;
    frame.kind = 5;
    frame.name = s.name;
    frame.kindData = SplineKindData(s.closed, 2, s.points);
    route.clump.children.push_back(std::move(frame));
  }
  f.objects.push_back(route);
  AddRaceCourseObjects(f, reverse, oval);
  return WorldFile(f);
}

// ---- tables ----

namespace {

// Length of the middle line (Ramanujan's perimeter of the ellipse): the time limits' lap.
double LapLength(const RaceOval& o = RaceOval()) {
  const double a = o.axisX, b = o.axisZ, h = (a - b) * (a - b) / ((a + b) * (a + b));
  return M_PI * (a + b) * (1 + 3 * h / (10 + std::sqrt(4 - 3 * h)));
}

void Rgb(Table& t, const std::string& key, int r, int g, int b) {
  t.Row({key, std::to_string(r), std::to_string(g), std::to_string(b)});
}

}  // namespace

std::string RaceCourseCsv(int32_t laps) {
  Table t;
  t.Row({"World parameters"});
  t.Value("near plane", 1.0);
  t.Value("far plane", 3000.0);
  t.Row({"SunColor", "1", "0.95", "0.85"});
  t.Row({"Number of laps", std::to_string(laps)});
  // Time limits: laps over the lap length at a mean speed of 20, 24 and 28 m/s (formula).
  const char* levels[3] = {"Newcomer", "Master", "Ace"};
  const double speeds[3] = {20, 24, 28};
  for (int i = 0; i < 3; ++i)
    t.Row({levels[i], std::to_string(int32_t(std::ceil(laps * LapLength() / speeds[i])))});
  // The mini-map at the lower left, in 640 x 480 units (formula: the gate signs' corner).
  t.Row({"Map params"});
  t.Value("x", 70.0);
  t.Value("y", 380.0);
  t.Value("size", 110.0);
  Rgb(t, "Fog Color", 170, 190, 210);
  // Fog from a tenth to half of the far plane (formula).
  t.Row({"Fog Range", "300", "1500"});
  const char* switches[7][2] = {{"Fog", "Yes"},         {"Lens flare", "No"},
                                {"Environment", "Yes"}, {"Big waves", "Yes"},
                                {"Waves foam", "Yes"},  {"Reflections", "Yes"},
                                {"Sky", "Yes"}};
  for (const auto& s : switches) t.Row({s[0], s[1]});
  // The waves' own defaults (formula: the switchboard's defaults).
  t.Row({"App waves parameters"});
  t.Value("land factor", 0.2);
  t.Value("near land", 40.0);
  t.Value("full height", 300.0);
  // Swells of at most 0.8 units: at the default 2.5 the demo race's autopilot line is thrown
  // over the border on the swells.
  t.Row({"Big waves parameters"});
  t.Value("shape height", 1.0);
  Rgb(t, "Reflections BackColor", 40, 60, 90);
  Rgb(t, "Reflections Color", 200, 210, 230);
  for (const auto& row : RaceTrainSectionRows()) t.Row(row);
  return t.Text();
}

std::string BoatModelCsv() {
  // A hull of 4 x 1.6 x 0.6 m and 300 kg, tuned with brx2-boat-tune on flat water, which
  // prints for these values (20 ms frames; 10 and 40 ms agree within 1 %):
  //   boat      draft m  km/h  turbo km/h  0-100 km/h s  r 100 km/h m  r top m
  //   player      0.401 215.1       322.5          6.14          49.6     87.6
  //   computer    0.401 215.7       323.2          6.14          48.4     85.5
  const double mass = 300, gravity = 9.81, length = 4, width = 1.6, height = 0.6;
  const double maxSpeed = 60;  // the player's top speed, m/s
  Table t;
  t.Row({"BoatModel"});
  t.Value("ModelType", 0);
  t.Value("NumberOfBuoys", 4);
  t.Value("AssimetryPar", 0.1);
  t.Value("MaxSpeed", maxSpeed);
  t.Value("WaterRotationalDamping", 0.9);
  t.Value("WaterLinearDamping", 0.9);
  t.Value("AirRotationalDamping", 0.98);
  t.Value("AirLinearDamping", 0.8);  // the limiter starts at 80% of MaxSpeed
  t.Value("AirYDamping", 0.99);
  t.Value("Gravity", gravity);
  t.Value("EngineDist", length);  // the lever of the jet: under 80 m turns at 100 km/h
  t.Value("EngineDepth", 0.3);
  t.Value("MaxRudderAngle", 30);
  // The water damps the velocity by 0.9 a second (a rate of -ln 0.9): this thrust holds
  // MaxSpeed against it.
  t.Value("ThrustForce", mass * maxSpeed * 0.10536);
  t.Value("BackForce", mass * maxSpeed / 8);
  t.Value("TurnRate", 4.0);
  t.Value("TurnRestore", 6.0);
  t.Value("ThrustDamping", 0.5);
  t.Value("ThrustRate", 2.0);
  t.Value("BackRate", 3.0);
  t.Value("KeelDamp", 2.0);
  t.Value("KeelHeight", 0.06);
  t.Value("WaterDamp", 0.5);
  t.Value("WaterAtDamp", 0.2);
  t.Value("WaterYDamp", 0.5);
  t.Value("WaterRightDamp", 0.3);
  t.Value("HitMoi", 50);
  t.Value("HitFromSpeed", 5);
  t.Value("ModelMass", mass);
  // A solid box's principal moments about its right, up and at axes.
  t.Value("ModelMOI_x", mass * (height * height + length * length) / 12);
  t.Value("ModelMOI_y", mass * (width * width + length * length) / 12);
  t.Value("ModelMOI_z", mass * (width * width + height * height) / 12);
  t.Value("SlidingRate", 1.5);
  t.Value("SlidingRate1", 1.0);
  t.Value("MinVelocityFoSliding", 10);
  t.Value("SlidingMidKeelPar", 0.5);
  t.Value("SlidingMidKeelScale", 1.0);
  t.Value("SlidingPar", 0.5);
  t.Value("SlidingPar1", 0.5);
  // Four buoyancy points, one row a point below each key: half immersed they carry the
  // boat, 4 x Up_Force = Gravity x ModelMass.
  const double buoyX[4] = {-width / 2, width / 2, width / 2, -width / 2};
  const double buoyZ[4] = {length / 3, length / 3, -length / 3, -length / 3};
  const auto perPoint = [&t](const std::string& key, const std::array<double, 4>& v) {
    t.Value(key, v[0]);
    for (int i = 1; i < 4; ++i) t.Value(key + " " + std::to_string(i), v[i]);
  };
  perPoint("Radius", {0.4, 0.4, 0.4, 0.4});
  perPoint("Mass", {mass / 4, mass / 4, mass / 4, mass / 4});
  const double up = gravity * mass / 4;
  perPoint("Up_Force", {up, up, up, up});
  const char* keel[9] = {"BKeel",
                         "MaxKeelAngle",
                         "KeelRotateDampingNoLinear",
                         "KeelRotateRateNoLinear",
                         "KeelRotateDampingForward",
                         "KeelRotateRateForwardMax",
                         "KeelRotateRateForwardMin",
                         "KeelRotateDampingBack",
                         "KeelRotateRateBack"};
  for (const char* k : keel) perPoint(k, {0.5, 0.5, 0.5, 0.5});
  perPoint("LocalPos_x", {buoyX[0], buoyX[1], buoyX[2], buoyX[3]});
  perPoint("LocalPos_y", {-0.2, -0.2, -0.2, -0.2});
  perPoint("LocalPos_z", {buoyZ[0], buoyZ[1], buoyZ[2], buoyZ[3]});
  perPoint("SlidingScale", {1, 1, 1, 1});
  perPoint("SlidingScale1", {1, 1, 1, 1});
  // Contact balls: the bounding sphere first (half the hull's diagonal), then bow and stern.
  const double bound = 0.5 * std::sqrt(length * length + width * width + height * height);
  const double balls[3][4] = {
      {bound, 0, 0.1, 0}, {0.7, 0, 0.1, length / 2 - 0.7}, {0.7, 0, 0.1, -length / 2 + 0.7}};
  t.Value("Balls_number", 3);
  const char* ballKeys[4] = {"Ball_radius", "Ball_x", "Ball_y", "Ball_z"};
  for (int k = 0; k < 4; ++k) {
    t.Value(ballKeys[k], balls[0][k]);
    for (int i = 1; i < 3; ++i) t.Value(std::string(ballKeys[k]) + " " + std::to_string(i), balls[i][k]);
  }
  t.Value("COM_y", -0.1);
  t.Value("COM_z", 0.0);
  t.Value("Ctr_NoseZ", length / 2);
  t.Value("Ctr_MiddleW", width / 2);
  t.Value("Ctr_MiddleZ", 0.0);
  t.Value("Ctr_BackW", width / 2);
  t.Value("Ctr_BackZ", -length / 2);
  return t.Text();
}

std::string RiderCsv() {
  // p0..p34 without p24 (formula: small gains and limits of about a fifth of a radian).
  const double p[35] = {1.0,  0.02, 0.02, 0.0,  0.03, 0.0,  0.9, -0.25, 0.35, 8.0,
                        0.1,  -0.3, 0.3,  8.0,  -0.3, 0.3,  2.0, 0.5,   0.1,  -0.1,
                        0.2,  -0.2, 0.3,  0.0,  1.6,  0.0,  0.0, 0.0,   0.0,  0.0,
                        0.0,  0.0,  0.0,  0.0,  0.0};
  Table t;
  t.Row({"RiderParams section"});
  for (int i = 0; i < 35; ++i)
    if (i != 24) t.Value(std::string("p").append(std::to_string(i)), p[i]);
  return t.Text();
}

std::string CameraCsv() {
  // Distance, height, look-ahead: a boat length and a half up to three and a half behind.
  const struct {
    const char* section;
    double distance, height, ahead;
  } views[5] = {{"Camera near view params", 6, 2.5, 4},
                {"Camera middle view params", 9, 3.5, 5},
                {"Camera far view params", 14, 5, 6},
                {"Camera near border", 4, 1.5, 3},
                {"Camera far border", 20, 8, 8}};
  Table t;
  for (const auto& v : views) {
    t.Row({v.section});
    t.Value("distance", v.distance);
    t.Value("height", v.height);
    t.Value("look-ahead", v.ahead);
  }
  return t.Text();
}

std::string MaterialCsv() {
  Table t;
  t.Row({"[MaterialProperty]"});
  t.Row({"material", "kind"});
  t.Row({"shore", "SAND"});
  t.Row({"island", "ROCK"});
  t.Row({"buoyl", "WOOD"});
  t.Row({"buoyr", "WOOD"});
  t.Row({"hull", "METAL"});
  t.Row({"$$$"});
  return t.Text();
}

std::string BotsCsv() {
  // Seventy-five rows, "#k name" labels; speeds in km/h (the reader converts). The computer
  // boat's measured top speed is 215.7 km/h (boat tuning harness, 10 to 40 ms frames): the top
  // speed target is 75, 85 and 95 % of it by difficulty, the speed limit above it. The grid
  // starts on the demo road just before the route's first way point, so that a lap from the
  // grid is a whole lap. Formula values otherwise.
  struct Row {
    const char* name;
    double v[3];
  };
  const Row rows[75] = {
      {"StartLateral", {0.4}},         {"StartSpacing", {12}},
      {"StartDistance", {10}},         {"reserved", {0}},
      {"RoadHeightOffset", {0.85}},    {"StartRampRate", {6}},
      {"reserved", {0}},               {"reserved", {0}},
      {"reserved deg", {10}},          {"reserved km/h", {100, 110, 120}},
      {"reserved", {0}},               {"reserved km/h", {50}},
      {"HumanReactDistance", {40}},    {"HumanSideDistance", {10}},
      {"HumanFollowDistance", {60}},   {"reserved", {0}},
      {"OvertakeMemory", {8, 6, 4}},   {"TargetMinSpeed", {30}},
      {"OvertakeSteerRatio", {0.6}},   {"reserved", {0}},
      {"reserved", {0}},               {"reserved", {0}},
      {"reserved", {0}},               {"reserved", {0}},
      {"reserved", {0}},               {"reserved", {0}},
      {"reserved", {0}},               {"reserved", {0}},
      {"reserved", {0}},               {"reserved", {0}},
      {"reserved", {0}},               {"reserved", {0}},
      {"reserved", {0}},               {"reserved", {0}},
      {"reserved", {0}},               {"reserved", {0}},
      {"reserved", {0}},               {"reserved", {0}},
      {"reserved", {0}},               {"MinSpeed", {40}},
      {"reserved", {0}},               {"GapMargin", {4}},
      {"FollowDistance", {10}},        {"MaxSpeed", {162, 183, 205}},
      {"StartPhaseTime", {4, 3.5, 3}}, {"StartRampOffset", {5, 6, 7}},
      {"StartRampRate2", {5, 6, 7}},   {"StartFactorLast", {0.85, 0.9, 0.95}},
      {"CatchUpBaseSpeed", {120, 135, 150}}, {"CatchUpStep", {5, 6, 7}},
      {"CatchUpStepLate", {1, 1.5, 2}}, {"HumanSpeedMargin", {20, 15, 10}},
      {"RelaxSpeed", {100, 115, 130}}, {"LeadMargin", {80, 60, 40}},
      {"reserved km/h", {60}},         {"StartLateralTarget", {0.3}},
      {"reserved km/h", {60}},         {"reserved", {0}},
      {"reserved km/h", {60}},         {"ObstacleLeadMargin", {30}},
      {"ObstacleOpenRate", {2}},       {"ObstacleMergeDistance", {20}},
      {"ObstacleLookAhead", {120}},    {"reserved", {0}},
      {"GuardMinAhead", {5}},          {"GuardMaxAhead", {40}},
      {"GuardMinSide", {2}},           {"GuardMaxSide", {12}},
      {"BrakeSpeedError", {-30}},      {"LookAheadTime", {0.4}},
      {"reserved km/h", {80}},         {"reserved km/h", {90}},
      {"BoostBaseSpeed", {150}},       {"BoostRange", {40}},
      {"SpeedLimit", {225, 235, 245}},
  };
  Table t;
  t.Row({"Bots competition section"});
  for (int k = 0; k < 75; ++k) {
    const Row& r = rows[k];
    const bool perLevel = r.v[1] != 0 || r.v[2] != 0;
    // Appended rather than added: gcc 12 warns falsely about a restrict overlap in the sum.
    std::string label = std::string("#").append(std::to_string(k)).append(" ").append(r.name);
    std::vector<std::string> cells = {label, Number(r.v[0])};
    if (perLevel) {
      cells.push_back(Number(r.v[1]));
      cells.push_back(Number(r.v[2]));
    }
    t.Row(cells);
  }
  return t.Text();
}

std::string CbCoefCsv() {
  // Road distances over one lap of the middle line: slower and no overtaking on the two
  // bends' middle thirds (formula: the bends start at a quarter lap from each axis end).
  const double lap = LapLength();
  Table t;
  t.Row({"CB Control Coefficients"});
  t.Row({"segment", "start", "end", "speed cap", "look-ahead", "overtaking"});
  const auto block = [&](double phase) {
    for (int bend = 0; bend < 2; ++bend) {
      const double start = lap * (phase + 0.5 * bend + 0.05), end = start + lap * 0.15;
      t.Row({"segment", Number(std::round(start)), Number(std::round(end)), "1.6", "1.2", "FORB"});
    }
  };
  block(0.0);
  t.Row({"reverse"});
  block(0.25);
  return t.Text();
}

std::string TailCsv() {
  // The tail lines' own defaults (formula).
  const struct {
    const char* key;
    double v;
  } rows[] = {{"BTLifeTimeMax", 0.8},       {"BTCreatePeriod", 0.03},
              {"BTBoatMinSpeed", 20},       {"BTBoatMaxRotSpeed", 1.6},
              {"BTFadeDistStart", 60},      {"BTFadeDistEnd", 180},
              {"BTStartFoamWidth", 1.8},    {"BTLinearSpeedKoef", 0.2},
              {"BTDeltaHeightKoef", 4.0},   {"BTRotationSpeedKoef", 2.0},
              {"BTFormHeight", 0.7},        {"BTTextureSideInMeters", 20.0},
              {"BTMinTailSpeed", 0.01}};
  Table t;
  for (const auto& r : rows) t.Value(r.key, r.v);
  return t.Text();
}

std::string BoatSoundBank() {
  // Four layers (idle, low, middle, high), each four points of speed fraction, volume,
  // frequency (Hz) and a spare column: each layer swells over its quarter of the speed range
  // and the pitch rises an octave over the range (formula).
  std::string text = "; speed fraction, volume, frequency, spare\n";
  for (int layer = 0; layer < 4; ++layer) {
    for (int p = 0; p < 4; ++p) {
      const double f = (layer + p / 3.0) / 4.0;
      const double volume = p == 0 || p == 3 ? 0.2 : 1.0;
      const double hz = 11025 * (1 + f);
      char line[96];
      std::snprintf(line, sizeof line, "%g %g %g 0\n", f, volume, std::round(hz));
      text += line;
    }
  }
  return text;
}

bool WriteRaceCourse(const std::string& levels, const std::string& name, int32_t laps) {
  const std::string course = Slash(levels) + name + "/";
  if (!MakeFolderPath(course + "COM") || !MakeFolderPath(course + "BIN")) return false;
  const auto text = [](const std::string& s) { return Bytes(s.begin(), s.end()); };
  if (!WriteFileBytes(course + "COM/course.csv", text(RaceCourseCsv(laps))) ||
      !WriteFileBytes(course + "COM/cbcoef.csv", text(CbCoefCsv())) || !WriteRaceCourseObjects(course + "COM"))
    return false;
  for (int r = 0; r < 2; ++r) {
    const std::string dir = course + (r ? "REVERSE/" : "STRAIGHT/");
    if (!MakeFolderPath(dir + "COM") || !MakeFolderPath(dir + "BIN")) return false;
    if (!WriteFileBytes(dir + "COM/" + name + ".ob", RaceWorldFile(r == 1))) return false;
  }
  return true;
}

}  // namespace datakit
