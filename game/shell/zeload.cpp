/*
 * Loads and unloads a course by running tables of steps. ZeCourseLoad runs kOpen, then the stages
 * from kBase to kRacers, and sets a new game state after each stage from kBase to kLandPolys; the
 * first labelled step that fails ends the load and nothing is undone. ZeCourseUnload runs the
 * whole kUnload table whatever the answers, so it also clears up after a load that stopped half
 * way. Steps pass through the runner in g, which a caller can replace, and take no arguments, so
 * small wrappers supply these, partly from the camera kept in g.
 */
#include "game/shell/zeload.h"

#include <cstring>
#include <string>

#include "engine/core/vxcommon.h"
#include "engine/core/vxfile.h"
#include "engine/core/vxpath.h"
#include "engine/core/vxstream.h"
#include "engine/core/vxtable.h"
#include "engine/graphics/vxgeomcons.h"
#include "engine/graphics/vxlight.h"
#include "engine/toolkits/paths/vxflyobj.h"
#include "engine/toolkits/paths/vxwaypoint.h"
#include "game/race/boat/zecollide.h"
#include "game/race/boat/zeplayer.h"
#include "game/race/bots/cabots.h"
#include "game/race/bots/cabra.h"
#include "game/race/bots/card.h"
#include "game/race/camera/zegamecamera.h"
#include "game/race/camera/zescrshot.h"
#include "game/race/cockpit/ze123go.h"
#include "game/race/cockpit/ze2dtext.h"
#include "game/race/cockpit/ze3dtext.h"
#include "game/race/cockpit/zearrow.h"
#include "game/race/cockpit/zecockpit.h"
#include "game/race/cockpit/zegmcpt.h"
#include "game/race/course/zefloats.h"
#include "game/race/course/zefosnd.h"
#include "game/race/course/zegates.h"
#include "game/race/course/zelandpoly.h"
#include "game/race/course/zemarkers.h"
#include "game/race/course/zesplinevolume.h"
#include "game/race/water/zebtail.h"
#include "game/race/water/zebtold.h"
#include "game/race/water/zespray.h"
#include "game/race/water/zeweather.h"
#include "game/shell/zeconf.h"
#include "game/shell/zecourse.h"
#include "game/shell/zecover.h"
#include "game/shell/zedrvutl.h"
#include "game/shell/zegame.h"
#include "game/shell/zegamectl.h"
#include "game/shell/zeingmmn.h"
#include "game/shell/zeinput.h"
#include "game/shell/zemain.h"
#include "game/shell/zemusic.h"
#include "game/shell/zepreload.h"
#include "game/shell/zepstat.h"
#include "game/shell/zesetup.h"
#include "game/shell/zesound.h"
#include "game/shell/zeworld.h"

namespace {

// The default runner: makes the call and ignores the label, the labelled flag and the user
// pointer.
int RunCall(const char*, int (*call)(), int, void*) { return call(); }

// camera is set by the TakeCamera step for the steps after it, and is cleared at the start of a
// load and at unload. loaded says that a load was begun, not that it succeeded.
struct {
  ZeCourseStepRunner runner = RunCall;
  void* user = nullptr;
  VxCameraObject* camera = nullptr;
  bool loaded = false;
} g;

// How a step's failure counts.
enum Kind : uint8_t {
  kLabelled,    // fails its stage
  kUnlabelled,  // its answer is not looked at
  kBots,        // labelled, and only run when computer boats compete
  kMusic,       // unlabelled, only run when the music is on
};

// label is used for the error report and handed to the runner; it does not choose the call. call
// takes no arguments, so a function that needs some gets a wrapper.
struct Step {
  const char* label;
  int (*call)();
  Kind kind;
};

// Answers 0 only when a step that counts has failed. A step skipped because there are no computer
// boats or the music is off counts as done, and so does an unlabelled step that answers 0.
int Run(const Step& s) {
  if (s.kind == kBots && !ZeCourseDescriptionHasBotsCompetition()) return 1;
  if (s.kind == kMusic && ZeSoundIsMusicOff()) return 1;
  const int labelled = s.kind == kLabelled || s.kind == kBots;
  const int ok = g.runner(s.label, s.call, labelled, g.user);
  if (ok || !labelled) return 1;
  VxErrorReport("Course component failed: %s", s.label);
  return 0;
}

// Takes the table's length from its type, so a step can be added to a table without changing a
// count. The state moves on only after the last step has passed; a next of 0 leaves it alone.
template <size_t N>
int RunStage(const Step (&steps)[N], uint32_t next) {
  for (const Step& s : steps)
    if (!Run(s)) return 0;
  if (next) ZeGameSetState(next);
  return 1;
}

int Bar() { return ZeProgressBarStep(); }
// One step of the loading bar.
#define STEP \
  { "ZeProgressBarStep()", Bar, kUnlabelled }

int StartCover() { return ZeCoverStartRendering("Cover.img"); }
int SelectMusic() {
  char name[zeCOURSE_KEY_LENGTH];
  // Without a course name no track is chosen, but the volume is still set from the configuration.
  if (ZeCourseDescriptionGetName(name, sizeof name)) ZeMusicSelectTrack(name);
  ZeMusicSetVolume(ZeConfGetMusicVolume());
  return 1;
}
int Materials() { return ZeMaterialLoadProperties(); }
int FindSun() { return VxLightFindSun(); }
// Only an answer of exactly 1 turns the competition on; any other answer turns it off. Run reads
// this decision for each kBots step, so it has to be made before the first of them.
int DecideBots() {
  return ZeCourseDescriptionSetBotsCompetition(ZeConfFindBotsCompetition() == 1 ? 1 : 0);
}
int AddPlayer() { return ZePlayerObjectAddPlayer(ZePlayerGetHumanDesc()); }
// Cockpit and GameControl pass g.camera on, so this step must stay ahead of both in kRacers.
// Before it runs, the camera is null.
int TakeCamera() {
  g.camera = ZeGameCameraGet();
  return 1;
}
int Cockpit() { return ZeCockpitSystemInitialize(g.camera); }
int GameControl() { return ZeGameControlObjectSystemInitialize(g.camera); }
int PStat() { return ZePStatSystemInitialize(); }

// The tables are read early, ahead of the systems opened below. ZeCsvLoadAll walks the search
// folders that kOpen has just set, and being unlabelled it cannot stop the load. The bar has to be
// initialized before the first STEP. The track is selected only while the music is on, after the
// sound system has been opened.
const Step kBase[] = {
    {"ZeInputSystemInitialize()", ZeInputSystemInitialize, kLabelled},
    {"ZeCoverStartRendering(_TEXT(\"Cover.img\"))", StartCover, kLabelled},
    {"ZeCsvLoadAll()", ZeCsvLoadAll, kUnlabelled},
    {"ZeSoundSystemOpen()", ZeSoundSystemOpen, kLabelled},
    {"ZeProgressBarInitialize()", ZeProgressBarInitialize, kLabelled},
    STEP,
    {"VxWayPointSystemStart()", VxWayPointSystemStart, kLabelled},
    {"ZeWorldSystemOpen()", ZeWorldSystemOpen, kLabelled},
    {"ZePlayerSystemInitialize()", ZePlayerSystemInitialize, kLabelled},
    {"ZeMusicSelectTrack()", SelectMusic, kMusic},
    STEP,
    {"ZeGameCameraCreate()", ZeGameCameraCreate, kLabelled},
    {"ZeWeatherEffectsOpen()", ZeWeatherEffectsOpen, kLabelled},
    {"VxFlyObjectSystemStart()", VxFlyObjectSystemStart, kLabelled},
    STEP,
    STEP,
    STEP,
    {"ZeWBoatObjectSystemInitialize()", ZeWBoatObjectSystemInitialize, kLabelled},
    {"ZePoliceBoatSystemInitialize()", ZePoliceBoatSystemInitialize, kLabelled},
    {"ZeSpraySystemOpen()", ZeSpraySystemOpen, kLabelled},
    STEP,
    {"ZeFOSndSystemInitialize()", ZeFOSndSystemInitialize, kLabelled},
    STEP,
    {"ZeScreenShotSystemOpen()", ZeScreenShotSystemOpen, kLabelled},
    STEP,
    {"ZeDrvUtlSystemOpen()", ZeDrvUtlSystemOpen, kLabelled},
    {"ZePStatSystemInitialize()", PStat, kLabelled},
};
const Step kWorld[] = {
    STEP,
    {"ZeWorldLoad()", ZeWorldLoad, kLabelled},
    {"ZeMaterialLoadProperties()", Materials, kUnlabelled},
};
// Looking for the sun is unlabelled, so a course without one still loads.
const Step kSun[] = {
    STEP,
    {"VxLightFindSun()", FindSun, kUnlabelled},
};
// DecideBots stands first after the bar step because the two kBots steps below it are run or
// skipped by its decision. With the competition off, neither the road data nor the tramplin data
// is built and the stage can still pass.
const Step kTrack[] = {
    STEP,
    {"ZeConfFindBotsCompetition()", DecideBots, kUnlabelled},
    {"CaRdBuildRoadData()", CaRdBuildRoadData, kBots},
    {"CaBRaBuildTramplinsData()", CaBRaBuildTramplinsData, kBots},
    {"ZeGatesSystemInitialize()", ZeGatesSystemInitialize, kLabelled},
    {"ZeRingArrowBeforeEachCourceInit()", ZeRingArrowBeforeEachCourceInit, kLabelled},
    {"ZeWorldPostconvert()", ZeWorldPostconvert, kLabelled},
    STEP,
    {"ZeGCDirSystemInitialize()", ZeGCDirSystemInitialize, kLabelled},
    {"ZeCourseDescriptionInitialize()", ZeCourseDescriptionInitialize, kLabelled},
    {"ZeBorderSystemOpen()", ZeBorderSystemOpen, kLabelled},
};
const Step kLandPolys[] = {
    STEP,
    {"ZeLandPolysBindAll()", ZeLandPolysBindAll, kLabelled},
};
// Adds the human player before the computer boats, and takes the camera before the cockpit and
// game control steps that are given it. The loading bar and the cover are closed last, so they
// stay up while the other steps run. When an earlier step fails these two are not reached, and the
// unload closes them instead.
const Step kRacers[] = {
    STEP,
    {"ZeSplineVolumeSystemStart()", ZeSplineVolumeSystemStart, kLabelled},
    STEP,
    {"ZePlayerObjectAddPlayer(pdpDesc)", AddPlayer, kLabelled},
    STEP,
    {"ZeBTailSystemOpen()", ZeBTailSystemOpen, kLabelled},
    {"ZeBToldSystemOpen()", ZeBToldSystemOpen, kLabelled},
    {"CaBotsLoadLevelParams()", CaBotsLoadLevelParams, kBots},
    {"ZePlayerSetStartPlace()", ZePlayerSetStartPlace, kBots},
    {"ZePlayerLoadAllComputerControlled()", ZePlayerLoadAllComputerControlled, kBots},
    STEP,
    {"ZeWorldInitializeCamera()", ZeWorldInitializeCamera, kLabelled},
    {"ZeGameCameraGet()", TakeCamera, kUnlabelled},
    {"ZeInGmMenuSystemInitialize()", ZeInGmMenuSystemInitialize, kLabelled},
    {"Ze3DTextSystemInitialize()", Ze3DTextSystemInitialize, kLabelled},
    STEP,
    {"Ze123GoSystemStart()", Ze123GoSystemStart, kLabelled},
    {"ZeWavesCreateSceneData()", ZeWavesCreateSceneData, kLabelled},
    STEP,
    {"ZeWeatherEffectsInitialize()", ZeWeatherEffectsInitialize, kLabelled},
    STEP,
    {"Ze2DTextSystemOpen()", Ze2DTextSystemOpen, kLabelled},
    {"ZeCockpitSystemInitialize(opCamera)", Cockpit, kLabelled},
    {"ZeGmCptSystemInitialize()", ZeGmCptSystemInitialize, kLabelled},
    {"ZeArrowSystemOpen()", ZeArrowSystemOpen, kLabelled},
    {"ZeGameControlObjectSystemInitialize(opCamera)", GameControl, kLabelled},
    STEP,
    {"ZePreloadAll()", ZePreloadAll, kUnlabelled},
    STEP,
    {"ZeProgressBarClose()", ZeProgressBarClose, kUnlabelled},
    {"ZeCoverStopRendering()", ZeCoverStopRendering, kUnlabelled},
};

// Lets a function that returns nothing stand in a step table by answering 1 for it. The tables use
// it through lambdas without captures, which convert to the plain function pointer that Step
// holds.
int Void(void (*f)()) {
  f();
  return 1;
}
// Runs under the single label ZeWorldUnload(), so a runner sees the unload and the fog reset as
// one step.
int WorldTeardown() {
  ZeWorldUnload();
  ZeWorldResetFog();
  return 1;
}
int NoSun() { return VxLightSetSun(nullptr); }
int DropTables() { return VxTableListDestroyAll(); }

// All steps here are unlabelled, so no failure stops the sweep. They also run for parts that were
// not started, such as road data when no computer boats competed or systems after the step where a
// load stopped, so a call added here must cope with that.
const Step kUnload[] = {
    // A load that failed part way leaves these open.
    {"ZeProgressBarClose()", ZeProgressBarClose, kUnlabelled},
    {"ZeCoverStopRendering()", ZeCoverStopRendering, kUnlabelled},
    {"ZeArrowSystemClose()", ZeArrowSystemClose, kUnlabelled},
    {"ZeGmCptSystemUninitialize()", ZeGmCptSystemUninitialize, kUnlabelled},
    {"ZeCockpitSystemUninitialize()", ZeCockpitSystemUninitialize, kUnlabelled},
    {"ZeGameControlObjectSystemUninitialize()", ZeGameControlObjectSystemUninitialize, kUnlabelled},
    {"ZeFOSndSystemUninitialize()", ZeFOSndSystemUninitialize, kUnlabelled},
    {"Ze123GoSystemStop()", Ze123GoSystemStop, kUnlabelled},
    {"Ze3DTextSystemUninitialize()", Ze3DTextSystemUninitialize, kUnlabelled},
    {"ZeInGmMenuSystemUninitialize()", ZeInGmMenuSystemUninitialize, kUnlabelled},
    {"CaRdFreeRoadData()", CaRdFreeRoadData, kUnlabelled},
    {"CaBRaFreeTramplinsData()", CaBRaFreeTramplinsData, kUnlabelled},
    {"ZeLandPolysUnbindAll()", ZeLandPolysUnbindAll, kUnlabelled},
    {"ZeBorderSystemClose()", ZeBorderSystemClose, kUnlabelled},
    {"ZeCourseDescriptionRelease()", [] { return Void(ZeCourseDescriptionRelease); }, kUnlabelled},
    {"ZeGCDirSystemUninitialize()", ZeGCDirSystemUninitialize, kUnlabelled},
    {"ZeRingArrowReleaseCourseModels()", ZeRingArrowReleaseCourseModels, kUnlabelled},
    {"ZeGatesSystemUninitialize()", ZeGatesSystemUninitialize, kUnlabelled},
    {"ZeWavesDestroySceneData()", ZeWavesDestroySceneData, kUnlabelled},
    {"ZeWeatherEffectsClose()", ZeWeatherEffectsClose, kUnlabelled},
    {"ZeGameCameraDestroy()", ZeGameCameraDestroy, kUnlabelled},
    {"ZePlayerSystemUninitialize()", ZePlayerSystemUninitialize, kUnlabelled},
    {"ZeWorldUnload()", WorldTeardown, kUnlabelled},
    {"ZePoliceBoatSystemUninitialize()", ZePoliceBoatSystemUninitialize, kUnlabelled},
    {"ZeWBoatObjectSystemUninitialize()", ZeWBoatObjectSystemUninitialize, kUnlabelled},
    {"ZeBToldSystemClose()", ZeBToldSystemClose, kUnlabelled},
    {"ZeBTailSystemClose()", ZeBTailSystemClose, kUnlabelled},
    {"ZePStatSystemUninitialize()", [] { return Void(ZePStatSystemUninitialize); }, kUnlabelled},
    {"ZeDrvUtlSystemClose()", ZeDrvUtlSystemClose, kUnlabelled},
    {"ZeScreenShotSystemClose()", ZeScreenShotSystemClose, kUnlabelled},
    {"ZeSpraySystemClose()", ZeSpraySystemClose, kUnlabelled},
    {"Ze2DTextSystemClose()", Ze2DTextSystemClose, kUnlabelled},
    {"ZeSplineVolumeSystemStop()", ZeSplineVolumeSystemStop, kUnlabelled},
    {"ZeSoundSystemClose()", ZeSoundSystemClose, kUnlabelled},
    {"ZeMusicStopAndRewind()", ZeMusicStopAndRewind, kUnlabelled},
    {"ZeMusicStop()", ZeMusicStop, kUnlabelled},
    {"ZeWorldSystemClose()", [] { return Void(ZeWorldSystemClose); }, kUnlabelled},
    {"VxFlyObjectSystemStop()", VxFlyObjectSystemStop, kUnlabelled},
    {"VxWayPointReleaseAll()", VxWayPointReleaseAll, kUnlabelled},
    {"ZeInputSystemUninitialize()", ZeInputSystemUninitialize, kUnlabelled},
    {"VxLightSetSun(0)", NoSun, kUnlabelled},
    {"VxGeometryConstructorSystemStop()", VxGeometryConstructorSystemStop, kUnlabelled},
    // The course's tables go with it; the next load reads them afresh.
    {"VxTableListDestroyAll()", DropTables, kUnlabelled},
};

// Folder text with the extra part, refused when too long for the search list.
int Add(const std::string& folder, int32_t position) { return VxPathAdd(folder.c_str(), position); }

int SetPaths() { return ZeCourseSetSearchPaths(); }

// Runs before kBase, whose steps find their files through the search paths. Setting the paths is
// unlabelled: a failure there does not end the load, while a failure of the geometry constructor
// does.
const Step kOpen[] = {
    {"VxGeometryConstructorSystemStart()", VxGeometryConstructorSystemStart, kLabelled},
    {"ZeCourseSetSearchPaths()", SetPaths, kUnlabelled},
};

// Loads one search folder's tables, from its binary set when that can be read and otherwise from
// its CSV files. The two are alternatives: after a successful binary read the CSV files are not
// loaded.
int LoadFolderTables(char* folder, void*, void*) {
  std::string base(folder);
  while (!base.empty() && base.back() == '\\') base.pop_back();
  const int32_t attributes = VxFileGetAttributes(base.c_str());
  // The test for -1 is needed beside the bit test, since -1 has all bits set and would pass it. An
  // empty name or a folder that fails the tests is passed over with the same answer of 0 as a
  // loaded one.
  if (base.empty() || attributes == -1 || !(attributes & 16)) return 0;
  const size_t cut = base.find_last_of('\\');
  std::string title = base.substr(cut == std::string::npos ? 0 : cut + 1);
  // The set is named after the folder, up to its first dot: a folder ending in LAKE\COM is
  // searched for COM.bif inside it, and one named COM.OLD also gives COM.bif.
  title = title.substr(0, title.find('.'));
  const std::string bif = base + "\\" + title + ".bif";
  int read = 0;
  if (VxFile* f = VxFileOpen(bif.c_str(), vxFILE_READ)) {
    if (VxStream* s = VxStreamOpen(vxSTREAM_FILE, vxSTREAM_READ, f)) {
      // Once the stream is open, it alone is closed here; the file is closed directly only when no
      // stream could be made from it.
      read = VxTableReadBinary(s);
      VxStreamClose(s, nullptr);
    } else {
      VxFileClose(f);
    }
  }
  // A table set we cannot read leaves the folder's CSV files to stand for it.
  if (!read) VxTableLoadFolder(base.c_str(), "*.csv");
  return 0;
}

}  // namespace

// A null runner brings back RunCall and drops user as well, so no stale pointer is kept for a
// runner that is gone.
void ZeCourseSetStepRunner(ZeCourseStepRunner runner, void* user) {
  g.runner = runner ? runner : RunCall;
  g.user = runner ? user : nullptr;
}

// Fetches all four folders before touching the search list, so if one is unavailable the answer is
// 0 and the old list stays as it was.
int ZeCourseSetSearchPaths() {
  char course[zeFOLDER_SIZE], direction[zeFOLDER_SIZE], character[zeFOLDER_SIZE],
      program[zeFOLDER_SIZE];
  if (!ZeCourseDescriptionGetFolder(course, sizeof course) ||
      !ZeCourseDescriptionGetDirectionFolder(direction, sizeof direction) ||
      !ZeCharacterDescriptionGetFolder(character, sizeof character) ||
      !ZeMainGetProgramFolder(program, sizeof program))
    return 0;
  const std::string c(course), d(direction), h(character), r(program);
  const size_t cut = c.find_last_of('\\');
  // Swaps the last part of the course folder for COMMON: COURSES\LAKE gives COURSES\COMMON, and a
  // plain LAKE gives COMMON.
  const std::string p =
      (cut == std::string::npos ? std::string() : c.substr(0, cut + 1)) + "COMMON";
  // The program folder is joined without a separator, so it must already end in a backslash; the
  // course, direction and character folders get one added.
  const std::string overlays = r + "DATA\\OVERLAYS";
  // This call replaces the list, so it has to come before the others. Using &= rather than &&
  // means that a folder which cannot be added does not keep the later ones out, yet still turns
  // the answer to 0.
  int ok = Add(c + "\\COM", vxPATH_REPLACE_ALL);
  ok &= Add(c + "\\BIN", vxPATH_APPEND_LAST);
  ok &= Add(d + "\\COM", vxPATH_APPEND_LAST);
  ok &= Add(d + "\\BIN", vxPATH_APPEND_LAST);
  ok &= Add(p + "\\COM", vxPATH_INSERT_FIRST);
  ok &= Add(p + "\\BIN", vxPATH_INSERT_FIRST);
  ok &= Add(overlays + "\\COM", vxPATH_APPEND_LAST);
  ok &= Add(overlays + "\\BIN", vxPATH_APPEND_LAST);
  ok &= Add(overlays + "\\MENU", vxPATH_APPEND_LAST);
  ok &= Add(r + "DATA\\SOUNDS", vxPATH_APPEND_LAST);
  ok &= Add(h + "\\COM", vxPATH_APPEND_LAST);
  ok &= Add(h + "\\BIN", vxPATH_APPEND_LAST);
  return ok;
}

// Goes through the folders on the search list, so the list must be set first. The answer is 1 even
// when no table was found.
int ZeCsvLoadAll() {
  VxPathForAll(LoadFolderTables, nullptr, nullptr);
  return 1;
}

// loaded is set before the first step, so ZeCourseIsLoaded answers 1 even after a failed load,
// until ZeCourseUnload is called.
int ZeCourseLoad() {
  g.camera = nullptr;
  g.loaded = true;
  if (!RunStage(kOpen, 0)) return 0;
  // The && chain keeps the stages in order and skips those after a failure, leaving the game state
  // at the last stage that passed. kRacers gets 0, so a finished load stays in the state set after
  // kLandPolys.
  return RunStage(kBase, ZE_GAME_STATE_WORLD_LOADING) &&
                 RunStage(kWorld, ZE_GAME_STATE_WORLD_CONVERT_LAYER1) &&
                 RunStage(kSun, ZE_GAME_STATE_WORLD_POSTCONVERT_LAYER2) &&
                 RunStage(kTrack, ZE_GAME_STATE_WEXTOBJECTS_INIT_LAYER3) &&
                 RunStage(kLandPolys, ZE_GAME_STATE_USINGEXT_INIT_LAYER4) && RunStage(kRacers, 0)
             ? 1
             : 0;
}

int ZeCourseUnload() {
  // The answers are dropped on purpose here; each step gets its turn, and the camera pointer is
  // cleared only after them.
  for (const Step& s : kUnload) Run(s);
  g.camera = nullptr;
  g.loaded = false;
  return 1;
}

int ZeCourseIsLoaded() { return g.loaded ? 1 : 0; }
