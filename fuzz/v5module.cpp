/*
 * Opens the component platform once per process and drives one image codec over raw input bytes.
 * V5CodecInput is the top of the path: it opens the module, keeps its codec in a static, then runs
 * V5ExerciseCodec within the scope of a V5HeapBalance. The bytes go through a memory stream into a
 * raster, which is converted, written to a second stream and read back. Input that the codec
 * rejects returns quietly; a trap means a failed round trip, an uneven block count or a codec that
 * cannot be used.
 */
#include "fuzz/v5module.h"

#include <cstdio>
#include <cstdlib>

#include "v5/core/v5client.h"
#include "v5/core/v5memstream.h"
#include "v5/image/v5blitter.h"
#include "v5/image/v5imageproc.h"
#include "v5/image/v5imageprocessor.h"
#include "v5/image/v5jpeg.h"
#include "v5/image/v5png.h"
#include "v5/image/v5raster.h"
#include "v5/image/v5rasterio.h"
#include "v5/image/v5rasterrw.h"

namespace fuzz {
namespace {

// Runs at exit and undoes V5Open in reverse: the memory reference goes before the component
// library closes.
void Close() {
  V5MemoryRelease();
  V5COMClose();
}

}  // namespace

void V5Open() {
  static bool open = false;
  if (open) return;
  if (V5COMOpen() < 0) {
    std::fprintf(stderr, "fuzz: the component registry does not open\n");
    std::abort();
  }
  IVxCOM* registry = V5GetCOM();
  V5SystemRegisterComponents(registry);
  for (auto* unit :
       {V5RegisterRasterCreate, V5RegisterBlitter, V5RegisterImageProcessor, V5RegisterImageProcess,
        V5RegisterRasterRWJpeg, V5RegisterRasterRWPng, V5RegisterRasterReadWrite})
    unit(registry);
  if (V5MemoryAcquire() < 0) {
    std::fprintf(stderr, "fuzz: the module memory object cannot be made\n");
    std::abort();
  }
  // Set only once every checked step has succeeded. A failure aborts instead, so no later call
  // returns early on a half-open module.
  open = true;
  std::atexit(Close);
}

IVxStream* V5NewStream() {
  IVxStream* s = nullptr;
  if (V5CreateInstance(CLSID_VxMemoryStream, nullptr, 0, IID_IVxStream,
                       reinterpret_cast<void**>(&s)) < 0)
    return nullptr;
  return s;
}

IVxStream* V5StreamOver(const uint8_t* data, size_t size) {
  // Write takes a 32-bit length, so a larger size would be cut short by the cast below.
  if (size > UINT32_MAX) return nullptr;
  IVxStream* s = V5NewStream();
  if (!s) return nullptr;
  // An empty input skips the write, so data may be null when size is 0.
  if ((size && s->Write(data, uint32_t(size), nullptr) < 0) ||
      s->Seek(0, V5_SEEK_SET, nullptr) < 0) {
    s->Release();
    return nullptr;
  }
  return s;
}

std::string V5StreamText(IVxStream* stream) {
  std::string out;
  if (stream->Seek(0, V5_SEEK_SET, nullptr) < 0) return out;
  char piece[4096];
  for (;;) {
    uint32_t got = 0;
    stream->Read(piece, sizeof piece, &got);
    // The count ends the loop, not the result of Read, so a short last piece is kept: 5000 bytes
    // can come as 4096 and then 904.
    if (got == 0) break;
    out.append(piece, got);
  }
  return out;
}

V5HeapBalance::V5HeapBalance() : blocks_(V5HeapLiveBlocks()) {}
V5HeapBalance::~V5HeapBalance() {
  if (V5HeapLiveBlocks() != blocks_) __builtin_trap();
}

}  // namespace fuzz

namespace fuzz {

void V5ExerciseCodec(IVxRasterRW* codec, const uint8_t* data, size_t size) {
  constexpr uint64_t kMaxPixels = 1u << 18;
  constexpr uint64_t kMaxWrittenPixels = 1u << 16;
  IVxStream* in = V5StreamOver(data, size);
  if (!in) return;
  uint32_t width = 0, height = 0;
  V5RasterFormat format = 0;
  // The product is taken in 64 bits: 65536 by 65536 would wrap to 0 in 32 bits and pass the limit.
  // When QueryInfo fails, the input still goes on to Read.
  if (codec->QueryInfo(in, &width, &height, &format) >= 0 &&
      uint64_t(width) * height > kMaxPixels) {
    in->Release();
    return;
  }
  IVxRasterCreate* factory = nullptr;
  IVxRaster* raster = nullptr;
  if (V5CreateInstance(CLSID_VxRasterCreate, nullptr, 0, IID_IVxRasterCreate,
                       reinterpret_cast<void**>(&factory)) >= 0 &&
      codec->Read(in, factory, &raster) >= 0 && raster) {
    IVxBlitter* blitter = nullptr;
    IVxRaster* wordy = nullptr;
    if (V5CreateInstance(CLSID_VxBlitter, nullptr, 0, IID_IVxBlitter,
                         reinterpret_cast<void**>(&blitter)) >= 0 &&
        V5RasterNew(raster->GetWidth(), raster->GetHeight(), V5_RASTER_RGB565, &wordy) >= 0)
      blitter->Convert(wordy, raster);
    if (wordy) wordy->Release();
    if (blitter) blitter->Release();

    bool small = uint64_t(raster->GetWidth()) * raster->GetHeight() <= kMaxWrittenPixels;
    IVxStream* out = small ? V5NewStream() : nullptr;
    if (out && codec->Write(out, raster) >= 0) {
      IVxRaster* back = nullptr;
      if (out->Seek(0, V5_SEEK_SET, nullptr) < 0 || codec->Read(out, factory, &back) < 0 || !back ||
          back->GetWidth() != raster->GetWidth() || back->GetHeight() != raster->GetHeight())
        __builtin_trap();  // what the codec wrote it cannot read
      back->Release();
    }
    if (out) out->Release();
    raster->Release();
  }
  if (factory) factory->Release();
  in->Release();
}

void V5CodecInput(const V5GUID& codecClass, const uint8_t* data, size_t size) {
  V5Open();
  // A target program reads one kind of file: one codec class a process.
  static IVxRasterRW* codec = nullptr;
  static V5GUID made = V5_GUID_NULL;
  if (codec && made != codecClass) __builtin_trap();
  made = codecClass;
  if (!codec && (V5CreateInstance(codecClass, nullptr, 0, IID_IVxRasterRW,
                                  reinterpret_cast<void**>(&codec)) < 0 ||
                 !codec))
    __builtin_trap();
  // Counted after the codec exists, because the codec outlives this call and its blocks belong in
  // the starting count.
  V5HeapBalance balance;
  V5ExerciseCodec(codec, data, size);
}

}  // namespace fuzz
