// Sound volumes: flat spline volumes that name a sound. They keep a list, newest first, and
// the game asks every frame which of them holds the camera, so that the course's ambient
// sound follows the region the player is in.
#pragma once
#include <cstdint>

#include "engine/core/vxbounds.h"
#include "engine/toolkits/volumes/vxvolume.h"

struct SoundVolume {
  VxFlatSplineVolume volume;
  char* soundName;    // own copy ("sound id name"), or null
  SoundVolume* next;  // the sound volume list, newest first
  SoundVolume* prev;
};

// Registers "SoundVolume" (base: the flat spline volume) once and empties the list.
int VxSoundVolumeObjectSystemOpen();
int VxSoundVolumeObjectSystemClose();
uint32_t VxSoundVolumeGetType();
uint32_t VxSoundVolumeHandler(VxObject* object, uint32_t message, uintptr_t arg1, uintptr_t arg2);

// The list in order; the callback answers 2 to go on, anything else stops; 1. A callback may
// destroy the volume it is given.
int VxSoundVolumeForAll(uint32_t (*callback)(SoundVolume* volume, void* a, void* b), void* a,
                        void* b);
// The first listed volume whose vxVOLUMEMSG_CONTAINS answer is not 0 (the newest of
// overlapping ones): 1 with it in *out, else 0 with null.
int VxSoundVolumeFind(const VxBoundingVolume* query, SoundVolume** out);
