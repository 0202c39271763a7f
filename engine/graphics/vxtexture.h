// Textures: named, reference-counted surfaces made from an image, read by file title on the
// search folders and shared by name. A texture keeps its source image and the converted or
// resized copies drivers asked for, and its handle in every driver it was loaded into, so one
// texture can be drawn through several drivers; the upload happens on first use, in a format
// and size the driver takes. Texture dictionaries are the ordered texture sets of scene files
// (chunk 4 of chunks 3).
#pragma once
#include <cstdint>

#include "engine/graphics/vxhldriver.h"
#include "engine/graphics/vximage.h"

constexpr uint32_t vxTEXTURE_SOURCES = 9;
constexpr uint32_t vxTEXTURE_BINDINGS = 8;
constexpr uint32_t vxTEXTURE_CHUNK_ID = 3;
constexpr uint32_t vxTEXDICT_CHUNK_ID = 4;

// Chunk-3 flags (the argument of the write and size callbacks points to them).
enum : uint32_t { vxTEXCHUNK_JPEG = 0x10000, vxTEXCHUNK_KEEP_JPEG_FILE = 0x20000 };
// Words of the JPEG form of chunk 3.
constexpr uint32_t vxTEXCHUNK_ALPHA_MARK = 0xFF880000;
constexpr uint32_t vxTEXCHUNK_END_MARK = 0xFF000000;

// Usage kinds: 1 plain, 2..4 lockable variants, 5 data handed over unconverted (DDS).
enum : uint32_t {
  vxTEXUSAGE_PLAIN = 1,
  vxTEXUSAGE_OPAQUE_DATA = 5,
};

// Lock flags of VxTextureLock.
enum : uint32_t { vxTEXLOCKF_READ = 2, vxTEXLOCKF_WRITE = 4, vxTEXLOCKF_PASS = 8 };
enum : uint32_t { vxTEXLOCK_NONE = 0, vxTEXLOCK_IMAGE = 1, vxTEXLOCK_DRIVER = 2 };

struct VxTextureSource {
  uint32_t present;
  uint32_t spare;
  uint32_t useCount;   // bindings loaded from this record
  uint32_t keepCount;  // bindings that keep it
  VxPixelFormat format;
  VxImage* image;
};

struct VxTextureBinding {
  VxHLDriver* driver;  // null: empty
  VxDriverHandle handle;
  uint32_t keep;
  uint32_t loadFlags;
  VxTextureSource* source;
};

struct VxTexture {
  char tag[4];  // "tex "
  uint32_t refCount;
  VxTexture* next;
  VxTexture* prev;
  char* name;  // heap copy or null
  uint32_t lockState;
  uint32_t lockFlags;
  uint32_t lockLevel;
  void* lockTarget;
  uint32_t width;
  uint32_t height;
  uint32_t levelCount;
  uint32_t usage;
  int32_t alphaClass;
  uint32_t spare;
  VxTextureSource* sourceSet;
  VxTextureSource sources[vxTEXTURE_SOURCES];  // 0: the source image
  VxHLDriver* owner;
  VxTextureBinding bindings[vxTEXTURE_BINDINGS];
};

struct VxTextureLockDesc {
  VxPixelFormat format;
  uint32_t level;
  uint32_t height;
  uint32_t width;
  uint32_t pitch;  // bytes per pixel x the level's own width
  uint8_t* pixels;
};

struct VxTextureDict {
  uint32_t spare;
  uint32_t count;
  uint32_t capacity;
  VxTexture** textures;
  uint32_t spare2;
  uint32_t storageMode;  // 0, 24, 32 as they are; 16 converted to the 16-bit format of the class
  uint32_t jpegFlag;
  int32_t jpegQuality;
  uint32_t keepFile;
  int (*compressionSetter)(int32_t quality);
};

int VxTextureSystemOpen();
int VxTextureSystemClose();

// Null for a non-square image. The texture holds a reference on the image.
VxTexture* VxTextureCreateFromImage(VxImage* image);
// Drops one reference and clears the pointer; 1 when the texture was freed.
int VxTextureDestroy(VxTexture** texture);
void VxTextureAddRef(VxTexture* texture);
int VxTextureSetName(VxTexture* texture, const char* name);
// buffer holds vxPATH_MAX characters.
int VxTextureGetName(const VxTexture* texture, char* buffer);
int VxTextureFind(const char* name, VxTexture** out);
int VxTextureForAll(int (*callback)(VxTexture* texture, void* a, void* b), void* a, void* b);
// The texture of the file's title, shared when it is loaded already; null when unreadable.
VxTexture* VxTextureRead(const char* fileName);
int VxTextureBuildMipLevels(VxTexture* texture, uint32_t levelCount);

VxTextureDict* VxTextureDictCreate();
int VxTextureDictAdd(VxTextureDict* dict, VxTexture* texture);
int VxTextureDictClear(VxTextureDict* dict);
int VxTextureDictDestroy(VxTextureDict** dict);

// The texture's handle in the driver, uploading it first when needed; 0 on failure.
VxDriverHandle VxTextureLoadToDriver(VxHLDriver* driver, VxTexture* texture);
int VxTextureUnloadFromDriver(VxHLDriver* driver, VxTexture* texture);
int VxTextureSetDriver(VxTexture* texture, VxHLDriver* driver);
int VxTextureLock(VxTexture* texture, uint32_t level, uint32_t flags, VxTextureLockDesc* out);
int VxTextureUnlock(VxTexture* texture);

// Chunk callbacks. Chunk 3: object VxTexture* (write, size; argument: uint32_t* flags or
// null), VxTexture** receiving a new texture (read). Chunk 4: object VxTextureDict*.
int32_t VxTextureChunkSize(void* target, void* object, void* argument);
int32_t VxTextureChunkWrite(void* target, void* object, void* argument);
int32_t VxTextureChunkRead(void* target, void* object, void* argument);
int32_t VxTextureDictChunkSize(void* target, void* object, void* argument);
int32_t VxTextureDictChunkWrite(void* target, void* object, void* argument);
int32_t VxTextureDictChunkRead(void* target, void* object, void* argument);
