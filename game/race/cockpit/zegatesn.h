// Gate-sign lamps: a row of signs ("signs.ob"), four lamps each, that count the player's gate
// faults. A fault fills a whole sign; each gate passed clears one lamp of the current sign;
// when the last sign fills, no further fault is allowed and the race is lost.
#pragma once
#include <cstdint>

// The sign pool, opened and closed with the game.
int ZeGateSignsSystemOpen();
int ZeGateSignsSystemClose();
// Course start-up: the display on courses with gates (success without display elsewhere);
// 0 when "signs.ob" or a record cannot be had or the element cannot be added.
int ZeGateSignsSystemInitialize();
// The display built whatever the course (the initialise's work). 1 / 0.
int ZeGateSignsBuild();
int ZeGateSignsSystemUninitialize();

// A fault: 1 while a further fault is allowed, 0 when the sign just filled is the last.
int ZeGateSignsOnFault();
// A gate passed: one lamp of the current sign back. 1.
int ZeGateSignsOnGatePassed();
// Every sign clear, the first current. 1.
int ZeGateSignsReset();

// For checks: the signs in their order, the filled lamps of one (0..4), the current one's
// place (-1 without signs), and the material on a lamp slot's mesh.
uint32_t ZeGateSignsGetCount();
uint32_t ZeGateSignsGetFilled(uint32_t place);
int32_t ZeGateSignsGetCurrent();
struct VxMaterial;
const VxMaterial* ZeGateSignsGetLampLook(uint32_t place, uint32_t slot);
// The clear and the filled look.
const VxMaterial* ZeGateSignsGetLook(uint32_t filled);
