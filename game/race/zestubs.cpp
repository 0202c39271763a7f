// Stand-ins of race modules not built yet (see zerace.h).
#include <cmath>

#include "game/race/boat/zeboat.h"
#include "game/race/zerace.h"

// Stand-in: no bot core yet to take the mass.
int CaBotSetBoatMass(float) { return 1; }
