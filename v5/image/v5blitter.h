// The blitter (unit "Blitter"): copies pixels between rasters and converts them between pixel
// formats: whole-raster copy and conversion, rectangle fill, clipped rectangle copy with the
// source's colour key, and conversion of single colour values. Every conversion between 16-
// and 32-bit formats follows one table of channel layouts; 24-bit and 8-bit (palette) sources
// have rules of their own.
#pragma once
#include <cstdint>

#include "v5/image/v5raster.h"

inline constexpr V5Result V5_E_BLIT_SIZE = static_cast<V5Result>(0x80290001u);
inline constexpr V5Result V5_E_BLIT_DEPTH = static_cast<V5Result>(0x80290002u);
inline constexpr V5Result V5_E_BLIT_FORMAT = static_cast<V5Result>(0x80290003u);
inline constexpr V5Result V5_E_BLIT_PALETTE = static_cast<V5Result>(0x80290004u);

struct IVxBlitter : IUnknown {
  // Raw copy of the pixels (and of the palettes) between rasters of one size and depth.
  virtual V5Result Copy(IVxRaster* destination, IVxRaster* source) = 0;
  // Copy with format conversion between rasters of one size.
  virtual V5Result Convert(IVxRaster* destination, IVxRaster* source) = 0;
  // The colour is in the working format; the rectangle (null: all) is clipped to the raster.
  virtual V5Result Fill(IVxRaster* raster, const V5RasterRect* rect, const uint32_t* colour) = 0;
  // A working-format colour as a pixel value of the format.
  virtual V5Result ConvertColour(const uint32_t* colour, V5RasterFormat format,
                                 uint32_t* value) = 0;
  // A pixel value of the format as the bytes blue, green, red, alpha (255 without alpha).
  virtual V5Result UnpackColour(uint32_t value, V5RasterFormat format, uint8_t* bytes) = 0;
  virtual V5Result BlitRect(IVxRaster* destination, const V5RasterRect* destinationRect,
                            IVxRaster* source, const V5RasterRect* sourceRect) = 0;
  // Kept for its place in the table; always V5_E_FAIL.
  virtual V5Result Unused(uintptr_t, uintptr_t, uintptr_t) = 0;

 protected:
  ~IVxBlitter() = default;
};

// Unit "Blitter": class CLSID_VxBlitter.
V5Result V5RegisterBlitter(IVxCOM* registry);
V5Result V5BlitterGetClassObject(const V5GUID& classId, const V5GUID& iid, void** out);
