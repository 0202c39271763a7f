// Tuning of the computer boats, read once per course from the parameter tables' section
// "Bots competition section": 75 rows read by position (labels in the first column are not
// read), one value in column 1 or, for the rows that change with the difficulty, one per
// difficulty in columns 1 to 3. Speeds are km/h and times seconds in the table; the fields
// hold units/s, radians and milliseconds.
#pragma once
#include <cstdint>

constexpr int32_t caBOT_PARAM_ROWS = 75;
constexpr float caKMH = 0.2777778f;     // km/h to units/s
constexpr float caDEGREE = 0.017453292f;  // degrees to radians

// The driving layer's block, nine words in this order.
struct CaBotMotionParams {
  float brakeSpeedError;  // at or below this speed error the boat brakes
  float lookAheadTime;    // steering look-ahead per unit of speed
  float minSpeed;
  float row70, row71;     // read, not used by the driving layer
  float boostBaseSpeed;   // speed target above which the boost starts; respawn speed
  float boostRange;       // speed target range over which the boost grows to full
  float speedLimit;       // above this road speed the boat brakes
  float steerModeThreshold;
};

struct CaBotParams {
  float row[caBOT_PARAM_ROWS];  // every row as read and converted (reserved rows included)

  float startLateral, startSpacing, startDistance;
  float roadHeightOffset;
  float startRampRate;
  float humanReactDistance, humanSideDistance, humanFollowDistance;
  uint32_t overtakeMemoryMs;
  float targetMinSpeed;
  float overtakeSteerRatio;
  float minSpeed;
  float gapMargin, followDistance;
  // The table's top speed target (per difficulty); apart from the boat model's top speed and
  // the computer boats' fixed 100.
  float maxSpeedTarget;
  float startPhaseTime, startRampOffset, startRampRate2;
  float startFactorLast;
  float catchUpBaseSpeed, catchUpStep;
  float catchUpStepLate;  // units/s as written (no km/h conversion)
  float humanSpeedMargin;
  float relaxSpeed;
  float leadMargin;
  float startLateralTarget;
  float obstacleLeadMargin, obstacleOpenRate, obstacleMergeDistance, obstacleLookAhead;
  float guardMinAhead, guardMaxAhead, guardMinSide, guardMaxSide;
  float brakeSpeedError, lookAheadTime;
  float boostBaseSpeed, boostRange;
  float speedLimit;

  // Fixed beside the table.
  float steerModeThreshold;  // 0.33 degrees
  float sideOffsetDecay;     // 0.95 per second
  // Derived: (computer boats - 1) x (GapMargin + FollowDistance).
  float formationSpread;
};

// The values in force (all 0 before the first load).
const CaBotParams* CaBotsGetParams();
// For tests and tools: the values in force, to set directly.
CaBotParams* CaBotsEditParams();
// 1 loaded; 0 without the section (nothing changed) or when a row or cell lies past the
// table's end ("Bot params: can't access float field"; the rows read before stay).
int CaBotsLoadLevelParams();
