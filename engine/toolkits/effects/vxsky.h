// The sky: one object drawing a square dome of triangles around the active camera, its
// height a product of two half sines rising from a minimum at the edges to a maximum in the
// middle, with one texture that may drift in u. An optional second dome, mirrored below the
// camera, is the sky's reflection. The parameters are the rows of the table section
// "[SkySin section]"; the dome is drawn from one camera object's render list without
// writing depth, so the scene covers it.
#pragma once
#include <cstdint>

#include "engine/core/vxalgebra.h"
#include "engine/graphics/vximmmesh.h"
#include "engine/runtime/objects/vxcameraobj.h"
#include "engine/runtime/objects/vxobject.h"

constexpr uint32_t vxSKYSIN_TAG = 0x99998888;
constexpr uint32_t vxSKYSIN_NAME_SIZE = 16;  // texture names; a full one has no terminator
// Segments per side; the vertex indices of the dome are 16-bit.
constexpr uint32_t vxSKYSIN_MAX_SEGMENTS = 255;
// The message that draws the reflection dome (nothing in the engine sends it).
constexpr uint32_t vxSKYSIN_MSG_RENDER_REFLECTION = 256;

// The creation record, 32-bit words in this order (0 where the table has no row).
struct VxSkySinParams {
  uint32_t tag;  // vxSKYSIN_TAG
  uint32_t renderPriority;
  uint32_t cameraId;
  uint32_t reflection;                             // 1: the mirrored dome too
  float side;                                      // "SkySideInMeters"
  uint32_t segments;                               // "SkyNumberSegments"
  float maxTexCoord;                               // "SkyMaxTexCoord"
  float textureSpeed;                              // "SkyTextureSpeed", u units a millisecond
  float minHeight;                                 // "SkyMinHeight"
  float maxHeight;                                 // "SkyMaxHeight"
  char textureName[vxSKYSIN_NAME_SIZE];            // "SkyTextureName"
  char reflectionTextureName[vxSKYSIN_NAME_SIZE];  // "SkyReflectionTextureName"
  float opacity;                                   // "SkyOpacity"
  uint32_t colour;                                 // "SkyColor", 0xFFRRGGBB
  uint32_t specular;                               // "SkySpecular", 0xFFRRGGBB
};

struct VxSkySinObject {
  VxObject header;
  VxImmMesh* reflection;  // or null
  VxImmMesh* dome;
  uint32_t cameraId;
  VxCameraObject* camera;  // null until the first update
  VxMatrix matrix;         // its translation follows the active camera
  uint32_t stepTime;       // engine milliseconds of the last texture step
  float textureSpeed;
};

// Registers "SkySinObj" once; 0 when the object runtime refuses it.
int VxSkySinSystemOpen();
int VxSkySinSystemClose();
uint32_t VxSkySinGetTypeId();
uint32_t VxSkySinHandler(VxObject* object, uint32_t message, uintptr_t arg1, uintptr_t arg2);

// Fills the record from the table section; 0 when no table holds "[SkySin section]".
int VxSkySinReadParams(VxSkySinParams* params);
// Creates the course sky from the table and makes it current (reporting "Sky object couldn't
// be created" when that fails); 1 in every case, and the animation runs.
int VxSkySinCreate(uint32_t cameraId, uint32_t renderPriority, uint32_t reflection);
// The current sky, null when there is none.
VxSkySinObject* VxSkySinGetCurrent();
// Stop and resume the drift; the paused time does not count.
void VxSkySinPause();
void VxSkySinResume();
