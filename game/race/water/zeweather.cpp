// Stand-in until the water scene is built: no weather, no reflections.
#include "game/race/water/zeweather.h"

int ZeWeatherEffectsPause() { return 1; }
int ZeWeatherEffectsResume() { return 1; }
int ZeWeatherEffectsRenderReflections() { return 1; }
