// The demo race course and the race's demo data: one oval channel of water about 60 m wide
// between an outer shore and an island (metres, water level 0), written as a course folder in
// both directions, with the race tables, the boat and rider models, the course and cockpit
// models, the pictures and the synthesised race sounds.
//
// Directions: the straight direction runs clockwise seen from above (at +x it heads towards
// -z), so that the road's right normal (-f.z, 0, f.x) of a heading f points to the shore.
// The reverse direction runs the other way: route, gate and road splines backwards with left
// and right swapped; "Border" and the banks keep their winding (the banks swap names).
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/datakit/coursewriters.h"

namespace datakit {

using RacePoint = std::array<float, 3>;

// The oval: semi-axes of the middle line along x and z, and the offsets (along the outward
// normal of the middle line) of the course's lines.
struct RaceOval {
  float axisX = 300.0f;
  float axisZ = 200.0f;
  float gateHalfWidth[3] = {15.0f, 13.0f, 11.0f};  // by difficulty: the buoys off the middle
  float roadHalfWidth = 25.0f;                     // the road bounds off the middle line
  float islandBank = -30.0f, shoreBank = 32.0f;    // the banks (water's edge)
  float border = 34.0f;                            // the out-of-track border
  float islandTop = -40.0f, islandFoot = -27.0f;   // island mesh rows (above, under water)
  float shoreFoot = 35.0f, shoreTop = 48.0f;       // shore mesh rows (under water, above)
  float landHeight = 4.0f, footDepth = -1.5f;
};

constexpr uint32_t kRaceWayPoints = 16;
constexpr uint32_t kRaceGates = 8;
constexpr uint32_t kRaceRoadPoints = 64;  // the road lines repeat their first point after these
constexpr uint32_t kRaceRingPoints = 48;  // banks, border
constexpr uint32_t kRaceLandSegments = 64;
extern const char* const kRaceDifficultySuffixes[3];  // "_new", "_master", "_ace"

// The point of the middle line at the angle (x = axisX cos a, z = axisZ sin a) moved by the
// offset along its outward normal.
RacePoint RaceOvalPoint(const RaceOval& oval, double angle, float offset);

// Every spline of one direction, in file order.
std::vector<PathSpline> RaceCourseSplines(bool reverse, const RaceOval& oval = RaceOval());
// The mesh vertices of the shore and of the island, as the world file holds them.
std::vector<RacePoint> RaceShoreVertices(const RaceOval& oval = RaceOval());
std::vector<RacePoint> RaceIslandVertices(const RaceOval& oval = RaceOval());
// The world file of one direction: a sector world of the land (shore and island, materials
// "shore" and "island") and a "WorldObject" whose clump holds the splines.
std::vector<uint8_t> RaceWorldFile(bool reverse, const RaceOval& oval = RaceOval());

// The tables. Each is a whole CSV file whose rows are all as wide as its widest.
std::string RaceCourseCsv(int32_t laps);  // "course.csv"
std::string BoatModelCsv();               // "boatmodel.csv"
std::string RiderCsv();                   // "rider.csv"
std::string CameraCsv();                  // "camera.csv"
std::string MaterialCsv();                // "material.csv"
std::string BotsCsv();                    // "bots.csv"
std::string CbCoefCsv();                  // "cbcoef.csv"
std::string TailCsv();                    // "tail.csv"
// "boat.rlb": four engine layers of four points each.
std::string BoatSoundBank();

// The race's sounds, as rows of the shell's sound list ("sound.csv": name, wave file, flags,
// instances, volume). WriteRaceSounds writes their wave files.
struct RaceSoundRow {
  std::string name, file, flags;
  int32_t instances = 1;
  float volume = 1.0f;
};
std::vector<RaceSoundRow> RaceSoundRows();
bool WriteRaceSounds(const std::string& soundsFolder);

// One course: <levels>/<name>/COM (course.csv, cbcoef.csv), BIN, and per direction
// <DIR>/COM/<name>.ob and <DIR>/BIN.
bool WriteRaceCourse(const std::string& levels, const std::string& name, int32_t laps = 2);
// The files every course shares: DATA/LEVELS/COMMON/COM (tables, course models, pictures,
// "boat.rlb"), DATA/OVERLAYS/COM (cockpit models and fonts) and DATA/SOUNDS, under the
// game folder.
bool WriteRaceCommon(const std::string& gameFolder);
// <characters>/<name>/COM: the boat "<xx>bt.ob", "<xx>bt!.ob", "<xx>bt!01.ob", the rider
// "<name>.ob" and "boatmodel.csv", "rider.csv".
bool WriteRaceCharacter(const std::string& characters, const std::string& name);
// The five demo courses, the shared files and the four characters under the game folder.
bool WriteRaceDemo(const std::string& gameFolder);

// The rider's frames in record order; each frame's parent comes earlier (or is the root).
extern const char* const kRiderFrames[14];

}  // namespace datakit
