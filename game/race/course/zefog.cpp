// Stand-in until the course environment exists: a fixed grey-blue fog from 50 to 800 (applied
// again by the render utilities).
#include "game/race/course/zefog.h"

ZeFogParams* ZeFogGetParams() {
  static ZeFogParams fog{3, 0xFF6080A0u, 50.0f, 800.0f};
  return &fog;
}
