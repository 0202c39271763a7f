// The cockpit: the race display elements over the game camera.
#pragma once
#include <cstdint>

int ZeCockpitSetActive(uint32_t on);

// Opened once with the game, closed with it.
int ZeCockpitSystemOpen();
int ZeCockpitSystemClose();
