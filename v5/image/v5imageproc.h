// The image-process facade (unit "Image Process"): one interface over the image operations.
// Each call creates its worker (blitter, image processor, raster factory or by-name reader),
// calls it and releases it; the workers' own failure codes are flattened to V5_E_FAIL. Every
// raster keeps one facade for its Fill and Blit.
#pragma once
#include <cstdint>

#include "v5/image/v5raster.h"

struct IVxStorage;

// The by-name reader and writer (class CLSID_VxRasterReadWrite), a unit of its own; the
// facade reaches it through this interface.
struct IVxRasterReadWrite : IUnknown {
  virtual V5Result Read(IVxStorage* storage, const char* path, IVxRasterCreate* factory,
                        IVxRaster** out) = 0;
  virtual V5Result Write(IVxStorage* storage, const char* path, IVxRaster* raster) = 0;
  virtual V5Result ReadConverted(IVxStorage* storage, const char* path, IVxRasterCreate* factory,
                                 IVxRaster** out) = 0;

 protected:
  ~IVxRasterReadWrite() = default;
};

struct IVxImageProc : IUnknown {
  virtual V5Result Convert(IVxRaster* destination, IVxRaster* source) = 0;
  virtual V5Result Copy(IVxRaster* destination, IVxRaster* source) = 0;
  virtual V5Result Resample(IVxRaster* destination, IVxRaster* source) = 0;
  virtual V5Result Resize(IVxRaster* source, uint32_t width, uint32_t height, IVxRaster** out) = 0;
  virtual V5Result HalveSquare(IVxRaster* destination, IVxRaster* source) = 0;
  virtual V5Result CombineMask(IVxRaster* image, IVxRaster* mask, IVxRaster** out) = 0;
  virtual V5Result MaskToAlpha(IVxRaster* raster) = 0;
  virtual V5Result CopyAlpha(IVxRaster* destination, IVxRaster* source) = 0;
  // A raster factory owned by the caller; the creation's own result.
  virtual V5Result CreateRasterFactory(IVxRasterCreate** out) = 0;
  virtual V5Result Fill(IVxRaster* raster, const V5RasterRect* rect, const uint32_t* colour) = 0;
  virtual V5Result ConvertColour(const uint32_t* colour, V5RasterFormat format,
                                 uint32_t* value) = 0;
  virtual V5Result BlitRect(IVxRaster* destination, const V5RasterRect* destinationRect,
                            IVxRaster* source, const V5RasterRect* sourceRect) = 0;
  // By name: the reader's creation failure or its negative result is passed on unchanged.
  virtual V5Result Read(IVxStorage* storage, const char* path, IVxRasterCreate* factory,
                        IVxRaster** out) = 0;
  virtual V5Result Write(IVxStorage* storage, const char* path, IVxRaster* raster) = 0;

 protected:
  ~IVxImageProc() = default;
};

// Unit "Image Process": class CLSID_VxStdImageProc.
V5Result V5RegisterImageProcess(IVxCOM* registry);
V5Result V5ImageProcessGetClassObject(const V5GUID& classId, const V5GUID& iid, void** out);
