// Trains and yachts: opened once with the game, closed with it.
#pragma once
#include <cstdint>

struct VxObject;
struct VxColBody;

int ZeTrainObjectSystemOpen();
int ZeTrainObjectSystemClose();
int ZeYachtObjectSystemOpen();
int ZeYachtObjectSystemClose();

// The yacht class and whether it is open; a yacht's body for the contour collision (its
// model placed at its matrix, previous matrix, velocity and response record), 0 when none.
uint32_t ZeYachtObjectGetType();
int ZeYachtObjectIsOpen();
int ZeYachtObjectGetBody(VxObject* yacht, VxColBody* body);
