// Stand-in until this module is built: its open and close answer 1.
#include "game/race/course/zefosnd.h"

int ZeFOSndSystemOpen() { return 1; }
int ZeFOSndSystemClose() { return 1; }

// Stand-in until this module is built: the course loader's steps answer 1 with no work.
int ZeFOSndSystemInitialize() { return 1; }
int ZeFOSndSystemUninitialize() { return 1; }

// Stand-in until the object hit sounds are built: plays nothing.
int ZeFOSndPlayHit(uint32_t, const float*, const float*, float) { return 1; }

// Stand-in until the object hit sounds are built: every binding is taken.
int ZeFOSndRegister(uint32_t, const char*, uint32_t) { return 1; }
