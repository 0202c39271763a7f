// Stand-in until this module is built: its open and close answer 1.
#include "game/shell/zeinput.h"

int ZeInputSystemOpen() { return 1; }
int ZeInputSystemClose() { return 1; }
