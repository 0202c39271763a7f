// The mode's texts of the race cockpit. Arcade: the rank ("RANK", place / racers) and the
// word "FAULT" flying to the gate signs when a gate is missed, the fault counting when it
// arrives. Time trial: the race time, the time to beat, and "TIME" / "+5" flying in when a
// gate is missed.
#pragma once
#include <cstdint>

struct ZeCockpitElement;

// Arcade: the rank texts (course start-up), every "FAULT" in flight removed (restart), closed.
int ZeRankDisplayOpen();
int ZeRankDisplayReset();
int ZeRankDisplayClose();
// Time trial: the race-time texts.
int ZeRaceTimeDisplayOpen();
int ZeRaceTimeDisplayReset();
int ZeRaceTimeDisplayClose();

// Arcade, a gate missed: "FAULT" flies to the signs; when it arrives (or is removed) the game
// control is handed the fault.
int ZeFaultTextShow();
// Time trial, a gate missed: "TIME" and "+5" fly in (the game control adds the time itself).
int ZeRaceTimePenaltyShow();
// Time trial: a fault forgiven; one lamp of the signs back.
int ZeRaceTimeFaultCleared();

// The texts' per-frame callbacks.
uint32_t ZeRankText(ZeCockpitElement* element, uint32_t value);
uint32_t ZeRaceTimeText(ZeCockpitElement* element, uint32_t value);

// For checks: the newest elements in flight ("FAULT" or "+5"; null when none) and the mode's
// value and time-to-beat texts (null when not open).
ZeCockpitElement* ZeFaultTextInFlight();
ZeCockpitElement* ZeRaceTimePenaltyInFlight();
ZeCockpitElement* ZeRankValueElement();
ZeCockpitElement* ZeRaceTimeValueElement();
ZeCockpitElement* ZeRaceTimeToBeatElement();
