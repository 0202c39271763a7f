/*
 * Translates the engine's state numbers into settings of the 3D device and remembers what was
 * sent. Render states set by the engine only change the context's state block;
 * VxD3dApplyStateBlock later sends the words that differ from the cached ones. Driver states such
 * as fill mode, fog and present mode take effect at once. Device writes go through
 * VxD3dDeviceSetState, which also feeds the spy. VxD3dStateCacheCreate has to run before
 * VxD3dDeviceStatesInit, which marks the cache as unknown and brings a device to a known start.
 */
#include "engine/driver/vxd3dstate.h"
#include "engine/core/vxcommon.h"

#include <algorithm>
#include <cstring>

#include "engine/driver/vxd3dcaps.h"
#include "engine/driver/vxd3ddevice.h"
#include "engine/driver/vxd3derror.h"
#include "engine/driver/vxd3dimage.h"
#include "engine/driver/vxd3dlinmem.h"
#include "engine/driver/vxd3dtexture.h"
#include "platform/gfx/device3d.h"
#include "platform/gfx/display.h"

using plat::gfx::Compare;
using plat::gfx::GfxResult;

namespace {

// Both hooks are shared by all contexts and stay inactive while null.
VxD3dStateSpy g_spy = nullptr;
VxD3dValidateHook g_validate = nullptr;

Compare DeviceCompare(uint32_t v) {
  switch (v) {
    case vxD3DCMP_LESS:
      return Compare::Less;
    case vxD3DCMP_EQUAL:
      return Compare::Equal;
    case vxD3DCMP_LESSEQUAL:
      return Compare::LessEqual;
    case vxD3DCMP_GREATER:
      return Compare::Greater;
    case vxD3DCMP_GREATEREQUAL:
      return Compare::GreaterEqual;
    default:
      return Compare::Always;  // the driver sets no other compare
  }
}

// Anything but replace becomes keep.
plat::gfx::StencilOp DeviceStencilOp(uint32_t v) {
  return v == vxD3DSTENCILOP_REPLACE ? plat::gfx::StencilOp::Replace : plat::gfx::StencilOp::Keep;
}

// Writes one render state into the device's state record. Switches are on for any nonzero value,
// and ids without a case are ignored.
void SetRender(plat::gfx::Device3D* d, uint32_t id, uint32_t v) {
  plat::gfx::RenderState& s = d->State();
  switch (id) {
    case vxD3DRS_TEXTURE_FACTOR:
      s.textureFactor = v;
      break;
    case vxD3DRS_FOG_ENABLE:
      s.fogEnable = v != 0;
      break;
    case vxD3DRS_Z_WRITE:
      s.zWrite = v != 0;
      break;
    case vxD3DRS_Z_FUNC:
      s.zFunc = DeviceCompare(v);
      break;
    case vxD3DRS_CULL:
      s.cull = v == vxD3DCULL_CW    ? plat::gfx::Cull::Clockwise
               : v == vxD3DCULL_CCW ? plat::gfx::Cull::CounterClockwise
                                    : plat::gfx::Cull::None;
      break;
    case vxD3DRS_FILL:
      s.fill = v == vxD3DFILL_POINT       ? plat::gfx::Fill::Point
               : v == vxD3DFILL_WIREFRAME ? plat::gfx::Fill::Wireframe
                                          : plat::gfx::Fill::Solid;
      break;
    case vxD3DRS_FOG_COLOUR:
      // Only the low 24 bits count, so a byte above the colour is dropped.
      s.fogColour = v & 0xFFFFFF;
      break;
    case vxD3DRS_Z_ENABLE:
      s.zEnable = v != 0;
      break;
    case vxD3DRS_TEXTURE_ADDRESS:
      // The value is not read: both stages wrap in both directions, which is what
      // VxD3dDeviceStatesInit asks for.
      for (int i = 0; i < 2; ++i)
        d->Stage(i).addressU = d->Stage(i).addressV = plat::gfx::Address::Wrap;
      break;
    case vxD3DRS_SPECULAR:
      s.specularEnable = v != 0;
      break;
    case vxD3DRS_STENCIL_FUNC:
      s.stencilFunc = DeviceCompare(v);
      break;
    case vxD3DRS_STENCIL_MASK:
      s.stencilMask = v;
      break;
    case vxD3DRS_STENCIL_WRITE_MASK:
      s.stencilWriteMask = v;
      break;
    case vxD3DRS_STENCIL_ZFAIL:
      s.stencilZFail = DeviceStencilOp(v);
      break;
    case vxD3DRS_STENCIL_FAIL:
      s.stencilFail = DeviceStencilOp(v);
      break;
    case vxD3DRS_STENCIL_PASS:
      s.stencilPass = DeviceStencilOp(v);
      break;
    case vxD3DRS_ALPHA_TEST:
      s.alphaTestEnable = v != 0;
      break;
    case vxD3DRS_ALPHA_REF:
      s.alphaRef = v & 0xFF;
      break;
    case vxD3DRS_ALPHA_FUNC:
      s.alphaFunc = DeviceCompare(v);
      break;
    case vxD3DRS_ALPHA_BLEND:
      s.blendEnable = v != 0;
      break;
    // Perspective, shading, dithering, colour keys, the fog table range and the
    // anti-aliasing states have no switch on our device: it always draws that way.
    default:
      break;
  }
}

void SetStage(plat::gfx::Device3D* d, uint32_t stage, uint32_t id, uint32_t v) {
  plat::gfx::StageState& s = d->Stage(int(stage));
  // Used for the min and mag filters only; the mip filter has its own set of constants and is
  // decoded separately below.
  const plat::gfx::Filter f =
      v == vxD3DTF_LINEAR ? plat::gfx::Filter::Linear : plat::gfx::Filter::Point;
  switch (id) {
    case vxD3DTSS_MIN_FILTER:
      s.minFilter = f;
      break;
    case vxD3DTSS_MAG_FILTER:
      s.magFilter = f;
      break;
    case vxD3DTSS_MIP_FILTER:
      s.mipFilter = v == vxD3DTFP_LINEAR  ? plat::gfx::MipFilter::Linear
                    : v == vxD3DTFP_POINT ? plat::gfx::MipFilter::Point
                                          : plat::gfx::MipFilter::None;
      break;
    case vxD3DTSS_TEXCOORD_INDEX:
      s.texCoordIndex = v;
      break;
    default:
      break;
  }
}

void Render(VxD3dContext* c, uint32_t id, uint32_t v) {
  VxD3dDeviceSetState(c, vxD3D_RENDER_STATE, id, v);
}

// Whether the device's pass check works now, and the passes it reports.
bool ValidateDevice(VxD3dContext* c, uint32_t* passes) {
  if (g_validate) return g_validate(c, passes);
  return c->device3d->Validate(passes) == plat::gfx::Validation::Ok;
}

struct FilterCandidate {
  bool qualityOnly;
  uint32_t caps;  // vxD3D_FILTER_ bits the device must have; 0: always allowed
  uint32_t minMag, mip;
};

// Ordered from the best filtering to the plainest. ChooseFilters takes the first entry the device
// supports and accepts, and relies on the two linear entries staying in front. The last one needs
// no capability, so the capability test cannot rule out every entry.
const FilterCandidate kCandidates[] = {
    {true, vxD3D_FILTER_MAG_LINEAR | vxD3D_FILTER_MIN_LINEAR | vxD3D_FILTER_MIP_LINEAR,
     vxD3DTF_LINEAR, vxD3DTFP_LINEAR},
    {false, vxD3D_FILTER_MAG_LINEAR | vxD3D_FILTER_MIP_POINT | vxD3D_FILTER_MIN_LINEAR,
     vxD3DTF_LINEAR, vxD3DTFP_POINT},
    {false, vxD3D_FILTER_MIP_LINEAR, vxD3DTF_POINT, vxD3DTFP_LINEAR},
    {false, vxD3D_FILTER_MIP_POINT, vxD3DTF_POINT, vxD3DTFP_POINT},
    {false, 0, vxD3DTF_POINT, vxD3DTFP_NONE},
};

// Sets the filters of stage 0 by trying candidates on the device itself, and notes in the cache
// whether linear filtering may be used when a state block turns filtering on.
void ChooseFilters(VxD3dContext* c) {
  const VxD3dCaps* caps = c->caps;
  VxD3dStateCache* k = c->stateCache;
  const uint32_t filterCaps = caps->description.textureFilterCaps;
  uint32_t passes = 0;
  // Finds out whether the check works at all before any candidate is set. If it doesn't, its
  // answer would say nothing about the filters, so the first candidate with the right capabilities
  // is taken unchecked.
  const bool validates = ValidateDevice(c, &passes);
  for (size_t i = 0; i < std::size(kCandidates); ++i) {
    const FilterCandidate& f = kCandidates[i];
    if (f.qualityOnly && !caps->qualityFlag) continue;
    if ((filterCaps & f.caps) != f.caps) continue;
    VxD3dDeviceSetState(c, 0, vxD3DTSS_MIN_FILTER, f.minMag);
    VxD3dDeviceSetState(c, 0, vxD3DTSS_MAG_FILTER, f.minMag);
    VxD3dDeviceSetState(c, 0, vxD3DTSS_MIP_FILTER, f.mip);
    bool accepted = true;
    if (validates) {
      passes = 0;
      // A candidate that would need more than one pass is refused as well, and the next one
      // overwrites its settings.
      accepted = ValidateDevice(c, &passes) && passes <= 1;
      if (!accepted) VxD3dReportError(vxD3DERR_GENERIC, nullptr, 0);
    }
    if (accepted) {
      // The first two entries use linear min and mag filters. For the others the cached values
      // stay at the point filter that VxD3dDeviceStatesInit stored just before.
      if (i < 2) k->minFilterOn = k->magFilterOn = vxD3DTF_LINEAR;
      return;
    }
  }
  // Reached only when the check rejected each candidate that was tried.
  VxD3dDeviceSetState(c, 0, vxD3DTSS_MIN_FILTER, vxD3DTF_POINT);
  VxD3dDeviceSetState(c, 0, vxD3DTSS_MAG_FILTER, vxD3DTF_POINT);
  VxD3dDeviceSetState(c, 0, vxD3DTSS_MIP_FILTER, vxD3DTFP_POINT);
}

// Marks the remembered blend mode and stages as unknown, because a freshly set up device does not
// hold them.
void ForgetPass(VxD3dStateCache* k) {
  k->blendMode = vxD3D_PASS_UNKNOWN;
  k->stageCount = 0;
  for (VxD3dPassStage& s : k->stages)
    s = {vxD3D_PASS_UNKNOWN, vxD3D_PASS_UNKNOWN, vxD3D_PASS_UNKNOWN};
  k->four = 4;
}

// The precondition of the functions that touch the device: a context with its 3D device, state
// cache and capabilities in place.
bool Open(const VxD3dContext* c) { return c && c->device3d && c->stateCache && c->caps; }

// Gives 0 for a value without an engine counterpart, which VxD3dGetRenderState turns into a
// failure.
uint32_t FromCompare(uint32_t v) {
  switch (v) {
    case vxD3DCMP_ALWAYS:
      return vxCMP_ALWAYS;
    case vxD3DCMP_LESS:
      return vxCMP_LESS;
    case vxD3DCMP_LESSEQUAL:
      return vxCMP_LESS_EQUAL;
    case vxD3DCMP_EQUAL:
      return vxCMP_EQUAL;
    case vxD3DCMP_GREATEREQUAL:
      return vxCMP_GREATER_EQUAL;
    case vxD3DCMP_GREATER:
      return vxCMP_GREATER;
    default:
      return 0;
  }
}

uint32_t ToCompare(uint32_t v) {
  // Indexed by the engine's compare value, so the entries must follow the order of that
  // enumeration. Index 0 and values past the end give 0, which VxD3dSetRenderState refuses.
  static const uint32_t kMap[] = {0,
                                  vxD3DCMP_ALWAYS,
                                  vxD3DCMP_LESS,
                                  vxD3DCMP_LESSEQUAL,
                                  vxD3DCMP_EQUAL,
                                  vxD3DCMP_GREATEREQUAL,
                                  vxD3DCMP_GREATER};
  return v < std::size(kMap) ? kMap[v] : 0;
}

uint32_t FromCull(uint32_t v) {
  if (v == vxD3DCULL_NONE) return vxCULL_NONE;
  if (v == vxD3DCULL_CW) return vxCULL_CW;
  if (v == vxD3DCULL_CCW) return vxCULL_CCW;
  return 0;
}
uint32_t ToCull(uint32_t v) {
  if (v == vxCULL_NONE) return vxD3DCULL_NONE;
  if (v == vxCULL_CW) return vxD3DCULL_CW;
  if (v == vxCULL_CCW) return vxD3DCULL_CCW;
  return 0;
}

// Without a hardware device it gives a fixed amount instead of asking the display.
uint32_t FreeTextureMemoryNow(const VxD3dContext* c) {
  if (!c->device || c->device->desc.kind != vxD3D_DEVICE_HARDWARE)
    return vxD3D_SOFTWARE_TEXTURE_MEMORY;
  const uint64_t f = c->display->TextureBudget().Free();
  // Clamps instead of truncating: 5 GiB free would otherwise come out as 1 GiB.
  return f > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(f);
}

// Fills a record of 20 words. The caller must put the expected size in word 0, or nothing is
// written. Memory and texture figures stay 0 when their source is not set up.
uint32_t Statistics(VxD3dContext* c, uint32_t* w) {
  if (w[0] != vxD3D_STATISTICS_SIZE) return 0;
  // The scene and sort averages come from the frame history of the scene recorder; until
  // there is one they are 0. Word 7 stays as the caller gave it.
  const uint32_t kept = w[7];
  std::memset(w + 1, 0, 19 * sizeof(uint32_t));
  w[7] = kept;
  if (VxD3dLinearMemoryIsSetUp()) {
    VxD3dLinearMemoryStats m = VxD3dLinearMemoryGetStats();
    w[11] = m.blockSize;
    w[12] = m.blockBytesInUse;
    w[13] = m.heapBytesInUse;
    w[14] = m.usedPart;
    w[15] = m.peakUsedPart;
  }
  if (c->textures) {
    w[16] = c->textures->loaded;
    w[17] = c->textures->mostLoaded;
    w[18] = c->textures->bytesLoaded;
    w[19] = c->textures->mostBytesLoaded;
  }
  return 1;
}

// Copies the back buffer's rows into the caller's memory. A null buffer is accepted only when the
// record asks for no rows or no bytes.
uint32_t ScreenCopy(VxD3dContext* c, const VxD3dScreenCopy* r) {
  if (!r || !c->display || !c->backBuffer || (!r->buffer && r->rows && r->bytesPerRow)) return 0;
  plat::gfx::PixelView v;
  if (c->display->Lock(c->backBuffer, plat::gfx::LockAccess::ReadOnly, &v) != GfxResult::Ok)
    return 0;
  // The caller's record is bounded by the surface: never more rows than it has, nor more
  // bytes a row than its pitch.
  const uint32_t rows = std::min(r->rows, uint32_t(v.height));
  const uint32_t pitch = uint32_t(v.pitch);
  // With equal row sizes the rows lie back to back on both sides, so one copy does it, padding
  // included.
  if (r->bytesPerRow == pitch) {
    std::memcpy(r->buffer, v.bits, size_t(rows) * pitch);
  } else {
    // The buffer advances by the caller's row size and the surface by its pitch. With 3000 bytes a
    // row and a pitch of 2560, 2560 are copied and the last 440 of each row are left untouched.
    const uint32_t n = std::min(r->bytesPerRow, pitch);
    for (uint32_t y = 0; y < rows; ++y)
      std::memcpy(r->buffer + size_t(y) * r->bytesPerRow, v.bits + size_t(y) * pitch, n);
  }
  c->display->Unlock(c->backBuffer);
  return 1;
}

}  // namespace

void VxD3dStateBlockInit(VxD3dStateBlock* b) {
  if (!b) return;
  // The same word VxD3dSetRenderState stores for a factor of 0.5.
  b->words[vxD3DSB_TEXTURE_FACTOR] = 0x7F7F7F7F;
  b->words[vxD3DSB_FOG] = 0;
  b->words[vxD3DSB_Z_WRITE] = 1;
  b->words[vxD3DSB_Z_FUNC] = vxD3DCMP_LESSEQUAL;
  b->words[vxD3DSB_CULL] = vxD3DCULL_CW;
  b->words[vxD3DSB_FILTER] = 1;
}

void VxD3dSetStateSpy(VxD3dStateSpy spy) { g_spy = spy; }
void VxD3dSetValidateHook(VxD3dValidateHook hook) { g_validate = hook; }

// Sends one state to the device; the stage argument is either vxD3D_RENDER_STATE or a texture
// stage number. The spy is told first and also sees states that the device has no switch for.
void VxD3dDeviceSetState(VxD3dContext* c, uint32_t stage, uint32_t id, uint32_t value) {
  if (!c || !c->device3d) return;
  if (g_spy) g_spy(stage, id, value);
  if (stage == vxD3D_RENDER_STATE) {
    SetRender(c->device3d, id, value);
    // SetRender has no case for the fog range, so the values live on only in the cache.
    if (c->stateCache && id == vxD3DRS_FOG_START) c->stateCache->fogTableStart = VxBitsFloat(value);
    if (c->stateCache && id == vxD3DRS_FOG_END) c->stateCache->fogTableEnd = VxBitsFloat(value);
  } else {
    SetStage(c->device3d, stage, id, value);
  }
}

// Creates the cache once; a second call keeps the existing one and succeeds.
uint32_t VxD3dStateCacheCreate(VxD3dContext* c) {
  if (!c) return 0;
  if (c->stateCache) return 1;
  auto* k = static_cast<VxD3dStateCache*>(VxD3dLinearAlloc(sizeof(VxD3dStateCache)));
  if (!k) {
    VxD3dReportError(vxD3DERR_OUT_OF_MEMORY, nullptr, 0);
    return 0;
  }
  // Zero can be a real setting, such as fog off, so a cleared cache does not yet force a state
  // block to be sent. VxD3dDeviceStatesInit does that by marking the applied words unknown.
  std::memset(k, 0, sizeof *k);
  c->stateCache = k;
  return 1;
}

void VxD3dStateCacheDestroy(VxD3dContext* c) {
  if (!c || !c->stateCache) return;
  VxD3dLinearFree(c->stateCache);
  // With the pointer cleared, Open fails and the state functions refuse to work instead of using
  // freed memory.
  c->stateCache = nullptr;
}

// Brings a new device to the driver's starting states and the cache into step with them. The order
// matters: the applied words become unknown first, filters are chosen next, and only then is the
// state block applied, since it needs both.
uint32_t VxD3dDeviceStatesInit(VxD3dContext* c) {
  if (!Open(c)) return 0;
  VxD3dStateCache* k = c->stateCache;
  const VxD3dCaps* caps = c->caps;
  // No word of a state block should match this marker, so the next VxD3dApplyStateBlock sends them
  // all.
  for (uint32_t& w : k->applied.words) w = vxD3D_STATE_UNKNOWN;
  // Without cull control this is the only place that sets the device's culling;
  // VxD3dApplyStateBlock then leaves it alone.
  if (!caps->cullControl) Render(c, vxD3DRS_CULL, vxD3DCULL_CW);
  Render(c, vxD3DRS_Z_ENABLE, 1);
  Render(c, vxD3DRS_Z_WRITE, 1);
  Render(c, vxD3DRS_TEXTURE_PERSPECTIVE, 1);
  Render(c, vxD3DRS_SHADE, vxD3DSHADE_GOURAUD);
  Render(c, vxD3DRS_DITHER, 1);
  Render(c, vxD3DRS_TEXTURE_ADDRESS, vxD3DTADDRESS_WRAP);
  Render(c, vxD3DRS_COLOUR_KEY, 0);
  Render(c, vxD3DRS_SPECULAR, 1);
  if (c->device3d->HasStencil()) {
    Render(c, vxD3DRS_STENCIL_FUNC, vxD3DCMP_ALWAYS);
    Render(c, vxD3DRS_STENCIL_MASK, 0xFFFFFFFF);
    Render(c, vxD3DRS_STENCIL_WRITE_MASK, 0xFFFFFFFF);
    Render(c, vxD3DRS_STENCIL_ZFAIL, vxD3DSTENCILOP_KEEP);
    Render(c, vxD3DRS_STENCIL_FAIL, vxD3DSTENCILOP_KEEP);
    Render(c, vxD3DRS_STENCIL_PASS, vxD3DSTENCILOP_REPLACE);
  }
  const bool quality = caps->qualityFlag;
  Render(c, vxD3DRS_SORT_INDEPENDENT, quality ? 1 : 0);
  Render(c, vxD3DRS_ANTIALIAS, quality ? uint32_t(vxD3DANTIALIAS_SORTINDEPENDENT) : 0u);
  Render(c, vxD3DRS_EDGE_ANTIALIAS, quality ? 1 : 0);
  // With reference 0 and a greater compare, pixels of zero alpha are dropped and all others pass.
  Render(c, vxD3DRS_ALPHA_TEST, 1);
  Render(c, vxD3DRS_ALPHA_REF, 0);
  Render(c, vxD3DRS_ALPHA_FUNC, vxD3DCMP_GREATER);
  // Each stage starts with the texture-coordinate set of its own number.
  for (uint32_t s = 0; s < caps->stagesPerPass && s < 2; ++s)
    VxD3dDeviceSetState(c, s, vxD3DTSS_TEXCOORD_INDEX, s);
  Render(c, vxD3DRS_FILL, vxD3DFILL_SOLID);
  k->fillMode = vxD3DFILL_SOLID;
  Render(c, vxD3DRS_ALPHA_BLEND, 1);
  // Must come before ChooseFilters, which raises only the two "on" values and only when a linear
  // candidate wins.
  k->minFilterOn = k->minFilterOff = k->magFilterOn = k->magFilterOff = vxD3DTF_POINT;
  ChooseFilters(c);
  // The second stage is set from the capability bits alone, without the trial that stage 0 gets.
  for (uint32_t s = 1; s < caps->stagesPerPass && s < 2; ++s) {
    const uint32_t f = caps->description.textureFilterCaps;
    VxD3dDeviceSetState(c, s, vxD3DTSS_MIN_FILTER, vxD3DTF_LINEAR);
    VxD3dDeviceSetState(c, s, vxD3DTSS_MAG_FILTER,
                        (f & vxD3D_FILTER_MAG_LINEAR) ? vxD3DTF_LINEAR : vxD3DTF_POINT);
    VxD3dDeviceSetState(c, s, vxD3DTSS_MIP_FILTER,
                        (f & vxD3D_FILTER_MIP_POINT) ? vxD3DTFP_POINT : vxD3DTFP_NONE);
  }
  if (c->stateBlock) VxD3dApplyStateBlock(c, c->stateBlock);
  ForgetPass(k);
  // Matches the blend switch turned on above.
  k->alphaBlend = 1;
  // A new 3D device holds no texture yet.
  VxD3dTextureForgetBindings(c);
  return 1;
}

// Sends only the words that differ from what the device last got, and records each one. Applying
// the same block twice therefore sends nothing the second time.
void VxD3dApplyStateBlock(VxD3dContext* c, const VxD3dStateBlock* b) {
  if (!Open(c) || !b) return;
  VxD3dStateCache* k = c->stateCache;
  uint32_t* a = k->applied.words;
  const uint32_t* w = b->words;
  // Paired by position with the first four words of the block, so this order must follow the
  // vxD3DSB_ indices.
  static const uint32_t kIds[4] = {vxD3DRS_TEXTURE_FACTOR, vxD3DRS_FOG_ENABLE, vxD3DRS_Z_WRITE,
                                   vxD3DRS_Z_FUNC};
  for (uint32_t i = 0; i < 4; ++i) {
    if (w[i] == a[i]) continue;
    Render(c, kIds[i], w[i]);
    a[i] = w[i];
  }
  if (w[vxD3DSB_CULL] != a[vxD3DSB_CULL]) {
    // Without cull control the scene drawer culls by itself.
    if (c->caps->cullControl) Render(c, vxD3DRS_CULL, w[vxD3DSB_CULL]);
    // Recorded even when nothing was sent, so the cache follows the block on devices without cull
    // control too.
    a[vxD3DSB_CULL] = w[vxD3DSB_CULL];
  }
  if (w[vxD3DSB_FILTER] != a[vxD3DSB_FILTER]) {
    // Exactly 1 means on; any other value selects the "off" filters. The mip filter stays as
    // ChooseFilters left it.
    const bool on = w[vxD3DSB_FILTER] == 1;
    VxD3dDeviceSetState(c, 0, vxD3DTSS_MIN_FILTER, on ? k->minFilterOn : k->minFilterOff);
    VxD3dDeviceSetState(c, 0, vxD3DTSS_MAG_FILTER, on ? k->magFilterOn : k->magFilterOff);
    a[vxD3DSB_FILTER] = w[vxD3DSB_FILTER];
  }
}

// Sets a driver state at once. The first word is read before the id is known, so value must point
// to at least 4 readable bytes for every id.
uint32_t VxD3dSetState(VxD3dContext* c, uint32_t id, void* value, void* value2) {
  if (!c || !value) return 0;
  const uint32_t v = *static_cast<const uint32_t*>(value);
  switch (id) {
    case vxDRVSTATE_FILL_MODE: {
      if (v > 2 || !Open(c)) return 0;
      // The engine counts fill modes from 0 and the cache from 1: solid is 2 here and 3 there.
      // VxD3dGetState takes the 1 off again.
      const uint32_t mode = v + 1;  // point, wireframe, solid
      if (mode != c->stateCache->fillMode) {
        Render(c, vxD3DRS_FILL, mode);
        c->stateCache->fillMode = mode;
      }
      return 1;
    }
    case vxDRVSTATE_FOG_COLOUR:
      if (!Open(c)) return 0;
      Render(c, vxD3DRS_FOG_COLOUR, v & 0xFFFFFF);
      return 1;
    case vxDRVSTATE_FOG_RANGE: {
      if (!value2 || !Open(c)) return 0;
      const float start = *static_cast<const float*>(value);
      const float end = *static_cast<const float*>(value2);
      // The argument order matters: std::max returns its first argument when that is a NaN, so the
      // NaN reaches the check below instead of turning into the minimum.
      const float s = std::max(start, vxD3D_FOG_MIN), e = std::max(end, vxD3D_FOG_MIN);
      // Written so that a NaN fails the check too.
      if (!(s < e) || !(e <= 1.0f)) return 0;
      // The device gets the caller's own numbers, while the context keeps the raised ones, and
      // those are what VxD3dGetState returns.
      Render(c, vxD3DRS_FOG_START, VxFloatBits(start));
      Render(c, vxD3DRS_FOG_END, VxFloatBits(end));
      c->fogStart = s;
      c->fogEnd = e;
      return 1;
    }
    case vxDRVSTATE_TEXTURING:
      // Nothing is stored: 1 is refused, other values are accepted without effect, and
      // VxD3dGetState reports 0.
      return v == 1 ? 0 : 1;
    case vxDRVSTATE_PRESENT_MODE:
      if (v > vxD3D_PRESENT_MODE_SCENE) return 0;
      // Leaving the 2D cover gives its video memory back to the 3D scene.
      if (c->presentMode == vxD3D_PRESENT_MODE_2D && v != vxD3D_PRESENT_MODE_2D)
        VxD3dImageDropVideoCopies(c);
      c->presentMode = v;
      // Runs after the new mode is stored, and also when the 2D mode is set again.
      if (v == vxD3D_PRESENT_MODE_2D) VxD3dImageRefresh2DLayer(c);
      return 1;
    case vxDRVSTATE_SCREEN_SIZE: {
      const auto* size = static_cast<const uint32_t*>(value);  // {width, height}
      return VxD3dResize(c, size[0], size[1]);
    }
    case vxDRVSTATE_PRESENTING:
      VxD3dSetPresenting(c, v != 0);
      return 1;
    default:
      // Sort settings (13) belong to the batch sorter.
      return 0;
  }
}

// Reads a driver state into one or two outputs. Which of them may be null depends on the id: fog
// range and texture memory skip a null output, while most others fail on it.
uint32_t VxD3dGetState(VxD3dContext* c, uint32_t id, void* out, void* out2) {
  if (!c) return 0;
  auto* w = static_cast<uint32_t*>(out);
  switch (id) {
    case vxDRVSTATE_SURFACE_DESC: {
      if (!out || !c->primary) return 0;
      VxPixelFormat f;
      // Falls back to the back buffer when the primary surface's format has no record. The result
      // goes through a local, so the caller's record is untouched on failure.
      if (!VxD3dFormatToRecord(c->primary->Format(), &f) &&
          !(c->backBuffer && VxD3dFormatToRecord(c->backBuffer->Format(), &f))) {
        VxD3dReportError(vxD3DERR_UNSUPPORTED_FORMAT, nullptr, 0);
        return 0;
      }
      *static_cast<VxPixelFormat*>(out) = f;
      return 1;
    }
    case vxDRVSTATE_FILL_MODE:
      if (!out || !Open(c)) return 0;
      *w = c->stateCache->fillMode - 1;
      return 1;
    case vxDRVSTATE_FOG_COLOUR:
      if (!out || !Open(c)) return 0;
      *w = c->device3d->State().fogColour;
      return 1;
    case vxDRVSTATE_FOG_RANGE:
      if (out) *static_cast<float*>(out) = c->fogStart;
      if (out2) *static_cast<float*>(out2) = c->fogEnd;
      return 1;
    case vxDRVSTATE_TEXTURING:
      if (!out) return 0;
      *w = 0;
      return 1;
    case vxDRVSTATE_PRESENT_MODE:
      if (!out) return 0;
      *w = c->presentMode;
      return 1;
    case vxDRVSTATE_STATISTICS:
      return out ? Statistics(c, w) : 0;
    case vxDRVSTATE_SCREEN_SIZE:
      if (!out) return 0;
      w[0] = c->width;
      w[1] = c->height;
      return 1;
    case vxDRVSTATE_TEXTURE_MEMORY:
      if (!c->caps || !c->display) return 0;
      if (out) *w = c->caps->textureMemoryAtStart;
      // Measured at the time of the call, unlike the first output, which is the amount noted at
      // the start.
      if (out2) *static_cast<uint32_t*>(out2) = FreeTextureMemoryNow(c);
      return 1;
    case vxDRVSTATE_TEXTURE_MEMORY2: {
      // The first pointer is the handle: only a texture of the list is read.
      VxD3dTexture* t = VxD3dTextureFromHandle(c, reinterpret_cast<VxDriverHandle>(out));
      if (!t || !out2) return 0;
      *static_cast<uint32_t*>(out2) = t->pixelBytes;
      return 1;
    }
    case vxDRVSTATE_PRESENTING:
      if (!out) return 0;
      *w = c->present == VxD3dPresent ? 1 : 0;
      return 1;
    default:
      return 0;
  }
}

// Changes only the context's state block; nothing reaches the device until the block is applied. A
// refused value leaves the block as it was.
uint32_t VxD3dSetRenderState(VxD3dContext* c, uint32_t id, uint32_t* value) {
  if (!c || !c->stateBlock || !value) return 0;
  uint32_t* b = c->stateBlock->words;
  const uint32_t v = *value;
  switch (id) {
    case vxRS_TEXTURE_FACTOR: {
      const float f = VxBitsFloat(v);
      // Written so that a NaN is refused along with values outside 0 to 1.
      if (!(f >= 0.0f && f <= 1.0f)) return 0;
      // Truncates and repeats the byte in all four channels: 0.5 gives 127.5, then 127, stored as
      // 0x7F7F7F7F.
      const uint32_t byte = uint32_t(f * 255.0f);
      b[vxD3DSB_TEXTURE_FACTOR] = byte * 0x01010101u;
      return 1;
    }
    case vxRS_DEPTH_COMPARE: {
      const uint32_t m = ToCompare(v);
      if (!m) return 0;
      b[vxD3DSB_Z_FUNC] = m;
      return 1;
    }
    case vxRS_DEPTH_WRITE:
      b[vxD3DSB_Z_WRITE] = v;
      return 1;
    case vxRS_FOG:
      b[vxD3DSB_FOG] = v;
      return 1;
    case vxRS_CULL: {
      const uint32_t m = ToCull(v);
      if (!m) return 0;
      b[vxD3DSB_CULL] = m;
      return 1;
    }
    case vxRS_FILTERING:
      b[vxD3DSB_FILTER] = v;
      return 1;
    default:
      return 0;
  }
}

// Reads back from the state block, so it shows what was last set there even if the device has not
// received it.
uint32_t VxD3dGetRenderState(VxD3dContext* c, uint32_t id, uint32_t* out) {
  if (!c || !c->stateBlock || !out) return 0;
  const uint32_t* b = c->stateBlock->words;
  switch (id) {
    case vxRS_TEXTURE_FACTOR:
      *out = VxFloatBits(float(b[vxD3DSB_TEXTURE_FACTOR] & 0xFF) / 255.0f);
      return 1;
    case vxRS_DEPTH_COMPARE:
    case vxRS_CULL: {
      // A word without an engine counterpart gives 0x7FFFFFFF and a return of 0, so here the
      // output is written even on failure.
      const uint32_t m =
          id == vxRS_CULL ? FromCull(b[vxD3DSB_CULL]) : FromCompare(b[vxD3DSB_Z_FUNC]);
      *out = m ? m : 0x7FFFFFFF;
      return m ? 1 : 0;
    }
    case vxRS_DEPTH_WRITE:
      *out = b[vxD3DSB_Z_WRITE];
      return 1;
    case vxRS_FOG:
      *out = b[vxD3DSB_FOG];
      return 1;
    case vxRS_FILTERING:
      *out = b[vxD3DSB_FILTER];
      return 1;
    default:
      return 0;
  }
}

// Runs a driver command; an unknown id gives 0.
uint32_t VxD3dSendCommand(VxD3dContext* c, uint32_t id, void* data) {
  if (!c) return 0;
  switch (id) {
    case vxDRVCMD_NOP1:
    case vxDRVCMD_NOP3:
      return 1;
    case vxDRVCMD_SCREEN_COPY:
      return ScreenCopy(c, static_cast<const VxD3dScreenCopy*>(data));
    case vxDRVCMD_REPEAT_SCENE:
      if (!data) return 0;
      // Only stored here, with no check of its range.
      c->renderPasses = *static_cast<const uint32_t*>(data);
      return 1;
    default:
      return 0;
  }
}
