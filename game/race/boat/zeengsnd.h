// A boat's engine sound. The player's boat plays four looping layers whose volume and
// frequency follow its speed along curves of the sound bank "boat.rlb", an out-of-water loop
// in place of the layers while the hull is clear of the water, and a turbo sound; a computer
// boat plays one positioned loop, "bot engine", whose pitch rises with the square of its
// speed with a random character per boat.
#pragma once
#include <cstddef>
#include <cstdint>

#include "engine/runtime/sound/vxllsound.h"

struct VxObject;
struct ZeBoatObject;

constexpr uint32_t zeBOAT_SOUND_LAYERS = 4;
constexpr uint32_t zeBOAT_SOUND_POINTS = 4;
// The platform takes playback frequencies in this range only.
constexpr uint32_t zeBOAT_SOUND_MIN_HZ = 100;
constexpr uint32_t zeBOAT_SOUND_MAX_HZ = 200000;

struct ZeBoatSound {
  uint32_t active;      // 1 once the sounds exist
  uint32_t isComputer;  // 1 for a computer boat
  uint32_t layersOn;    // player: 1 while the layers play, 0 while the out-of-water loop does
  float speed[zeBOAT_SOUND_LAYERS][zeBOAT_SOUND_POINTS];  // fractions of MaxSpeed
  float volume[zeBOAT_SOUND_LAYERS][zeBOAT_SOUND_POINTS];
  float frequency[zeBOAT_SOUND_LAYERS][zeBOAT_SOUND_POINTS];  // Hz
  VxLLSndObject* sounds[zeBOAT_SOUND_LAYERS];  // computer: the first is "bot engine"
  uint32_t baseFrequency[zeBOAT_SOUND_LAYERS];
  VxLLSndObject* turbo;       // "turbo boost", may be null
  VxLLSndObject* outOfWater;  // "out-of-water", may be null
  float frequencyOffset;      // computer: 0.4..0.6
  float frequencyGain;        // computer: 0.00025..0.00035 per (unit/s)^2
};

int ZeBoatSoundSystemOpen();
int ZeBoatSoundSystemClose();

// Reads a bank's text: every line of up to 255 characters that starts with four numbers is a
// row, in order layer by layer and point by point; the entries after the last row read
// repeat it. Lines that are longer are skipped whole, and so are rows with a number that is
// not finite. The number of rows read (0..16); with none the curves are left as they were.
uint32_t ZeBoatSoundBankParse(const char* text, size_t size, ZeBoatSound* out);
// Finds "boat.rlb" through the search folders and reads it: the rows read, -1 when the file
// cannot be found or read.
int32_t ZeBoatSoundBankLoad(ZeBoatSound* out);

// One layer's volume (0..1) and frequency at a speed fraction; 0 when the layer is silent
// there (at or below its first point, or exactly on an inner one), the frequency then
// untouched.
int ZeBoatSoundCurve(const ZeBoatSound* sound, uint32_t layer, float fraction, float* volume,
                     float* frequency);

int ZeBoatSoundCreate(ZeBoatObject* boat);
int ZeBoatSoundDestroy(ZeBoatObject* boat);
// Every frame after the boat moved.
int ZeBoatSoundUpdate(ZeBoatObject* boat);
int ZeBoatSoundResume(ZeBoatObject* boat);
int ZeBoatSoundPause(ZeBoatObject* boat);
int ZeBoatSoundTurboPlay(ZeBoatObject* boat);
int ZeBoatSoundTurboStop(ZeBoatObject* boat);

// The game's pause and resume, for a boat handed over as an object (others are left alone).
int ZeBoatEngineSoundPause(VxObject* boat);
int ZeBoatEngineSoundResume(VxObject* boat);
