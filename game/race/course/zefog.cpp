// Stand-in until the race render utilities are built: no fog.
#include "game/race/course/zefog.h"

int ZeFogReapply() { return 1; }
