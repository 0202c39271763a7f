/*
 * Pairs each driver-side 2D image and picture with an engine record, so that they can be listed
 * and torn down together. Images hang in one list on the screen manager, sprites in one list per
 * layer, and the records come from two pools the manager owns. Image and layer calls find the
 * manager through driver->screen, so the result of VxHLDScreenCreate must be stored there before
 * they work and must stay there until VxHLDScreenDestroy has finished. The usual order is screen,
 * image, layer, then sprite.
 */
#include "engine/graphics/vxpicture.h"

#include <cstring>

#include "engine/core/vxcommon.h"
#include "engine/core/vxmem.h"

namespace {

// The screen manager a 2D record belongs to, found through its driver.
VxHLDScreen* ScreenOf(const VxHLDriver* driver) {
  return driver && driver->screen && driver->screen->tag == vxHLDSCREEN_TAG ? driver->screen
                                                                            : nullptr;
}

}  // namespace

VxHLDScreen* VxHLDScreenCreate(VxHLDriver* driver) {
  if (!driver) return nullptr;
  uint32_t has2d = 0;
  if (!driver->table->GetDriverCaps(driver->context, vxDRVCAP_2D, &has2d, nullptr) || !has2d)
    return nullptr;
  auto* s = static_cast<VxHLDScreen*>(VX_MEM_ALLOCATE(sizeof(VxHLDScreen), "2D screen man"));
  if (!s) return nullptr;
  std::memset(s, 0, sizeof *s);
  s->tag = vxHLDSCREEN_TAG;
  s->imagePool = VX_MEM_MANAGER_CREATE(sizeof(VxHLDImage), 32, "2D images");
  s->spritePool = VX_MEM_MANAGER_CREATE(sizeof(VxHLDSprite), 32, "2D sprites");
  // Both pools are needed, so if one is missing the other is given back and the caller sees the
  // same null as for a driver without 2D support.
  if (!s->imagePool || !s->spritePool) {
    if (s->imagePool) VxMemManagerDestroy(s->imagePool);
    if (s->spritePool) VxMemManagerDestroy(s->spritePool);
    VxMemFree(s);
    return nullptr;
  }
  // The layers share one sprite pool. A layer's index equals its place in the array, which is the
  // number VxHLDGetLayer takes and PictureAdd receives.
  for (uint32_t i = 0; i < vxHLD_LAYER_COUNT; ++i)
    s->layers[i] = VxHLDLayer{vxHLDLAYER_TAG, i, nullptr, s->spritePool};
  return s;
}

int VxHLDScreenDestroy(VxHLDScreen** screen) {
  if (!screen || !*screen) return 1;
  VxHLDScreen* s = *screen;
  // Sprites go first, so their pictures leave the driver before the images they show are unloaded.
  for (VxHLDLayer& layer : s->layers)
    while (layer.sprites) {
      VxHLDSprite* head = layer.sprites;
      VxHLDSpriteDestroy(&head);
    }
  while (s->images) {
    VxHLDImage* head = s->images;
    VxHLDImageDestroy(&head);
    if (head) {  // refused before it was unlinked: a damaged record
      s->images = head->next;
      VxMemManagerFree(s->imagePool, head);
    }
  }
  // The pools go last because the loops above still hand records back to them.
  VxMemManagerDestroy(s->imagePool);
  VxMemManagerDestroy(s->spritePool);
  s->tag = 0;
  VxMemFree(s);
  *screen = nullptr;
  return 1;
}

VxHLDImage* VxHLDImageCreate(VxHLDriver* driver, const VxHLDImageDesc* desc) {
  VxHLDScreen* s = ScreenOf(driver);
  if (!s || !desc || !desc->image || !desc->image->levelCount || !desc->image->levels[0])
    return nullptr;
  auto* img = static_cast<VxHLDImage*>(VxMemManagerAllocate(s->imagePool));
  if (!img) return nullptr;
  const VxImage* src = desc->image;
  *img = VxHLDImage{vxHLDIMAGE_TAG, driver, 0, src->width, src->height, 0, nullptr};
  VxImageLoadDesc load{};
  if (desc->flags & vxHLDIMAGE_COLOUR_KEY) {
    load.flags = vxIMAGELOAD_COLOUR_KEY;
    load.colourKey = desc->colourKey;
  }
  load.width = src->width;
  load.height = src->height;
  load.format = src->format;
  // Only level 0 is passed to the driver; further levels of the source image are ignored.
  load.pixels = src->levels[0]->data;
  if (!driver->table->ImageLoad(driver->context, &img->handle, &load)) {
    VxMemManagerFree(s->imagePool, img);
    return nullptr;
  }
  // The record joins the list only after the driver has accepted the image, so the failure path
  // above has nothing to unlink. Appending keeps the list in creation order.
  VxHLDImage** tail = &s->images;
  while (*tail) tail = &(*tail)->next;
  *tail = img;
  return img;
}

int VxHLDImageDestroy(VxHLDImage** image) {
  if (!image || !*image) return 0;
  VxHLDImage* img = *image;
  if (img->tag != vxHLDIMAGE_TAG) return 0;
  VxHLDScreen* s = ScreenOf(img->driver);
  if (!s) {
    VxErrorReport(
        "Strange - required to destroy HLD image, though HLDsystem was not started\n"
        "How could we create it?");
    return 0;
  }
  // An image may be destroyed while sprites still show it. They lose their pointer here but stay
  // on their layers, with their driver pictures, until VxHLDSpriteDestroy.
  for (VxHLDLayer& layer : s->layers)
    for (VxHLDSprite* sp = layer.sprites; sp; sp = sp->next)
      if (sp->image == img) sp->image = nullptr;
  VxHLDriver* d = img->driver;
  // The driver's answer becomes the return value, but the record is unlinked and freed even when
  // that answer is 0.
  int result = int(d->table->ImageUnload(d->context, &img->handle));
  VxHLDImage** link = &s->images;
  while (*link && *link != img) link = &(*link)->next;
  if (*link) {
    *link = img->next;
  } else {
    VxErrorReport("HL driver image was not found in list on destroy request");
  }
  img->tag = 0;
  VxMemManagerFree(s->imagePool, img);
  *image = nullptr;
  return result;
}

VxHLDLayer* VxHLDGetLayer(VxHLDriver* driver, uint32_t layer) {
  VxHLDScreen* s = ScreenOf(driver);
  return s && layer < vxHLD_LAYER_COUNT ? &s->layers[layer] : nullptr;
}

VxHLDSprite* VxHLDSpriteCreate(VxHLDLayer* layer, VxHLDImage* image,
                               const VxPictureRect* placement) {
  if (!layer || layer->tag != vxHLDLAYER_TAG || !image || image->tag != vxHLDIMAGE_TAG ||
      !placement)
    return nullptr;
  auto* sp = static_cast<VxHLDSprite*>(VxMemManagerAllocate(layer->pool));
  if (!sp) return nullptr;
  *sp = VxHLDSprite{vxHLDSPRITE_TAG, *placement, image, 0, image->driver, layer, nullptr};
  VxHLDriver* d = image->driver;
  // Three outcomes are told apart: 0 is failure, 1 means the placement must still be sent, and
  // another non-zero value counts as success without a PictureSetRect call.
  uint32_t added = d->table->PictureAdd(d->context, image->handle, layer->index, &sp->picture);
  if (added == 0) {
    VxMemManagerFree(layer->pool, sp);
    return nullptr;
  }
  if (added == 1 && !d->table->PictureSetRect(d->context, sp->picture, &sp->placement)) {
    // The picture already exists in the driver here, so it is removed before the record holding
    // its handle is freed.
    d->table->PictureRemove(d->context, &sp->picture);
    VxMemManagerFree(layer->pool, sp);
    return nullptr;
  }
  VxHLDSprite** tail = &layer->sprites;
  while (*tail) tail = &(*tail)->next;
  *tail = sp;
  ++image->spriteCount;
  return sp;
}

int VxHLDSpriteDestroy(VxHLDSprite** sprite) {
  if (!sprite || !*sprite || (*sprite)->tag != vxHLDSPRITE_TAG) return 0;
  VxHLDSprite* sp = *sprite;
  VxHLDLayer* layer = sp->layer;
  VxHLDSprite** link = &layer->sprites;
  while (*link && *link != sp) link = &(*link)->next;
  if (*link) {
    *link = sp->next;
  } else {
    VxErrorReport("HL driver sprite was not found in list on destruction");
  }
  // The image is null if it was destroyed before the sprite, which is also why the driver is read
  // from the sprite itself below.
  if (sp->image && sp->image->spriteCount) --sp->image->spriteCount;
  VxHLDriver* d = sp->driver;
  int result = int(d->table->PictureRemove(d->context, &sp->picture));
  sp->tag = 0;
  VxMemManagerFree(layer->pool, sp);
  *sprite = nullptr;
  return result;
}
