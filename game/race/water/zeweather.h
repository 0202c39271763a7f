// The weather effects switchboard: each course's tables say which weather and water effects
// it has ("Fog", "Lens flare", "Environment", "Big waves", "Waves foam", "Reflections",
// "Sky": on only for "Yes"), the player's detail options can switch most of them off, and
// the switchboard opens and closes them in a fixed order with the course, runs the course
// reflections every frame and pauses the sky with the race.
#pragma once
#include <cstdint>

enum : uint32_t {
  zeWEATHER_FOG = 0,
  zeWEATHER_LENS_FLARE,
  zeWEATHER_ENVIRONMENT,
  zeWEATHER_BIG_WAVES,
  zeWEATHER_WAVES_FOAM,
  zeWEATHER_REFLECTIONS,
  zeWEATHER_SKY,
  zeWEATHER_SWITCHES,
};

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

// The switches as the last open left them.
uint32_t ZeWeatherEffectsGetSwitch(uint32_t which);
// Reads the switches from the tables and the detail options (the open's first step).
void ZeWeatherEffectsReadSwitches();

// Course reflections: the course key + "R.ob" reflected in the water.
int ZeReflectionsOpen();
int ZeReflectionsStartCourse();
int ZeReflectionsClose();
int ZeReflectionsRender();
// The colour of a row's columns 1-3 (0xFF000000 + rgb), opaque black without the row.
uint32_t ZeReflectionsReadColour(const char* key);

// Each step the switchboard and the water scene take, with its result, goes to the watch (for
// tests; null: none). Answers the result.
using ZeWeatherWatch = void (*)(const char* step, int result);
void ZeWeatherSetWatch(ZeWeatherWatch watch);
int ZeWeatherStep(const char* step, int result);
