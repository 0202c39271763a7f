// Stand-in until the option frames are built: opening only sets the flags; the display
// choices answer 1 and change nothing.
#include "game/shell/zeoptfrm.h"

namespace {
bool gDisplay = false, gMusic = false;
}

int ZeDisplayFrameOpen() {
  gDisplay = true;
  return 1;
}
void ZeDisplayFrameClose() { gDisplay = false; }
int ZeDisplayFrameIsOpen() { return gDisplay; }
int ZeMusicFrameOpen() {
  gMusic = true;
  return 1;
}
void ZeMusicFrameClose() { gMusic = false; }
int ZeMusicFrameIsOpen() { return gMusic; }
int ZeDisplayFrameApplyChoices() { return 1; }
