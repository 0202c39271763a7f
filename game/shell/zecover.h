// The loading cover and the loading bar: a picture shown straight on the screen while a
// course loads (the driver presents its 2D layer alone), and a bar of segments over it that
// grows in proportion to the times of an earlier load of the course, which the first load
// records ("PROGRESS.BIN": 32-bit little-endian floats, the milliseconds from the bar's
// opening to each step, no header).
#pragma once
#include <cstdint>

constexpr uint32_t zePROGRESS_STEPS = 22;         // steps of a complete load
constexpr uint32_t zePROGRESS_MAX_VALUES = 4096;  // a longer profile is taken as damaged
constexpr uint32_t zePROGRESS_KEY = 0xAF9A41;
constexpr const char* zePROGRESS_FILE = "PROGRESS.BIN";

// Shows the picture centred (halved on a screen smaller than 640 x 480); 1 or 0.
int ZeCoverStartRendering(const char* name);
int ZeCoverStopRendering();
// The size of the picture shown (0 x 0 when none).
void ZeCoverGetSize(uint32_t* width, uint32_t* height);
uint32_t ZeCoverIsVisible();

int ZeProgressBarInitialize();
int ZeProgressBarStep();
int ZeProgressBarClose();

// What a test reads back.
struct ZeProgressBarState {
  uint32_t mode;      // 0 idle, 1 recording, 2 replaying
  uint32_t segments;  // the bar's length when full
  uint32_t drawn;     // segments placed
  uint32_t steps;     // steps taken
  int32_t x, y, advance;
  char sprite[16];
  char profile[260];  // where the profile is read from or goes to
};
const ZeProgressBarState* ZeProgressBarGetState();
