// The front-end menu: one visit of the frame menus between the logo or a race and the next
// race, with the loading cover shown over the changes.
#pragma once
#include <cstdint>
#include <deque>

int ZeMenuOpen();
// One menu frame: 1 nothing chosen, 3 "RACE", 2 "EXIT", 0 another close command.
int ZeMenuProcess();
void ZeMenuClose();
int ZeMenuShowCover(const char* name);
int ZeMenuHideCover();
int ZeMenuSyncMusicGroup();
int ZeMenuApplyChoices();

// Stand-in: the answers a test sets and the calls it reads back.
struct ZeMenuStandIn {
  int openResult = 1;
  int applyResult = 1;
  std::deque<int> results;  // ZeMenuProcess answers in turn; 1 once empty
  uint32_t opens = 0, closes = 0, covers = 0, hides = 0, syncs = 0, applies = 0, processed = 0;
};
ZeMenuStandIn* ZeMenuGetStandIn();

// Opened once with the game, closed with it.
int ZeMenuSystemOpen();
int ZeMenuSystemClose();
