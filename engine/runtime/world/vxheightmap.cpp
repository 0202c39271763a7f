/*
 * Turns an image file into a shared grid of 8-bit heights. A load first looks through the list of
 * maps already held; on a miss the file is read, reduced to one byte a sample and copied into
 * memory the map owns, and the image is destroyed before the map is returned. The list in g is
 * shared state without locking, and loads are refused until the system has been opened. A release
 * that gives up the last reference unlinks and frees the map.
 */
#include "engine/runtime/world/vxheightmap.h"

#include <strings.h>
#include <cstring>

#include "engine/core/vxcommon.h"
#include "engine/core/vxmem.h"
#include "engine/core/vxstream.h"
#include "engine/graphics/vxgfile.h"
#include "engine/graphics/vximage.h"

namespace {

struct HeightMaps {
  bool open = false;
  VxHeightMap* head = nullptr;
};
HeightMaps g;

// A map without prev is the head, so g.head moves on instead. The loops that free g.head until it
// is null depend on this.
void Unlink(VxHeightMap* m) {
  if (m->prev)
    m->prev->next = m->next;
  else
    g.head = m->next;
  if (m->next) m->next->prev = m->prev;
  m->next = m->prev = nullptr;
}

void Free(VxHeightMap* m) {
  Unlink(m);
  if (m->heights) VxMemFree(m->heights);
  VxMemFree(m);
}

const char* BaseName(const char* name) {
  const char* slash = std::strrchr(name, '\\');
  return slash ? slash + 1 : name;
}

// The caller owns the returned image. A load that reports failure may still have left an image
// behind, which is destroyed here.
VxImage* ReadImage(const char* fileName) {
  VxStream* s = VxStreamOpen(vxSTREAM_FILENAME, vxSTREAM_READ, const_cast<char*>(fileName));
  if (!s) {
    VxErrorReport("Height map: unable to open \"%s\"", fileName);
    return nullptr;
  }
  VxImage* image = nullptr;
  int ok = VxGraphicsFormatLoad(s, &image);
  VxStreamClose(s, nullptr);
  if (!ok || !image) {
    VxErrorReport("Height map: \"%s\" is not a readable image", fileName);
    if (image) VxImageDestroy(&image);
    return nullptr;
  }
  return image;
}

// The image as one byte a sample: 8-bit images as they are, others through 888 as the mean
// of the three channels (the 8-bit palettised format has no channels to convert into).
VxImage* EightBit(VxImage* image) {
  if (image->flags & vxIMAGE_PASS_THROUGH || image->levelCount == 0 || !image->levels[0])
    return nullptr;
  if (image->format.bitsPerPixel == 8) {
    // The extra reference lets the caller destroy its source and the result separately, whether or
    // not they are the same image.
    VxImageAddRef(image);
    return image;
  }
  VxPixelFormat rgb;
  VxPixelFormatGetStandard(vxPIXFMT_888, &rgb);
  VxImage* copy = nullptr;
  if (!VxImageConvertCopy(image, &copy, &rgb, 0) || !copy) return nullptr;
  VxPixelFormat pal;
  VxPixelFormatGetStandard(vxPIXFMT_PAL8, &pal);
  VxImage* grey = VxImageCreate(image->width, image->height, 1, &pal);
  if (!grey) {
    VxImageDestroy(&copy);
    return nullptr;
  }
  const uint8_t* src = copy->levels[0]->data;
  uint8_t* dst = grey->levels[0]->data;
  // The product is taken in 64 bits and both buffers are measured against it before the loop,
  // which reads three bytes and writes one per sample. A pixel of 30, 60, 90 gives 180 / 3 = 60.
  uint64_t n = uint64_t(image->width) * image->height;
  if (copy->levels[0]->size < n * 3 || grey->levels[0]->size < n) {
    VxImageDestroy(&copy);
    VxImageDestroy(&grey);
    return nullptr;
  }
  for (uint64_t i = 0; i < n; ++i)
    dst[i] = uint8_t((uint32_t(src[3 * i]) + src[3 * i + 1] + src[3 * i + 2]) / 3);
  VxImageDestroy(&copy);
  return grey;
}

}  // namespace

int VxHeightMapSystemOpen() {
  while (g.head) Free(g.head);
  g.open = true;
  return 1;
}

int VxHeightMapSystemClose() {
  while (g.head) Free(g.head);
  g = HeightMaps{};
  return 1;
}

uint32_t VxHeightMapGetCount() {
  uint32_t n = 0;
  for (VxHeightMap* m = g.head; m; m = m->next) ++n;
  return n;
}

VxHeightMap* VxHeightMapLoad(const char* fileName, uint32_t wrap) {
  if (!g.open) {
    VxErrorReport("Height map: the module is not open");
    return nullptr;
  }
  if (!fileName) return nullptr;
  const char* key = BaseName(fileName);
  if (std::strlen(key) > vxHEIGHTMAP_NAME_MAX) {
    VxErrorReport("Height map: the name \"%s\" is longer than %u characters", key,
                  vxHEIGHTMAP_NAME_MAX);
    return nullptr;
  }
  for (VxHeightMap* m = g.head; m; m = m->next) {
    if (strcasecmp(m->name, key) == 0) {
      ++m->refCount;
      return m;
    }
  }
  VxImage* image = ReadImage(fileName);
  if (!image) return nullptr;
  VxImage* bytes = EightBit(image);
  VxImageDestroy(&image);
  if (!bytes) {
    VxErrorReport("Height map: \"%s\" cannot be converted to 8 bits", fileName);
    return nullptr;
  }
  const uint32_t w = bytes->width, h = bytes->height;
  // With wrap a 4 by 3 image needs 4 rows of 5 bytes, 20 in all; without it 12. The total is kept
  // in 64 bits so that the limit can be tested before it is narrowed for the allocation.
  const uint64_t rowOut = uint64_t(w) + (wrap ? 1 : 0);
  const uint64_t total = rowOut * (uint64_t(h) + (wrap ? 1 : 0));
  VxHeightMap* m = nullptr;
  if (w == 0 || h == 0 || bytes->levels[0]->size < uint64_t(w) * h || total > 0xFFFFFFF0u ||
      !(m = static_cast<VxHeightMap*>(
            VX_MEM_ALLOCATE(sizeof(VxHeightMap), "height map structure")))) {
    VxErrorReport("Height map: unable to hold \"%s\"", fileName);
    VxImageDestroy(&bytes);
    return nullptr;
  }
  std::memset(m, 0, sizeof *m);
  m->heights = static_cast<uint8_t*>(VX_MEM_ALLOCATE(uint32_t(total), "heghts array"));
  if (!m->heights) {
    VxErrorReport("Height map: unable to hold \"%s\"", fileName);
    VxMemFree(m);
    VxImageDestroy(&bytes);
    return nullptr;
  }
  const uint8_t* src = bytes->levels[0]->data;
  for (uint32_t y = 0; y < h; ++y) {
    uint8_t* row = m->heights + y * rowOut;
    std::memcpy(row, src + uint64_t(y) * w, w);
    if (wrap) row[w] = row[0];
  }
  // Runs after the rows have their wrap byte, so the copy includes it and the corner repeats the
  // very first sample.
  if (wrap) std::memcpy(m->heights + uint64_t(h) * rowOut, m->heights, rowOut);
  VxImageDestroy(&bytes);
  m->wrap = wrap;
  m->refCount = 1;
  std::strcpy(m->name, key);
  m->width = w;
  m->height = h;
  m->next = g.head;
  if (g.head) g.head->prev = m;
  g.head = m;
  return m;
}

// While other references remain the caller's pointer is left as it was, though its reference is
// gone.
int VxHeightMapRelease(VxHeightMap** map) {
  if (!map || !*map) return 1;
  VxHeightMap* m = *map;
  if (m->refCount > 1) {
    --m->refCount;
    return 1;
  }
  Free(m);
  *map = nullptr;
  return 1;
}
