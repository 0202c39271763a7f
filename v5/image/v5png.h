// The PNG codec (unit "RasterRWPng"): reads RGB, palette, grey-and-alpha and RGBA PNG files
// from a byte stream into 32-bit rasters (or 8-bit indexed ones with a 256 x 1 palette
// raster), and writes 8-bit indexed and 32-bit rasters as PNG files with a "Software" text
// chunk, optionally Adam7-interlaced (property 2). The coding is libpng's; its errors, short
// reads and short writes come back to the codec as V5_E_FAIL.
#pragma once
#include <cstdint>

#include "v5/image/v5rasterrw.h"

inline constexpr V5GUID CLSID_VxRasterRWPng =
    V5GuidLiteral("{2CB5FB4B-6C59-11D4-A615-00600860F6D7}");

// Codec property: the interlace method of later writes (0 none, 1 Adam7).
inline constexpr uint32_t V5_PNG_PROP_INTERLACE = 2;

// The text chunk of every written file.
inline constexpr const char* V5_PNG_TEXT_KEY = "Software";
inline constexpr const char* V5_PNG_TEXT = "Vexa 5";

// Limits on what a read accepts: each side (the raster factory's), the bytes of one
// ancillary chunk, and the number of ancillary chunks kept.
inline constexpr uint32_t V5_PNG_MAX_CHUNK_BYTES = 8u << 20;
inline constexpr uint32_t V5_PNG_MAX_CACHED_CHUNKS = 128;

// Unit "RasterRWPng": class CLSID_VxRasterRWPng in category CATID_VxRasterRW.
V5Result V5RegisterRasterRWPng(IVxCOM* registry);
V5Result V5RasterRWPngGetClassObject(const V5GUID& classId, const V5GUID& iid, void** out);
