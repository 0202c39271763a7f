// The game control object: the direction table (elements that may claim the cockpit arrow,
// asked in descending priority) and the race's result, finishing place and time.
#pragma once
#include <cstdint>

// handler(element, message, a, b): 0 poll, 1 start, 2 continue, 3 stop, 4 render.
using ZeGCDirHandler = uint32_t (*)(void* element, uint32_t message, uintptr_t a, uintptr_t b);

int ZeGCDirAddElement(int32_t priority, ZeGCDirHandler handler);

// 2 when the race failed.
uint32_t ZeGCObjGetResult();
uint32_t ZeGCObjGetPlace();
// The race time in whole seconds.
int32_t ZeGCObjGetRaceSeconds();
