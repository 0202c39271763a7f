// Stand-in until the game control object exists: adding a direction element answers 1.
#include "game/shell/zegamectl.h"

int ZeGCDirAddElement(int32_t, ZeGCDirHandler) { return 1; }

// Stand-ins until the game control object exists: a won race (result 1, first place, 0 s).
uint32_t ZeGCObjGetResult() { return 1; }
uint32_t ZeGCObjGetPlace() { return 1; }
int32_t ZeGCObjGetRaceSeconds() { return 0; }
