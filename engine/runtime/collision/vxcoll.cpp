/*
 * Builds collision models, places them in the world and runs two kinds of test on them. A creator
 * fills the local shape, VxColModelSetMatrix computes the global one from it, and the tests
 * measure the global one, so a model has to be placed before it is tested. For two moving contours
 * the step is bisected for the moment of contact, the penetration is measured there, and the
 * answers go out through the bodies' callbacks. For spheres against meshes, working arrays shared
 * between calls hold the vertex distances, so VxColDetectSystemOpen must come first; the contacts
 * go to the caller's array.
 */
#include "engine/runtime/collision/vxcoll.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/core/vxbounds.h"
#include "engine/core/vxcommon.h"
#include "engine/core/vxmem.h"

namespace {

VxVector Add(VxVector a, VxVector b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
VxVector Sub(VxVector a, VxVector b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
VxVector Scale(VxVector a, float s) { return {a.x * s, a.y * s, a.z * s}; }
float Dot(VxVector a, VxVector b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
VxVector Cross(VxVector a, VxVector b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// Unit vector along v; false (v left as zero) when it has no length or no finite one, where a
// plain division would give NaN.
bool Normalise(VxVector v, VxVector* out) {
  float sq = Dot(v, v);
  // Written as a negated comparison so that a NaN fails it too. A tiny vector whose square
  // underflows to 0 and a huge one whose square overflows to infinity are both refused here.
  if (!(sq > 0.0f) || !std::isfinite(sq)) {
    *out = {0, 0, 0};
    return false;
  }
  *out = Scale(v, 1.0f / std::sqrt(sq));
  return true;
}

// Overwrites the record without freeing arrays it may hold, so a model in use has to go through
// VxColModelDestroy before it is created again or made the target of a copy.
void ClearModel(VxColModel* m, uint32_t kind) {
  std::memset(m, 0, sizeof *m);
  m->kind = kind;
  VxMatrixSetIdentity(&m->matrix);
  m->globalCentre = {vxCOLMODEL_UNPLACED, vxCOLMODEL_UNPLACED, vxCOLMODEL_UNPLACED};
}

// ---- contour intersection ------------------------------------------------------------------

bool SpheresOverlap(const VxColModel* a, const VxColModel* b) {
  // The distance includes y, so contours far apart in height are rejected here although the edge
  // test looks at x and z only. An unplaced model against a placed one gives an infinite square
  // and fails as well.
  VxVector d = Sub(a->globalCentre, b->globalCentre);
  float r = a->radius + b->radius;
  return r * r >= Dot(d, d);
}

// Each contour is closed: edge i runs from point i - 1 to point i, edge 0 from the last point.
bool EdgesCross(const VxColModel* a, const VxColModel* b) {
  const VxVector* pa = a->globalContour;
  const VxVector* pb = b->globalContour;
  for (uint32_t i = 0; i < a->count; ++i) {
    const VxVector& a0 = pa[i == 0 ? a->count - 1 : i - 1];
    for (uint32_t j = 0; j < b->count; ++j) {
      const VxVector& b0 = pb[j == 0 ? b->count - 1 : j - 1];
      if (VxSegmentsCrossXZ(&a0, &pa[i], &b0, &pb[j])) return true;
    }
  }
  // Only crossing edges count, so a contour lying wholly within the other gives false.
  return false;
}

// The kind is tested before the union is read, since local.contour means something only for a
// contour.
bool IsContour(const VxColModel* m) {
  return m && m->kind == vxCOLMODEL_CONTOUR && m->count > 0 && m->local.contour && m->globalContour;
}

// The deepest point of one contour's points cast along a direction out through the other's
// edges (only edges the ray leaves through count).
struct Penetration {
  bool found = false;
  float distance = 0;
  VxVector point{};
  VxVector normal{};
};

// Tries each point of one contour against each edge of the other and keeps the longest ray. The
// distance is in units of the direction's length, so the direction has to be a unit vector for it
// to be a depth.
Penetration Cast(const VxColModel* from, VxVector direction, const VxColModel* through) {
  Penetration p;
  const VxVector* edges = through->globalContour;
  for (uint32_t i = 0; i < from->count; ++i) {
    const VxVector& origin = from->globalContour[i];
    for (uint32_t j = 0; j < through->count; ++j) {
      const VxVector& e0 = edges[j == 0 ? through->count - 1 : j - 1];
      const VxVector& e1 = edges[j];
      float t = 0;
      if (!VxRayHitsSegmentXZ(&e0, &e1, &origin, &direction, &t) || !(t > 0.0f)) continue;
      // The longest exit wins, and of equal ones the first found stays.
      if (p.found && !(t > p.distance)) continue;
      p.found = true;
      p.distance = t;
      p.point = Add(origin, Scale(direction, t));
      // The edge turned a quarter in the plane. It faces outward when the outline was given from
      // high z to low: the edge from (-1, 1) to (-1, -1) in (x, z) gives (-2, 0, 0), which
      // normalises to -x, away from a contour centred on the origin.
      Normalise({e1.z - e0.z, 0.0f, -(e1.x - e0.x)}, &p.normal);
    }
  }
  return p;
}

// Rotation of a spin change about y from a push along n at lever r.
float Spin(VxVector n, VxVector r, float factor, float ratio, bool primary) {
  float len = std::sqrt(Dot(r, r));
  if (!(len > 0.0f) || !std::isfinite(len)) return 0.0f;
  // The y component of r cross n for the primary body. The other body is pushed along -n, hence
  // the opposite sign. Dividing by the lever's length leaves the sine of the angle between them: n
  // = (1, 0, 0) and r = (0, 0, 2) give 2 / 2 = 1, the full factor times ratio.
  float turn = primary ? n.x * r.z - n.z * r.x : n.z * r.x - n.x * r.z;
  return turn * factor * ratio / len;
}

float SpinRatio(float w, float scale) {
  // A scale of 0 (or less) puts every approach at full spin, as the limit of a small scale.
  if (!(scale > 0.0f)) return 1.0f;
  // Grows linearly with the approach speed and stops at 1: with a scale of 10, a speed of 5 gives
  // 0.5 and a speed of 20 gives 1.
  return std::min(w / scale, 1.0f);
}

// ---- detection buffers ---------------------------------------------------------------------

constexpr uint32_t kDetectVertices = 384;
constexpr uint32_t kDetectSpheres = 8;
// The buffers never grow beyond this (a mesh of the largest vertex count against 160 spheres).
constexpr uint64_t kDetectMaxBytes = 64ull << 20;

enum : uint8_t { kInside = 1, kOutside = 2 };

// One block holds both arrays, with the classes first and the distances behind them. The vertices
// and spheres fields are the reserved capacity, not the size of the mesh in hand. A single
// instance serves all detections, so two of them must not run at the same time.
struct Detect {
  bool open = false;
  uint8_t* block = nullptr;
  uint32_t vertices = 0;
  uint32_t spheres = 0;
  uint8_t* classes = nullptr;  // one a vertex
  float* distances = nullptr;  // sphere s, vertex v at s * vertices + v
};
Detect g_detect;

// Grows each dimension separately and never shrinks: with 384 by 8 reserved, a request for 100 by
// 20 reserves 384 by 20. The old contents are not carried over, so the arrays have to be filled
// after this call, and pointers into them taken before it may be stale.
bool DetectReserve(uint32_t vertices, uint32_t spheres) {
  if (vertices <= g_detect.vertices && spheres <= g_detect.spheres) return true;
  uint32_t v = std::max(vertices, g_detect.vertices);
  uint32_t s = std::max(spheres, g_detect.spheres);
  uint64_t distanceBytes = uint64_t(v) * s * sizeof(float);
  // Rounded up to a multiple of 4 so that the floats behind the classes are aligned: 385 vertices
  // take 388 bytes.
  uint64_t classBytes = (uint64_t(v) + 3) & ~uint64_t(3);
  if (distanceBytes + classBytes > kDetectMaxBytes) {
    VxErrorReport("Collision: %u vertices against %u spheres is more than the detection takes",
                  vertices, spheres);
    return false;
  }
  auto* block =
      static_cast<uint8_t*>(VX_MEM_ALLOCATE(uint32_t(classBytes + distanceBytes), "ColMeshDist"));
  // The old block is released only after the new one is there, so a failure leaves the earlier
  // buffers usable.
  if (!block) {
    VxErrorReport("Collision: unable to grow the detection buffers");
    return false;
  }
  if (g_detect.block) VxMemFree(g_detect.block);
  g_detect.block = block;
  g_detect.vertices = v;
  g_detect.spheres = s;
  g_detect.classes = block;
  g_detect.distances = reinterpret_cast<float*>(block + classBytes);
  return true;
}

VxVector VertexNormal(const VxMesh* mesh, uint32_t v, VxVector face, uint8_t flags) {
  if ((flags & vxCOLDETECT_FACE_NORMALS) || !mesh->normals) return face;
  const VxMeshNormal& n = mesh->normals[v];
  return {n.x, n.y, n.z};
}

VxVector EdgeNormal(const VxMesh* mesh, uint32_t v0, uint32_t v1, VxVector face, uint8_t flags) {
  if ((flags & vxCOLDETECT_FACE_NORMALS) || !mesh->normals) return face;
  // The flags were dealt with above, so 0 is passed to get the stored vertex normals.
  VxVector sum = Add(VertexNormal(mesh, v0, face, 0), VertexNormal(mesh, v1, face, 0));
  VxVector n;
  // Opposite vertex normals have no mean direction: the face stands in.
  return Normalise(sum, &n) ? n : face;
}

}  // namespace

// ---- models --------------------------------------------------------------------------------

int VxColModelCreateSpheres(const VxColSphereRecord* records, uint32_t count, VxColModel* out) {
  if (!out) return 0;
  ClearModel(out, vxCOLMODEL_SPHERES);
  if (!records || count == 0) {
    VxErrorReport("Collision: a sphere set needs its bounding sphere");
    return 0;
  }
  // The first record describes the bounding sphere and is not an element. A single record
  // therefore makes a valid model with no spheres and no array.
  uint32_t n = count - 1;
  // Keeps the byte count below within 32 bits.
  if (uint64_t(n) * sizeof(VxColSphere) > 0xFFFFFFF0u) {
    VxErrorReport("Collision: %u spheres are too many", n);
    return 0;
  }
  VxColSphere* spheres = nullptr;
  if (n) {
    spheres = static_cast<VxColSphere*>(
        VX_MEM_ALLOCATE(n * uint32_t(sizeof(VxColSphere)), "ColModel by one"));
    if (!spheres) return 0;
  }
  // Record 1 becomes the last sphere, the last record the first.
  for (uint32_t i = 0; i < n; ++i) {
    // With four records, spheres[0] comes from record 3 and spheres[2] from record 1. The global
    // centres stay at zero until the model is placed.
    const VxColSphereRecord& r = records[count - 1 - i];
    spheres[i] = VxColSphere{r.tag, {r.x, r.y, r.z}, {0, 0, 0}, r.radius, r.radius * r.radius};
  }
  out->count = n;
  out->tag = records[0].tag;
  out->centre = {records[0].x, records[0].y, records[0].z};
  out->radius = records[0].radius;
  out->radiusSq = out->radius * out->radius;
  out->local.spheres = spheres;
  return 1;
}

int VxColModelCreateSphere(const float centre[3], float radius, VxColModel* out) {
  if (!out) return 0;
  ClearModel(out, vxCOLMODEL_SPHERE);
  out->tag = 1;
  if (centre) out->centre = {centre[0], centre[1], centre[2]};
  out->radius = radius;
  out->radiusSq = radius * radius;
  return 1;
}

int VxColModelCreateContour(uint32_t count, const float (*points)[2], VxColModel* out) {
  if (!out) return 0;
  ClearModel(out, vxCOLMODEL_CONTOUR);
  if (!points || count == 0) {
    VxErrorReport("Collision: a contour needs points");
    return 0;
  }
  // Every point mirrored, then again each point off the axis: for a proper half outline this
  // is 2n less the ends on x = 0, and it never leaves an entry unfilled whatever the input.
  uint32_t unmirrored = 0;
  for (uint32_t i = 0; i < count; ++i)
    if (points[i][0] > 0.0f) ++unmirrored;
  // For the outline (0, 2), (1, 1), (1, -1), (0, -2) two of the four points lie off the axis,
  // which makes 4 + 2 = 6. The ends on the axis are stored once, as the two halves share them.
  uint64_t m = uint64_t(count) + unmirrored;
  if (m * sizeof(VxVector) > 0x7FFFFFF0u) {
    VxErrorReport("Collision: a contour of %u points is too large", count);
    return 0;
  }
  uint32_t bytes = uint32_t(m * sizeof(VxVector));
  auto* local = static_cast<VxVector*>(VX_MEM_ALLOCATE(bytes, "ColModel : local contour"));
  if (!local) return 0;
  auto* global = static_cast<VxVector*>(VX_MEM_ALLOCATE(bytes, "ColModel : global contour"));
  if (!global) {
    VxMemFree(local);
    return 0;
  }
  for (uint32_t i = 0; i < count; ++i) local[i] = {-points[i][0], 0.0f, points[i][1]};
  // The second half is filled from the end of the array backwards, so it runs opposite to the
  // first and closes the loop. The outline above becomes (0, 2), (-1, 1), (-1, -1), (0, -2), (1,
  // -1), (1, 1), and back stops exactly at count.
  uint32_t back = uint32_t(m);
  for (uint32_t i = 0; i < count; ++i)
    if (points[i][0] > 0.0f) local[--back] = {points[i][0], 0.0f, points[i][1]};
  for (uint32_t i = 0; i < m; ++i)
    global[i] = {vxCOLMODEL_UNPLACED, vxCOLMODEL_UNPLACED, vxCOLMODEL_UNPLACED};
  VxVector lo = local[0], hi = local[0];
  for (uint32_t i = 1; i < m; ++i) {
    lo = {std::min(lo.x, local[i].x), std::min(lo.y, local[i].y), std::min(lo.z, local[i].z)};
    hi = {std::max(hi.x, local[i].x), std::max(hi.y, local[i].y), std::max(hi.z, local[i].z)};
  }
  // The middle of the bounding box, with the radius reaching to the farthest point from it. For an
  // outline with x >= 0 the two halves balance, so the centre lies on x = 0.
  out->centre = Scale(Add(lo, hi), 0.5f);
  float radiusSq = 0;
  for (uint32_t i = 0; i < m; ++i) {
    VxVector d = Sub(local[i], out->centre);
    radiusSq = std::max(radiusSq, Dot(d, d));
  }
  out->count = uint32_t(m);
  out->radius = std::sqrt(radiusSq);
  out->radiusSq = out->radius * out->radius;
  out->local.contour = local;
  out->globalContour = global;
  return 1;
}

void VxColModelSetMatrix(VxColModel* model, const VxMatrix* matrix) {
  if (!model || !matrix) return;
  // The matrix is kept as given; the turn applied to an upside-down contour below affects only the
  // global points.
  model->matrix = *matrix;
  if (model->kind == vxCOLMODEL_SPHERES && model->local.spheres) {
    for (uint32_t i = 0; i < model->count; ++i)
      VxTransformPoint(&model->local.spheres[i].local, matrix, &model->local.spheres[i].global);
  } else if (model->kind == vxCOLMODEL_CONTOUR && model->local.contour && model->globalContour) {
    VxMatrix m = *matrix;
    // Without the turn the points would run round the other way in the x-z plane, and the edge
    // normals taken in Cast would face inward. A contour symmetric about x = 0 still covers the
    // same outline after it.
    if (m.up.y < 0.0f) {
      // Upside down: turned by pi about z first, which negates the right and up rows.
      m.right = Scale(m.right, -1.0f);
      m.up = Scale(m.up, -1.0f);
      m.flags &= uint8_t(~vxMATRIX_ROTATION_IDENTITY);
    }
    for (uint32_t i = 0; i < model->count; ++i)
      VxTransformPoint(&model->local.contour[i], &m, &model->globalContour[i]);
  }
  // The unturned matrix serves here for contours too: their centre has x = 0 and y = 0, so
  // negating the right and up rows would not move it.
  VxTransformPoint(&model->centre, matrix, &model->globalCentre);
}

int VxColModelCopy(const VxColModel* source, VxColModel* copy) {
  if (!source || !copy) return 0;
  if (source->kind == vxCOLMODEL_SPHERE) {
    VxErrorReport("Collision: a single-sphere model cannot be copied");
    return 0;
  }
  if (source->kind != vxCOLMODEL_SPHERES && source->kind != vxCOLMODEL_CONTOUR) return 0;
  // Leaves the copy's matrix at identity, while the global data copied below belongs to the
  // source's placement, until VxColModelSetMatrix brings the two into step. The source and the
  // copy must be different records, or this would wipe the source.
  ClearModel(copy, source->kind);
  copy->count = source->count;
  copy->tag = source->tag;
  copy->centre = source->centre;
  copy->globalCentre = source->globalCentre;
  copy->radius = source->radius;
  copy->radiusSq = source->radiusSq;
  std::memcpy(copy->words, source->words, sizeof copy->words);
  if (source->count == 0) return 1;
  if (source->kind == vxCOLMODEL_SPHERES) {
    if (!source->local.spheres) return 0;
    uint32_t bytes = source->count * uint32_t(sizeof(VxColSphere));
    copy->local.spheres =
        static_cast<VxColSphere*>(VX_MEM_ALLOCATE(bytes, "ColModel : copy of main data"));
    if (!copy->local.spheres) {
      copy->count = 0;
      return 0;
    }
    std::memcpy(copy->local.spheres, source->local.spheres, bytes);
    return 1;
  }
  if (!source->local.contour || !source->globalContour) return 0;
  uint32_t bytes = source->count * uint32_t(sizeof(VxVector));
  copy->local.contour =
      static_cast<VxVector*>(VX_MEM_ALLOCATE(bytes, "ColModel : copy of main data"));
  copy->globalContour =
      static_cast<VxVector*>(VX_MEM_ALLOCATE(bytes, "ColModel : copy of main data"));
  // Both allocations are tried before the check, and VxColModelDestroy frees whichever of them
  // succeeded.
  if (!copy->local.contour || !copy->globalContour) {
    VxColModelDestroy(copy);
    return 0;
  }
  std::memcpy(copy->local.contour, source->local.contour, bytes);
  std::memcpy(copy->globalContour, source->globalContour, bytes);
  return 1;
}

void VxColModelDestroy(VxColModel* model) {
  if (!model) return;
  if (model->kind == vxCOLMODEL_SPHERES && model->local.spheres) VxMemFree(model->local.spheres);
  if (model->kind == vxCOLMODEL_CONTOUR) {
    if (model->local.contour) VxMemFree(model->local.contour);
    if (model->globalContour) VxMemFree(model->globalContour);
  }
  // The union's pointers share their storage, so this clears the contour pointer as well. With the
  // pointers null and the count 0, a second destroy does nothing.
  model->local.spheres = nullptr;
  model->globalContour = nullptr;
  model->count = 0;
}

// ---- contour collision ---------------------------------------------------------------------

int VxColModelsIntersect(const VxColModel* a, const VxColModel* b) {
  if (!IsContour(a) || !IsContour(b)) return 0;
  if (!SpheresOverlap(a, b)) return 0;
  return EdgesCross(a, b) ? 1 : 0;
}

// Answers one colliding pair. The bodies' matrices and velocities are left unchanged: the new
// values reach the owner only through the callbacks. The models, however, are placed anew while
// the contact time is searched.
int VxColModelCollide(VxColBody* a, VxColBody* b, int32_t stepMs) {
  if (!a || !b || a == b) return 0;
  if (!IsContour(a->model) || !IsContour(b->model) || a->model == b->model) {
    VxErrorReport("Collision: bodies need contour models of their own");
    return 0;
  }
  // P is the body that gets answered in any case, so a movable one is preferred; Q is answered
  // only if it is movable too. With neither movable, b takes the part of P.
  VxColBody* p = a->params.movable ? a : b;
  VxColBody* q = p == a ? b : a;
  if (!VxColModelsIntersect(p->model, q->model)) return 0;

  // Time of contact: three halvings between the previous placement (0) and the current (1).
  VxMatrixLerpKeys keysP, keysQ;
  VxMatrixLerpPrepare(&p->matrix, &p->previous, &keysP);
  VxMatrixLerpPrepare(&q->matrix, &q->previous, &keysQ);
  VxMatrix contactP = p->matrix, contactQ = q->matrix;
  float lo = 0.0f, hi = 1.0f;
  bool lastHit = true;
  for (int step = 0; step < 3; ++step) {
    float t = (lo + hi) * 0.5f;
    VxMatrix mp, mq;
    VxMatrixLerp(&keysP, t, &mp);
    VxMatrixLerp(&keysQ, t, &mq);
    VxColModelSetMatrix(p->model, &mp);
    VxColModelSetMatrix(q->model, &mq);
    lastHit = VxColModelsIntersect(p->model, q->model) != 0;
    if (lastHit) {
      // A hit moves the end of the interval back, a miss moves its start forward. Hits at 0.5 and
      // 0.375 with a miss at 0.25 between them end with hi = 0.375. Three misses leave hi at 1 and
      // the contact at the current matrices.
      hi = t;
      contactP = mp;
      contactQ = mq;
    } else {
      lo = t;
    }
  }
  // After a miss the models still stand where they were apart, so they go back to the last
  // placement that touched, which the penetration measurement needs.
  if (!lastHit) {
    VxColModelSetMatrix(p->model, &contactP);
    VxColModelSetMatrix(q->model, &contactQ);
  }
  float toc = hi;

  // The direction from Q to P in the x-z plane. Bodies on one spot fall back to their
  // models' centres, then to where P came from, then to +x.
  VxVector d;
  VxVector posP = contactP.pos, posQ = contactQ.pos;
  VxVector centres = Sub(p->model->globalCentre, q->model->globalCentre);
  VxVector back = Sub(q->velocity, p->velocity);
  if (!Normalise({posP.x - posQ.x, 0.0f, posP.z - posQ.z}, &d) &&
      !Normalise({centres.x, 0.0f, centres.z}, &d) && !Normalise({back.x, 0.0f, back.z}, &d))
    d = {1.0f, 0.0f, 0.0f};

  // Penetration: P's points out through Q's edges along d, Q's out through P's along -d.
  Penetration fromP = Cast(p->model, d, q->model);
  Penetration fromQ = Cast(q->model, Scale(d, -1.0f), p->model);
  VxVector c, n;
  float delta;
  // The deeper of the two casts decides. The normal of Q's edge already points from Q towards P,
  // while that of P's edge points towards Q and is negated, so that n has the same sense in both
  // cases.
  if (fromP.found && (!fromQ.found || fromP.distance > fromQ.distance)) {
    c = fromP.point;
    n = fromP.normal;
    delta = fromP.distance;
  } else if (fromQ.found) {
    c = fromQ.point;
    n = Scale(fromQ.normal, -1.0f);
    delta = -fromQ.distance;
  } else {
    // Touching edges with no depth to measure: pushed apart along d from between them.
    c = Scale(Add(posP, posQ), 0.5f);
    n = d;
    delta = 0.0f;
  }

  // Response.
  float f = (1.0f - toc) * float(stepMs) * 0.001f;
  float depth = std::fabs(delta);
  const VxVector vP = p->velocity, vQ = q->velocity;
  VxVector dvP{0, 0, 0}, dvQ{0, 0, 0}, spinP{0, 0, 0}, spinQ{0, 0, 0};
  bool qMoves = q->params.movable != 0;
  float w;
  if (!qMoves) {
    // The approach speed along n, positive while P moves towards Q. With n = (1, 0, 0) and a
    // velocity of (-4, 0, 0) it is 4: a bounce of 1 stops the motion along n, and a bounce of 2
    // sends P back at 4. Q's own velocity is not considered here.
    w = -Dot(n, vP);
    if (w > 0.0f) dvP = Scale(n, w * p->params.bounce);
    posP = Add(posP, Scale(d, depth));
  } else {
    float sum = p->params.mass + q->params.mass;
    // Two massless bodies share the push equally.
    float s = sum != 0.0f && std::isfinite(sum) ? q->params.mass / sum : 0.5f;
    w = Dot(n, Sub(vQ, vP));
    if (w > 0.0f) {
      dvP = Scale(n, w * p->params.bounce * s);
      dvQ = Scale(n, -((1.0f - s) * q->params.bounce * w));
    }
    // The bodies are moved along d, not n, because the depth was measured along d. This happens
    // even when they are already separating and w is not positive.
    posP = Add(posP, Scale(d, depth * 0.5f));
    posQ = Sub(posQ, Scale(d, depth * 0.5f));
  }
  // Bodies moving apart get no spin. The levers run from the positions after the push, so this has
  // to follow the separation.
  if (w > 0.0f) {
    spinP.y =
        Spin(n, Sub(c, posP), p->params.spinFactor, SpinRatio(w, p->params.spinSpeedScale), true);
    if (qMoves)
      spinQ.y = Spin(n, Sub(c, posQ), q->params.spinFactor, SpinRatio(w, q->params.spinSpeedScale),
                     false);
  }
  // From the separated position each body travels the rest of the step at its changed velocity.
  // The position was rewritten, so the flag that declares it zero must go.
  contactP.pos = Add(posP, Scale(Add(vP, dvP), f));
  contactP.flags &= uint8_t(~vxMATRIX_POSITION_ZERO);
  contactQ.pos = Add(posQ, Scale(Add(vQ, dvQ), f));
  contactQ.flags &= uint8_t(~vxMATRIX_POSITION_ZERO);

  // The result points at locals of this function, which is why a callback has to copy what it
  // wants to keep. P is told before Q.
  VxColResult r{vxCOLRESULT_ALL, &contactP, &dvP, &spinP};
  if (p->params.callback) p->params.callback(p->params.user, &r);
  if (qMoves && q->params.callback) {
    r = VxColResult{vxCOLRESULT_ALL, &contactQ, &dvQ, &spinQ};
    q->params.callback(q->params.user, &r);
  }
  return 1;
}

// ---- sphere-mesh contacts ------------------------------------------------------------------

int VxColDetectSystemOpen() {
  if (g_detect.open) return 1;
  // Nothing is lost by the reset, because a block is held only while the system is open.
  g_detect = Detect{};
  if (!DetectReserve(kDetectVertices, kDetectSpheres)) return 0;
  g_detect.open = true;
  return 1;
}

void VxColDetectSystemClose() {
  if (g_detect.block) VxMemFree(g_detect.block);
  g_detect = Detect{};
}

// Walks meshes, then triangles, then spheres, and gives at most one contact for each pair of
// triangle and sphere, so one sphere can appear several times. Mesh positions are compared with
// the global spheres as they are and so have to be in world space already.
int32_t VxColDetectSpheresVsMeshes(const VxColModel* model, const VxGeometry* geometry,
                                   VxColContact* out, int32_t maxContacts,
                                   VxColMeshCallback callback, void* extra, uint8_t flags) {
  if (!g_detect.open) {
    VxErrorReport("Collision: the detection is not open");
    return 0;
  }
  if (!model || model->kind != vxCOLMODEL_SPHERES || !geometry || !geometry->meshes) return 0;
  if (model->count && !model->local.spheres) return 0;
  // Without an output array nothing can be written, so the result is 0 and no callback is made.
  if (!out) maxContacts = 0;
  const uint32_t sphereCount = model->count;
  const VxColSphere* spheres = model->local.spheres;
  int32_t written = 0;
  for (uint32_t mi = geometry->meshCount; mi-- > 0;) {
    const VxMesh* mesh = &geometry->meshes[mi];
    const uint32_t nv = mesh->vertexCount;
    if (!nv || !mesh->positions || !mesh->triangles) continue;
    // A mesh too large for the buffers is left out, and the remaining ones are still tested.
    if (!DetectReserve(nv, sphereCount)) continue;
    // Broad test against the model's bounding sphere, widened by a third of the longest edge.
    const float reach = model->radiusSq + 0.333333f * mesh->longestEdge;
    bool any = false;
    for (uint32_t v = 0; v < nv; ++v) {
      VxVector d = Sub(mesh->positions[v], model->globalCentre);
      bool inside = Dot(d, d) <= reach;
      g_detect.classes[v] = inside ? kInside : kOutside;
      any = any || inside;
    }
    if (!any) continue;
    for (uint32_t s = 0; s < sphereCount; ++s) {
      // Rows are spaced by the reserved vertex count, not by nv; the lookup further down has to
      // use the same spacing.
      float* row = g_detect.distances + size_t(s) * g_detect.vertices;
      for (uint32_t v = 0; v < nv; ++v) {
        VxVector d = Sub(mesh->positions[v], spheres[s].global);
        row[v] = Dot(d, d);
      }
    }
    uint32_t mask = 0;
    bool produced = false;
    for (uint32_t t = 0; t < mesh->triangleCount; ++t) {
      const uint16_t* tri = mesh->triangles + size_t(t) * 3;
      uint32_t ia = tri[0], ib = tri[1], ic = tri[2];
      // The indices address both the positions and the arrays filled above, so a triangle with one
      // out of range is skipped.
      if (ia >= nv || ib >= nv || ic >= nv) continue;
      if (g_detect.classes[ia] == kOutside && g_detect.classes[ib] == kOutside &&
          g_detect.classes[ic] == kOutside)
        continue;
      const VxVector a = mesh->positions[ia], b = mesh->positions[ib], c = mesh->positions[ic];
      VxVector face;
      // A triangle without area has no plane to touch.
      if (!Normalise(Cross(Sub(a, c), Sub(b, a)), &face)) continue;
      for (uint32_t s = sphereCount; s-- > 0;) {
        const VxColSphere& sp = spheres[s];
        const VxVector centre = sp.global;
        float dist = Dot(Sub(centre, a), face);
        // The sphere must cut the plane, from either side. A radius of 2 passes at a distance of
        // -1.5, as 4 - 2.25 > 0, and fails at 2, where it merely touches.
        if (sp.radiusSq - dist * dist <= 0.0f) continue;
        VxColContact contact{};
        bool found = false;
        // The centre has to lie on the inner side of all three edges. Its height above the plane
        // adds nothing to these products, so it need not be projected first. A centre exactly over
        // an edge counts as inside.
        bool insideAll = Dot(Cross(Sub(b, a), Sub(centre, a)), face) >= 0.0f &&
                         Dot(Cross(Sub(c, b), Sub(centre, b)), face) >= 0.0f &&
                         Dot(Cross(Sub(a, c), Sub(centre, c)), face) >= 0.0f;
        if (insideAll) {
          contact = {Sub(centre, Scale(face, dist)), face, dist, s, vxCOLCONTACT_FACE};
          found = true;
        } else {
          // Vertices are tried before edges, so a corner within the sphere gives a vertex contact
          // even where a point on an edge is nearer.
          const float* row = g_detect.distances + size_t(s) * g_detect.vertices;
          uint32_t nearest = ia;
          if (row[ib] < row[nearest]) nearest = ib;
          if (row[ic] < row[nearest]) nearest = ic;
          if (row[nearest] < sp.radiusSq) {
            contact = {mesh->positions[nearest], VertexNormal(mesh, nearest, face, flags), dist, s,
                       vxCOLCONTACT_VERTEX};
            found = true;
          } else {
            const uint32_t edges[3][2] = {{ia, ib}, {ib, ic}, {ic, ia}};
            // Starting from the squared radius admits only points strictly inside the sphere;
            // after that the nearest edge wins.
            float best = sp.radiusSq;
            for (const auto& e : edges) {
              VxVector foot;
              float d2 = 0;
              if (!VxPointSegmentDistanceSq(&mesh->positions[e[0]], &mesh->positions[e[1]], &centre,
                                            &foot, &d2) ||
                  !(d2 < best))
                continue;
              best = d2;
              contact = {foot, EdgeNormal(mesh, e[0], e[1], face, flags), dist, s,
                         vxCOLCONTACT_EDGE};
              found = true;
            }
          }
        }
        // Once the array is full the loops run on, but further contacts are dropped and do not
        // show in the mask.
        if (!found || written >= maxContacts) continue;
        out[written++] = contact;
        produced = true;
        // A shift by 32 or more is undefined for this type. Higher spheres appear in the contacts
        // only, so a callback can receive a mask of 0.
        if (s < 32) mask |= 1u << s;
      }
    }
    if (produced && callback) callback(mesh, mask, extra);
  }
  return written;
}
