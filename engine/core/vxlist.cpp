#include "engine/core/vxlist.h"

// Not built yet: the core opens this step as a no-op.
int VxLListSystemOpen() { return 1; }
int VxLListSystemClose() { return 1; }
int VxListSystemOpen() { return 1; }
int VxListSystemClose() { return 1; }
