// Stand-in until this module is built: its open and close answer 1.
#include "game/shell/zeinput.h"

int ZeInputSystemOpen() { return 1; }
int ZeInputSystemClose() { return 1; }

// Stand-in until this module is built: the course loader's steps answer 1 with no work.
int ZeInputSystemInitialize() { return 1; }
int ZeInputSystemUninitialize() { return 1; }
