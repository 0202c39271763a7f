// Stand-in until the module is built: open and close answer 1; a shot is only counted.
#include "game/race/camera/zescrshot.h"

namespace {
uint32_t gShots = 0;
}

int ZeScreenShotSystemOpen() { return 1; }
int ZeScreenShotSystemClose() { return 1; }

int ZeScreenShotTake() {
  ++gShots;
  return 1;
}

uint32_t ZeScreenShotStandInCount() { return gShots; }
