// Gates and gate buoys of a course.
#pragma once
#include <cstdint>

// 1 when the course has gates.
int ZeGatesIsActive();

// The course loader's steps.
int ZeGatesSystemInitialize();
int ZeGatesSystemUninitialize();
