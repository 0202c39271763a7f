/*
 * Implements the driver table entries over a software 3D device that draws untextured triangles
 * into a 16-bit buffer supplied by the caller. A context carries all state between calls: start
 * the driver, start the device, set the target buffer, then begin a scene, run batches and end it.
 * A batch lends out vertex storage through a lock and draws what was written when it continues or
 * ends. State setters only record values in the context; they reach the device when a batch is
 * flushed.
 */
#include "engine/toolkits/water/vxsw16.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "platform/gfx/device3d.h"

namespace {

namespace gfx = plat::gfx;

// Marks a handle as a context of this driver; Of checks it before the entry points use the
// context.
constexpr uint32_t kTag = 0x53573136;  // "SW16"
// Six 4-byte fields: rhw starts at byte 12, diffuse at 16, specular at 20.
constexpr uint32_t kVertexBytes = 24;  // x, y, z, rhw, diffuse, specular
constexpr uint32_t kMinCapacity = 256;
// 16-bit indices reach 65535, so a larger lock would hold vertices that no index can name.
constexpr uint32_t kMaxCapacity = 65536;
constexpr VxPixelFormat k565{16, 0, 0xF800, 0x07E0, 0x001F};

// One started driver. It owns the depth buffer and batch storage but not the target, which the
// caller must keep alive while it is set.
struct Context {
  uint32_t tag = kTag;
  bool deviceStarted = false;
  uint32_t width = 0, height = 0;
  uint8_t* target = nullptr;  // the application's buffer, width x height x 2 bytes
  // One 16-bit value per pixel, sized when the device starts.
  std::vector<uint16_t> depth;
  gfx::Device3D device;
  bool inScene = false;
  // States.
  uint32_t texturingOff = 0;  // driver state 7
  uint32_t flatColour = 0xFFFFFFFF;
  // Fog, filtering and the texture factor are kept to be read back; drawing does not consult them.
  uint32_t depthCompare = vxCMP_LESS_EQUAL, depthWrite = 1, fog = 0, cull = vxCULL_NONE,
           filtering = 1, textureFactor = 0x3F800000;
  uint32_t presenting = 1;
  VxBackdrop backdrop{};
  // Counts from 1, because 0 is what unloading writes into a handle.
  uint32_t nextTexture = 1;
  // The running batch.
  bool inBatch = false;
  VxPrimitiveDesc desc{};
  // The pointers in a lock lead into these arrays, so opening the next lock makes the earlier ones
  // invalid.
  std::vector<uint8_t> vertices;
  std::vector<float> texCoords;
  std::vector<uint16_t> indices;
};

// Gives null for a zero handle or a wrong tag, which the callers turn into their failure answer.
Context* Of(VxDriverContext c) {
  auto* x = reinterpret_cast<Context*>(c);
  return x && x->tag == kTag ? x : nullptr;
}

// The one mode on offer. Its width and height also serve as defaults when a start request leaves
// them out.
VxDeviceMode gMode{0, 128, 128, 0, 16, 0};

// Less-or-equal has no case of its own and comes out of the default, as does an unknown value.
gfx::Compare ToCompare(uint32_t v) {
  switch (v) {
    case vxCMP_ALWAYS:
      return gfx::Compare::Always;
    case vxCMP_LESS:
      return gfx::Compare::Less;
    case vxCMP_EQUAL:
      return gfx::Compare::Equal;
    case vxCMP_GREATER_EQUAL:
      return gfx::Compare::GreaterEqual;
    case vxCMP_GREATER:
      return gfx::Compare::Greater;
    default:
      return gfx::Compare::LessEqual;
  }
}

gfx::Cull ToCull(uint32_t v) {
  switch (v) {
    case vxCULL_CW:
      return gfx::Cull::Clockwise;
    case vxCULL_CCW:
      return gfx::Cull::CounterClockwise;
    default:
      return gfx::Cull::None;
  }
}

// Storage for a lock of at least this many vertices and indices.
void OpenLock(Context* c, uint32_t vertexCount, uint32_t indexCount, VxVertexLock* lock) {
  // Small requests are rounded up and large ones cut: 10 vertices give 256, 100000 give 65536. The
  // caller must go by the capacity in the lock, not by what it asked for.
  const uint32_t n = std::min(std::max(vertexCount, kMinCapacity), kMaxCapacity);
  // Read from the stored description, so that has to be set before a lock is opened.
  const bool indexed = (c->desc.kind & vxPRIM_INDEXED) != 0;
  // Leaves room for at least three indices per vertex, 768 for the smallest lock. Unindexed
  // batches get none and a null pointer.
  const uint32_t ni = indexed ? std::min(std::max(indexCount, 3 * n), 3 * kMaxCapacity) : 0;
  // Assigning also zeroes the storage, so nothing from the previous lock carries over.
  c->vertices.assign(size_t(n) * kVertexBytes, 0);
  c->texCoords.assign(size_t(n) * 2, 0.0f);
  c->indices.assign(ni, 0);
  std::memset(lock, 0, sizeof *lock);
  uint8_t* v = c->vertices.data();
  lock->translucent = 0;
  lock->capacity = n;
  // The four attributes are interleaved in one array; each pointer starts at its own offset and
  // steps by the same 24 bytes.
  lock->positions = reinterpret_cast<float*>(v);
  lock->positionStride = kVertexBytes;
  lock->rhw = reinterpret_cast<float*>(v + 12);
  lock->rhwStride = kVertexBytes;
  lock->diffuse = reinterpret_cast<uint32_t*>(v + 16);
  lock->diffuseStride = kVertexBytes;
  lock->specular = reinterpret_cast<uint32_t*>(v + 20);
  lock->specularStride = kVertexBytes;
  // Both texture sets share one scratch array: nothing reads them.
  lock->texCoords0 = c->texCoords.data();
  lock->texCoords1 = c->texCoords.data();
  lock->texCoordStride0 = lock->texCoordStride1 = 8;
  lock->indexCapacity = ni;
  lock->indices = ni ? c->indices.data() : nullptr;
}

// Draws what the caller wrote into the open lock. Counts beyond the storage are cut to it, and
// outside a scene or without a target the batch is dropped without an error.
void Flush(Context* c, uint32_t vertexCount, uint32_t indexCount) {
  const uint32_t capacity = uint32_t(c->vertices.size() / kVertexBytes);
  vertexCount = std::min(vertexCount, capacity);
  if (!c->inScene || !c->target || vertexCount == 0) return;
  // No textures: with texturing off every vertex takes the flat colour, else its own colour.
  for (uint32_t i = 0; i < vertexCount; ++i) {
    // Byte 16 is the diffuse colour. It is forced opaque, so 0x00336699 becomes 0xFF336699.
    uint8_t* p = c->vertices.data() + size_t(i) * kVertexBytes + 16;
    uint32_t d;
    std::memcpy(&d, p, 4);
    d = (c->texturingOff ? c->flatColour : d) | 0xFF000000u;
    std::memcpy(p, &d, 4);
  }
  // The device keeps its render state between draws, so each flush writes the full set from the
  // context.
  gfx::RenderState& rs = c->device.State();
  rs.zEnable = true;
  rs.zFunc = ToCompare(c->depthCompare);
  rs.zWrite = c->depthWrite != 0;
  rs.cull = ToCull(c->cull);
  rs.fogEnable = false;
  rs.specularEnable = false;
  rs.blendEnable = false;
  rs.alphaTestEnable = false;
  c->device.Stage(0).colourOp = gfx::TextureOp::Disable;
  c->device.Stage(1).colourOp = gfx::TextureOp::Disable;
  c->device.SetTexture(0, nullptr);
  c->device.SetTexture(1, nullptr);
  gfx::VertexArray va{c->vertices.data(), kVertexBytes, 0};
  gfx::Primitive type = gfx::Primitive::TriangleList;
  // The low 16 bits select the shape; anything but a strip or fan is drawn as a list. The indexed
  // flag is tested separately.
  switch (c->desc.kind & 0xFFFF) {
    case vxPRIM_TRIANGLE_STRIP:
      type = gfx::Primitive::TriangleStrip;
      break;
    case vxPRIM_TRIANGLE_FAN:
      type = gfx::Primitive::TriangleFan;
      break;
    default:
      break;
  }
  if (c->desc.kind & vxPRIM_INDEXED) {
    indexCount = std::min(indexCount, uint32_t(c->indices.size()));
    // Every index within the vertices written; the device refuses the draw otherwise.
    if (indexCount) c->device.DrawIndexed(type, va, vertexCount, c->indices.data(), indexCount);
  } else {
    c->device.Draw(type, va, vertexCount);
  }
}

// ---- entry points --------------------------------------------------------------------------

uint32_t GetDriverName(char* buffer, uint32_t size) {
  // A name longer than the buffer is cut but still terminated, and the answer is 1 all the same.
  if (!buffer || !size) return 0;
  std::snprintf(buffer, size, "%s", vxSW16_DRIVER_NAME);
  return 1;
}

uint32_t EnumerateDevices(uintptr_t, VxEnumDeviceCallback callback, void* context,
                          uint32_t* counter) {
  if (!callback) return 0;
  // Lives on the stack, so the callback may use the description only during the call.
  VxDeviceDesc d{};
  d.index = 0;
  d.kind = 0;
  std::snprintf(d.name, sizeof d.name, "Software 5-6-5");
  d.modeCount = 1;
  d.modes = &gMode;
  return callback(&d, context, counter) == vxENUM_ABORT ? 0 : 1;
}

// The handle is read before it is written, so it must hold 0 or a live context; a live one is kept
// as it is.
uint32_t StartDriver(VxDriverContext* context) {
  if (!context) return 0;
  if (Of(*context)) return 1;  // already started
  auto* c = new (std::nothrow) Context;
  if (!c) return 0;
  c->device.SetDrawing({1, true});
  c->backdrop.size = vxBACKDROP_SIZE;
  c->backdrop.colour = 0xFF000000;
  *context = reinterpret_cast<VxDriverContext>(c);
  return 1;
}

// The handle is zeroed, so stopping again finds no context and still answers 1.
uint32_t StopDriver(VxDriverContext* context) {
  if (!context) return 0;
  Context* c = Of(*context);
  if (c) {
    c->tag = 0;
    delete c;
  }
  *context = 0;
  return 1;
}

// All checks come before the first change, so a refused request leaves a running device as it was.
// A colour depth is checked only when its flag is set.
uint32_t StartDevice(VxDriverContext context, VxStartMode* mode, VxDeviceDesc* device) {
  Context* c = Of(context);
  if (!c || !mode || (device && device->kind != 0)) return 0;
  uint32_t w = (mode->flags & vxSTARTMODE_WIDTH) ? mode->width : uint32_t(gMode.width);
  uint32_t h = (mode->flags & vxSTARTMODE_HEIGHT) ? mode->height : uint32_t(gMode.height);
  if ((mode->flags & vxSTARTMODE_DEPTH) && mode->bitsPerPixel != 16) return 0;
  if (!w || !h || w > vxSW16_MAX_SIDE || h > vxSW16_MAX_SIDE) return 0;
  c->width = w;
  c->height = h;
  c->depth.assign(size_t(w) * h, 0xFFFF);
  // The old buffer may not fit the new size, so the caller has to set the target again after each
  // start.
  c->target = nullptr;
  c->deviceStarted = true;
  return 1;
}

// Ends the device but keeps the context, so the device can be started again on the same handle.
uint32_t StopDevice(VxDriverContext context) {
  Context* c = Of(context);
  if (!c) return 0;
  c->deviceStarted = false;
  c->target = nullptr;
  c->inScene = false;
  return 1;
}

uint32_t SetBackdrop(VxDriverContext context, VxBackdrop* backdrop) {
  Context* c = Of(context);
  if (!c || !backdrop) return 0;
  c->backdrop = *backdrop;
  return 1;
}

// Refuses without a started device or target, and while a scene is already open. The scene counts
// as open only after the device has accepted it.
uint32_t BeginScene(VxDriverContext context, VxDriverHandle, uint32_t flags) {
  Context* c = Of(context);
  if (!c || !c->deviceStarted || !c->target || c->inScene) return 0;
  gfx::PixelView colour{c->target,          int32_t(c->width * 2),    int32_t(c->width),
                        int32_t(c->height), gfx::PixelFormat::R5G6B5, nullptr};
  // Both views are built anew for each scene, since the target may have been changed and a device
  // start may have moved the depth storage. Each has two bytes per pixel: 128 wide gives a pitch
  // of 256.
  gfx::PixelView depth{reinterpret_cast<uint8_t*>(c->depth.data()),
                       int32_t(c->width * 2),
                       int32_t(c->width),
                       int32_t(c->height),
                       gfx::PixelFormat::D16,
                       nullptr};
  if (!c->device.SetRenderTarget(colour, &depth)) return 0;
  gfx::Viewport vp{0, 0, int32_t(c->width), int32_t(c->height), 0};
  vp.background = (c->backdrop.flags & vxBACKDROP_COLOUR) ? c->backdrop.colour : 0xFF000000u;
  c->device.SetViewport(vp);
  // Depth is cleared for every scene; colour only on request, so without the flag the old picture
  // stays underneath.
  c->device.Clear(((flags & vxSCENE_CLEAR_COLOUR) ? uint32_t(gfx::ClearTarget) : 0u) |
                  gfx::ClearDepth);
  if (!c->device.BeginScene()) return 0;
  c->inScene = true;
  return 1;
}

uint32_t EndScene(VxDriverContext context) {
  Context* c = Of(context);
  if (!c || !c->inScene) return 0;
  c->device.EndScene();
  c->inScene = false;
  return 1;
}

// A caller can pass null formats to learn the count first. On input the count is the room in the
// array, on return it is 1.
uint32_t GetTextureFormats(VxDriverContext, uint32_t* count, VxPixelFormat* formats) {
  if (!count) return 0;
  if (formats && *count >= 1) formats[0] = k565;
  *count = 1;
  return 1;
}

// Textures are not drawn; a handle keeps the renderer's bookkeeping whole.
uint32_t LoadTexture(VxDriverContext context, VxDriverHandle* handle, VxTextureLoadDesc*) {
  Context* c = Of(context);
  if (!c || !handle) return 1;
  *handle = c->nextTexture++;
  return vxTEXLOAD_OK;
}

uint32_t UnloadTexture(VxDriverContext, VxDriverHandle* handle) {
  if (handle) *handle = 0;
  return 1;
}

// There are no texture pixels to hand out, so the lock information is left untouched.
uint32_t LockTexture(VxDriverContext, VxDriverHandle, uint32_t, uint32_t, VxTextureLockInfo*) {
  return vxTEXLOCK_ACCESS;
}

uint32_t UnlockTexture(VxDriverContext, VxDriverHandle) { return 1; }

// One batch at a time. The description is copied before the lock opens, because the lock and the
// later flushes read it.
uint32_t DrawPrimitiveBegin(VxDriverContext context, VxPrimitiveDesc* desc, VxVertexLock* lock) {
  Context* c = Of(context);
  if (!c || !desc || !lock || c->inBatch) return 0;
  c->desc = *desc;
  c->inBatch = true;
  OpenLock(c, desc->vertexCount, desc->indexCount, lock);
  return 1;
}

// Draws what was written and opens fresh storage. Of 256 vertices 255 are drawn as 85 triangles;
// the one left over is not carried into the next lock.
uint32_t DrawPrimitiveContinue(VxDriverContext context, VxVertexLock*, uint32_t written,
                               VxVertexLock* next) {
  Context* c = Of(context);
  if (!c || !c->inBatch || !next) return 0;
  // Only unindexed lists continue: whole triangles.
  Flush(c, written - written % 3, 0);
  OpenLock(c, kMinCapacity, 0, next);
  return 1;
}

// The batch closes even when the flush had nothing to draw, so a new one can begin.
uint32_t DrawPrimitiveEnd(VxDriverContext context, VxVertexLock*, VxBatchBounds*, uint32_t vertices,
                          uint32_t indices) {
  Context* c = Of(context);
  if (!c || !c->inBatch) return 0;
  Flush(c, vertices, indices);
  c->inBatch = false;
  return 1;
}

// The size of the answer depends on the id: a pointer-sized value for the target, a whole format
// for the surface, two words for the screen size, otherwise one word.
uint32_t GetState(VxDriverContext context, uint32_t id, void* out, void*) {
  Context* c = Of(context);
  if (!c || !out) return 0;
  auto* w = static_cast<uint32_t*>(out);
  switch (id) {
    case vxDRVSTATE_TARGET_BUFFER:
      *static_cast<uintptr_t*>(out) = reinterpret_cast<uintptr_t>(c->target);
      return 1;
    case vxDRVSTATE_SURFACE_DESC:
      *static_cast<VxPixelFormat*>(out) = k565;
      return 1;
    case vxDRVSTATE_TEXTURING:
      *w = c->texturingOff;
      return 1;
    case vxDRVSTATE_PRESENTING:
      *w = c->presenting;
      return 1;
    case vxDRVSTATE_SCREEN_SIZE:
      w[0] = c->width;
      w[1] = c->height;
      return 1;
    default:
      return 0;
  }
}

uint32_t SetState(VxDriverContext context, uint32_t id, void* value, void*) {
  Context* c = Of(context);
  if (!c || !value) return 0;
  // Read before the id is known, so every value must point to at least four readable bytes.
  const uint32_t w = *static_cast<uint32_t*>(value);
  switch (id) {
    case vxDRVSTATE_TARGET_BUFFER:
      // The value holds the address of the buffer. Zero detaches it, after which scenes are
      // refused and batches dropped; otherwise it must have room for width x height x 2 bytes.
      c->target = reinterpret_cast<uint8_t*>(*static_cast<uintptr_t*>(value));
      return 1;
    case vxDRVSTATE_SURFACE_DESC: {
      // Five words in the order depth, alpha, red, green, blue. Nothing is stored; the answer only
      // tells whether they describe 5-6-5.
      const auto* d = static_cast<const uint32_t*>(value);
      return d[0] == k565.bitsPerPixel && d[1] == k565.alphaMask && d[2] == k565.redMask &&
                     d[3] == k565.greenMask && d[4] == k565.blueMask
                 ? 1
                 : 0;
    }
    case vxDRVSTATE_TARGET_VALUE:
      return 1;
    case vxDRVSTATE_TEXTURING:
      // Any value but 0 switches texturing off, so 2 is stored and read back as 1.
      c->texturingOff = w ? 1 : 0;
      return 1;
    case vxDRVSTATE_PRESENTING:
      c->presenting = w;
      return 1;
    // Accepted without effect, so that a renderer setting them does not see a failure.
    case vxDRVSTATE_FILL_MODE:
    case vxDRVSTATE_FOG_COLOUR:
    case vxDRVSTATE_FOG_RANGE:
    case vxDRVSTATE_PRESENT_MODE:
    case vxDRVSTATE_SORT:
      return 1;
    default:
      return 0;
  }
}

uint32_t GetDriverCaps(VxDriverContext, uint32_t id, void* out, void* out2) {
  if (!out) return 0;
  switch (id) {
    case vxDRVCAP_TEXTURE_SIZES: {
      // Six words are copied, so the caller must provide 24 bytes.
      const uint32_t sizes[6] = {1, 256, 1, 256, 0, 0};
      std::memcpy(out, sizes, sizeof sizes);
      return 1;
    }
    case vxDRVCAP_TEXTURING_SWITCH:
      *static_cast<uint32_t*>(out) = 1;
      return 1;
    case vxDRVCAP_2D:
      *static_cast<uint32_t*>(out) = 0;
      return 1;
    case vxDRVCAP_BLEND:
      *static_cast<VxBlendCaps*>(out) = VxBlendCaps{};
      return 1;
    case vxDRVCAP_VALIDATE_STAGES:
      // Only this query needs the second pointer; the others ignore it.
      if (!out2) return 0;
      *static_cast<VxStageValidation*>(out2) = VxStageValidation{};
      return 1;
    default:
      return 0;
  }
}

uint32_t GetRenderState(VxDriverContext context, uint32_t id, uint32_t* out) {
  Context* c = Of(context);
  if (!c || !out) return 0;
  switch (id) {
    case vxRS_TEXTURE_FACTOR:
      *out = c->textureFactor;
      return 1;
    case vxRS_DEPTH_COMPARE:
      *out = c->depthCompare;
      return 1;
    case vxRS_DEPTH_WRITE:
      *out = c->depthWrite;
      return 1;
    case vxRS_FOG:
      *out = c->fog;
      return 1;
    case vxRS_CULL:
      *out = c->cull;
      return 1;
    case vxRS_TEXTURING_OFF_VALUE:
      *out = c->flatColour;
      return 1;
    case vxRS_FILTERING:
      *out = c->filtering;
      return 1;
    default:
      return 0;
  }
}

// Values take effect at the next flush, so a change made inside an open batch also applies to
// vertices already written but not yet drawn.
uint32_t SetRenderState(VxDriverContext context, uint32_t id, uint32_t* value) {
  Context* c = Of(context);
  if (!c || !value) return 0;
  const uint32_t v = *value;
  switch (id) {
    case vxRS_TEXTURE_FACTOR:
      c->textureFactor = v;
      return 1;
    case vxRS_DEPTH_COMPARE:
      // Comparison and culling are the two states checked for range; a bad value is refused and
      // the old one stays. The rest are stored as given.
      if (v < vxCMP_ALWAYS || v > vxCMP_GREATER) return 0;
      c->depthCompare = v;
      return 1;
    case vxRS_DEPTH_WRITE:
      c->depthWrite = v;
      return 1;
    case vxRS_FOG:
      c->fog = v;
      return 1;
    case vxRS_CULL:
      if (v < vxCULL_NONE || v > vxCULL_CCW) return 0;
      c->cull = v;
      return 1;
    case vxRS_TEXTURING_OFF_VALUE:
      c->flatColour = v;
      return 1;
    case vxRS_FILTERING:
      c->filtering = v;
      return 1;
    default:
      return 0;
  }
}

// Two commands are accepted and do nothing; any other is refused.
uint32_t SendCommand(VxDriverContext, uint32_t id, void*) {
  return id == vxDRVCMD_NOP1 || id == vxDRVCMD_NOP3 ? 1 : 0;
}

// No 2D images or pictures.
uint32_t ImageLoad(VxDriverContext, VxDriverHandle* image, VxImageLoadDesc*) {
  if (image) *image = 0;
  return 0;
}
// Removing succeeds although loading fails, so clean-up code can run without special cases.
uint32_t ImageUnload(VxDriverContext, VxDriverHandle* image) {
  if (image) *image = 0;
  return 1;
}
uint32_t PictureAdd(VxDriverContext, VxDriverHandle, uint32_t, VxDriverHandle* picture) {
  if (picture) *picture = 0;
  return 0;
}
uint32_t PictureRemove(VxDriverContext, VxDriverHandle* picture) {
  if (picture) *picture = 0;
  return 1;
}
uint32_t PictureSetRect(VxDriverContext, VxDriverHandle, const VxPictureRect*) { return 0; }
uint32_t PictureMoveTo(VxDriverContext, VxDriverHandle, int32_t, int32_t) { return 0; }

}  // namespace

// Clears the description first, so fields not set here are zero.
uint32_t VxSw16DriverFillDesc(VxDriverDesc* desc) {
  if (!desc) return 0;
  *desc = VxDriverDesc{};
  std::snprintf(desc->name, sizeof desc->name, "%s", vxSW16_DRIVER_NAME);
  desc->staticFlag = 1;
  desc->table.version = vxHLDRIVER_TABLE_VERSION;
// Expands once per entry of the driver table and assigns the function of the same name. An entry
// without such a function here does not compile, which keeps the table complete.
#define VX_SW16_FILL(name, params) desc->table.name = name;
  VX_HLDRIVER_ENTRIES(VX_SW16_FILL)
#undef VX_SW16_FILL
  return 1;
}
