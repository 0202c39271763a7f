/*
 * Does pixel arithmetic on locked 32-bit rasters: averaging boxes of source pixels, dropping every
 * second pixel, and writing brightness or another raster's alpha into the alpha byte. The free
 * functions do the work and the class keeps no state, so no call depends on an earlier one. Resize
 * and CombineMask first pass their inputs through ToWorking, which yields a reference to release
 * whether or not it converted anything. In both, the first negative result skips the remaining
 * steps and the references still held are released before returning.
 */
#include "v5/image/v5imageprocessor.h"

#include <algorithm>

#include "v5/core/v5client.h"
#include "v5/core/v5unknown.h"
#include "v5/image/v5blitter.h"

namespace {

constexpr uint64_t kOne = 65536;  // one source pixel in 16.16
// A byte as a channel value in 0..1: the float nearest 1/255.
constexpr float kByteScale = 0.003921569f;

// Also serves as a running sum, so a channel can exceed 1 until Scaled divides it by the total
// weight.
struct Colour {
  float c[4] = {0, 0, 0, 0};  // bytes 0..3: blue, green, red, alpha
};

void AddWeighted(Colour& sum, const uint8_t* pixel, float weight) {
  for (int i = 0; i < 4; ++i) sum.c[i] += float(pixel[i]) * kByteScale * weight;
}

Colour Scaled(const Colour& sum, float divisor) {
  Colour out;
  for (int i = 0; i < 4; ++i) out.c[i] = sum.c[i] / divisor;
  return out;
}

// Position p in 16.16 as the index of its pixel, never past the last one.
uint64_t PixelOf(uint64_t p, uint64_t last) { return std::min(p >> 16, last); }

// The average over columns x0..x1 (16.16) of one row. A box inside one column is that
// pixel, whatever its width (a huge enlargement gives boxes of no width at all).
Colour RowAverage(const uint8_t* row, uint64_t x0, uint64_t x1, uint64_t lastColumn) {
  uint64_t c0 = PixelOf(x0, lastColumn), c1 = PixelOf(x1, lastColumn);
  Colour sum;
  if (c0 == c1) {
    AddWeighted(sum, row + c0 * 4, 1.0f);
    return sum;
  }
  // The first column counts only for the part right of x0: with x0 = 98304 (1.5 pixels), c0 is 1
  // and the weight is (131072 - 98304) / 65536 = 0.5.
  AddWeighted(sum, row + c0 * 4, float((c0 + 1) * kOne - x0) / 65536.0f);
  for (uint64_t c = c0 + 1; c < c1; ++c) AddWeighted(sum, row + c * 4, 1.0f);
  AddWeighted(sum, row + c1 * 4, float(x1 - c1 * kOne) / 65536.0f);
  // The weights add up to exactly the box width, so this division gives a true average. It can't
  // divide by zero, because two different columns mean x1 is greater than x0.
  return Scaled(sum, float(x1 - x0) / 65536.0f);
}

struct Source {
  const V5RasterLock* lock;
  uint64_t lastColumn;
  uint64_t lastRow;
};

// Applies the RowAverage scheme vertically: partial first row, whole middle rows, partial last
// row, divided by the box height. A box within one row skips the weighting, which also avoids
// dividing by a height of 0.
Colour BoxAverage(const Source& s, uint64_t x0, uint64_t x1, uint64_t y0, uint64_t y1) {
  uint64_t r0 = PixelOf(y0, s.lastRow), r1 = PixelOf(y1, s.lastRow);
  if (r0 == r1) return RowAverage(s.lock->Row(uint32_t(r0)), x0, x1, s.lastColumn);
  Colour sum;
  auto addRow = [&](uint64_t r, float weight) {
    Colour row = RowAverage(s.lock->Row(uint32_t(r)), x0, x1, s.lastColumn);
    for (int i = 0; i < 4; ++i) sum.c[i] += row.c[i] * weight;
  };
  addRow(r0, float((r0 + 1) * kOne - y0) / 65536.0f);
  for (uint64_t r = r0 + 1; r < r1; ++r) addRow(r, 1.0f);
  addRow(r1, float(y1 - r1 * kOne) / 65536.0f);
  return Scaled(sum, float(y1 - y0) / 65536.0f);
}

uint8_t ToByte(float v) {
  // The cast truncates, so the small offset keeps a byte that went through kByteScale from
  // dropping by one when the float product lands just under it. It is too small to round halves
  // up: an average of 127.5 becomes 127.
  int b = static_cast<int>(v * 255.0f + 0.001953125f);
  return static_cast<uint8_t>(std::clamp(b, 0, 255));
}

// Only the depth is checked, not the exact format, because the four bytes of a pixel are averaged
// independently and come out in the same order. Colour is not weighted by alpha.
V5Result ResampleRasters(IVxRaster* destination, IVxRaster* source) {
  if (!destination || !source) return V5_E_FAIL;
  if (V5RasterFormatDepth(destination->GetFormat()) != 32 ||
      V5RasterFormatDepth(source->GetFormat()) != 32)
    return V5_E_FAIL;
  uint32_t dw = destination->GetWidth(), dh = destination->GetHeight();
  uint32_t sw = source->GetWidth(), sh = source->GetHeight();
  if (!dw || !dh || !sw || !sh) return V5_E_FAIL;
  V5RasterLock d(destination, V5_RASTER_LOCK_WRITE);
  if (d.result() < 0) return d.result();
  V5RasterLock s(source, V5_RASTER_LOCK_READ);
  if (s.result() < 0) return s.result();

  // Enlargements by 65536 times or more would give steps of 0: one position per pixel is
  // the least a box can advance.
  uint64_t stepX = std::max<uint64_t>(uint64_t(sw) * kOne / dw, 1);
  // The division rounds down, so the last box never ends beyond the source. Going from 3 rows to 2
  // gives 98304, or 1.5 source rows per box; going from 2 to 4 gives 32768, so each source row is
  // repeated twice without blending.
  uint64_t stepY = std::max<uint64_t>(uint64_t(sh) * kOne / dh, 1);
  Source src{&s, sw - 1u, sh - 1u};
  for (uint32_t y = 0; y < dh; ++y) {
    // The end is inclusive, hence the - 1. At equal sizes the step is 65536 and row 0 spans
    // 0..65535, which stays inside source row 0; without the - 1 it would reach into row 1. The
    // 64-bit step keeps the product from overflowing.
    uint64_t y0 = y * stepY, y1 = y0 + stepY - 1;
    uint8_t* out = d.Row(y);
    for (uint32_t x = 0; x < dw; ++x, out += 4) {
      uint64_t x0 = x * stepX, x1 = x0 + stepX - 1;
      Colour c = BoxAverage(src, x0, x1, y0, y1);
      for (int i = 0; i < 4; ++i) out[i] = ToByte(c.c[i]);
    }
  }
  return 0;
}

// The raster in the working format: itself with one more reference, or a converted copy.
V5Result ToWorking(IVxRaster* raster, IVxRaster** out) {
  *out = nullptr;
  if (raster->GetFormat() == V5_RASTER_ARGB32) {
    // The result is the caller's own raster here, so later writes to it show in the original. The
    // extra reference lets callers release the result the same way in both cases.
    raster->AddRef();
    *out = raster;
    return 0;
  }
  IVxBlitter* blitter = nullptr;
  V5Result r = V5CreateInstance(CLSID_VxBlitter, nullptr, 0, IID_IVxBlitter,
                                reinterpret_cast<void**>(&blitter));
  if (r < 0) return r;
  if (!blitter) return V5_E_FAIL;
  IVxRaster* working = nullptr;
  r = V5RasterNew(raster->GetWidth(), raster->GetHeight(), V5_RASTER_ARGB32, &working);
  if (r >= 0) r = blitter->Convert(working, raster);
  blitter->Release();
  if (r < 0) {
    // Creation may have succeeded before the conversion failed, so the new raster is dropped here
    // and *out stays null.
    if (working) working->Release();
    return r;
  }
  *out = working;
  return 0;
}

bool IsWorking(IVxRaster* raster) { return raster && raster->GetFormat() == V5_RASTER_ARGB32; }

V5Result MaskToAlphaOf(IVxRaster* raster) {
  if (!IsWorking(raster)) return V5_E_FAIL;
  V5RasterLock lock(raster, V5_RASTER_LOCK_READWRITE);
  if (lock.result() < 0) return lock.result();
  for (uint32_t y = 0, h = raster->GetHeight(), w = raster->GetWidth(); y < h; ++y) {
    uint8_t* p = lock.Row(y);
    // The old alpha takes no part in the maximum and the colours stay as they are: bytes 10, 200,
    // 30 give an alpha of 200.
    for (uint32_t x = 0; x < w; ++x, p += 4) p[3] = std::max({p[0], p[1], p[2]});
  }
  return 0;
}

// Sizes must match exactly, since pixels are paired by position with no scaling; CombineMask
// therefore resamples its mask beforehand.
V5Result CopyAlphaOf(IVxRaster* destination, IVxRaster* source) {
  if (!IsWorking(destination) || !IsWorking(source) ||
      destination->GetWidth() != source->GetWidth() ||
      destination->GetHeight() != source->GetHeight())
    return V5_E_FAIL;
  V5RasterLock d(destination, V5_RASTER_LOCK_WRITE);
  if (d.result() < 0) return d.result();
  V5RasterLock s(source, V5_RASTER_LOCK_READ);
  if (s.result() < 0) return s.result();
  for (uint32_t y = 0, h = destination->GetHeight(), w = destination->GetWidth(); y < h; ++y) {
    uint8_t* dp = d.Row(y);
    const uint8_t* sp = s.Row(y);
    for (uint32_t x = 0; x < w; ++x) dp[x * 4 + 3] = sp[x * 4 + 3];
  }
  return 0;
}

class CVxImageProcessor final
    : public V5RefCounted<CVxImageProcessor, V5Face<IVxImageProcessor, IID_IVxImageProcessor>> {
 public:
  V5Result Resample(IVxRaster* destination, IVxRaster* source) override {
    return ResampleRasters(destination, source);
  }

  V5Result Resize(IVxRaster* source, uint32_t width, uint32_t height, IVxRaster** out) override {
    if (!out) return V5_E_FAIL;
    *out = nullptr;
    // A side of 0 would be taken by the factory as unset and give its default size.
    if (!source || width == 0 || height == 0) return V5_E_FAIL;
    IVxRasterCreate* factory = nullptr;
    V5Result r = V5CreateInstance(CLSID_VxRasterCreate, nullptr, 0, IID_IVxRasterCreate,
                                  reinterpret_cast<void**>(&factory));
    if (r < 0) return r;
    if (!factory) return V5_E_FAIL;
    IVxRaster* working = nullptr;
    r = ToWorking(source, &working);
    // A matching size needs no resampling. The result is then the source itself if it was already
    // in the working format, otherwise the converted copy.
    if (r >= 0 && working->GetWidth() == width && working->GetHeight() == height) {
      *out = working;
      // The reference now belongs to the caller; clearing the pointer keeps the release below from
      // taking it back.
      working = nullptr;
    } else if (r >= 0) {
      IVxRaster* sized = nullptr;
      // Each step runs only if the one before succeeded, and r keeps the first failure. The size
      // and format must be set before Create, which builds the raster from them.
      if ((r = factory->SetProperty(V5_RASTER_PROP_WIDTH, width)) >= 0 &&
          (r = factory->SetProperty(V5_RASTER_PROP_HEIGHT, height)) >= 0 &&
          (r = factory->SetProperty(V5_RASTER_PROP_FORMAT, V5_RASTER_ARGB32)) >= 0 &&
          (r = factory->Create(&sized)) >= 0 && (r = ResampleRasters(sized, working)) >= 0) {
        *out = sized;
        sized = nullptr;
      }
      if (sized) sized->Release();
    }
    if (working) working->Release();
    factory->Release();
    return r < 0 ? r : 0;
  }

  V5Result HalveSquare(IVxRaster* destination, IVxRaster* source) override {
    if (!destination || !source) return V5_E_FAIL;
    uint32_t w = source->GetWidth();
    // A power of two has a single bit set, so clearing the lowest one leaves 0: 64 & 63 is 0,
    // while 48 & 47 is 32. Zero would pass that test too and is excluded separately.
    bool powerOfTwo = w != 0 && (w & (w - 1)) == 0;
    // Doubling in 64 bits keeps a huge destination side from wrapping round to a small matching
    // value.
    if (V5RasterFormatDepth(source->GetFormat()) != 32 || !powerOfTwo || source->GetHeight() != w ||
        w < 2 || uint64_t(destination->GetWidth()) * 2 != w ||
        uint64_t(destination->GetHeight()) * 2 != w ||
        V5RasterFormatDepth(destination->GetFormat()) != 32)
      return V5_E_FAIL;
    V5RasterLock s(source, V5_RASTER_LOCK_READ);
    if (s.result() < 0) return s.result();
    V5RasterLock d(destination, V5_RASTER_LOCK_WRITE);
    if (d.result() < 0) return d.result();
    for (uint32_t y = 0, half = w / 2; y < half; ++y) {
      // Keeps the top left pixel of each 2 x 2 block: destination pixel (1, 1) comes from source
      // pixel (2, 2), at byte 8 * x of its row.
      const uint8_t* sp = s.Row(2 * y);
      uint8_t* dp = d.Row(y);
      for (uint32_t x = 0; x < half; ++x) std::copy_n(sp + 8 * x, 4, dp + 4 * x);
    }
    return 0;
  }

  V5Result CombineMask(IVxRaster* image, IVxRaster* mask, IVxRaster** out) override {
    if (!out) return V5_E_FAIL;
    *out = nullptr;
    if (!image || !mask) return V5_E_FAIL;
    IVxRaster* workingImage = nullptr;
    IVxRaster* workingMask = nullptr;
    V5Result r = ToWorking(image, &workingImage);
    if (r >= 0) r = ToWorking(mask, &workingMask);
    if (r >= 0 && (workingMask->GetWidth() != workingImage->GetWidth() ||
                   workingMask->GetHeight() != workingImage->GetHeight())) {
      IVxRaster* scaled = nullptr;
      r = V5RasterNew(workingImage->GetWidth(), workingImage->GetHeight(),
                      workingImage->GetFormat(), &scaled);
      if (r >= 0) r = ResampleRasters(scaled, workingMask);
      // The unscaled mask is released even if scaling failed. The scaled one takes its place and
      // may be null when it couldn't be created, which is why the release further down tests the
      // pointer.
      workingMask->Release();
      workingMask = scaled;
    }
    // Brightness is taken after scaling. A pure red and a pure blue mask pixel averaged into one
    // give about 127 in each channel and so an alpha of 127; taking brightness first would have
    // given 255.
    if (r >= 0) r = MaskToAlphaOf(workingMask);
    if (r >= 0) r = CopyAlphaOf(workingImage, workingMask);
    if (workingMask) workingMask->Release();
    if (r < 0) {
      if (workingImage) workingImage->Release();
      return r;
    }
    *out = workingImage;
    return 0;
  }

  V5Result MaskToAlpha(IVxRaster* raster) override { return MaskToAlphaOf(raster); }

  V5Result CopyAlpha(IVxRaster* destination, IVxRaster* source) override {
    return CopyAlphaOf(destination, source);
  }

 private:
};

// Both functions below use this one table, so a class added here can be registered and created
// without other changes to them.
const V5ClassEntry kImageProcessorClasses[] = {
    {&CLSID_VxImageProcessor, 0, nullptr, 0, nullptr, V5Create<CVxImageProcessor>, "ImageProcessor",
     "Vexa.ImageProcessor.5.1", "Vexa.ImageProcessor", nullptr},
};

}  // namespace

V5Result V5ImageProcessorGetClassObject(const V5GUID& classId, const V5GUID& iid, void** out) {
  return V5GetClassObjectFromTable(kImageProcessorClasses, classId, iid, out);
}

V5Result V5RegisterImageProcessor(IVxCOM* registry) {
  return V5RegisterClassTable(kImageProcessorClasses, V5ImageProcessorGetClassObject, registry);
}
