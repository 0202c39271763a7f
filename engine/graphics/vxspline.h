// Splines: frames of kind 5 carrying shared spline data, a list of given points and the
// uniform cubic B-spline control points made from them (interpolating through the points,
// approximating with the first points repeated, or the points taken as control points), open
// or closed. Evaluation reads the basis functions from sampled tables built once when the kind
// opens; interpolation uses coefficient matrices for windows of 4 to 10 points built then too.
#pragma once
#include <cstdint>

#include "engine/core/vxalgebra.h"
#include "engine/graphics/vxframe.h"

constexpr uint32_t vxSPLINE_FRAME_TAG = 0xCCEEFFAA;
constexpr uint32_t vxSPLINE_DATA_TAG = 0x12377788;
constexpr uint32_t vxSPLINE_MAX_POINTS = 100000;  // given points a stream may hold

enum : uint32_t {
  vxSPLINE_INTERPOLATING = 0,
  vxSPLINE_REPEATING = 1,
  vxSPLINE_CONTROL_POINTS = 2,
};

enum : int32_t { vxSPLINE_SPACE_LOCAL = 0, vxSPLINE_SPACE_WORLD = 1 };
enum : int32_t { vxSPLINE_EASE_NONE = 0, vxSPLINE_EASE_IN_OUT = 1 };

struct VxSplineData {
  uint32_t tag;
  uint32_t refCount;
  uint32_t closed;
  uint32_t mode;
  uint32_t controlCount;
  VxVector* control;  // in the block
  uint32_t givenCount;
  VxVector* given;  // in the block, after the control points
};

struct VxSplineFrame {
  VxFrame frame;
  uint32_t tag;
  VxSplineFrame* next;  // spline list, newest first
  VxSplineFrame* prev;
  VxSplineData* data;
};

// New data for count given points (cleared), with one reference; null when the count, closed
// flag or mode is out of range or the block cannot be allocated.
VxSplineData* VxSplineDataCreate(uint32_t givenCount, uint32_t closed, uint32_t mode);
int VxSplineDataRelease(VxSplineData** data);
int VxSplineSetData(VxFrame* spline, VxSplineData* data);
VxSplineData* VxSplineGetData(const VxFrame* spline);

// Builds the control points from the given points. 0 when the tables are not built, or when
// the points are too few for the mode (interpolating: 4 open, 3 closed; repeating: 3; control
// points: 4), the control points then count 0.
int VxSplineBuildControlPoints(VxSplineData* data);

// Position and unit direction at t; space 1 world, otherwise the frame's own; mode 1 eases t
// in and out. 0 without data or with fewer than 4 control points.
int VxSplineEvaluate(const VxFrame* spline, int32_t space, int32_t mode, float t,
                     VxVector* position, VxVector* direction);

int VxSplineGetName(const VxFrame* spline, char* buffer);
int VxSplineForAll(int (*callback)(VxFrame* spline, void* a, void* b), void* a, void* b);
int VxSplineFind(const char* name, VxFrame** out);

// The integer series s[0] = first, s[1] = second, s[k] = 4 s[k-1] - s[k-2] (heap; free with
// VxMemFree); and the coefficient matrix of a window of 4 to 10 points (size x size floats).
int32_t* _splBuildSeries(int32_t first, int32_t second, uint32_t count);
float* _splBuildCoefficientMatrix(uint32_t size);
