// The race's demo models, pictures and sounds, and the folders they go into.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>

#include "tools/datakit/clumpwriter.h"
#include "tools/datakit/cockpitwriters.h"
#include "tools/datakit/demowriters.h"
#include "tools/datakit/fontwriters.h"
#include "tools/datakit/imagewriters.h"
#include "tools/datakit/levelwriters.h"
#include "tools/datakit/racewriters.h"
#include "tools/datakit/wavwriter.h"

namespace datakit {

// The order is the record index shared with kRiderJoints, and RiderFrame reads both tables by it,
// so they must change together.
const char* const kRiderFrames[14] = {"StWheel", "Rider",    "B_Legs", "T_Legs", "Popa",
                                      "Body",    "Neck",     "Head",   "R_Arm",  "R_PreArm",
                                      "R_Fist",  "L_Arm",    "L_PreArm", "L_Fist"};

namespace {

// An empty folder stays empty, so paths built from it remain relative instead of starting at the
// root.
std::string Slash(const std::string& folder) {
  return folder.empty() || folder.back() == '/' ? folder : folder + "/";
}

Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// A box of the half sizes about the centre, with the cube's texture channel.
MeshChunkData BoxMesh(const std::string& material, RacePoint centre, RacePoint half) {
  // The cube's corners are scaled first and then moved, so half stretches the box about its own
  // centre.
  MeshChunkData m = CubeMesh(material);
  for (auto& p : m.positions)
    for (int k = 0; k < 3; ++k) p[k] = centre[k] + p[k] * half[k];
  // This is the squared full diagonal: half sizes 0.3, 0.2, 0.3 give 4 * 0.22 = 0.88.
  m.longestEdge = 4 * (half[0] * half[0] + half[1] * half[1] + half[2] * half[2]);  // squared
  return m;
}

// A square in the XY plane facing -Z, for cockpit pieces.
MeshChunkData QuadMesh(const std::string& material, float x0, float y0, float x1, float y1) {
  MeshChunkData m;
  m.material = material;
  m.positions = {{x0, y0, 0}, {x1, y0, 0}, {x1, y1, 0}, {x0, y1, 0}};
  m.normals.assign(4, {0, 0, -127});
  // The second texture coordinate is 1 along y0 and 0 along y1, so the picture stands upright when
  // y1 is the upper edge.
  m.channels = {{{0, 1}, {1, 1}, {1, 0}, {0, 0}}};
  m.triangles = {{0, 1, 2}, {0, 2, 3}};
  m.meanAlpha = 255;
  m.longestEdge = (x1 - x0) * (x1 - x0) + (y1 - y0) * (y1 - y0);  // squared
  return m;
}

FrameChunkData At(FrameChunkData f, RacePoint at) {
  // Row 3 of the matrix holds the translation. It is overwritten, not added to, so a second call
  // replaces the first position.
  for (int k = 0; k < 3; ++k) f.matrix[3][k] = at[k];
  return f;
}

// A frame without geometry, used as a parent or to mark a place.
FrameChunkData BaseFrame(const std::string& name, RacePoint at = {0, 0, 0}) {
  FrameChunkData f;
  f.name = name;
  return At(f, at);
}

FrameChunkData MeshFrame(const std::string& name, const std::vector<MeshChunkData>& meshes,
                         RacePoint at = {0, 0, 0}) {
  FrameChunkData f;
  f.kind = 2;
  f.name = name;
  // The geometry is set up from the first mesh and then given the whole list, so meshes must not
  // be empty: front() on an empty vector is undefined.
  GeometryChunkData g = OneMeshGeometry(meshes.front());
  g.meshes = meshes;
  f.kindData = GeometryKindData(g);
  return At(f, at);
}

// Each root becomes a clump of its own, while the materials belong to the whole file. Meshes name
// their material by text, so every name used in a mesh needs an entry in this list.
ClumpFileData Clumps(std::vector<FrameChunkData> roots, std::vector<MaterialChunkData> materials) {
  ClumpFileData f;
  f.features.push_back(LightFeature());
  f.materials = std::move(materials);
  for (FrameChunkData& r : roots) {
    ClumpEntryData e;
    e.root = std::move(r);
    f.clumps.push_back(std::move(e));
  }
  return f;
}

bool Put(const std::string& path, const ClumpFileData& file) {
  return WriteFileBytes(path, ClumpFile(file));
}

// ---- models ----

// The player's boat: hull, the frame the rider takes, the engine and the screw's place.
ClumpFileData BoatFile() {
  // "Rider" and "ScrewBox" carry no mesh and only mark places. The hull's material name is written
  // twice and must be the same in the mesh and in the material list; its ENV0 picture is among
  // those WritePictures makes.
  FrameChunkData root = BaseFrame("boat");
  root.children.push_back(MeshFrame("hull", {BoxMesh("hull (CH[0])", {0, 0.1f, 0}, {0.8f, 0.3f, 2})}));
  root.children.push_back(BaseFrame("Rider", {0, 0.4f, -0.4f}));
  root.children.push_back(MeshFrame("Engine", {BoxMesh("engine", {0, 0, 0}, {0.3f, 0.2f, 0.3f})},
                                    {0, 0.3f, -1.7f}));
  root.children.push_back(BaseFrame("ScrewBox", {0, -0.3f, -2.0f}));
  return Clumps({root}, {LitMaterial("hull (CH[0])", {"ENV0"}), LitMaterial("engine", {})});
}

// A computer boat and its lower-detail copy: frames "boat...".
ClumpFileData BotBoatFile(const std::string& suffix, float half) {
  // The suffix ends every frame name: "01" gives boat01, boathull01, boatdeck01 and boatkeel01, an
  // empty one the plain names. The half value changes only the hull's height, so the copies share
  // deck and keel.
  FrameChunkData root = BaseFrame("boat" + suffix);
  root.children.push_back(
      MeshFrame("boathull" + suffix, {BoxMesh("bothull", {0, 0.1f, 0}, {0.8f, half, 2})}));
  root.children.push_back(MeshFrame("boatdeck" + suffix,
                                    {BoxMesh("bothull", {0, 0.5f, -0.3f}, {0.4f, 0.2f, 0.6f})}));
  // A fin under the hull that stays in the water while the boat planes on its buoys: the
  // tail lines start where the hull is wet.
  root.children.push_back(MeshFrame("boatkeel" + suffix,
                                    {BoxMesh("bothull", {0, -0.6f, -0.2f}, {0.05f, 0.4f, 1.6f})}));
  return Clumps({root}, {LitMaterial("bothull", {}, 0xC04040, 0xC04040)});
}

// Where each rider frame stands in the rider's space (x right, y up, z forward); the fists
// hold the handle's two grips.
struct RiderJoint {
  int parent;  // record index, -1: the clump's root
  RacePoint at;
};
// Used both as the handle's half width and as the fists' distance from the middle, so the hands
// stay at the ends of the bar when it changes.
constexpr float kGrip = 0.3f;
constexpr RacePoint kHandle = {0, 1.0f, 0.6f};
// Positions are all in the rider's space, not relative to the parent. Each parent index is lower
// than its child's, which RiderFrame depends on when it looks for children.
const RiderJoint kRiderJoints[14] = {
    {-1, kHandle},                      // StWheel
    {-1, {0, 0.3f, -0.3f}},             // Rider
    {1, {0, 0.3f, -0.1f}},              // B_Legs
    {2, {0, 0.6f, -0.3f}},              // T_Legs
    {3, {0, 0.8f, -0.5f}},              // Popa
    {4, {0, 0.9f, -0.5f}},              // Body
    {5, {0, 1.4f, -0.35f}},             // Neck
    {6, {0, 1.55f, -0.3f}},             // Head
    {5, {0.2f, 1.35f, -0.4f}},          // R_Arm
    {8, {0.28f, 1.15f, 0.05f}},         // R_PreArm
    {9, {kGrip, kHandle[1], kHandle[2]}},  // R_Fist
    {5, {-0.2f, 1.35f, -0.4f}},         // L_Arm
    {11, {-0.28f, 1.15f, 0.05f}},       // L_PreArm
    {12, {-kGrip, kHandle[1], kHandle[2]}},  // L_Fist
};

// Builds one record and, by recursion, everything below it. Matrices are relative to the parent,
// so the parent's position is subtracted: the Head at (0, 1.55, -0.3) under the Neck at (0, 1.4,
// -0.35) gets (0, 0.15, 0.05).
FrameChunkData RiderFrame(int record) {
  const RiderJoint& j = kRiderJoints[record];
  RacePoint local = j.at;
  if (j.parent >= 0)
    for (int k = 0; k < 3; ++k) local[k] -= kRiderJoints[j.parent].at[k];
  const float size = record == 0 ? kGrip : 0.08f;
  FrameChunkData f =
      MeshFrame(kRiderFrames[record], {BoxMesh("rider", {0, 0, 0}, {size, 0.05f, 0.05f})}, local);
  // Searching from record + 1 is enough because children follow their parents, and it also
  // guarantees that the recursion ends.
  for (int child = record + 1; child < 14; ++child)
    if (kRiderJoints[child].parent == record) f.children.push_back(RiderFrame(child));
  return f;
}

ClumpFileData RiderFile() {
  FrameChunkData root = BaseFrame("rider");
  // Records 0 and 1 are the ones with parent -1. Another joint with no parent would have to be
  // added here, or it would be left out of the clump.
  root.children.push_back(RiderFrame(0));
  root.children.push_back(RiderFrame(1));
  return Clumps({root}, {LitMaterial("rider", {}, 0x3050C0, 0x3050C0)});
}

ClumpFileData OneMeshFile(const std::string& name, const MeshChunkData& mesh,
                          const MaterialChunkData& material) {
  return Clumps({MeshFrame(name, {mesh})}, {material});
}

// A flat arrow pointing along +z.
MeshChunkData ArrowMesh(const std::string& material, float scale) {
  MeshChunkData m;
  m.material = material;
  // Points 0, 1, 2 and 6 form the shaft, 3, 4 and 5 the head. The shaft starts at z -scale and the
  // tip is at z +scale.
  m.positions = {{-0.5f * scale, 0, -scale}, {0.5f * scale, 0, -scale}, {0.5f * scale, 0, 0},
                 {scale, 0, 0},              {0, 0, scale},             {-scale, 0, 0},
                 {-0.5f * scale, 0, 0}};
  m.normals.assign(m.positions.size(), {0, 127, 0});
  m.channels = {{{0, 1}, {1, 1}, {1, 0.5f}, {1, 0.5f}, {0.5f, 0}, {0, 0.5f}, {0, 0.5f}}};
  m.triangles = {{0, 2, 1}, {0, 6, 2}, {3, 5, 4}};
  // The longest edge is the head's base, 2 * scale wide: scale 2 gives 16.
  m.longestEdge = 4 * scale * scale;  // squared
  return m;
}

// Gate signs "1".."3", each four lamps whose materials "1".."4" name their slot. The race
// takes the first two materials met as its clear and filled looks: dark grey and red.
ClumpFileData SignsFile() {
  FrameChunkData root = BaseFrame("signs");
  // The list starts with lamps 1 and 2, grey and red, and this order carries meaning; sorting it
  // or putting another material first would change the looks.
  std::vector<MaterialChunkData> materials;
  for (int lamp = 1; lamp <= 4; ++lamp) {
    const uint32_t colour = lamp == 2 ? 0xE02020 : 0x404040;
    materials.push_back(LitMaterial(std::to_string(lamp), {}, colour, colour));
  }
  for (int sign = 1; sign <= 3; ++sign) {
    std::vector<MeshChunkData> lamps;
    for (int lamp = 1; lamp <= 4; ++lamp) {
      // Lamp centres are -0.75, -0.25, 0.25 and 0.75; with a half width of 0.2 a gap of 0.1 stays
      // between neighbours.
      const float x = -0.75f + 0.5f * float(lamp - 1);
      lamps.push_back(QuadMesh(std::to_string(lamp), x - 0.2f, -0.2f, x + 0.2f, 0.2f));
    }
    // Sign 1 stands at y 0.6, sign 2 at 0 and sign 3 at -0.6.
    root.children.push_back(MeshFrame(std::to_string(sign), lamps, {0, 0.6f * float(2 - sign), 0}));
  }
  return Clumps({root}, materials);
}

// The mini-map and its marks: three clumps, sorted by the race by their roots' names.
ClumpFileData MapFile() {
  // The map square is 2 units wide and the marks 0.1 and 0.08. Only the map has a texture; the
  // marks are plain colours.
  return Clumps({MeshFrame("map", {QuadMesh("map", -1, -1, 1, 1)}),
                 MeshFrame("mpmark", {QuadMesh("mpmark", -0.05f, -0.05f, 0.05f, 0.05f)}),
                 MeshFrame("botmark", {QuadMesh("botmark", -0.04f, -0.04f, 0.04f, 0.04f)})},
                {LitMaterial("map", {"mapimage"}), LitMaterial("mpmark", {}, 0xFFFF00, 0xFFFF00),
                 LitMaterial("botmark", {}, 0xFF2020, 0xFF2020)});
}

// The cockpit's 2.5D font: letters, digits, space and _ / ' + ! : over the menu atlas.
ClumpFileData SmallFontFile() {
  std::vector<Font25Glyph> glyphs;
  // Letters and digits get frames such as "LETTER A"; the other characters are named by their
  // number, so '_' becomes "CODE 95". The material name is replaced by the one passed to
  // Font25ClumpFile below.
  const auto add = [&glyphs](const std::string& frame, uint8_t code) {
    glyphs.push_back(Font25Quad(frame, code, Font25Width(code), 16));
    glyphs.back().material = "zesfont";
  };
  for (char c = 'A'; c <= 'Z'; ++c) add(std::string("LETTER ") + c, uint8_t(c));
  for (char c = '0'; c <= '9'; ++c) add(std::string("LETTER ") + c, uint8_t(c));
  for (char c : std::string(" _/'+!:")) add("CODE " + std::to_string(int(uint8_t(c))), uint8_t(c));
  return Font25ClumpFile(glyphs, "zesfont");
}

ClumpFileData BigFontFile() {
  // Adds '!' (code 33) to the ready glyph set, as a plain box 0.3 wide and 1 high.
  std::vector<Font3DGlyph> glyphs = ZeFont3DGlyphs();
  Font3DGlyph bang;
  bang.frame = "CODE 33";
  bang.max = {0.3f, 1.0f, 0.2f};
  glyphs.push_back(bang);
  return Font3DClumpFile(glyphs);
}

// ---- pictures ----

Bytes Picture(uint32_t w, uint32_t h, uint32_t (*colour)(uint32_t x, uint32_t y, uint32_t w,
                                                         uint32_t h)) {
  // The colour function is asked once a pixel and returns 0xRRGGBB, which is stored blue first:
  // 0xF04010 becomes 10 40 F0. Row 0 is treated as the top by the colour functions.
  Bytes pixels(size_t(w) * h * 3);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      const uint32_t c = colour(x, y, w, h);
      uint8_t* p = &pixels[(size_t(y) * w + x) * 3];
      p[0] = uint8_t(c);
      p[1] = uint8_t(c >> 8);
      p[2] = uint8_t(c >> 16);
    }
  return WriteBmp24(w, h, pixels);
}

uint32_t Grey(double v) {
  // The clamp comes before the cast, since converting a negative double to an unsigned type is
  // undefined.
  const uint32_t g = uint32_t(v < 0 ? 0 : v > 255 ? 255 : v);
  return g << 16 | g << 8 | g;
}

// Foam: white streaks fading to the sides.
uint32_t FoamColour(uint32_t x, uint32_t y, uint32_t w, uint32_t h) {
  // Goes from 0 at the left and right edges to 1 in the middle. Dividing by w - 1 needs a picture
  // at least two pixels wide.
  const double across = 1.0 - std::fabs(2.0 * x / (w - 1) - 1.0);
  return Grey(255 * across * (0.7 + 0.3 * std::sin(0.7 * y + 0.3 * x)) + 0 * h);
}

// Spray: a soft round blot.
uint32_t SprayColour(uint32_t x, uint32_t y, uint32_t w, uint32_t h) {
  const double dx = 2.0 * x / (w - 1) - 1, dy = 2.0 * y / (h - 1) - 1;
  // The corners are farther than 1 from the centre, so the maximum keeps them black.
  return Grey(255 * std::max(0.0, 1.0 - std::sqrt(dx * dx + dy * dy)));
}

// The environment: sky above, water below.
uint32_t EnvColour(uint32_t x, uint32_t y, uint32_t w, uint32_t h) {
  const double t = double(y) / (h - 1) + 0 * x * w;
  // The upper half loses green on the way down: at t = 0.25, 15 is taken off and 0x90B0E0 becomes
  // 0x90A1E0. The loss stays below 30, so it never borrows from red.
  return t < 0.5 ? uint32_t(0x90B0E0 - (uint32_t(t * 60) << 8)) : 0x305070;
}

// The tail's form: one sample a column (the curve's height), full at the hull and falling to
// 0 two thirds along, flat after that.
uint32_t TailFormColour(uint32_t x, uint32_t y, uint32_t w, uint32_t h) {
  const double t = double(x) / (w - 1);
  // The factor 0.75 makes the cosine reach 0 exactly at t = 2/3, where the flat part starts, so
  // the curve has no step.
  const double height = t < 2.0 / 3 ? std::cos(t * 0.75 * 3.14159265) : 0.0;
  const double row = double(h - 1 - y) / (h - 1);
  // Row counts from 0 at the bottom to 1 at the top, and pixels up to the curve are white. The
  // height > 0 test keeps the bottom row black in the flat part, where 0 <= 0 would otherwise
  // hold.
  return row <= height && height > 0 ? 0xFFFFFF : 0;
}

// Big waves' swell: grey levels round the zero level 38 (one swell over the 256 samples).
uint32_t SwellColour(uint32_t x, uint32_t y, uint32_t w, uint32_t h) {
  // Levels rise from 38 at both ends to about 238 in the middle. The picture is one row high, so
  // unlike the others this must not divide by h - 1; the 0 * y * h term adds nothing.
  return Grey(38 + 200 * std::max(0.0, std::sin(3.14159265 * x / (w - 1))) + 0 * y * h);
}

uint32_t FoamProfileColour(uint32_t x, uint32_t y, uint32_t w, uint32_t h) {
  // Falls evenly from 255 at the left to 0 at the right, on a picture one row high.
  return Grey(255 * (1.0 - double(x) / (w - 1)) + 0 * y * h);
}

uint32_t BuoyColour(uint32_t x, uint32_t y, uint32_t w, uint32_t h) {
  // Four bands by integer division: in a picture 16 high, rows 0 to 3 are orange, 4 to 7 white,
  // and so on in turn.
  return (y * 4 / h) % 2 ? 0xFFFFFF : (x < w ? 0xF04010 : 0);
}

bool WritePictures(const std::string& dir) {
  struct Item {
    const char* name;
    uint32_t w, h;
    uint32_t (*colour)(uint32_t, uint32_t, uint32_t, uint32_t);
  } const items[] = {
      {"tail", 32, 32, FoamColour},       {"foam", 32, 32, FoamColour},
      {"told", 32, 32, FoamColour},       {"fold", 32, 32, FoamColour},
      {"spray0", 16, 16, SprayColour},    {"spray1", 16, 16, SprayColour},
      {"spray2", 16, 16, SprayColour},    {"spray3", 16, 16, SprayColour},
      {"swfoam", 32, 32, FoamColour},     {"bwcfoam", 32, 32, FoamColour},
      {"ENV0", 32, 32, EnvColour},        {"ENV1", 32, 32, EnvColour},
      {"ENV2", 32, 32, EnvColour},        {"tailform", 64, 32, TailFormColour},
      {"bwshape", 256, 1, SwellColour},   {"bwcfoamf", 256, 1, FoamProfileColour},
      {"mapimage", 64, 64, EnvColour},
  };
  // The folder is joined as it stands, so it must end in a slash. The first failed write ends the
  // function and leaves the earlier pictures in place.
  for (const Item& i : items)
    if (!WriteFileBytes(dir + i.name + ".bmp", Picture(i.w, i.h, i.colour))) return false;
  // Makes six names, buoyln to buoyra; the buoy models in WriteRaceCommon use the two ending in
  // "n".
  for (const char* side : {"buoyl", "buoyr"})
    for (const char* level : {"n", "m", "a"})
      if (!WriteFileBytes(dir + side + level + ".bmp", Picture(16, 16, BuoyColour)))
        return false;
  // The water-jet trace's picture is a TIFF: a white ribbon with soft edges.
  Bytes jet(32 * 32 * 3);
  // Brightness depends on x alone: 0 at columns 0 and 31, 246 at columns 15 and 16. The three
  // channels are equal, so their order does not matter.
  for (uint32_t y = 0; y < 32; ++y)
    for (uint32_t x = 0; x < 32; ++x)
      for (int k = 0; k < 3; ++k)
        jet[(y * 32 + x) * 3 + k] = uint8_t(255 * (1.0 - std::fabs(x / 15.5 - 1.0)));
  return WriteFileBytes(dir + "wft0.tif", WriteTiff(32, 32, 3, jet)) &&
         WriteFileBytes(dir + "seachrom.bmp", WaterBmp(64));
}

// ---- sounds ----

// Mono 16-bit 22050 Hz; a whole number of periods for the loops.
Bytes Tone(double hz, double seconds, double noise, bool decay) {
  const uint32_t rate = 22050;
  // Rounding to whole periods lets a loop's end meet its start without a jump: 80 Hz for 0.5 s is
  // 40 periods, or 11025 samples. At least one period is made, however short the time asked for.
  const uint32_t periods = uint32_t(std::max(1.0, std::round(hz * seconds)));
  const uint32_t count = uint32_t(std::round(periods * rate / hz));
  std::vector<int16_t> s(count);
  // The seed depends on the frequency alone, so every run writes the same noise.
  uint32_t seed = 0x2545F491u ^ uint32_t(hz * 7);
  for (uint32_t i = 0; i < count; ++i) {
    seed = seed * 1664525u + 1013904223u;
    // The upper 24 bits are moved round zero and scaled to the range from -1 up to, but not
    // including, 1.
    const double n = double(int32_t(seed >> 8) - (1 << 23)) / double(1 << 23);
    const double phase = 6.283185307179586 * hz * i / rate;
    // The sines add up to at most 0.9 and the noise to 1, so with a noise share from 0 to 1 the
    // mix stays within 1 and the scaling by 12000 fits 16 bits.
    double v = (1 - noise) * (0.6 * std::sin(phase) + 0.3 * std::sin(2 * phase)) + noise * n;
    // Falls to e^-4, about 0.02, by the end, so one-shot sounds fade out; loops must not use it,
    // as their ends would no longer match.
    if (decay) v *= std::exp(-4.0 * i / count);
    s[i] = int16_t(std::lround(v * 12000));
  }
  return WriteWav16(1, rate, s);
}

// A sound's table row with the recipe for its tone. Rows and WAV files both come from this one
// list, which keeps the file names in step.
struct SoundFile {
  RaceSoundRow row;
  double hz, seconds, noise;
  bool decay;
};

std::vector<SoundFile> RaceSounds() {
  std::vector<SoundFile> s;
  // Four engine loops at 80, 160, 240 and 320 Hz, without decay.
  for (int i = 0; i < 4; ++i)
    s.push_back({{"human engine" + std::to_string(i), "engine" + std::to_string(i) + ".wav", "2f",
                  1, 1.0f},
                 80.0 * (i + 1), 0.5, 0.1, false});
  s.push_back({{"bot engine", "botengine.wav", "3f", 3, 1.0f}, 110, 0.5, 0.15, false});
  s.push_back({{"turbo boost", "turbo.wav", "2", 1, 1.0f}, 300, 0.8, 0.6, true});
  s.push_back({{"out-of-water", "outwater.wav", "2f", 1, 1.0f}, 240, 0.5, 0.2, false});
  // Families played as a random variant take the names "<family>0", "<family>1".
  const auto family = [&s](const std::string& name, const std::string& file, double hz,
                           double noise) {
    // Variant 1 is 15 percent higher than variant 0: "splash" gives 200 and 230 Hz.
    for (int v = 0; v < 2; ++v)
      s.push_back({{name + std::to_string(v), file + std::to_string(v) + ".wav", "3f", 2, 1.0f},
                   hz * (1 + 0.15 * v), 0.4, noise, true});
  };
  family("splash", "splash", 200, 0.9);
  family("boat slide", "slide", 150, 0.8);
  family("boathit", "boathit", 90, 0.5);
  family("hit land", "hitland", 70, 0.7);
  family("hit metal", "hitmetal", 600, 0.3);
  const char* hits[4][2] = {{"buoy hit", "buoyhit.wav"}, {"box hit", "boxhit.wav"},
                            {"mfloat hit", "mfloathit.wav"}, {"hit wood", "hitwood.wav"}};
  for (int i = 0; i < 4; ++i)
    s.push_back({{hits[i][0], hits[i][1], "3f", 2, 1.0f}, 150.0 + 60 * i, 0.3, 0.5, true});
  const char* count[4][2] = {{"3", "count3.wav"}, {"2", "count2.wav"}, {"1", "count1.wav"},
                             {"go!", "countgo.wav"}};
  // The three numbers sound at 440 Hz and "go!" an octave higher; with no noise they are pure
  // tones.
  for (int i = 0; i < 4; ++i)
    s.push_back({{count[i][0], count[i][1], "2", 1, 1.0f}, i == 3 ? 880.0 : 440.0, 0.4, 0, true});
  const char* voices[6][2] = {{"first", "first.wav"},    {"second", "second.wav"},
                              {"third", "third.wav"},    {"looser", "looser.wav"},
                              {"cool time", "cool.wav"}, {"lame time", "lame.wav"}};
  for (int i = 0; i < 6; ++i)
    s.push_back({{voices[i][0], voices[i][1], "2", 1, 1.0f}, 330.0 + 40 * i, 0.7, 0.05, true});
  return s;
}

}  // namespace

// Hands out just the table rows of RaceSounds, in the order that WriteRaceSounds writes the files.
std::vector<RaceSoundRow> RaceSoundRows() {
  std::vector<RaceSoundRow> rows;
  for (const SoundFile& s : RaceSounds()) rows.push_back(s.row);
  return rows;
}

bool WriteRaceSounds(const std::string& soundsFolder) {
  const std::string dir = Slash(soundsFolder);
  if (!MakeFolderPath(dir)) return false;
  for (const SoundFile& s : RaceSounds())
    if (!WriteFileBytes(dir + s.row.file, Tone(s.hz, s.seconds, s.noise, s.decay))) return false;
  return true;
}

bool WriteRaceCommon(const std::string& gameFolder) {
  const std::string data = Slash(gameFolder) + "DATA/";
  const std::string common = data + "LEVELS/COMMON/COM/";
  const std::string overlays = data + "OVERLAYS/COM/";
  // All four folders are asked for before the first file is written; the two BIN folders get no
  // files from this function.
  if (!MakeFolderPath(common) || !MakeFolderPath(data + "LEVELS/COMMON/BIN") ||
      !MakeFolderPath(overlays) || !MakeFolderPath(data + "OVERLAYS/BIN"))
    return false;
  // The texts are built in memory first and then written under these names into the common folder.
  const std::vector<std::pair<const char*, std::string>> tables = {
      {"camera.csv", CameraCsv()}, {"material.csv", MaterialCsv()}, {"bots.csv", BotsCsv()},
      {"tail.csv", TailCsv()},     {"boat.rlb", BoatSoundBank()}};
  for (const auto& t : tables)
    if (!WriteFileBytes(common + t.first, Text(t.second))) return false;
  const MaterialChunkData arrow = LitMaterial("arrow", {}, 0x20E020, 0x20E020);
  const ClumpFileData buoys[2] = {
      OneMeshFile("buoyl", BoxMesh("buoyl", {0, 0.5f, 0}, {0.4f, 0.8f, 0.4f}),
                  LitMaterial("buoyl", {"buoyln"})),
      OneMeshFile("buoyr", BoxMesh("buoyr", {0, 0.5f, 0}, {0.4f, 0.8f, 0.4f}),
                  LitMaterial("buoyr", {"buoyrn"}))};
  // The screw: its mesh on the first child of the root, where the under-water priority goes.
  FrameChunkData screw = BaseFrame("screw");
  screw.children.push_back(MeshFrame("screwmesh", {BoxMesh("screw", {0, 0, 0}, {0.15f, 0.15f, 0.05f})}));
  // The && chain writes in this order and stops at the first failure, leaving earlier files on
  // disk. The sounds come last and go into their own folder under DATA. The zesfont.bmp atlas has
  // the name of the material in SmallFontFile.
  return Put(common + "screw.ob", Clumps({screw}, {LitMaterial("screw", {})})) &&
         Put(common + "buoyl.ob", buoys[0]) && Put(common + "buoyr.ob", buoys[1]) &&
         Put(common + "CArrow0.ob", OneMeshFile("CArrow0", ArrowMesh("arrow", 2), arrow)) &&
         Put(common + "RArrow0.ob", OneMeshFile("RArrow0", ArrowMesh("arrow", 1), arrow)) &&
         Put(common + "LArrow0.ob", OneMeshFile("LArrow0", ArrowMesh("arrow", 1), arrow)) &&
         WritePictures(common) && WriteCockpitModels(overlays) &&
         Put(overlays + "signs.ob", SignsFile()) &&
         Put(overlays + "map.ob", MapFile()) &&
         Put(overlays + "ZeSFont.ob", SmallFontFile()) &&
         WriteFileBytes(overlays + "zesfont.bmp", MenuFontAtlasBmp()) &&
         Put(overlays + "ZE3DFONT.ob", BigFontFile()) && WriteRaceSounds(data + "SOUNDS");
}

bool WriteRaceCharacter(const std::string& characters, const std::string& name) {
  const std::string dir = Slash(characters) + name + "/";
  if (!MakeFolderPath(dir + "COM") || !MakeFolderPath(dir + "BIN")) return false;
  // Boat files take the first two letters of the name: "nessa" gives nebt.ob, nebt!.ob and
  // nebt!01.ob, while the rider keeps the whole name. Each character has its own folder, so equal
  // first letters do not clash.
  const std::string boat = dir + "COM/" + name.substr(0, 2) + "bt";
  return Put(boat + ".ob", BoatFile()) && Put(boat + "!.ob", BotBoatFile("", 0.3f)) &&
         Put(boat + "!01.ob", BotBoatFile("01", 0.25f)) && Put(dir + "COM/" + name + ".ob", RiderFile()) &&
         WriteFileBytes(dir + "COM/boatmodel.csv", Text(BoatModelCsv())) &&
         WriteFileBytes(dir + "COM/rider.csv", Text(RiderCsv()));
}

// Writes the courses, then the characters, then the common files, and returns at the first failure
// without removing what was written.
bool WriteRaceDemo(const std::string& gameFolder) {
  const std::string data = Slash(gameFolder) + "DATA/";
  for (const char* course : kDemoCourses)
    if (!WriteRaceCourse(data + "LEVELS", course)) return false;
  for (const char* character : kDemoCharacters)
    if (!WriteRaceCharacter(data + "CHARACTR", character)) return false;
  return WriteRaceCommon(gameFolder);
}

}  // namespace datakit
