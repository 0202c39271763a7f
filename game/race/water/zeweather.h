// The weather effects switchboard of the water scene.
#pragma once
#include <cstdint>

uint32_t ZeWeatherEffectsIsFogOn();
int ZeWeatherEffectsPause();
int ZeWeatherEffectsResume();
// The reflection pass of the race frame.
int ZeWeatherEffectsRenderReflections();

// The course loader's steps.
int ZeWeatherEffectsOpen();
int ZeWeatherEffectsInitialize();
int ZeWeatherEffectsClose();
int ZeWavesCreateSceneData();
int ZeWavesDestroySceneData();
