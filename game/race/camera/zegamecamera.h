// The game camera of the race: the camera object the race views the course through, following
// the human boat.
#pragma once
#include <cstdint>

#include "engine/runtime/objects/vxcameraobj.h"

// Creates the game camera (camera object 50); 1 or 0.
int ZeGameCameraCreate();
// Destroys it; 1.
int ZeGameCameraDestroy();
// 1 when the game camera follows the player's boat, 0 when it cannot.
int ZeGameCameraAttachToPlayer();
// The game camera, or null when the race has none.
VxCameraObject* ZeGameCameraGet();

// Stand-in: the answer of the attach, and the camera answered (a test's own; null: the one
// created).
void ZeGameCameraStandInSetAttach(int result);
void ZeGameCameraStandInSetCamera(VxCameraObject* camera);
