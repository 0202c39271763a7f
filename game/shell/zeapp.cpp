// Stand-in until application open is built: only the input context of a state.
#include "game/shell/zeapp.h"

#include "engine/runtime/input/vxinput.h"
#include "game/shell/zegame.h"

int ZeAppSetInputContext(uint32_t state) {
  VxInputSetContext(state == ZE_GAME_STATE_MENU           ? 1
                    : state == ZE_GAME_STATE_IN_GAME_MENU ? 102
                                                          : 101);
  return 1;
}
