// Stand-in until the computer boats are built: none race, as many are ahead of the player as
// a test sets, and there is no grid point (the player starts as without computer boats).
#include "game/race/bots/cabots.h"

// Stand-in: the bookkeeping's open and close answer 1.
int CaBotsSystemOpen() { return 1; }
int CaBotsSystemClose() { return 1; }

int CaBotsPrepareStart() { return 1; }
int CaBotsStartRace() { return 1; }
int CaBotsSetNumberOfLaps(int32_t) { return 1; }

// Stand-in until the module is built: the course loader's steps answer 1 with no work.
int CaBotsLoadLevelParams() { return 1; }

int CaBotsSetHumanPlace(int32_t) { return 1; }
namespace {
int32_t gAhead = 0;
}
int CaBotsCountAheadOfHuman() { return gAhead; }
void CaBotsStandInSetAheadOfHuman(int32_t count) { gAhead = count; }
int CaBotsHumanStartPoint(VxVector*, VxVector*) { return 0; }
