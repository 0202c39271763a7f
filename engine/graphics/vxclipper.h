// The clipper: draws the triangles the renderer could not write straight into the driver's
// buffer. It culls back faces where asked, clips each triangle against the view volume in
// camera space (or against the viewport rectangle for screen-space meshes), projects the
// vertices it makes, and fans each polygon into a non-indexed triangle list, asking the
// driver for a fresh lock whenever the current one is nearly full.
#pragma once
#include <cstdint>

#include "engine/core/vxalgebra.h"
#include "engine/graphics/vxhldriver.h"

constexpr uint32_t vxFOG_TABLE_SIZE = 512;

// Outcode bits of a clip vertex (camera space; screen space uses the first four).
constexpr uint32_t vxCLIP_X_LOW = 1;   // x' < 0      (x < left)
constexpr uint32_t vxCLIP_X_HIGH = 2;  // x' > z      (x > right)
constexpr uint32_t vxCLIP_Y_LOW = 4;   // y' < 0      (y < top)
constexpr uint32_t vxCLIP_Y_HIGH = 8;  // y' > z      (y > bottom)
constexpr uint32_t vxCLIP_NEAR = 16;
constexpr uint32_t vxCLIP_FAR = 32;
// Masks: the bits of the x planes, of the four side planes, of every plane.
constexpr uint32_t vxCLIP_X_BITS = vxCLIP_X_LOW | vxCLIP_X_HIGH;
constexpr uint32_t vxCLIP_XY_BITS = vxCLIP_X_BITS | vxCLIP_Y_LOW | vxCLIP_Y_HIGH;
constexpr uint32_t vxCLIP_ALL_BITS = vxCLIP_XY_BITS | vxCLIP_NEAR | vxCLIP_FAR;

struct VxClipVertex {
  float x, y, z;  // screen
  uint32_t diffuse;
  uint32_t specular;  // alpha = fog factor
  float rhw;
  float u0, v0, u1, v1;
  float cx, cy, cz;  // camera space x', y', z
  uint32_t outcode;
};
static_assert(sizeof(VxClipVertex) == 56, "clip vertices are 56-byte records");

// The renderer's viewport block: the view of the current camera and the fog table.
struct VxHLDViewport {
  VxHLDriver* driver;
  float left, top, right, bottom, width, height;
  float nearDist, farDist;
  float depthScale, depthOffset;
  uint32_t fogSwitch;
  float fogStart, fogEnd, fogScale;
  uint32_t fogTable[vxFOG_TABLE_SIZE];  // alpha in the top byte
};

struct VxClipRequest {
  VxClipVertex* vertices;
  VxPrimitiveDesc* desc;  // non-indexed
  uint32_t vertexCount;
  const VxVector* positions;  // world, or null
  uint32_t triangleCount;
  const VxVector* triangleNormals;  // or null
  const uint16_t* indices;          // three per triangle
};

void VxClipSetDriver(VxHLDriver* driver, const VxMatrix* camera, uint32_t mirror);
void VxClipReset();
void VxClipSetViewport(const VxHLDViewport* viewport);

// 1 when the request was drawn to its end, 0 when the driver refused a lock (what was
// written stays in the driver's batches) or there is no driver or viewport.
int VxClipDrawCullNormals(const VxClipRequest* request);
int VxClipDrawCullWinding(const VxClipRequest* request);
int VxClipDrawBothSides(const VxClipRequest* request);
int VxClipDrawScreen(const VxClipRequest* request);

// One triangle clipped; the list points into the clipper's pool and the caller's vertices
// and is valid until the next call. count 0 when nothing is left.
void VxClipTriangle(VxClipVertex* vertices, const uint16_t* indices, uint32_t texSets,
                    uint32_t* count, VxClipVertex*** list);
void VxClipTriangle2D(VxClipVertex* vertices, const uint16_t* indices, uint32_t texSets,
                      uint32_t* count, VxClipVertex*** list);
void VxClipInterpolate(VxClipVertex* out, float t, const VxClipVertex* a, const VxClipVertex* b,
                       uint32_t texSets);

// The fog alpha (0..255) of a camera-space depth under the viewport's table; 255 with fog off.
uint32_t VxClipFogAlpha(const VxHLDViewport* viewport, float z);
