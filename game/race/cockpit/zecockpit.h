// The cockpit: the race display elements over the game camera.
#pragma once
#include <cstdint>

int ZeCockpitSetActive(uint32_t on);

// The course loader's steps.
struct VxCameraObject;
int ZeCockpitSystemInitialize(VxCameraObject* camera);
int ZeCockpitSystemUninitialize();
