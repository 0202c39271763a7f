// Raster read and write by file name (unit "RasterReadWrite"): the codec is chosen by the
// file's extension among every codec of the CATID_VxRasterRW category, a name without one is
// tried with each codec's extensions in turn, and a ".ini" image description names an image,
// an optional mask whose brightness becomes the image's alpha, and an optional colour key.
// ReadConverted reads an image and converts it to what a raster factory describes. The
// interface, IVxRasterReadWrite, is declared with the image-process facade that forwards to it.
#pragma once
#include <cstddef>
#include <cstdint>

#include "v5/image/v5imageproc.h"
#include "v5/image/v5rasterrw.h"

// An extension buffer: 15 characters and the terminator.
constexpr size_t V5_PATH_EXTENSION_SIZE = 16;

// The text after the path's last "." (a dot between double quotes does not count, a dot in
// a folder name does), cut to size - 1 characters; V5_E_FAIL and an empty text without a dot.
V5Result V5PathGetExtension(const char* path, char* buffer, size_t size);

// Description keys, and the sizes their values are read with (terminator included): a
// longer file name is cut, a longer colour key is ignored.
inline constexpr const char* V5_IMAGE_DESC_IMAGE = "Image";
inline constexpr const char* V5_IMAGE_DESC_MASK = "Mask";
inline constexpr const char* V5_IMAGE_DESC_COLOUR_KEY = "ColorKey";
constexpr uint32_t V5_IMAGE_DESC_NAME_SIZE = 40;
constexpr uint32_t V5_IMAGE_DESC_KEY_SIZE = 10;

// Unit "RasterReadWrite": class CLSID_VxRasterReadWrite. The reader keeps its codecs in an
// object array, so registering it registers the object-array unit ("COMArray") too.
V5Result V5RegisterRasterReadWrite(IVxCOM* registry);
V5Result V5RasterReadWriteGetClassObject(const V5GUID& classId, const V5GUID& iid, void** out);
