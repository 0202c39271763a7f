// Engine and screw rotation of a boat.
#pragma once
#include <cstdint>

struct ZeBoatObject;

int ZeEngineRotationReset(ZeBoatObject* boat);
