// Stand-in until the driving layer is built: the commands answer as the real ones will (2 for
// codes 2 and 3, 0 for 8 and for codes outside 2..11, else 1) and are recorded; the steering
// demand answers the value a test sets (0); the parameter block is kept.
#include "game/race/bots/cabotmotion.h"

#include <cstddef>
#include <vector>

namespace {
CaBotMotionParams gParams{};
struct Issued {
  uint32_t code;
  const CaBot* bot;
};
std::vector<Issued> gIssued;
float gDemand = 0.0f;
}  // namespace

int CaBotMotionSetParams(const CaBotMotionParams* params) {
  if (params) gParams = *params;
  return 1;
}
const CaBotMotionParams* CaBotMotionGetParams() { return &gParams; }

int CaBotMotionCommand(uint32_t code, CaBot* bot, uint32_t* answer) {
  if (gIssued.size() < 100000) gIssued.push_back({code, bot});
  uint32_t a = 1;
  int handled = 1;
  if (code < 2 || code > 11) {
    a = 0;
    handled = 0;
  } else if (code == 2 || code == 3) {
    a = 2;
  } else if (code == 8) {
    a = 0;
  }
  if (answer) *answer = a;
  return handled;
}

float CaBotSteerDemand(CaBot*, float) { return gDemand; }

int32_t CaBotMotionStandInCount() { return int32_t(gIssued.size()); }
uint32_t CaBotMotionStandInCode(int32_t index) {
  return index >= 0 && index < int32_t(gIssued.size()) ? gIssued[size_t(index)].code : 0;
}
const CaBot* CaBotMotionStandInBot(int32_t index) {
  return index >= 0 && index < int32_t(gIssued.size()) ? gIssued[size_t(index)].bot : nullptr;
}
void CaBotMotionStandInClear() { gIssued.clear(); }
void CaBotMotionStandInSetDemand(float demand) { gDemand = demand; }
