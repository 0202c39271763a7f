// Boat collision pass and surface materials: opened once with the game, closed with it.
#pragma once

int ZeBoatCollisionSystemOpen();
int ZeBoatCollisionSystemClose();
int ZeMaterialSystemOpen();
int ZeMaterialSystemClose();
