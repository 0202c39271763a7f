// Stand-in until this module is built: its open and close answer 1.
#include "game/race/course/zetrains.h"

int ZeTrainObjectSystemOpen() { return 1; }
int ZeTrainObjectSystemClose() { return 1; }
int ZeYachtObjectSystemOpen() { return 1; }
int ZeYachtObjectSystemClose() { return 1; }

// Stand-ins until the yachts are built: the class is never open and no yacht has a body.
uint32_t ZeYachtObjectGetType() { return 0; }
int ZeYachtObjectIsOpen() { return 0; }
int ZeYachtObjectGetBody(VxObject*, VxColBody*) { return 0; }
