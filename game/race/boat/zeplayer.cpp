// Stand-in until the player roster is built: no boat to place.
#include "game/race/boat/zeplayer.h"

int ZePlayerPlaceAtStart(int32_t) { return 1; }
