// Lens flares: world objects of the type "LensFlare" standing for a bright light source (the
// sun) at their clump's bounding-volume centre. Seen in front of the camera and on screen, a
// flare draws a row of glares along the line from the source through the screen centre and a
// halo turned around the source, as screen-space quads that fade towards the screen's edges
// and with distance. Textures and sizes come from the node's user data.
#pragma once
#include <cstdint>

#include "engine/graphics/vximmmesh.h"
#include "engine/graphics/vxmaterial.h"
#include "engine/runtime/objects/vxcameraobj.h"
#include "engine/runtime/objects/vxworldobj.h"

constexpr uint32_t vxLENSFLARE_MAX_GLARES = 8;
constexpr float vxLENSFLARE_FADE_START = 300.0f;
constexpr float vxLENSFLARE_FADE_END = 450.0f;
constexpr float vxLENSFLARE_EDGE = 0.2f;        // fraction of the screen over which flares fade
constexpr uint32_t vxLENSFLARE_MIN_ALPHA = 10;  // alpha bytes up to this draw nothing

struct VxLensFlareGlare {
  float position;  // along the line from the source through the screen centre
  float side;      // pixels
  float texSide;
  float u, v;
};

struct VxLensFlare {
  WorldObject base;
  VxCameraObject* marker;  // the camera object whose list holds the flare, or null
  VxMaterial* halo;
  float haloSide;
  VxMaterial* glare;
  uint32_t glareCount;
  VxLensFlareGlare glares[vxLENSFLARE_MAX_GLARES];
  float fadeStart, fadeEnd;
  // Of the last render.
  uint32_t visible;
  float k;  // cosine between the view direction and the direction to the source
  float screenX, screenY;
  float depth;  // view depth of the source
  float alpha;  // 0..1 after the edge and distance fades
};

// Registers "LensFlare" once (derived from the world object) and makes the shared quad,
// drawn at the render priority; 0 when either fails.
int VxLensFlareSystemOpen(uint32_t renderPriority);
int VxLensFlareSystemClose();
uint32_t VxLensFlareGetTypeId();
uint32_t VxLensFlareHandler(VxObject* object, uint32_t message, uintptr_t arg1, uintptr_t arg2);
// Flares are read and drawn for the camera object while enabled.
void VxLensFlareEnable(VxCameraObject* camera);
int VxLensFlareDisable();
// The shared quad (for checks).
const VxImmMesh* VxLensFlareGetQuad();
