#include "engine/core/vxfile.h"

// Not built yet: the core opens this step as a no-op.
int VxFileSystemOpen() { return 1; }
int VxFileSystemClose() { return 1; }
int VxLfBufSystemOpen() { return 1; }
int VxLfBufSystemClose() { return 1; }
