// The computer boats' tuning rows.
#include "game/race/bots/cabotparams.h"

#include <cmath>

#include "engine/core/vxcommon.h"
#include "engine/core/vxtable.h"
#include "game/race/bots/cabotmotion.h"
#include "game/race/bots/cabots.h"
#include "game/race/bots/card.h"
#include "game/shell/zesetup.h"

namespace {

CaBotParams gParams{};

enum Unit { kPlain, kKmh, kDeg, kMs };
struct RowKind {
  bool perDifficulty;
  Unit unit;
};

// Row numbers count from 0 at the first row below the section heading. Inserting a row in the
// table shifts the later ones and means renumbering here and in Name.
RowKind Kind(int32_t k) {
  const bool per = k == 9 || k == 16 || (k >= 43 && k <= 53) || k == 74;
  Unit u = kPlain;
  switch (k) {
    case 9: case 11: case 17: case 39: case 43: case 48: case 49: case 51: case 52: case 54:
    case 56: case 58: case 68: case 70: case 71: case 72: case 73: case 74:
      u = kKmh;
      break;
    case 8:
      u = kDeg;
      break;
    case 16:
      u = kMs;
      break;
    default:
      break;
  }
  return {per, u};
}

// The named fields are copies of the rows, so this has to run again after rows change; writing to
// a row alone leaves its field as it was.
void Name(CaBotParams& p) {
  const float* r = p.row;
  p.startLateral = r[0];
  p.startSpacing = r[1];
  p.startDistance = r[2];
  p.roadHeightOffset = r[4];
  p.startRampRate = r[5];
  p.humanReactDistance = r[12];
  p.humanSideDistance = r[13];
  p.humanFollowDistance = r[14];
  // Converting a negative float to unsigned is undefined, so zero and below become 0.
  p.overtakeMemoryMs = r[16] > 0.0f ? uint32_t(r[16]) : 0u;
  p.targetMinSpeed = r[17];
  p.overtakeSteerRatio = r[18];
  p.minSpeed = r[39];
  p.gapMargin = r[41];
  p.followDistance = r[42];
  p.maxSpeedTarget = r[43];
  p.startPhaseTime = r[44];
  p.startRampOffset = r[45];
  p.startRampRate2 = r[46];
  p.startFactorLast = r[47];
  p.catchUpBaseSpeed = r[48];
  p.catchUpStep = r[49];
  p.catchUpStepLate = r[50];
  p.humanSpeedMargin = r[51];
  p.relaxSpeed = r[52];
  p.leadMargin = r[53];
  p.startLateralTarget = r[55];
  p.obstacleLeadMargin = r[59];
  p.obstacleOpenRate = r[60];
  p.obstacleMergeDistance = r[61];
  p.obstacleLookAhead = r[62];
  p.guardMinAhead = r[64];
  p.guardMaxAhead = r[65];
  p.guardMinSide = r[66];
  p.guardMaxSide = r[67];
  p.brakeSpeedError = r[68];
  p.lookAheadTime = r[69];
  p.boostBaseSpeed = r[72];
  p.boostRange = r[73];
  p.speedLimit = r[74];
}

}  // namespace

const CaBotParams* CaBotsGetParams() { return &gParams; }
CaBotParams* CaBotsEditParams() { return &gParams; }

int CaBotsLoadLevelParams() {
  const VxTableKey key{0, "Bots competition section"};
  VxTable* table = nullptr;
  int32_t section = -1;
  if (!VxTableFindSection(1, &key, &table, &section) || !table) return 0;
  const uint32_t difficulty = ZeGameGetDifficulty();
  // Difficulties 0 and 1 use columns 1 and 2; other values use column 3.
  const int32_t levelColumn = difficulty == 0 ? 1 : difficulty == 1 ? 2 : 3;
  for (int32_t k = 0; k < caBOT_PARAM_ROWS; ++k) {
    const RowKind kind = Kind(k);
    // The getter keeps the value for a cell that is no number: the row's last value.
    float v = gParams.row[k];
    // The stored value is turned back into table units because the conversion after the read
    // applies to kept values too. A stored 27.78 units/s goes in as 100 km/h and comes out as
    // 27.78 again.
    switch (kind.unit) {
      case kKmh: v /= caKMH; break;
      case kDeg: v /= caDEGREE; break;
      case kMs: v /= 1000.0f; break;
      default: break;
    }
    // On failure Name still runs, so the fields match the rows read so far, but the derived spread
    // and the driving layer's block keep their earlier values.
    if (VxTableGetFloat(table, section + 1 + k, kind.perDifficulty ? levelColumn : 1, &v) != 1) {
      VxErrorReport("Bot params: can't access float field");
      VxTableRelease(table);
      Name(gParams);
      return 0;
    }
    // "nan" and "inf" read as numbers: they would reach every boat's pose through the grid.
    if (!std::isfinite(v)) {
      VxErrorReport("Bot params: row %d is not a finite number, its value kept", int(k));
      continue;
    }
    switch (kind.unit) {
      case kKmh: v *= caKMH; break;
      case kDeg: v *= caDEGREE; break;
      case kMs: {
        // Whole milliseconds; a time past the 32-bit range is held to it, not wrapped.
        const float ms = std::fmin(std::fmax(v * 1000.0f, -2147483520.0f), 2147483520.0f);
        // 2147483520 is the largest float below 2^31, so this cast stays in range; 1.5 s becomes
        // 1500.
        v = float(int32_t(ms));
        break;
      }
      default: break;
    }
    gParams.row[k] = v;
  }
  Name(gParams);
  gParams.steerModeThreshold = 0.0057596f;
  gParams.sideOffsetDecay = 0.95f;
  const int32_t bots = CaBotsGetBotCount();
  // Seven boats with a margin of 3 and a follow distance of 7 give 6 x 10 = 60. CaBotsSetRacers
  // repeats the formula when the number of boats changes.
  gParams.formationSpread = float(bots - 1) * (gParams.gapMargin + gParams.followDistance);
  CaRdSetHeightOffset(gParams.roadHeightOffset);
  // Filled by position, so the order must match the struct's fields. It is built after Name and
  // the fixed threshold above, whose values it copies.
  const CaBotMotionParams motion{gParams.brakeSpeedError, gParams.lookAheadTime, gParams.minSpeed,
                                 gParams.row[70],         gParams.row[71],       gParams.boostBaseSpeed,
                                 gParams.boostRange,      gParams.speedLimit,    gParams.steerModeThreshold};
  CaBotMotionSetParams(&motion);
  VxTableRelease(table);
  return 1;
}
