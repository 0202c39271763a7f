// Screen shots taken during a race.
#pragma once
#include <cstdint>

int ZeScreenShotSystemOpen();
int ZeScreenShotSystemClose();
// Saves the current screen as the next numbered picture; 1.
int ZeScreenShotTake();

// Stand-in: the number of shots asked for.
uint32_t ZeScreenShotStandInCount();
