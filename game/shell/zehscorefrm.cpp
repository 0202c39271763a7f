// Stand-in until the high-score frame is built: opening only sets its flag.
#include "game/shell/zehscorefrm.h"

namespace {
bool gOpen = false;
}

int ZeHScoreFrameOpen() {
  gOpen = true;
  return 1;
}
void ZeHScoreFrameClose() { gOpen = false; }
int ZeHScoreFrameIsOpen() { return gOpen; }
