/*
 * Turns a request's triangles into screen-space vertices in the driver's locks. Draw opens the
 * batch, skips triangles with bad indices or the wrong facing, hands the rest to one of two
 * triangle clippers and fans the polygon that comes back. The clippers work in the shared state g:
 * two lists of vertex pointers swap roles after each plane, and new vertices come from a small
 * pool that starts afresh with each triangle. The driver and viewport must be set before drawing,
 * and calls must not overlap.
 */
#include "engine/graphics/vxclipper.h"

#include <cmath>
#include <cstring>

#include "engine/core/vxassert.h"

namespace {

// A triangle gains at most one vertex per plane (9 after six planes) but a plane may make two
// new records, so the pool holds two per plane.
constexpr uint32_t kMaxPolygon = 12;
constexpr uint32_t kPoolSize = 16;

// The driver and viewport are kept as pointers and must outlive the drawing. The pool, the lists
// and texSets hold one triangle's work and are overwritten by the next.
struct ClipperState {
  VxHLDriver* driver = nullptr;
  uint32_t mirror = 0;
  VxVector eye{};
  const VxHLDViewport* viewport = nullptr;
  uint32_t texSets = 0;
  VxClipVertex pool[kPoolSize];
  uint32_t poolUsed = 0;
  VxClipVertex* lists[2][kMaxPolygon];
  uint32_t current = 0;
};

ClipperState g;

// Tests the sign bit, not v < 0, so -0 counts as negative.
inline uint32_t Neg(float v) { return std::signbit(v) ? 1u : 0u; }

// With x = 5 and z = 4, z - x is -1 and gives X_HIGH. With x equal to z the difference is +0 and
// the vertex is inside.
uint32_t XBits(float x, float z) { return Neg(x) * vxCLIP_X_LOW | Neg(z - x) * vxCLIP_X_HIGH; }
uint32_t YBits(float y, float z) { return Neg(y) * vxCLIP_Y_LOW | Neg(z - y) * vxCLIP_Y_HIGH; }

// The camera-space planes, in the order a polygon is clipped against them.
enum class Plane { Near, Far, YLow, YHigh, XLow, XHigh };
// The viewport's edges for screen-space meshes.
enum class Edge { Top, Bottom, Left, Right };

// Null when the pool is spent. Vertices dropped by later planes are not taken back until the next
// triangle resets the pool.
VxClipVertex* NewVertex() {
  VX_ASSERT(g.poolUsed <= kPoolSize);
  if (g.poolUsed >= kPoolSize) return nullptr;
  return &g.pool[g.poolUsed++];
}

uint32_t Channel(uint32_t word, int shift) { return (word >> shift) & 0xFF; }

// The crossing of an edge as a fraction of it. Signed zeros put both ends on the plane with
// opposite outcodes (0 / 0): the crossing is then the first end. Rounding never leaves [0, 1].
float Crossing(float num, float den) {
  float t = num / den;
  // The negated test also catches NaN, which fails each comparison.
  if (!(t >= 0.f)) return 0.f;
  return t > 1.f ? 1.f : t;
}

// One plane over the polygon in lists[current]; the result goes to the other list.
uint32_t ClipPlane(uint32_t n, uint32_t bit, Plane kind) {
  // Walks the edges p to c, beginning with the one that closes the polygon. An inside p is copied,
  // and an edge whose ends differ adds a vertex after it, so the winding is kept. One corner of
  // three outside gives a quad: two corners and two new vertices.
  VX_ASSERT(n >= 3 && n <= kMaxPolygon && g.current < 2);
  VxClipVertex** in = g.lists[g.current];
  VxClipVertex** out = g.lists[g.current ^ 1];
  const VxHLDViewport* vp = g.viewport;
  uint32_t m = 0;
  VxClipVertex* p = in[n - 1];
  for (uint32_t i = 0; i < n; ++i) {
    VxClipVertex* c = in[i];
    bool pIn = (p->outcode & bit) == 0;
    bool cIn = (c->outcode & bit) == 0;
    if (pIn && m < kMaxPolygon) out[m++] = p;
    if (pIn != cIn) {
      VxClipVertex* v = NewVertex();
      // The caller stops on 0 with its count still 0, so the triangle is dropped whole, not drawn
      // in part.
      if (!v || m >= kMaxPolygon) return 0;
      float t = 0.f;
      switch (kind) {
        case Plane::Near:
        case Plane::Far: {
          float plane = kind == Plane::Near ? vp->nearDist : vp->farDist;
          t = Crossing(plane - p->cz, c->cz - p->cz);
          v->cz = plane;
          v->cx = p->cx + t * (c->cx - p->cx);
          v->cy = p->cy + t * (c->cy - p->cy);
          // The new vertex keeps its own plane's bit as a mark for Project. Its side bits are
          // worked out afresh, because it may lie outside the planes clipped next.
          v->outcode = (kind == Plane::Near ? vxCLIP_NEAR : vxCLIP_FAR) | YBits(v->cy, v->cz) |
                       XBits(v->cx, v->cz);
          break;
        }
        case Plane::YLow:
          t = Crossing(p->cy, p->cy - c->cy);
          v->cy = 0.f;
          v->cx = p->cx + t * (c->cx - p->cx);
          v->cz = p->cz + t * (c->cz - p->cz);
          v->outcode =
              (p->outcode & ~(vxCLIP_X_BITS | vxCLIP_Y_HIGH)) | vxCLIP_Y_LOW | XBits(v->cx, v->cz);
          break;
        case Plane::YHigh:
          // With d = y' - z, the crossing is dp / (dp - dc). For p with y' = 6, z = 4 and c with
          // y' = 2, z = 8 that is 2 / (6 + 2) = 0.25, which makes z = 5 and y' = 5.
          t = Crossing(p->cy - p->cz, (c->cz - c->cy) + (p->cy - p->cz));
          v->cz = p->cz + t * (c->cz - p->cz);
          v->cy = v->cz;
          v->cx = p->cx + t * (c->cx - p->cx);
          v->outcode =
              (p->outcode & ~(vxCLIP_X_BITS | vxCLIP_Y_LOW)) | vxCLIP_Y_HIGH | XBits(v->cx, v->cz);
          break;
        case Plane::XLow:
          t = Crossing(p->cx, p->cx - c->cx);
          v->cx = 0.f;
          v->cy = p->cy + t * (c->cy - p->cy);
          v->cz = p->cz + t * (c->cz - p->cz);
          // The y bits of p stay, though the new point may not lie on p's y plane. The added x bit
          // keeps Project from treating it as a vertex on a y plane alone.
          v->outcode = (p->outcode & ~vxCLIP_X_HIGH) | vxCLIP_X_LOW;
          break;
        case Plane::XHigh:
          t = Crossing(p->cx - p->cz, (c->cz - c->cx) + (p->cx - p->cz));
          v->cz = p->cz + t * (c->cz - p->cz);
          v->cx = v->cz;
          v->cy = p->cy + t * (c->cy - p->cy);
          v->outcode = (p->outcode & ~vxCLIP_X_LOW) | vxCLIP_X_HIGH;
          break;
      }
      // Fills in texture coordinates and colours; the screen position and rhw stay stale until
      // Project.
      VxClipInterpolate(v, t, p, c, g.texSets);
      out[m++] = v;
    }
    p = c;
  }
  g.current ^= 1;
  return m >= 3 ? m : 0;
}

// One viewport edge over the polygon of a screen-space mesh.
uint32_t ClipPlane2D(uint32_t n, uint32_t bit, Edge kind) {
  // The same walk as ClipPlane, but on positions already on the screen, so x, y, z and rhw are
  // interpolated directly and no projection follows.
  VX_ASSERT(n >= 3 && n <= kMaxPolygon && g.current < 2);
  VxClipVertex** in = g.lists[g.current];
  VxClipVertex** out = g.lists[g.current ^ 1];
  const VxHLDViewport* vp = g.viewport;
  uint32_t m = 0;
  VxClipVertex* p = in[n - 1];
  for (uint32_t i = 0; i < n; ++i) {
    VxClipVertex* c = in[i];
    bool pIn = (p->outcode & bit) == 0;
    bool cIn = (c->outcode & bit) == 0;
    if (pIn && m < kMaxPolygon) out[m++] = p;
    if (pIn != cIn) {
      VxClipVertex* v = NewVertex();
      if (!v || m >= kMaxPolygon) return 0;
      float t;
      if (kind == Edge::Top || kind == Edge::Bottom) {
        float edge = kind == Edge::Top ? vp->top : vp->bottom;
        // For a top edge at 0, p at y = -10 and c at y = 30, the fraction is 10 / 40 = 0.25.
        t = Crossing(edge - p->y, c->y - p->y);
        v->y = edge;
        v->x = p->x + t * (c->x - p->x);
        // Compared, not sign bits: a new vertex at -0 on a left edge at 0 is inside.
        v->outcode = (kind == Edge::Top ? vxCLIP_Y_LOW : vxCLIP_Y_HIGH) |
                     (v->x - vp->left < 0.f ? vxCLIP_X_LOW : 0u) |
                     (vp->right - v->x < 0.f ? vxCLIP_X_HIGH : 0u);
      } else {
        float edge = kind == Edge::Left ? vp->left : vp->right;
        t = Crossing(edge - p->x, c->x - p->x);
        v->x = edge;
        v->y = p->y + t * (c->y - p->y);
        v->outcode = kind == Edge::Left ? (p->outcode & ~vxCLIP_X_HIGH) | vxCLIP_X_LOW
                                        : (p->outcode & ~vxCLIP_X_LOW) | vxCLIP_X_HIGH;
      }
      v->z = p->z + t * (c->z - p->z);
      v->rhw = p->rhw + t * (c->rhw - p->rhw);
      // Pool records are reused, so these are cleared rather than left with an older triangle's
      // values.
      v->cx = v->cy = v->cz = 0.f;
      VxClipInterpolate(v, t, p, c, g.texSets);
      out[m++] = v;
    }
    p = c;
  }
  g.current ^= 1;
  return m >= 3 ? m : 0;
}

// Maps x' from 0..z to left..left + width, and y' likewise. With left 0, width 640, x' = 1 and z =
// 4, x is 160. The division by z is why this must follow the near clip.
void Project(VxClipVertex* v) {
  const VxHLDViewport* vp = g.viewport;
  float rhw = 1.f / v->cz;
  v->rhw = rhw;
  // A vertex on one plane alone takes that plane's screen value exactly.
  uint32_t xo = v->outcode & vxCLIP_X_BITS;
  v->x = xo == vxCLIP_X_LOW    ? vp->left
         : xo == vxCLIP_X_HIGH ? vp->right
                               : rhw * vp->width * v->cx + vp->left;
  uint32_t yo = v->outcode & vxCLIP_XY_BITS;
  v->y = yo == vxCLIP_Y_LOW    ? vp->top
         : yo == vxCLIP_Y_HIGH ? vp->bottom
                               : rhw * vp->height * v->cy + vp->top;
  // All bits are compared because a side-plane vertex can inherit NEAR or FAR from the edge's
  // first end without lying on that plane. Its depth then comes from the formula.
  uint32_t zo = v->outcode & vxCLIP_ALL_BITS;
  v->z = zo == vxCLIP_NEAR  ? 0.01f
         : zo == vxCLIP_FAR ? 0.99f
                            : vp->depthScale * rhw + vp->depthOffset;
  // Fog depends on depth, so the blended alpha gives way to one looked up at the new z.
  v->specular = (v->specular & 0x00FFFFFFu) | (VxClipFogAlpha(vp, v->cz) << 24);
}

// Must come before culling, which already uses the indices to read vertices.
bool ValidTriangle(const VxClipRequest* r, const uint16_t* idx) {
  return idx[0] < r->vertexCount && idx[1] < r->vertexCount && idx[2] < r->vertexCount;
}

// Screen also selects the 2D clipper in Draw.
enum class Cull { Normals, Winding, None, Screen };

bool Kept(const VxClipRequest* r, uint32_t tri, const uint16_t* idx, Cull cull) {
  if (cull == Cull::Normals) {
    if (!r->positions || !r->triangleNormals) return true;
    const VxVector& n = r->triangleNormals[tri];
    const VxVector& p = r->positions[idx[0]];
    // Positive when the face points away from the eye. With the eye at the origin, a corner at (0,
    // 0, 5) and a normal of (0, 0, -1), d is -5 and the triangle is kept.
    float d = (p.x - g.eye.x) * n.x + (p.y - g.eye.y) * n.y + (p.z - g.eye.z) * n.z;
    return d <= 0.f;
  }
  if (cull == Cull::Winding) {
    const VxClipVertex& P = r->vertices[idx[0]];
    const VxClipVertex& Q = r->vertices[idx[1]];
    const VxClipVertex& R = r->vertices[idx[2]];
    // The sign of P . (Q x R) tells on which side of the triangle the camera's origin lies;
    // nothing is divided by z, so corners behind the near plane are no trouble. P (0, 0, 1), Q (1,
    // 0, 1) and R (0, 1, 1) give 1: dropped normally, kept with mirror set, as mirroring reverses
    // the winding.
    float x = Q.cy * R.cz - Q.cz * R.cy;
    float y = Q.cz * R.cx - Q.cx * R.cz;
    float z = Q.cx * R.cy - Q.cy * R.cx;
    float s = P.cx * x + P.cy * y + P.cz * z;
    return g.mirror ? s >= 0.f : s <= 0.f;
  }
  return true;
}

// Strides are in bytes, so the step is made on a byte pointer.
template <typename T>
T* At(T* base, uint32_t stride, uint32_t i) {
  return reinterpret_cast<T*>(reinterpret_cast<uint8_t*>(base) + size_t(stride) * i);
}

// The index counts from the start of the current lock. Positions are required; other streams are
// skipped when null.
void WriteVertex(const VxVertexLock& lock, uint32_t i, const VxClipVertex* v, uint32_t texSets) {
  float* pos = At(lock.positions, lock.positionStride, i);
  pos[0] = v->x;
  pos[1] = v->y;
  pos[2] = v->z;
  if (lock.rhw) *At(lock.rhw, lock.rhwStride, i) = v->rhw;
  if (lock.diffuse) *At(lock.diffuse, lock.diffuseStride, i) = v->diffuse;
  if (lock.specular) *At(lock.specular, lock.specularStride, i) = v->specular;
  if (texSets > 0 && lock.texCoords0) {
    float* t = At(lock.texCoords0, lock.texCoordStride0, i);
    t[0] = v->u0;
    t[1] = v->v0;
  }
  if (texSets > 1 && lock.texCoords1) {
    float* t = At(lock.texCoords1, lock.texCoordStride1, i);
    t[0] = v->u1;
    t[1] = v->v1;
  }
}

void Widen(VxBatchBounds* b, const VxClipVertex* v) {
  if (v->x < b->minX) b->minX = v->x;
  if (v->x > b->maxX) b->maxX = v->x;
  if (v->y < b->minY) b->minY = v->y;
  if (v->y > b->maxY) b->maxY = v->y;
  if (v->z < b->minZ) b->minZ = v->z;
  if (v->z > b->maxZ) b->maxZ = v->z;
}

int Draw(const VxClipRequest* r, Cull cull) {
  if (!g.driver || !g.driver->table || !g.viewport || !r || !r->desc) return 0;
  if (r->triangleCount && (!r->vertices || !r->indices)) return 0;
  VxHLDriverFuncTable* table = g.driver->table;
  VxDriverContext ctx = g.driver->context;
  VxVertexLock lock{};
  if (!table->DrawPrimitiveBegin(ctx, r->desc, &lock)) return 0;
  // A clip vertex holds two sets of texture coordinates, so further ones are not written.
  uint32_t texSets = r->desc->textureCount > 2 ? 2 : r->desc->textureCount;
  VxBatchBounds bounds{};
  bounds.two = 2;
  // An inverted box, so that the first vertex replaces every limit.
  bounds.minX = bounds.minY = bounds.minZ = INFINITY;
  bounds.maxX = bounds.maxY = bounds.maxZ = -INFINITY;
  bool translucent = lock.translucent != 0;
  bool any = false;
  uint32_t written = 0;
  for (uint32_t tri = 0; tri < r->triangleCount; ++tri) {
    const uint16_t* idx = r->indices + 3 * size_t(tri);
    if (!ValidTriangle(r, idx)) continue;
    if (!Kept(r, tri, idx, cull)) continue;
    uint32_t n = 0;
    VxClipVertex** poly = nullptr;
    if (cull == Cull::Screen)
      VxClipTriangle2D(r->vertices, idx, texSets, &n, &poly);
    else
      VxClipTriangle(r->vertices, idx, texSets, &n, &poly);
    if (n < 3) continue;
    if (translucent) {
      for (uint32_t i = 0; i < n; ++i) Widen(&bounds, poly[i]);
      any = true;
    }
    // Each triangle shares poly[0]. A pentagon gives (0, 3, 4), (0, 2, 3) and (0, 1, 2), all with
    // the polygon's winding.
    for (uint32_t j = n - 2; j >= 1; --j) {
      // Room is checked for every emitted triangle: one polygon may fan into seven.
      if (lock.capacity < written + 3) {
        VxVertexLock next{};
        // The test comes before a triangle's first vertex, so no triangle is split between locks.
        // With a capacity of 8, two triangles fit and the third finds 8 < 9. Counting restarts at
        // 0 in the new lock.
        if (!table->DrawPrimitiveContinue(ctx, &lock, written, &next)) return 0;
        lock = next;
        written = 0;
        if (lock.capacity < 3) {
          // A lock that cannot take one triangle: close the batch rather than overrun it.
          bounds.flags = 0;
          table->DrawPrimitiveEnd(ctx, &lock, &bounds, 0, 0);
          return 0;
        }
      }
      WriteVertex(lock, written++, poly[0], texSets);
      WriteVertex(lock, written++, poly[j], texSets);
      WriteVertex(lock, written++, poly[j + 1], texSets);
    }
  }
  bounds.flags = translucent ? uint32_t(vxBATCHBOUNDS_VALID) : 0u;
  // When no vertex was widened in, the limits are still infinite, so zeros are passed instead.
  if (!translucent || !any) {
    bounds.minX = bounds.maxX = bounds.minY = bounds.maxY = bounds.minZ = bounds.maxZ = 0.f;
  }
  table->DrawPrimitiveEnd(ctx, &lock, &bounds, written, 0);
  return 1;
}

}  // namespace

// The camera's position is copied, so a camera that moves needs another call before culling by
// normals. Without a camera the eye is the origin.
void VxClipSetDriver(VxHLDriver* driver, const VxMatrix* camera, uint32_t mirror) {
  g.driver = driver;
  g.mirror = mirror;
  g.eye = camera ? camera->pos : VxVector{0, 0, 0};
}

// A null driver is enough to make Draw answer 0; the viewport and eye stay as they are.
void VxClipReset() { g.driver = nullptr; }

void VxClipSetViewport(const VxHLDViewport* viewport) { g.viewport = viewport; }

// The table is indexed from the near distance: with nearDist 1 and fogScale 10, z = 3.5 gives
// entry 25.
uint32_t VxClipFogAlpha(const VxHLDViewport* vp, float z) {
  if (!vp->fogSwitch) return 255;
  if (z >= vp->fogEnd) return vp->fogTable[vxFOG_TABLE_SIZE - 1] >> 24;
  // Vertices before the near plane (clipped ones come close) would index before the table.
  float f = (z - vp->nearDist) * vp->fogScale;
  int32_t i = 0;
  // The limit is applied while f is still a float, because converting a value too large for
  // int32_t is undefined. NaN fails f > 0 and takes entry 0.
  if (f > 0.f) i = f >= float(vxFOG_TABLE_SIZE - 1) ? int32_t(vxFOG_TABLE_SIZE - 1) : int32_t(f);
  return vp->fogTable[i] >> 24;
}

void VxClipInterpolate(VxClipVertex* out, float t, const VxClipVertex* a, const VxClipVertex* b,
                       uint32_t texSets) {
  if (texSets > 0) {
    out->u0 = a->u0 + t * (b->u0 - a->u0);
    out->v0 = a->v0 + t * (b->v0 - a->v0);
  }
  if (texSets > 1) {
    out->u1 = a->u1 + t * (b->u1 - a->u1);
    out->v1 = a->v1 + t * (b->v1 - a->v1);
  }
  // The packed weight stays in 0..256 whatever t is (a NaN or huge t would not convert).
  int32_t k = t >= 0.f ? (t <= 1.f ? int32_t(std::nearbyint(256.f * t)) : 256) : 0;
  uint32_t diffuse = 0, specular = 0;
  // Each channel is blended as one brightness: diffuse below 255, or 256 plus specular at 255.
  // Diffuse 255 with specular 200 against diffuse 255 with specular 0 is 456 and 256. Halfway, the
  // halves 228 and 128 give 178, doubled to 356, which splits into diffuse 255 and specular 100.
  for (int shift = 0; shift <= 16; shift += 8) {
    uint32_t da = Channel(a->diffuse, shift), db = Channel(b->diffuse, shift);
    int32_t ea = int32_t(da < 255 ? da : 256 + Channel(a->specular, shift));
    int32_t eb = int32_t(db < 255 ? db : 256 + Channel(b->specular, shift));
    int32_t ha = ea >> 1, hb = eb >> 1;
    int32_t h = ha + (((hb - ha) * k) >> 8);
    int32_t v = 2 * h;
    int32_t d = v < 255 ? v : 255;
    int32_t s = v - 256;
    s = s < 0 ? 0 : s > 255 ? 255 : s;
    if (d < 0) d = 0;
    diffuse |= uint32_t(d) << shift;
    specular |= uint32_t(s) << shift;
  }
  // Alpha does not spill into the other word, so each top byte is blended by itself.
  auto alpha = [k](uint32_t wa, uint32_t wb) {
    int32_t x = int32_t(wa >> 24), y = int32_t(wb >> 24);
    int32_t r = x + (((y - x) * k) >> 8);
    r = r < 0 ? 0 : r > 255 ? 255 : r;
    return uint32_t(r) << 24;
  };
  out->diffuse = diffuse | alpha(a->diffuse, b->diffuse);
  out->specular = specular | alpha(a->specular, b->specular);
}

// Puts the triangle in the first list. False when it is done already: wholly inside (count 3)
// or wholly outside one plane (count 0); true, with its combined outcode, when planes cut it.
static bool StartTriangle(VxClipVertex* vertices, const uint16_t* indices, uint32_t texSets,
                          uint32_t* count, VxClipVertex*** list, uint32_t* orCode) {
  // Starting over here ends the life of the list returned for the previous triangle.
  g.texSets = texSets;
  g.poolUsed = 0;
  g.current = 0;
  VxClipVertex** in = g.lists[0];
  for (int i = 0; i < 3; ++i) in[i] = &vertices[indices[i]];
  *list = in;
  *orCode = in[0]->outcode | in[1]->outcode | in[2]->outcode;
  // A bit shared by all three corners puts the triangle wholly outside that plane. Corners outside
  // different planes share none and must be clipped, even if nothing remains.
  uint32_t andCode = in[0]->outcode & in[1]->outcode & in[2]->outcode;
  *count = 3;
  // The list now points at the caller's own vertices. Those with outcode 0 are not projected here,
  // so their screen fields must already be filled in.
  if (*orCode == 0) return false;
  *count = 0;
  return andCode == 0 && g.viewport;
}

void VxClipTriangle(VxClipVertex* vertices, const uint16_t* indices, uint32_t texSets,
                    uint32_t* count, VxClipVertex*** list) {
  uint32_t orCode;
  if (!StartTriangle(vertices, indices, texSets, count, list, &orCode)) return;
  uint32_t n = 3;
  auto recompute = [&]() {
    uint32_t o = 0;
    for (uint32_t i = 0; i < n; ++i) o |= g.lists[g.current][i]->outcode;
    return o;
  };
  if ((orCode & vxCLIP_NEAR) && !(n = ClipPlane(n, vxCLIP_NEAR, Plane::Near))) return;
  if ((orCode & vxCLIP_FAR) && !(n = ClipPlane(n, vxCLIP_FAR, Plane::Far))) return;
  // The near and far steps drop corners and add vertices with side bits of their own, so the old
  // combined code no longer fits. The y steps change the x bits in the same way.
  orCode = recompute();
  if ((orCode & vxCLIP_Y_LOW) && !(n = ClipPlane(n, vxCLIP_Y_LOW, Plane::YLow))) return;
  if ((orCode & vxCLIP_Y_HIGH) && !(n = ClipPlane(n, vxCLIP_Y_HIGH, Plane::YHigh))) return;
  orCode = recompute();
  if ((orCode & vxCLIP_X_LOW) && !(n = ClipPlane(n, vxCLIP_X_LOW, Plane::XLow))) return;
  if ((orCode & vxCLIP_X_HIGH) && !(n = ClipPlane(n, vxCLIP_X_HIGH, Plane::XHigh))) return;
  VxClipVertex** out = g.lists[g.current];
  // An outcode left at this point marks a vertex made by clipping; surviving corners have 0 and
  // keep their screen values.
  for (uint32_t i = 0; i < n; ++i)
    if (out[i]->outcode) Project(out[i]);
  *count = n;
  *list = out;
}

void VxClipTriangle2D(VxClipVertex* vertices, const uint16_t* indices, uint32_t texSets,
                      uint32_t* count, VxClipVertex*** list) {
  uint32_t orCode;
  if (!StartTriangle(vertices, indices, texSets, count, list, &orCode)) return;
  uint32_t n = 3;
  if ((orCode & vxCLIP_Y_LOW) && !(n = ClipPlane2D(n, vxCLIP_Y_LOW, Edge::Top))) return;
  if ((orCode & vxCLIP_Y_HIGH) && !(n = ClipPlane2D(n, vxCLIP_Y_HIGH, Edge::Bottom))) return;
  // Vertices made at the top and bottom edges have new x bits, so the code is gathered again.
  orCode = 0;
  for (uint32_t i = 0; i < n; ++i) orCode |= g.lists[g.current][i]->outcode;
  if ((orCode & vxCLIP_X_LOW) && !(n = ClipPlane2D(n, vxCLIP_X_LOW, Edge::Left))) return;
  if ((orCode & vxCLIP_X_HIGH) && !(n = ClipPlane2D(n, vxCLIP_X_HIGH, Edge::Right))) return;
  *count = n;
  *list = g.lists[g.current];
}

int VxClipDrawCullNormals(const VxClipRequest* request) { return Draw(request, Cull::Normals); }
int VxClipDrawCullWinding(const VxClipRequest* request) { return Draw(request, Cull::Winding); }
int VxClipDrawBothSides(const VxClipRequest* request) { return Draw(request, Cull::None); }
// Screen meshes are neither culled nor projected: x, y, z, rhw and the edge outcodes must be
// filled in beforehand.
int VxClipDrawScreen(const VxClipRequest* request) { return Draw(request, Cull::Screen); }
