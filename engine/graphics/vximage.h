// Images in system memory: pixel formats, reference-counted pixel buffers and images with up
// to eight mip levels and an optional palette; conversion between formats, resampling,
// halving, mip building, mask merging and alpha classification; the image chunk payload.
// Byte sources and sinks are small callback records so that streams can stand behind them.
#pragma once
#include <cstdint>

struct VxPixelFormat {
  uint32_t bitsPerPixel;  // 1..8 palettised (one byte a pixel), 16, 24, 32 direct colour
  uint32_t alphaMask;
  uint32_t redMask;
  uint32_t greenMask;
  uint32_t blueMask;
};

enum : uint32_t {
  vxPIXFMT_NONE = 0,
  vxPIXFMT_PAL8 = 1,
  vxPIXFMT_565 = 2,
  vxPIXFMT_1555 = 3,
  vxPIXFMT_4444 = 4,
  vxPIXFMT_888 = 5,
  vxPIXFMT_8888 = 6,
  vxPIXFMT_X888 = 7,
  vxPIXFMT_A8 = 8,
  vxPIXFMT_555 = 9,
  vxPIXFMT_COUNT = 10,
};

constexpr uint32_t vxPIXELS_TAG = 0x778899AA;
constexpr uint32_t vxIMAGE_TAG = 0x11334488;
constexpr uint32_t vxIMAGE_MAX_LEVELS = 8;
constexpr uint32_t vxIMAGE_PASS_THROUGH = 1;  // levels hold data that is not pixels
constexpr uint32_t vxIMAGE_CHUNK_ID = 2;
// Largest side an image read from data may have; keeps every size computation in range.
constexpr uint32_t vxIMAGE_MAX_SIDE = 16384;

struct VxPixels {
  uint32_t refCount;
  uint32_t tag;
  uint32_t size;  // bytes
  uint8_t* data;  // 16-byte aligned, inside the same allocation
};

struct VxImage {
  uint32_t tag;
  uint32_t refCount;
  uint32_t flags;
  uint32_t width;
  uint32_t height;
  VxPixelFormat format;
  uint32_t levelCount;
  VxPixels* levels[vxIMAGE_MAX_LEVELS];
  VxPixelFormat paletteFormat;
  uint32_t paletteCount;
  VxPixels* palette;
};

// Reads exactly size bytes: 1 when all came, 0 otherwise.
struct VxByteReader {
  void* context;
  int (*read)(void* context, void* buffer, uint32_t size);
};
// Writes size bytes: 1 when all went.
struct VxByteWriter {
  void* context;
  int (*write)(void* context, const void* data, uint32_t size);
};

// A growable heap buffer ("Image byte buffer") with a writer over it.
struct VxByteBuffer {
  uint8_t* data;
  uint32_t size;
  uint32_t capacity;
};
int VxByteBufferAppend(VxByteBuffer* buffer, const void* data, uint32_t size);
void VxByteBufferFree(VxByteBuffer* buffer);
VxByteWriter VxByteBufferWriter(VxByteBuffer* buffer);

// A reader over a block of memory; the cursor advances with every read.
struct VxMemoryCursor {
  const uint8_t* data;
  uint32_t size;
  uint32_t position;
};
VxByteReader VxMemoryCursorReader(VxMemoryCursor* cursor);

// Readers and writers over the core's streams. The reader answers 0 when fewer bytes than
// asked for are left (a memory stream's own read answers 1 then).
struct VxStream;
VxByteReader VxStreamByteReader(VxStream* stream);
VxByteWriter VxStreamByteWriter(VxStream* stream);
// Largest file the image code reads into memory.
constexpr uint32_t vxIMAGE_MAX_FILE_BYTES = 256u << 20;
// The bytes from the stream's position to its end, into out (emptied first); the stream is
// left at its end. 0 when the stream cannot be measured or read, or holds more than the
// largest file.
int VxStreamReadRest(VxStream* stream, VxByteBuffer* out);

int VxImageSystemOpen();
int VxImageSystemClose();
int VxImageSystemIsOpen();

int VxPixelFormatGetStandard(uint32_t index, VxPixelFormat* out);
// 1 for 1..8 bits, 2, 3, 4 for 16, 24, 32 bits, else 0.
uint32_t VxPixelFormatBytesPerPixel(const VxPixelFormat* format);
int VxPixelFormatEqual(const VxPixelFormat* a, const VxPixelFormat* b);

VxPixels* VxPixelsCreate(uint32_t byteSize);
void VxPixelsRelease(VxPixels** pixels);
void VxPixelsAddRef(VxPixels* pixels);

VxImage* VxImageCreate(uint32_t width, uint32_t height, uint32_t levelCount,
                       const VxPixelFormat* format);
VxImage* VxImageCreateWithSizes(uint32_t flags, uint32_t width, uint32_t height,
                                uint32_t levelCount, const uint32_t* byteSizes,
                                const VxPixelFormat* format);
int VxImageSetPalette(VxImage* image, const VxPixelFormat* paletteFormat, uint32_t entryCount,
                      VxPixels* palette);
VxImage* VxImageJoinLevels(uint32_t count, VxImage* const* images);
void VxImageAddRef(VxImage* image);
int VxImageDestroy(VxImage** image);

int VxImageConvertPixel(uint32_t value, const VxPixelFormat* source, uint32_t* out,
                        const VxPixelFormat* destination);
int VxImageConvertPixels(const VxPixels* source, const VxPixelFormat* sourceFormat,
                         VxPixels* destination, const VxPixelFormat* destinationFormat);
int VxImageConvertPixelsED(const VxPixels* source, const VxPixelFormat* sourceFormat,
                           VxPixels* destination, const VxPixelFormat* destinationFormat,
                           uint32_t rowWidth);
// flags bit 0: error diffusion.
int VxImageConvert(VxImage* image, const VxPixelFormat* format, uint32_t flags);
int VxImageConvertCopy(VxImage* image, VxImage** out, const VxPixelFormat* format, uint32_t flags);

int VxImageResize(VxImage* image, uint32_t width, uint32_t height, VxImage** out);
int VxImageResampleLevel(const VxPixels* source, uint32_t sourceWidth, uint32_t sourceHeight,
                         VxPixels* destination, uint32_t width, uint32_t height,
                         uint32_t bytesPerPixel);
int VxImageHalve(VxImage* image);
int VxImageBuildMipLevels(VxImage* image, uint32_t levelCount);
int VxImageMergeMask(VxImage* image, VxImage* mask);
int VxImageExpandChannel(VxImage* image, VxImage** out, const VxPixelFormat* format);
// Class 0 no alpha, 1 two-level, 2 general, 3 alpha-dominated; -1 for pass-through images.
int VxImageClassifyAlpha(VxImage* image, int32_t* outClass);

// The image chunk payload (without the 8-byte chunk header).
int VxImageChunkSize(const VxImage* image, uint32_t* outSize);
int VxImageChunkWrite(const VxImage* image, const VxByteWriter* writer);
int VxImageChunkRead(const VxByteReader* reader, VxImage** out);
// The chunk callbacks registered with the chunk registry while the module is open: size
// (target uint32_t*), write and read (target VxStream*); the object is the VxImage* to write,
// or the VxImage** that receives the image read.
int32_t VxImageChunkSizeCallback(void* target, void* object, void* argument);
int32_t VxImageChunkWriteCallback(void* target, void* object, void* argument);
int32_t VxImageChunkReadCallback(void* target, void* object, void* argument);
