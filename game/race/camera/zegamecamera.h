// The game camera of the race: the camera object the race views the course through.
#pragma once

#include "engine/runtime/objects/vxcameraobj.h"

// The game camera, or null when the race has none.
VxCameraObject* ZeGameCameraGet();
