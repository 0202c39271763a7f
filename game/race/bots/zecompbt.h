// The computer boat class.
#pragma once
#include <cstdint>

// The class (base: the boat class), opened and closed by the roster; 1 or 0.
int ZeComputerBoatObjectSystemOpen();
int ZeComputerBoatObjectSystemClose();
uint32_t ZeComputerBoatObjectGetType();

int ZeComputerBoatInitHumanTracking();
// Every computer boat back at its start position.
int ZeComputerBoatResetAll();
