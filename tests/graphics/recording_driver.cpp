/*
 * Implements a driver function table as free functions over one current recorder, reached through
 * a global that the constructor sets. Each entry point first logs its call, then returns a forced
 * answer if one applies, and only otherwise does its work from the recorder's settings. A batch
 * runs from Begin through any Continue calls to End: each step hands out zeroed vertex arrays or
 * collects what was written into them, and End files the finished batch. A recorder must be alive
 * whenever an entry point is called.
 */
#include "tests/graphics/recording_driver.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace testdrv {

namespace {

// Not owned: it points at the recorder built last, and the destructor clears it only if it still
// points at that object.
RecordingDriver* g_current = nullptr;

RecordingDriver& D() { return *g_current; }

uint64_t P(const void* p) { return reinterpret_cast<uintptr_t>(p); }

// Logs the call and answers the override when one is set.
#define RECORD(entry, ...)                                               \
  D().calls.push_back(Call{#entry, std::vector<uint64_t>{__VA_ARGS__}}); \
  if (uint32_t forced; D().Overridden(#entry, &forced)) return forced

// Refills the shared arrays with zeros and points the lock at them. Refilling may move the
// storage, so pointers from an earlier lock must not be used afterwards. It reads the running
// batch's description, which therefore has to be set first.
void OpenLock(RecordingDriver& d, VxVertexLock* lock) {
  uint32_t n = d.vertexCapacity;
  d.lockPositions.assign(n * 3, 0.f);
  d.lockRhw.assign(n, 0.f);
  d.lockDiffuse.assign(n, 0);
  d.lockSpecular.assign(n, 0);
  d.lockTex0.assign(n * 2, 0.f);
  d.lockTex1.assign(n * 2, 0.f);
  std::memset(lock, 0, sizeof *lock);
  lock->translucent = d.running.desc.opacity != 255;
  lock->capacity = n;
  lock->positions = d.lockPositions.data();
  // Strides are in bytes: three 4-byte floats make 12, while the array itself is sized in floats,
  // 3072 of them for 1024 vertices.
  lock->positionStride = 12;
  lock->rhw = d.lockRhw.data();
  lock->rhwStride = 4;
  lock->diffuse = d.lockDiffuse.data();
  lock->diffuseStride = 4;
  lock->specular = d.lockSpecular.data();
  lock->specularStride = 4;
  uint32_t textures = d.running.desc.textureCount;
  // The second coordinate set needs a texture count of at least 2. An absent set is shown by a
  // null pointer and a zero stride.
  lock->texCoords0 = textures > 0 ? d.lockTex0.data() : nullptr;
  lock->texCoordStride0 = textures > 0 ? 8 : 0;
  lock->texCoords1 = textures > 1 ? d.lockTex1.data() : nullptr;
  lock->texCoordStride1 = textures > 1 ? 8 : 0;
  // Other kinds keep the null index pointer and zero capacity from the memset above.
  if (d.running.desc.kind & vxPRIM_INDEXED) {
    d.lockIndices.assign(n * 3, 0);
    lock->indexCapacity = n * 3;
    lock->indices = d.lockIndices.data();
  }
  ++d.running.locks;
}

// Appends the positions of one lock to the batch; colours, rhw and texture coordinates are not
// kept. It must run before OpenLock, which zeroes the same arrays.
void TakeVertices(RecordingDriver& d, uint32_t written) {
  // A count above the capacity is cut, so the copy below stays within the position array.
  written = std::min(written, d.vertexCapacity);
  d.running.positions.insert(d.running.positions.end(), d.lockPositions.begin(),
                             d.lockPositions.begin() + written * 3);
  d.running.vertices += written;
}

uint32_t GetDriverName(char* buffer, uint32_t size) {
  RECORD(GetDriverName, size);
  std::snprintf(buffer, size, "%s", D().name.c_str());
  return 1;
}

uint32_t EnumerateDevices(uintptr_t app, VxEnumDeviceCallback callback, void* context,
                          uint32_t* counter) {
  // A forced answer returns from here, before any device reaches the callback. The same holds in
  // the other entry points: outputs and settings stay untouched, but the call is still in the log.
  RECORD(EnumerateDevices, app);
  for (const auto& dev : D().devices) {
    uint32_t r = callback(&dev, context, counter);
    // Stopping early still counts as success, while an abort makes the whole enumeration answer 0.
    if (r == vxENUM_STOP) break;
    if (r == vxENUM_ABORT) return 0;
  }
  return 1;
}

uint32_t StartDriver(VxDriverContext* context) {
  // The context handed out is the recorder's address. The entry points ignore it and go through
  // the global instead.
  RECORD(StartDriver);
  *context = reinterpret_cast<uintptr_t>(g_current);
  return 1;
}

uint32_t StartDevice(VxDriverContext, VxStartMode* mode, VxDeviceDesc* device) {
  RECORD(StartDevice, mode ? mode->width : 0, mode ? mode->height : 0, device ? device->index : 0);
  return 1;
}

uint32_t StopDevice(VxDriverContext) {
  RECORD(StopDevice);
  return 1;
}

uint32_t StopDriver(VxDriverContext* context) {
  RECORD(StopDriver);
  *context = 0;
  return 1;
}

uint32_t SetBackdrop(VxDriverContext, VxBackdrop* backdrop) {
  RECORD(SetBackdrop, backdrop ? backdrop->flags : 0, backdrop ? backdrop->colour : 0);
  // Without the colour flag the stored backdrop stays as it was, though the call is logged either
  // way.
  if (backdrop && (backdrop->flags & vxBACKDROP_COLOUR)) D().backdrop = *backdrop;
  return 1;
}

uint32_t BeginScene(VxDriverContext, VxDriverHandle target, uint32_t flags) {
  RECORD(BeginScene, target, flags);
  return 1;
}

uint32_t EndScene(VxDriverContext) {
  RECORD(EndScene);
  return 1;
}

uint32_t GetTextureFormats(VxDriverContext, uint32_t* count, VxPixelFormat* formats) {
  RECORD(GetTextureFormats, *count);
  auto& list = D().textureFormats;
  // The count is the caller's capacity going in and the list size coming out. With four formats
  // and a count of 0, nothing is copied, the count becomes 4 and the answer is 0.
  if (*count < list.size()) {
    *count = uint32_t(list.size());
    return 0;
  }
  std::copy(list.begin(), list.end(), formats);
  *count = uint32_t(list.size());
  return 1;
}

uint32_t LoadTexture(VxDriverContext, VxDriverHandle* handle, VxTextureLoadDesc* desc) {
  // Handles count up from 1, so a loaded texture does not get 0, the value UnloadTexture writes
  // back.
  RECORD(LoadTexture, desc ? desc->width : 0, desc ? desc->height : 0);
  *handle = ++D().textureLoads;
  return vxTEXLOAD_OK;
}

uint32_t UnloadTexture(VxDriverContext, VxDriverHandle* handle) {
  RECORD(UnloadTexture, *handle);
  *handle = 0;
  return 1;
}

uint32_t LockTexture(VxDriverContext, VxDriverHandle handle, uint32_t access, uint32_t level,
                     VxTextureLockInfo* info) {
  RECORD(LockTexture, handle, access, level);
  std::memset(info, 0, sizeof *info);
  auto& d = D();
  // With no pixels set, the lock still succeeds but leaves the description all zero.
  if (!d.lockPixels.empty()) {
    // Halving stops at 1: a width of 4 at level 3 shifts to 0 and is raised to 1.
    info->width = std::max(d.lockWidth >> level, 1u);
    info->height = std::max(d.lockHeight >> level, 1u);
    info->format = d.lockFormat;
    // Bits are rounded up to whole bytes, so 15 or 16 bits give 2. The pitch is that of level 0 at
    // every level, matching the pixel pointer, which does not move either.
    info->pitch = d.lockWidth * ((d.lockFormat.bitsPerPixel + 7) / 8);
    info->pixels = d.lockPixels.data();
  }
  return vxTEXLOCK_OK;
}

uint32_t UnlockTexture(VxDriverContext, VxDriverHandle handle) {
  RECORD(UnlockTexture, handle);
  return 1;
}

uint32_t DrawPrimitiveBegin(VxDriverContext, VxPrimitiveDesc* desc, VxVertexLock* lock) {
  RECORD(DrawPrimitiveBegin, desc->kind, desc->vertexCount, desc->indexCount);
  auto& d = D();
  // The reset and the copied description come before OpenLock, which reads the opacity, kind and
  // texture count from it and counts the first lock.
  d.running = Batch{};
  d.running.desc = *desc;
  if (desc->stages) d.running.stages = *desc->stages;
  d.inBatch = true;
  OpenLock(d, lock);
  return 1;
}

uint32_t DrawPrimitiveContinue(VxDriverContext, VxVertexLock*, uint32_t written,
                               VxVertexLock* next) {
  RECORD(DrawPrimitiveContinue, written);
  auto& d = D();
  // The count covers this lock alone and is added to the total: 1024 here and 10 at End give 1034
  // vertices.
  TakeVertices(d, written);
  OpenLock(d, next);
  return 1;
}

uint32_t DrawPrimitiveEnd(VxDriverContext, VxVertexLock*, VxBatchBounds* bounds, uint32_t vertices,
                          uint32_t indices) {
  RECORD(DrawPrimitiveEnd, vertices, indices);
  auto& d = D();
  TakeVertices(d, vertices);
  // Unlike the vertices, the index count is taken as given and not summed; the index values are
  // not copied into the batch.
  d.running.indices = indices;
  if (bounds) d.running.bounds = *bounds;
  d.batches.push_back(d.running);
  d.inBatch = false;
  return 1;
}

uint32_t GetState(VxDriverContext, uint32_t id, void* out, void* out2) {
  RECORD(GetState, id);
  auto it = D().states.find(id);
  // A state that was not set or filled in by the test answers 0 and leaves the outputs alone.
  if (it == D().states.end()) return 0;
  if (out) *static_cast<uint32_t*>(out) = it->second;
  if (out2) *static_cast<uint32_t*>(out2) = 0;
  return 1;
}

uint32_t SetState(VxDriverContext, uint32_t id, void* value, void* value2) {
  RECORD(SetState, id, value ? *static_cast<uint32_t*>(value) : 0,
         value2 ? *static_cast<uint32_t*>(value2) : 0);
  // The range check follows the logging, so a refused id still shows up in the calls. A null value
  // is stored as 0.
  if (id < 1 || id > 14) return 0;
  D().states[id] = value ? *static_cast<uint32_t*>(value) : 0;
  return 1;
}

uint32_t GetDriverCaps(VxDriverContext, uint32_t id, void* out, void* out2) {
  RECORD(GetDriverCaps, id);
  auto& d = D();
  switch (id) {
    case vxDRVCAP_TEXTURE_SIZES:
      // Copies all six words, so the caller's buffer must hold 24 bytes.
      std::memcpy(out, d.textureSizes, sizeof d.textureSizes);
      return 1;
    case vxDRVCAP_TEXTURING_SWITCH:
    case vxDRVCAP_2D:
      *static_cast<uint32_t*>(out) = 0;
      return 1;
    case vxDRVCAP_BLEND:
      *static_cast<VxBlendCaps*>(out) = d.blendCaps;
      return 1;
    case vxDRVCAP_VALIDATE_STAGES: {
      // Here the first pointer is input, the stage block to check, and the second receives the
      // result.
      const auto* block = static_cast<const VxTextureStages*>(out);
      d.validated.push_back(*block);
      auto* v = static_cast<VxStageValidation*>(out2);
      *v = VxStageValidation{};
      v->overall = d.stageValidation;
      v->stageCount = block->stageCount;
      return 1;
    }
    default:
      return 0;
  }
}

uint32_t GetRenderState(VxDriverContext, uint32_t id, uint32_t* out) {
  RECORD(GetRenderState, id);
  auto it = D().renderStates.find(id);
  if (it == D().renderStates.end()) return 0;
  *out = it->second;
  return 1;
}

uint32_t SetRenderState(VxDriverContext, uint32_t id, uint32_t* value) {
  RECORD(SetRenderState, id, value ? *value : 0);
  // A null value is refused here, whereas SetState stores 0 for it.
  if (id < 1 || id > 7 || !value) return 0;
  D().renderStates[id] = *value;
  return 1;
}

uint32_t SendCommand(VxDriverContext, uint32_t id, void* data) {
  // The data is logged as an address only and is not read.
  RECORD(SendCommand, id, P(data));
  return id == 1 || id == 3 || id == 4 || id == 5;
}

uint32_t ImageLoad(VxDriverContext, VxDriverHandle* image, VxImageLoadDesc* desc) {
  // The call is already logged when the handle is made, so the first image gets 0x1001. Calls with
  // a forced answer count too: if the first fails, the second gets 0x1002.
  RECORD(ImageLoad, desc ? desc->width : 0, desc ? desc->height : 0);
  *image = 0x1000 + D().CallCount("ImageLoad");
  return 1;
}

uint32_t ImageUnload(VxDriverContext, VxDriverHandle* image) {
  RECORD(ImageUnload, *image);
  *image = 0;
  return 1;
}

uint32_t PictureAdd(VxDriverContext, VxDriverHandle image, uint32_t layer,
                    VxDriverHandle* picture) {
  RECORD(PictureAdd, image, layer);
  *picture = 0x2000 + D().CallCount("PictureAdd");
  return 1;
}

uint32_t PictureRemove(VxDriverContext, VxDriverHandle* picture) {
  RECORD(PictureRemove, *picture);
  *picture = 0;
  return 1;
}

uint32_t PictureSetRect(VxDriverContext, VxDriverHandle picture, const VxPictureRect* rect) {
  // Going through 32 bits first keeps a negative coordinate from being sign-extended: -1 is logged
  // as 0xFFFFFFFF.
  RECORD(PictureSetRect, picture, rect ? uint64_t(uint32_t(rect->left)) : 0,
         rect ? uint64_t(uint32_t(rect->top)) : 0);
  return 1;
}

uint32_t PictureMoveTo(VxDriverContext, VxDriverHandle picture, int32_t x, int32_t y) {
  RECORD(PictureMoveTo, picture, uint64_t(uint32_t(x)), uint64_t(uint32_t(y)));
  return 1;
}

#undef RECORD

}  // namespace

RecordingDriver::RecordingDriver() {
  g_current = this;
  // A device that blends fully and offers the usual texture formats.
  for (uint32_t i : {vxPIXFMT_565, vxPIXFMT_1555, vxPIXFMT_4444, vxPIXFMT_8888}) {
    VxPixelFormat f;
    VxPixelFormatGetStandard(i, &f);
    textureFormats.push_back(f);
  }
  VxDeviceDesc dev{};
  dev.index = 0;
  dev.kind = 1;
  std::snprintf(dev.name, sizeof dev.name, "Recorder");
  devices.push_back(dev);
}

RecordingDriver::~RecordingDriver() {
  // A newer recorder may have taken over, and destroying the older one must not unset it.
  if (g_current == this) g_current = nullptr;
}

RecordingDriver* RecordingDriver::Current() { return g_current; }

// The entry list expands to one assignment per name, so an entry without a function of that name
// here does not compile. No live recorder is needed to build the table.
VxHLDriverFuncTable RecordingDriver::Table() {
  VxHLDriverFuncTable t{};
  t.version = vxHLDRIVER_TABLE_VERSION;
#define FILL(name, params) t.name = name;
  VX_HLDRIVER_ENTRIES(FILL)
#undef FILL
  return t;
}

VxDriverDesc RecordingDriver::Descriptor(const char* name) {
  VxDriverDesc d{};
  std::snprintf(d.name, sizeof d.name, "%s", name);
  d.staticFlag = 1;
  d.table = Table();
  return d;
}

void RecordingDriver::Fail(const std::string& entry, uint32_t value, uint32_t fromCall) {
  // A second call for the same entry replaces the first. The name is not checked, so a misspelt
  // one has no effect.
  failures_[entry] = Failure{value, fromCall};
}

bool RecordingDriver::Overridden(const std::string& entry, uint32_t* value) {
  auto it = failures_.find(entry);
  // The current call is already in the log, so a threshold of 3 lets two calls through and forces
  // the third and later ones. The count covers the whole log, including calls made before Fail.
  if (it == failures_.end() || CallCount(entry) < it->second.fromCall) return false;
  *value = it->second.value;
  return true;
}

uint32_t RecordingDriver::CallCount(const std::string& entry) const {
  return uint32_t(
      std::count_if(calls.begin(), calls.end(), [&](const Call& c) { return c.entry == entry; }));
}

std::vector<std::string> RecordingDriver::Entries() const {
  std::vector<std::string> out;
  for (const auto& c : calls) out.push_back(c.entry);
  return out;
}

}  // namespace testdrv
