// The weather effects switchboard.
#pragma once
#include <cstdint>

uint32_t ZeWeatherEffectsIsFogOn();
