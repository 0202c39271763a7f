/*
 * Scrolls textures by adding a running offset to the texture coordinates at render time, and uses
 * this to make waterfalls flow. VxTexScrollSet walks a clump and stores speeds in the feature data
 * of its materials; the feature's update message then advances the offsets and its apply message
 * adds them to the vertices. A waterfall calls VxTexScrollSet after loading and again when frozen
 * or released, so the scrolling feature must be open before waterfalls load. One speed in g is
 * shared by all waterfalls.
 */
#include "engine/toolkits/effects/vxwaterfall.h"

#include <strings.h>
#include <cmath>
#include <cstring>

#include "engine/core/vxtable.h"
#include "engine/core/vxuserdata.h"
#include "engine/graphics/vxfeatureinfo.h"
#include "engine/graphics/vxgeometry.h"

namespace {

struct State {
  // Texture scrolling.
  int featureOpen = 0;
  uint32_t feature = 0;
  // Waterfalls.
  int wfallOpen = 0;
  uint32_t type = 0;
  uint32_t priority = 0;
  float speed = vxWFALL_DEFAULT_SPEED;
} g;

constexpr uint32_t kTypeFlags = 0x101;
constexpr uint32_t kPerBlock = 10;

// The fraction of an offset, keeping its sign; a value that is not finite starts again at 0.
float Fraction(float v) {
  // Dropping whole units keeps the offset small and precise, and a repeating texture looks the
  // same without them: 1.25 becomes 0.25 and -1.25 becomes -0.25.
  float f = std::fmod(v, 1.0f);
  return std::isfinite(f) ? f : 0.0f;
}

// The offsets are totals since the channel was set, not steps, so they belong on unscrolled
// coordinates; adding them to already shifted ones would speed up the flow.
void Apply(const VxTexScrollData* d, const VxFeatureRenderInfo* info) {
  if (!info || info->tag != vxFEATURE_INFO_TAG) return;
  float* arrays[vxTEXSCROLL_CHANNELS] = {info->texCoords0, info->texCoords1};
  uint32_t strides[vxTEXSCROLL_CHANNELS] = {info->texCoordStride0, info->texCoordStride1};
  for (uint32_t c = 0; c < vxTEXSCROLL_CHANNELS; ++c) {
    const VxTexScrollChannel& ch = d->channels[c];
    if (!ch.enabled || !arrays[c]) continue;
    auto* p = reinterpret_cast<uint8_t*>(arrays[c]);
    // Strides are in bytes, so the walk uses a byte pointer and views each position as a pair of
    // floats.
    for (uint32_t i = 0; i < info->vertexCount; ++i, p += strides[c]) {
      auto* uv = reinterpret_cast<float*>(p);
      uv[0] += ch.uOffset;
      uv[1] += ch.vOffset;
    }
  }
}

// For example, 16 ms at a dv of -0.9 moves the v offset by -0.0144.
void Update(VxTexScrollData* d, uintptr_t elapsedMs) {
  float t = float(elapsedMs) * 0.001f;
  if (t >= 1.0f) return;  // a long pause would jump; the frame is passed over
  for (VxTexScrollChannel& ch : d->channels) {
    if (!ch.enabled) continue;
    ch.uOffset = Fraction(ch.uOffset + t * ch.du);
    ch.vOffset = Fraction(ch.vOffset + t * ch.dv);
  }
}

int FeatureCallback(uint32_t message, void* data, void* a, uintptr_t b) {
  auto* d = static_cast<VxTexScrollData*>(data);
  if (!d) return 1;
  switch (message) {
    case vxMATFEATURE_ATTACH:
      // Clearing the enabled flags is enough, because the other fields are not read until SetFrame
      // writes the whole channel.
      for (VxTexScrollChannel& ch : d->channels) ch.enabled = 0;
      return 1;
    case vxMATFEATURE_APPLY:
      Apply(d, static_cast<const VxFeatureRenderInfo*>(a));
      return 1;
    case vxMATFEATURE_UPDATE:
      Update(d, b);
      return 1;
    default:
      // The block owns nothing; a copied material keeps its channels disabled.
      return 1;
  }
}

// Carries the arguments of VxTexScrollSet through the untyped pointer of the frame walk.
struct SetArgs {
  uint32_t channel;
  VxTexScrollSpeed speed;
};

// Frames and meshes that cannot be changed are skipped and the walk goes on, so one of them does
// not keep the rest of the clump from scrolling. Every geometry whose edit was begun reaches the
// matching end.
int SetFrame(VxFrame* frame, void* a, void*) {
  if (frame->kind != vxFRAME_KIND_GEOMETRY) return vxWALK_CONTINUE;
  VxGeometry* geo = reinterpret_cast<VxGeometryFrame*>(frame)->geometry;
  if (!geo || !VxGeometryEditBegin(geo)) return vxWALK_CONTINUE;
  const auto* args = static_cast<const SetArgs*>(a);
  uint32_t meshes = VxGeometryEditGetMeshCount();
  for (uint32_t i = 0; i < meshes; ++i) {
    if (!VxGeometryEditSelectMesh(i)) continue;
    VxMaterial* m = VxGeometryEditGetMaterial();
    void* data = nullptr;
    // Freezing and releasing come through here again for materials that already have the feature.
    if (!m || !VxMaterialAddFeature(m, g.feature) ||
        !VxMaterialGetFeatureData(m, g.feature, &data) || !data)
      continue;
    auto* d = static_cast<VxTexScrollData*>(data);
    // Replaces the whole channel, so the texture restarts from its own coordinates; the other
    // channel is left as it is.
    d->channels[args->channel] = VxTexScrollChannel{1, args->speed.du, args->speed.dv, 0.0f, 0.0f};
  }
  VxGeometryEditEnd(geo);
  return vxWALK_CONTINUE;
}

// The speed of the first row after the section row, column 1; kept when missing or bad.
void ReadSpeed() {
  VxTableKey key{0, "Waterfall parameters"};
  VxTable* table = nullptr;
  int32_t row = -1;
  if (VxTableFindSection(1, &key, &table, &row) != 1 || !table) return;
  float speed = g.speed;
  // The value is taken from the row below the section's own row. Since g.speed changes only here
  // and at opening, a failed read leaves the last good speed in use.
  if (VxTableGetFloat(table, row + 1, 1, &speed) == 1 && std::isfinite(speed)) g.speed = speed;
  VxTableRelease(table);
}

// Sound is on unless it is clearly refused: "NO" gives 0, while a missing key or an unknown word
// such as "maybe" gives 1.
uint32_t HasSound(const VxWorldObjectRecord* record) {
  if (!record || !record->userData) return 1;
  char value[vxUSERDATA_LINE_SIZE];
  if (!VxUserDataFind(record->userData, "HasSound", value)) return 1;
  if (!strcasecmp(value, "yes") || !strcasecmp(value, "true")) return 1;
  if (!strcasecmp(value, "no") || !strcasecmp(value, "false")) return 0;
  return 1;
}

}  // namespace

// ---- texture scrolling ---------------------------------------------------------------------

int VxTexScrollSystemOpen() {
  if (g.featureOpen) return 1;
  if (!VxMaterialRegisterFeature("Texture scrolling", FeatureCallback,
                                 uint32_t(sizeof(VxTexScrollData)), &g.feature))
    return 0;
  g.featureOpen = 1;
  return 1;
}

int VxTexScrollSystemClose() {
  g.featureOpen = 0;
  return 1;
}

int32_t VxTexScrollGetFeatureIndex() { return g.featureOpen ? int32_t(g.feature) : -1; }

int VxTexScrollSet(VxClump* clump, uint32_t channel, const VxTexScrollSpeed* speed) {
  // SetFrame indexes the channel array without a test of its own, so the range is checked here.
  if (!clump || !speed || !g.featureOpen || channel >= vxTEXSCROLL_CHANNELS) return 0;
  SetArgs args{channel, *speed};
  return VxClumpForAllFrames(clump, SetFrame, &args, nullptr);
}

// ---- waterfalls ----------------------------------------------------------------------------

int VxWFallSystemOpen(uint32_t renderPriority) {
  if (g.wfallOpen) return 1;
  if (!VxObjectRegisterType(&g.type, VxWFallHandler, uint32_t(sizeof(VxWFall)), kTypeFlags,
                            kPerBlock) ||
      !VxObjectSetBaseType(g.type, VxWorldObjectGetTypeId()))
    return 0;
  VxUserDataRegisterType(int32_t(g.type), "Waterfall");
  g.priority = renderPriority;
  g.speed = vxWFALL_DEFAULT_SPEED;
  g.wfallOpen = 1;
  return 1;
}

int VxWFallSystemClose() {
  g.wfallOpen = 0;
  return 1;
}

uint32_t VxWFallGetType() { return g.type; }

float VxWFallGetSpeed() { return g.speed; }

uint32_t VxWFallHandler(VxObject* object, uint32_t message, uintptr_t, uintptr_t arg2) {
  auto* w = reinterpret_cast<VxWFall*>(object);
  if (!w) return 1;
  switch (message) {
    case vxOBJMSG_CREATE:
      w->hasSound = HasSound(reinterpret_cast<const VxWorldObjectRecord*>(arg2));
      w->frozen = 0;
      return 0;
    case vxOBJMSG_POST_LOAD: {
      // Read before the scroll is set, so that this waterfall already flows at the table's speed.
      ReadSpeed();
      if (VxClump* clump = w->base.clump) {
        VxClumpSetRenderPriority(clump, g.priority);
        // The speed is negated so that v falls with time; at 0.9 the texture passes 0.9 of its
        // height each second.
        VxTexScrollSpeed s{0.0f, -g.speed};
        VxTexScrollSet(clump, 0, &s);
      }
      return 0;
    }
    default:
      return 1;
  }
}

int VxWFallFreeze(VxObject* waterfall, uint32_t frozen) {
  // The type is checked before the cast, as the fields written below exist only in a waterfall.
  if (!g.wfallOpen || !VxObjectIsOfType(waterfall, g.type)) return 0;
  auto* w = reinterpret_cast<VxWFall*>(waterfall);
  w->frozen = frozen;
  // A frozen channel stays enabled with speed and offsets 0, so the texture shows at its original
  // place, not where it stopped. A missing clump is refused by VxTexScrollSet, but the frozen
  // field is already set by then.
  VxTexScrollSpeed s{0.0f, frozen ? 0.0f : -g.speed};
  return VxTexScrollSet(w->base.clump, 0, &s);
}
