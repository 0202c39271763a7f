// The computer boats' driving layer: the behaviours' motion commands become the boat's
// controls (rudder, throttle, boost) every frame, the boat moves through the same physics as
// the player's, and its real position is read back onto the road. A watchdog backs up a boat
// that is stuck and puts a boat that is stuck or hopelessly behind back on the road while the
// game camera does not see it.
#pragma once
#include <cstdint>

#include "game/race/bots/cabotparams.h"

struct CaBot;
struct ZeBoatObject;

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

// Bits of a bot's commandFlags.
enum : uint32_t {
  caMOVE_BY_SPEED_ERROR = 1u << 0,
  caMOVE_FORWARD = 1u << 1,
  caMOVE_LATERAL_WISH = 1u << 4,
  caMOVE_FULL_BOOST = 1u << 8,
  caMOVE_BOOST_BY_TARGET = 1u << 9,
  caMOVE_CATCH_BOOST = 1u << 10,
};

// The seven motion words in the boat's control block (ZeBoatObject::botMotion); timers and
// the progress mark are float bits.
enum : uint32_t {
  caMOTION_STUCK = 0,       // 1 moving, 2 slow, 3 backing up
  caMOTION_STUCK_TIMER,     // s
  caMOTION_RESPAWN,         // 1 normal, 2 suspicious, 3 respawn wanted
  caMOTION_RESPAWN_TIMER,   // s
  caMOTION_PROGRESS_TIMER,  // s
  caMOTION_PROGRESS_MARK,   // road distance
  caMOTION_FLIP,            // the rudder was mirrored for backing up
};

// Road speeds of the watchdog and the respawn (units/s, road units).
constexpr float caMOTION_STUCK_SPEED = 3.0f;
constexpr float caMOTION_SLOW_SPEED = 10.0f;
constexpr float caMOTION_FAR_BEHIND = 400.0f;
constexpr float caMOTION_RESPAWN_BEHIND = 300.0f;
constexpr float caMOTION_PROGRESS_MIN = 80.0f;
// 310 km/h: the speed cap factor's unit.
constexpr float caMOTION_CAP_UNIT = 86.111115f;

int CaBotMotionSystemOpen();
int CaBotMotionSystemClose();
int CaBotMotionSetParams(const CaBotMotionParams* params);
const CaBotMotionParams* CaBotMotionGetParams();

// The boat's motion words back to a moving boat with nothing asked.
int CaBotMotionReset(ZeBoatObject* boat);
// 1 when the code is handled (2 to 11); the answer is 2 when the command drove the bot.
int CaBotMotionCommand(uint32_t code, CaBot* bot, uint32_t* answer);
// One frame of the boat: nothing unless 0 < frame time < 0.5 s.
int CaBotMotionStep(ZeBoatObject* boat, CaBot* bot);
// |steering angle toward the lateral| / the boat's rudder limit; the boat is the bot's roster
// slot.
float CaBotSteerDemand(CaBot* bot, float lateral);
// 1 when a box of +-2 around the boat, or around its previous way point, may be in the game
// camera's view.
int CaBotIsSeen(const ZeBoatObject* boat);

// The steps of a frame, for the class and for tests.
float CaBotSteerAngle(const ZeBoatObject* boat, const CaBot* bot, float lateral);
// Writes the rudder; answers the steering mode (0 straight, 3 turning).
int32_t CaBotSteer(ZeBoatObject* boat, CaBot* bot, float dt);
// Writes throttleState (0 none, 1 forward, 2 reverse) and answers it.
uint32_t CaBotThrottle(ZeBoatObject* boat, CaBot* bot, int32_t steerMode);
float CaBotBoost(ZeBoatObject* boat, const CaBot* bot);
int CaBotRespawn(ZeBoatObject* boat, CaBot* bot);
int CaBotMotionReadBack(ZeBoatObject* boat, CaBot* bot);
int CaBotWatchdog(ZeBoatObject* boat, CaBot* bot, float dt);
// The respawn wish of the frame: dropped while the boat is seen, else the boat is put back.
int CaBotMotionRecover(ZeBoatObject* boat, CaBot* bot);
// A contact with another boat changed the boat's motion: it is kept as the saved state.
int CaBotMotionReact(ZeBoatObject* boat);

// The motion words.
uint32_t CaBotMotionWord(const ZeBoatObject* boat, uint32_t word);
float CaBotMotionTimer(const ZeBoatObject* boat, uint32_t word);
void CaBotMotionSetWord(ZeBoatObject* boat, uint32_t word, uint32_t value);
void CaBotMotionSetTimer(ZeBoatObject* boat, uint32_t word, float value);

// Test aid: the seen test in place of the game camera's view (null: the camera again).
void CaBotMotionSetSeenTest(int (*seen)(const ZeBoatObject* boat));
// Test aid: the boat's respawns since the last clear (up to eight boats are counted).
uint32_t CaBotMotionRespawnCount(const ZeBoatObject* boat);
void CaBotMotionClearRespawnCounts();
