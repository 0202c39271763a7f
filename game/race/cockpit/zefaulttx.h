// Fault, rank and race-time texts.
#pragma once
#include <cstdint>

// The "+5" penalty text (time trial).
int ZeRaceTimePenaltyShow();
// A fault forgiven in time trial: the race-time display is told and puts a lamp back.
int ZeRaceTimeFaultCleared();
// The "FAULT" text (arcade); when the word has arrived it calls ZeGCObjGateFault.
int ZeFaultTextShow();
