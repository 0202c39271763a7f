// Water reflections: an already mirrored copy of the course (a world file of its own) is
// rendered every frame from the player's camera by "DriverSw16" into a small 16-bit buffer,
// smoothed into the reflection texture, and the water drawn with that texture, its texture
// coordinates replaced by each water vertex's place on the screen (the waves modifier
// "Waves reflections"). Without "DriverSw16", or when any resource cannot be made, the
// reflections stay off: the start and the per-frame render then do nothing and succeed.
#pragma once
#include <cstdint>

#include "engine/graphics/vxframe.h"
#include "engine/graphics/vximage.h"
#include "engine/toolkits/water/vxwaves.h"

constexpr uint32_t vxREFLECTIONS_MAX_SIDE = 128;
constexpr uint32_t vxREFLECTIONS_MODIFIER_ID = 1;
constexpr uint32_t vxREFLECTIONS_NAME_SIZE = 260;

// What the game hands to the start of a course, in this order.
struct VxReflectionsStartDesc {
  char worldFile[vxREFLECTIONS_NAME_SIZE];  // the reflection world; need not be terminated
  VxFrame* camera;                          // the game's camera frame
  uint32_t background;                      // 0xFFRRGGBB
  uint32_t flatColour;                      // of the reflected geometry
};

// Makes the texture, the software device, the camera and the material; the reflections are on
// only when all four were made (else what was made is given back). 1 when on.
int VxReflectionsOpen();
// Per course: the software driver draws untextured in the flat colour, the reflection world is
// loaded, the camera takes the game camera's view window and distances, the backdrop the
// background, the modifier is registered and the water takes the reflections material. 0 when
// the world cannot be loaded or the modifier not registered; 1 (doing nothing) while off.
int VxReflectionsStart(const VxReflectionsStartDesc* desc);
// The reflection of this frame from the camera frame; 0 when the texture cannot be locked (it
// keeps the last picture); 1 (doing nothing) while off or before a start.
int VxReflectionsRender(VxFrame* camera);
// Gives everything back; the software device stays started. 1.
int VxReflectionsClose();
int VxReflectionsIsOn();
// The side of the reflection texture (0 while off).
uint32_t VxReflectionsGetSide();
struct VxTexture;
VxTexture* VxReflectionsGetTexture();
struct VxMaterial;
VxMaterial* VxReflectionsGetMaterial();

// Each pixel of the inner rows becomes the mean of its eight neighbours, per 5-6-5 channel
// (the eight summed and shifted right by 3); the first and last rows are copied, and at the
// first and last column the missing neighbours repeat the edge pixel. Destination rows are
// width pixels apart. 0 for a format that is not 5-6-5 or a null buffer.
int VxReflectionsSmooth(const VxPixelFormat* format, uint32_t width, uint32_t height,
                        const uint16_t* source, uint16_t* destination);

// The "Waves reflections" modifier: at the drawing stage every water vertex takes u, v from
// the active camera's projection of its undisplaced grid place (0, 0.9 when behind the near
// plane). Every message answers 1.
uint32_t VxReflectionsModifier(VxWavesSurface* surface, uint32_t message, void* a, void* b);
