// Device textures of the built-in driver: LoadTexture puts a texture into a video texture
// surface (video memory first, the memory the card textures from over the bus second) and
// keeps its pixels elsewhere too, in a system copy (lockable textures, and every texture on
// devices that need one) or in the swap file, so that a lost surface is rebuilt when it is
// next bound. Handles are records of the texture list; GetTextureFormats, UnloadTexture,
// LockTexture and UnlockTexture work on them.
#pragma once
#include <cstdint>

#include "engine/driver/vxd3ddriver.h"
#include "engine/driver/vxd3dswap.h"

namespace plat::gfx {
class Texture;
}

constexpr uint32_t vxD3D_TEXTURE_TAG = 0x20584554;  // "TEX "
constexpr uint32_t vxD3D_TEXTURE_MAX_COPY_LEVELS = 8;

enum : uint32_t {
  vxD3DTEX_ALPHA = 0x01,
  vxD3DTEX_READABLE = 0x02,
  vxD3DTEX_WRITABLE = 0x04,
  vxD3DTEX_RENDER_TARGET = 0x08,
  vxD3DTEX_COPY_NEWER = 0x10,
  vxD3DTEX_SYSTEM_COPY = 0x20,
  vxD3DTEX_LOCKED = 0x40,
  vxD3DTEX_NONLOCAL = 0x80,
};

// LoadTexture answers.
enum : uint32_t {
  vxD3DLOAD_OK = 0,
  vxD3DLOAD_OUT_OF_VIDEO_MEMORY = 1,
  vxD3DLOAD_OUT_OF_MEMORY = 2,
  vxD3DLOAD_NO_RECORD = 3,
  vxD3DLOAD_BAD_SIZE = 4,
  vxD3DLOAD_NO_FORMAT = 5,
  vxD3DLOAD_UPLOAD_FAILED = 6,
  vxD3DLOAD_FAILED = 7,
};

struct VxD3dTexture {
  uint32_t tag;  // vxD3D_TEXTURE_TAG while loaded, 0 on the free records
  uint32_t serial;
  uint32_t flags;
  uint32_t width, height;
  VxPixelFormat format;
  uint32_t pixelBytes;
  uint32_t levelCount;
  uint32_t zero;
  // The system copy, pitch-tight rows: a copy texture has at most
  // vxD3D_TEXTURE_MAX_COPY_LEVELS, but a texture whose swap block could not be written keeps
  // every level it has here.
  uint8_t* copyLevels[vxTEXTURE_LOAD_MAX_LEVELS];
  plat::gfx::Surface* video;
  plat::gfx::Surface* depth;          // a render target's own depth surface
  plat::gfx::Texture* deviceTexture;  // the 3D device's form of the video surface
  plat::gfx::PixelFormat surfaceFormat;
  uint32_t swapped;
  VxD3dSwapBlock swap;
  VxD3dTexture* nextFree;
  VxD3dTexture* next;  // all records, newest first
};

struct VxD3dTextureList {
  uint32_t allocated;
  VxD3dTexture* all;
  VxD3dTexture* free;
  VxD3dTexture* bound[2];
  // What is loaded now and the most there was.
  uint32_t loaded, mostLoaded;
  uint32_t bytesLoaded, mostBytesLoaded;
};

// The format in the table's record form; false for a format it cannot describe.
bool VxD3dFormatToRecord(plat::gfx::PixelFormat format, VxPixelFormat* out);

uint32_t VxD3dTextureListCreate(VxD3dContext* context);
// Unloads what is still loaded, then frees the records and the list.
void VxD3dTextureListDestroy(VxD3dContext* context);
// Forgets the textures bound to the stages (the 3D device was replaced).
void VxD3dTextureForgetBindings(VxD3dContext* context);

// The loaded texture a handle names; null for anything else (nothing is read at an address
// that is not a record of the list).
VxD3dTexture* VxD3dTextureFromHandle(VxD3dContext* context, VxDriverHandle handle);

uint32_t VxD3dGetTextureFormats(VxD3dContext* context, uint32_t* count, VxPixelFormat* formats);
uint32_t VxD3dLoadTexture(VxD3dContext* context, VxDriverHandle* handle,
                          const VxTextureLoadDesc* desc);
uint32_t VxD3dUnloadTexture(VxD3dContext* context, VxDriverHandle* handle);
uint32_t VxD3dLockTexture(VxD3dContext* context, VxDriverHandle handle, uint32_t access,
                          uint32_t level, VxTextureLockInfo* info);
uint32_t VxD3dUnlockTexture(VxD3dContext* context, VxDriverHandle handle);
// Binds a texture (or null) to stage 0 or 1 when a pass is drawn, restoring a lost surface
// and reloading from a newer system copy first; 0 (reported) when a lost texture cannot be
// brought back.
uint32_t VxD3dSetTexture(VxD3dContext* context, uint32_t stage, VxD3dTexture* texture);
