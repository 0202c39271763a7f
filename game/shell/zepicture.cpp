/*
 * Turns a picture name into a sprite in two steps. ZePictureLoad finds and decodes a file, brings
 * it to the display's pixel format and hands it to the current driver as a 2D image; ZePictureDraw
 * then places that image on a layer of the driver it belongs to. ZePictureFree removes the sprite
 * alone, so the image stays with whoever loaded it.
 */
#include "game/shell/zepicture.h"

#include <cmath>
#include <cstring>

#include "engine/core/vxcommon.h"
#include "engine/core/vxfile.h"
#include "engine/core/vxpath.h"
#include "engine/core/vxstream.h"
#include "engine/core/vxstring.h"
#include "engine/graphics/vxdrvman.h"
#include "engine/graphics/vxgfile.h"
#include "engine/graphics/vximage.h"

const char* const zePictureExtensions[zePICTURE_EXTENSIONS] = {".jpg", ".img", ".tif", ".bmp"};

namespace {

bool Absolute(const char* path) {
  return path[0] == '\\' || path[0] == '/' || (path[0] && path[1] == ':');
}

VxImage* LoadFirst(const char* name) {
  char base[vxPATH_MAX];
  VxStringCopyN(base, name, sizeof base);
  VxStringRemoveExtension(base);
  for (const char* extension : zePictureExtensions) {
    char path[vxPATH_MAX];
    // Equal lengths are refused too, since the terminating zero needs a byte.
    if (std::strlen(base) + std::strlen(extension) >= sizeof path) return nullptr;
    std::strcpy(path, base);
    std::strcat(path, extension);
    // A full name (the menu's cover under the data folder) is read as it is: the search
    // folders take relative names only.
    VxStream* s = nullptr;
    if (Absolute(path)) {
      VxFile* file = VxFileOpenPath(path);
      s = file ? VxStreamOpen(vxSTREAM_FILE, vxSTREAM_READ, file) : nullptr;
      if (!s && file) VxFileClose(file);
    } else {
      s = VxStreamOpen(vxSTREAM_FILENAME, vxSTREAM_READ, path);
    }
    if (!s) continue;
    VxImage* image = nullptr;
    const int loaded = VxImageLoadLevels(1, &s, &image);
    VxStreamClose(s, nullptr);
    if (loaded && image) return image;
    VxImageDestroy(&image);
  }
  return nullptr;
}

}  // namespace

VxHLDImage* ZePictureLoad(const char* name, const uint32_t* colourKey, int halve) {
  VxHLDriver* driver = VxDriverManagerGetCurrentDriver();
  if (!name || !driver) return nullptr;
  VxImage* image = LoadFirst(name);
  if (!image) return nullptr;
  VxPixelFormat display{};
  // The first step that fails skips the rest, and all of them share the one clean-up.
  if ((halve && !VxImageHalve(image)) ||
      !driver->table->GetState(driver->context, vxDRVSTATE_SURFACE_DESC, &display, nullptr) ||
      !VxImageConvert(image, &display, 0)) {
    VxImageDestroy(&image);
    return nullptr;
  }
  VxHLDImageDesc desc{image, 2, 0};
  if (colourKey) {
    const VxPixelFormat rgb{24, 0, 0xFF0000, 0xFF00, 0xFF};
    desc.flags |= vxHLDIMAGE_COLOUR_KEY;
    // Must follow the conversion above, because the key is expressed in the image's format at this
    // point. The mask drops the top byte: 0xFF00FF00 becomes 0x00FF00.
    VxImageConvertPixel(*colourKey & 0xFFFFFF, &rgb, &desc.colourKey, &image->format);
  }
  VxHLDImage* result = VxHLDImageCreate(driver, &desc);
  VxImageDestroy(&image);
  return result;
}

VxHLDSprite* ZePictureDraw(VxHLDImage* image, int32_t x, int32_t y, const float* scale,
                           uint32_t layer) {
  if (!image) return nullptr;
  VxHLDLayer* on = VxHLDGetLayer(image->driver, layer);
  if (!on) return nullptr;
  int32_t width = int32_t(image->width), height = int32_t(image->height);
  if (scale) {
    // Adding a half before cutting rounds to nearest: 101 wide at 0.5 gives 51.
    width = int32_t(std::trunc(float(image->width) * scale[1] + 0.5f));
    height = int32_t(std::trunc(float(image->height) * scale[0] + 0.5f));
  }
  // Both x edges come before the y edges: x 10 and width 51 give 10, 61.
  const VxPictureRect placement{1, x, x + width, y, y + height};
  return VxHLDSpriteCreate(on, image, &placement);
}

int ZePictureFree(VxHLDSprite** sprite) {
  if (sprite && *sprite) VxHLDSpriteDestroy(sprite);
  if (sprite) *sprite = nullptr;
  return 1;
}
