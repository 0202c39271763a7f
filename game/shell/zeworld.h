// The selected course's world: its scene objects and landscape with their visibility data,
// the objects' set-up once all exist, the sun's colour, and the race camera (object 50) set up
// from the display mode and the course fog.
#pragma once
#include <cstdint>

constexpr uint32_t zeWORLD_CAMERA_ID = 50;
constexpr uint32_t zeWORLD_SPARE_CAMERA_ID = 10;  // removed when the world has one
constexpr float zeWORLD_HALF_WIDTH = 0.839f;

int ZeWorldSystemOpen();
void ZeWorldSystemClose();
// "World parameters" and the world file <course name>.ob (its ".pvs" when present).
int ZeWorldLoad();
// Add-to-world and post-load to every object, then the "SunColor" sun.
int ZeWorldPostconvert();
int ZeWorldInitializeCamera();
void ZeWorldRender();
void ZeWorldResetFog();
void ZeWorldUnload();
// The near plane and the second world value (the fog end once the camera is set up).
float ZeWorldGetNearPlane();
float ZeWorldGetSecondValue();
