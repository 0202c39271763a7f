// Engine and screw rotation of a boat.
#pragma once
#include <cstdint>

struct VxObject;

int ZeEngineRotationReset(VxObject* boat);

// Opened once with the game, closed with it.
int ZeEngineRotationSystemOpen();
int ZeEngineRotationSystemClose();
