// Stand-in until the cockpit exists: showing, hiding and turning the arrow do nothing.
#include "game/race/cockpit/zearrow.h"

int ZeArrowShow(uint32_t, uint32_t) { return 1; }
int ZeArrowSetDirection(const VxVector*) { return 1; }

// Stand-in until the module is built: the course loader's steps answer 1 with no work.
int ZeArrowSystemOpen() { return 1; }
int ZeArrowSystemClose() { return 1; }
