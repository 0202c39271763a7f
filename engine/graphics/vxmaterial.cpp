/*
 * Keeps reference-counted materials in one list, with their textures and optional feature data,
 * and stores them as stream chunks. Opening the system creates the material pool and registers the
 * chunk functions; features are registered after that, and a feature's index is its place in the
 * registry. A material holds a bit set of its features and a packed array of their data blocks in
 * index order, so walks over the bits advance a second counter through the blocks. Block sizes,
 * pools and callbacks come from the shared registry, which is why materials have to be destroyed
 * before it is cleared.
 */
#include "engine/graphics/vxmaterial.h"

#include <strings.h>
#include <cstdio>
#include <cstring>

#include "engine/core/vxbio.h"
#include "engine/core/vxbytes.h"
#include "engine/core/vxcommon.h"
#include "engine/core/vxmem.h"
#include "engine/core/vxpath.h"
#include "engine/core/vxstream.h"
#include "engine/core/vxstring.h"
#include "engine/core/vxtimer.h"
#include "engine/graphics/vxwalk.h"

namespace {

// One registered feature. A size of 0 means it has no data block: pool stays null and its
// callbacks receive null data. The name pointer is kept as given, not copied, so the string must
// outlive the registration.
struct Feature {
  const char* name;
  VxMemManager* pool;
  uint32_t size;
  VxMaterialFeatureCallback callback;
};

// All module state. The list does not count as a reference to its materials; they unlink
// themselves when destroyed.
struct State {
  int opened = 0;
  VxMemManager* pool = nullptr;
  VxMaterial* head = nullptr;  // oldest first
  VxMaterial* tail = nullptr;
  Feature features[vxMATERIAL_FEATURES] = {};
  uint32_t featureCount = 0;
} g;

// Largest feature data block; most materials a dictionary chunk may announce.
constexpr uint32_t kMaxFeatureSize = 0x10000;
// Bounds the pointer array that a count read from a stream can ask for.
constexpr uint32_t kMaxDictMaterials = 65536;
// Feature data up to this many bytes is read into a stack buffer, larger data into a heap block.
constexpr uint32_t kStackStage = 256;

struct ChunkSet {
  uint32_t id;
  VxBioFunction size, write, read;
};
const ChunkSet kChunks[] = {
    {vxMATERIAL_CHUNK_ID, VxMaterialChunkSize, VxMaterialChunkWrite, VxMaterialChunkRead},
    {vxMATDICT_CHUNK_ID, VxMaterialDictChunkSize, VxMaterialDictChunkWrite,
     VxMaterialDictChunkRead},
};

// Also runs when opening fails midway, so it may name functions that were not registered yet.
void UnregisterChunks() {
  for (const ChunkSet& c : kChunks) {
    VxBioUnregisterChunk(vxBIO_SIZE, c.id, c.size);
    VxBioUnregisterChunk(vxBIO_WRITE, c.id, c.write);
    VxBioUnregisterChunk(vxBIO_READ, c.id, c.read);
  }
}

int ReadBytes(VxStream* s, void* buffer, uint32_t size) {
  VxByteReader r = VxStreamByteReader(s);
  return r.read(r.context, buffer, size);
}

// Position of feature index's block: the attached features with a lower index.
uint32_t BlockPosition(const VxMaterial* m, uint32_t index) {
  // Example: with features 0, 2 and 3 attached, index 3 has two lower bits set, so its block is at
  // 2.
  uint32_t n = 0;
  for (uint32_t i = 0; i < index; ++i)
    if (m->featureSet & (1u << i)) ++n;
  return n;
}

// Each block gets its destroy message before it goes back to the pool, so the callback can still
// release what the block refers to. A feature without data gets no destroy message.
void RemoveFeatures(VxMaterial* m) {
  for (uint32_t i = 0, k = 0; i < vxMATERIAL_FEATURES; ++i) {
    if (!(m->featureSet & (1u << i))) continue;
    Feature& f = g.features[i];
    void* data = m->featureData[k++];
    if (f.size && data) {
      if (f.callback) f.callback(vxMATFEATURE_DESTROY, data, nullptr, 0);
      if (f.pool) VxMemManagerFree(f.pool, data);
    }
  }
  m->featureSet = 0;
  m->featureCount = 0;
  std::memset(m->featureData, 0, sizeof m->featureData);
}

void UpdateTextureCounts(VxMaterial* m) {
  // The count is the highest used slot plus one, not the number of textures: a texture in slot 1
  // alone gives 2. The render count never falls below 1, even with no texture.
  m->textureCount = m->textures[1] ? 2 : m->textures[0] ? 1 : 0;
  m->renderTextureCount = m->textureCount > 1 ? m->textureCount : 1;
  m->renderCache = 0;
}

// An empty slot and a texture without a name both become the empty string, which the chunk reader
// takes as an empty slot.
const char* TextureName(const VxTexture* t) { return t && t->name ? t->name : ""; }

}  // namespace

// ---- system --------------------------------------------------------------------------------

int VxMaterialSystemOpen() {
  if (g.opened) return 1;
  g.pool = VX_MEM_MANAGER_CREATE(sizeof(VxMaterial), 32, "Material main array");
  if (!g.pool) return 0;
  g.head = g.tail = nullptr;
  for (const ChunkSet& c : kChunks) {
    // All six registrations have to succeed; otherwise the chunks and the pool are undone and the
    // system stays closed, so opening can be tried again.
    if (!VxBioRegisterChunk(vxBIO_SIZE, c.id, c.size) ||
        !VxBioRegisterChunk(vxBIO_WRITE, c.id, c.write) ||
        !VxBioRegisterChunk(vxBIO_READ, c.id, c.read)) {
      UnregisterChunks();
      VxMemManagerDestroy(g.pool);
      g.pool = nullptr;
      return 0;
    }
  }
  std::memset(g.features, 0, sizeof g.features);
  g.featureCount = 0;
  // Set last: materials and features are refused until this point.
  g.opened = 1;
  return 1;
}

int VxMaterialSystemClose() {
  if (!g.opened) return 0;
  UnregisterChunks();
  while (g.head) {
    VxMaterial* m = g.head;
    // Forces the count to 1 so that the destroy really frees the material and moves the head on;
    // without it a shared material would stay at the head. Pointers still held elsewhere are
    // dangling afterwards.
    m->refCount = 1;
    VxMaterialDestroy(&m);
  }
  VxMemManagerDestroy(g.pool);
  // The feature pools go after the materials, whose blocks were returned to them in the loop
  // above.
  for (uint32_t i = 0; i < g.featureCount; ++i)
    if (g.features[i].pool) VxMemManagerDestroy(g.features[i].pool);
  // Also forgets the registered features, so they have to be registered again after the next
  // opening.
  g = State{};
  return 1;
}

// ---- materials -----------------------------------------------------------------------------

VxMaterial* VxMaterialCreate() {
  if (!g.opened) return nullptr;
  auto* m = static_cast<VxMaterial*>(VxMemManagerAllocate(g.pool));
  if (!m) return nullptr;
  std::memset(m, 0, sizeof *m);
  // Four characters without a terminating zero; the tag is not a C string.
  std::memcpy(m->tag, "MAT ", 4);
  m->refCount = 1;
  m->opacity = 1.0f;
  m->opacityByte = 255;
  m->cullingMode = vxCULL_BACK_FACES;
  m->slotWord = -1;
  m->renderTextureCount = 1;
  for (uint32_t i = 0; i < vxMATERIAL_TEXTURES; ++i) {
    m->slots[i] = VxMaterialSlot{{-1, -1, -1}, i};
  }
  m->prev = g.tail;
  if (g.tail)
    g.tail->next = m;
  else
    g.head = m;
  g.tail = m;
  return m;
}

// Drops one reference and clears the caller's pointer even when the material lives on. Answers 1
// only when the material was really freed, so 0 can also mean that other references remain.
int VxMaterialDestroy(VxMaterial** material) {
  if (!material || !*material) return 0;
  VxMaterial* m = *material;
  *material = nullptr;
  if (m->refCount > 1) {
    --m->refCount;
    return 0;
  }
  if (m->prev)
    m->prev->next = m->next;
  else
    g.head = m->next;
  if (m->next)
    m->next->prev = m->prev;
  else
    g.tail = m->prev;
  RemoveFeatures(m);
  for (auto& t : m->textures) VxTextureDestroy(&t);
  VxMemManagerFree(g.pool, m);
  return 1;
}

int VxMaterialAddRef(VxMaterial* material) {
  if (!material) return 0;
  ++material->refCount;
  return 1;
}

// The float is stored as given; only the byte is clamped. It truncates: 0.5 gives 127.
int VxMaterialSetOpacity(VxMaterial* m, float opacity) {
  if (!m) return 0;
  m->opacity = opacity;
  if (opacity == 1.0f)
    m->opacityByte = 255;
  else if (opacity > 0.0f && opacity < 1.0f)
    m->opacityByte = uint32_t(opacity * 255.0f);
  else
    m->opacityByte = opacity > 1.0f ? 255 : 0;  // out of range (NaN included) clamps
  m->renderCache = 0;
  return 1;
}

int VxMaterialSetTexture(VxMaterial* m, uint32_t slot, VxTexture* texture) {
  if (!m || slot >= vxMATERIAL_TEXTURES) return 0;
  // The new reference is taken before the old one is dropped, so setting the texture that is
  // already in the slot cannot free it. The caller keeps its own reference.
  if (texture) VxTextureAddRef(texture);
  VxTextureDestroy(&m->textures[slot]);
  m->textures[slot] = texture;
  UpdateTextureCounts(m);
  return 1;
}

int VxMaterialSetTextureMode(VxMaterial* m, uint32_t slot, int32_t value) {
  if (!m || slot >= vxMATERIAL_TEXTURES) return 0;
  m->slots[slot].mode[0] = value;
  return 1;
}

int VxMaterialSetCullingMode(VxMaterial* m, uint32_t mode) {
  if (!m) return 0;
  m->cullingMode = mode;
  m->renderCache = 0;
  return 1;
}

int VxMaterialSetName(VxMaterial* m, const char* name) {
  if (!m) return 0;
  VxStringCopyN(m->name, name ? name : "", sizeof m->name);
  return 1;
}

// The buffer must have room for vxMATERIAL_NAME_SIZE bytes, whatever the length of the name.
int VxMaterialGetName(const VxMaterial* m, char* buffer) {
  if (!m || !buffer) return 0;
  VxStringCopyN(buffer, m->name, vxMATERIAL_NAME_SIZE);
  return 1;
}

int VxMaterialGetNameLength(const VxMaterial* m, uint32_t* length) {
  if (!m || !length) return 0;
  *length = uint32_t(strnlen(m->name, sizeof m->name));
  return 1;
}

// Case is ignored, and among equal names the oldest material wins. No reference is added for the
// caller.
int VxMaterialFind(const char* name, VxMaterial** out) {
  if (out) *out = nullptr;
  if (!name || !out) return 0;
  for (VxMaterial* m = g.head; m; m = m->next) {
    if (!strcasecmp(m->name, name)) {
      *out = m;
      return 1;
    }
  }
  return 0;
}

int VxMaterialForAll(int (*callback)(VxMaterial*, void*, void*), void* a, void* b) {
  // Any answer but vxWALK_CONTINUE ends the walk and is given back; an empty list answers b.
  if (!g.head) return int(reinterpret_cast<intptr_t>(b));
  return VxWalkList(
      g.head, &VxMaterial::next, [&](VxMaterial* m) { return callback(m, a, b); },
      [](int answer) { return answer != vxWALK_CONTINUE; });
}

// Textures are shared by reference, while feature data goes into blocks of the copy's own. If a
// feature cannot be added or filled, the half-made copy is destroyed and null returned.
VxMaterial* VxMaterialCopy(const VxMaterial* src) {
  if (!src) return nullptr;
  VxMaterial* m = VxMaterialCreate();
  if (!m) return nullptr;
  VxMaterialSetOpacity(m, src->opacity);
  for (uint32_t i = 0; i < vxMATERIAL_TEXTURES; ++i) VxMaterialSetTexture(m, i, src->textures[i]);
  for (uint32_t i = 0; i < vxMATERIAL_FEATURES; ++i) {
    if (!(src->featureSet & (1u << i))) continue;
    void* data = nullptr;
    if (!VxMaterialAddFeature(m, i) ||
        (g.features[i].size &&
         (!VxMaterialGetFeatureData(src, i, &data) || !VxMaterialSetFeatureData(m, i, data)))) {
      VxMaterialDestroy(&m);
      return nullptr;
    }
  }
  m->slotWord = src->slotWord;
  // Has to follow the texture calls above, which recompute this count.
  m->renderTextureCount = src->renderTextureCount;
  std::memcpy(m->slots, src->slots, sizeof m->slots);
  // Cut to the name field.
  char name[8 + vxMATERIAL_NAME_SIZE];
  // "Copy of " takes 8 characters, so the buffer holds the prefix, a full name and the terminator.
  std::snprintf(name, sizeof name, "Copy of %s", src->name[0] ? src->name : "unnamed maerial");
  VxStringCopyN(m->name, name, sizeof m->name);
  return m;
}

// ---- features ------------------------------------------------------------------------------

int VxMaterialRegisterFeature(const char* name, VxMaterialFeatureCallback callback,
                              uint32_t dataSize, uint32_t* index) {
  // The new feature's index is the number registered before it, so the order of these calls fixes
  // the indices that materials and chunks use.
  if (!g.opened || !name || g.featureCount >= vxMATERIAL_FEATURES || dataSize > kMaxFeatureSize)
    return 0;
  Feature& f = g.features[g.featureCount];
  f = Feature{name, nullptr, dataSize, callback};
  if (dataSize) {
    f.pool = VX_MEM_MANAGER_CREATE(dataSize, 32, "Material feature");
    // On failure the entry is cleared and the count left alone, so the next registration takes the
    // same index.
    if (!f.pool) {
      f = Feature{};
      return 0;
    }
  }
  if (index) *index = g.featureCount;
  ++g.featureCount;
  return 1;
}

// A callback answer of 1 stops the walk with success, 3 stops it with 0, and anything else goes
// on.
int VxMaterialForAllFeatures(int (*callback)(const char*, uint32_t, uint32_t,
                                             VxMaterialFeatureCallback, void*, void*),
                             void* a, void* b) {
  for (uint32_t i = 0; i < g.featureCount; ++i) {
    const Feature& f = g.features[i];
    int r = callback(f.name, i, f.size, f.callback, a, b);
    if (r == 1) return 1;
    if (r == 3) return 0;
  }
  return 1;
}

uint32_t VxMaterialGetFeatureCount() { return g.featureCount; }

// 0 stands both for an unknown index and for a feature without data.
uint32_t VxMaterialGetFeatureSize(uint32_t index) {
  return index < g.featureCount ? g.features[index].size : 0;
}

int VxMaterialHasFeature(const VxMaterial* m, uint32_t index) {
  // The range test comes before the shift, which would be undefined for an index of 32 or more.
  return m && index < vxMATERIAL_FEATURES && (m->featureSet & (1u << index)) ? 1 : 0;
}

// Adding an attached feature again succeeds and leaves its data as it is. A new block starts
// zeroed.
int VxMaterialAddFeature(VxMaterial* m, uint32_t index) {
  if (!m || index >= g.featureCount) return 0;
  if (VxMaterialHasFeature(m, index)) return 1;
  if (m->featureCount >= vxMATERIAL_FEATURES) return 0;
  Feature& f = g.features[index];
  void* data = nullptr;
  if (f.size) {
    data = VxMemManagerAllocate(f.pool);
    if (!data) return 0;
    std::memset(data, 0, f.size);
  }
  // Opens a gap so that blocks stay in index order: with features 0 and 3 attached, adding 1 gives
  // position 1, and the block of 3 moves from 1 to 2.
  uint32_t at = BlockPosition(m, index);
  std::memmove(&m->featureData[at + 1], &m->featureData[at],
               (m->featureCount - at) * sizeof(void*));
  m->featureData[at] = data;
  m->featureSet |= 1u << index;
  ++m->featureCount;
  // Sent last, when the block is already in place in the material.
  if (f.callback) f.callback(vxMATFEATURE_ATTACH, data, nullptr, 0);
  return 1;
}

// Answers 0 for an attached feature that has no data, so a failure here does not mean the feature
// is missing. The pointer leads into the material's own block and is good until the feature data
// is removed.
int VxMaterialGetFeatureData(const VxMaterial* m, uint32_t index, void** data) {
  if (data) *data = nullptr;
  if (!data || !VxMaterialHasFeature(m, index) || !g.features[index].size) return 0;
  *data = m->featureData[BlockPosition(m, index)];
  return 1;
}

int VxMaterialSetFeatureData(VxMaterial* m, uint32_t index, const void* source) {
  void* data;
  if (!source || !VxMaterialGetFeatureData(m, index, &data)) return 0;
  Feature& f = g.features[index];
  // A non-zero answer means the callback has taken over the copy, which lets a feature handle
  // pointers or counts in its block; otherwise the bytes are copied as they are. The source must
  // hold the full registered size.
  if (!f.callback || !f.callback(vxMATFEATURE_SET, data, const_cast<void*>(source), 0))
    std::memcpy(data, source, f.size);
  return 1;
}

// Calls the features in index order, each with its own block and the same record.
int VxMaterialApplyFeatures(VxMaterial* m, void* primitiveRecord) {
  if (!m) return 0;
  for (uint32_t i = 0, k = 0; i < vxMATERIAL_FEATURES; ++i) {
    if (!(m->featureSet & (1u << i))) continue;
    void* data = m->featureData[k++];
    if (g.features[i].callback)
      g.features[i].callback(vxMATFEATURE_APPLY, data, primitiveRecord, 0);
  }
  return 1;
}

int VxMaterialUpdateFeatures() {
  // Taken once before the walk, so every material is given the same elapsed time.
  uint32_t elapsed = VxTimerGetTime() - VxTimerGetPreviousTime();
  for (VxMaterial* m = g.head; m; m = m->next) {
    for (uint32_t i = 0, k = 0; i < vxMATERIAL_FEATURES; ++i) {
      if (!(m->featureSet & (1u << i))) continue;
      void* data = m->featureData[k++];
      if (g.features[i].callback) g.features[i].callback(vxMATFEATURE_UPDATE, data, m, elapsed);
    }
  }
  return 1;
}

// ---- dictionaries --------------------------------------------------------------------------

int VxMaterialDictInit(VxMaterialDict* dict) {
  if (!dict) return 0;
  *dict = VxMaterialDict{};
  return 1;
}

// Copes with a partly filled dictionary, as the chunk reader needs when it fails: null entries are
// passed over by the material destroy. A material with other references survives.
int VxMaterialDictDestroy(VxMaterialDict* dict) {
  if (!dict) return 0;
  for (uint32_t i = 0; i < dict->count && dict->materials; ++i)
    VxMaterialDestroy(&dict->materials[i]);
  if (dict->materials) VxMemFree(dict->materials);
  if (dict->features) VxMemFree(dict->features);
  *dict = VxMaterialDict{};
  return 1;
}

// ---- chunk 5 -------------------------------------------------------------------------------

int32_t VxMaterialChunkSize(void* target, void* object, void*) {
  auto* m = static_cast<VxMaterial*>(object);
  if (!target || !m) return 0;
  uint32_t n;
  if (!VxBioGetChunkSize(&n, vxCHUNK_STRING, m->name, nullptr)) return 0;
  // 64 is the fixed part: eight single words (start mark, opacity, texture count, culling mode,
  // slot word, render texture count, feature count, end mark) and two slots of 16 bytes. It has to
  // change together with the writer.
  uint64_t size = 64 + uint64_t(n);
  for (uint32_t i = 0; i < m->textureCount && i < vxMATERIAL_TEXTURES; ++i) {
    if (!VxBioGetChunkSize(&n, vxCHUNK_STRING, const_cast<char*>(TextureName(m->textures[i])),
                           nullptr))
      return 0;
    size += n;
  }
  // The extra 8 bytes are the index and size words in front of each block.
  for (uint32_t i = 0; i < vxMATERIAL_FEATURES; ++i)
    if (m->featureSet & (1u << i)) size += uint64_t(g.features[i].size) + 8;
  *static_cast<uint32_t*>(target) = uint32_t(size);
  return 1;
}

// The order of the writes is the format: the reader takes the same fields in the same sequence,
// between the same two marks.
int32_t VxMaterialChunkWrite(void* target, void* object, void*) {
  auto* s = static_cast<VxStream*>(target);
  auto* m = static_cast<VxMaterial*>(object);
  if (!s || !m) return 0;
  uint32_t textures = m->textureCount < vxMATERIAL_TEXTURES ? m->textureCount : vxMATERIAL_TEXTURES;
  if (!VxStreamWriteU32(s, vxMATERIAL_START_MARK) ||
      !VxBioWriteChunk(s, vxCHUNK_STRING, m->name, nullptr) || !VxStreamWriteF32(s, m->opacity) ||
      !VxStreamWriteU32(s, textures))
    return 0;
  // A slot left empty below a used one is written as an empty name, so later textures keep their
  // slot number.
  for (uint32_t i = 0; i < textures; ++i)
    if (!VxBioWriteChunk(s, vxCHUNK_STRING, const_cast<char*>(TextureName(m->textures[i])),
                         nullptr))
      return 0;
  if (!VxStreamWriteU32(s, m->cullingMode) || !VxStreamWriteU32(s, uint32_t(m->slotWord)) ||
      !VxStreamWriteU32(s, m->renderTextureCount))
    return 0;
  for (const auto& slot : m->slots)
    if (!VxStreamWriteU32(s, uint32_t(slot.mode[0])) ||
        !VxStreamWriteU32(s, uint32_t(slot.mode[1])) ||
        !VxStreamWriteU32(s, uint32_t(slot.mode[2])) || !VxStreamWriteU32(s, slot.index))
      return 0;
  if (!VxStreamWriteU32(s, m->featureCount)) return 0;
  for (uint32_t i = 0, k = 0; i < vxMATERIAL_FEATURES; ++i) {
    if (!(m->featureSet & (1u << i))) continue;
    // The size is stored next to the index so that the reader can compare it with its own
    // registry.
    uint32_t size = g.features[i].size;
    void* data = m->featureData[k++];
    if (!VxStreamWriteU32(s, i) || !VxStreamWriteU32(s, size) ||
        (size && !VxStreamWrite(s, data, size)))
      return 0;
  }
  return VxStreamWriteU32(s, vxMATERIAL_END_MARK);
}

namespace {

// A texture name stored in a material is a file title: one that climbs out with ".." or is
// absolute would name a file outside the data.
bool UnsafeTextureName(const char* name) {
  if (name[0] == '\\' || name[0] == '/' || (name[0] && name[1] == ':')) return true;
  for (const char* p = name; *p;) {
    const char* end = p;
    while (*end && *end != '\\' && *end != '/') ++end;
    // Matches a whole path part: "a/../b" is refused, while "a..b" passes.
    if (end - p == 2 && p[0] == '.' && p[1] == '.') return true;
    p = *end ? end + 1 : end;
  }
  return false;
}

// Answers 0 so that a caller can report and fail in one return.
int Refuse(const char* what) {
  VxErrorReport("Material chunk: %s", what);
  return 0;
}

// Fills the material step by step and stops at the first error, leaving what was set so far; the
// caller decides what becomes of it.
int ReadMaterialInto(VxStream* s, VxMaterial* m) {
  uint32_t mark, opacity, textures;
  if (!VxStreamReadU32(s, &mark) || mark != vxMATERIAL_START_MARK)
    return Refuse("bad start marker");
  char name[vxMATERIAL_NAME_SIZE] = {};
  uint32_t cap = sizeof name;
  // A name that cannot be read is no error here; the material just stays unnamed.
  if (!VxBioReadChunk(s, vxCHUNK_STRING, name, &cap)) name[0] = 0;
  VxMaterialSetName(m, name);
  if (!VxStreamReadU32(s, &opacity) || !VxStreamReadU32(s, &textures)) return Refuse("truncated");
  VxMaterialSetOpacity(m, VxBitsFloat(opacity));
  if (textures > vxMATERIAL_TEXTURES) return Refuse("more than two textures");
  for (uint32_t i = 0; i < textures; ++i) {
    char texName[vxPATH_MAX] = {};
    uint32_t texCap = sizeof texName;
    if (!VxBioReadChunk(s, vxCHUNK_STRING, texName, &texCap)) return Refuse("truncated");
    if (!texName[0]) continue;  // an empty slot below a used one
    VxTexture* t = UnsafeTextureName(texName) ? nullptr : VxTextureRead(texName);
    if (!t) {
      VxErrorReport("Unable to find or to read texture");
      return 0;
    }
    VxMaterialSetTexture(m, i, t);
    // The slot holds its own reference by now, so the one from reading is dropped.
    VxTextureDestroy(&t);
  }
  // Three single words and two slots of four: slot 1 takes its modes from words 7 to 9 and its
  // index from word 10.
  uint32_t words[11];
  for (auto& w : words)
    if (!VxStreamReadU32(s, &w)) return Refuse("truncated");
  m->cullingMode = words[0];
  // The render texture count picks one of the driver's stage blocks for 0, 1, 2 textures.
  if (words[2] < 1 || words[2] > vxMATERIAL_TEXTURES) return Refuse("bad render texture count");
  m->slotWord = int32_t(words[1]);
  // Replaces the count that setting the textures worked out, so it has to come after them.
  m->renderTextureCount = words[2];
  for (uint32_t i = 0; i < vxMATERIAL_TEXTURES; ++i) {
    for (uint32_t k = 0; k < 3; ++k) m->slots[i].mode[k] = int32_t(words[3 + 4 * i + k]);
    m->slots[i].index = words[6 + 4 * i];
  }
  uint32_t features;
  if (!VxStreamReadU32(s, &features)) return Refuse("truncated");
  if (features > vxMATERIAL_FEATURES) return Refuse("more than four features");
  for (uint32_t k = 0; k < features; ++k) {
    uint32_t index, size;
    if (!VxStreamReadU32(s, &index) || !VxStreamReadU32(s, &size)) return Refuse("truncated");
    // The sizes must be equal because setting the data copies the registered size out of the
    // buffer; a smaller stored block would be read past its end.
    if (index >= g.featureCount || size != g.features[index].size)
      return Refuse("feature not registered or of another size");
    uint8_t stage[kStackStage];
    uint8_t* data = stage;
    if (size > kStackStage) {
      // Asked before the allocation, so a false size does not cost a large block first.
      if (!VxStreamMemoryHolds(s, size)) return Refuse("truncated");
      data = static_cast<uint8_t*>(VX_MEM_ALLOCATE(size, "Temp buffer for material feature"));
      if (!data) return 0;
    }
    // The order matters: the data is read before the feature is attached, so a short read adds no
    // empty feature.
    int ok = (!size || ReadBytes(s, data, size)) && VxMaterialAddFeature(m, index) &&
             (!size || VxMaterialSetFeatureData(m, index, data));
    // Freed before the result is looked at, so the heap block is released on failure as well.
    if (data != stage) VxMemFree(data);
    if (!ok) return Refuse("feature data");
  }
  if (!VxStreamReadU32(s, &mark) || mark != vxMATERIAL_END_MARK) return Refuse("bad end marker");
  return 1;
}

}  // namespace

// With a null slot a new material is created, and on failure destroyed and the slot cleared again.
// A material passed in is filled in place and is not destroyed on failure, though it may be partly
// changed.
int32_t VxMaterialChunkRead(void* target, void* object, void*) {
  auto* s = static_cast<VxStream*>(target);
  auto** slot = static_cast<VxMaterial**>(object);
  if (!s || !slot) return 0;
  bool fresh = !*slot;
  if (fresh && !(*slot = VxMaterialCreate())) return 0;
  if (ReadMaterialInto(s, *slot)) return 1;
  if (fresh) VxMaterialDestroy(slot);
  return 0;
}

// ---- chunk 6 -------------------------------------------------------------------------------

int32_t VxMaterialDictChunkSize(void* target, void* object, void*) {
  if (!target || !object) return 0;
  // Two count words, then for each registered feature its name chunk and two words. The materials
  // themselves are not included.
  uint64_t size = 8;
  for (uint32_t i = 0; i < g.featureCount; ++i) {
    uint32_t n;
    if (!VxBioGetChunkSize(&n, vxCHUNK_STRING, const_cast<char*>(g.features[i].name), nullptr))
      return 0;
    size += uint64_t(n) + 8;
  }
  *static_cast<uint32_t*>(target) = uint32_t(size);
  return 1;
}

// The feature table comes from the live registry, not from the dictionary's own features array, so
// it describes the indices in force at the time of writing.
int32_t VxMaterialDictChunkWrite(void* target, void* object, void*) {
  auto* s = static_cast<VxStream*>(target);
  auto* d = static_cast<VxMaterialDict*>(object);
  if (!s || !d) return 0;
  if (!VxStreamWriteU32(s, d->count) || !VxStreamWriteU32(s, g.featureCount)) return 0;
  for (uint32_t i = 0; i < g.featureCount; ++i)
    if (!VxBioWriteChunk(s, vxCHUNK_STRING, const_cast<char*>(g.features[i].name), nullptr) ||
        !VxStreamWriteU32(s, i) || !VxStreamWriteU32(s, g.features[i].size))
      return 0;
  return 1;
}

int32_t VxMaterialDictChunkRead(void* target, void* object, void*) {
  auto* s = static_cast<VxStream*>(target);
  auto* d = static_cast<VxMaterialDict*>(object);
  if (!s || !d) return 0;
  // Releases the previous contents first, so the dictionary must have been initialised before its
  // first read.
  VxMaterialDictDestroy(d);
  uint32_t count, features;
  if (!VxStreamReadU32(s, &count) || !VxStreamReadU32(s, &features)) return 0;
  // Every material follows as a chunk of at least its header; the registry holds four.
  if (count > kMaxDictMaterials || !VxStreamMemoryHolds(s, uint64_t(count) * vxBIO_HEADER_SIZE) ||
      features > vxMATERIAL_FEATURES) {
    VxErrorReport("Material dictionary chunk: %u materials, %u features", count, features);
    return 0;
  }
  if (count) {
    d->materials = static_cast<VxMaterial**>(VX_MEM_ALLOCATE(
        uint32_t(count * sizeof(VxMaterial*)), "Array for storing material addresses in mat dict"));
    if (!d->materials) return 0;
    // The entries start as null: this function makes room for the materials but does not read
    // them, and null entries keep a later destroy harmless.
    std::memset(d->materials, 0, count * sizeof(VxMaterial*));
  }
  d->count = count;
  if (features) {
    d->features = static_cast<VxMaterialFeatureDesc*>(
        VX_MEM_ALLOCATE(uint32_t(features * sizeof(VxMaterialFeatureDesc)),
                        "Features descriptions for material dictionary"));
    if (!d->features) {
      VxMaterialDictDestroy(d);
      return 0;
    }
    std::memset(d->features, 0, features * sizeof(VxMaterialFeatureDesc));
  }
  d->featureCount = features;
  for (uint32_t i = 0; i < features; ++i) {
    VxMaterialFeatureDesc& f = d->features[i];
    uint32_t cap = sizeof f.name;
    if (!VxBioReadChunk(s, vxCHUNK_STRING, f.name, &cap)) f.name[0] = 0;
    if (!VxStreamReadU32(s, &f.writtenIndex) || !VxStreamReadU32(s, &f.writtenSize)) {
      VxMaterialDictDestroy(d);
      return 0;
    }
    // -1 in both fields marks a feature that the registry does not know by name.
    f.index = f.size = -1;
    // Matching is by name, ignoring case, because the index may differ from the one in force when
    // the file was written.
    for (uint32_t k = 0; k < g.featureCount; ++k) {
      if (!strcasecmp(g.features[k].name, f.name)) {
        f.index = int32_t(k);
        f.size = int32_t(g.features[k].size);
        break;
      }
    }
    // Both cases are reported but do not fail the read. The order still matters, since the
    // material chunk looks features up by their stored index and not by name.
    if (f.index < 0)
      VxErrorReport(
          "One of features, stored in binary file is not registered at a moment,\n"
          "when binary file is read - will be unable to apply");
    else if (uint32_t(f.index) != f.writtenIndex)
      VxErrorReport(
          "Order or number of material features has changed - you should resave "
          "binary file");
  }
  return 1;
}
