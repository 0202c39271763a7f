// Stand-ins of race modules not built yet, each answering what its real module will: success,
// nothing to do. The real module takes its functions over and deletes them here.
#pragma once
#include <cstdint>

#include "engine/core/vxalgebra.h"

struct VxObject;
struct ZeBoatObject;

// Bot core: the boat mass the computer drivers work with.
int CaBotSetBoatMass(float mass);
