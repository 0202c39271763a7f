// The cockpit arrow that points along the route.
#pragma once
#include <cstdint>

#include "engine/core/vxalgebra.h"

int ZeArrowShow(uint32_t show, uint32_t fade);
int ZeArrowSetDirection(const VxVector* direction);

// The course loader's steps.
int ZeArrowSystemOpen();
int ZeArrowSystemClose();
