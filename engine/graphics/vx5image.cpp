#include "engine/graphics/vx5image.h"

#include <dlfcn.h>
#include <strings.h>

#include <cstring>
#include <string>

#include "engine/core/vxcommon.h"
#include "engine/core/vxmem.h"
#include "engine/graphics/vxgfile.h"
#include "platform/system.h"

namespace {

// The library's description record, as it crosses: eight 32-bit fields.
struct JpegDesc {
  uint32_t size;
  int32_t width;
  int32_t height;
  uint32_t bitsPerPixel;
  uint32_t alphaMask;
  uint32_t redMask;
  uint32_t greenMask;
  uint32_t blueMask;
};
static_assert(sizeof(JpegDesc) == 32);

using Handle = void*;

// The bound functions, in the library's order.
struct Bound {
  void* library = nullptr;
  Handle (*createEmpty)(const JpegDesc*) = nullptr;
  Handle (*read)(const char*) = nullptr;
  Handle (*readMemory)(const void*, uint32_t) = nullptr;
  int32_t (*write)(Handle, const char*) = nullptr;
  int32_t (*writeMemory)(Handle, void*, uint32_t, uint32_t*) = nullptr;
  int32_t (*destroy)(Handle*) = nullptr;
  int32_t (*width)(Handle) = nullptr;
  int32_t (*height)(Handle) = nullptr;
  int32_t (*desc)(Handle, JpegDesc*) = nullptr;
  int32_t (*lock)(Handle, void**, uint32_t*) = nullptr;
  int32_t (*unlock)(Handle) = nullptr;
  int32_t (*quality)(int32_t) = nullptr;
};
Bound g;
std::string g_folder;  // empty: the program folder

template <class F>
void Bind(const char* name, F* out) {
  *out = reinterpret_cast<F>(dlsym(g.library, name));
}

// Every function the bridge calls is there.
bool CallsBound() {
  return g.createEmpty && g.readMemory && g.writeMemory && g.destroy && g.desc && g.lock &&
         g.unlock && g.quality;
}

int Forget() {
  void* library = g.library;
  g = Bound{};
  if (library) dlclose(library);
  return 1;
}

// The JFIF header: start of image, application segment 0, its length, "JFIF" and its
// terminator, the letters in any case. An Exif file (segment 1 first) is not one.
int JpegProbe(const uint8_t* d, uint32_t size) {
  if (size < 11 || d[0] != 0xFF || d[1] != 0xD8 || d[2] != 0xFF || d[3] != 0xE0) return 0;
  return strncasecmp(reinterpret_cast<const char*>(d + 6), "JFIF", 4) == 0 && d[10] == 0;
}

int JpegLoad(const uint8_t* data, uint32_t size, VxImage** out) {
  *out = nullptr;
  if (!g.library) return 0;
  Handle jpeg = g.readMemory(data, size);
  if (!jpeg) {
    VxErrorSetCode(vxERR_IMAGE_INVALID);
    VxErrorReport("JPEG: the image library cannot decode the file");
    return 0;
  }
  JpegDesc desc{};
  desc.size = sizeof desc;
  VxImage* image = nullptr;
  void* bits = nullptr;
  uint32_t pitch = 0;
  if (g.desc(jpeg, &desc) && desc.width > 0 && desc.height > 0) {
    // The library's masks are kept: a decoded JPEG has red in the low byte.
    VxPixelFormat format{desc.bitsPerPixel, 0, desc.redMask, desc.greenMask, desc.blueMask};
    image = VxImageCreate(uint32_t(desc.width), uint32_t(desc.height), 1, &format);
    if (!image)
      VxErrorReport("JPEG: no image of %dx%d, %u bits per pixel", int(desc.width), int(desc.height),
                    unsigned(desc.bitsPerPixel));
  }
  const uint32_t row = image ? VxPixelFormatBytesPerPixel(&image->format) * image->width : 0;
  // Rows that were never written are not an image.
  if (image && (!g.lock(jpeg, &bits, &pitch) || !bits || pitch < row)) VxImageDestroy(&image);
  if (image) {
    for (uint32_t y = 0; y < image->height; ++y)
      std::memcpy(image->levels[0]->data + size_t(y) * row,
                  static_cast<const uint8_t*>(bits) + size_t(y) * pitch, row);
  }
  if (bits) g.unlock(jpeg);
  g.destroy(&jpeg);
  *out = image;
  return image ? 1 : 0;
}

// The raster's bytes as a JPEG file, through a stack buffer or, when they do not fit, a heap
// buffer of the size the library reports.
int WriteEncoded(Handle jpeg, const VxByteWriter* writer) {
  uint8_t stack[vx5IMAGE_STACK_BUFFER];
  uint32_t size = 0;
  if (g.writeMemory(jpeg, stack, sizeof stack, &size))
    return writer->write(writer->context, stack, size);
  if (size <= sizeof stack) return 0;
  auto* heap = static_cast<uint8_t*>(VX_MEM_ALLOCATE(size, "Jpeg unpack buffer"));
  if (!heap) return 0;
  uint32_t again = 0;
  int ok = g.writeMemory(jpeg, heap, size, &again) && again <= size &&
           writer->write(writer->context, heap, again);
  VxMemFree(heap);
  return ok;
}

int JpegSave(VxImage* image, const VxByteWriter* writer) {
  if (!g.library || !image || !writer || (image->flags & vxIMAGE_PASS_THROUGH) ||
      !image->levelCount)
    return 0;
  VxPixelFormat argb;
  VxPixelFormatGetStandard(vxPIXFMT_8888, &argb);
  VxImage* copy = nullptr;
  if (!VxImageConvertCopy(image, &copy, &argb, 0)) return 0;
  JpegDesc desc{sizeof desc,    int32_t(copy->width), int32_t(copy->height), 32,
                argb.alphaMask, argb.redMask,         argb.greenMask,        argb.blueMask};
  Handle jpeg = g.createEmpty(&desc);
  int ok = 0;
  void* bits = nullptr;
  uint32_t pitch = 0;
  const uint32_t row = 4 * copy->width;
  if (jpeg && g.lock(jpeg, &bits, &pitch) && bits && pitch >= row) {
    for (uint32_t y = 0; y < copy->height; ++y)
      std::memcpy(static_cast<uint8_t*>(bits) + size_t(y) * pitch,
                  copy->levels[0]->data + size_t(y) * row, row);
    ok = 1;
  }
  if (bits) g.unlock(jpeg);
  if (ok) ok = WriteEncoded(jpeg, writer);
  if (jpeg) g.destroy(&jpeg);
  VxImageDestroy(&copy);
  return ok;
}

}  // namespace

int Vx5ImageOpen() {
  // Bound already: the image module may have closed and opened since, taking the record with
  // it, so the record is put back.
  if (g.library) return Vx5ImageRegisterJpegFormat();
  std::string folder = g_folder.empty() ? plat::ProgramFolder() : g_folder;
  std::string path = plat::EngineToSystemPath(folder);
  if (!path.empty() && path.back() != '/') path += '/';
  path += vx5IMAGE_LIBRARY;
  // By its full path: the system's library search never supplies another one.
  g.library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!g.library) return 0;
  Bind("Vx5UseCreateEmptyJpeg", &g.createEmpty);
  Bind("Vx5UseReadJpeg", &g.read);
  Bind("Vx5UseReadJpegFromMemory", &g.readMemory);
  Bind("Vx5UseWriteJpeg", &g.write);
  Bind("Vx5UseWriteJpegToMemory", &g.writeMemory);
  Bind("Vx5UseDestroyJpeg", &g.destroy);
  Bind("Vx5UseGetJpegWidth", &g.width);
  Bind("Vx5UseGetJpegHeight", &g.height);
  Bind("Vx5UseGetJpegDesc", &g.desc);
  Bind("Vx5UseLockJpegPixels", &g.lock);
  Bind("Vx5UseUnlockJpegPixels", &g.unlock);
  Bind("Vx5UseSetJpegCompression", &g.quality);
  // A library whose start failed refuses every call, this one included.
  if (!CallsBound() || !g.quality(100) || !Vx5ImageRegisterJpegFormat()) {
    Forget();
    return 0;
  }
  return 1;
}

int Vx5ImageClose() { return Forget(); }

int Vx5ImageIsBound() { return g.library ? 1 : 0; }

int Vx5ImageRegisterJpegFormat() {
  for (uint32_t i = 0; const VxGraphicsFormat* f = VxGraphicsFormatGet(i); ++i)
    if (f->probe == JpegProbe) return 1;
  VxGraphicsFormat record{0, JpegProbe, JpegLoad, JpegSave, ".jpg"};
  return VxGraphicsFormatRegister(&record);
}

int Vx5ImageSetJpegCompression(int32_t quality) { return g.library && g.quality(quality) ? 1 : 0; }

void Vx5ImageSetLibraryFolder(const char* folder) { g_folder = folder ? folder : ""; }
