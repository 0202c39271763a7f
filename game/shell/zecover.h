// The loading cover: a picture over the whole screen while the menu or a course loads.
#pragma once
#include <cstdint>

int ZeCoverStartRendering(const char* name);
int ZeCoverStopRendering();
uint32_t ZeCoverIsVisible();
