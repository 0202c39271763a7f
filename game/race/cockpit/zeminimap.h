// The race's mini-map: a small course map with one mark per boat.
#pragma once
#include <cstdint>

// Shows or hides the map (nothing when the course has none); 1.
int ZeMiniMapToggle();

// Stand-in: the number of toggles asked for.
uint32_t ZeMiniMapStandInCount();
