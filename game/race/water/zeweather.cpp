// Stand-in until the weather switchboard exists: the fog is off; no weather, no reflections.
#include "game/race/water/zeweather.h"

uint32_t ZeWeatherEffectsIsFogOn() { return 0; }
int ZeWeatherEffectsPause() { return 1; }
int ZeWeatherEffectsResume() { return 1; }
int ZeWeatherEffectsRenderReflections() { return 1; }

// Stand-in until the module is built: the course loader's steps answer 1 with no work.
int ZeWeatherEffectsOpen() { return 1; }
int ZeWeatherEffectsInitialize() { return 1; }
int ZeWeatherEffectsClose() { return 1; }
int ZeWavesCreateSceneData() { return 1; }
int ZeWavesDestroySceneData() { return 1; }
