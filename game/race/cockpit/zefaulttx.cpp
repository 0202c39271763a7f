// Stand-in until the race texts are built: nothing shown; the arcade word arrives at once.
#include "game/race/cockpit/zefaulttx.h"

#include "game/shell/zegamectl.h"

int ZeRaceTimePenaltyShow() { return 1; }

int ZeRaceTimeFaultCleared() {
  ZeGCObjRestoreGateSign();
  return 1;
}

int ZeFaultTextShow() {
  ZeGCObjGateFault();
  return 1;
}
