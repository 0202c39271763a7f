// Race 3D texts: large words in the 3D font in front of the game camera (the race result),
// each an object that grows, drops or fades in over one phase and fades out over a second,
// then goes idle. The module also owns the race's 3D font, which the countdown uses.
#pragma once
#include <cstdint>

#include "engine/core/vxalgebra.h"
#include "engine/runtime/objects/vxworldobj.h"

struct Vx3DFont;
struct VxCameraObject;
struct VxFrame;

constexpr uint32_t ze3DTEXT_SIZE = 80;

struct Ze3DTextDesc {
  char text[ze3DTEXT_SIZE];  // at most 79 characters
  uint32_t effect;           // 0 grow, 1 drop, 2 fade
  uint32_t duration;         // milliseconds a phase
};

enum : uint32_t { ze3DTEXT_IDLE = 0, ze3DTEXT_APPEARING = 1, ze3DTEXT_FADING = 2 };

struct Ze3DTextObject {
  WorldObject world;  // its clump's root is the text frame
  uint32_t effect;
  uint32_t state;
  uint32_t phaseStart;  // game time
  uint32_t duration;
  VxFrame* text;
  VxMatrix placement;  // set by the effect, copied to the text frame when drawn
  float drop;          // effect 1's height above the line of sight
  float opacity;
  VxCameraObject* camera;
};

// The game's open (registers the class "Ze3DTextObj") and close.
int Ze3DTextSystemOpen();
int Ze3DTextSystemClose();
// The course loader's steps: the font and the race's words; the font's release.
int Ze3DTextSystemInitialize();
int Ze3DTextSystemUninitialize();
Vx3DFont* Ze3DTextGetFont();

Ze3DTextObject* Ze3DTextCreate(const Ze3DTextDesc* desc);
// Starts the text's show; ignored while one runs.
void Ze3DTextShow(Ze3DTextObject* text);
// Shows the race result for the game-over state's code 3 (and plays its voice); other codes
// show nothing. 1.
int Ze3DTextShowRaceResult(uint32_t code);

// For checks: the race's word of the text (null when the course has none).
Ze3DTextObject* Ze3DTextFindRaceText(const char* text);
