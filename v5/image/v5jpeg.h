// The JPEG codec (unit "RasterRWJpeg"): reads a JPEG file from a byte stream into a new 24-bit
// raster (bytes red, green, blue) and writes 24-bit and 32-bit rasters as baseline JPEG files
// at the codec's quality (property 1, 0 to 100, 75 at creation). The coding is libjpeg's; two
// adapters connect it to IVxStream, and every libjpeg error returns to the codec as a result.
#pragma once
#include <cstdint>

#include "v5/image/v5rasterrw.h"

inline constexpr V5GUID CLSID_VxRasterRWJpeg =
    V5GuidLiteral("{98ACC5AC-820C-11D2-8685-00C04F7963BA}");

// Codec property: the quality of later writes.
inline constexpr uint32_t V5_JPEG_PROP_QUALITY = 1;
inline constexpr uint32_t V5_JPEG_DEFAULT_QUALITY = 75;

// A progressive file may hold at most this many scans; each costs a pass over the image.
inline constexpr int V5_JPEG_MAX_SCANS = 1000;
// The most working memory libjpeg may take for one image (whole-image buffers included).
inline constexpr long V5_JPEG_MAX_MEMORY = 512L << 20;

// Unit "RasterRWJpeg": class CLSID_VxRasterRWJpeg in category CATID_VxRasterRW.
V5Result V5RegisterRasterRWJpeg(IVxCOM* registry);
V5Result V5RasterRWJpegGetClassObject(const V5GUID& classId, const V5GUID& iid, void** out);
