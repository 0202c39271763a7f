// Stand-in until the cockpit exists: showing, hiding and turning the arrow do nothing.
#include "game/race/cockpit/zearrow.h"

int ZeArrowShow(uint32_t, uint32_t) { return 1; }
int ZeArrowSetDirection(const VxVector*) { return 1; }
