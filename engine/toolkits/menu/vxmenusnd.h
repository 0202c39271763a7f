// Menu sounds: one sound collection filled from a section of the menu's tables while a menu
// is open, and an optional streamed background track. Widgets keep the sounds they name.
#pragma once
#include <cstdint>

struct VxHLSndObject;

struct VxMenuSoundStartDesc {
  const char* section;  // or null: no sounds
  const char* track;    // or null: no track
  float volumeFactor;
};

// The collection, made once; 0 when it can't be made.
int VxMenuSoundSystemOpen();
// Destroys the collection (the sound modules may close after it).
int VxMenuSoundSystemClose();
int VxMenuSoundSystemStart(const VxMenuSoundStartDesc* desc);
int VxMenuSoundSystemStop();
// The sound of the name in the menu collection, or null.
VxHLSndObject* VxMenuSoundFind(const char* name);
// Plays a stopped instance once; 0 when none is free (or no sound).
int VxMenuSoundPlay(VxHLSndObject* sound);
// The number of sounds in the collection, for checks.
uint32_t VxMenuSoundCount();
