/*
 * Merges what the adapter profile claims with what the 3D device can draw into one VxD3dCaps
 * record held by the context. VxD3dCapsCreate describes the device, probes which texture sizes can
 * be created, then has VxD3dCapsCompute derive the vertex layout, the blend, stage and address
 * support and a quality score, with per-chip exceptions last. VxD3dGetDriverCaps and
 * VxD3dValidateStages answer from that record, so it must exist before most queries succeed.
 * VxD3dCapsMeasure later refreshes only the probed sizes and the free texture memory. Driver
 * values count from 1 and sit in the masks at bit value - 1.
 */
#include "engine/driver/vxd3dcaps.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <new>

#include "engine/driver/vxd3ddriver.h"
#include "engine/driver/vxd3derror.h"
#include "engine/driver/vxd3dlinmem.h"
#include "platform/gfx/display.h"

using plat::gfx::Address;
using plat::gfx::BlendFactor;
using plat::gfx::PixelFormat;
using plat::gfx::TextureOp;

// The row number is the blend mode that texture stage blocks name and that the fallback column of
// vxD3dStageOps refers to, so moving a row means changing both. A mode counts as supported only
// when both its source and destination factors are.
const VxD3dBlendModeRow vxD3dBlendModes[vxD3D_BLEND_MODE_COUNT] = {
    {vxD3D_BLEND_SRCALPHA, vxD3D_BLEND_INVSRCALPHA, 1},
    {vxD3D_BLEND_ONE, vxD3D_BLEND_ONE, 0},
    {vxD3D_BLEND_SRCALPHA, vxD3D_BLEND_ONE, 0},
    {vxD3D_BLEND_DESTCOLOR, vxD3D_BLEND_ZERO, 0},
    {vxD3D_BLEND_DESTCOLOR, vxD3D_BLEND_SRCCOLOR, 0},
    {vxD3D_BLEND_ZERO, vxD3D_BLEND_ONE, 0},
    {vxD3D_BLEND_ONE, vxD3D_BLEND_ZERO, 2},
};

// The last column names the blend mode that can replace the operation in an extra pass. Row 5
// doubles a product, and mode 4 does the same in the frame buffer: source * dest + dest * source =
// 2 * source * dest.
const VxD3dStageOpRow vxD3dStageOps[vxD3D_STAGE_OP_COUNT] = {
    {vxD3D_TOP_SELECTARG2, vxD3D_TOP_SELECTARG2, vxD3D_NO_FALLBACK},
    {vxD3D_TOP_SELECTARG1, vxD3D_TOP_SELECTARG1, vxD3D_NO_FALLBACK},
    {vxD3D_TOP_MODULATE, vxD3D_TOP_MODULATE, 3},
    {vxD3D_TOP_BLENDTEXTUREALPHA, vxD3D_TOP_SELECTARG2, 0},
    {vxD3D_TOP_MODULATE, vxD3D_TOP_MODULATE, 3},
    {vxD3D_TOP_MODULATE2X, vxD3D_TOP_MODULATE, 4},
    {vxD3D_TOP_ADD, vxD3D_TOP_SELECTARG2, 1},
    {vxD3D_TOP_BUMPENVMAP, vxD3D_TOP_SELECTARG2, vxD3D_NO_FALLBACK},
};

// Indexed by the engine's address mode, so a stage argument of 1 means clamp.
// VxD3dCaps::addressModes follows this order, not the driver's values.
const uint32_t vxD3dAddressModes[vxD3D_ADDRESS_MODE_COUNT] = {
    vxD3D_ADDRESS_WRAP, vxD3D_ADDRESS_CLAMP, vxD3D_ADDRESS_MIRROR, vxD3D_ADDRESS_BORDER};

namespace {

struct ScoreRow {
  uint32_t vendor, device, score;
};
// Both numbers must match exactly. A match replaces the computed score instead of adding to it, so
// a listed chip can end lower than its features would earn.
constexpr ScoreRow kScores[] = {
    {0x1002, 0x4756, 2},  {0x1002, 0x4742, 8},  {0x1002, 0x5246, 12}, {0x5333, 0x8A20, 10},
    {0x5333, 0x8A22, 15}, {0x102B, 0x0521, 14}, {0x12D2, 0x0018, 6},  {0x10DE, 0x0020, 15},
    {0x10DE, 0x0028, 20}, {0x121A, 0x0001, 4},  {0x121A, 0x0002, 8},  {0x121A, 0x0003, 7},
    {0x121A, 0x0005, 20}, {0x1142, 0x0000, 0},  {0x8086, 0x7800, 8},  {0x1163, 0x0001, 2},
    {0x1163, 0x2000, 2},  {0x1033, 0x0067, 5},
};

// Only the kExceptions loop treats this as a wildcard; a kScores row using it would be compared
// literally.
constexpr uint32_t kAnyDevice = 0xFFFFFFFFu;
// Separate bits, because a row can carry several effects and several rows can hit one chip:
// 0x121A/0x0002 matches four rows and ends with no mipmaps, the specular quirk, forced system
// copies and one stage.
enum Effect : uint32_t {
  kNoMipmaps = 1,
  kNoCullControl = 2,
  kSpecularQuirk = 4,
  kOneStage = 8,
  kSystemCopies = 16,
};
struct ExceptionRow {
  uint32_t vendor, device, effects;
};
// In the order they are applied; the effects only ever switch something off or on, so the
// order does not change the result, but it is kept.
constexpr ExceptionRow kExceptions[] = {
    {0x1002, 0x4756, kNoMipmaps},
    {0x1002, 0x4742, kNoMipmaps},
    {0x121A, kAnyDevice, kNoMipmaps},
    {0x1142, kAnyDevice, kNoMipmaps},
    {0x12D2, kAnyDevice, kNoCullControl},
    {0x12D2, 0x0018, kSpecularQuirk | kOneStage},
    {0x121A, 0x0002, kSpecularQuirk},
    {0x121A, 0x0003, kSpecularQuirk},
    {0x121A, 0x0005, kSpecularQuirk},
    {0x121A, 0x0001, kSystemCopies},
    {0x121A, 0x0002, kSystemCopies},
    {0x121A, 0x0002, kOneStage},
    {0x121A, 0x0005, kOneStage},
    {0x1002, 0x4742, kOneStage},
    {0x1033, 0x0067, kOneStage | kNoMipmaps},
};

// Bit(5) is 16. Values outside 1 to 32 give 0, which makes every mask test fail and avoids an
// undefined shift.
uint32_t Bit(uint32_t value) { return value >= 1 && value <= 32 ? 1u << (value - 1) : 0; }

// The driver values the 3D device draws, as a capability mask.
template <typename Enum>
uint32_t DeviceMask(uint32_t deviceBits, bool (*map)(uint32_t, Enum*)) {
  uint32_t mask = 0;
  // deviceBits is numbered by the device's own enum, the result by driver value, so each driver
  // value is translated before its bit is tested. Values the map refuses stay clear. The enum's
  // numbers must be below 32 for the shift.
  for (uint32_t v = 1; v <= 32; ++v) {
    Enum e{};
    if (map(v, &e) && (deviceBits & (1u << uint32_t(e)))) mask |= Bit(v);
  }
  return mask;
}

// Reports point and linear filtering only; the anisotropic bits come solely from the hardware
// branch of VxD3dDescribeDevice.
uint32_t DeviceFilterCaps(const plat::gfx::DeviceCaps& d) {
  uint32_t f = 0;
  if (d.minFilters & (1u << uint32_t(plat::gfx::Filter::Point))) f |= vxD3D_FILTER_MIN_POINT;
  if (d.minFilters & (1u << uint32_t(plat::gfx::Filter::Linear))) f |= vxD3D_FILTER_MIN_LINEAR;
  if (d.magFilters & (1u << uint32_t(plat::gfx::Filter::Point))) f |= vxD3D_FILTER_MAG_POINT;
  if (d.magFilters & (1u << uint32_t(plat::gfx::Filter::Linear))) f |= vxD3D_FILTER_MAG_LINEAR;
  if (d.mipFilters & (1u << uint32_t(plat::gfx::MipFilter::Point))) f |= vxD3D_FILTER_MIP_POINT;
  if (d.mipFilters & (1u << uint32_t(plat::gfx::MipFilter::Linear))) f |= vxD3D_FILTER_MIP_LINEAR;
  return f;
}

// Translates just keep and replace, the two operations that stencilUsable is later decided on.
uint32_t DeviceStencilCaps(const plat::gfx::DeviceCaps& d) {
  uint32_t s = 0;
  if (d.stencilOps & (1u << uint32_t(plat::gfx::StencilOp::Keep))) s |= vxD3D_STENCILCAPS_KEEP;
  if (d.stencilOps & (1u << uint32_t(plat::gfx::StencilOp::Replace)))
    s |= vxD3D_STENCILCAPS_REPLACE;
  return s;
}

// A negative profile number becomes 0 instead of a huge unsigned value that would win or lose the
// min and max tests wrongly.
uint32_t U32(int32_t v) { return v > 0 ? uint32_t(v) : 0; }

// Saturates, so a budget of 5 GiB is reported as 0xFFFFFFFF and does not wrap round to 1 GiB.
uint32_t ClampU32(uint64_t v) { return v > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(v); }

bool IsPlainColour(PixelFormat f) { return plat::gfx::IsColourFormat(f) && f != PixelFormat::P8; }

// Stops at the terminator or at size, whichever comes first, so a completely filled buffer is not
// overrun. The unsigned char cast is needed because toupper is undefined for negative characters.
void UpperCase(char* s, size_t size) {
  for (size_t i = 0; i < size && s[i]; ++i) {
    s[i] = char(std::toupper(static_cast<unsigned char>(s[i])));
  }
}

// Any device kind other than hardware gets a fixed amount, as the display's texture budget is
// consulted for hardware alone.
uint32_t FreeTextureMemory(const VxD3dContext* c) {
  if (c->device->desc.kind != vxD3D_DEVICE_HARDWARE) return vxD3D_SOFTWARE_TEXTURE_MEMORY;
  return ClampU32(c->display->TextureBudget().Free());
}

// A level of capability 8: stored 1 -> full, 2 -> through an extra pass, 0 -> none.
uint32_t Level(uint32_t stored) {
  switch (stored) {
    case 1:
      return vxSUPPORT_FULL;
    case 2:
      return vxSUPPORT_PARTIAL;
    default:
      return vxSUPPORT_NONE;
  }
}

// The range test comes first because stage arguments come from the caller; an unknown mode is
// simply unsupported.
bool AddressSupported(const VxD3dCaps& caps, uint32_t mode) {
  return mode < vxD3D_ADDRESS_MODE_COUNT && caps.addressModes[mode] == 1;
}

}  // namespace

// Returns false and leaves *out alone for a factor the device has no counterpart for. DeviceMask
// relies on this to keep such factors out of the capability masks, even if a chip claims them.
bool VxD3dDeviceBlendFactor(uint32_t value, BlendFactor* out) {
  switch (value) {
    case vxD3D_BLEND_ZERO:
      *out = BlendFactor::Zero;
      return true;
    case vxD3D_BLEND_ONE:
      *out = BlendFactor::One;
      return true;
    case vxD3D_BLEND_SRCCOLOR:
      *out = BlendFactor::SrcColor;
      return true;
    case vxD3D_BLEND_SRCALPHA:
      *out = BlendFactor::SrcAlpha;
      return true;
    case vxD3D_BLEND_INVSRCALPHA:
      *out = BlendFactor::InvSrcAlpha;
      return true;
    case vxD3D_BLEND_DESTCOLOR:
      *out = BlendFactor::DestColor;
      return true;
    default:
      return false;
  }
}

// Same contract as VxD3dDeviceBlendFactor. An operation added to vxD3dStageOps also needs a case
// here, or its bit is never set and the row can at best work through its fallback.
bool VxD3dDeviceTextureOp(uint32_t value, TextureOp* out) {
  switch (value) {
    case vxD3D_TOP_DISABLE:
      *out = TextureOp::Disable;
      return true;
    case vxD3D_TOP_SELECTARG1:
      *out = TextureOp::SelectArg1;
      return true;
    case vxD3D_TOP_SELECTARG2:
      *out = TextureOp::SelectArg2;
      return true;
    case vxD3D_TOP_MODULATE:
      *out = TextureOp::Modulate;
      return true;
    case vxD3D_TOP_MODULATE2X:
      *out = TextureOp::Modulate2x;
      return true;
    case vxD3D_TOP_ADD:
      *out = TextureOp::Add;
      return true;
    case vxD3D_TOP_BLENDTEXTUREALPHA:
      *out = TextureOp::BlendTextureAlpha;
      return true;
    case vxD3D_TOP_BUMPENVMAP:
      *out = TextureOp::BumpEnvMap;
      return true;
    default:
      return false;
  }
}

// Maps by name and not by number, so the driver's values and the device's enum may be ordered
// differently.
bool VxD3dDeviceAddress(uint32_t value, Address* out) {
  switch (value) {
    case vxD3D_ADDRESS_WRAP:
      *out = Address::Wrap;
      return true;
    case vxD3D_ADDRESS_MIRROR:
      *out = Address::Mirror;
      return true;
    case vxD3D_ADDRESS_CLAMP:
      *out = Address::Clamp;
      return true;
    case vxD3D_ADDRESS_BORDER:
      *out = Address::Border;
      return true;
    default:
      return false;
  }
}

VxD3dDeviceDescription VxD3dDescribeDevice(const plat::gfx::AdapterProfile& profile,
                                           uint32_t kind) {
  const plat::gfx::DeviceCaps& d = plat::gfx::Device3D::Caps();
  const uint32_t blend = DeviceMask<BlendFactor>(d.srcBlend, VxD3dDeviceBlendFactor);
  const uint32_t destBlend = DeviceMask<BlendFactor>(d.destBlend, VxD3dDeviceBlendFactor);
  const uint32_t ops = DeviceMask<TextureOp>(d.textureOps, VxD3dDeviceTextureOp);
  const uint32_t address = DeviceMask<Address>(d.addressModes, VxD3dDeviceAddress) |
                           (d.independentUV ? vxD3D_ADDRESSCAPS_INDEPENDENT_UV : 0);
  // Zeroed at the start, so what a branch does not fill reads as absent: the software branch never
  // sets devCaps, which later gives agpTexturing 0.
  VxD3dDeviceDescription out{};
  if (kind != vxD3D_DEVICE_HARDWARE) {
    // The software device is our 3D device as it is.
    out.maxSimultaneousTextures = d.maxStages;
    out.stencilCaps = DeviceStencilCaps(d);
    out.textureCaps =
        (d.powerOfTwoOnly ? vxD3D_TEXCAPS_POW2 : 0) | (d.squareOnly ? vxD3D_TEXCAPS_SQUAREONLY : 0);
    out.textureFilterCaps = DeviceFilterCaps(d);
    out.srcBlendCaps = blend;
    out.destBlendCaps = destBlend;
    out.textureAddressCaps = address;
    out.textureOpCaps = ops;
    out.minTextureWidth = d.minTextureWidth;
    out.maxTextureWidth = d.maxTextureWidth;
    out.minTextureHeight = d.minTextureHeight;
    out.maxTextureHeight = d.maxTextureHeight;
    return out;
  }
  // A hardware device: what the chip claims, without what our 3D device cannot draw.
  const plat::gfx::AdapterCaps& c = profile.caps;
  out.devCaps = c.agpTexturing ? vxD3D_DEVCAPS_TEXTURE_NONLOCAL : 0;
  // The smaller limit wins: a chip claiming 3 stages on a device that draws 2 is described with 2.
  out.maxSimultaneousTextures = std::min(U32(c.maxTextureStages), d.maxStages);
  out.stencilCaps = c.stencil ? DeviceStencilCaps(d) : 0;
  out.textureCaps = (c.texturePow2Only || d.powerOfTwoOnly ? vxD3D_TEXCAPS_POW2 : 0) |
                    (c.textureSquareOnly || d.squareOnly ? vxD3D_TEXCAPS_SQUAREONLY : 0);
  // Point sampling is taken for granted on hardware. Linear filtering between mip levels is
  // granted only if the chip has both mipmaps and bilinear filtering.
  uint32_t f = vxD3D_FILTER_MIN_POINT | vxD3D_FILTER_MAG_POINT;
  if (c.bilinear) f |= vxD3D_FILTER_MIN_LINEAR | vxD3D_FILTER_MAG_LINEAR;
  if (c.anisotropic) f |= vxD3D_FILTER_MIN_ANISOTROPIC | vxD3D_FILTER_MAG_ANISOTROPIC;
  if (c.mipmaps) f |= vxD3D_FILTER_MIP_POINT | (c.bilinear ? vxD3D_FILTER_MIP_LINEAR : 0);
  out.textureFilterCaps = f;
  // The chip's masks must use the same value - 1 bit numbering as DeviceMask for this intersection
  // to mean anything.
  out.srcBlendCaps = c.srcBlendMask & blend;
  out.destBlendCaps = c.dstBlendMask & destBlend;
  // The low four bits are the address modes and 0x10 marks independent U and V. The final mask
  // drops whatever the device lacks, including that flag.
  out.textureAddressCaps = ((c.addressMask & 0xF) | (c.independentUv ? 0x10 : 0)) & address;
  out.textureOpCaps = c.stageOpMask & ops;
  // Sizes are narrowed from both ends: a chip range of 1 to 2048 and a device range of 8 to 1024
  // give 8 to 1024.
  out.minTextureWidth = std::max(U32(c.minTextureWidth), d.minTextureWidth);
  out.maxTextureWidth = std::min(U32(c.maxTextureWidth), d.maxTextureWidth);
  out.minTextureHeight = std::max(U32(c.minTextureHeight), d.minTextureHeight);
  out.maxTextureHeight = std::min(U32(c.maxTextureHeight), d.maxTextureHeight);
  return out;
}

// Flags that already hold separate bits come back unchanged. Otherwise each combined flag
// contributes its own bits and they accumulate: nearest and linear together add 0x1000100 |
// 0x2000200 = 0x3000300.
uint32_t VxD3dCompleteFilterCaps(uint32_t f) {
  if (f & vxD3D_FILTER_SEPARATE_MASK) return f;
  uint32_t add = 0;
  if (f & vxD3D_FILTER_LINEARMIPLINEAR) add |= 0x2020200;
  if (f & vxD3D_FILTER_LINEARMIPNEAREST) add |= 0x1020100;
  if (f & vxD3D_FILTER_MIPLINEAR) add |= 0x2010200;
  if (f & vxD3D_FILTER_LINEAR) add |= 0x2000200;
  if (f & vxD3D_FILTER_MIPNEAREST) add |= 0x1010100;
  if (f & vxD3D_FILTER_NEAREST) add |= 0x1000100;
  return f | add;
}

// Prefers D24S8, then D16, then D32, whatever the list order: D32, D16 yields D16. Other formats
// are skipped, and a null or empty list or one without a depth format yields Unknown.
PixelFormat VxD3dChooseDepthFormat(const PixelFormat* formats, uint32_t count) {
  PixelFormat chosen = PixelFormat::Unknown;
  // Starts below 0 so that D32, which scores 0, is still chosen when it is the only depth format.
  int32_t best = -1;
  for (uint32_t i = 0; formats && i < count; ++i) {
    int32_t score;
    switch (formats[i]) {
      case PixelFormat::D16:
        score = 16;
        break;
      case PixelFormat::D24S8:
        score = 1000;
        break;  // 24 bits count 0, the stencil 1000
      case PixelFormat::D32:
        score = 0;
        break;
      default:
        continue;
    }
    if (score > best) {
      best = score;
      chosen = formats[i];
    }
  }
  return chosen;
}

void VxD3dProbeTextureSizes(plat::gfx::Display* display, const PixelFormat* formats,
                            uint32_t formatCount, VxD3dCaps* caps) {
  // These values remain if there is no display, no plain colour format or no size that works,
  // leaving the minimum at vxD3D_SIZE_NONE and the maximum at 0.
  caps->minTextureWidth = caps->minTextureHeight = vxD3D_SIZE_NONE;
  caps->maxTextureWidth = caps->maxTextureHeight = 0;
  PixelFormat format = PixelFormat::Unknown;
  // One format stands for all: the first non-palette colour format in the list is used for every
  // trial.
  for (uint32_t i = 0; formats && i < formatCount; ++i) {
    if (IsPlainColour(formats[i])) {
      format = formats[i];
      break;
    }
  }
  if (!display || format == PixelFormat::Unknown) return;
  const VxD3dDeviceDescription& d = caps->description;
  // Lists lo and its doublings up to hi: 8 and 1024 give eight sizes, and 0 and 0 become 4 to 256,
  // seven sizes. The counter is 64 bits wide so that doubling past a hi near 0xFFFFFFFF ends the
  // loop instead of wrapping. A lo above hi gives none.
  auto sizes = [](uint32_t lo, uint32_t hi, uint32_t* out) {
    uint32_t n = 0;
    if (lo == 0) lo = 4;
    if (hi == 0) hi = 256;
    // At most 32 doublings fit in 32 bits.
    for (uint64_t s = lo; s <= hi && n < 32; s *= 2) out[n++] = uint32_t(s);
    return n;
  };
  uint32_t widths[32], heights[32];
  const uint32_t wn = sizes(d.minTextureWidth, d.maxTextureWidth, widths);
  const uint32_t hn = sizes(d.minTextureHeight, d.maxTextureHeight, heights);
  // Tries every width with every height. The result is the outer range of what worked in each
  // direction, not a promise that each pair inside it works.
  for (uint32_t hi = 0; hi < hn; ++hi) {
    bool any = false;
    for (uint32_t wi = 0; wi < wn; ++wi) {
      plat::gfx::SurfaceDesc sd;
      sd.kind = plat::gfx::SurfaceKind::Texture;
      // Surface sizes are signed, so a doubling of 0x80000000 is capped before the cast would turn
      // it negative.
      sd.width = int32_t(std::min<uint32_t>(widths[wi], 0x7FFFFFFF));
      sd.height = int32_t(std::min<uint32_t>(heights[hi], 0x7FFFFFFF));
      sd.format = format;
      sd.place = plat::gfx::MemoryPlace::System;
      plat::gfx::Surface* s = nullptr;
      // A refused size is skipped without ending the row, since a wider texture may still be
      // accepted. Each trial surface is released at once, so they do not pile up.
      if (display->CreateSurface(sd, &s) != plat::gfx::GfxResult::Ok) continue;
      display->Release(s);
      any = true;
      caps->minTextureWidth = std::min(caps->minTextureWidth, widths[wi]);
      caps->maxTextureWidth = std::max(caps->maxTextureWidth, widths[wi]);
    }
    // A height counts as soon as one width worked with it.
    if (any) {
      caps->minTextureHeight = std::min(caps->minTextureHeight, heights[hi]);
      caps->maxTextureHeight = std::max(caps->maxTextureHeight, heights[hi]);
    }
  }
}

// Expects description to be filled and the rest of the record zeroed: specularQuirk and
// systemCopiesForced are only ever switched on here. The chip's ids matter only to the score and
// exception tables.
void VxD3dCapsCompute(VxD3dCaps* caps, uint32_t vendorId, uint32_t deviceId) {
  VxD3dDeviceDescription& d = caps->description;
  caps->agpTexturing = (d.devCaps & vxD3D_DEVCAPS_TEXTURE_NONLOCAL) ? 1 : 0;
  caps->stagesPerPass = std::min<uint32_t>(2, d.maxSimultaneousTextures);
  caps->cullControl = 1;

  // The vertex layout follows the stages the description allows; the chip rows below may
  // lower the stages afterwards, and the vertices then still carry both sets.
  VxD3dVertexLayout& v = caps->vertex;
  const uint32_t sets = caps->stagesPerPass;
  // Position, rhw and two colours take 24 bytes and each coordinate set 8 more. Two sets give
  // format 0x2C4 and 40 bytes, one set 0x1C4 and 32. Format, size and offsets must change
  // together.
  v.format = 0xC4 + sets * 0x100;
  v.size = 24 + 8 * sets;
  v.position = 0;
  v.rhw = 12;
  v.diffuse = 16;
  v.specular = 20;
  v.texCoords0 = sets >= 1 ? 24 : vxD3D_NO_OFFSET;
  v.texCoords1 = sets >= 2 ? 32 : vxD3D_NO_OFFSET;

  // Must come before the mipmap and score tests below, which look only at the separate filter
  // bits.
  d.textureFilterCaps = VxD3dCompleteFilterCaps(d.textureFilterCaps);

  // Has to be finished before the operations are graded, because their fallbacks look up
  // blendModes.
  for (uint32_t i = 0; i < vxD3D_BLEND_MODE_COUNT; ++i) {
    const VxD3dBlendModeRow& r = vxD3dBlendModes[i];
    caps->blendModes[i] =
        (d.srcBlendCaps & Bit(r.source)) && (d.destBlendCaps & Bit(r.destination));
  }
  for (uint32_t i = 0; i < vxD3D_STAGE_OP_COUNT; ++i) {
    const VxD3dStageOpRow& r = vxD3dStageOps[i];
    // Operation 0 is always granted. Others need both their colour and alpha operation, or else a
    // supported fallback mode: without MODULATE2X, row 5 gets 2 if blend mode 4 works and 0 if
    // not. The range test keeps rows with no fallback from indexing past blendModes.
    if (i == 0 || ((d.textureOpCaps & Bit(r.colour)) && (d.textureOpCaps & Bit(r.alpha)))) {
      caps->operations[i] = 1;
    } else if (r.fallback < vxD3D_BLEND_MODE_COUNT && caps->blendModes[r.fallback]) {
      caps->operations[i] = 2;
    } else {
      caps->operations[i] = 0;
    }
  }
  caps->independentAddressing = (d.textureAddressCaps & vxD3D_ADDRESSCAPS_INDEPENDENT_UV) ? 1 : 0;
  for (uint32_t i = 0; i < vxD3D_ADDRESS_MODE_COUNT; ++i) {
    caps->addressModes[i] = (d.textureAddressCaps & Bit(vxD3dAddressModes[i])) ? 1 : 0;
  }

  caps->mipmaps =
      (d.textureFilterCaps & (vxD3D_FILTER_MIP_POINT | vxD3D_FILTER_MIP_LINEAR)) ? 1 : 0;

  // Two stages, linear mip filtering and AGP texturing give 5 + 2 + 4 = 11, below the 15 that sets
  // qualityFlag. A single-stage chip reaches 12 at most, so only a kScores row can lift it over
  // the line.
  uint32_t score = 0;
  // Uses the described stage count, not stagesPerPass, which is capped at 2 and could never show a
  // third stage.
  if (d.maxSimultaneousTextures > 2)
    score = 20;
  else if (d.maxSimultaneousTextures > 1)
    score = 5;
  if (d.textureFilterCaps & vxD3D_FILTER_MIP_LINEAR) score += 2;
  const uint32_t aniso = vxD3D_FILTER_MIN_ANISOTROPIC | vxD3D_FILTER_MAG_ANISOTROPIC;
  if ((d.textureFilterCaps & aniso) == aniso) score += 6;
  if (caps->agpTexturing) score += 4;
  for (const ScoreRow& r : kScores) {
    if (r.vendor == vendorId && r.device == deviceId) {
      score = r.score;
      break;
    }
  }
  caps->quality = score;
  caps->qualityFlag = score >= 15 ? 1 : 0;

  // Unlike the score search this does not stop at a match, since several rows may apply. It runs
  // after scoring, so losing mipmaps or a stage here does not lower the quality.
  for (const ExceptionRow& r : kExceptions) {
    if (r.vendor != vendorId || (r.device != kAnyDevice && r.device != deviceId)) continue;
    if (r.effects & kNoMipmaps) caps->mipmaps = 0;
    if (r.effects & kNoCullControl) caps->cullControl = 0;
    if (r.effects & kSpecularQuirk) caps->specularQuirk = 1;
    if (r.effects & kOneStage) caps->stagesPerPass = 1;
    if (r.effects & kSystemCopies) caps->systemCopiesForced = 1;
  }
}

// Needs the context's display, device and depth buffer in place, and reads its texture format
// list. Returns 1 with c->caps set, or 0 after reporting an error.
uint32_t VxD3dCapsCreate(VxD3dContext* c) {
  if (!c || !c->display || !c->device) {
    VxD3dReportError(vxD3DERR_NOT_INITIALIZED, nullptr, 0);
    return 0;
  }
  // The old record goes first, so a failure further down leaves the context with no caps, not with
  // outdated ones.
  VxD3dCapsDestroy(c);
  auto* caps = static_cast<VxD3dCaps*>(VxD3dLinearAlloc(sizeof(VxD3dCaps)));
  if (!caps) {
    VxD3dReportError(vxD3DERR_OUT_OF_MEMORY, nullptr, 0);
    return 0;
  }
  // VxD3dCapsCompute never clears the exception flags, so they must start at 0.
  std::memset(caps, 0, sizeof *caps);
  const plat::gfx::AdapterProfile& p = c->display->Profile();
  VxD3dDisplayCaps& dc = caps->display;
  dc.canRenderWindowed = p.caps.canRenderWindowed ? 1 : 0;
  dc.blitAlignment = U32(p.caps.blitAlignment);
  dc.displayTotal = ClampU32(c->display->DisplayBudget().total);
  dc.displayFree = ClampU32(c->display->DisplayBudget().Free());
  dc.textureTotal = ClampU32(c->display->TextureBudget().total);
  dc.textureFree = ClampU32(c->display->TextureBudget().Free());
  caps->description = VxD3dDescribeDevice(p, c->device->desc.kind);

  // The record is not yet attached to the context, so it has to be freed here or nothing could
  // reach it again.
  if (!c->depthBuffer) {
    VxD3dReportError(vxD3DERR_NOT_INITIALIZED, nullptr, 0);
    VxD3dLinearFree(caps);
    return 0;
  }
  caps->hasDepthBuffer = 1;
  caps->depthFormat = c->depthBuffer->Format();
  const uint32_t stencilOps = vxD3D_STENCILCAPS_KEEP | vxD3D_STENCILCAPS_REPLACE;
  // Usable means a D24S8 buffer and at least one of keep and replace in the description; the other
  // depth formats give 0.
  caps->stencilUsable =
      caps->depthFormat == PixelFormat::D24S8 && (caps->description.stencilCaps & stencilOps);

  caps->textureMemoryAtStart = FreeTextureMemory(c);
  // The probe takes its limits from description, so it must follow VxD3dDescribeDevice.
  VxD3dProbeTextureSizes(c->display, c->textureFormats, c->textureFormatCount, caps);
  VxD3dCapsCompute(caps, c->device->vendorId, c->device->deviceId);
  // Changes the device's own strings in place; a second creation finds them already in upper case.
  UpperCase(c->device->driver, sizeof c->device->driver);
  UpperCase(c->device->description, sizeof c->device->description);
  // Attached last, so code that finds c->caps set sees a completed record.
  c->caps = caps;
  return 1;
}

// Clears the pointer after freeing, which makes a repeated call, or one before any creation, do
// nothing.
void VxD3dCapsDestroy(VxD3dContext* c) {
  if (!c || !c->caps) return;
  VxD3dLinearFree(c->caps);
  c->caps = nullptr;
}

// The totals and free amounts in caps->display keep their values from creation, as does everything
// VxD3dCapsCompute derived.
void VxD3dCapsMeasure(VxD3dContext* c) {
  if (!c || !c->caps || !c->display) return;
  VxD3dProbeTextureSizes(c->display, c->textureFormats, c->textureFormatCount, c->caps);
  c->caps->textureMemoryAtStart = FreeTextureMemory(c);
}

// Blend and address modes are stored as 0 or 1, so partial support can appear only among the
// operations. The independent addressing flag is passed on as it is, without going through Level.
void VxD3dFillBlendCaps(const VxD3dCaps& caps, VxBlendCaps* out) {
  for (uint32_t i = 0; i < vxD3D_BLEND_MODE_COUNT; ++i)
    out->blendModes[i] = Level(caps.blendModes[i]);
  for (uint32_t i = 0; i < vxD3D_STAGE_OP_COUNT; ++i)
    out->operations[i] = Level(caps.operations[i]);
  out->argumentsMayDiffer = caps.independentAddressing;
  for (uint32_t i = 0; i < vxD3D_ADDRESS_MODE_COUNT; ++i)
    out->arguments[i] = Level(caps.addressModes[i]);
}

// Returns 0 and leaves *out untouched only when the block claims more stages than it can hold.
// Otherwise it returns 1 even for an unsupported setup, and the verdict is in the result flags.
uint32_t VxD3dValidateStages(const VxD3dCaps& caps, const VxTextureStages& block,
                             VxStageValidation* out) {
  constexpr uint32_t kSlots = sizeof block.stages / sizeof block.stages[0];
  if (block.stageCount > kSlots) return 0;
  std::memset(out, 0, sizeof *out);
  const bool modeOk = block.blendMode < vxD3D_BLEND_MODE_COUNT && caps.blendModes[block.blendMode];
  out->modeResult = modeOk ? 0u : uint32_t(vxBLEND_MODE_UNSUPPORTED);
  out->stageCount = block.stageCount;
  // Collects the mode's flags and those of all stages, so 0 means the whole block works in a
  // single pass.
  out->overall = out->modeResult;
  for (uint32_t i = 0; i < block.stageCount; ++i) {
    const VxTextureStage& s = block.stages[i];
    const uint32_t support = s.operation < vxD3D_STAGE_OP_COUNT ? caps.operations[s.operation] : 0;
    uint32_t w = 0;
    // With stagesPerPass 1, two fully supported stages give 0 for the first and an extra pass for
    // the second. Partial support gives the extra pass flag alone; no support gives it together
    // with the unsupported flag.
    if (i >= caps.stagesPerPass || support != 1) w |= vxSTAGE_EXTRA_PASS;
    if (support == 0) w |= vxSTAGE_OP_UNSUPPORTED;
    if (!AddressSupported(caps, s.argument1) || !AddressSupported(caps, s.argument2))
      w |= vxSTAGE_ARG_UNSUPPORTED;
    // Different modes for the two arguments need independent addressing, even if each mode is
    // supported by itself.
    if (s.argument1 != s.argument2 && !caps.independentAddressing) w |= vxSTAGE_ARGS_DIFFER;
    out->stageResults[i] = w;
    out->overall |= w;
  }
  return 1;
}

// Works in two steps: ids 2 to 5 are answered from the context or by constants, while 1 and 6 to 9
// go on to the caps record. Unknown ids return 0.
uint32_t VxD3dGetDriverCaps(VxD3dContext* c, uint32_t id, void* out, void* out2) {
  if (!c) return 0;
  auto* words = static_cast<uint32_t*>(out);
  switch (id) {
    // Either pointer may be null to ask for just one dimension, and no caps record is needed.
    case 2:
      if (words) *words = c->width;
      if (out2) *static_cast<uint32_t*>(out2) = c->height;
      return 1;
    case 3:
    case 4:
    case 5:
      if (!words) return 0;
      *words = id == 3 ? 0 : 1;
      return 1;
    case 1:
    case 6:
    case 7:
    case 8:
    case 9:
      break;
    default:
      return 0;
  }
  if (!c->caps || !out) return 0;
  const VxD3dCaps& caps = *c->caps;
  switch (id) {
    // Writes six words, so the caller's buffer must hold that many. If the probe found nothing,
    // the minimums are vxD3D_SIZE_NONE.
    case 1: {
      const uint32_t texCaps = caps.description.textureCaps;
      words[0] = caps.minTextureWidth;
      words[1] = caps.maxTextureWidth;
      words[2] = caps.minTextureHeight;
      words[3] = caps.maxTextureHeight;
      words[4] = (texCaps & vxD3D_TEXCAPS_SQUAREONLY) ? 1 : 0;
      words[5] = (texCaps & vxD3D_TEXCAPS_POW2) ? 1 : 0;
      return 1;
    }
    case 6:
      *words = caps.quality;
      return 1;
    case 7:
      *words = caps.stencilUsable;
      return 1;
    case 8:
      VxD3dFillBlendCaps(caps, static_cast<VxBlendCaps*>(out));
      return 1;
    // Only id 9 gets here, as the first switch turned away the rest. For it out is the input block
    // and out2 receives the verdict, so both are required.
    default:
      if (!out2) return 0;
      return VxD3dValidateStages(caps, *static_cast<const VxTextureStages*>(out),
                                 static_cast<VxStageValidation*>(out2));
  }
}
