#include "game/race/camera/zegamecamera.h"

// Stand-in until the race camera is built: there is no game camera yet (null).
VxCameraObject* ZeGameCameraGet() { return nullptr; }
