#include "engine/core/vxbio.h"

// Not built yet: the core opens this step as a no-op.
int VxBioSystemOpen() { return 1; }
int VxBioSystemClose() { return 1; }
