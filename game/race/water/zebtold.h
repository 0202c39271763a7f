// The player boat's wake: two rings of cross records laid behind the hull at the waterline.
// The foam ring is drawn as short-lived spreading strips; the lowering ring is never drawn but
// gives the triangles under which the water is pushed down.
#pragma once
#include <cstdint>

#include "engine/core/vxalgebra.h"

struct ZeBoatObject;

int ZeBToldSystemOpen();
int ZeBToldSystemClose();

// The lowering ring's triangles, three points each, newest first; the walk stops before a
// triangle would bring *count (in points) to capacity or beyond. 1.
int ZeBToldGetLoweringTriangles(ZeBoatObject* boat, VxVector* points, uint32_t capacity,
                                uint32_t* count);
