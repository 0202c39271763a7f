// The race camera that follows the human boat.
#pragma once
#include <cstdint>

struct VxCameraObject;

// 1 when the game camera follows the player's boat, 0 when it cannot.
int ZeGameCameraAttachToPlayer();
// The game camera, or null.
VxCameraObject* ZeGameCameraGet();

// Stand-in: the answer of the attach, and the camera answered.
void ZeGameCameraStandInSetAttach(int result);
void ZeGameCameraStandInSetCamera(VxCameraObject* camera);
