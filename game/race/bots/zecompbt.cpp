// Stand-in until the computer boats are built: the class exists, below the boat class, with a
// handler that passes every message on (its boats do not drive); none to track or reset. The
// road module and the bot core for three computer boats open and close with the class.
#include "game/race/bots/zecompbt.h"

#include "game/race/boat/zeboat.h"
#include "game/race/bots/cabots.h"
#include "game/race/bots/card.h"

namespace {
uint32_t gType = 0;
bool gOpen = false;
uint32_t PassOn(VxObject*, uint32_t, uintptr_t, uintptr_t) { return 1; }
}  // namespace

int ZeComputerBoatObjectSystemOpen() {
  if (!VxObjectRegisterType(&gType, PassOn, sizeof(ZeBoatObject), 0x10101, 10) ||
      !VxObjectSetBaseType(gType, ZeBoatObjectGetType()) || !CaRdSystemOpen())
    return 0;
  CaBotsSetRacers(3);
  gOpen = true;
  return 1;
}
int ZeComputerBoatObjectSystemClose() {
  if (gOpen) CaRdSystemClose();
  gOpen = false;
  return 1;
}
uint32_t ZeComputerBoatObjectGetType() { return gOpen ? gType : 0; }

int ZeComputerBoatInitHumanTracking() { return 1; }
int ZeComputerBoatResetAll() { return 1; }
