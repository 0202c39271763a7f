// Stand-in until the 2D pictures are built: a cover "shows" when its picture's file exists
// (name + ".bmp"); nothing is drawn.
#include "game/shell/zecover.h"

#include <string>

#include "engine/core/vxfile.h"

namespace {
bool gVisible = false;
}

int ZeCoverStartRendering(const char* name) {
  gVisible = name && VxFileExists((std::string(name) + ".bmp").c_str());
  return gVisible ? 1 : 0;
}

int ZeCoverStopRendering() {
  gVisible = false;
  return 1;
}

uint32_t ZeCoverIsVisible() { return gVisible ? 1 : 0; }
