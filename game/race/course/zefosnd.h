// Hit sounds of floating course objects: opened once with the game, closed with it.
#pragma once

int ZeFOSndSystemOpen();
int ZeFOSndSystemClose();
