// Boat objects: opened once with the game, closed with it.
#pragma once

int ZeBoatObjectSystemOpen();
int ZeBoatObjectSystemClose();
