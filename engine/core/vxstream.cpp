#include "engine/core/vxstream.h"

// Not built yet: the core opens this step as a no-op.
int VxStreamSystemOpen() { return 1; }
int VxStreamSystemClose() { return 1; }
