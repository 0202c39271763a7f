// The HL renderer: turns geometry meshes, immediate-mode meshes and screen-space meshes into
// batches for the current render driver. It tests visibility against the active camera's
// frustum, projects the vertices, looks up the vertex fog, lets material features write the
// colours, describes each batch from the material, and writes the vertices straight into the
// driver's lock or hands them to the clipper. It also brackets scenes and keeps the view the
// active camera sets.
#pragma once
#include <cstdint>

#include "engine/graphics/vxcamera.h"
#include "engine/graphics/vxclipper.h"
#include "engine/graphics/vxgeometry.h"
#include "engine/graphics/vximmmesh.h"
#include "engine/graphics/vxmaterial.h"
#include "engine/graphics/vxtexture.h"

// VxPrimitiveInfo::kind.
enum : uint32_t {
  vxPINF_SCREEN_MESH = 2,
  vxPINF_IMM_MESH = 10,
  vxPINF_GEOMETRY_MESH = 13,
  vxPINF_IMM_MESH_TESTED = 14,
};

// Handed to render-priority callbacks; fields a kind does not use keep earlier values.
struct VxPrimitiveInfo {
  char tag[4];  // "PINF"
  uint32_t kind;
  uint32_t priority;  // the mesh's own
  const VxGeometry* geometry;
  uint32_t meshIndex;
  const VxImmMesh* immMesh;
  const VxBoundingVolume* bounds;  // as carried by the frustum test
  const VxMatrix* world;
  const VxMatrix* camera;
};

// VxHLDRenderImmMesh flags.
enum : uint32_t { vxHLD_WORLD_POSITIONS = 1, vxHLD_TEST_BOUNDS = 2 };
// VxHLDRenderScreenMesh flags.
enum : uint32_t { vxHLD_NO_CLIP = 2 };
// VxImmMesh::bounds.flags bit that makes the box usable for screen bounds.
constexpr uint32_t vxHLD_SCREEN_BOUNDS_VALID = 4;

// Also installs VxHLDSetView as the cameras' view setter and VxHLDRenderGeometry as the
// geometry frames' renderer (both removed again by the close).
int VxHLDSystemOpen();
int VxHLDSystemClose();

uint32_t VxHLDBeginScene(VxHLDriver* driver, VxTexture* target, uint32_t flags);
uint32_t VxHLDEndScene(VxHLDriver* driver);
int VxHLDBeginRender(VxHLDriver* driver, uint32_t flags);
int VxHLDEndRender();
VxHLDriver* VxHLDGetCurrentDriver();
int VxHLDIsRendering();

int VxHLDSetView(const VxCameraView* view);
int VxHLDGetView(VxCameraView* out);
// The viewport block and fog table of the active view (for the clipper and tests).
const VxHLDViewport* VxHLDGetViewport();

int VxHLDRenderGeometry(VxGeometry* geometry, const VxMatrix* world);
int VxHLDRenderImmMesh(VxImmMesh* mesh, const VxMatrix* matrix, uint32_t flags);
int VxHLDRenderScreenMesh(VxImmMesh* mesh, uint32_t flags);
int VxHLDLoadMaterialTextures(VxMaterial* material);
