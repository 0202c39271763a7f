// Stand-in until the module is built: every call answers 1 with no work.
#include "game/race/water/zebtold.h"

int ZeBToldSystemOpen() { return 1; }
int ZeBToldSystemClose() { return 1; }
// Stand-in: no wake yet, so no triangles.
int ZeBToldGetLoweringTriangles(ZeBoatObject*, VxVector*, uint32_t, uint32_t* count) {
  if (count) *count = 0;
  return 1;
}
