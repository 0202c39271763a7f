// Stand-in until the character frames are built: opening only sets the flags; there is never
// a current character item.
#include "game/shell/zeherofrm.h"

namespace {
bool gHero = false, gPictures = false;
}

int ZeHeroFrameOpen() {
  gHero = true;
  return 1;
}
void ZeHeroFrameClose() { gHero = false; }
int ZeHeroFrameIsOpen() { return gHero; }
int ZePicturePlaceOpen() {
  gPictures = true;
  return 1;
}
void ZePicturePlaceClose() { gPictures = false; }
int ZePicturePlaceIsOpen() { return gPictures; }
int ZeHeroFrameApplyChoices() { return 0; }
