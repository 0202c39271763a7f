// Engine and screw rotation of a boat.
#pragma once
#include <cstdint>

struct VxObject;

int ZeEngineRotationReset(VxObject* boat);
