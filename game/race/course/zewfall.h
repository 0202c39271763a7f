// Course waterfalls: the engine's waterfall, whose flowing texture stands still while the
// race is paused. Opened once with the game, closed with it.
#pragma once
#include <cstdint>

int ZeWFallSystemOpen();
int ZeWFallSystemClose();
uint32_t ZeWFallGetType();
