/*
 * Implements the light frame kind and the lighting of mesh vertices. Frame messages create, clone,
 * stream and destroy lights, which sit in one global list and hold counted references to light
 * data. Lighting starts in the material feature callback: lights are brought into the mesh's
 * space, a base is taken from sun and ambient or from the model colours, the lights that reach the
 * bounds are applied, and the result is resolved into the target and given its alpha. The list,
 * sun, ambient colour and pools share one state record, so the kind must be open before lights or
 * light data can be made.
 */
#include "engine/graphics/vxlight.h"

#include <strings.h>
#include <cmath>
#include <cstring>

#include "engine/core/vxbytes.h"
#include "engine/core/vxcolour.h"
#include "engine/core/vxcommon.h"
#include "engine/core/vxmem.h"
#include "engine/core/vxstream.h"
#include "engine/graphics/vximage.h"
#include "engine/graphics/vxwalk.h"

namespace {

// What the kind shares between calls; closing puts it back to these defaults. The sun is a plain
// pointer without a reference, so destroying a light has to clear it.
struct State {
  int opened = 0;
  VxMemManager* framePool = nullptr;
  VxMemManager* dataPool = nullptr;
  VxMemManager* memoryPool = nullptr;
  VxLightFrame* head = nullptr;  // newest first
  uint32_t ambient = 0;
  VxLightFrame* sun = nullptr;
  // Says whether feature holds a real index; its starting value of 0 alone could not tell.
  int featureKnown = 0;
  uint32_t feature = 0;
} g;

// Scratch for one call: the temporary stack for small buffers, the heap for large ones
// (the stack is a few hundred kilobytes and meshes may be larger).
constexpr uint32_t kTmpLimit = 64u << 10;

// Owns one buffer for the length of a scope. Null data means a size of 0, a size beyond 32 bits or
// a failed allocation, so callers test data before use. Nested scopes end in reverse order, which
// suits a stack allocator.
struct Scratch {
  void* data = nullptr;
  bool tmp = false;
  Scratch(uint64_t size, const char* description) {
    if (size == 0 || size > 0xFFFFFFFFu) return;
    // At 8 bytes a vertex, 8192 vertices make exactly 65536 bytes and may still use the temporary
    // stack; 8193 go to the heap. A failed temporary allocation falls through to the heap too.
    if (size <= kTmpLimit && VxMemTmpGetState()) {
      data = MEM_ALLOCATE_TMP(uint32_t(size), description);
      tmp = data != nullptr;
    }
    if (!data) data = VX_MEM_ALLOCATE(uint32_t(size), description);
  }
  ~Scratch() {
    if (tmp)
      MemFreeTmp(data);
    else if (data)
      VxMemFree(data);
  }
  // A copy would release the same buffer twice.
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
};

int FeatureCallback(uint32_t message, void* data, void* a, uintptr_t b);

// Accepts an entry only when callback and name both match, so a feature of the same name with
// another callback is not taken over.
int FindFeature(const char* name, uint32_t index, uint32_t, VxMaterialFeatureCallback cb, void* a,
                void*) {
  if (cb != FeatureCallback || strcasecmp(name, "LIGHT") != 0) return 2;
  *static_cast<uint32_t*>(a) = index;
  return 1;
}

// Looks for an existing entry before registering, so a reopened module reuses its index;
// 0xFFFFFFFF stands for nothing found. A failure leaves featureKnown at 0: Open still succeeds,
// but VxLightGetFeatureIndex then answers 0.
void RegisterFeature() {
  g.featureKnown = 0;
  uint32_t index = 0xFFFFFFFFu;
  VxMaterialForAllFeatures(FindFeature, &index, nullptr);
  if (index == 0xFFFFFFFFu &&
      !VxMaterialRegisterFeature("LIGHT", FeatureCallback, vxLIGHT_FEATURE_SIZE, &index)) {
    VxErrorReport("Unable to register the light material feature");
    return;
  }
  g.feature = index;
  g.featureKnown = 1;
}

void Link(VxLightFrame* l) {
  l->prev = nullptr;
  l->next = g.head;
  if (g.head) g.head->prev = l;
  g.head = l;
}

// A light that is not in the list passes through unchanged, since its links are null and it is not
// the head. Clearing the links at the end makes a second call harmless.
void Unlink(VxLightFrame* l) {
  if (l->prev)
    l->prev->next = l->next;
  else if (g.head == l)
    g.head = l->next;
  if (l->next) l->next->prev = l->prev;
  l->next = l->prev = nullptr;
}

// Keeps the flag in step with a non-zero intensity, because VxLightReaches tests the flag and not
// the number. A negative intensity sets it as well. The flag is refreshed when data is attached or
// read, not when intensity is edited in place.
void UpdateFlags(VxLightData* d) {
  if (d->intensity != 0.0f)
    d->flags |= vxLIGHTF_INTENSITY;
  else
    d->flags &= ~vxLIGHTF_INTENSITY;
}

// Takes a reference for the light; the caller keeps its own. Counting up before releasing the old
// data lets the same record be attached again: a count of 1 goes to 2 and back to 1, never through
// 0. Null data just detaches.
void Attach(VxLightFrame* l, VxLightData* d) {
  if (d) {
    ++d->refCount;
    UpdateFlags(d);
  }
  VxLightDataRelease(&l->data);
  l->data = d;
}

// Copies the modifiers, switch word and function of source into target.
int CopyExtras(const VxLightFrame* source, VxLightFrame* target) {
  target->switchWord = source->switchWord;
  target->function = source->function;
  // A source without modifiers leaves the target's existing ones in place.
  if (!source->modifierCount) return 1;
  uint64_t size = uint64_t(source->modifierCount) * sizeof(VxLightModifierEntry);
  auto* m =
      static_cast<VxLightModifierEntry*>(VX_MEM_ALLOCATE(uint32_t(size), "light modifyers array"));
  // On failure the target keeps its old modifiers, although its switch word and function have
  // already changed.
  if (!m) return 0;
  std::memcpy(m, source->modifiers, size);
  VxMemFree(target->modifiers);
  target->modifiers = m;
  target->modifierCount = source->modifierCount;
  return 1;
}

// Stores nine words at offsets 0 to 32. ReadData picks them up by the same offsets, so this order
// is the stored format.
int WriteData(const VxLightData* d, VxStream* s) {
  uint8_t b[vxLIGHT_DATA_SIZE];
  const uint32_t w[9] = {d->refCount,
                         d->tag,
                         d->type,
                         d->flags,
                         VxFloatBits(d->intensity),
                         d->colour,
                         VxFloatBits(d->range),
                         VxFloatBits(d->innerAngle),
                         VxFloatBits(d->outerAngle)};
  for (int i = 0; i < 9; ++i) VxStoreU32(b + 4 * i, w[i]);
  VxByteWriter wr = VxStreamByteWriter(s);
  return wr.write(wr.context, b, vxLIGHT_DATA_SIZE) ? 1 : 0;
}

// Returns a new record whose single reference belongs to the caller, or null. The stored reference
// count and tag at offsets 0 and 4 are skipped, as creation sets both afresh.
VxLightData* ReadData(VxStream* s) {
  uint8_t b[vxLIGHT_DATA_SIZE];
  VxByteReader r = VxStreamByteReader(s);
  if (!r.read(r.context, b, vxLIGHT_DATA_SIZE)) {
    VxErrorReport("Light data: the frame chunk ends inside the light");
    return nullptr;
  }
  uint32_t type = VxLoadU32(b + 8);
  // No routine serves another type.
  if (type < vxLIGHT_POINT || type > vxLIGHT_NEUTRAL) {
    VxErrorReport("Light data: unknown light type %u", type);
    return nullptr;
  }
  VxLightData* d = VxLightDataCreate();
  if (!d) return nullptr;
  d->type = type;
  d->flags = VxLoadU32(b + 12);
  d->intensity = VxLoadF32(b + 16);
  d->colour = VxLoadU32(b + 20);
  d->range = VxLoadF32(b + 24);
  d->innerAngle = VxLoadF32(b + 28);
  d->outerAngle = VxLoadF32(b + 32);
  // The stored flags could disagree with the stored intensity, so the bit is worked out again.
  UpdateFlags(d);
  return d;
}

// The cast relies on the frame sitting at the start of the light record. Null or a record without
// the light tag comes back as null, which the message handler answers with 0.
VxLightFrame* AsLight(VxFrame* f) {
  auto* l = reinterpret_cast<VxLightFrame*>(f);
  return l && l->tag == vxLIGHT_FRAME_TAG ? l : nullptr;
}

void DestroyLight(VxLightFrame* l) {
  // Taken off the list first, so that no later walk can reach the freed record.
  Unlink(l);
  // The sun is a plain reference; a freed sun must not be lit with.
  if (g.sun == l) g.sun = nullptr;
  VxLightDataRelease(&l->data);
  VxMemFree(l->modifiers);
  l->modifiers = nullptr;
  l->tag = 0;
  VxMemManagerFree(g.framePool, l);
}

int Open() {
  // A second open must not replace the pools that existing lights came from.
  if (g.opened) return 1;
  g.framePool = VX_MEM_MANAGER_CREATE(sizeof(VxLightFrame), 4, "Light frame structure");
  g.dataPool = VX_MEM_MANAGER_CREATE(sizeof(VxLightData), 4, "Light data structure");
  g.memoryPool = VX_MEM_MANAGER_CREATE(200, 32, "Light memory manager");
  // It is all three pools or none: those that were made are destroyed again and the state returns
  // to closed.
  if (!g.framePool || !g.dataPool || !g.memoryPool) {
    for (VxMemManager* p : {g.framePool, g.dataPool, g.memoryPool})
      if (p) VxMemManagerDestroy(p);
    g = State{};
    return 0;
  }
  g.head = nullptr;
  g.ambient = 0;
  g.sun = nullptr;
  g.opened = 1;
  RegisterFeature();
  return 1;
}

int Close() {
  if (!g.opened) return 1;
  // The frame registry closes kinds in order, so the pools of parent frames of lower kinds
  // are gone by now: the lights are freed here without walking their trees.
  while (VxLightFrame* l = g.head) {
    // Unlinking moves the head on, which is what lets the loop end.
    Unlink(l);
    VxLightDataRelease(&l->data);
    VxMemFree(l->modifiers);
    l->modifiers = nullptr;
    l->tag = 0;
    if (!VxMemManagerFree(g.framePool, l)) {
      VxErrorReport("Unable to postdestroy one of lights");
      break;
    }
  }
  for (VxMemManager* p : {g.framePool, g.dataPool, g.memoryPool})
    if (p) VxMemManagerDestroy(p);
  // Drops the pool pointers, sun, ambient colour and feature index together, so none of them
  // outlives the pools.
  g = State{};
  return 1;
}

// ---- lighting ------------------------------------------------------------------------------

VxVector WorldPosition(const VxLightFrame* l) { return l->frame.world.pos; }

// A light shines against its up axis: up (0, 1, 0) gives (0, -1, 0). The result is normalised
// because the world matrix may carry a scale.
VxVector WorldDirection(const VxLightFrame* l) {
  VxVector d{-l->frame.world.up.x, -l->frame.world.up.y, -l->frame.world.up.z};
  VxVector n;
  VxVectorNormalize(&d, &n);
  return n;
}

void Intensity(const VxLightData* d, uint16_t lanes[4]) {
  uint16_t i = VxLightIntensityLane(d->intensity);
  lanes[0] = lanes[1] = lanes[2] = i;
  lanes[3] = 0;
}

// Gathers the mesh's vertex arrays for a light routine. If the material has no light feature data,
// colour2 stays 0 from the initialisation.
VxLightVertexRecord Vertices(const VxFeatureRenderInfo* info, const VxMatrix* lightSpace) {
  VxLightVertexRecord v{};
  v.count = info->vertexCount;
  v.world = info->world;
  v.lightSpace = lightSpace;
  v.positions = info->positions;
  v.positionStride = info->positionStride;
  v.packedNormals = info->normals ? info->normals->packed : nullptr;
  v.normals = info->normals;
  v.normalStride = info->normalStride;
  VxLightFeatureData* fd = nullptr;
  uint32_t index;
  if (VxLightGetFeatureIndex(&index) &&
      VxMaterialGetFeatureData(info->material, index, reinterpret_cast<void**>(&fd)) && fd)
    v.colour2 = fd->colour2;
  return v;
}

// The combined factors of the light's modifiers in factors[0..count), or false when none
// answered 1. factors holds two words per vertex.
bool ModifierFactors(VxLightFrame* l, const VxFeatureRenderInfo* info, uint32_t* factors) {
  uint32_t count = info->vertexCount;
  bool have = false;
  for (uint32_t k = 0; k < l->modifierCount; ++k) {
    const VxLightModifierEntry& m = l->modifiers[k];
    if (!m.function) continue;
    // The first accepted answer lands in the first half; later ones go to the second half and are
    // multiplied in. A modifier that does not answer 1 is dropped and the next one reuses its
    // space. With answers 0, 1, 1 the second modifier fills factors[0..count) and the third is
    // merged into it.
    uint32_t* out = have ? factors + count : factors;
    if (m.function(l, info, out, m.a, m.b) != 1) continue;
    if (have)
      for (uint32_t i = 0; i < count; ++i) factors[i] = VxColorModulate2x(factors[i], out[i]);
    have = true;
  }
  return have;
}

// Builds the light's parameters in the space of the vertices and runs one routine on the target.
// Reach and switch word are not tested here; AddSet does that before it calls.
int Apply(VxLightFrame* l, const VxFeatureRenderInfo* info, const VxMatrix* lightSpace,
          const VxLightTarget* target, bool modified) {
  if (!l || !l->data || !info || !lightSpace || !target) return 0;
  const VxLightData* d = l->data;
  // A function set on the light takes the place of its type's routine; with neither, the light is
  // refused.
  VxLightRoutine routine = l->function ? l->function : VxLightGetTypeRoutine(d->type);
  if (!routine) return 0;
  VxLightParams p{};
  VxVector pos = WorldPosition(l), dir = WorldDirection(l), local;
  VxTransformPoint(&pos, lightSpace, &p.position);
  VxTransformVector(&dir, lightSpace, &local);
  // Normalised again because lightSpace may scale: the inverse of a world matrix that doubles
  // lengths halves them.
  VxVectorNormalize(&local, &p.direction);
  p.range = d->range;
  p.rangeSquared = d->range * d->range;
  if (d->type == vxLIGHT_CONE || d->type == vxLIGHT_SOFT_CONE) p.cosInner = std::cos(d->innerAngle);
  if (d->type == vxLIGHT_SOFT_CONE) {
    p.cosOuter = std::cos(d->outerAngle);
    p.coneScale = 1.0f / (p.cosInner - p.cosOuter);
  }
  p.colour = d->colour;
  Intensity(d, p.intensity);
  // Two words of 4 bytes a vertex, as ModifierFactors needs. With size 0 or after a failed
  // allocation p.factors stays null and the light is applied without modifiers.
  Scratch factors(modified && l->modifierCount ? uint64_t(info->vertexCount) * 8 : 0,
                  "TmpLightCoeffs");
  if (factors.data && ModifierFactors(l, info, static_cast<uint32_t*>(factors.data))) {
    p.factors = static_cast<const uint32_t*>(factors.data);
    p.factorStride = 4;
  }
  VxLightVertexRecord v = Vertices(info, lightSpace);
  routine(&v, &p, target);
  return 1;
}

// Decides whether the vertex colours are worked out in this pass. The counter is only read here,
// and a null record or unknown mode means no.
bool LightNow(const VxLightingRecord* r) {
  if (!r) return false;
  switch (r->mode) {
    case vxLIGHTING_ONCE:
      return r->counter == 0;
    // The remainder, not counter & (period - 1): the same for powers of two, right for the
    // rest; period 0 lights once, as the mask did.
    case vxLIGHTING_PERIODIC:
      // A period of 3 lights at counters 0, 3, 6 and so on.
      return r->period ? r->counter % r->period == 0 : r->counter == 0;
    case vxLIGHTING_EVERY_FRAME:
      return true;
    default:
      return false;
  }
}

// Writes the base colours from sun and ambient, before AddSet applies the other lights to them.
// The caller must have checked that the sun has data.
void WriteSun(VxLightFrame* sun, const VxFeatureRenderInfo* info, const VxMatrix* lightSpace,
              const VxLightFeatureData* fd) {
  VxLightSunBlock s{};
  // Halves four bytes at once; the mask removes the bit each byte receives from its upper
  // neighbour. For example 0x00FF8040 shifts to 0x007FC020 and is masked to 0x007F4020.
  s.ambientPart = (VxColorModulate(fd->colour1, g.ambient) >> 1) & 0x7F7F7F7Fu;
  s.colour2Half = (fd->colour2 >> 1) & 0x7F7F7F7Fu;
  s.count = info->vertexCount;
  s.packedNormals = info->normals ? info->normals->packed : nullptr;
  s.normalStride = info->normalStride;
  VxVector dir = WorldDirection(sun), local, unit;
  VxTransformVector(&dir, lightSpace, &local);
  VxVectorNormalize(&local, &unit);
  s.direction[0] = VxLightToByte(unit.x);
  s.direction[1] = VxLightToByte(unit.y);
  s.direction[2] = VxLightToByte(unit.z);
  s.sunColourHalf = (sun->data->colour >> 1) & 0x7F7F7F7Fu;
  Intensity(sun->data, s.intensity);
  Scratch factors(sun->modifierCount ? uint64_t(info->vertexCount) * 8 : 0, "TmpLightCoeffs");
  if (factors.data && ModifierFactors(sun, info, static_cast<uint32_t*>(factors.data))) {
    s.factors = static_cast<const uint32_t*>(factors.data);
    s.factorStride = 4;
  }
  // Without packed normals there is no angle to the sun to work out, so the ambient colour alone
  // is written.
  if (!s.packedNormals) {
    VxLightWriteAmbient(fd->colour1, g.ambient, info->vertexCount, info->colours,
                        info->colourStride);
    return;
  }
  VxLightWriteSun(&s, info->colours, info->colourStride);
}

void AddSet(const VxFeatureRenderInfo* info, const VxMatrix* lightSpace,
            const VxLightTarget* target, bool prelit) {
  for (VxLightFrame* l = g.head; l; l = l->next) {
    // Lights with switch word 0 serve prelit meshes and the others serve the rest; a new light
    // starts at 1. VxLightReaches answers 0 for the sun, so the sun is not applied a second time
    // after WriteSun.
    if ((l->switchWord == 0) != prelit || !VxLightReaches(l, info->bounds)) continue;
    // Modifiers are left out for prelit meshes.
    Apply(l, info, lightSpace, target, !prelit);
  }
}

// Runs one lighting pass for one mesh. A mesh without vertices succeeds before its arrays are
// checked; missing colours, target or scratch memory answer 0.
int Run(VxLightFeatureData* fd, const VxFeatureRenderInfo* info) {
  if (!fd || !info || info->tag != vxFEATURE_INFO_TAG) return 0;
  uint32_t count = info->vertexCount;
  if (!count) return 1;
  if (!info->colours || !info->target) return 0;
  VxMatrix lightSpace;
  // The inverse world matrix takes lights into the mesh's own space, so the vertices can stay as
  // they are. When no inverse can be had, identity leaves the lights in world space.
  if (info->inverseWorld)
    lightSpace = *info->inverseWorld;
  else if (!info->world || !VxMatrixInvert(info->world, &lightSpace))
    VxMatrixSetIdentity(&lightSpace);

  Scratch prelitColours((info->meshFlags & vxMESH_MODEL_COLOURS) ? uint64_t(count) * 4 : 0,
                        "temp col");
  const void* result = info->colours;
  uint32_t resultStride = info->colourStride;
  if (info->meshFlags & vxMESH_MODEL_COLOURS) {
    if (!prelitColours.data) return 0;
    auto* c = static_cast<uint32_t*>(prelitColours.data);
    // Works on a copy packed to 4 bytes a colour, so that light does not pile up in the model
    // colours from pass to pass. WriteSun is not called on this path and AddSet leaves the sun
    // out, so the sun does not act on these meshes.
    for (uint32_t i = 0; i < count; ++i)
      std::memcpy(&c[i],
                  reinterpret_cast<const uint8_t*>(info->colours) + size_t(i) * info->colourStride,
                  4);
    VxLightTarget t{count, c, 4};
    AddSet(info, &lightSpace, &t, true);
    result = c;
    resultStride = 4;
  } else if (LightNow(info->lighting)) {
    // The base must be written before the other lights are applied. When LightNow answers false
    // this whole step is skipped, and the colours already in info->colours are resolved again.
    if (g.sun && g.sun->data)
      WriteSun(g.sun, info, &lightSpace, fd);
    else
      VxLightWriteAmbient(fd->colour1, g.ambient, count, info->colours, info->colourStride);
    VxLightTarget t{count, info->colours, info->colourStride};
    AddSet(info, &lightSpace, &t, false);
  }
  VxLightResolve(result, resultStride, count, info->target, info->targetStride);

  // An opacity of 0.5 gives 127.5, which is cut to 127; without a material the mesh counts as
  // opaque.
  float o = info->material ? info->material->opacity * 255.0f : 255.0f;
  uint32_t a = o >= 255.0f ? 255 : (o > 0.0f ? uint32_t(o) : 0);  // NaN: 0
  if (info->alpha) {
    Scratch bytes(count, "Temp color buffer");
    if (!bytes.data) return 0;
    auto* b = static_cast<uint8_t*>(bytes.data);
    // Adding 1 lets a vertex alpha of 255 keep the material's value: 256 x 127 >> 8 is 127. A
    // vertex alpha of 128 gives 129 x 127 >> 8 = 63, and 0 gives 0.
    for (uint32_t i = 0; i < count; ++i) b[i] = uint8_t(((info->alpha[i] + 1u) * a) >> 8);
    VxLightSetAlphaArray(info->target, info->targetStride, count, b);
  } else {
    VxLightSetAlpha(info->target, info->targetStride, count, uint8_t(a));
  }
  return 1;
}

// Entry point for the material features. Attaching only stamps the tag, and colours are set
// through VxLightSetMaterialColors; applying lights the mesh described by a.
int FeatureCallback(uint32_t message, void* data, void* a, uintptr_t) {
  auto* fd = static_cast<VxLightFeatureData*>(data);
  switch (message) {
    case vxMATFEATURE_ATTACH:
      if (!fd) return 0;
      fd->tag = vxLIGHT_FEATURE_TAG;
      return 1;
    case vxMATFEATURE_APPLY:
      return Run(fd, static_cast<const VxFeatureRenderInfo*>(a));
    default:
      return 0;
  }
}

}  // namespace

// ---- the kind ------------------------------------------------------------------------------

intptr_t VxLightFrameHandler(VxFrame* frame, uint32_t message, void* a, void* b) {
  switch (message) {
    case vxFRAMEMSG_OPEN:
      return Open();
    case vxFRAMEMSG_CLOSE:
      return Close();
    case vxFRAMEMSG_CREATE: {
      if (!g.opened) return 0;
      auto* l = static_cast<VxLightFrame*>(VxMemManagerAllocate(g.framePool));
      if (!l) return 0;
      std::memset(l, 0, sizeof *l);
      l->tag = vxLIGHT_FRAME_TAG;
      l->switchWord = 1;
      Link(l);
      // The new light's address is the answer, which leaves 0 free to mean failure.
      return reinterpret_cast<intptr_t>(l);
    }
    case vxFRAMEMSG_DESTROY: {
      VxLightFrame* l = AsLight(frame);
      if (!l) return 0;
      DestroyLight(l);
      return 1;
    }
    case vxFRAMEMSG_CLONE_SHARE:
    case vxFRAMEMSG_CLONE_COPY: {
      VxLightFrame* s = AsLight(frame);
      VxLightFrame* t = AsLight(static_cast<VxFrame*>(a));
      if (!s || !t) return 0;
      if (s->data) {
        // A shared clone points at the same record, so a change made through one light shows in
        // the other.
        if (message == vxFRAMEMSG_CLONE_SHARE) {
          Attach(t, s->data);
        } else {
          VxLightData* d = VxLightDataCopy(s->data);
          if (!d) return 0;
          Attach(t, d);
          // Attach has taken the light's own reference, so the one from the copy is given back,
          // leaving the target as sole owner.
          VxLightDataRelease(&d);
        }
      }
      return CopyExtras(s, t);
    }
    case vxFRAMEMSG_SET_DATA: {
      VxLightFrame* l = AsLight(frame);
      if (!l) return 0;
      // The sender keeps its own reference; null takes the data off the light.
      Attach(l, static_cast<VxLightData*>(a));
      return 1;
    }
    case vxFRAMEMSG_ADD_TO_BOX: {
      auto* box = static_cast<float*>(a);
      if (!frame || !box) return 0;
      const VxVector& p = frame->world.pos;
      const float v[3] = {p.x, p.y, p.z};
      // The box holds maxima in 0..2 and minima in 3..5. Both tests run, so a single point can set
      // both ends of an inside-out box: with maximum -1000 and minimum 1000, a coordinate of 5
      // makes both 5.
      for (int k = 0; k < 3; ++k) {
        if (v[k] > box[k]) box[k] = v[k];
        if (v[k] < box[3 + k]) box[3 + k] = v[k];
      }
      if (b) *static_cast<uint32_t*>(b) = 1;
      return 1;
    }
    case vxFRAMEMSG_STREAM_SIZE:
      if (!a) return 0;
      *static_cast<uint32_t*>(a) = vxLIGHT_DATA_SIZE;
      return 1;
    case vxFRAMEMSG_STREAM_WRITE: {
      VxLightFrame* l = AsLight(frame);
      if (!l || !a) return 0;
      // Written without data the light could not be read back (type 0).
      if (!l->data) {
        VxErrorReport("Light frame \"%s\" has no light data to write", frame->name);
        return 0;
      }
      return WriteData(l->data, static_cast<VxStream*>(a));
    }
    case vxFRAMEMSG_STREAM_READ: {
      VxLightFrame* l = AsLight(frame);
      if (!l || !a) return 0;
      VxLightData* d = ReadData(static_cast<VxStream*>(a));
      if (!d) return 0;
      Attach(l, d);
      // Gives back the reference from ReadData, as the light now holds its own.
      VxLightDataRelease(&d);
      return 1;
    }
    default:
      return 1;
  }
}

VxLightData* VxLightDataCreate() {
  if (!g.opened) return nullptr;
  auto* d = static_cast<VxLightData*>(VxMemManagerAllocate(g.dataPool));
  if (!d) return nullptr;
  std::memset(d, 0, sizeof *d);
  d->refCount = 1;
  d->tag = vxLIGHT_DATA_TAG;
  return d;
}

VxLightData* VxLightDataCopy(const VxLightData* data) {
  if (!data) return nullptr;
  VxLightData* d = VxLightDataCreate();
  if (!d) return nullptr;
  *d = *data;
  // The assignment also copied the source's count, but the new record has a single owner.
  d->refCount = 1;
  return d;
}

// Clears the caller's pointer even when others still hold the data; the last reference returns the
// record to the pool. A null pointer answers 0.
int VxLightDataRelease(VxLightData** data) {
  if (!data || !*data) return 0;
  VxLightData* d = *data;
  *data = nullptr;
  if (d->refCount > 1) {
    --d->refCount;
    return 1;
  }
  d->tag = 0;
  if (g.dataPool) VxMemManagerFree(g.dataPool, d);
  return 1;
}

// The top byte is dropped: 0xFF404040 is kept as 0x00404040.
int VxLightSetAmbient(uint32_t colour) {
  g.ambient = colour & 0xFFFFFFu;
  return 1;
}

uint32_t VxLightGetAmbient() { return g.ambient; }

int VxLightGetSun(VxLightFrame** light) {
  if (!light) return 0;
  *light = g.sun;
  return 1;
}

// Takes no reference. Null leaves the scene without a sun, and Run then writes ambient light as
// the base.
int VxLightSetSun(VxLightFrame* light) {
  g.sun = light;
  return 1;
}

// The walk does not stop at a match, so among several lights named "sun" in any case the oldest
// wins. Without a match the current sun stays.
int VxLightFindSun() {
  for (VxLightFrame* l = g.head; l; l = l->next)
    if (strcasecmp(l->frame.name, "sun") == 0) g.sun = l;
  return 1;
}

int VxLightForAll(int (*callback)(VxLightFrame*, void*, void*), void* a, void* b) {
  if (!callback) return 0;
  return VxWalkFrameList(g.head, &VxLightFrame::next,
                         [&](VxLightFrame* l) { return callback(l, a, b); });
}

// The newest match wins, and the output is null when nothing matches.
int VxLightFind(const char* name, VxLightFrame** light) {
  if (light) *light = nullptr;
  if (!name || !light) return 0;
  for (VxLightFrame* l = g.head; l; l = l->next) {
    if (VxFrameCompareName(&l->frame, name)) {
      *light = l;
      return 1;
    }
  }
  return 0;
}

int VxLightDestroyUnattached() {
  for (VxLightFrame* l = g.head; l;) {
    // Read before the destroy call, after which l may no longer be used.
    VxLightFrame* next = l->next;
    if (!l->frame.parent && !l->frame.firstChild && !l->frame.nextSibling) {
      VxFrame* f = &l->frame;
      VxFrameDestroy(&f);
    }
    l = next;
  }
  return 1;
}

int VxLightGetFeatureIndex(uint32_t* index) {
  if (!index || !g.opened || !g.featureKnown) return 0;
  *index = g.feature;
  return 1;
}

int VxLightSetMaterialColors(VxMaterial* material, uint32_t colour1, uint32_t colour2,
                             uint32_t colour3) {
  uint32_t index;
  // Without a known feature index nothing can be set, so the kind has to be open first.
  if (!material || !VxLightGetFeatureIndex(&index)) return 0;
  if (!VxMaterialHasFeature(material, index) && !VxMaterialAddFeature(material, index)) return 0;
  // The tag is included because the whole record is handed over, not just the colours.
  const VxLightFeatureData d{vxLIGHT_FEATURE_TAG, colour1 & 0xFFFFFFu, colour2 & 0xFFFFFFu,
                             colour3 & 0xFFFFFFu};
  return VxMaterialSetFeatureData(material, index, &d);
}

int VxLightAddModifier(VxLightFrame* light, VxLightModifier function, uintptr_t a, uintptr_t b) {
  // The cap of 65535 entries keeps the byte sizes here and in CopyExtras well inside 32 bits.
  if (!light || !function || light->modifierCount >= 0xFFFFu) return 0;
  uint32_t n = light->modifierCount + 1;
  auto* m = static_cast<VxLightModifierEntry*>(
      VxMemReallocate(light->modifiers, uint32_t(n * sizeof(VxLightModifierEntry)),
                      "light modifyers", __FILE__, __LINE__));
  if (!m) return 0;
  m[n - 1] = {function, a, b};
  // Pointer and count change only once the array has grown, so the two stay in step.
  light->modifiers = m;
  light->modifierCount = n;
  return 1;
}

int VxLightGetFunction(const VxLightFrame* light, VxLightRoutine* function) {
  if (!light || !function) return 0;
  *function = light->function;
  return 1;
}

int VxLightSetFunction(VxLightFrame* light, VxLightRoutine function) {
  if (!light) return 0;
  light->function = function;
  return 1;
}

// Decides whether a light should be applied to a volume. Lights without data, lights with the
// intensity flag clear and the sun answer 0. Directional lights are not limited by distance, and
// without bounds nothing can be ruled out, so both answer 1.
int VxLightReaches(const VxLightFrame* l, const VxBoundingVolume* bounds) {
  if (!l || !l->data || !(l->data->flags & vxLIGHTF_INTENSITY) || l == g.sun) return 0;
  const VxLightData* d = l->data;
  if (d->type == vxLIGHT_DIRECTIONAL || !bounds) return 1;
  VxVector p = WorldPosition(l);
  const VxVector& c = bounds->centre;
  float dx = p.x - c.x, dy = p.y - c.y, dz = p.z - c.z;
  float d2 = dx * dx + dy * dy + dz * dz;
  // Squares are compared, which avoids a root. Range 10 and radius 2 give 144, so a point light 11
  // away (121) reaches and one 13 away (169) does not.
  float reach = (d->range + bounds->radius) * (d->range + bounds->radius);
  switch (d->type) {
    case vxLIGHT_POINT:
    case vxLIGHT_NEUTRAL:
      return reach - d2 >= 0.0f;
    case vxLIGHT_CONE:
    case vxLIGHT_SOFT_CONE:
      // Cones closer than about 0.01 to the centre are left out as well, since 0.01 squared is
      // 0.0001.
      return reach >= d2 && d2 >= 0.0001f;
    default:
      // A type outside these cases counts only if a function was set on the light.
      return l->function != nullptr;
  }
}

// For callers that choose lights themselves: neither this nor VxLightApplyPrelit tests reach or
// the switch word.
int VxLightApplyModified(VxLightFrame* light, const VxFeatureRenderInfo* info,
                         const VxMatrix* lightSpace, const VxLightTarget* target) {
  return Apply(light, info, lightSpace, target, true);
}

int VxLightApplyPrelit(VxLightFrame* light, const VxFeatureRenderInfo* info,
                       const VxMatrix* lightSpace, const VxLightTarget* target) {
  return Apply(light, info, lightSpace, target, false);
}

// Lights one stand-alone vertex with a normal along +y by passing it through the material's
// features like a mesh. No world matrix is given, so Run falls back to identity and the position
// is taken as world space.
VxLightColorPair VxLightGetPointColor(const VxVector* position, uint32_t baseColour,
                                      VxMaterial* material) {
  // These values come back when position or material is null, or when no feature writes to the
  // target.
  uint32_t pair[2] = {0xFFFFFFFFu, 0xFF000000u};
  if (!position || !material) return {pair[0], pair[1]};
  VxMeshNormal normal{
      0.0f, 1.0f, 0.0f, {VxLightToByte(0.0f), VxLightToByte(1.0f), VxLightToByte(0.0f)}, 0};
  VxBoundingVolume bounds{};
  bounds.flags = 1;
  bounds.centre = *position;
  // Nearly a point, so the reach test comes down to the light's own range.
  bounds.radius = 0.0001f;
  // Lit on each call, because the colour is a local and nothing from an earlier call could be
  // reused.
  VxLightingRecord lighting{vxMESH_LIGHTING_TAG, vxLIGHTING_EVERY_FRAME, 0, 0};
  uint32_t colour = baseColour;
  VxFeatureRenderInfo info{};
  info.tag = vxFEATURE_INFO_TAG;
  info.bounds = &bounds;
  info.material = material;
  info.lighting = &lighting;
  info.vertexCount = 1;
  info.positions = position;
  info.positionStride = 12;
  info.normals = &normal;
  info.normalStride = 16;
  info.colours = &colour;
  info.colourStride = 4;
  info.target = pair;
  info.targetStride = 8;
  VxMaterialApplyFeatures(material, &info);
  return {pair[0], pair[1]};
}
