// 2D images and pictures of the built-in driver. An image is a system-memory surface in the
// screen's pixel format; when first drawn it gets a copy in video memory, rebuilt when lost
// and evicted least recently drawn first when video memory runs out. A picture shows an
// image in a rectangle on one of three layers; the layer of the present mode is drawn onto
// the back buffer after the 3D scene (present mode 2) or alone on a cleared screen (present
// mode 1, the refresh). Handles are records of the manager's lists: a word naming no record
// is refused, never read.
#pragma once
#include <cstdint>

#include "engine/driver/vxd3ddriver.h"

constexpr uint32_t vxD3D_IMAGE_MANAGER_TAG = 0x11111199;
constexpr uint32_t vxD3D_IMAGE_TAG = 0x990033;
constexpr uint32_t vxD3D_PICTURE_TAG = 0x66557799;
constexpr uint32_t vxD3D_LAYER_COUNT = 3;
static_assert(vxD3D_PRESENT_MODE_SCENE < vxD3D_LAYER_COUNT, "each present mode names a layer");
// The draw stamp of an image whose video copy was evicted.
constexpr uint32_t vxD3D_STAMP_EVICTED = 0x7FFFFFFF;
constexpr uint32_t vxD3D_VIDEO_COPY_TRIES = 10;

// Image flags.
enum : uint32_t {
  vxD3DIMG_COLOUR_KEY = 2,
  vxD3DIMG_UNLOADED = 0x100,  // the loader's reference is gone; pictures still hold it
};

struct VxD3dImage {
  uint32_t tag;         // vxD3D_IMAGE_TAG
  uint32_t references;  // 1 for the loader, 1 per picture
  uint32_t flags;
  uint32_t width, height;  // the image's own size, which pictures show
  uint32_t surfaceWidth;   // width rounded up to the blit alignment
  plat::gfx::Surface* system;
  plat::gfx::Surface* video;  // null when none
  uint32_t stamp;             // the draw counter when last drawn
  VxD3dImage* next;
};

struct VxD3dPicture {
  uint32_t tag;  // vxD3D_PICTURE_TAG
  VxD3dImage* image;
  VxPictureRect rect;  // after PictureAdd {1, -2, -1, -2, -1}: off the screen
  uint32_t layer;
  VxD3dPicture* next;
};

struct VxD3dImageManager {
  uint32_t tag;  // vxD3D_IMAGE_MANAGER_TAG
  VxD3dImage* images;
  VxD3dPicture* layers[vxD3D_LAYER_COUNT];
  uint32_t formatKnown;
  VxPixelFormat screenFormat;
  plat::gfx::PixelFormat surfaceFormat;
  uint32_t stampCounter;
  uint32_t videoCopiesAllowed;
};

// At device start: empty lists; video copies allowed when a 64 x 32 screen-format surface can
// be made in video memory. 0 (reported) when memory runs out.
uint32_t VxD3dImageManagerCreate(VxD3dContext* context);
// At device stop: every picture and image goes, whatever references are left.
void VxD3dImageManagerDestroy(VxD3dContext* context);

// The table entries. Each answers 1 or 0; a handle word given as a pointer is cleared on
// the way out of ImageLoad failures, ImageUnload and PictureRemove.
uint32_t VxD3dImageLoad(VxD3dContext* context, VxDriverHandle* image, const VxImageLoadDesc* desc);
uint32_t VxD3dImageUnload(VxD3dContext* context, VxDriverHandle* image);
uint32_t VxD3dPictureAdd(VxD3dContext* context, VxDriverHandle image, uint32_t layer,
                         VxDriverHandle* picture);
uint32_t VxD3dPictureRemove(VxD3dContext* context, VxDriverHandle* picture);
uint32_t VxD3dPictureSetRect(VxD3dContext* context, VxDriverHandle picture,
                             const VxPictureRect* rect);
uint32_t VxD3dPictureMoveTo(VxD3dContext* context, VxDriverHandle picture, int32_t x, int32_t y);

// The records behind handle words; null for a word naming none.
VxD3dImage* VxD3dImageFromHandle(VxD3dContext* context, VxDriverHandle image);
VxD3dPicture* VxD3dPictureFromHandle(VxD3dContext* context, VxDriverHandle picture);

// Draws the pictures of a layer in list order into the back buffer; 1 when none failed.
uint32_t VxD3dImageDrawLayer(VxD3dContext* context, uint32_t layer);
// Releases every video copy (leaving present mode 1, a lost primary, a screen-size change).
void VxD3dImageDropVideoCopies(VxD3dContext* context);
// Present mode 1: the back buffer cleared, the current layer's pictures drawn, presented.
void VxD3dImageRefresh2DLayer(VxD3dContext* context);
