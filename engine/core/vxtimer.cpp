#include "engine/core/vxtimer.h"

// Not built yet: the core opens this step as a no-op.
int VxTimerOpen() { return 1; }
int VxTimerClose() { return 1; }
