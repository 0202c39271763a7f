// The computer boat class.
#pragma once
#include <cstdint>

int ZeComputerBoatInitHumanTracking();
// Every computer boat back at its start position.
int ZeComputerBoatResetAll();
