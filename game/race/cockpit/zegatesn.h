// Gate-sign lamps: the faults a racer has left, one lamp each.
#pragma once
#include <cstdint>

int ZeGateSignsReset();
// One lamp back (up to the full count).
int ZeGateSignsOnGatePassed();
// One lamp used up; 1 while one is left, 0 when none is.
int ZeGateSignsOnFault();

// Stand-in: the lamps of a full sign (3), and the lamps lit now.
void ZeGateSignsStandInSetCount(uint32_t lamps);
uint32_t ZeGateSignsStandInGetLit();
