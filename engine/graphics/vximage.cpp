/*
 * Holds images as chains of reference-counted pixel buffers and converts, resamples, filters,
 * classifies and serialises them. Conversion unpacks the channel masks of both formats and passes
 * each channel through 8 bits by way of tables built when the system opens, so the system must be
 * open before pixels are converted or records made. Images may share levels and palettes through
 * the buffers' own counts. The image-level pixel operations first turn away pass-through images
 * and levels too short for their format, because their loops rely on that. The chunk code works on
 * reader and writer callbacks, backed by memory or a stream.
 */
#include "engine/graphics/vximage.h"

#include <algorithm>
#include <cstring>

#include "engine/core/vxbio.h"
#include "engine/core/vxbytes.h"
#include "engine/core/vxcommon.h"
#include "engine/core/vxmem.h"
#include "engine/core/vxstream.h"
#include "engine/graphics/vxgfile.h"

namespace {

// Each row gives bits per pixel, then the alpha, red, green and blue masks. Rows are looked up by
// vxPIXFMT id, so their order must follow those ids. A row with bits but no masks holds indices
// rather than colours.
const VxPixelFormat kStandard[vxPIXFMT_COUNT] = {
    {0, 0, 0, 0, 0},
    {8, 0, 0, 0, 0},
    {16, 0, 0xF800, 0x07E0, 0x001F},
    {16, 0x8000, 0x7C00, 0x03E0, 0x001F},
    {16, 0xF000, 0x0F00, 0x00F0, 0x000F},
    {24, 0, 0xFF0000, 0xFF00, 0xFF},
    {32, 0xFF000000, 0xFF0000, 0xFF00, 0xFF},
    {32, 0, 0xFF0000, 0xFF00, 0xFF},
    {8, 0xFF, 0, 0, 0},
    {16, 0, 0x7C00, 0x03E0, 0x001F},
};

struct State {
  // Gates record creation and conversion, since both the pool and the tables are ready only once
  // this is 1.
  int opened = 0;
  VxMemManager* pool = nullptr;
  uint8_t expand[9][256];  // expand[n][i]: n-bit value i brought to 8 bits
} g;

void BuildExpansionTables() {
  // An absent channel has 0 bits and reads as 255, so pixels without alpha come out opaque.
  g.expand[0][0] = 255;
  for (int n = 1; n <= 8; ++n) {
    // Spreads the n-bit values evenly over 0 to 255 and cuts off fractions: 2 bits give 0, 85,
    // 170, 255, and 5 bits step by about 8.23, so 1 becomes 8 and 2 becomes 16. For 8 bits the
    // step is 1 and the table changes nothing.
    float step = static_cast<float>(255.0 / ((1 << n) - 1));
    double sum = 0.0;
    for (int i = 0; i < (1 << n); ++i) {
      g.expand[n][i] = static_cast<uint8_t>(sum);
      sum += step;
    }
  }
}

// A format unpacked for conversion; channels in the order alpha, red, green, blue.
struct Unpacked {
  uint32_t bytes;
  uint32_t mask[4];
  // An absent channel has shift 32 and 0 bits. Shifting a 32-bit value by 32 is undefined, so code
  // must test bits before it uses shift.
  uint32_t shift[4];
  uint32_t bits[4];
};

Unpacked Unpack(const VxPixelFormat* f) {
  Unpacked u{};
  u.bytes = VxPixelFormatBytesPerPixel(f);
  const uint32_t masks[4] = {f->alphaMask, f->redMask, f->greenMask, f->blueMask};
  for (int c = 0; c < 4; ++c) {
    u.mask[c] = masks[c];
    if (!masks[c]) {
      u.shift[c] = 32;
      u.bits[c] = 0;
      continue;
    }
    // The shift is the lowest set bit and the width is the run of ones above it: green mask 0x07E0
    // gives shift 5 and 6 bits.
    uint32_t s = static_cast<uint32_t>(__builtin_ctz(masks[c]));
    uint32_t n = 0;
    while (s + n < 32 && (masks[c] >> (s + n)) & 1u) ++n;
    u.shift[c] = s;
    u.bits[c] = n;
  }
  return u;
}

// A channel is the run of set bits at the bottom of its mask; bits of a mask with gaps above
// that run (a format read from a file may have any masks) are not part of it, so the value
// always fits the channel's width.
inline uint32_t Field(uint32_t pixel, const Unpacked& u, int c) {
  if (!u.bits[c]) return 0;
  // A full 32-bit channel needs its own case, because 1u << 32 is undefined.
  uint32_t top = u.bits[c] >= 32 ? 0xFFFFFFFFu : (1u << u.bits[c]) - 1;
  return (pixel >> u.shift[c]) & top;
}

// A channel value of any width brought to 8 bits through the expansion tables (an absent
// channel reads as 255).
inline uint32_t To8(uint32_t v, uint32_t bits) {
  // Channels wider than 8 bits keep only their top 8; narrower ones index the table directly,
  // which Field makes possible by never returning more than the channel's width.
  if (bits > 8) return g.expand[8][(v >> (bits - 8)) & 0xFF];
  return g.expand[bits][v];
}

inline uint32_t Place8(uint32_t e, const Unpacked& u, int c) {
  // Takes an 8-bit value down to the channel's width by dropping low bits, or up by shifting in
  // zeros. A 4-bit 8 expands to 136 and lands in a 5-bit channel as 136 >> 3 = 17.
  uint32_t b = u.bits[c];
  if (!b) return 0;
  uint32_t v = b <= 8 ? e >> (8 - b) : e << (b - 8);
  return (v << u.shift[c]) & u.mask[c];
}

inline uint32_t ConvertOne(uint32_t pixel, const Unpacked& s, const Unpacked& d) {
  uint32_t out = 0;
  for (int c = 0; c < 4; ++c) out |= Place8(To8(Field(pixel, s, c), s.bits[c]), d, c);
  return out;
}

inline uint32_t ReadPixel(const uint8_t* p, uint32_t bytes) {
  // Assembles the pixel a byte at a time, lowest byte first, so the address needs no alignment and
  // the result does not depend on the host's byte order. WritePixel mirrors it.
  switch (bytes) {
    case 1:
      return p[0];
    case 2:
      return static_cast<uint32_t>(p[0] | p[1] << 8);
    case 3:
      return static_cast<uint32_t>(p[0] | p[1] << 8 | p[2] << 16);
    default:
      return static_cast<uint32_t>(p[0] | p[1] << 8 | p[2] << 16) | uint32_t(p[3]) << 24;
  }
}

inline void WritePixel(uint8_t* p, uint32_t bytes, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  if (bytes > 1) p[1] = static_cast<uint8_t>(v >> 8);
  if (bytes > 2) p[2] = static_cast<uint8_t>(v >> 16);
  if (bytes > 3) p[3] = static_cast<uint8_t>(v >> 24);
}

uint32_t LevelsAllowed(uint32_t w, uint32_t h) {
  // Counts levels until either side would shift to 0: 8x2 allows two, 8x2 and 4x1, because the
  // next height would be 0.
  uint32_t n = 0;
  while (n < vxIMAGE_MAX_LEVELS && (w >> n) && (h >> n)) ++n;
  return n;
}

uint64_t LevelBytes(uint32_t w, uint32_t h, uint32_t level, uint32_t bytes) {
  // Works in 64 bits so that large sides cannot wrap before the caller compares or limits the
  // result.
  return uint64_t(w >> level) * (h >> level) * bytes;
}

VxImage* NewRecord() {
  // Gives a zeroed record with one reference, owned by the caller. Levels and palette start null,
  // which lets VxImageDestroy clean up a record that was only partly filled.
  if (!g.opened) return nullptr;
  auto* img = static_cast<VxImage*>(VxMemManagerAllocate(g.pool));
  if (!img) return nullptr;
  std::memset(img, 0, sizeof *img);
  img->tag = vxIMAGE_TAG;
  img->refCount = 1;
  return img;
}

bool HasPalette(const VxImage* img) {
  // A palette counts only while the pixels are narrow enough to be indices; code that changes the
  // format must ask this before overwriting it.
  return img->palette && img->paletteCount && img->format.bitsPerPixel <= 8;
}

void DropPalette(VxImage* img) {
  VxPixelsRelease(&img->palette);
  img->paletteCount = 0;
  img->paletteFormat = VxPixelFormat{};
}

// Converts one level of a palettised image through its converted palette. An index past the
// palette's end gives 0.
int ConvertPalettised(const VxImage* img, uint32_t level, VxPixels* dst, const Unpacked& d,
                      const VxPixelFormat* dstFormat) {
  uint32_t count = img->paletteCount;
  uint32_t palBytes = VxPixelFormatBytesPerPixel(&img->paletteFormat);
  // The palette buffer must hold every declared entry, or the loop below would read past its end.
  if (!palBytes || uint64_t(count) * palBytes > img->palette->size) return 0;
  auto* converted = static_cast<uint32_t*>(MEM_ALLOCATE_TMP(count * 4, "Converted palette"));
  if (!converted) return 0;
  Unpacked p = Unpack(&img->paletteFormat);
  // The palette is converted once up front, so each pixel below costs only a lookup, however many
  // pixels share an entry.
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t v = ReadPixel(img->palette->data + i * palBytes, palBytes);
    converted[i] = VxPixelFormatEqual(&img->paletteFormat, dstFormat) ? v : ConvertOne(v, p, d);
  }
  const VxPixels* src = img->levels[level];
  uint32_t pixels = (img->width >> level) * (img->height >> level);
  bool nibbles = img->format.bitsPerPixel == 4;
  for (uint32_t i = 0; i < pixels; ++i) {
    uint32_t byteIndex = nibbles ? i / 2 : i;
    // Stops at the end of whichever buffer runs out first; destination pixels after that point are
    // not written.
    if (byteIndex >= src->size || uint64_t(i + 1) * d.bytes > dst->size) break;
    uint32_t index = src->data[byteIndex];
    // Two 4-bit indices share a byte, the low half first: for byte 0x52, the even pixel gets 2 and
    // the odd one gets 5.
    if (nibbles) index = (i & 1) ? index >> 4 : index & 15;
    WritePixel(dst->data + i * d.bytes, d.bytes, index < count ? converted[index] : 0);
  }
  MemFreeTmp(converted);
  return 1;
}

// Converts level i of the image into a new buffer in the given format.
VxPixels* ConvertLevel(const VxImage* img, uint32_t i, const VxPixelFormat* format,
                       uint32_t flags) {
  uint32_t dbytes = VxPixelFormatBytesPerPixel(format);
  uint64_t size = LevelBytes(img->width, img->height, i, dbytes);
  // Rejects unsupported formats, levels with a side of 0, and sizes that would not fit the 32-bit
  // buffer size.
  if (!dbytes || !size || size > 0xFFFFFFF0u) return nullptr;
  VxPixels* dst = VxPixelsCreate(static_cast<uint32_t>(size));
  if (!dst) return nullptr;
  int ok;
  // A palette takes precedence over the error-diffusion flag, since the stored values are indices
  // and have to be looked up before they mean a colour.
  if (HasPalette(img)) {
    Unpacked d = Unpack(format);
    ok = ConvertPalettised(img, i, dst, d, format);
  } else if (flags & 1) {
    ok = VxImageConvertPixelsED(img->levels[i], &img->format, dst, format,
                                std::max(1u, img->width >> i));
  } else {
    ok = VxImageConvertPixels(img->levels[i], &img->format, dst, format);
  }
  // The release also sets dst to null, so a failed conversion returns null from the line below.
  if (!ok) VxPixelsRelease(&dst);
  return dst;
}

// 2 x 2 box filter of one level; palettised levels take the top-left pixel instead.
VxPixels* BoxFilter(const VxPixels* src, uint32_t w, uint32_t h, const VxPixelFormat* f) {
  Unpacked u = Unpack(f);
  uint32_t nw = w / 2, nh = h / 2;
  // The new sides round down, so an odd last column or row is left out: 5x3 becomes 2x1 and reads
  // columns 0 to 3 of rows 0 and 1.
  if (!u.bytes || !nw || !nh || uint64_t(w) * h * u.bytes > src->size) return nullptr;
  VxPixels* dst = VxPixelsCreate(nw * nh * u.bytes);
  if (!dst) return nullptr;
  // With no masks the values are indices, and averaging entries 2 and 8 would pick the unrelated
  // entry 5; the top-left pixel is taken instead.
  bool indexed = !(f->alphaMask | f->redMask | f->greenMask | f->blueMask);
  uint32_t row = w * u.bytes;
  for (uint32_t y = 0; y < nh; ++y) {
    for (uint32_t x = 0; x < nw; ++x) {
      const uint8_t* p = src->data + (2 * y) * row + (2 * x) * u.bytes;
      uint32_t a = ReadPixel(p, u.bytes), b = ReadPixel(p + u.bytes, u.bytes);
      uint32_t c = ReadPixel(p + row, u.bytes), d = ReadPixel(p + row + u.bytes, u.bytes);
      uint32_t out = 0;
      if (indexed) {
        out = a;
      } else {
        for (int k = 0; k < 4; ++k) {
          uint32_t m = u.mask[k];
          // Averages each channel in place without shifting it down. The final mask removes the
          // fraction that spills below the channel: 5-bit values 31, 31, 30, 30 average 30.5 and
          // store 30. Doubles hold the quarter steps of even the topmost channel exactly.
          double sum = (a & m) * 0.25 + (b & m) * 0.25 + (c & m) * 0.25 + (d & m) * 0.25;
          out |= static_cast<uint32_t>(sum) & m;
        }
      }
      WritePixel(dst->data + (y * nw + x) * u.bytes, u.bytes, out);
    }
  }
  return dst;
}

// Pass-through levels need not match the size that the format implies, so they cannot be walked as
// pixels.
int Refuse(const VxImage* img) { return !img || (img->flags & vxIMAGE_PASS_THROUGH); }

// Every level of the image holds the bytes its size and format need.
bool LevelsSound(const VxImage* img) {
  // An unsupported format fails here, while an image with no levels at all passes; callers that
  // need a level must test levelCount themselves.
  uint32_t bytes = VxPixelFormatBytesPerPixel(&img->format);
  if (!bytes) return false;
  for (uint32_t i = 0; i < img->levelCount; ++i)
    if (!img->levels[i] || img->levels[i]->size < LevelBytes(img->width, img->height, i, bytes))
      return false;
  return true;
}

int MemRead(void* context, void* buffer, uint32_t size) {
  auto* c = static_cast<VxMemoryCursor*>(context);
  // Reads all or nothing: a short read copies nothing and leaves the cursor in place. Subtracting
  // first avoids the wrap that position + size could cause, provided position never exceeds size.
  if (size > c->size - c->position) return 0;
  std::memcpy(buffer, c->data + c->position, size);
  c->position += size;
  return 1;
}

int BufferWrite(void* context, const void* data, uint32_t size) {
  return VxByteBufferAppend(static_cast<VxByteBuffer*>(context), data, size);
}

int ReadU32(const VxByteReader* r, uint32_t* v) {
  uint8_t b[4];
  if (!r->read(r->context, b, 4)) return 0;
  *v = VxLoadU32(b);
  return 1;
}

int WriteU32(const VxByteWriter* w, uint32_t v) {
  uint8_t b[4];
  VxStoreU32(b, v);
  return w->write(w->context, b, 4);
}

int ReadFormat(const VxByteReader* r, VxPixelFormat* f) {
  // The stored order is bits, alpha, red, green, blue, 20 bytes in total, and must match
  // WriteFormat. The chain stops at the first failed read and may leave later fields unset.
  return ReadU32(r, &f->bitsPerPixel) && ReadU32(r, &f->alphaMask) && ReadU32(r, &f->redMask) &&
         ReadU32(r, &f->greenMask) && ReadU32(r, &f->blueMask);
}

int WriteFormat(const VxByteWriter* w, const VxPixelFormat* f) {
  return WriteU32(w, f->bitsPerPixel) && WriteU32(w, f->alphaMask) && WriteU32(w, f->redMask) &&
         WriteU32(w, f->greenMask) && WriteU32(w, f->blueMask);
}

// Largest level byte size a pass-through chunk may carry.
constexpr uint32_t kMaxOpaqueLevel = 64u << 20;

// One level of an image chunk. A large level is read in steps into a buffer that grows with
// what arrives, so that a chunk declaring far more than its stream holds fails after reading
// what is there, instead of after allocating (and filling) every declared byte first.
VxPixels* ReadLevel(const VxByteReader* r, uint32_t size) {
  constexpr uint32_t kStep = 64u << 10;
  // Up to 64 KiB is cheap enough to allocate before knowing whether the bytes are there.
  if (size <= kStep) {
    VxPixels* px = VxPixelsCreate(size);
    if (px && !r->read(r->context, px->data, size)) VxPixelsRelease(&px);
    return px;
  }
  VxByteBuffer staged{};
  uint8_t* step = static_cast<uint8_t*>(MEM_ALLOCATE_TMP(kStep, "Image chunk level step"));
  bool ok = step != nullptr;
  for (uint32_t left = size; ok && left;) {
    uint32_t n = std::min(left, kStep);
    // A failed read or append ends the loop through ok; the frees below then run on success and
    // failure alike.
    ok = r->read(r->context, step, n) && VxByteBufferAppend(&staged, step, n);
    left -= n;
  }
  if (step) MemFreeTmp(step);
  // Reached with ok set only when every step arrived, so the staging buffer holds exactly size
  // bytes for the copy.
  VxPixels* px = ok ? VxPixelsCreate(size) : nullptr;
  if (px) std::memcpy(px->data, staged.data, size);
  VxByteBufferFree(&staged);
  return px;
}

}  // namespace

// ---- byte buffers --------------------------------------------------------------------------

int VxByteBufferAppend(VxByteBuffer* b, const void* data, uint32_t size) {
  if (!size) return 1;
  // Keeps the total at or below 0xF0000000, so the sums below cannot wrap in 32 bits.
  if (size > 0xF0000000u - b->size) return 0;
  if (b->size + size > b->capacity) {
    // Grows to at least 4096 bytes or what is needed, and doubles while below 0x70000000, where
    // doubling still fits 32 bits. Appending 64 KiB steps to an empty buffer gives capacities of
    // 64, 128 and then 256 KiB, so repeated appends seldom reallocate.
    uint32_t cap = std::max<uint32_t>(b->capacity ? b->capacity : 4096, b->size + size);
    if (cap < 0x70000000u) cap = std::max(cap, b->capacity * 2);
    void* p = VxMemReallocate(b->data, cap, "Image byte buffer", __FILE__, __LINE__);
    if (!p) return 0;
    b->data = static_cast<uint8_t*>(p);
    b->capacity = cap;
  }
  std::memcpy(b->data + b->size, data, size);
  b->size += size;
  return 1;
}

void VxByteBufferFree(VxByteBuffer* b) {
  if (b->data) VxMemFree(b->data);
  *b = VxByteBuffer{};
}

VxByteWriter VxByteBufferWriter(VxByteBuffer* buffer) { return VxByteWriter{buffer, BufferWrite}; }
VxByteReader VxMemoryCursorReader(VxMemoryCursor* cursor) { return VxByteReader{cursor, MemRead}; }

// ---- streams -------------------------------------------------------------------------------

namespace {

int StreamRead(void* context, void* buffer, uint32_t size) {
  auto* s = static_cast<VxStream*>(context);
  if (!s) return 0;
  // A memory stream copies what is left and still answers 1: a short read must fail here.
  if (s->kind == vxSTREAM_MEMORY && (s->position > s->length || s->length - s->position < size))
    return 0;
  return VxStreamRead(s, buffer, size);
}

int StreamWrite(void* context, const void* data, uint32_t size) {
  return VxStreamWrite(static_cast<VxStream*>(context), data, size);
}

}  // namespace

VxByteReader VxStreamByteReader(VxStream* stream) { return VxByteReader{stream, StreamRead}; }
VxByteWriter VxStreamByteWriter(VxStream* stream) { return VxByteWriter{stream, StreamWrite}; }

int VxStreamReadRest(VxStream* stream, VxByteBuffer* out) {
  // Releases what out held, so the caller must pass an initialised buffer, not raw memory.
  VxByteBufferFree(out);
  uint32_t position, end;
  // Measures the rest by noting the position, seeking to the end and asking again; the stream
  // therefore has to be put back before reading.
  if (!stream || !VxStreamTell(stream, &position) || !VxStreamSeek(stream, 0, 2) ||
      !VxStreamTell(stream, &end))
    return 0;
  // Nothing left to read is a success with an empty buffer, so callers must check the size.
  if (end <= position) return 1;
  uint32_t size = end - position;
  if (size > vxIMAGE_MAX_FILE_BYTES) {
    VxErrorReport("Image file of %u bytes is too large", size);
    return 0;
  }
  if (!VxStreamSeek(stream, int32_t(position), 0)) return 0;
  void* p = VxMemAllocate(size, "Image file bytes", __FILE__, __LINE__);
  if (!p) return 0;
  out->data = static_cast<uint8_t*>(p);
  out->capacity = size;
  if (!StreamRead(stream, out->data, size)) {
    VxByteBufferFree(out);
    return 0;
  }
  // Set only after the whole read succeeded, so size never covers bytes that did not arrive.
  out->size = size;
  return 1;
}

// ---- system --------------------------------------------------------------------------------

int VxImageSystemOpen() {
  if (g.opened) return 1;
  g.pool = VX_MEM_MANAGER_CREATE(sizeof(VxImage), 16, "Image structure");
  if (!g.pool) return 0;
  BuildExpansionTables();
  // Set before the registrations because VxImageSystemClose does nothing while this is 0, and a
  // failed registration below relies on it to undo the rest.
  g.opened = 1;
  if (!VxGraphicsFormatRegisterBuiltIns() ||
      !VxBioRegisterChunk(vxBIO_SIZE, vxIMAGE_CHUNK_ID, VxImageChunkSizeCallback) ||
      !VxBioRegisterChunk(vxBIO_WRITE, vxIMAGE_CHUNK_ID, VxImageChunkWriteCallback) ||
      !VxBioRegisterChunk(vxBIO_READ, vxIMAGE_CHUNK_ID, VxImageChunkReadCallback)) {
    VxImageSystemClose();
    return 0;
  }
  return 1;
}

int VxImageSystemClose() {
  if (!g.opened) return 1;
  // The callbacks are removed before the pool is destroyed, since reading a chunk allocates image
  // records from it.
  VxBioUnregisterChunk(vxBIO_SIZE, vxIMAGE_CHUNK_ID, VxImageChunkSizeCallback);
  VxBioUnregisterChunk(vxBIO_WRITE, vxIMAGE_CHUNK_ID, VxImageChunkWriteCallback);
  VxBioUnregisterChunk(vxBIO_READ, vxIMAGE_CHUNK_ID, VxImageChunkReadCallback);
  VxGraphicsFormatUnregisterAll();
  VxMemManagerDestroy(g.pool);
  g.pool = nullptr;
  g.opened = 0;
  return 1;
}

int VxImageSystemIsOpen() { return g.opened; }

// ---- formats and pixel buffers -------------------------------------------------------------

int VxPixelFormatGetStandard(uint32_t index, VxPixelFormat* out) {
  if (index >= vxPIXFMT_COUNT || !out) return 0;
  *out = kStandard[index];
  return 1;
}

uint32_t VxPixelFormatBytesPerPixel(const VxPixelFormat* f) {
  // Any width from 1 to 8 counts as one whole byte. A result of 0 marks an unsupported width, such
  // as 15, and callers use it as their validity test.
  uint32_t b = f->bitsPerPixel;
  if (b >= 1 && b <= 8) return 1;
  if (b == 16) return 2;
  if (b == 24) return 3;
  if (b == 32) return 4;
  return 0;
}

int VxPixelFormatEqual(const VxPixelFormat* a, const VxPixelFormat* b) {
  // Formats of equal width still differ by mask: 32-bit pixels with and without an alpha mask are
  // not equal, so they go through conversion.
  return a->bitsPerPixel == b->bitsPerPixel && a->alphaMask == b->alphaMask &&
         a->redMask == b->redMask && a->greenMask == b->greenMask && a->blueMask == b->blueMask;
}

VxPixels* VxPixelsCreate(uint32_t byteSize) {
  // Header and pixel data share one allocation. The limit keeps header, data and the 31 spare
  // bytes from wrapping in 32 bits.
  if (!byteSize || byteSize > 0xFFFFFFFFu - sizeof(VxPixels) - 31) return nullptr;
  auto* raw = static_cast<uint8_t*>(
      VxMemAllocate(uint32_t(sizeof(VxPixels)) + byteSize + 31, "VxPixels", __FILE__, __LINE__));
  if (!raw) return nullptr;
  auto* px = reinterpret_cast<VxPixels*>(raw);
  px->refCount = 1;
  px->tag = vxPIXELS_TAG;
  px->size = byteSize;
  // Rounds the first byte after the header up to a multiple of 16: 0x1008 becomes 0x1010. That
  // moves it by at most 15 bytes, which the spare bytes cover.
  uintptr_t data = (reinterpret_cast<uintptr_t>(raw) + sizeof(VxPixels) + 15) & ~uintptr_t(15);
  px->data = reinterpret_cast<uint8_t*>(data);
  return px;
}

void VxPixelsRelease(VxPixels** pixels) {
  if (!pixels || !*pixels) return;
  VxPixels* px = *pixels;
  *pixels = nullptr;
  // The data lives in the same block, so this one free ends both; the data pointer must never be
  // freed by itself.
  if (--px->refCount == 0) VxMemFree(px);
}

void VxPixelsAddRef(VxPixels* pixels) {
  if (pixels) ++pixels->refCount;
}

// ---- images --------------------------------------------------------------------------------

VxImage* VxImageCreate(uint32_t width, uint32_t height, uint32_t levelCount,
                       const VxPixelFormat* format) {
  uint32_t bytes = VxPixelFormatBytesPerPixel(format);
  if (!bytes || !width || !height || width > vxIMAGE_MAX_SIDE || height > vxIMAGE_MAX_SIDE)
    return nullptr;
  VxImage* img = NewRecord();
  if (!img) return nullptr;
  img->width = width;
  img->height = height;
  img->format = *format;
  uint32_t n = std::min(levelCount, vxIMAGE_MAX_LEVELS);
  // Stops early when a side reaches 0, so asking for five levels of an 8x2 image gives two.
  // Callers must read levelCount back rather than assume they got what they asked for.
  for (uint32_t i = 0; i < n && (width >> i) && (height >> i); ++i) {
    img->levels[i] = VxPixelsCreate(uint32_t(LevelBytes(width, height, i, bytes)));
    if (!img->levels[i]) {
      VxImageDestroy(&img);
      return nullptr;
    }
    img->levelCount = i + 1;
  }
  return img;
}

VxImage* VxImageCreateWithSizes(uint32_t flags, uint32_t width, uint32_t height,
                                uint32_t levelCount, const uint32_t* byteSizes,
                                const VxPixelFormat* format) {
  // Unlike VxImageCreate, this refuses a level count that the size does not allow instead of
  // cutting it. Byte sizes are taken as given, without checking them against the format, which
  // pass-through data needs.
  if (!width || !height || levelCount > LevelsAllowed(width, height)) return nullptr;
  for (uint32_t i = 0; i < levelCount; ++i)
    if (!byteSizes[i]) return nullptr;
  VxImage* img = NewRecord();
  if (!img) return nullptr;
  img->flags = flags;
  img->width = width;
  img->height = height;
  img->format = *format;
  for (uint32_t i = 0; i < levelCount; ++i) {
    img->levels[i] = VxPixelsCreate(byteSizes[i]);
    if (!img->levels[i]) {
      VxImageDestroy(&img);
      return nullptr;
    }
    img->levelCount = i + 1;
  }
  return img;
}

int VxImageSetPalette(VxImage* image, const VxPixelFormat* paletteFormat, uint32_t entryCount,
                      VxPixels* palette) {
  if (!image) return 0;
  // The old palette goes first, so a null palette simply removes it. A new one gains a reference
  // for the image, and the caller still has to release its own.
  DropPalette(image);
  if (!palette) return 1;
  VxPixelsAddRef(palette);
  image->palette = palette;
  image->paletteFormat = *paletteFormat;
  image->paletteCount = entryCount;
  return 1;
}

VxImage* VxImageJoinLevels(uint32_t count, VxImage* const* images) {
  if (!count || count > vxIMAGE_MAX_LEVELS || !images[0]) return nullptr;
  const VxImage* first = images[0];
  if (count > LevelsAllowed(first->width, first->height)) return nullptr;
  uint32_t bytes = VxPixelFormatBytesPerPixel(&first->format);
  // Each joined image must be the size of the level it becomes and in the first's format.
  for (uint32_t i = 0; i < count; ++i) {
    const VxImage* im = images[i];
    if (!im || !im->levelCount || !im->levels[0]) return nullptr;
    // Pass-through levels have no sizes to compare, so only the presence of a level 0 is required
    // of them.
    if (first->flags & vxIMAGE_PASS_THROUGH) continue;
    // For a 64x32 first image, the second must be 32x16 and the third 16x8, all in the same
    // format.
    if (im->width != (first->width >> i) || im->height != (first->height >> i) ||
        !VxPixelFormatEqual(&im->format, &first->format) ||
        im->levels[0]->size < LevelBytes(first->width, first->height, i, bytes)) {
      VxErrorReport("Image level %u is %ux%u, expected %ux%u", i, im->width, im->height,
                    first->width >> i, first->height >> i);
      return nullptr;
    }
  }
  VxImage* img = NewRecord();
  if (!img) return nullptr;
  img->flags = first->flags;
  img->width = first->width;
  img->height = first->height;
  img->format = first->format;
  for (uint32_t i = 0; i < count; ++i) {
    // The levels are shared, not copied: the source images may be destroyed afterwards, and pixels
    // written through one owner show in the other.
    img->levels[i] = images[i]->levels[0];
    VxPixelsAddRef(img->levels[i]);
  }
  img->levelCount = count;
  if (first->palette)
    VxImageSetPalette(img, &first->paletteFormat, first->paletteCount, first->palette);
  return img;
}

void VxImageAddRef(VxImage* image) {
  if (image) ++image->refCount;
}

int VxImageDestroy(VxImage** image) {
  if (!image || !*image) return 1;
  VxImage* img = *image;
  *image = nullptr;
  // Other holders remain, so only the caller's pointer is cleared.
  if (--img->refCount) return 1;
  // Releasing drops this image's share only; buffers also held by a copy or a joined image live
  // on. All slots are visited, whatever levelCount says, because null ones are skipped.
  for (auto& level : img->levels) VxPixelsRelease(&level);
  VxPixelsRelease(&img->palette);
  img->tag = 0;
  // Once the system is closed the pool no longer exists, so there is nothing to hand the record
  // back to.
  if (g.opened) VxMemManagerFree(g.pool, img);
  return 1;
}

// ---- conversion ----------------------------------------------------------------------------

int VxImageConvertPixel(uint32_t value, const VxPixelFormat* source, uint32_t* out,
                        const VxPixelFormat* destination) {
  // The expansion tables are filled only when the system opens.
  if (!g.opened) return 0;
  Unpacked s = Unpack(source), d = Unpack(destination);
  *out = VxPixelFormatEqual(source, destination) ? value : ConvertOne(value, s, d);
  return 1;
}

int VxImageConvertPixels(const VxPixels* source, const VxPixelFormat* sourceFormat,
                         VxPixels* destination, const VxPixelFormat* destinationFormat) {
  if (!source || !destination || !g.opened) return 0;
  Unpacked s = Unpack(sourceFormat), d = Unpack(destinationFormat);
  if (!s.bytes || !d.bytes) return 0;
  if (VxPixelFormatEqual(sourceFormat, destinationFormat)) {
    // Equal formats need only a byte copy, and none when both names refer to the same buffer.
    if (source != destination)
      std::memcpy(destination->data, source->data, std::min(source->size, destination->size));
    return 1;
  }
  // Works on a plain run of whole pixels, with no notion of rows, and stops at the shorter buffer.
  uint32_t count = std::min(source->size / s.bytes, destination->size / d.bytes);
  for (uint32_t i = 0; i < count; ++i)
    WritePixel(destination->data + i * d.bytes, d.bytes,
               ConvertOne(ReadPixel(source->data + i * s.bytes, s.bytes), s, d));
  return 1;
}

int VxImageConvertPixelsED(const VxPixels* source, const VxPixelFormat* sourceFormat,
                           VxPixels* destination, const VxPixelFormat* destinationFormat,
                           uint32_t rowWidth) {
  if (!source || !destination || !g.opened || !rowWidth) return 0;
  Unpacked s = Unpack(sourceFormat), d = Unpack(destinationFormat);
  if (!s.bytes || !d.bytes) return 0;
  // Diffusion needs every destination channel to be present and no wider than its source, and
  // sources of at most 8 bits; otherwise the plain conversion is used. 8888 to 4444 is diffused,
  // while 565 has no alpha and goes the plain way.
  for (int c = 0; c < 4; ++c)
    if (d.bits[c] < 1 || d.bits[c] > s.bits[c] || s.bits[c] > 8)
      return VxImageConvertPixels(source, sourceFormat, destination, destinationFormat);
  uint32_t count = std::min(source->size / s.bytes, destination->size / d.bytes);
  uint32_t rows = count / rowWidth;
  // Each row of errors has four channels per pixel plus one spare pixel at both ends, so spreading
  // to the lower left and lower right needs no edge tests.
  uint32_t stride = (rowWidth + 2) * 4;
  auto* err = static_cast<int32_t*>(MEM_ALLOCATE_TMP(stride * 2 * uint32_t(sizeof(int32_t)),
                                                     "VxImageConvertPixelsED temporary buffer"));
  if (!err) return 0;
  std::memset(err, 0, stride * 2 * sizeof(int32_t));
  int32_t* cur = err;
  int32_t* next = err + stride;
  for (uint32_t y = 0; y < rows; ++y) {
    // After the swap below, next still holds the row just used up, so it must be cleared before
    // errors are added.
    std::memset(next, 0, stride * sizeof(int32_t));
    int32_t carry[4] = {0, 0, 0, 0};
    for (uint32_t x = 0; x < rowWidth; ++x) {
      uint32_t i = y * rowWidth + x;
      uint32_t pixel = ReadPixel(source->data + i * s.bytes, s.bytes);
      uint32_t out = 0;
      for (int c = 0; c < 4; ++c) {
        int32_t dd = int32_t(s.bits[c] - d.bits[c]);
        // Values are kept in sixteenths. Going from 8 to 4 bits, 100 becomes 1600; adding half a
        // step (128) and masking to multiples of 256 gives 1536, which is stored as 6. The error
        // of 64 is then shared out.
        int32_t value = int32_t(Field(pixel, s, c) << 4) + carry[c] + cur[(x + 1) * 4 + c];
        int32_t quant = (value + ((1 << dd) >> 1) * 16) & (~15 << dd);
        int32_t e = value - quant;
        // Floyd-Steinberg weights: 7/16 to the right, then 3/16, 5/16 and 1/16 to the lower left,
        // below and lower right. An error of 64 gives 28, 12, 20 and 4.
        carry[c] = (7 * e) >> 4;
        next[x * 4 + c] += (3 * e) >> 4;
        next[(x + 1) * 4 + c] += (5 * e) >> 4;
        next[(x + 2) * 4 + c] += e >> 4;
        int32_t top = (1 << s.bits[c]) - 1;
        // Rounding can pass the top, and negative errors can go below 0: 255 rounds to 256 in the
        // example above and is brought back to 255, which stores 15.
        int32_t v = std::clamp(quant >> 4, 0, top);
        out |= (uint32_t(v) >> dd) << d.shift[c];
      }
      WritePixel(destination->data + i * d.bytes, d.bytes, out);
    }
    std::swap(cur, next);
  }
  MemFreeTmp(err);
  return 1;
}

int VxImageConvert(VxImage* image, const VxPixelFormat* format, uint32_t flags) {
  if (Refuse(image) || !VxPixelFormatBytesPerPixel(format) || !LevelsSound(image)) return 0;
  if (VxPixelFormatEqual(&image->format, format)) return 1;
  for (uint32_t i = 0; i < image->levelCount; ++i) {
    VxPixels* level = ConvertLevel(image, i, format, flags);
    if (!level) return 0;  // the levels already converted stay so
    VxPixelsRelease(&image->levels[i]);
    image->levels[i] = level;
  }
  // Has to come before the format is replaced, because HasPalette looks at the old bit width.
  // Above 8 bits the pixels hold colours and the palette has no more use.
  if (HasPalette(image) && format->bitsPerPixel > 8) DropPalette(image);
  image->format = *format;
  return 1;
}

int VxImageConvertCopy(VxImage* image, VxImage** out, const VxPixelFormat* format, uint32_t flags) {
  *out = nullptr;
  if (Refuse(image) || !VxPixelFormatBytesPerPixel(format) || !LevelsSound(image)) return 0;
  VxImage* copy = NewRecord();
  if (!copy) return 0;
  copy->width = image->width;
  copy->height = image->height;
  copy->format = *format;
  bool same = VxPixelFormatEqual(&image->format, format);
  for (uint32_t i = 0; i < image->levelCount; ++i) {
    // With equal formats the copy shares the level buffers. VxImageMergeMask writes pixels in
    // place, so a change made that way through one image is seen in the other.
    if (same) {
      copy->levels[i] = image->levels[i];
      VxPixelsAddRef(copy->levels[i]);
    } else if (!(copy->levels[i] = ConvertLevel(image, i, format, flags))) {
      VxImageDestroy(&copy);
      return 0;
    }
    copy->levelCount = i + 1;
  }
  // The palette goes along only when the pixels can still be indices, or when the format did not
  // change at all.
  if (image->palette && (same || format->bitsPerPixel <= 8))
    VxImageSetPalette(copy, &image->paletteFormat, image->paletteCount, image->palette);
  *out = copy;
  return 1;
}

// ---- resampling ----------------------------------------------------------------------------

int VxImageResampleLevel(const VxPixels* source, uint32_t sw, uint32_t sh, VxPixels* dst,
                         uint32_t dw, uint32_t dh, uint32_t bpp) {
  if (!source || !dst || !sw || !sh || !dw || !dh || !bpp) return 0;
  // Both buffers are checked in 64 bits here, so the copy loops below need no bounds tests.
  if (uint64_t(sw) * sh * bpp > source->size || uint64_t(dw) * dh * bpp > dst->size) return 0;
  uint32_t srow = sw * bpp, drow = dw * bpp;
  if (sw == dw && sh == dh) {
    std::memcpy(dst->data, source->data, uint64_t(sw) * sh * bpp);
    return 1;
  }
  // One side growing while the other shrinks is not supported.
  if ((dw < sw && dh > sh) || (dw > sw && dh < sh)) return 0;
  if (dw <= sw && dh <= sh) {
    // Point sampling on whole pixels and rows.
    for (uint32_t y = 0; y < dh; ++y) {
      // Picks the source row by rounding down: shrinking 8 rows to 3 takes rows 0, 2 and 5.
      // Columns work the same way, and whole pixels are copied without blending, so palette
      // indices stay valid.
      const uint8_t* srcRow = source->data + uint64_t(y) * sh / dh * srow;
      for (uint32_t x = 0; x < dw; ++x)
        std::memcpy(dst->data + y * drow + x * bpp, srcRow + uint64_t(x) * sw / dw * bpp, bpp);
    }
    return 1;
  }
  // Enlarging repeats each pixel a whole number of times and gives the remainder to the first
  // ones: 3 pixels to 8 has a ratio of 2 and a remainder of 2, so they repeat 3, 3 and 2 times and
  // fill the row exactly.
  uint32_t rx = dw / sw, ex = dw % sw, ry = dh / sh, ey = dh % sh;
  uint8_t* out = dst->data;
  for (uint32_t y = 0; y < sh; ++y) {
    uint8_t* rowStart = out;
    const uint8_t* s = source->data + y * srow;
    for (uint32_t x = 0; x < sw; ++x) {
      uint32_t n = rx + (x < ex ? 1 : 0);
      for (uint32_t k = 0; k < n; ++k, out += bpp) std::memcpy(out, s + x * bpp, bpp);
    }
    uint32_t repeats = ry + (y < ey ? 1 : 0);
    // Starts at 1 because the expanded row is already in place once; the rest are copies of it.
    for (uint32_t k = 1; k < repeats; ++k, out += drow) std::memcpy(out, rowStart, drow);
  }
  return 1;
}

int VxImageResize(VxImage* image, uint32_t width, uint32_t height, VxImage** out) {
  *out = nullptr;
  if (Refuse(image) || !LevelsSound(image) || !width || !height || width > vxIMAGE_MAX_SIDE ||
      height > vxIMAGE_MAX_SIDE)
    return 0;
  uint32_t allowed = LevelsAllowed(width, height);
  uint32_t bytes = VxPixelFormatBytesPerPixel(&image->format);
  // If a smaller level already has the requested size, the result shares it and the levels after
  // it, with no resampling. The search starts at 1, so asking for the current size goes on to make
  // real copies.
  for (uint32_t k = 1; k < image->levelCount; ++k) {
    if ((image->width >> k) != width || (image->height >> k) != height) continue;
    VxImage* img = NewRecord();
    if (!img) return 0;
    img->width = width;
    img->height = height;
    img->format = image->format;
    // Every source level from k on that the new size allows.
    uint32_t n = std::min(image->levelCount - k, allowed);
    for (uint32_t i = 0; i < n; ++i) {
      img->levels[i] = image->levels[k + i];
      VxPixelsAddRef(img->levels[i]);
    }
    img->levelCount = n;
    if (image->palette)
      VxImageSetPalette(img, &image->paletteFormat, image->paletteCount, image->palette);
    *out = img;
    return 1;
  }
  VxImage* img = VxImageCreate(width, height, std::min(image->levelCount, allowed), &image->format);
  if (!img) return 0;
  for (uint32_t i = 0; i < img->levelCount; ++i) {
    // Each new level is drawn from the source level of the same number, not from the new level
    // above it, so errors do not build up down the chain.
    if (!VxImageResampleLevel(image->levels[i], image->width >> i, image->height >> i,
                              img->levels[i], width >> i, height >> i, bytes)) {
      VxImageDestroy(&img);
      return 0;
    }
  }
  if (image->palette)
    VxImageSetPalette(img, &image->paletteFormat, image->paletteCount, image->palette);
  *out = img;
  return 1;
}

int VxImageHalve(VxImage* image) {
  if (Refuse(image) || !LevelsSound(image) || image->width < 2 || image->height < 2) return 0;
  uint32_t nw = image->width / 2, nh = image->height / 2;
  // Every level is halved by itself, so the chain keeps its length only if the new size allows it:
  // 64x64 with seven levels becomes 32x32 with six.
  uint32_t n = std::min(image->levelCount, LevelsAllowed(nw, nh));
  // All new levels are made before any old one is released, so a failure leaves the image as it
  // was.
  VxPixels* made[vxIMAGE_MAX_LEVELS] = {};
  for (uint32_t i = 0; i < n; ++i) {
    made[i] = BoxFilter(image->levels[i], image->width >> i, image->height >> i, &image->format);
    if (!made[i]) {
      for (auto& m : made) VxPixelsRelease(&m);
      return 0;
    }
  }
  // Runs over every slot, so old levels beyond the new count are released and set to null too.
  for (uint32_t i = 0; i < vxIMAGE_MAX_LEVELS; ++i) {
    VxPixelsRelease(&image->levels[i]);
    image->levels[i] = made[i];
  }
  image->levelCount = n;
  image->width = nw;
  image->height = nh;
  return 1;
}

int VxImageBuildMipLevels(VxImage* image, uint32_t levelCount) {
  if (Refuse(image) || !LevelsSound(image) || !image->levelCount) return 0;
  uint32_t want = std::min(levelCount, vxIMAGE_MAX_LEVELS);
  while (image->levelCount < want) {
    uint32_t last = image->levelCount - 1;
    uint32_t w = image->width >> last, h = image->height >> last;
    // Stops once the last level is under 5 on either side: 64x64 ends with 4x4 as its fifth level.
    // The answer is still 1, so callers must read levelCount.
    if (w < 5 || h < 5) break;
    VxPixels* level = BoxFilter(image->levels[last], w, h, &image->format);
    if (!level) return 0;
    image->levels[image->levelCount++] = level;
  }
  return 1;
}

// ---- alpha ---------------------------------------------------------------------------------

int VxImageMergeMask(VxImage* image, VxImage* mask) {
  if (Refuse(image) || Refuse(mask) || !LevelsSound(image) || !LevelsSound(mask)) return 0;
  if (!image->format.alphaMask) {
    uint32_t bits = image->format.bitsPerPixel;
    // An image without alpha first needs room for it: up to 16 bits goes to 4444, wider pixels to
    // 8888.
    VxPixelFormat f = kStandard[bits <= 16 ? vxPIXFMT_4444 : vxPIXFMT_8888];
    if (!VxImageConvert(image, &f, 0)) return 0;
  }
  if (image->width != mask->width) {
    VxErrorReport("Image W=%ld, Mask W=%ld", long(image->width), long(mask->width));
    return 0;
  }
  if (image->height != mask->height) {
    VxErrorReport("Image H=%ld, Mask H=%ld", long(image->height), long(mask->height));
    return 0;
  }
  VxPixelFormat channel = mask->format;
  uint32_t channelMask;
  // Pixels of 8 bits without masks are taken as the mask value itself. Otherwise alpha is used if
  // there is one, and blue if not, which serves for grey masks.
  if (mask->format.bitsPerPixel == 8 &&
      !(channel.alphaMask | channel.redMask | channel.greenMask | channel.blueMask))
    channelMask = 0xFF;
  else
    channelMask = mask->format.alphaMask ? mask->format.alphaMask : mask->format.blueMask;
  // Puts the chosen channel in the alpha slot, so index 0 means the mask value in one unpacked
  // format and the alpha field in the other.
  VxPixelFormat cf{mask->format.bitsPerPixel, channelMask, 0, 0, 0};
  Unpacked mu = Unpack(&cf), iu = Unpack(&image->format);
  uint32_t cbits = mu.bits[0], abits = iu.bits[0];
  uint32_t levels = std::min(image->levelCount, mask->levelCount);
  for (uint32_t l = 0; l < levels; ++l) {
    uint32_t pixels = (image->width >> l) * (image->height >> l);
    uint8_t* ip = image->levels[l]->data;
    const uint8_t* mp = mask->levels[l]->data;
    for (uint32_t i = 0; i < pixels; ++i) {
      uint32_t ch = Field(ReadPixel(mp + i * mu.bytes, mu.bytes), mu, 0);
      // A mask wider than the alpha field keeps its top bits: 200 of 8 bits goes into 4 bits as
      // 12.
      uint32_t field = abits < cbits ? ch >> (cbits - abits) : ch;
      uint32_t px = ReadPixel(ip + i * iu.bytes, iu.bytes);
      px = (px & ~iu.mask[0]) | ((field << iu.shift[0]) & iu.mask[0]);
      WritePixel(ip + i * iu.bytes, iu.bytes, px);
    }
  }
  return 1;
}

int VxImageExpandChannel(VxImage* image, VxImage** out, const VxPixelFormat* format) {
  *out = nullptr;
  if (Refuse(image) || !LevelsSound(image) || !image->format.alphaMask) return 0;
  VxImage* img = VxImageCreate(image->width, image->height, image->levelCount, format);
  if (!img) return 0;
  Unpacked s = Unpack(&image->format), d = Unpack(format);
  // The image has an alpha mask, so this is at least 1 and can be divided by below.
  uint32_t sTop = s.bits[0] >= 32 ? 0xFFFFFFFFu : (1u << s.bits[0]) - 1;
  for (uint32_t l = 0; l < img->levelCount; ++l) {
    uint32_t pixels = (image->width >> l) * (image->height >> l);
    for (uint32_t i = 0; i < pixels; ++i) {
      uint64_t a = Field(ReadPixel(image->levels[l]->data + i * s.bytes, s.bytes), s, 0);
      uint32_t px = 0;
      for (int c = 0; c < 4; ++c) {
        if (!d.bits[c]) continue;
        uint64_t top = d.bits[c] >= 32 ? 0xFFFFFFFFull : (1ull << d.bits[c]) - 1;
        // Rescales alpha to the full range of each channel and writes it to every channel the
        // format has: 8 of 15 becomes 8 * 255 / 15 = 136 in 8 bits. The product is 64 bits wide,
        // so wide channels do not overflow.
        px |= (uint32_t(a * top / sTop) << d.shift[c]) & d.mask[c];
      }
      WritePixel(img->levels[l]->data + i * d.bytes, d.bytes, px);
    }
  }
  *out = img;
  return 1;
}

int VxImageClassifyAlpha(VxImage* image, int32_t* outClass) {
  // Classes written are -1 for no readable image, 0 for no alpha, 1 for alpha that is practically
  // on or off, 3 for many alpha values over nearly even colour, and 2 for the rest. Levels that
  // fail the size check return 0 and leave outClass alone.
  if (!image || (image->flags & vxIMAGE_PASS_THROUGH)) {
    *outClass = -1;
    return 0;
  }
  if (!LevelsSound(image)) return 0;
  if (!image->format.alphaMask) {
    *outClass = 0;
    return 1;
  }
  Unpacked u = Unpack(&image->format);
  // Histograms are at most 8 bits wide: wider channels count by their top 8 bits.
  auto width = [](uint32_t b) { return std::min(b, 8u); };
  uint32_t abits = width(u.bits[0]);
  // Colours are brought to the width of the widest channel so that they can be averaged: in 565,
  // red and blue are shifted up by one to match green's 6 bits.
  uint32_t cbits = std::max({width(u.bits[1]), width(u.bits[2]), width(u.bits[3])});
  uint32_t aHist[256] = {}, cHist[256] = {};
  for (uint32_t l = 0; l < image->levelCount; ++l) {
    uint32_t pixels = (image->width >> l) * (image->height >> l);
    for (uint32_t i = 0; i < pixels; ++i) {
      uint32_t px = ReadPixel(image->levels[l]->data + i * u.bytes, u.bytes);
      uint32_t a = Field(px, u, 0) >> (u.bits[0] - abits);
      ++aHist[a];
      // Fully transparent pixels count towards alpha but not colour, since their colour does not
      // show.
      if (!a) continue;
      uint32_t sum = 0;
      for (int c = 1; c < 4; ++c) {
        uint32_t b = u.bits[c];
        uint32_t v = b > 8 ? Field(px, u, c) >> (b - 8) : Field(px, u, c);
        sum += b ? v << (cbits - width(b)) : 0;
      }
      ++cHist[sum / 3];
    }
  }
  auto span = [](const uint32_t* h, uint32_t bins, int32_t* first, int32_t* last) {
    // Returns how many bins are in use and gives the lowest and highest of them, or -1 for both
    // when the histogram is empty.
    uint32_t used = 0;
    *first = -1;
    *last = -1;
    for (uint32_t i = 0; i < bins; ++i) {
      if (!h[i]) continue;
      if (*first < 0) *first = int32_t(i);
      *last = int32_t(i);
      ++used;
    }
    return used;
  };
  uint32_t aBins = 1u << abits, cBins = 1u << cbits;
  int32_t af, al, cf, cl;
  uint32_t aUsed = span(aHist, aBins, &af, &al);
  span(cHist, cBins, &cf, &cl);
  double aRange = double(aBins - 1);
  // Exactly two alpha values, each within a tenth of its end of the range: 0 and 255 qualify, 0
  // and 128 do not. A 1-bit alpha with both values in use always lands here.
  if (aUsed == 2 && af / aRange < 0.1 && (aRange - al) / aRange < 0.1) {
    *outClass = 1;
    return 1;
  }
  // A format with alpha only has one colour bin, and a range of 0 would divide by zero.
  double cRange = cBins > 1 ? double(cBins - 1) : 1.0;
  double colourSpan = cf < 0 ? 0.0 : (cl - cf) / cRange;
  // At least 60 percent of the possible alpha values must occur, which is 154 of 256 for 8 bits,
  // while average colour spans under a fifth of its range. An image with no visible pixel has a
  // colour span of 0.
  if (colourSpan < 0.2 && aUsed >= 0.6 * aBins) {
    *outClass = 3;
    return 1;
  }
  *outClass = 2;
  return 1;
}

// ---- the image chunk -----------------------------------------------------------------------

int VxImageChunkSize(const VxImage* image, uint32_t* outSize) {
  if (!image) return 0;
  // The 40 bytes are flags, width, height, the 20-byte format, the level count and the palette
  // count; each level adds 4 for its size. A palette adds 24 for its format and size. This has to
  // stay in step with VxImageChunkWrite.
  uint64_t size = 40 + 4ull * image->levelCount;
  for (uint32_t i = 0; i < image->levelCount; ++i) size += image->levels[i]->size;
  if (image->paletteCount && image->palette) size += 24 + image->palette->size;
  if (size > 0xFFFFFFF0u) return 0;
  *outSize = uint32_t(size);
  return 1;
}

int VxImageChunkWrite(const VxImage* image, const VxByteWriter* w) {
  if (!image) return 0;
  bool palette = image->paletteCount && image->palette;
  if (!WriteU32(w, image->flags) || !WriteU32(w, image->width) || !WriteU32(w, image->height) ||
      !WriteFormat(w, &image->format) || !WriteU32(w, image->levelCount))
    return 0;
  // All level sizes come before the palette, and the pixel data comes last. VxImageChunkRead
  // depends on this order.
  for (uint32_t i = 0; i < image->levelCount; ++i)
    if (!WriteU32(w, image->levels[i]->size)) return 0;
  if (!WriteU32(w, palette ? image->paletteCount : 0)) return 0;
  if (palette && (!WriteFormat(w, &image->paletteFormat) || !WriteU32(w, image->palette->size) ||
                  !w->write(w->context, image->palette->data, image->palette->size)))
    return 0;
  for (uint32_t i = 0; i < image->levelCount; ++i)
    if (!w->write(w->context, image->levels[i]->data, image->levels[i]->size)) return 0;
  return 1;
}

int VxImageChunkRead(const VxByteReader* r, VxImage** out) {
  *out = nullptr;
  uint32_t flags, width, height, levels, sizes[vxIMAGE_MAX_LEVELS], palCount;
  VxPixelFormat format, palFormat{};
  if (!ReadU32(r, &flags) || !ReadU32(r, &width) || !ReadU32(r, &height) ||
      !ReadFormat(r, &format) || !ReadU32(r, &levels)) {
    VxErrorReport("Image chunk: truncated header");
    return 0;
  }
  // The level count is checked before the sizes are read, because the sizes array has only
  // vxIMAGE_MAX_LEVELS slots.
  if (!width || !height || width > vxIMAGE_MAX_SIDE || height > vxIMAGE_MAX_SIDE ||
      levels > vxIMAGE_MAX_LEVELS || levels > LevelsAllowed(width, height)) {
    VxErrorReport("Image chunk: bad size %ux%u with %u levels", width, height, levels);
    return 0;
  }
  bool opaque = flags & vxIMAGE_PASS_THROUGH;
  uint32_t bytes = VxPixelFormatBytesPerPixel(&format);
  if (!opaque && !bytes) {
    VxErrorReport("Image chunk: unsupported pixel format of %u bits", format.bitsPerPixel);
    return 0;
  }
  for (uint32_t i = 0; i < levels; ++i) {
    if (!ReadU32(r, &sizes[i])) return 0;
    // Ordinary levels must have exactly the size their dimensions and format give. Pass-through
    // levels may have any size from 1 byte up to kMaxOpaqueLevel.
    bool good = opaque ? sizes[i] && sizes[i] <= kMaxOpaqueLevel
                       : sizes[i] == LevelBytes(width, height, i, bytes);
    if (!good) {
      VxErrorReport("Image chunk: level %u has %u bytes", i, sizes[i]);
      return 0;
    }
  }
  if (!ReadU32(r, &palCount)) return 0;
  VxPixels* palette = nullptr;
  if (palCount) {
    uint32_t palSize;
    if (!ReadFormat(r, &palFormat) || !ReadU32(r, &palSize)) return 0;
    uint32_t palBytes = VxPixelFormatBytesPerPixel(&palFormat);
    // A palette needs pixels of at most 8 bits and no more entries than they can index, such as 16
    // for 4 bits. The bit width is tested first, which keeps the shift in range.
    bool good = !opaque && format.bitsPerPixel <= 8 && palCount <= (1u << format.bitsPerPixel) &&
                palBytes >= 2 && palSize == palCount * palBytes;
    if (!good) {
      VxErrorReport("Image chunk: bad palette of %u entries, %u bytes", palCount, palSize);
      return 0;
    }
    palette = VxPixelsCreate(palSize);
    if (!palette) return 0;
    if (!r->read(r->context, palette->data, palSize)) {
      VxPixelsRelease(&palette);
      return 0;
    }
  }
  // A level count of 0 makes only the record; the level buffers are attached as they are read
  // below.
  VxImage* img = VxImageCreateWithSizes(flags, width, height, 0, sizes, &format);
  if (!img) {
    VxPixelsRelease(&palette);
    return 0;
  }
  if (palette) VxImageSetPalette(img, &palFormat, palCount, palette);
  // The image now holds its own reference, so the local one is dropped here. Without a palette
  // this does nothing.
  VxPixelsRelease(&palette);
  for (uint32_t i = 0; i < levels; ++i) {
    if (!(img->levels[i] = ReadLevel(r, sizes[i]))) {
      VxErrorReport("Image chunk: truncated level data");
      VxImageDestroy(&img);
      return 0;
    }
    // Counts only the levels that have arrived.
    img->levelCount = i + 1;
  }
  *out = img;
  return 1;
}

int32_t VxImageChunkSizeCallback(void* target, void* object, void*) {
  if (!target || !object) return 0;
  // For the size callback the target is the number to fill in; the write and read callbacks get a
  // stream there instead.
  return VxImageChunkSize(static_cast<const VxImage*>(object), static_cast<uint32_t*>(target));
}

int32_t VxImageChunkWriteCallback(void* target, void* object, void*) {
  if (!target || !object) return 0;
  VxByteWriter w = VxStreamByteWriter(static_cast<VxStream*>(target));
  return VxImageChunkWrite(static_cast<const VxImage*>(object), &w);
}

int32_t VxImageChunkReadCallback(void* target, void* object, void*) {
  if (!target || !object) return 0;
  VxByteReader r = VxStreamByteReader(static_cast<VxStream*>(target));
  // When reading, object is the address of the caller's image pointer, which receives a new image
  // with one reference, or null on failure.
  return VxImageChunkRead(&r, static_cast<VxImage**>(object));
}
