// Course ambient sounds: opened once with the game, closed with it.
#pragma once

int ZeEnvSndObjectSystemOpen();
int ZeEnvSndObjectSystemClose();
