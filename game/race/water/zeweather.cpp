// Stand-in until the weather switchboard exists: the fog is off.
#include "game/race/water/zeweather.h"

uint32_t ZeWeatherEffectsIsFogOn() { return 0; }
