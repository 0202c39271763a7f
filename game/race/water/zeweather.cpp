/*
 * Turns each course's weather and water effects on or off from a table of "Yes" cells and the
 * player's detail options, then opens, runs and closes them. The open reads the switches first and
 * every later call works from the same array, so a switch cleared while opening also silences the
 * matching initialize, render and close steps. Initialize comes after a successful open, because
 * it starts the reflections that the open prepared. Steps report their result to an optional watch
 * as they pass it on.
 */
#include "game/race/water/zeweather.h"

#include <cstdio>
#include <cstring>

#include "engine/core/vxpath.h"
#include "engine/core/vxtable.h"
#include "engine/toolkits/effects/vxlensflare.h"
#include "engine/toolkits/effects/vxsky.h"
#include "engine/toolkits/water/vxreflect.h"
#include "game/race/camera/zegamecamera.h"
#include "game/race/course/zeenvsphere.h"
#include "game/race/course/zefog.h"
#include "game/race/water/zewater.h"
#include "game/shell/zecourse.h"
#include "game/shell/zesetup.h"

namespace {

struct Switch {
  const char* key;
  int32_t option;  // the detail option that can clear it, -1 none
};
// Indexed by the zeWEATHER_ values, so the rows must stay in that enum's order; swapping two rows
// would make one effect follow another's key and option.
constexpr Switch kSwitches[zeWEATHER_SWITCHES] = {
    {"Fog", 2},         {"Lens flare", 3}, {"Environment", 7}, {"Big waves", -1},
    {"Waves foam", 8},  {"Reflections", 0}, {"Sky", 1},
};
constexpr uint32_t kSkyCamera = 50;

struct {
  uint32_t on[zeWEATHER_SWITCHES];
  uint32_t opened;
  uint32_t begun;  // an open ran since the last close
  ZeWeatherWatch watch;
} g;

// Only the exact, case-sensitive text "Yes" gives 1; a section that isn't found, a failed read or
// other text gives 0. The cell is copied to a local buffer, so the table can be released before
// the comparison.
uint32_t ReadSwitch(const char* key) {
  VxTableKey k{0, key};
  VxTable* table = nullptr;
  int32_t row = 0;
  if (VxTableFindSection(1, &k, &table, &row) != 1 || !table) return 0;
  char cell[vxTABLE_MAXCHARS + 1] = {};
  const int read = VxTableGetString(table, row, 1, cell, sizeof cell);
  VxTableRelease(table);
  return read == 1 && std::strcmp(cell, "Yes") == 0 ? 1 : 0;
}

// The reflected scene's file: the course key + "R.ob".
void ReflectionFile(char* out, size_t size) {
  char name[zeCOURSE_KEY_LENGTH] = {};
  ZeCourseDescriptionGetName(name, sizeof name);
  std::snprintf(out, size, "%sR.ob", name);
}

VxFrame* CameraFrame() {
  VxCameraObject* camera = ZeGameCameraGet();
  return camera ? camera->frame : nullptr;
}

}  // namespace

void ZeWeatherSetWatch(ZeWeatherWatch watch) { g.watch = watch; }

// The step has already run when this is called, since its result is the argument; handing it back
// lets callers wrap a call inside a condition.
int ZeWeatherStep(const char* step, int result) {
  if (g.watch) g.watch(step, result);
  return result;
}

void ZeWeatherEffectsReadSwitches() {
  for (uint32_t i = 0; i < zeWEATHER_SWITCHES; ++i) {
    g.on[i] = ReadSwitch(kSwitches[i].key);
    if (kSwitches[i].option >= 0 && !ZeDisplayIsDetailOptionOn(uint32_t(kSwitches[i].option)))
      g.on[i] = 0;
  }
}

uint32_t ZeWeatherEffectsGetSwitch(uint32_t which) {
  return which < zeWEATHER_SWITCHES ? g.on[which] : 0;
}

uint32_t ZeWeatherEffectsIsFogOn() { return g.on[zeWEATHER_FOG]; }

// Fog and the waves scene are required: a failure of either returns 0 with begun still set, so the
// close that follows does its work instead of returning early.
int ZeWeatherEffectsOpen() {
  g.opened = 0;
  g.begun = 1;
  ZeWeatherEffectsReadSwitches();
  if (!ZeWeatherStep("ZeFogLoad()", ZeFogLoad())) return 0;
  if (g.on[zeWEATHER_LENS_FLARE]) {
    VxLensFlareEnable(ZeGameCameraGet());
    ZeWeatherStep("VxLensFlareEnable()", 1);
  }
  ZeEnvSphereEnable(g.on[zeWEATHER_ENVIRONMENT]);
  ZeWeatherStep("ZeEnvSphereEnable()", 1);
  // Missing reflections don't fail the open. The switch is cleared instead, and initialize, render
  // and close then skip them.
  if (g.on[zeWEATHER_REFLECTIONS])
    g.on[zeWEATHER_REFLECTIONS] = ZeWeatherStep("ZeReflectionsOpen()", ZeReflectionsOpen()) ? 1 : 0;
  // Big waves fills the first two flags and foam the third, while the fourth is on for every
  // course.
  const uint32_t flags[4] = {g.on[zeWEATHER_BIG_WAVES], g.on[zeWEATHER_BIG_WAVES],
                             g.on[zeWEATHER_WAVES_FOAM], 1};
  if (!ZeWeatherStep("ZeWavesSceneOpen()", ZeWavesSceneOpen(flags))) return 0;
  if (g.on[zeWEATHER_SKY]) ZeWeatherStep("VxSkySinCreate()", VxSkySinCreate(kSkyCamera, 0, 0));
  g.opened = 1;
  return 1;
}

int ZeWeatherEffectsInitialize() {
  if (!g.on[zeWEATHER_REFLECTIONS]) return 1;
  return ZeWeatherStep("ZeReflectionsStartCourse()", ZeReflectionsStartCourse());
}

// A second close, or one without an open, does nothing and returns 1. Results of the steps reach
// only the watch.
int ZeWeatherEffectsClose() {
  if (!g.begun) return 1;
  g.begun = 0;
  // A failed open gives back what it made as well.
  if (g.opened) ZeWeatherStep("ZeFogClose()", ZeFogClose());
  if (g.on[zeWEATHER_LENS_FLARE]) ZeWeatherStep("VxLensFlareDisable()", VxLensFlareDisable());
  ZeWeatherStep("ZeWavesSceneClose()", ZeWavesSceneClose());
  if (g.on[zeWEATHER_REFLECTIONS]) ZeWeatherStep("ZeReflectionsClose()", ZeReflectionsClose());
  g.opened = 0;
  return 1;
}

int ZeWeatherEffectsRenderReflections() {
  if (g.on[zeWEATHER_REFLECTIONS]) ZeReflectionsRender();
  return 1;
}

int ZeWeatherEffectsPause() {
  if (g.on[zeWEATHER_SKY] == 1) VxSkySinPause();
  return 1;
}

int ZeWeatherEffectsResume() {
  if (g.on[zeWEATHER_SKY] == 1) VxSkySinResume();
  return 1;
}

int ZeReflectionsOpen() {
  char file[vxREFLECTIONS_NAME_SIZE];
  ReflectionFile(file, sizeof file);
  // A course without its reflected scene has no reflections.
  if (!VxPathFileExistsInPaths(file)) return 0;
  return VxReflectionsOpen() ? 1 : 0;
}

// Channels are clamped before packing so that one can't spill into its neighbour: 300, -5, 16
// becomes 255, 0, 16 and gives 0xFFFF0010.
uint32_t ZeReflectionsReadColour(const char* key) {
  VxTableKey k{0, key};
  VxTable* table = nullptr;
  int32_t row = 0;
  if (VxTableFindSection(1, &k, &table, &row) != 1 || !table) return 0xFF000000u;
  int32_t rgb[3] = {0, 0, 0};
  for (int c = 0; c < 3; ++c) VxTableGetInt32(table, row, c + 1, &rgb[c]);
  VxTableRelease(table);
  for (int32_t& v : rgb) v = v < 0 ? 0 : v > 255 ? 255 : v;
  return 0xFF000000u + uint32_t(rgb[0]) * 65536u + uint32_t(rgb[1]) * 256u + uint32_t(rgb[2]);
}

int ZeReflectionsStartCourse() {
  VxReflectionsStartDesc desc{};
  ReflectionFile(desc.worldFile, sizeof desc.worldFile);
  desc.camera = CameraFrame();
  desc.background = ZeReflectionsReadColour("Reflections BackColor");
  desc.flatColour = ZeReflectionsReadColour("Reflections Color");
  return VxReflectionsStart(&desc) > 0 ? 1 : 0;
}

int ZeReflectionsClose() { return VxReflectionsClose(); }

// Having no camera counts as success with nothing rendered.
int ZeReflectionsRender() {
  VxFrame* camera = CameraFrame();
  return camera ? VxReflectionsRender(camera) : 1;
}
