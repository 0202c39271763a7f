// Floating course objects, obstacles, wooden boats and the finish marker: scene objects the
// world file creates by their user-data type. The floating ones ride the water; the
// collidable ones (marker, floats, wooden boats, obstacles) meet the boats through the
// collision pass, which plays their hit sounds. Wooden boats break into fragments when hit
// fast enough; moved floats and fragments are plain world objects, which boats pass through.
// Classes are opened once with the game and closed with it.
#pragma once
#include <cstdint>

struct VxObject;

int ZeFloatObjectSystemOpen();
int ZeFloatObjectSystemClose();
int ZeObstacleObjectSystemOpen();
int ZeObstacleObjectSystemClose();
int ZeWBoatFragmentObjectSystemOpen();
int ZeWBoatFragmentObjectSystemClose();
int ZeWBoatObjectSystemOpen();
int ZeWBoatObjectSystemClose();
int ZeMFloatObjectSystemOpen();
int ZeMFloatObjectSystemClose();
int ZeFinishMarkerObjectSystemOpen();
int ZeFinishMarkerObjectSystemClose();

// The course loader's steps: the fragment models of "wbfrags.ob" (up to five; none when the
// file is missing) loaded, and destroyed at unload.
int ZeWBoatObjectSystemInitialize();
int ZeWBoatObjectSystemUninitialize();

// Class ids (0 while a class is closed).
uint32_t ZeFloatObjectGetType();
uint32_t ZeWBoatObjectGetType();
uint32_t ZeWBoatFragmentObjectGetType();
uint32_t ZeMFloatObjectGetType();
uint32_t ZeFinishMarkerObjectGetType();
uint32_t ZeObstacleObjectGetType();

// An obstacle's own hit sound at a place with a frequency factor: the sound call's result.
int ZeObstacleObjectPlayHit(VxObject* obstacle, const float position[3], const float velocity[3],
                            float frequency);

// For checks; each answers 0 for an object of another class.
// Marker: state (0 floating, 1 sinking, 2 returning) and its timer (s).
int ZeFinishMarkerGetState(VxObject* marker, uint32_t* state, float* timer);
// Wooden boat: state (0 before the first race start, 1 whole, 2 broken) and its fragments.
int ZeWBoatObjectGetState(VxObject* boat, uint32_t* state, uint32_t* fragments, VxObject* list[5]);
// Fragment: state (2 flying, 1 floating).
int ZeWBoatFragmentGetState(VxObject* fragment, uint32_t* state);
// Obstacle: subtype index (0 land, 1 wood, 2 metal).
int ZeObstacleObjectGetSubtype(VxObject* obstacle, uint32_t* subtype);
// Fragment models loaded for the course.
uint32_t ZeWBoatObjectGetFragmentModelCount();
