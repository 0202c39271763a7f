// Stand-in until the in-game menus are built: notes the kinds opened and closed; draws none.
#include "game/shell/zeingmmn.h"

namespace {
ZeInGmMenuStandIn g;
}

ZeInGmMenuStandIn* ZeInGmMenuGetStandIn() { return &g; }

int ZeInGmMenuOpen(uint32_t kind) {
  g.opened.push_back(kind);
  g.shown = kind;
  return 1;
}

int ZeInGmMenuClose() {
  if (!g.shown) return 0;
  g.shown = 0;
  ++g.closes;
  return 1;
}

// Stand-in: the game's open and close of this module answer 1.
int ZeInGmMenuSystemOpen() { return 1; }
int ZeInGmMenuSystemClose() { return 1; }
