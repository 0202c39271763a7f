// Stand-in until this module is built: its open and close answer 1.
#include "game/race/course/zemarkers.h"

int ZeRingArrowSystemOpen() { return 1; }
int ZeRingArrowSystemClose() { return 1; }
int ZeCheckpointObjectSystemOpen() { return 1; }
int ZeCheckpointObjectSystemClose() { return 1; }
int ZeArrowObjectSystemOpen() { return 1; }
int ZeArrowObjectSystemClose() { return 1; }

// Stand-in until this module is built: the course loader's steps answer 1 with no work.
int ZeRingArrowBeforeEachCourceInit() { return 1; }
int ZeRingArrowReleaseCourseModels() { return 1; }

// Stand-in until the ring arrows are built: nothing to switch.
int ZeRingArrowSetActive(VxObject*, uint32_t) { return 1; }
