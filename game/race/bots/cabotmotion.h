// The computer boats' driving layer: motion commands from the behaviours, the steering demand
// toward a lateral, the motion parameter block.
#pragma once
#include <cstdint>

#include "game/race/bots/cabotparams.h"

struct CaBot;

// Motion command codes handed over by the behaviours.
enum : uint32_t {
  caCMD_NONE = 1,
  caCMD_SPEED_ERROR = 2,
  caCMD_START_RUN = 3,
  caCMD_LATERAL_WISH = 4,
  caCMD_CORRIDOR = 7,
  caCMD_FULL_BOOST = 9,
  caCMD_CATCH_BOOST = 11,
};

int CaBotMotionSetParams(const CaBotMotionParams* params);
const CaBotMotionParams* CaBotMotionGetParams();
// 1 when the code is handled (2 to 11); the answer is 2 when the command drove the bot.
int CaBotMotionCommand(uint32_t code, CaBot* bot, uint32_t* answer);
// |steering angle toward the lateral| / the boat's rudder limit.
float CaBotSteerDemand(CaBot* bot, float lateral);

// Stand-in helpers: the codes handed over since the last clear, and the demand to answer.
int32_t CaBotMotionStandInCount();
uint32_t CaBotMotionStandInCode(int32_t index);
const CaBot* CaBotMotionStandInBot(int32_t index);
void CaBotMotionStandInClear();
void CaBotMotionStandInSetDemand(float demand);
