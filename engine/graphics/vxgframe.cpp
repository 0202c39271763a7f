// The geometry frame kind (2) and the clump operations that reach every mesh of every
// geometry frame.
#include <cstring>

#include "engine/core/vxbio.h"
#include "engine/core/vxbytes.h"
#include "engine/core/vxcommon.h"
#include "engine/core/vxmem.h"
#include "engine/graphics/vxclump.h"
#include "engine/graphics/vxframe.h"
#include "engine/graphics/vxgeometry.h"
#include "engine/graphics/vxgeomserver.h"

namespace {

// State shared by all geometry frames. The open and close messages change both members together,
// so the pool exists exactly while opened is true.
struct GeometryKind {
  bool opened = false;
  VxMemManager* pool = nullptr;
} g;

// Null for a null frame or one of another kind, so handler cases need one test for both. The cast
// relies on the common frame part lying at the start of the geometry frame.
VxGeometryFrame* AsGeometryFrame(VxFrame* f) {
  return f && f->kind == vxFRAME_KIND_GEOMETRY ? reinterpret_cast<VxGeometryFrame*>(f) : nullptr;
}

// The box holds its maximum in elements 0 to 2 and its minimum in 3 to 5. All eight corners are
// transformed, since after a rotation any of them may be the outermost. The bits of the corner
// number choose the sides: corner 5 takes high x, low y and high z.
void GrowBox(const VxGeometry* geo, const VxMatrix* world, float* box) {
  const VxVector& lo = geo->bounds.min;
  const VxVector& hi = geo->bounds.max;
  for (int corner = 0; corner < 8; ++corner) {
    VxVector p{corner & 1 ? hi.x : lo.x, corner & 2 ? hi.y : lo.y, corner & 4 ? hi.z : lo.z};
    VxTransformPointInPlace(&p, world);
    const float v[3] = {p.x, p.y, p.z};
    for (int k = 0; k < 3; ++k) {
      if (v[k] < box[3 + k]) box[3 + k] = v[k];
      if (v[k] > box[k]) box[k] = v[k];
    }
  }
}

// A source without geometry succeeds and leaves the target as it was. The copy is made before the
// target's geometry is released, so a failed copy changes nothing.
intptr_t GiveCopy(VxGeometryFrame* from, VxGeometryFrame* to) {
  if (!from->geometry) return 1;
  VxGeometry* copy = VxGeometryCopy(from->geometry);
  if (!copy) return 0;
  VxGeometryDestroy(&to->geometry);
  to->geometry = copy;
  return 1;
}

// The walk takes a plain function pointer, which a capturing lambda cannot become, so the callable
// travels through the context argument. A geometry shared by several frames is visited once for
// each of them.
template <typename Fn>
int ForAllGeometries(VxClump* clump, Fn fn) {
  struct Ctx {
    Fn* fn;
  } ctx{&fn};
  return VxClumpForAllFrames(
      clump,
      [](VxFrame* f, void* a, void*) {
        VxGeometryFrame* gf = AsGeometryFrame(f);
        if (gf && gf->geometry) (*static_cast<Ctx*>(a)->fn)(gf->geometry);
        return int(vxWALK_CONTINUE);
      },
      &ctx, nullptr);
}

}  // namespace

VxMemManager* VxGeometryFrameGetPool() { return g.pool; }

// The meaning of a, b and the result depends on the message. Creation returns the new frame as an
// integer; other messages return 0 for failure, and unknown ones succeed.
intptr_t VxGeometryFrameHandler(VxFrame* frame, uint32_t message, void* a, void* b) {
  VxGeometryFrame* f = AsGeometryFrame(frame);
  switch (message) {
    case vxFRAMEMSG_OPEN:
      if (!g.opened) {
        g.pool = VX_MEM_MANAGER_CREATE(sizeof(VxGeometryFrame), 20, "geometry frames list");
        if (!g.pool) return 0;
        g.opened = true;
      }
      return 1;
    case vxFRAMEMSG_CLOSE:
      // Nothing here releases the geometry of frames still in the pool, so they have to be
      // destroyed before this message.
      if (g.opened) {
        VxMemManagerDestroy(g.pool);
        g.pool = nullptr;
        g.opened = false;
      }
      return 1;
    case vxFRAMEMSG_CREATE: {
      if (!g.opened) return 0;
      auto* n = static_cast<VxGeometryFrame*>(VxMemManagerAllocate(g.pool));
      if (!n) return 0;
      // Clearing gives the frame no geometry and kind 0. Until the caller sets the kind,
      // AsGeometryFrame does not accept it.
      std::memset(n, 0, sizeof *n);
      return reinterpret_cast<intptr_t>(n);
    }
    case vxFRAMEMSG_DESTROY:
      if (!f || !g.opened) return 0;
      if (f->geometry) VxGeometryDestroy(&f->geometry);
      return VxMemManagerFree(g.pool, f);
    case vxFRAMEMSG_RENDER:
    case vxFRAMEMSG_RENDER2:
      if (!f) return 0;
      return f->geometry ? VxFrameRenderGeometry(f->geometry, &frame->world) : 1;
    case vxFRAMEMSG_CLONE_SHARE: {
      VxGeometryFrame* to = AsGeometryFrame(static_cast<VxFrame*>(a));
      if (!f || !to) return 0;
      if (frame->kindFlags & vxFRAMEKIND_COPY_ON_CLONE) return GiveCopy(f, to);
      // Both frames then refer to one geometry, each with its own reference. Unlike GiveCopy, an
      // empty source leaves the target empty too.
      if (f->geometry) VxGeometryAddRef(f->geometry);
      VxGeometryDestroy(&to->geometry);
      to->geometry = f->geometry;
      return 1;
    }
    case vxFRAMEMSG_SET_DATA: {
      auto* geo = static_cast<VxGeometry*>(a);
      if (!f || !geo) return 0;
      VxGeometryCheck(geo);
      // The new reference is taken before the old one is dropped; otherwise setting the geometry
      // the frame already holds could free it.
      VxGeometryAddRef(geo);
      VxGeometryDestroy(&f->geometry);
      f->geometry = geo;
      return 1;
    }
    case vxFRAMEMSG_CLONE_COPY: {
      VxGeometryFrame* to = AsGeometryFrame(static_cast<VxFrame*>(a));
      return f && to ? GiveCopy(f, to) : 0;
    }
    case vxFRAMEMSG_MATERIAL_UPDATE:
      if (f && f->geometry && a) VxGeometryUpdateMaterials(f->geometry, *static_cast<uint32_t*>(a));
      return 1;
    case vxFRAMEMSG_ADD_TO_BOX:
      if (!f || !a || !b) return 0;
      // The flag is only ever set, never cleared, so the caller has to zero it before the first
      // frame. A frame without geometry leaves box and flag alone.
      if (f->geometry) {
        GrowBox(f->geometry, &frame->world, static_cast<float*>(a));
        *static_cast<uint32_t*>(b) = 1;
      }
      return 1;
    case vxFRAMEMSG_STREAM_SIZE: {
      if (!f || !a) return 0;
      uint32_t n = 0;
      if (!f->geometry) {
        *static_cast<uint32_t*>(a) = 4;
        return 1;
      }
      // The extra 4 bytes are the size word that the write message puts before the chunk.
      if (!VxBioGetChunkSize(&n, vxGEOMETRY_CHUNK_ID, f->geometry, nullptr)) return 0;
      *static_cast<uint32_t*>(a) = 4 + n;
      return 1;
    }
    case vxFRAMEMSG_STREAM_WRITE: {
      auto* s = static_cast<VxStream*>(a);
      if (!f || !s) return 0;
      // A frame without geometry stores a block size of 0 and nothing after it; a real
      // geometry block is never empty.
      if (!f->geometry) return VxStreamWriteU32(s, 0);
      return VxStreamWriteU32(s, VxGeometryGetBlockSize(f->geometry)) &&
             VxBioWriteChunk(s, vxGEOMETRY_CHUNK_ID, f->geometry, nullptr);
    }
    case vxFRAMEMSG_STREAM_READ: {
      auto* s = static_cast<VxStream*>(a);
      if (!f || !s) return 0;
      uint32_t stored;
      // The stored block size was computed by the format's layout; the geometry reader sizes
      // its block from the counts it reads.
      if (!VxBioReadLong(s, &stored)) return 0;
      if (stored == 0) {
        VxGeometryDestroy(&f->geometry);
        return 1;
      }
      // The new geometry is read completely before the old one is released, so a failed read
      // leaves the frame as it was.
      VxGeometry* geo = nullptr;
      if (!VxGeometryReadOneBlock(s, &geo) || !geo) return 0;
      VxGeometryDestroy(&f->geometry);
      f->geometry = geo;
      return 1;
    }
    default:
      return 1;
  }
}

int VxClumpSetLightingMode(VxClump* clump, uint32_t mode, uint32_t period) {
  if (!clump) return 0;
  return ForAllGeometries(clump,
                          [&](VxGeometry* geo) { VxGeometrySetLightingMode(geo, mode, period); });
}

int VxClumpSetRenderPriority(VxClump* clump, uint32_t priority) {
  if (!clump) return 0;
  return ForAllGeometries(clump,
                          [&](VxGeometry* geo) { VxGeometrySetRenderPriority(geo, priority); });
}

// The colours are overwritten in the geometry itself, so other frames sharing it change as well.
// Meshes without a colour array are skipped and do not gain one.
int VxClumpSetVertexColor(VxClump* clump, uint32_t colour) {
  if (!clump) return 0;
  return ForAllGeometries(clump, [&](VxGeometry* geo) {
    for (uint32_t m = 0; m < geo->meshCount; ++m) {
      VxMesh& mesh = geo->meshes[m];
      if (!mesh.colours) continue;
      for (uint32_t v = 0; v < mesh.vertexCount; ++v) mesh.colours[v] = colour;
    }
  });
}
