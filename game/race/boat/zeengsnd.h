// A boat's engine sound.
#pragma once
#include <cstdint>

struct ZeBoatObject;

int ZeBoatEngineSoundPause(ZeBoatObject* boat);
int ZeBoatEngineSoundResume(ZeBoatObject* boat);
