// Course ambient sounds: emitters placed in the course scene ("EnvSound" objects) that play a
// sound of the game's collection, either looping while the listener is within reach or once
// at a time with random pauses, volumes and frequencies between plays; all are silent outside
// the running race. Their settings are the rows of "Environment sound section". Opened once
// with the game, closed with it.
#pragma once
#include <cstdint>

#include "engine/runtime/objects/vxworldobj.h"
#include "engine/runtime/sound/vxllsound.h"

struct ZeEnvSndObject {
  WorldObject base;
  uint32_t render;  // draw the emitter's own clump
  uint32_t looping;
  float volumeMin, volumeMax;
  uint32_t frequencyMin, frequencyMax;  // Hz
  float pauseMin, pauseMax;             // s
  VxLLSndObject* sound;                 // null: silent
  float audibleSquared;                 // (maximum distance + 1)^2
  uint32_t playing;
  float nextStart;     // s
  uint32_t lastState;  // the game state of the previous frame
};

int ZeEnvSndObjectSystemOpen();
int ZeEnvSndObjectSystemClose();
uint32_t ZeEnvSndObjectGetType();
