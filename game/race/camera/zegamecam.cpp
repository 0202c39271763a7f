// Stand-in until the race camera is built: no camera; the attach answers what a test sets (1).
#include "game/race/camera/zegamecam.h"

namespace {
int gAttach = 1;
}

void ZeGameCameraStandInSetAttach(int result) { gAttach = result; }
int ZeGameCameraAttachToPlayer() { return gAttach; }
VxCameraObject* ZeGameCameraGet() { return nullptr; }
