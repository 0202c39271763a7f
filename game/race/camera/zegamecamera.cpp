// Stand-in until the race camera is built: the camera and the attach's answer a test sets
// (none, 1).
#include "game/race/camera/zegamecamera.h"

namespace {
int gAttach = 1;
VxCameraObject* gCamera = nullptr;
}  // namespace

void ZeGameCameraStandInSetAttach(int result) { gAttach = result; }
int ZeGameCameraAttachToPlayer() { return gAttach; }
void ZeGameCameraStandInSetCamera(VxCameraObject* camera) { gCamera = camera; }
VxCameraObject* ZeGameCameraGet() { return gCamera; }
