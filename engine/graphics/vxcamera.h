// Cameras: frames of kind 4 carrying shared camera data (view window, clip distances,
// viewport, projection scale, frustum and view matrix). The camera-update frame message
// brings the data up to date from the frame's world matrix; activation hands the view to the
// renderer. Every camera frame is on a list so that it can be found by name.
#pragma once
#include <cstdint>

#include "engine/core/vxalgebra.h"
#include "engine/core/vxbounds.h"
#include "engine/graphics/vxframe.h"

constexpr uint32_t vxCAMERA_FRAME_TAG = 0x770099;
constexpr uint32_t vxCAMERA_DATA_TAG = 0x00880066;
constexpr uint32_t vxCAMERA_DATA_STREAM_SIZE = 244;

struct VxCameraData {
  uint32_t tag;
  uint32_t refCount;
  float halfWidth;  // view window at distance 1
  float halfHeight;
  float nearDist;
  float farDist;
  float viewport[4];      // x, y, width, height in pixels
  float projectionScale;  // width x 0.5 / half width
  VxFrustum frustum;
  VxMatrix view;  // inverse of the camera's world matrix
  uint32_t mirror;
};

struct VxCameraFrame {
  VxFrame frame;
  uint32_t tag;
  VxCameraData* data;
  VxCameraFrame* next;  // camera list, newest first
  VxCameraFrame* prev;
};

// What the renderer receives on activation.
struct VxCameraView {
  float viewport[4];
  float halfWidth, halfHeight, nearDist, farDist;
  uint32_t mirror;
  const VxMatrix* world;
  const VxFrustum* frustum;
};
using VxCameraViewSetter = int (*)(const VxCameraView* view);
// The renderer's view setter (null: activation only makes the camera active).
void VxCameraSetViewSetter(VxCameraViewSetter setter);

VxCameraData* VxCameraDataCreate();
int VxCameraDataRelease(VxCameraData** data);
int VxCameraSetData(VxFrame* camera, VxCameraData* data);
VxCameraData* VxCameraGetData(const VxFrame* camera);

// 0 when the point is nearer than the near distance.
int VxCameraProjectPoint(const VxFrame* camera, const VxVector* world, float* x, float* y);
int VxCameraProjectViewPoint(const VxFrame* camera, const VxVector* view, float size, float* x,
                             float* y, float* projectedSize);
int VxCameraWorldToView(const VxFrame* camera, const VxVector* world, VxVector* out);

int VxCameraActivate(VxFrame* camera);
int VxCameraDeactivate();
VxFrame* VxCameraGetActive();
int VxCameraForAll(int (*callback)(VxFrame* camera, void* a, void* b), void* a, void* b);
int VxCameraFind(const char* name, VxFrame** out);
