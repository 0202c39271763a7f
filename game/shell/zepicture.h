// Pictures on the render driver's 2D layers: a picture file loaded into a 2D image of the
// current driver, placed as a sprite on a layer, and the sprite removed again. The loading
// cover and the loading bar are drawn this way.
#pragma once
#include <cstdint>

#include "engine/graphics/vxpicture.h"

// The extensions tried in turn in place of the name's own.
constexpr uint32_t zePICTURE_EXTENSIONS = 4;
extern const char* const zePictureExtensions[zePICTURE_EXTENSIONS];

// colourKey (0xRRGGBB, or null for none) is transparent; halve loads it at half size. The 2D
// image of the current driver in its display format, or null.
VxHLDImage* ZePictureLoad(const char* name, const uint32_t* colourKey, int halve);
// The sprite on the layer at (x, y): the image's size, or with scale = {vertical, horizontal}
// that size scaled and rounded. Null without a layer or when the driver refuses.
VxHLDSprite* ZePictureDraw(VxHLDImage* image, int32_t x, int32_t y, const float* scale,
                           uint32_t layer);
// Removes the sprite and clears the pointer; 1.
int ZePictureFree(VxHLDSprite** sprite);
