// The computer boat class: the three computer-driven racers (roster slots 1 to 3), boats of
// the boat class with a bot block each. Every frame it runs the bot core and the driving
// layer, answers contacts with the player's boat and the other computer boats, and it puts
// its boats back on their start places. The player's boat derives from this class but gets
// none of its actions.
#pragma once
#include <cstdint>

#include "engine/core/vxalgebra.h"
#include "game/race/boat/zeboat.h"
#include "game/race/bots/cabots.h"

struct ZeComputerBoatObject {
  ZeBoatObject boat;
  CaBot bot;
  // Where and facing where the boat starts (its grid place once the road is built).
  VxVector startPosition;
  VxVector startHeading;
  uint32_t placed;  // a placement took the start place (courses without a road)
};

// The computer boats already updated in the current frame.
constexpr uint32_t zeCOMPUTER_FRAME_LIST = 4;

// The class (base: the boat class) with the road module, the bot core for three boats and
// the driving layer; 1 or 0.
int ZeComputerBoatObjectSystemOpen();
int ZeComputerBoatObjectSystemClose();
uint32_t ZeComputerBoatObjectGetType();

// The bot table's column for the game's difficulty (0, 1, else 2).
uint32_t ZeComputerBoatDifficulty();
// The bots' record of the player from its start place and its pose.
int ZeComputerBoatInitHumanTracking();
// Every computer boat of the roster back at its start place.
int ZeComputerBoatResetAll();
int ZeComputerBoatReset(ZeBoatObject* boat);

// The boat as a computer boat (exactly of this class), or null.
ZeComputerBoatObject* ZeComputerBoatFromBoat(ZeBoatObject* boat);
CaBot* ZeComputerBoatGetBot(ZeBoatObject* boat);

// One frame of a computer boat, and its contacts with the other boats (both for the class's
// update and for tests).
int ZeComputerBoatUpdate(ZeBoatObject* boat);
// 0 none, 1 the player's boat, 2 a computer boat updated before it in this frame.
int ZeComputerBoatContacts(ZeBoatObject* boat);
uint32_t ZeComputerBoatFrameListCount();
void ZeComputerBoatFrameListClear();
// Test aid: the "boathit" plays of the class since the last clear.
uint32_t ZeComputerBoatHitSounds();
void ZeComputerBoatClearHitSounds();
