// The program's place: the folder the game's data and settings are read from.
#pragma once
#include <cstdint>

// The game folder (engine path text ending in a backslash) into buffer; 0 with "" when it
// does not fit.
int ZeMainGetProgramFolder(char* buffer, uint32_t size);

// The game's instance for the libraries: an address inside the program, which names the
// program (and so the game folder) to them.
void* ZeMainGetInstance();
