// A boat's engine sound.
#pragma once
#include <cstdint>

struct VxObject;

int ZeBoatEngineSoundPause(VxObject* boat);
int ZeBoatEngineSoundResume(VxObject* boat);
