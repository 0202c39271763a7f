// Stand-in until the render utilities are built: the unlit preparation does no work.
#include "game/race/cockpit/zerndutl.h"

int ZeClumpSetUnlit(VxClump*) { return 1; }
