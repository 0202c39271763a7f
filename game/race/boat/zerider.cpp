// Stand-in until this module is built: its open and close answer 1.
#include "game/race/boat/zerider.h"

int ZeRiderAnimSystemOpen() { return 1; }
int ZeRiderAnimSystemClose() { return 1; }
