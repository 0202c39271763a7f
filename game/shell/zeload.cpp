// Stand-in until the course loader is built: requests the stage states 5 to 9 and answers the
// result ZeCourseLoadGetStandIn holds; loads nothing.
#include "game/shell/zeload.h"

#include "game/shell/zegame.h"

namespace {
ZeCourseLoadStandIn g;
}

ZeCourseLoadStandIn* ZeCourseLoadGetStandIn() { return &g; }

int ZeCourseLoad() {
  ++g.loads;
  for (uint32_t s = ZE_GAME_STATE_WORLD_LOADING; s <= ZE_GAME_STATE_USINGEXT_INIT_LAYER4; ++s)
    ZeGameSetState(s);
  return g.result;
}

void ZeCourseUnload() { ++g.unloads; }
