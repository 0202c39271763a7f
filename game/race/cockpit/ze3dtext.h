// Race 3D texts and the race result.
#pragma once
#include <cstdint>

// Shows the race-result text of the code (2 time up, 3 game over).
int Ze3DTextShowRaceResult(uint32_t code);

// Opened once with the game, closed with it.
int Ze3DTextSystemOpen();
int Ze3DTextSystemClose();
