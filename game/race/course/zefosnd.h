// Hit sounds of floating course objects: opened once with the game, closed with it.
#pragma once

int ZeFOSndSystemOpen();
int ZeFOSndSystemClose();

// The course loader's steps.
int ZeFOSndSystemInitialize();
int ZeFOSndSystemUninitialize();
