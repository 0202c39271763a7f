// Stand-in until the course selection frame is built: opening only sets its flag; there is
// never a current course item.
#include "game/shell/zecoursefrm.h"

namespace {
bool gOpen = false;
}

int ZeCourseFrameOpen() {
  gOpen = true;
  return 1;
}
void ZeCourseFrameClose() { gOpen = false; }
int ZeCourseFrameIsOpen() { return gOpen; }
int ZeCourseFrameApplyChoices() { return 0; }
