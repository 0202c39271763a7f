// The player boat's wake.
#pragma once
#include <cstdint>

#include "engine/core/vxalgebra.h"

struct ZeBoatObject;

int ZeBToldSystemOpen();
int ZeBToldSystemClose();
// The triangles of the wake's lowering ring, three points each, at most capacity points. 1.
int ZeBToldGetLoweringTriangles(ZeBoatObject* boat, VxVector* points, uint32_t capacity,
                                uint32_t* count);
