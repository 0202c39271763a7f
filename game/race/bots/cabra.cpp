// Stand-in until the module is built: every call answers 1 with no work.
#include "game/race/bots/cabra.h"

int CaBRaBuildTramplinsData() { return 1; }
int CaBRaFreeTramplinsData() { return 1; }
