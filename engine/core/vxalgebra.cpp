#include "engine/core/vxalgebra.h"

// Not built yet: the core opens this step as a no-op.
int VxTrigTablesBuild() { return 1; }
int VxTrigTablesClose() { return 1; }
int VxAlgebraSystemOpen() { return 1; }
int VxAlgebraSystemClose() { return 1; }
int VxMatrixSystemOpen() { return 1; }
int VxMatrixSystemClose() { return 1; }
