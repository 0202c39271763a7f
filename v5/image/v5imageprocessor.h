// The image processor (unit "ImageProcessor"): operations on the working format
// V5_RASTER_ARGB32: box-filter resampling of one raster into another in 16.16 fixed point,
// resizing into a new working-format raster, halving a square power-of-two raster, and turning
// a mask image's brightness into another image's alpha. Meant for load-time preparation.
#pragma once
#include <cstdint>

#include "v5/image/v5raster.h"

struct IVxImageProcessor : IUnknown {
  // Both 32 bits per pixel; the whole destination from the whole source.
  virtual V5Result Resample(IVxRaster* destination, IVxRaster* source) = 0;
  // A working-format raster of the size; the source itself (one more reference) when it is
  // already one of that size.
  virtual V5Result Resize(IVxRaster* source, uint32_t width, uint32_t height, IVxRaster** out) = 0;
  // A 32-bit square, a power of two of at least 2 wide, point-sampled into half its size.
  virtual V5Result HalveSquare(IVxRaster* destination, IVxRaster* source) = 0;
  // The image in the working format with the mask's brightness as alpha; a working-format
  // image is changed in place and handed out again.
  virtual V5Result CombineMask(IVxRaster* image, IVxRaster* mask, IVxRaster** out) = 0;
  // Alpha becomes the brightest of the three colour bytes.
  virtual V5Result MaskToAlpha(IVxRaster* raster) = 0;
  virtual V5Result CopyAlpha(IVxRaster* destination, IVxRaster* source) = 0;

 protected:
  ~IVxImageProcessor() = default;
};

// Unit "ImageProcessor": class CLSID_VxImageProcessor.
V5Result V5RegisterImageProcessor(IVxCOM* registry);
V5Result V5ImageProcessorGetClassObject(const V5GUID& classId, const V5GUID& iid, void** out);
