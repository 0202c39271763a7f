// Application open and close, and the engine input context of each game state.
#pragma once
#include <cstdint>

// Engine input context for the state: 1 menu, 102 in-game menu, 101 any other; 1.
int ZeAppSetInputContext(uint32_t state);
