/*
 * Offers JPEG reading, writing and pixel access as plain functions over one set of component
 * objects kept in a global. V5UseAttach opens the registry, registers the built-in units, loads
 * the plug-ins and creates those objects, and V5UseDetach releases them and closes the registry.
 * The exported functions refuse to work unless an attach has succeeded. A handle is a raster
 * pointer that carries one reference: the read and create functions give it out, and
 * Vx5UseDestroyJpeg takes it back.
 */
#include "v5/use/v5use.h"

#include "v5/core/v5client.h"
#include "v5/core/v5memory.h"
#include "v5/core/v5memstream.h"
#include "v5/core/v5osext.h"
#include "v5/core/v5property.h"
#include "v5/core/v5storage.h"
#include "v5/core/v5syncstream.h"
#include "v5/core/v5tcp.h"
#include "v5/core/v5url.h"
#include "v5/core/v5winos.h"
#include "v5/image/v5blitter.h"
#include "v5/image/v5imageproc.h"
#include "v5/image/v5imageprocessor.h"
#include "v5/image/v5jpeg.h"
#include "v5/image/v5png.h"
#include "v5/image/v5rasterio.h"
#include "v5/use/v5plugin.h"

namespace {

// The units in the library's registration order: File, HTTP, Prop, URL, FifoStream and
// MemoryStream, SyncStream, WinOS, Win32OSExt, Win32AppManager, Win32Registry, StandardTCP,
// Memory, Storage, Image Process, RasterRWJpeg, RasterRWPng, ImageProcessor, RasterReadWrite,
// RasterCreate, Blitter.
V5Result (*const kUnits[])(IVxCOM*) = {
    V5RegisterFile,
    V5RegisterHTTP,
    V5RegisterProp,
    V5RegisterURL,
    V5RegisterFifoStream,
    V5RegisterMemoryStream,
    V5RegisterSyncStream,
    V5RegisterWinOS,
    V5RegisterWin32OSExt,
    V5RegisterWin32AppManager,
    V5RegisterWin32Registry,
    V5RegisterStandardTCP,
    V5RegisterMemory,
    V5RegisterStorage,
    V5RegisterImageProcess,
    V5RegisterRasterRWJpeg,
    V5RegisterRasterRWPng,
    V5RegisterImageProcessor,
    V5RegisterRasterReadWrite,
    V5RegisterRasterCreate,
    V5RegisterBlitter,
};

// The objects every export works through, alive from a successful attach to the detach.
struct Kept {
  // Set only after all five objects below exist, which is why the exports test this flag and not
  // the pointers.
  bool attached = false;
  bool memory = false;  // the module memory reference is held
  IVxImageProc* facade = nullptr;
  // One codec serves all reads and writes, so a property set on it affects later calls for any
  // handle.
  IVxRasterRW* codec = nullptr;
  IVxStorage* readStorage = nullptr;
  IVxStorage* writeStorage = nullptr;
  IVxOS* os = nullptr;
};
Kept g;

template <class T>
bool Make(const V5GUID& classId, const V5GUID& iid, T** out) {
  // Success needs both a non-negative result and a non-null pointer.
  return V5CreateInstance(classId, nullptr, 0, iid, reinterpret_cast<void**>(out)) >= 0 && *out;
}

// The cast is valid only for handles that started as IVxRaster pointers, as those from this module
// do.
IVxRaster* AsRaster(Vx5JpegHandle handle) { return static_cast<IVxRaster*>(handle); }

IVxRasterCreate* NewFactory() {
  IVxRasterCreate* factory = nullptr;
  if (g.facade->CreateRasterFactory(&factory) < 0) return nullptr;
  return factory;
}

IVxStream* NewMemoryStream() {
  IVxStream* stream = nullptr;
  return Make(CLSID_VxMemoryStream, IID_IVxStream, &stream) ? stream : nullptr;
}

// The codec's read of a stream into a new raster; the stream is released.
Vx5JpegHandle Decode(IVxStream* stream, IVxRasterCreate* factory) {
  // Takes over the caller's references to both stream and factory, so neither may be used after
  // this call.
  IVxRaster* raster = nullptr;
  V5Result r = g.codec->Read(stream, factory, &raster);
  stream->Release();
  factory->Release();
  // A positive code counts as failure too; the raster is then released and cleared, and the caller
  // gets null.
  if (r != 0) V5ReleaseAndClear(raster);
  return raster;
}

}  // namespace

void V5UseRegisterComponents(IVxCOM* registry) {
  // Results are ignored here. V5UseAttach notices a failed unit only if one of the objects it
  // needs cannot be made.
  for (auto* unit : kUnits) unit(registry);
}

int V5UseAttach(const char* pluginList) {
  // A repeated attach succeeds without counting, so a single detach undoes them all.
  if (g.attached) return 1;
  if (V5COMOpen() < 0) return 0;
  // Failure here does not stop the attach; the flag tells V5UseDetach whether there is a reference
  // to give back.
  g.memory = V5MemoryAcquire() >= 0;
  // The units come before the plug-ins because the list loader itself creates a storage object
  // through the registry.
  V5UseRegisterComponents(V5GetCOM());
  // The result is ignored, so a missing list or a plug-in that fails does not prevent the attach.
  // Loading may replace the installed registry, and the objects below are created only afterwards.
  V5LoadPlugins(pluginList);
  if (!Make(CLSID_VxStdImageProc, IID_IVxImageProc, &g.facade) ||
      !Make(CLSID_VxRasterRWJpeg, IID_IVxRasterRW, &g.codec) ||
      !Make(CLSID_VxStdStorage, IID_IVxStorage, &g.readStorage) ||
      !Make(CLSID_VxStdStorage, IID_IVxStorage, &g.writeStorage) ||
      !Make(CLSID_VxOS, IID_IVxOS, &g.os)) {
    // The chain stops at the first failure and leaves the remaining pointers null, which the
    // detach accepts.
    V5UseDetach();
    return 0;
  }
  g.attached = true;
  return 1;
}

// It does not test attached, because a failed attach uses it to clean up. Such an attach has
// therefore already closed the registry, and its caller has nothing left to undo.
int V5UseDetach() {
  g.attached = false;
  V5ReleaseAndClear(g.os);
  V5ReleaseAndClear(g.readStorage);
  V5ReleaseAndClear(g.writeStorage);
  V5ReleaseAndClear(g.codec);
  V5ReleaseAndClear(g.facade);
  // The objects are released first, while the module memory and the registry are still there.
  if (g.memory) V5MemoryRelease();
  g.memory = false;
  V5COMClose();
  return 1;
}

// Fills in the depth and the masks only; size, width and height are left to the caller.
void V5UseDescribeFormat(V5RasterFormat format, Vx5JpegDesc* desc) {
  const uint32_t depth = V5RasterFormatDepth(format), layout = V5RasterFormatLayout(format);
  desc->bitsPerPixel = depth;
  desc->alphaMask = desc->redMask = desc->greenMask = desc->blueMask = 0;
  if (format & V5_RASTER_FORMAT_ALPHA) {
    // Only 16-bit layouts 2 and 3 have spare bits for alpha: one bit in 5-5-5 and four in 4-4-4.
    // Layout 1 uses all sixteen for colour, so its mask stays 0.
    if (depth == 16 && layout == 2) desc->alphaMask = 0x00008000;
    if (depth == 16 && layout == 3) desc->alphaMask = 0x0000F000;
    if (depth == 32) desc->alphaMask = 0xFF000000;
  }
  // Without the masks flag the colour masks stay 0, though depth and alpha are already filled in.
  if (!(format & V5_RASTER_FORMAT_MASKS)) return;
  struct Masks {
    uint32_t red, green, blue;
  };
  Masks m{0, 0, 0};
  if (depth == 16 && layout == 1) m = {0x0000F800, 0x000007E0, 0x0000001F};
  if (depth == 16 && layout == 2) m = {0x00007C00, 0x000003E0, 0x0000001F};
  if (depth == 16 && layout == 3) m = {0x00000F00, 0x000000F0, 0x0000000F};
  // Red is in the low byte at 24 bits but in the third byte at 32 bits.
  if (depth == 24) m = {0x000000FF, 0x0000FF00, 0x00FF0000};
  if (depth == 32) m = {0x00FF0000, 0x0000FF00, 0x000000FF};
  desc->redMask = m.red;
  desc->greenMask = m.green;
  desc->blueMask = m.blue;
}

V5RasterFormat V5UseFormatFromDesc(const Vx5JpegDesc& desc) {
  uint32_t layout = 1;
  if (desc.bitsPerPixel == 16) {
    // Green alone identifies the layout because its width and position differ in each: four bits
    // in 0xF0, five in 0x3E0, six in 0x7E0. Another mask gives layout 0, and depths other than 16
    // keep layout 1.
    switch (desc.greenMask) {
      case 0x000000F0:
        layout = 3;
        break;
      case 0x000003E0:
        layout = 2;
        break;
      case 0x000007E0:
        layout = 1;
        break;
      default:
        layout = 0;
        break;
    }
  }
  const uint32_t flags =
      desc.alphaMask ? V5_RASTER_FORMAT_MASKS | V5_RASTER_FORMAT_ALPHA : V5_RASTER_FORMAT_MASKS;
  // Depth fills the low byte and layout the next: 16 bits with green 0x3E0 gives 0x10 | 0x200 =
  // 0x210, plus the flags.
  return (desc.bitsPerPixel & 0xFF) | layout << 8 | flags;
}

V5_EXPORT Vx5JpegHandle Vx5UseReadJpeg(const char* path) {
  if (!g.attached || !path || !*path) return nullptr;
  IVxRasterCreate* factory = NewFactory();
  if (!factory) return nullptr;
  IVxStream* stream = nullptr;
  if (g.readStorage->Open(path, V5_STORAGE_READ, V5_STORAGE_BINARY, &stream) < 0 || !stream) {
    V5ReleaseAndClear(stream);
    factory->Release();
    return nullptr;
  }
  return Decode(stream, factory);
}

V5_EXPORT Vx5JpegHandle Vx5UseReadJpegFromMemory(const void* bytes, uint32_t count) {
  if (!g.attached || !bytes || count == 0) return nullptr;
  IVxRasterCreate* factory = NewFactory();
  if (!factory) return nullptr;
  IVxStream* stream = NewMemoryStream();
  uint32_t written = 0;
  // A short write counts as failure. The seek is needed because writing leaves the position at the
  // end, where the codec would find nothing to read.
  if (!stream || stream->Write(bytes, count, &written) != 0 || written != count ||
      stream->Seek(0, V5_SEEK_SET, nullptr) < 0) {
    V5ReleaseAndClear(stream);
    factory->Release();
    return nullptr;
  }
  return Decode(stream, factory);
}

V5_EXPORT int32_t Vx5UseWriteJpeg(Vx5JpegHandle handle, const char* path) {
  if (!g.attached || !handle || !path || !*path) return 0;
  IVxStream* stream = nullptr;
  if (g.writeStorage->Open(path, V5_STORAGE_WRITE, V5_STORAGE_BINARY, &stream) < 0 || !stream) {
    V5ReleaseAndClear(stream);
    return 0;
  }
  V5Result r = g.codec->Write(stream, AsRaster(handle));
  // The last bytes reach the file only when it closes: a file stream says how that went.
  IVxFileStream* file = nullptr;
  if (stream->QueryInterface(IID_IVxFileStream, reinterpret_cast<void**>(&file)) >= 0 && file) {
    const V5Result closed = file->Close();
    // A close error counts only when the codec succeeded, so the first failure is the one kept.
    if (r == 0 && closed < 0) r = closed;
    file->Release();
  }
  // Both references to the stream are gone before the file may be removed below.
  stream->Release();
  // No empty or cut-off picture is left under the name.
  if (r != 0) g.writeStorage->Remove(path);
  return r == 0;
}

V5_EXPORT int32_t Vx5UseWriteJpegToMemory(Vx5JpegHandle handle, void* buffer, uint32_t capacity,
                                          uint32_t* size) {
  if (!g.attached || !handle || !buffer || !size || capacity == 0) return 0;
  *size = 0;
  IVxStream* stream = NewMemoryStream();
  if (!stream) return 0;
  uint32_t length = 0, read = 0;
  int32_t ok =
      g.codec->Write(stream, AsRaster(handle)) == 0 && stream->Seek(0, V5_SEEK_END, &length) >= 0;
  // The length is stored before the capacity test, so a caller can learn the size needed: a
  // 5000-byte picture with a capacity of 4096 returns 0, sets size to 5000 and leaves the buffer
  // untouched.
  if (ok) *size = length;
  ok = ok && length <= capacity && stream->Seek(0, V5_SEEK_SET, nullptr) >= 0 &&
       stream->Read(buffer, length, &read) == 0 && read == length;
  stream->Release();
  return ok;
}

// Clearing the caller's variable makes a second call return 0 instead of releasing twice; other
// copies of the handle are not cleared. After a detach this refuses to work, so handles must be
// destroyed before it.
V5_EXPORT int32_t Vx5UseDestroyJpeg(Vx5JpegHandle* handle) {
  if (!g.attached || !handle || !*handle) return 0;
  AsRaster(*handle)->Release();
  *handle = nullptr;
  return 1;
}

V5_EXPORT int32_t Vx5UseGetJpegWidth(Vx5JpegHandle handle) {
  if (!g.attached || !handle) return -1;
  return static_cast<int32_t>(AsRaster(handle)->GetWidth());
}

V5_EXPORT int32_t Vx5UseGetJpegHeight(Vx5JpegHandle handle) {
  if (!g.attached || !handle) return -1;
  return static_cast<int32_t>(AsRaster(handle)->GetHeight());
}

V5_EXPORT int32_t Vx5UseGetJpegDesc(Vx5JpegHandle handle, Vx5JpegDesc* desc) {
  // The caller must set desc->size beforehand; a structure of another size is refused before
  // anything is written to it.
  if (!g.attached || !handle || !desc || desc->size != sizeof(Vx5JpegDesc)) return 0;
  IVxRaster* raster = AsRaster(handle);
  desc->width = static_cast<int32_t>(raster->GetWidth());
  desc->height = static_cast<int32_t>(raster->GetHeight());
  V5UseDescribeFormat(raster->GetFormat(), desc);
  return 1;
}

V5_EXPORT int32_t Vx5UseLockJpegPixels(Vx5JpegHandle handle, void** bits, uint32_t* pitch) {
  if (!g.attached || !handle || !bits || !pitch) return 0;
  uint8_t* pixels = nullptr;
  // A successful lock has to be paired with Vx5UseUnlockJpegPixels. The bits pointer is set only
  // on success.
  if (AsRaster(handle)->Lock(V5_RASTER_LOCK_ANY, &pixels, pitch) < 0 || !pixels) return 0;
  *bits = pixels;
  return 1;
}

V5_EXPORT int32_t Vx5UseUnlockJpegPixels(Vx5JpegHandle handle) {
  if (!g.attached || !handle) return 0;
  AsRaster(handle)->Unlock();
  return 1;
}

V5_EXPORT Vx5JpegHandle Vx5UseCreateEmptyJpeg(const Vx5JpegDesc* desc) {
  if (!g.attached || !desc || desc->size != sizeof(Vx5JpegDesc)) return nullptr;
  // A side of 0 would be taken by the factory as unset (128 pixels); a depth past 32 bits
  // would run into the layout byte.
  if (desc->width <= 0 || desc->height <= 0 || desc->bitsPerPixel == 0 || desc->bitsPerPixel > 32)
    return nullptr;
  IVxRasterCreate* factory = NewFactory();
  if (!factory) return nullptr;
  IVxRaster* raster = nullptr;
  // The chain stops at the first failure, when raster may still be null, which V5ReleaseAndClear
  // allows.
  if (factory->SetProperty(V5_RASTER_PROP_FORMAT, V5UseFormatFromDesc(*desc)) < 0 ||
      factory->SetProperty(V5_RASTER_PROP_WIDTH, uint32_t(desc->width)) < 0 ||
      factory->SetProperty(V5_RASTER_PROP_HEIGHT, uint32_t(desc->height)) < 0 ||
      factory->Create(&raster) < 0)
    V5ReleaseAndClear(raster);
  factory->Release();
  return raster;
}

V5_EXPORT int32_t Vx5UseSetJpegCompression(int32_t quality) {
  // Both ends, 0 and 100, are accepted. The setting lives in the shared codec, so it applies to
  // later writes to files and to memory alike.
  if (!g.attached || quality < 0 || quality > 100) return 0;
  return g.codec->SetProperty(V5_JPEG_PROP_QUALITY, static_cast<uint32_t>(quality)) == 0;
}
