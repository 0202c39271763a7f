// Gates and gate buoys of a course.
#pragma once
#include <cstdint>

// 1 when the course has gates.
int ZeGatesIsActive();

// Opened once with the game, closed with it.
int ZeGatesSystemOpen();
int ZeGatesSystemClose();
// The course loader's steps.
int ZeGatesSystemInitialize();
int ZeGatesSystemUninitialize();

struct VxObject;
struct ZeBoatObject;
// The course's first gate (null without gates), the ring arrow put over a gate, and a boat's
// side values of the gates taken from its position.
void* ZeGatesGetFirst();
int ZeGatesPlaceArrow(VxObject* arrow, void* gate);
int ZeGatesInitSides(ZeBoatObject* boat);
