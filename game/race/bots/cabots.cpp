// Stand-in until the computer boats are built: none race.
#include "game/race/bots/cabots.h"

int CaBotsPrepareStart() { return 1; }
int CaBotsStartRace() { return 1; }
int CaBotsSetNumberOfLaps(int32_t) { return 1; }

// Stand-in until the module is built: the course loader's steps answer 1 with no work.
int CaBotsLoadLevelParams() { return 1; }
