// The game control object: the race's result, finishing place and time.
#pragma once
#include <cstdint>

// 2 when the race failed.
uint32_t ZeGCObjGetResult();
uint32_t ZeGCObjGetPlace();
// The race time in whole seconds.
int32_t ZeGCObjGetRaceSeconds();
