// The game modules a course's weather and water stand on, opened as the game's component
// table opens them and closed in reverse: the waves, sky, lens flares, texture scrolling and
// waterfalls, ambient sounds, level polygons, land polygons and environment mapping; and the
// classes of the course's scene objects (floats, obstacles, trains, yachts) with their hit
// sounds.
#pragma once
#include "engine/toolkits/effects/vxlensflare.h"
#include "engine/toolkits/effects/vxsky.h"
#include "engine/toolkits/effects/vxwaterfall.h"
#include "engine/toolkits/water/vxwaves.h"
#include "game/race/course/zeenvsnd.h"
#include "game/race/course/zeenvsphere.h"
#include "game/race/course/zefloats.h"
#include "game/race/course/zefosnd.h"
#include "game/race/course/zefog.h"
#include "game/race/course/zelandpoly.h"
#include "game/race/course/zesplinevolume.h"
#include "game/race/course/zetrains.h"
#include "game/race/course/zewfall.h"
#include "game/race/water/zeweather.h"

namespace coursefx {

inline bool OpenObjects() {
  return ZeFOSndSystemOpen() && ZeFloatObjectSystemOpen() && ZeObstacleObjectSystemOpen() &&
         ZeWBoatFragmentObjectSystemOpen() && ZeWBoatObjectSystemOpen() && ZeMFloatObjectSystemOpen() &&
         ZeFinishMarkerObjectSystemOpen() && ZeTrainObjectSystemOpen() && ZeYachtObjectSystemOpen();
}

// After the objects are gone (the yachts' paths go with their class).
inline void CloseObjects() {
  ZeYachtObjectSystemClose();
  ZeTrainObjectSystemClose();
  ZeFinishMarkerObjectSystemClose();
  ZeMFloatObjectSystemClose();
  ZeWBoatObjectSystemClose();
  ZeWBoatFragmentObjectSystemClose();
  ZeObstacleObjectSystemClose();
  ZeFloatObjectSystemClose();
  ZeFOSndSystemClose();
}

inline bool Open() {
  ZeFogReset();
  return OpenObjects() && ZeSplineVolumeSystemOpen() == 1 && VxWavesSystemOpen() == 1 &&
         VxSkySinSystemOpen() == 1 && VxLensFlareSystemOpen(0x8077) == 1 &&
         ZeEnvSndObjectSystemOpen() == 1 && VxTexScrollSystemOpen() == 1 &&
         VxWFallSystemOpen(0x8009) == 1 && ZeWFallSystemOpen() == 1 &&
         ZeEnvSphereSystemOpen() == 1 && ZeLandPolySystemOpen() == 1;
}

// The course's switches and fog stay for the next course; a test leaves none behind (read
// again once the course's tables are gone, they are all off).
inline void Close() {
  CloseObjects();
  ZeWeatherEffectsReadSwitches();
  ZeFogReset();
  ZeLandPolySystemClose();
  ZeEnvSphereSystemClose();
  ZeEnvSphereEnable(0);
  ZeWFallSystemClose();
  VxWFallSystemClose();
  VxTexScrollSystemClose();
  ZeEnvSndObjectSystemClose();
  VxLensFlareSystemClose();
  VxSkySinSystemClose();
  VxWavesSystemClose();
  ZeSplineVolumeSystemClose();
}

}  // namespace coursefx
