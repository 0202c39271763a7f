// Stand-in until the weather switchboard exists: the fog is off; no weather, no reflections.
#include "game/race/water/zeweather.h"

uint32_t ZeWeatherEffectsIsFogOn() { return 0; }
int ZeWeatherEffectsPause() { return 1; }
int ZeWeatherEffectsResume() { return 1; }
int ZeWeatherEffectsRenderReflections() { return 1; }
