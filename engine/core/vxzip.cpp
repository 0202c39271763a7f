#include "engine/core/vxzip.h"

// Not built yet: the core opens this step as a no-op.
int VxZipSystemOpen() { return 1; }
int VxZipSystemClose() { return 1; }
