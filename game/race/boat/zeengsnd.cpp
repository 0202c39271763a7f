// Stand-in until the engine sound is built: no sound to pause or resume.
#include "game/race/boat/zeengsnd.h"

int ZeBoatEngineSoundPause(VxObject*) { return 1; }
int ZeBoatEngineSoundResume(VxObject*) { return 1; }
