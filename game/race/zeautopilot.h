// The autopilot of headless runs: each race frame it turns the player's boat pose and the
// middle of its current gate (or its current way point on a course without gates) into keys
// held on the scripted keyboard, so that its driving goes through the real bindings and the
// action queue like a player's. Off unless switched on.
#pragma once
#include <cstdint>
#include <vector>

struct ZeBoatObject;

void ZeAutopilotSetOn(int on);
int ZeAutopilotIsOn();
// Forgets the stuck watch (a new race).
void ZeAutopilotReset();
// The keys to hold this frame (empty outside a running race).
void ZeAutopilotKeys(std::vector<uint8_t>* keys);

// One decision for a given state, for checks: the keys for the boat, its target and the game
// time now in milliseconds.
struct ZeAutopilotInput {
  float forwardX, forwardZ;  // the boat's forward row
  float posX, posZ;
  float targetX, targetZ;
  float speed;  // horizontal, units a second
  float turboEnergy, turboEnergyMax;
  uint32_t now;
};
void ZeAutopilotDecide(const ZeAutopilotInput& in, std::vector<uint8_t>* keys);
