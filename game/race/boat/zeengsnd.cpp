// Stand-in until the engine sound is built: no sound to pause or resume.
#include "game/race/boat/zeengsnd.h"

int ZeBoatEngineSoundPause(ZeBoatObject*) { return 1; }
int ZeBoatEngineSoundResume(ZeBoatObject*) { return 1; }
