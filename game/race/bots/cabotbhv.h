// Computer-boat behaviour: each bot step picks a base behaviour and a lateral target, may push
// further behaviours, then runs the stack; the behaviours write speed goals into the bot block
// and hand motion commands to the driving layer.
#pragma once
#include <cstdint>

struct CaBot;

enum CaBotState : uint32_t {
  caNONE = 0,
  caPOWRUP = 1,
  caSTRE = 2,
  caFOLLOW = 3,
  caFLWMOD = 4,
  caAHPUP = 5,
  caAHSTRE = 6,
  caAWARE = 7,
  caRELAX = 8,
  caW_WISH = 9,
  caW_TUNL = 10,
  caPREVOV = 11,
  caOBSTAC = 12,
  caNINTER = 13,
  caCATCH = 14,
  caFAULT = 15,
};

// Eight characters, right-aligned.
const char* CaBotStateName(uint32_t state);

int CaBotPerceive(CaBot* bot);
int CaBotRunBehaviours(CaBot* bot, float dt);
// The boat touched another boat: a side step away from the player.
int CaBotOnBoatHit(CaBot* bot);

// Parts of the perception, for tests.
int CaBotChooseBehaviour(CaBot* bot);
int CaBotChooseLateral(CaBot* bot);
// The obstacle look-ahead: 1 when an obstacle is ahead; the bot's band set.
uint32_t CaBotObstacleAhead(CaBot* bot);
int CaBotAvoidObstacle(CaBot* bot);
// The side a reacting bot takes from the player's lateral h.
float CaBotHumanSide(const CaBot* bot, float h);
int CaBotGuardTest(const CaBot* bot);
// 1/dt of the last behaviour run.
float CaBotInverseStepTime();
