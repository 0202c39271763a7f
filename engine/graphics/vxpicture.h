// 2D output of a driver that supports it: the screen manager a device start creates, the
// images loaded into the driver as 2D images and the sprites (pictures) that show them on
// three layers in front of or behind the 3D scene. Stopping the device destroys them all.
#pragma once
#include <cstdint>

#include "engine/graphics/vxhldriver.h"

constexpr uint32_t vxHLDSCREEN_TAG = 0x77778888;
constexpr uint32_t vxHLDLAYER_TAG = 0x7788;
constexpr uint32_t vxHLDIMAGE_TAG = 0x77000088;
constexpr uint32_t vxHLDSPRITE_TAG = 0x770088;
constexpr uint32_t vxHLD_LAYER_COUNT = 3;

struct VxMemManager;
struct VxHLDSprite;

struct VxHLDImage {
  uint32_t tag;
  VxHLDriver* driver;
  VxDriverHandle handle;
  uint32_t width;
  uint32_t height;
  uint32_t spriteCount;
  VxHLDImage* next;
};

struct VxHLDLayer {
  uint32_t tag;
  uint32_t index;  // passed to the driver
  VxHLDSprite* sprites;
  VxMemManager* pool;
};

struct VxHLDSprite {
  uint32_t tag;
  VxPictureRect placement;
  VxHLDImage* image;  // null once the image is destroyed
  VxDriverHandle picture;
  VxHLDriver* driver;
  VxHLDLayer* layer;
  VxHLDSprite* next;
};

struct VxHLDScreen {
  uint32_t tag;
  VxHLDImage* images;
  VxMemManager* imagePool;
  VxMemManager* spritePool;
  VxHLDLayer layers[vxHLD_LAYER_COUNT];
};

enum : uint32_t { vxHLDIMAGE_COLOUR_KEY = 1 };

struct VxHLDImageDesc {
  VxImage* image;
  uint32_t flags;
  uint32_t colourKey;
};

VxHLDScreen* VxHLDScreenCreate(VxHLDriver* driver);
int VxHLDScreenDestroy(VxHLDScreen** screen);
VxHLDImage* VxHLDImageCreate(VxHLDriver* driver, const VxHLDImageDesc* desc);
int VxHLDImageDestroy(VxHLDImage** image);
VxHLDLayer* VxHLDGetLayer(VxHLDriver* driver, uint32_t layer);
VxHLDSprite* VxHLDSpriteCreate(VxHLDLayer* layer, VxHLDImage* image,
                               const VxPictureRect* placement);
int VxHLDSpriteDestroy(VxHLDSprite** sprite);
