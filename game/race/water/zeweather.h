// The water scene and its weather effects.
#pragma once
#include <cstdint>

int ZeWeatherEffectsPause();
int ZeWeatherEffectsResume();
// The reflection pass of the race frame.
int ZeWeatherEffectsRenderReflections();
