// Trains and yachts: opened once with the game, closed with it.
#pragma once

int ZeTrainObjectSystemOpen();
int ZeTrainObjectSystemClose();
int ZeYachtObjectSystemOpen();
int ZeYachtObjectSystemClose();
