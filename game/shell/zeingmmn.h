// The in-game menus: the pause menu (kind 1) and the results menus shown after a race.
#pragma once
#include <cstdint>
#include <vector>

int ZeInGmMenuOpen(uint32_t kind);
// Closes the menu that is shown at once, the game clock going on; 0 when none is shown.
int ZeInGmMenuClose();

// Stand-in: the kinds opened, and whether one is shown.
struct ZeInGmMenuStandIn {
  std::vector<uint32_t> opened;
  uint32_t shown = 0;  // kind shown, 0 none
  uint32_t closes = 0;
};
ZeInGmMenuStandIn* ZeInGmMenuGetStandIn();

// Opened once with the game, closed with it.
int ZeInGmMenuSystemOpen();
int ZeInGmMenuSystemClose();
