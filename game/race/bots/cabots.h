// Computer-boat core and race bookkeeping: one bot block per computer boat, and what all bots
// share: the start grid, the player's boat tracked on the road, the bots' road order, who is
// ahead of the player, the catch-up speed, the start formation and the permission to overtake.
// Distances are road distances, laterals road laterals.
#pragma once
#include <cstdint>

#include "engine/core/vxalgebra.h"
#include "game/race/bots/card.h"

constexpr int32_t caBOT_SLOTS = 8;
constexpr int32_t caBOT_STACK = 5;

struct CaBot {
  uint32_t place;  // start place, 1 = front
  float stepTime;  // time collected since the behaviours last ran
  CaRoadPos* target;  // road position of the boat followed, or null
  float lateralTarget;
  float startDistance;
  CaRoadPos roadPos;
  float lateralSpeed;
  float startPhaseTime;
  float startFactor;
  float speedGoal;
  uint32_t released;
  uint32_t behaviourCount;
  uint32_t behaviours[caBOT_STACK];
  uint32_t inFormation;
  uint32_t humanEngaged;
  float humanGap;  // human road distance - bot road distance
  uint32_t reactionActive;
  uint32_t obstacleAhead;
  float bandLow, bandHigh, bandCentre, bandOpenLow, bandOpenHigh;
  int32_t obstacleIndex;  // place in the road's obstacle list, -1 none
  uint32_t mayOvertake;
  uint32_t passing;  // overtaking or on a free run
  uint32_t passingLateralValid;
  int32_t sortIndex;  // 0 = leader, -1 before the first sort
  uint32_t argument;
  float passingLateral;
  CaBot* targetBot;
  CaBot* ahead;  // next bot ahead in road order
  uint32_t commandFlags;
  float speedError, speedTarget, catchFactor;
  int32_t steerMode;
  CaRoadFrame frame;
  const VxMatrix* boat;
  float sideOffset;  // extra lateral after a collision
  uint32_t collisionTime;  // ms
  float collisionSpeed;
};

struct CaBotsShared {
  uint32_t open;
  int32_t racerCount;  // computer boats + 1
  int32_t humanPlace;
  CaBot* bots[caBOT_SLOTS];    // by start place (slot place - 1)
  CaBot* sorted[caBOT_SLOTS];  // road order, leader first
  float sortedDistances[caBOT_SLOTS];
  CaRoadPos human;  // road distance -1 until prepared; its speed is the player's road speed
  VxVector humanPosition;
  uint32_t humanUpdated;
  uint32_t humanStamp;  // game time of the last update (0: none)
  int32_t frameCounter;
  int32_t aheadCount, behindCount;
  int32_t overtakeCounter, previousBehind;
  uint32_t overtakeStamp;
  uint32_t startPhase;
  int32_t permitPhase, permittedCount;
  CaBot* attacker;
  uint32_t phaseTime;
  float leaderSpeed;
  int32_t lapCount;
  float finishDistance;
  uint32_t* speedMonitor;  // one word per road dot
  int32_t speedMonitorCount;
};

// For the behaviours and tests: the shared state.
CaBotsShared* CaBotsGetShared();
int32_t CaBotsGetBotCount();
// The boat mass the computer drivers work with: the boat class hands over its model's.
int CaBotSetBoatMass(float mass);
float CaBotsGetBoatMass();

// Opened and closed with the road module.
int CaBotsSystemOpen();
int CaBotsSystemClose();
// n computer boats race: n + 1 racers, the player at place n + 1.
int CaBotsSetRacers(int32_t computerBoats);

int CaBotsPrepareStart();
int CaBotsStartRace();
int CaBotsSetNumberOfLaps(int32_t laps);
int CaBotsResetHumanTracking();
int CaBotsResetHumanStamp();
// The course loader's step: the tuning rows (see cabotparams.h).
int CaBotsLoadLevelParams();

// A bot block at its start place, entered in its place's slot.
int CaBotsInitBlock(CaBot* bot, uint32_t place, uint32_t argument);
int CaBotSetBoat(CaBot* bot, const VxMatrix* boat, uint32_t, uint32_t);

// The player's place on the start grid, and the computer boats ahead of the player (a recount).
int CaBotsSetHumanPlace(int32_t place);
int CaBotsCountAheadOfHuman();
// The player's grid point and heading; 0 when there is none.
int CaBotsHumanStartPoint(VxVector* position, VxVector* direction);

// Per frame from every computer boat: only the first call after the player's refresh steps
// the bots.
int CaBotsStep(CaBot* bot, const VxMatrix* human, uint32_t* refreshed);

float CaBotsHumanDistance();
// The player's road position for place 0, else that bot's (null when there is none).
CaRoadPos* CaBotsRoadPosOfPlace(uint32_t place);
// The target bot's road position, or the player's.
CaRoadPos* CaBotTargetRoadPos(CaBot* bot);
float CaBotsCatchUpSpeed();
// The top speed target behind the player, else the catch-up speed.
float CaBotTargetSpeedAt(const CaRoadPos* pos);
// The frame time in seconds; 0 above 0.5 s.
float CaBotsFrameTime();
// Every bot leaves the start formation.
int CaBotsEndFormation();
// A bot's road distance went past the player's (ahead 1) or fell back behind it (ahead 0)
// during its step: the counts move until the next recount.
void CaBotsCrossedHuman(int ahead);
// The block leaves its slot (its boat goes).
int CaBotsRemoveBlock(CaBot* bot);
