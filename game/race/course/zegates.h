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

// The course's first gate (null without gates); a gate's crossing by the step from earlier to
// current (1 with the result: 0 passed, 1 missed); the next gate; the ring arrow over a gate;
// a gate's side values from a position.
struct VxObject;
struct VxVector;
void* ZeGatesGetFirst();
int ZeGatesTestCrossing(void* gate, const VxVector* current, const VxVector* earlier, uint32_t* result);
void* ZeGatesGetNext(void* gate);
int ZeGatesPlaceArrow(VxObject* arrow, void* gate);
int ZeGatesInitSides(void* gate, const VxVector* position);
