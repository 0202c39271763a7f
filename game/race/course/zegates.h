// Gates and gate buoys of a course.
#pragma once
#include <cstdint>

// 1 when the course has gates.
int ZeGatesIsActive();

// Opened once with the game, closed with it.
int ZeGatesSystemOpen();
int ZeGatesSystemClose();
