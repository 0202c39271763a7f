// Stand-in until the menu system is built: answers what ZeMenuGetStandIn holds, no menu drawn.
#include "game/shell/zemenu.h"

namespace {
ZeMenuStandIn g;
}

ZeMenuStandIn* ZeMenuGetStandIn() { return &g; }

int ZeMenuOpen() {
  ++g.opens;
  return g.openResult;
}

int ZeMenuProcess() {
  ++g.processed;
  if (g.results.empty()) return 1;
  const int r = g.results.front();
  g.results.pop_front();
  return r;
}

void ZeMenuClose() { ++g.closes; }

int ZeMenuShowCover(const char*) {
  ++g.covers;
  return 1;
}

int ZeMenuHideCover() {
  ++g.hides;
  return 1;
}

int ZeMenuSyncMusicGroup() {
  ++g.syncs;
  return 1;
}

int ZeMenuApplyChoices() {
  ++g.applies;
  return g.applyResult;
}

// Stand-in: the game's open and close of this module answer 1.
int ZeMenuSystemOpen() { return 1; }
int ZeMenuSystemClose() { return 1; }
