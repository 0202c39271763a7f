#include "engine/driver/vxd3ddraw.h"

#include <cstring>

#include "engine/driver/vxd3dcaps.h"
#include "engine/driver/vxd3ddevice.h"
#include "engine/driver/vxd3derror.h"
#include "engine/driver/vxd3dimage.h"
#include "engine/driver/vxd3dstate.h"
#include "engine/driver/vxd3dstats.h"
#include "engine/driver/vxd3dtexture.h"
#include "platform/gfx/device3d.h"
#include "platform/gfx/display.h"

using plat::gfx::GfxResult;
using plat::gfx::PixelView;

namespace {

constexpr uint32_t kTexCoordBytes = 8;
// The cache's word for a stage set to disable (no operation of the table).
constexpr uint32_t kStageDisabled = 0xFFFFFFFEu;

uint32_t Report(uint32_t code) {
  VxD3dReportError(code, nullptr, 0);
  return 0;
}

void Render(VxD3dContext* c, uint32_t id, uint32_t v) {
  VxD3dDeviceSetState(c, vxD3D_RENDER_STATE, id, v);
}

// The cull mode of the device, recorded in the cache so that the next state block sees
// what the device holds.
void SetCull(VxD3dContext* c, uint32_t mode) {
  Render(c, vxD3DRS_CULL, mode);
  c->stateCache->applied.words[vxD3DSB_CULL] = mode;
}

void SetZWrite(VxD3dContext* c, uint32_t on) {
  Render(c, vxD3DRS_Z_WRITE, on);
  c->stateCache->applied.words[vxD3DSB_Z_WRITE] = on;
}

void SetAlphaBlend(VxD3dContext* c, uint32_t on) {
  if (c->stateCache->alphaBlend == on) return;
  Render(c, vxD3DRS_ALPHA_BLEND, on);
  c->stateCache->alphaBlend = on;
}

void SetBlendFactors(VxD3dContext* c, uint32_t source, uint32_t destination) {
  plat::gfx::RenderState& s = c->device3d->State();
  plat::gfx::BlendFactor f;
  if (VxD3dDeviceBlendFactor(source, &f)) s.srcBlend = f;
  if (VxD3dDeviceBlendFactor(destination, &f)) s.destBlend = f;
}

void SetStageOps(VxD3dContext* c, uint32_t stage, uint32_t colour, uint32_t alpha) {
  plat::gfx::StageState& st = c->device3d->Stage(int(stage));
  plat::gfx::TextureOp op;
  if (VxD3dDeviceTextureOp(colour, &op)) st.colourOp = op;
  if (VxD3dDeviceTextureOp(alpha, &op)) st.alphaOp = op;
  st.colourArg1 = st.alphaArg1 = plat::gfx::TextureArg::Texture;
  st.colourArg2 = st.alphaArg2 = plat::gfx::TextureArg::Current;
}

void SetStageAddress(VxD3dContext* c, uint32_t stage, uint32_t u, uint32_t v) {
  plat::gfx::StageState& st = c->device3d->Stage(int(stage));
  plat::gfx::Address a;
  if (u < vxD3D_ADDRESS_MODE_COUNT && VxD3dDeviceAddress(vxD3dAddressModes[u], &a)) st.addressU = a;
  if (v < vxD3D_ADDRESS_MODE_COUNT && VxD3dDeviceAddress(vxD3dAddressModes[v], &a)) st.addressV = a;
}

plat::gfx::Primitive DevicePrimitive(uint32_t kind) {
  switch (kind & 0xFFFF) {
    case vxPRIM_TRIANGLE_STRIP:
      return plat::gfx::Primitive::TriangleStrip;
    case vxPRIM_TRIANGLE_FAN:
      return plat::gfx::Primitive::TriangleFan;
    default:
      return plat::gfx::Primitive::TriangleList;
  }
}

bool Indexed(const VxD3dBatch* b) {
  return (b->kind & vxPRIM_INDEXED) || (b->flags & vxD3DBATCH_MADE_INDEXED);
}

// One batch of a drawing into the frame's statistics: its triangles and one batch.
void CountBatch(VxD3dContext* c, const VxD3dBatch* b) {
  VxD3dFrameStats* f = VxD3dStatsCurrent(c->stats);
  if (!f) return;
  const uint32_t n = (b->kind & vxPRIM_INDEXED) ? b->indexCount : b->vertexCount;
  const uint32_t kind = b->kind & 0xFFFF;
  f->triangles += kind == vxPRIM_TRIANGLE_LIST ? n / 3 : n >= 2 ? n - 2 : 0;
  ++f->batches;
}

void DrawOnce(VxD3dContext* c, const VxD3dBatch* b) {
  if (!b->vertices || !b->vertexCount) return;
  const VxD3dVertexLayout& l = c->caps->vertex;
  plat::gfx::VertexArray va;
  va.data = b->vertices;
  va.stride = l.size;
  va.texSets = l.size >= 24 ? (l.size - 24) / 8 : 0;
  if (va.texSets > 2) va.texSets = 2;
  bool ok;
  if (Indexed(b)) {
    if (!b->indices || !b->indexCount) return;
    ok = c->device3d->DrawIndexed(DevicePrimitive(b->kind), va, b->vertexCount, b->indices,
                                  b->indexCount);
  } else {
    ok = c->device3d->Draw(DevicePrimitive(b->kind), va, b->vertexCount);
  }
  if (!ok) Report(vxD3DERR_GENERIC);
}

// Flips the winding of a triangle list; false for strips and fans (or when a non-indexed
// list finds no room for its indices).
bool Reverse(VxD3dBatch* b) {
  if ((b->kind & 0xFFFF) != vxPRIM_TRIANGLE_LIST) return false;
  if (!Indexed(b)) {
    VxD3dSceneBuffer* s = b->owner;
    const uint32_t n = b->vertexCount / 3 * 3;
    // 16-bit indices cannot name vertices beyond 65535.
    if (!s || n == 0 || b->vertexCount > 0x10000) return false;
    auto* idx = reinterpret_cast<uint16_t*>(VxD3dArrayReserve(&s->indices, n));
    if (!idx) return false;
    uint32_t count = 0;
    // Written in the recorded order, then flipped below like any indexed list.
    for (uint32_t i = 0; i < n; ++i) idx[i] = uint16_t(i);
    idx = reinterpret_cast<uint16_t*>(VxD3dArrayCommit(&s->indices, n, &count));
    if (!idx) return false;
    b->indices = idx;
    b->indexCount = n;
    b->flags |= vxD3DBATCH_MADE_INDEXED;
  }
  for (uint32_t i = 0; i + 2 < b->indexCount; i += 3) {
    const uint16_t t = b->indices[i + 1];
    b->indices[i + 1] = b->indices[i + 2];
    b->indices[i + 2] = t;
  }
  return true;
}

// Draws with the batch's cull mode where the device culls clockwise triangles itself and
// nothing else. The batch's winding is the recorded one before and after.
void DrawCulled(VxD3dContext* c, VxD3dBatch* b) {
  if (c->caps->cullControl) {
    DrawOnce(c, b);
    return;
  }
  switch (b->state.words[vxD3DSB_CULL]) {
    case vxD3DCULL_NONE:
      DrawOnce(c, b);
      if (Reverse(b)) {
        DrawOnce(c, b);
        Reverse(b);
      }
      break;
    case vxD3DCULL_CW:
      DrawOnce(c, b);
      break;
    case vxD3DCULL_CCW:
      if (Reverse(b)) {
        DrawOnce(c, b);
        Reverse(b);
      }
      break;
    default:
      break;
  }
}

// Swaps the coordinate set outside the first pass with vertex slot 0 (or back). A swap,
// not a copy, so the first pass finds its own coordinates again in the next repetition.
void SwapExtraSet(VxD3dContext* c, VxD3dBatch* b, uint32_t set) {
  uint8_t* extra = set < 2 ? b->extraTexCoords[set] : nullptr;
  const uint32_t slot = c->caps->vertex.texCoords0;
  if (!extra || slot == vxD3D_NO_OFFSET) return;
  const uint32_t stride = c->caps->vertex.size;
  for (uint32_t i = 0; i < b->vertexCount; ++i) {
    uint8_t* v = b->vertices + size_t(i) * stride + slot;
    uint8_t* e = extra + size_t(i) * kTexCoordBytes;
    uint8_t t[kTexCoordBytes];
    std::memcpy(t, v, kTexCoordBytes);
    std::memcpy(v, e, kTexCoordBytes);
    std::memcpy(e, t, kTexCoordBytes);
  }
}

// Brings the coordinate sets of pass p into the vertices.
void PlaceSets(VxD3dContext* c, VxD3dBatch* b, uint32_t p) {
  const uint32_t k = b->passes[0].stageCount;
  const uint32_t first = (1u << k) - 1;
  const uint32_t want = p == 0 ? first : ((1u << (k + b->passes[1].stageCount)) - 1) & ~first;
  if (b->texCoordMask == want || b->stages.stageCount <= k) return;
  // One set lives outside the first pass (the pass builder allows no more).
  SwapExtraSet(c, b, k);
  b->texCoordMask = want;
}

uint32_t TextureTarget(VxD3dContext* c, VxD3dTexture* t) {
  PixelView colour, depth;
  if (t->video->IsLost() && c->display->Restore(t->video) != GfxResult::Ok) return 0;
  GfxResult r = c->display->Lock(t->video, plat::gfx::LockAccess::ReadWrite, &colour);
  if (r != GfxResult::Ok) return Report(VxD3dDisplayResultCode(r));
  c->display->Unlock(t->video);
  if (t->depth) {
    r = c->display->Lock(t->depth, plat::gfx::LockAccess::ReadWrite, &depth);
    if (r != GfxResult::Ok) return Report(VxD3dDisplayResultCode(r));
    c->display->Unlock(t->depth);
  }
  if (!c->device3d->SetRenderTarget(colour, t->depth ? &depth : nullptr))
    return Report(vxD3DERR_UNSUPPORTED_FORMAT);
  return 1;
}

void DrawStencilVolumes(VxD3dContext* c, VxD3dBatchList* list) {
  plat::gfx::RenderState& rs = c->device3d->State();
  VxD3dStateCache* k = c->stateCache;
  SetZWrite(c, 0);
  rs.stencilEnable = true;
  for (VxD3dBatch* b = list->first; b; b = b->next) {
    CountBatch(c, b);
    Render(c, vxD3DRS_STENCIL_FUNC, vxD3DCMP_ALWAYS);
    // Nothing reaches the colour buffer while the volume marks the stencil.
    c->stateCache->alphaBlend = 0;
    SetAlphaBlend(c, 1);
    SetBlendFactors(c, vxD3D_BLEND_ZERO, vxD3D_BLEND_ONE);
    SetStageOps(c, 0, vxD3D_TOP_DISABLE, vxD3D_TOP_DISABLE);
    k->blendMode = vxD3D_PASS_UNKNOWN;
    k->stageCount = 0;
    for (VxD3dPassStage& s : k->stages)
      s = {vxD3D_PASS_UNKNOWN, vxD3D_PASS_UNKNOWN, vxD3D_PASS_UNKNOWN};
    rs.stencilRef = 1;
    SetCull(c, vxD3DCULL_CW);
    DrawOnce(c, b);
    rs.stencilRef = 0;
    SetCull(c, vxD3DCULL_CCW);
    DrawOnce(c, b);
    rs.stencilRef = 1;
    Render(c, vxD3DRS_STENCIL_FUNC, vxD3DCMP_EQUAL);
    // The emulation of a device without cull control expects its clockwise culling.
    if (!c->caps->cullControl) SetCull(c, vxD3DCULL_CW);
    VxD3dDrawBatch(c, b, 0);
  }
  SetZWrite(c, 1);
  rs.stencilEnable = false;
  Render(c, vxD3DRS_STENCIL_FUNC, vxD3DCMP_ALWAYS);
  // Culling goes back to what the device held for the batches that follow.
  // (With cull control the next state block sets the batch's own mode again.)
  if (c->caps->cullControl)
    k->applied.words[vxD3DSB_CULL] = vxD3D_STATE_UNKNOWN;
  else
    SetCull(c, vxD3DCULL_CW);
}

}  // namespace

void VxD3dApplyPass(VxD3dContext* c, const VxD3dPass& pass, uint32_t alphaSwitch) {
  VxD3dStateCache* k = c->stateCache;
  if (pass.blendMode >= vxD3D_BLEND_MODE_COUNT) return;
  const VxD3dBlendModeRow& row = vxD3dBlendModes[pass.blendMode];
  const uint32_t on = row.kind == 0 ? 1u : row.kind == 1 ? (alphaSwitch ? 1u : 0u) : 0u;
  SetAlphaBlend(c, on);
  if (on && k->blendMode != pass.blendMode) {
    SetBlendFactors(c, row.source, row.destination);
    k->blendMode = pass.blendMode;
  }
  const uint32_t n = pass.stageCount > 2 ? 2 : pass.stageCount;
  for (uint32_t i = 0; i < n; ++i) {
    const VxTextureStage& s = pass.stages[i];
    VxD3dPassStage& kc = k->stages[i];
    const bool fresh = i >= k->stageCount;
    if ((fresh || kc.operation != s.operation) && s.operation < vxD3D_STAGE_OP_COUNT) {
      SetStageOps(c, i, vxD3dStageOps[s.operation].colour, vxD3dStageOps[s.operation].alpha);
      kc.operation = s.operation;
    }
    if (fresh || kc.argument1 != s.argument1 || kc.argument2 != s.argument2) {
      SetStageAddress(c, i, s.argument1, s.argument2);
      kc.argument1 = s.argument1;
      kc.argument2 = s.argument2;
    }
  }
  // A forgotten cache says 0 stages but holds no disabled stage: the stage after the pass
  // is disabled whenever the cache does not know it so.
  if (k->stageCount != n || (n < 2 && k->stages[n].operation != kStageDisabled)) {
    if (n < 2) {
      SetStageOps(c, n, vxD3D_TOP_DISABLE, vxD3D_TOP_DISABLE);
      k->stages[n].operation = kStageDisabled;
    }
    k->stageCount = n;
  }
}

void VxD3dDrawBatch(VxD3dContext* c, VxD3dBatch* b, uint32_t p) {
  if (!b || b->tag != vxD3D_BATCH_TAG || p >= b->passCount || p > 1) return;
  b->pass = p;
  const VxD3dPass& pass = b->passes[p];
  const uint32_t before = p == 0 ? 0 : b->passes[0].stageCount;
  uint32_t alpha = b->needsBlending ? 1 : 0;
  for (uint32_t i = 0; i < 2; ++i) {
    VxD3dTexture* t = nullptr;
    if (i < pass.stageCount && before + i < b->textureCount) t = b->textures[before + i];
    // A texture unloaded since the batch was recorded is drawn as none.
    if (t && t->tag != vxD3D_TEXTURE_TAG) t = nullptr;
    if (i < pass.stageCount || i == 0) VxD3dSetTexture(c, i, t);
    if (t && (t->flags & vxD3DTEX_ALPHA)) alpha = 1;
  }
  VxD3dApplyStateBlock(c, &b->state);
  VxD3dApplyPass(c, pass, alpha);
  PlaceSets(c, b, p);
  DrawCulled(c, b);
}

uint32_t VxD3dSceneBegin(VxD3dContext* c, VxD3dSceneBuffer* s) {
  VxD3dTexture* t = VxD3dTextureFromHandle(c, s->target);
  if (t && !(t->flags & vxD3DTEX_RENDER_TARGET)) t = nullptr;
  plat::gfx::Surface* want = t ? t->video : nullptr;
  if (want != c->renderTarget) {
    const uint32_t ok = t ? TextureTarget(c, t) : VxD3dBindTarget(c);
    if (!ok) return 0;
    c->renderTarget = want;
  }
  if (!t) {
    if (!VxD3dRestoreSurfaces(c)) return 0;
    // The lock waits for the previous frame.
    PixelView v;
    if (c->display->Lock(c->backBuffer, plat::gfx::LockAccess::ReadOnly, &v) == GfxResult::Ok)
      c->display->Unlock(c->backBuffer);
  } else if (t->video->IsLost() && c->display->Restore(t->video) != GfxResult::Ok) {
    return 0;
  }
  // The device's scene begins before the clear (both fail alike, only without a target): a
  // clear within it is held with the frame's draws and done tile by tile by the threads that
  // draw them, instead of by this thread alone beforehand.
  if (!c->device3d->BeginScene()) return Report(vxD3DERR_GENERIC);
  if (s->flags) {
    uint32_t clear = 0;
    if (s->flags & 1) clear |= plat::gfx::ClearTarget;
    if (c->caps->hasDepthBuffer && (s->flags & 2)) clear |= plat::gfx::ClearDepth;
    if (c->device3d->HasStencil()) clear |= plat::gfx::ClearStencil;
    if (clear) {
      plat::gfx::Viewport v = c->device3d->GetViewport();
      v.x = v.y = 0;
      v.width = int32_t(c->width);
      v.height = int32_t(c->height);
      c->device3d->SetViewport(v);
      if (!c->device3d->Clear(clear)) {
        c->device3d->EndScene();
        return Report(vxD3DERR_GENERIC);
      }
    }
  }
  return 1;
}

void VxD3dOrderGroups(VxD3dSceneBuffer* s) {
  // Insertion sort of the short list; equal priorities keep their order.
  VxD3dBatchGroup* sorted = nullptr;
  VxD3dBatchGroup* g = s->groups.groups;
  while (g) {
    VxD3dBatchGroup* next = g->next;
    VxD3dBatchGroup** at = &sorted;
    while (*at && (*at)->priority <= g->priority) at = &(*at)->next;
    g->next = *at;
    *at = g;
    g = next;
  }
  s->groups.groups = sorted;
}

void VxD3dDrawSceneOnce(VxD3dContext* c, VxD3dSceneBuffer* s) {
  if (!VxD3dSceneBegin(c, s)) return;
  for (VxD3dBatchGroup* g = s->groups.groups; g; g = g->next) {
    if (g->opaque.first || g->blended.first) {
      // Each pass walk counts every batch of the lists, whether it has that pass or not.
      for (uint32_t p = 0; p < 2; ++p) {
        for (VxD3dBatch* b = g->opaque.first; b; b = b->next) {
          CountBatch(c, b);
          VxD3dDrawBatch(c, b, p);
        }
        for (VxD3dBatch* b = g->blended.first; b; b = b->next) {
          CountBatch(c, b);
          VxD3dDrawBatch(c, b, p);
        }
      }
    }
    if (c->device3d->HasStencil() && g->stencil.first) DrawStencilVolumes(c, &g->stencil);
  }
  if (!c->device3d->EndScene()) Report(vxD3DERR_GENERIC);
  VxD3dImageDrawLayer(c, c->presentMode);
  if (!c->renderTarget && (s->flags & 4) && c->present) c->present(c);
}
