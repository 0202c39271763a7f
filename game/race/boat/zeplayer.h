// The racers' roster: up to four boats, the player's in slot 0 and the computer boats in slots
// 1 to 3, created from racer descriptors (name, boat model clumps, rider and screw clumps,
// spray parameters, start place), put at their start, and consulted by the race through
// ZePlayerGetObject. Also the optional police boat of a course.
#pragma once
#include <cstdint>

#include "engine/core/vxalgebra.h"
#include "game/race/boat/zeboat.h"

struct VxObject;
struct VxWayPoint;
struct ZeRaceProgress;

constexpr uint32_t zePLAYER_SLOTS = 4;
constexpr uint32_t zePLAYER_NAME_SIZE = 160;
enum : uint32_t { zePLAYER_HUMAN = 1, zePLAYER_COMPUTER = 2 };
// The computer boats' bot word.
constexpr uint32_t zePLAYER_BOT_WORD = 20;

// A racer's descriptor; `info` is what its boat is created from.
struct ZePlayerDesc {
  uint32_t kind;
  char name[zePLAYER_NAME_SIZE];
  char shortName[zePLAYER_NAME_SIZE];  // computer boats only
  ZeBoatCreateInfo info;
};

// Opens the computer boat, boat physics and human boat classes and the police boat's; closes
// them in reverse.
int ZePlayerSystemOpen();
int ZePlayerSystemClose();
// Course start-up: the roster emptied and the player's descriptor prepared (boat, rider and
// screw clumps); 0 when a clump is missing. The unload releases the rider and screw clumps.
int ZePlayerSystemInitialize();
int ZePlayerSystemUninitialize();
ZePlayerDesc* ZePlayerGetHumanDesc();

// Creates the descriptor's boat into its slot and adds it to the world; 0 when the slot is
// taken or the boat cannot be made. (Takes the descriptor as the course loader hands it.)
int ZePlayerObjectAddPlayer(const void* descriptor);
// With computer boats, the player's grid place goes to the computer-boat core.
int ZePlayerSetStartPlace();
// The three computer boats of the course, each at the way point after the first; 1 or 0.
int ZePlayerLoadAllComputerControlled();
// Fills a computer boat's descriptor for the character variant and the slot (clumps loaded);
// 0 when the variant or a clump is missing.
int ZePlayerFillComputerDesc(ZePlayerDesc* desc, uint32_t variant, uint32_t slot);

// The boat of the roster slot, or null.
VxObject* ZePlayerGetObject(uint32_t slot);
// Number of boats created since the course start-up.
uint32_t ZePlayerGetCount();
// The boat's progress along the route and its forward row; 0 when it has none.
int ZePlayerGetHeading(VxObject* boat, const ZeRaceProgress** progress, VxVector* forward);
// Puts the boat of the roster slot at its start (the player's: behind the first way point,
// or on its grid point when computer boats race); 1, 0 when the slot is empty.
int ZePlayerPlaceAtStart(int32_t slot);
// A computer boat at the way point, heading for the next one.
int ZePlayerPlaceAtWayPoint(VxObject* boat, VxWayPoint* wayPoint);

// The police boat: created at the course start-up when "POLICE.ob" is found.
int ZePoliceBoatSystemInitialize();
int ZePoliceBoatSystemUninitialize();
int ZePoliceBoatIsPresent();
uint32_t ZePoliceBoatGetType();
VxObject* ZePoliceBoatGetObject();
