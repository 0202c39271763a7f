// Stand-in until this module is built: its open and close answer 1.
#include "game/race/camera/zecamera.h"

int ZeCameraSystemOpen() { return 1; }
int ZeCameraSystemClose() { return 1; }
