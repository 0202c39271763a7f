// Stand-in until the game control object exists: adding a direction element answers 1.
#include "game/shell/zegamectl.h"

int ZeGCDirAddElement(int32_t, ZeGCDirHandler) { return 1; }
