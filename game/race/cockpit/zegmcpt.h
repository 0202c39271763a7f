// The race's own head-up display: speed, lap and fault labels with their values, the speed
// and boost gauges, the out-of-track warning, the gate signs and the mini-map, then the
// mode's texts (arcade rank, time-trial race times). The course border is the convex outline
// the human boat must stay inside: out of it, the cockpit arrow points back to the course and
// the warning counts down; when the count runs out the race restarts.
#pragma once
#include <cstdint>

#include "engine/core/vxalgebra.h"

struct ZeCockpitElement;

// Opened once with the game (the gate-sign pool), closed with it.
int ZeGmCptSystemOpen();
int ZeGmCptSystemClose();
// Course start-up, after the cockpit and before the arrow: the display, then the mode's
// texts; 0 at the first part that fails.
int ZeGmCptSystemInitialize();
// Course unload: the mode's texts, then the display; 1.
int ZeGmCptSystemUninitialize();
// Restart: the mode's texts back to the race's start; 1.
int ZeGmCptReset();

// The display without the mode's texts.
int ZeSpeedFaultsSystemOpen();
int ZeSpeedFaultsSystemClose();
int ZeSpeedFaultsSystemInitialize();
int ZeSpeedFaultsSystemUninitialize();
// The two gauges ("smeter.ob" speed, "accel.ob" boost).
int ZeSpeedMeterSystemOpen();
int ZeSpeedMeterSystemClose();

// The speed the display shows: the human boat's velocity without its vertical part, in km/h
// (0 without a boat).
float ZeGmCptGetSpeed();

// The out-of-track warning: shown 1 s after the start, then counting 5 to 0 once a second.
int ZeOutOfTrackOpen();
int ZeOutOfTrackClose();
int ZeOutOfTrackStart();
int ZeOutOfTrackStop();
// Once a frame while outside: 1 while the warning may go on, 0 when it has run out.
int ZeOutOfTrackUpdate();

// The course's "Border" outline (none: no border test), one element of the direction table.
int ZeBorderSystemOpen();
int ZeBorderSystemClose();
// 1 when the point lies outside the border (0 on it, inside, or without a border).
int ZeBorderIsOutside(const VxVector* point);

// For checks: the display's elements (null where none) and the border's centre.
struct ZeGmCptState {
  ZeCockpitElement* speedLabel;
  ZeCockpitElement* speedValue;
  ZeCockpitElement* lapLabel;
  ZeCockpitElement* lapValue;
  ZeCockpitElement* faultsLabel;
  ZeCockpitElement* speedGauge;
  ZeCockpitElement* boostGauge;
  ZeCockpitElement* warning;
  uint32_t warningState;  // 0 waiting, 1 counting, 2 run out
  uint32_t warningActive;
  int32_t warningCount;
  uint32_t borderLines;  // 0: no border
  VxVector borderCentre;
};
const ZeGmCptState* ZeGmCptGetState();
