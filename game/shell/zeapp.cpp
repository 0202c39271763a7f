/*
 * Starts the program and takes it down again. ZeAppOpen goes step by step from render driver to
 * menus, and each failing step undoes by hand what was opened before it. Its step ZeGameSystemOpen
 * walks the kComponents table through gRunner, while ZeGameSystemClose is a separate handwritten
 * list, so a new component has to be entered in both. Fatal failures go through ZeAppFatalError,
 * which may return when an exit hook is set, so its callers still return 0 after it.
 */
#include "game/shell/zeapp.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <string>

#include "engine/core/vxcommon.h"
#include "engine/core/vxfile.h"
#include "engine/core/vxtimer.h"
#include "engine/graphics/vx5image.h"
#include "engine/graphics/vxgraphics.h"
#include "engine/runtime/input/vxinput.h"
#include "engine/runtime/sound/vxllsound.h"
#include "engine/runtime/vxskeleton.h"
#include "engine/runtime/world/vxheightmap.h"
#include "engine/toolkits/effects/vxlensflare.h"
#include "engine/toolkits/effects/vxsky.h"
#include "engine/toolkits/effects/vxwaterfall.h"
#include "engine/toolkits/paths/vxflyobj.h"
#include "engine/toolkits/paths/vxflythru.h"
#include "engine/toolkits/paths/vxwaypoint.h"
#include "engine/toolkits/text/vx25dfont.h"
#include "engine/toolkits/text/vx3dtext.h"
#include "engine/toolkits/text/vx3dtextobj.h"
#include "engine/toolkits/volumes/vxshadowvol.h"
#include "engine/toolkits/volumes/vxshadowvoltex.h"
#include "engine/toolkits/volumes/vxvolume.h"
#include "engine/toolkits/volumes/vxvolumesnd.h"
#include "engine/toolkits/water/vxwaves.h"
#include "game/race/boat/zeboat.h"
#include "game/race/boat/zecollide.h"
#include "game/race/boat/zeengrot.h"
#include "game/race/boat/zeplayer.h"
#include "game/race/boat/zerider.h"
#include "game/race/camera/zecamera.h"
#include "game/race/cockpit/ze3dtext.h"
#include "game/race/cockpit/zecockpit.h"
#include "game/race/cockpit/zegmcpt.h"
#include "game/race/course/zeenvsnd.h"
#include "game/race/course/zeenvsphere.h"
#include "game/race/course/zefloats.h"
#include "game/race/course/zefosnd.h"
#include "game/race/course/zegates.h"
#include "game/race/course/zelandpoly.h"
#include "game/race/course/zemarkers.h"
#include "game/race/course/zesplinevolume.h"
#include "game/race/course/zetrains.h"
#include "game/race/course/zewfall.h"
#include "game/shell/zeaudiolib.h"
#include "game/shell/zeconf.h"
#include "game/shell/zecourse.h"
#include "game/shell/zedisplay.h"
#include "game/shell/zedrvutl.h"
#include "game/shell/zegame.h"
#include "game/shell/zegamectl.h"
#include "game/shell/zeingmmn.h"
#include "game/shell/zeinput.h"
#include "game/shell/zemain.h"
#include "game/shell/zeload.h"
#include "game/shell/zemenu.h"
#include "game/shell/zemusic.h"
#include "game/shell/zereplay.h"
#include "game/shell/zepstat.h"
#include "game/shell/zetime.h"
#include "game/shell/zezip.h"
#include "platform/message.h"
#include "platform/system.h"
#include "platform/window.h"

// Handed to the spawned opener, so that it sees the same DISPLAY or WAYLAND_DISPLAY that was
// tested here.
extern char** environ;

namespace {

// Shown when the graphics engine fails to open, and also when no device is found or the display
// does not open.
constexpr const char* kVideoCardText =
    "The video card present in your machine is insufficient to run this game. \n"
    "Please see the game's system requirements for more details.";
// Shown when the object runtime fails to open and when the music does.
constexpr const char* kSoundCardText =
    "This game requires a DirectX compatible sound card to run.\n"
    "Please see the game's system requirements for more details.";

constexpr uint32_t zeRENDERPRIORITY_LENS_FLARE = 0x8077;
constexpr uint32_t zeRENDERPRIORITY_WFALL = 0x8009;

// One table entry. The label goes into the error report and to ZeGameComponentLabel; open answers
// nonzero for success.
struct Component {
  const char* label;
  int (*open)();
};

// The game clock opens, then becomes the engine's time source before anything else opens.
int OpenGameClock() {
  // A clock that did not open is not handed to the engine, whose time sources then stay as they
  // were.
  if (!ZeTimeSystemOpen()) return 0;
  VxTimerSetTimeSources(ZeTimeGetTime, ZeTimeGetPreviousTime);
  return 1;
}

// The order here is the order of opening, and an entry's place plus one is its public index. An
// open that needs an argument is wrapped in a lambda without captures, because only such a lambda
// converts to the plain function pointer of Component.
const Component kComponents[] = {
    {"ZeZipSystemOpen()", ZeZipSystemOpen},
    {"VxHeightMapSystemOpen()", VxHeightMapSystemOpen},
    {"VxBaseVolumeObjectSystemOpen()", VxBaseVolumeObjectSystemOpen},
    {"VxFlatSplineVolumeObjectSystemStart()", VxFlatSplineVolumeObjectSystemStart},
    {"VxShadowVolumeObjectSystemOpen()", VxShadowVolumeObjectSystemOpen},
    {"VxShadowTextureOpen()", VxShadowTextureOpen},
    {"VxSoundVolumeObjectSystemOpen()", VxSoundVolumeObjectSystemOpen},
    {"ZeSplineVolumeSystemOpen()", ZeSplineVolumeSystemOpen},
    {"Vx3DTextSystemStart()", Vx3DTextSystemStart},
    {"Vx3DTextObjectSystemStart()", Vx3DTextObjectSystemStart},
    {"VxWavesSystemOpen()", VxWavesSystemOpen},
    {"VxSkySinSystemOpen()", VxSkySinSystemOpen},
    {"VxLensFlareSystemOpen(zeRENDERPRIORITY_LENS_FLARE)",
     [] { return VxLensFlareSystemOpen(zeRENDERPRIORITY_LENS_FLARE); }},
    {"VxSplMovObjSystemOpen()", VxSplMovObjSystemOpen},
    {"VxFlyObjectSystemOpen()", VxFlyObjectSystemOpen},
    {"ZeEnvSndObjectSystemOpen()", ZeEnvSndObjectSystemOpen},
    {"VxTexScrollSystemOpen()", VxTexScrollSystemOpen},
    {"VxWFallSystemOpen(zeRENDERPRIORITY_WFALL)",
     [] { return VxWFallSystemOpen(zeRENDERPRIORITY_WFALL); }},
    {"ZeWFallSystemOpen()", ZeWFallSystemOpen},
    {"ZeEnvSphereSystemOpen()", ZeEnvSphereSystemOpen},
    {"ZeTimeSystemOpen()", OpenGameClock},
    {"ZeCameraSystemOpen()", ZeCameraSystemOpen},
    {"ZeInputSystemOpen()", ZeInputSystemOpen},
    {"ZeLandPolySystemOpen()", ZeLandPolySystemOpen},
    {"ZeBoatObjectSystemOpen()", ZeBoatObjectSystemOpen},
    {"ZeEngineRotationSystemOpen()", ZeEngineRotationSystemOpen},
    {"ZeRiderAnimSystemOpen()", ZeRiderAnimSystemOpen},
    {"ZeChVarSystemOpen()", ZeChVarSystemOpen},
    {"ZePlayerSystemOpen()", ZePlayerSystemOpen},
    {"ZeBoatCollisionSystemOpen()", ZeBoatCollisionSystemOpen},
    {"ZeFOSndSystemOpen()", ZeFOSndSystemOpen},
    {"ZeGatesSystemOpen()", ZeGatesSystemOpen},
    {"ZeRingArrowSystemOpen()", ZeRingArrowSystemOpen},
    {"ZeCheckpointObjectSystemOpen()", ZeCheckpointObjectSystemOpen},
    {"ZeArrowObjectSystemOpen()", ZeArrowObjectSystemOpen},
    {"ZeFloatObjectSystemOpen()", ZeFloatObjectSystemOpen},
    {"ZeObstacleObjectSystemOpen()", ZeObstacleObjectSystemOpen},
    {"ZeWBoatFragmentObjectSystemOpen()", ZeWBoatFragmentObjectSystemOpen},
    {"ZeWBoatObjectSystemOpen()", ZeWBoatObjectSystemOpen},
    {"ZeMFloatObjectSystemOpen()", ZeMFloatObjectSystemOpen},
    {"ZeFinishMarkerObjectSystemOpen()", ZeFinishMarkerObjectSystemOpen},
    {"ZeTrainObjectSystemOpen()", ZeTrainObjectSystemOpen},
    {"ZeYachtObjectSystemOpen()", ZeYachtObjectSystemOpen},
    {"Ze3DTextSystemOpen()", Ze3DTextSystemOpen},
    {"ZeCockpitSystemOpen()", ZeCockpitSystemOpen},
    {"ZeGmCptSystemOpen()", ZeGmCptSystemOpen},
    {"ZeGCDirSystemOpen()", ZeGCDirSystemOpen},
    {"ZeGameControlObjectSystemOpen()", ZeGameControlObjectSystemOpen},
    {"ZeInGmMenuSystemOpen()", ZeInGmMenuSystemOpen},
    {"VxWayPointSystemOpen()", VxWayPointSystemOpen},
    {"Vx25TextSystemOpen(zeRENDERPRIORITY_COCKPIT)",
     [] { return Vx25TextSystemOpen(zeRENDERPRIORITY_COCKPIT); }},
    {"ZeMaterialSystemOpen()", ZeMaterialSystemOpen},
};
constexpr uint32_t kComponentCount = sizeof(kComponents) / sizeof(kComponents[0]);

// The default runner needs neither index nor label; they are there for replacements that choose or
// record entries.
int RunComponent(uint32_t, const char*, int (*open)()) { return open(); }

// Never null: ZeGameSetComponentRunner puts RunComponent back for a null, so the open loop calls
// it without a test.
ZeGameComponentRunner gRunner = RunComponent;
ZeAppExitHook gExit = nullptr;
// 1 from ZeGameLoadData until ZeGameFreeData, which does nothing while it is 0.
uint32_t gGameData = 0;

// The help page with the desktop's opener, never through a shell.
void OpenHelpPage() {
  if (plat::IsHeadless()) return;
  if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) return;
  const std::string page = plat::EngineToSystemPath(plat::GameFolder() + zeAPP_HELP_PAGE);
  // The existence test takes the path in engine form, while the opener, a program of the system,
  // needs the converted one in page.
  if (!VxFileExists((plat::GameFolder() + zeAPP_HELP_PAGE).c_str())) return;
  char opener[] = "xdg-open";
  // A copy, because argv wants writable characters and page is const. It must live until the spawn
  // has been made.
  std::string arg = page;
  char* argv[] = {opener, arg.data(), nullptr};
  pid_t pid = 0;
  // The page is passed as one argument, so blanks or shell characters in the folder's name have no
  // effect. After a nonzero answer there is no child, and pid must not be waited for.
  if (posix_spawnp(&pid, opener, nullptr, nullptr, argv, environ) == 0) {
    int status = 0;
    // Blocks until the opener itself ends, which also reaps the child before the process goes on
    // to exit.
    waitpid(pid, &status, 0);
  }
}

// The runtime goes before the graphics engine that was opened ahead of it. ZeAppOpen also calls
// this after a failed runtime open, so the runtime's close has to cope with that state.
void CloseRuntimeAndGraphics() {
  VxSkeletonSystemClose();
  VxGraphicsSystemClose();
}

}  // namespace

void ZeAppSetExitHook(ZeAppExitHook hook) { gExit = hook; }

void ZeAppFatalError(const char* text) {
  plat::WindowClose();
  const plat::MessageAnswer answer =
      plat::MessageShow(ZeMainGetTitle(), text ? text : "", plat::MessageButtons::OkCancel);
  if (answer != plat::MessageAnswer::Cancel) OpenHelpPage();
  // When the hook returns, control goes back into ZeAppOpen with the window already closed; the
  // return keeps std::exit from running after it.
  if (gExit) {
    gExit(1);
    return;
  }
  std::exit(1);
}

int ZeAppSetInputContext(uint32_t state) {
  // The states without a context of their own share 101: ZE_GAME_STATE_LOGO, for example, falls
  // through both tests to it.
  VxInputSetContext(state == ZE_GAME_STATE_MENU           ? 1
                    : state == ZE_GAME_STATE_IN_GAME_MENU ? 102
                                                          : 101);
  return 1;
}

int ZeAppOpen() {
  ZeDrvUtlRegisterDriver(zeDRVUTL_REGISTER_BUILTIN);
  // Nothing else has been opened at this point, so this failure has nothing to undo.
  if (!VxGraphicsSystemOpen(nullptr)) {
    ZeAppFatalError(kVideoCardText);
    return 0;
  }
  // The values are matched by position and must follow the field order of VxSkeletonDesc. The two
  // pool blocks come from the sound options as 200 and 100.
  const VxSkeletonDesc desc{plat::WindowNativeHandle(),
                            ZeMainGetInstance(),
                            vxSKELETON_WORLD_PVS,
                            nullptr,
                            0,
                            ZeReplayRequested() ? 1u : 0u,
                            ZeSoundGetBufferPoolBlock(),
                            ZeSoundGetObjectPoolBlock(),
                            2};
  if (!VxSkeletonSystemOpen(&desc, 0)) {
    CloseRuntimeAndGraphics();
    ZeAppFatalError(kSoundCardText);
    return 0;
  }
  // Comes after the runtime because that is what opens the sound. The answer is not looked at, so
  // a refused format does not stop the start.
  VxLLSndSetPrimaryFormat(2, 22050, 16);
  if (!ZeMusicOpen()) {
    // Can be called whether or not the library was bound: without a bound close function it just
    // clears the opened flag.
    ZeAudioLibraryClose();
    CloseRuntimeAndGraphics();
    ZeAppFatalError(kSoundCardText);
    return 0;
  }
  // The display is tried only once a device was found. Both failures share one way out, since
  // neither leaves more to close than the steps above.
  if (!ZeDrvUtlFindDevice() || !ZeDisplayOpen(plat::WindowNativeHandle())) {
    ZeAudioLibraryClose();
    CloseRuntimeAndGraphics();
    ZeAppFatalError(kVideoCardText);
    return 0;
  }
  Vx5ImageOpen();  // without the image library the game runs without JPEG
  ZePStatSystemOpen();
  // The state stays OFF while components and menus open and becomes LOGO only after both have
  // succeeded.
  ZeGameSetState(ZE_GAME_STATE_OFF);
  const int game = ZeGameSystemOpen();
  // This failure shows no box and does not end the process: the caller gets 0 and has to act on
  // it.
  if (!game || !ZeMenuSystemOpen()) {
    if (game) ZeGameSystemClose();
    ZePStatSystemFree();
    Vx5ImageClose();
    ZeAudioLibraryClose();
    CloseRuntimeAndGraphics();
    return 0;
  }
  ZeGameSetState(ZE_GAME_STATE_LOGO);
  return 1;
}

int ZeAppClose() {
  // A quit from the race leaves the course loaded: its objects go while the modules that
  // made them are open (the components' close frees their pools).
  if (ZeCourseIsLoaded()) ZeCourseUnload();
  // A quit during the logo leaves its scene running: it goes before the graphics it uses.
  VxFlyThroughStop();
  // From here on the order is menus, components, statistics, and the graphics last, because the
  // modules above may still hold graphics objects while they close.
  ZeMenuSystemClose();
  ZeGameSystemClose();
  ZePStatSystemClose();
  ZeAudioLibraryClose();
  Vx5ImageClose();
  CloseRuntimeAndGraphics();
  return 1;
}

const char* ZeGameComponentLabel(uint32_t index) {
  // Index 0 is refused before the subtraction, which would wrap in unsigned arithmetic. Index 1
  // gives "ZeZipSystemOpen()"; the count itself gives the last label, and one more gives null.
  return index >= 1 && index <= kComponentCount ? kComponents[index - 1].label : nullptr;
}
uint32_t ZeGameComponentCount() { return kComponentCount; }

// The runner stays in force for later opens too. One that answers nonzero without calling open
// leaves that component unopened, though ZeGameSystemClose will still call its close.
void ZeGameSetComponentRunner(ZeGameComponentRunner runner) {
  gRunner = runner ? runner : RunComponent;
}

int ZeGameSystemOpen() {
  ZeDrvUtlSetDefaultStates();
  for (uint32_t i = 0; i < kComponentCount; ++i) {
    // Passes i + 1, so a runner sees the same index that ZeGameComponentLabel takes. The first 0
    // ends the loop, and later entries are not tried.
    if (!gRunner(i + 1, kComponents[i].label, kComponents[i].open)) {
      VxErrorReport("Game component failed: %s", kComponents[i].label);
      return 0;
    }
  }
  return 1;
}

// Calls the whole list however far the open got. It runs largely backwards through the table but
// is no exact mirror: the camera, for one, closes ahead of the collision, player and boat modules
// although it opened before them.
int ZeGameSystemClose() {
  ZeMaterialSystemClose();
  Vx25TextSystemClose();
  VxWayPointSystemClose();
  ZeInGmMenuSystemClose();
  ZeGameControlObjectSystemClose();
  ZeGCDirSystemClose();
  ZeGmCptSystemClose();
  ZeCockpitSystemClose();
  Ze3DTextSystemClose();
  ZeYachtObjectSystemClose();
  ZeTrainObjectSystemClose();
  ZeFinishMarkerObjectSystemClose();
  ZeMFloatObjectSystemClose();
  ZeWBoatObjectSystemClose();
  ZeWBoatFragmentObjectSystemClose();
  ZeObstacleObjectSystemClose();
  ZeFloatObjectSystemClose();
  ZeArrowObjectSystemClose();
  ZeCheckpointObjectSystemClose();
  ZeRingArrowSystemClose();
  ZeGatesSystemClose();
  ZeFOSndSystemClose();
  ZeCameraSystemClose();
  ZeBoatCollisionSystemClose();
  ZePlayerSystemClose();
  ZeChVarSystemClose();
  ZeRiderAnimSystemClose();
  ZeEngineRotationSystemClose();
  ZeBoatObjectSystemClose();
  ZeLandPolySystemClose();
  ZeInputSystemClose();
  // The engine must let go of the clock's functions before the clock closes, or it would go on
  // asking a closed module for the time.
  VxTimerSetTimeSources(nullptr, nullptr);
  ZeTimeSystemClose();
  ZeEnvSphereSystemClose();
  ZeWFallSystemClose();
  VxWFallSystemClose();
  VxTexScrollSystemClose();
  ZeEnvSndObjectSystemClose();
  VxFlyObjectSystemClose();
  VxSplMovObjSystemClose();
  VxLensFlareSystemClose();
  VxSkySinSystemClose();
  VxWavesSystemClose();
  Vx3DTextSystemStop();
  ZeSplineVolumeSystemClose();
  VxSoundVolumeObjectSystemClose();
  VxShadowVolumeObjectSystemClose();
  VxFlatSplineVolumeObjectSystemStop();
  VxShadowTextureClose();
  VxBaseVolumeObjectSystemClose();
  VxHeightMapSystemClose();
  ZeZipSystemClose();
  return 1;
}

// The answers of the three opens are not passed on. A course or character scan without its pool
// leaves an empty list, and the load still returns 1.
int ZeGameLoadData() {
  ZeCourseDescriptionSystemOpen();
  ZeSoundOptionsOpen();
  ZeCharacterDescriptionSystemOpen();
  gGameData = 1;
  return 1;
}

int ZeGameFreeData() {
  if (!gGameData) return 1;
  // Copies the options out of the game set-up into storage of their own, so that reading them
  // afterwards still gives the last values.
  ZeSoundOptionsClose();
  ZeCourseDescriptionSystemClose();
  ZeCharacterDescriptionSystemClose();
  gGameData = 0;
  return 1;
}
