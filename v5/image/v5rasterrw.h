// The raster-codec interface (IVxRasterRW) and its category: a codec reads an image file from
// a byte stream into a new raster and writes a raster to a byte stream, and names the file
// extensions it answers to. The by-name reader finds every codec through the category.
#pragma once
#include <cstdint>

#include "v5/core/v5stream.h"
#include "v5/image/v5raster.h"

inline constexpr V5GUID CATID_VxRasterRW = V5GuidLiteral("{E72E65E4-9A60-11D2-868E-00C04F7963BA}");
inline constexpr const char* V5_CATEGORY_RASTERRW_DESCRIPTION = "Vexa RasterRW";
// Never given one: the version-5 UUID of the name in the OID namespace.
inline constexpr V5GUID IID_IVxRasterRW = V5GuidLiteral("{EF5E7C57-450F-535E-951A-B50F51DAF048}");

// Extensions are short, lower-case texts; a buffer this size holds any of them.
constexpr uint32_t V5_RASTERRW_EXTENSION_SIZE = 16;

struct IVxRasterRW : IUnknown {
  // Size and format from the file's header; the stream is put back at its start.
  virtual V5Result QueryInfo(IVxStream* stream, uint32_t* width, uint32_t* height,
                             V5RasterFormat* format) = 0;
  // A new raster made by the factory (whose description the codec sets) with the pixels.
  virtual V5Result Read(IVxStream* stream, IVxRasterCreate* factory, IVxRaster** out) = 0;
  virtual V5Result Write(IVxStream* stream, IVxRaster* raster) = 0;
  virtual uint32_t ExtensionCount() = 0;
  // Copies the extension with its terminator; V5_E_FAIL for an index past the count or a
  // buffer too small.
  virtual V5Result GetExtension(uint32_t index, char* buffer, uint32_t size) = 0;
  virtual V5Result SetProperty(uint32_t id, uint32_t value) = 0;
  virtual V5Result GetProperty(uint32_t id, uint32_t* value) = 0;

 protected:
  ~IVxRasterRW() = default;
};

// Copies a codec's extension text into the caller's buffer (the codecs' GetExtension).
inline V5Result V5RasterRWCopyExtension(const char* extension, char* buffer, uint32_t size) {
  if (!buffer) return V5_E_FAIL;
  uint32_t n = 0;
  while (extension[n]) ++n;
  if (n >= size) return V5_E_FAIL;
  for (uint32_t i = 0; i <= n; ++i) buffer[i] = extension[i];
  return 0;
}
