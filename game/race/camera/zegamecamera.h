// The game camera of the race: the camera object the race views the course through, following
// the human boat.
#pragma once
#include <cstdint>

#include "engine/runtime/objects/vxcameraobj.h"

// 1 when the game camera follows the player's boat, 0 when it cannot.
int ZeGameCameraAttachToPlayer();
// The game camera, or null when the race has none.
VxCameraObject* ZeGameCameraGet();

// Stand-in: the answer of the attach, and the camera answered.
void ZeGameCameraStandInSetAttach(int result);
void ZeGameCameraStandInSetCamera(VxCameraObject* camera);
