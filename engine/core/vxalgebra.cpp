/*
 * Does the engine's vector, matrix and quaternion arithmetic, partly through lookup tables for
 * sine, arc cosine and square root. Points are row vectors: a matrix holds the rows right, up and
 * at plus a position, so in a product the left matrix acts first. Matrix edits take a combine mode
 * that replaces, applies the change before the matrix or applies it after. The trig tables must be
 * built before the fast sine, arc cosine or slerp are used, while the fast root falls back to the
 * library without its table. The matrix pool and the current matrix pointer share one record.
 */
#include "engine/core/vxalgebra.h"

#include <cmath>
#include <cstddef>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <numbers>

#include "engine/core/vxmem.h"

namespace {

// 64 steps make a full turn; the entries past them let interpolation read a right-hand neighbour
// without a bounds test.
constexpr int kTrigEntries = 67;
float g_sinTable[kTrigEntries];
float g_acosTable[kTrigEntries];
int g_trigBuilt = 0;

constexpr int kSqrtEntries = 2048;
uint32_t* g_sqrtTable = nullptr;  // table A (odd exponents) then table B

// The matrices' state in one record: their close puts it back.
struct MatrixState {
  VxMemManager* pool = nullptr;  // set while the matrices are open
  // Borrowed pointer set by VxTransformSetCurrentMatrix: the matrix must stay alive while it is
  // current, and later edits to it take effect at once.
  const VxMatrix* current = nullptr;
};
MatrixState g_matrix;

// Copying the bytes reads the float's bit pattern without breaking the aliasing rules, as a
// pointer cast would.
uint32_t Bits(float f) {
  uint32_t u;
  std::memcpy(&u, &f, 4);
  return u;
}

float FromBits(uint32_t u) {
  float f;
  std::memcpy(&f, &u, 4);
  return f;
}

float Dot(const VxVector& a, const VxVector& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

VxVector Cross(const VxVector& a, const VxVector& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

VxVector Sub(const VxVector& a, const VxVector& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
VxVector Scaled(const VxVector& a, float s) { return {a.x * s, a.y * s, a.z * s}; }

// v x rotation rows of m.
VxVector Rotate(const VxVector& v, const VxMatrix& m) {
  return {v.x * m.right.x + v.y * m.up.x + v.z * m.at.x,
          v.x * m.right.y + v.y * m.up.y + v.z * m.at.y,
          v.x * m.right.z + v.y * m.up.z + v.z * m.at.z};
}

VxVector PointTimes(const VxVector& p, const VxMatrix& m) {
  VxVector r = Rotate(p, m);
  return {r.x + m.pos.x, r.y + m.pos.y, r.z + m.pos.z};
}

// Replaces the whole flag set, so a caller that wants to keep a mark passes the old flags back
// with the lost one masked out. A set mark promises identity rows or a zero position; a clear one
// promises nothing, so passing 0 is the cautious choice.
void Touch(VxMatrix* m, uint8_t flags) {
  m->flags = flags;
  m->changed = 1;
}

void ResetReserved(VxMatrix* m) {
  m->reserved[0] = 0;
  m->reserved[1] = 255;
}

// Tested before any branching, because the last branch of the combine functions would otherwise
// take an unknown value for the "after" mode.
bool ValidCombine(int32_t combine) { return combine >= 0 && combine <= 2; }

// Sine of a non-negative angle from the table. Whole turns wrap through the index mask;
// reducing the table coordinate modulo 64 first gives the same index and fraction while
// keeping the truncation defined for any size of angle.
float SinTable(float a) {
  // Converting an infinity or NaN to int is undefined, so neither may reach the index below.
  if (!std::isfinite(a)) return std::numeric_limits<float>::quiet_NaN();
  // The factor is 64 / (2 pi), table steps per radian: an angle of pi/2 gives u = 16, and entry 16
  // holds the sine of a quarter turn, 1.
  float u = a * 10.185916f;
  // From 2^30 on every float is a multiple of 64, so index and fraction are 0; an angle so
  // large that u overflows lands there too.
  if (!std::isfinite(u)) return 0.0f;
  if (u >= 64.0f) u = std::fmod(u, 64.0f);
  int i = static_cast<int>(u);
  float f = u - static_cast<float>(i);
  i &= 63;
  return (1.0f - f) * g_sinTable[i] + f * g_sinTable[i + 1];
}

// Rotation rows about a main axis (combine 0 form).
void AxisRotation(int axis, float angle, VxVector rows[3]) {
  // With row vectors a positive quarter turn about z makes rows[0] = {0, 1, 0}, so the point (1,
  // 0, 0) goes to (0, 1, 0).
  float c = std::cos(angle), s = std::sin(angle);
  switch (axis) {
    case 0:
      rows[0] = {1, 0, 0};
      rows[1] = {0, c, s};
      rows[2] = {0, -s, c};
      break;
    case 1:
      rows[0] = {c, 0, -s};
      rows[1] = {0, 1, 0};
      rows[2] = {s, 0, c};
      break;
    default:
      rows[0] = {c, s, 0};
      rows[1] = {-s, c, 0};
      rows[2] = {0, 0, 1};
      break;
  }
}

// Shared body of the three main axis rotations. Replacing and applying before both leave the
// position alone, so its zero mark may survive; applying after swings the position about the
// origin as well. Returns 0 for a null matrix or an unknown mode.
int RotateMain(VxMatrix* m, int axis, float angle, int32_t combine) {
  if (!m || !ValidCombine(combine)) return 0;
  VxVector r[3];
  AxisRotation(axis, angle, r);
  VxMatrix rot{};
  rot.right = r[0];
  rot.up = r[1];
  rot.at = r[2];
  if (combine == vxCOMBINE_REPLACE) {
    m->right = r[0];
    m->up = r[1];
    m->at = r[2];
    Touch(m, m->flags & ~vxMATRIX_ROTATION_IDENTITY);
  } else if (combine == vxCOMBINE_PRE) {
    // The three products are finished before any row is stored, since each of them reads every old
    // row of m.
    VxVector right = Rotate(r[0], *m), up = Rotate(r[1], *m), at = Rotate(r[2], *m);
    m->right = right;
    m->up = up;
    m->at = at;
    Touch(m, m->flags & ~vxMATRIX_ROTATION_IDENTITY);
  } else {
    // Here each row depends only on itself and rot, so it can be overwritten in place.
    m->right = Rotate(m->right, rot);
    m->up = Rotate(m->up, rot);
    m->at = Rotate(m->at, rot);
    m->pos = Rotate(m->pos, rot);
    Touch(m, 0);
  }
  return 1;
}

void ToArray(const VxMatrix& m, float a[3][3]) {
  const VxVector* rows[3] = {&m.right, &m.up, &m.at};
  for (int r = 0; r < 3; ++r) {
    a[r][0] = rows[r]->x;
    a[r][1] = rows[r]->y;
    a[r][2] = rows[r]->z;
  }
}

void FromArray(const float a[3][3], VxMatrix* m) {
  VxVector* rows[3] = {&m->right, &m->up, &m->at};
  for (int r = 0; r < 3; ++r) *rows[r] = {a[r][0], a[r][1], a[r][2]};
}

}  // namespace

// Tables.

int VxTrigTablesBuild() {
  if (g_trigBuilt) return 1;
  for (int i = 0; i < kTrigEntries; ++i) {
    // Entry 64 closes the turn, giving the interpolation from entry 63 its neighbour.
    g_sinTable[i] = static_cast<float>(std::sin(i * (2.0 * std::numbers::pi / 64.0)));
    // Steps of 1/32 reach 1 at i = 64. Later entries are held at 1, since acos beyond it is NaN
    // and VxACosFast reads entry 65 when x is exactly 1.
    double c = -1.0 + i / 32.0;
    g_acosTable[i] = static_cast<float>(std::acos(c < 1.0 ? c : 1.0));
  }
  g_trigBuilt = 1;
  return 1;
}

// The tables stay filled: only the built mark goes.
int VxTrigTablesClose() {
  g_trigBuilt = 0;
  return 1;
}

// Calling it again while open is harmless and returns 1. On a failed allocation it returns 0 and
// VxSqrtFast keeps using the library root.
int VxAlgebraSystemOpen() {
  if (g_sqrtTable) return 1;
  g_sqrtTable = static_cast<uint32_t*>(VX_MEM_ALLOCATE(kSqrtEntries * 2 * 4, "Sqrt table"));
  if (!g_sqrtTable) return 0;
  for (uint32_t i = 0; i < kSqrtEntries; ++i) {
    // Index i is the top 11 mantissa bits of a number in [1, 2). The root is stored less half of
    // that range's exponent bits (0x3F800000 >> 1), which the lookup adds back for the actual
    // exponent.
    g_sqrtTable[i] = Bits(std::sqrt(FromBits(0x3F800000u + i * 4096u))) - 0x1FC00000u;
    // Same for [2, 4), the even biased exponents, where halving the exponent leaves a remainder
    // and the mantissa needs a different root.
    g_sqrtTable[kSqrtEntries + i] =
        Bits(std::sqrt(FromBits(0x40000000u + i * 4096u))) - 0x20000000u;
  }
  return 1;
}

int VxAlgebraSystemClose() {
  if (g_sqrtTable) VxMemFree(g_sqrtTable);
  g_sqrtTable = nullptr;
  return 1;
}

int VxMatrixSystemOpen() {
  if (g_matrix.pool) return 1;
  g_matrix.pool = VX_MEM_MANAGER_CREATE(sizeof(VxMatrix), 5, "Matrix Manager");
  return g_matrix.pool != nullptr;
}

int VxMatrixSystemClose() {
  if (g_matrix.pool) VxMemManagerDestroy(g_matrix.pool);
  // Resetting the record also drops the current matrix, so VxTransformPointByCurrent returns 0
  // from here on.
  g_matrix = MatrixState{};
  return 1;
}

// Returns null while the matrix system is closed. No field is set here, so give the matrix a value
// before reading it.
VxMatrix* VxMatrixCreate() {
  return g_matrix.pool ? static_cast<VxMatrix*>(VxMemManagerAllocate(g_matrix.pool)) : nullptr;
}

int VxMatrixDestroy(VxMatrix* m) {
  return (g_matrix.pool && m) ? VxMemManagerFree(g_matrix.pool, m) : 0;
}

// Fast functions.

float VxSqrtFast(float x) {
  uint32_t bits = Bits(x);
  if (bits == 0) return 0.0f;
  // Without the tables (core closed) fall back to the true root rather than read freed memory.
  if (!g_sqrtTable) return std::sqrt(x);
  // Half an entry step (4096 / 2) rounds to the nearest entry. It has to come before the table is
  // chosen, because a carry out of the mantissa raises the exponent and so switches tables.
  uint32_t b = bits + 2048u;
  const uint32_t* table = (b & 0x00800000u) ? g_sqrtTable : g_sqrtTable + kSqrtEntries;
  // For x = 4 the bits are 0x40800000: the shifted exponent 0x20400000 plus table A's entry 0,
  // 0x1FC00000, gives 0x40000000, which is 2.
  return FromBits(((b & 0x7F800000u) >> 1) + table[(b >> 12) & 0x7FFu]);
}

// The table covers non-negative angles only; negative ones use sin(-a) = -sin(a).
float VxSinFast(float angle) {
  if (angle > 0.0f) return SinTable(angle);
  if (std::isnan(angle)) return angle;
  return -SinTable(-angle);
}

float VxACosFast(float x) {
  if (std::isnan(x)) return x;
  // Dot products of unit vectors stray slightly past 1; the table ends there.
  if (x > 1.0f) x = 1.0f;
  if (x < -1.0f) x = -1.0f;
  // Maps -1..1 onto 0..64: x = 0 gives entry 32, which is pi/2. The clamps above keep both entries
  // read inside the table.
  float u = (x + 1.0f) * 32.0f;
  int i = static_cast<int>(u);
  float f = u - static_cast<float>(i);
  return (1.0f - f) * g_acosTable[i] + f * g_acosTable[i + 1];
}

// Vectors.

float VxVectorNormalize(const VxVector* in, VxVector* out) {
  // A zero vector, or one so small that its squares underflow to 0, yields the y axis and length
  // 0, so callers still get a usable direction and can tell the case by the return value. The
  // length comes from the fast root and is approximate.
  float sq = Dot(*in, *in);
  if (sq == 0.0f) {
    *out = {0.0f, 1.0f, 0.0f};
    return 0.0f;
  }
  float len = VxSqrtFast(sq);
  float inv = 1.0f / len;
  *out = Scaled(*in, inv);
  return len;
}

// A zero vector has no direction to stretch, so it stays zero and the call still returns 1. A
// negative length reverses the direction.
int VxVectorSetLength(const VxVector* in, float length, VxVector* out) {
  float sq = Dot(*in, *in);
  if (sq == 0.0f) {
    *out = {0.0f, 0.0f, 0.0f};
    return 1;
  }
  *out = Scaled(*in, length / VxSqrtFast(sq));
  return 1;
}

float VxVector2Normalize(const float in[2], float out[2]) {
  float sq = in[0] * in[0] + in[1] * in[1];
  if (sq == 0.0f) {
    out[0] = 0.0f;
    out[1] = 1.0f;
    return 0.0f;
  }
  float len = VxSqrtFast(sq);
  float inv = 1.0f / len;
  out[0] = in[0] * inv;
  out[1] = in[1] * inv;
  return len;
}

// Uses the library root where precision matters more than speed. The input must not be zero: there
// is no fallback direction as in VxVectorNormalize.
float VxVectorNormalizeExact(const VxVector* in, VxVector* out) {
  float len = std::sqrt(Dot(*in, *in));
  *out = Scaled(*in, 1.0f / len);
  return len;
}

float VxVectorLength(const VxVector* v) { return std::sqrt(Dot(*v, *v)); }

int VxDistance(const VxVector* a, const VxVector* b, float* out) {
  VxVector d = Sub(*a, *b);
  *out = std::sqrt(Dot(d, d));
  return 1;
}

int VxDistanceXZ(const VxVector* a, const VxVector* b, float* out) {
  float dx = a->x - b->x, dz = a->z - b->z;
  *out = std::sqrt(dx * dx + dz * dz);
  return 1;
}

int VxVectorSplit(const VxVector* v, const VxVector* axis, VxVector* perpendicular,
                  VxVector* parallel) {
  // The axis must have unit length for this to be the projection. For v = (3, 4, 0) and axis (1,
  // 0, 0) the parallel part is (3, 0, 0) and the perpendicular one (0, 4, 0). Both are worked out
  // before being stored, so an output may be one of the inputs.
  VxVector par = Scaled(*axis, Dot(*v, *axis));
  VxVector perp = Sub(*v, par);
  *parallel = par;
  *perpendicular = perp;
  return 1;
}

// Angle in the ground plane from +z towards +x, ignoring y; a vector with no x or z gives 0.
float VxVectorHeadingXZ(const VxVector* v) {
  if (v->x == 0.0f && v->z == 0.0f) return 0.0f;
  float c = v->z / std::sqrt(v->x * v->x + v->z * v->z);
  // Rounding can push the quotient just past 1, where acos returns NaN.
  if (c > 1.0f) c = 1.0f;
  if (c < -1.0f) c = -1.0f;
  float a = std::acos(c);
  // acos covers only half a turn, so the sign of x picks the side: (1, 0, 0) gives pi/2 and (-1,
  // 0, 0) gives 3 pi/2.
  return v->x >= 0.0f ? a : vxTWO_PI - a;
}

// Both vectors must be unit length, as their dot product is used directly as the cosine.
float VxVectorSignedAngle(const VxVector* a, const VxVector* b) {
  float d = Dot(*a, *b);
  float angle = d >= 1.0f ? 0.0f : d <= -1.0f ? vxPI : std::acos(d);
  // The sign is that of the y component of a x b: from +z to +x is +pi/2. When that component is 0
  // the negative branch is taken, so exactly opposite vectors give -pi.
  return (b->x * a->z - b->z * a->x > 0.0f) ? angle : -angle;
}

// The direction of a wins, b gives up its part along a, and c is rebuilt from the two. The
// handedness picks the order of the cross product, so it must match which rows the caller passes
// as a, b and c.
int VxVectorsOrthonormalize(VxVector* a, VxVector* b, VxVector* c, int32_t handedness) {
  VxVector na;
  VxVectorNormalize(a, &na);
  *a = na;
  VxVector nb = Sub(*b, Scaled(na, Dot(na, *b)));
  // b lay along a and leaves nothing, so the old c supplies the second direction; this is why c
  // must hold a sensible row on entry.
  if (nb.x == 0.0f && nb.y == 0.0f && nb.z == 0.0f) {
    VxVector alt = Sub(*c, Scaled(na, Dot(*c, na)));
    VxVectorNormalize(&alt, &nb);
  } else {
    nb = Scaled(nb, 1.0f / VxVectorLength(&nb));
  }
  *b = nb;
  *c = handedness ? Cross(nb, na) : Cross(na, nb);
  return 1;
}

// Matrices.

int VxMatrixSetIdentity(VxMatrix* m) {
  m->right = {1, 0, 0};
  m->up = {0, 1, 0};
  m->at = {0, 0, 1};
  m->pos = {0, 0, 0};
  Touch(m, vxMATRIX_ROTATION_IDENTITY | vxMATRIX_POSITION_ZERO);
  ResetReserved(m);
  return 1;
}

int VxMatrixResetRotation(VxMatrix* m) {
  m->right = {1, 0, 0};
  m->up = {0, 1, 0};
  m->at = {0, 0, 1};
  // The position is kept and may be anything, so its zero mark is dropped along with the other
  // flags.
  Touch(m, vxMATRIX_ROTATION_IDENTITY);
  ResetReserved(m);
  return 1;
}

int VxMatrixAdd(const VxMatrix* a, const VxMatrix* b, VxMatrix* out) {
  out->right = {a->right.x + b->right.x, a->right.y + b->right.y, a->right.z + b->right.z};
  out->up = {a->up.x + b->up.x, a->up.y + b->up.y, a->up.z + b->up.z};
  out->at = {a->at.x + b->at.x, a->at.y + b->at.y, a->at.z + b->at.z};
  out->pos = {a->pos.x + b->pos.x, a->pos.y + b->pos.y, a->pos.z + b->pos.z};
  Touch(out, 0);
  return 1;
}

// Applies a first, then b. With a moving by (1, 0, 0) and b a quarter turn about z, the resulting
// position is (0, 1, 0).
int VxMatrixMultiply(const VxMatrix* a, const VxMatrix* b, VxMatrix* out) {
  // Built aside because out may be a or b, as VxMatrixTransform passes it.
  VxMatrix r;
  r.right = Rotate(a->right, *b);
  r.up = Rotate(a->up, *b);
  r.at = Rotate(a->at, *b);
  r.pos = PointTimes(a->pos, *b);
  out->right = r.right;
  out->up = r.up;
  out->at = r.at;
  out->pos = r.pos;
  Touch(out, 0);
  ResetReserved(out);
  return 1;
}

int VxMatrixScale(VxMatrix* m, const float scale[3], int32_t combine) {
  if (!m || !ValidCombine(combine)) return 0;
  if (combine == vxCOMBINE_REPLACE) {
    m->right = {scale[0], 0, 0};
    m->up = {0, scale[1], 0};
    m->at = {0, 0, scale[2]};
    // Unlike the replacing rotation and translation, a replacing scale also clears the position.
    m->pos = {0, 0, 0};
    Touch(m, vxMATRIX_POSITION_ZERO);
  } else if (combine == vxCOMBINE_PRE) {
    // Scaling whole rows stretches along the matrix's own axes and leaves the position; the branch
    // below scales x, y and z columns instead, so a position (1, 2, 3) scaled by 2 becomes (2, 4,
    // 6).
    m->right = Scaled(m->right, scale[0]);
    m->up = Scaled(m->up, scale[1]);
    m->at = Scaled(m->at, scale[2]);
    Touch(m, m->flags & ~vxMATRIX_ROTATION_IDENTITY);
  } else {
    for (VxVector* row : {&m->right, &m->up, &m->at, &m->pos})
      *row = {row->x * scale[0], row->y * scale[1], row->z * scale[2]};
    Touch(m, 0);
  }
  return 1;
}

int VxMatrixTranslate(VxMatrix* m, const VxVector* v, int32_t combine) {
  if (!m || !ValidCombine(combine)) return 0;
  if (combine == vxCOMBINE_REPLACE) {
    m->pos = *v;
  } else if (combine == vxCOMBINE_PRE) {
    // Applied before the matrix, the offset is in its local axes, so it is turned by the rows
    // before being added.
    VxVector r = Rotate(*v, *m);
    m->pos = {m->pos.x + r.x, m->pos.y + r.y, m->pos.z + r.z};
  } else {
    m->pos = {m->pos.x + v->x, m->pos.y + v->y, m->pos.z + v->z};
  }
  Touch(m, m->flags & ~vxMATRIX_POSITION_ZERO);
  return 1;
}

int VxMatrixRotateX(VxMatrix* m, float angle, int32_t combine) {
  return RotateMain(m, 0, angle, combine);
}
int VxMatrixRotateY(VxMatrix* m, float angle, int32_t combine) {
  return RotateMain(m, 1, angle, combine);
}
int VxMatrixRotateZ(VxMatrix* m, float angle, int32_t combine) {
  return RotateMain(m, 2, angle, combine);
}

int VxMatrixRotate(VxMatrix* m, const VxVector* axis, float angle, int32_t combine) {
  if (!m || !ValidCombine(combine)) return 0;
  VxMatrix rot;
  // The axis need not be unit length; a zero axis falls back to y through VxVectorNormalize.
  VxMatrixFromAxisAngle(axis, angle, &rot);
  if (combine == vxCOMBINE_REPLACE) {
    m->right = rot.right;
    m->up = rot.up;
    m->at = rot.at;
    Touch(m, 0);
    return 1;
  }
  // rot has a zero position, so applying it before leaves m's position unchanged, while applying
  // it after turns the position too.
  return VxMatrixTransform(m, &rot, combine);
}

int VxMatrixTransform(VxMatrix* m, const VxMatrix* other, int32_t combine) {
  if (!m || !other || !ValidCombine(combine)) return 0;
  if (combine == vxCOMBINE_REPLACE) {
    // Replacing takes over the other matrix's flags along with its rows, which remain true for the
    // copy.
    if (m != other) *m = *other;
    m->changed = 1;
    return 1;
  }
  return combine == vxCOMBINE_PRE ? VxMatrixMultiply(other, m, m) : VxMatrixMultiply(m, other, m);
}

int VxMatrixFromAxisAngle(const VxVector* axis, float angle, VxMatrix* out) {
  VxVector n;
  VxVectorNormalize(axis, &n);
  // The minus sign matches the row layout of VxQuaternionToMatrix, so a positive angle turns the
  // same way as in AxisRotation: a quarter turn about z gives right = (0, 1, 0).
  float s = -std::sin(angle * 0.5f);
  VxQuat q{n.x * s, n.y * s, n.z * s, std::cos(angle * 0.5f)};
  VxQuaternionToMatrix(&q, out);
  // The quaternion conversion leaves the position unset, and VxMatrixRotate hands in an
  // uninitialised matrix whose position is read later.
  out->pos = {0, 0, 0};
  Touch(out, 0);
  return 1;
}

int VxMatrixFromDirection(VxMatrix* m, const VxVector* at) {
  VxVector a = *at;
  m->at = a;
  if (a.x == 0.0f && a.z == 0.0f) {
    m->up = {-a.y, 0, 0};
    m->right = {0, 0, a.y};
  } else {
    // The world's y axis less its part along at, which must be unit length. For at = (0, 0, 1)
    // this gives up (0, 1, 0) and right (1, 0, 0).
    VxVector up{-a.x * a.y, 1.0f - a.y * a.y, -a.z * a.y};
    VxVectorNormalize(&up, &m->up);
    m->right = Cross(m->up, a);
  }
  Touch(m, 0);
  return 1;
}

// The given direction is kept, up is straightened against it and right is recomputed;
// VxMatrixSetUp and VxMatrixSetRight do the same with their own row leading. The position and its
// mark stay.
int VxMatrixSetAt(VxMatrix* m, const VxVector* v) {
  m->at = *v;
  VxVectorsOrthonormalize(&m->at, &m->up, &m->right, 1);
  Touch(m, m->flags & ~vxMATRIX_ROTATION_IDENTITY);
  return 1;
}

int VxMatrixSetUp(VxMatrix* m, const VxVector* v) {
  m->up = *v;
  VxVectorsOrthonormalize(&m->up, &m->at, &m->right, 0);
  Touch(m, m->flags & ~vxMATRIX_ROTATION_IDENTITY);
  return 1;
}

int VxMatrixSetRight(VxMatrix* m, const VxVector* v) {
  m->right = *v;
  VxVectorsOrthonormalize(&m->right, &m->at, &m->up, 1);
  Touch(m, m->flags & ~vxMATRIX_ROTATION_IDENTITY);
  return 1;
}

// Divides the adjugate by the determinant, so scaled and skewed rows are inverted too, which the
// VxInvTransform functions do not handle.
int VxMatrixInvert(const VxMatrix* m, VxMatrix* out) {
  float a[3][3];
  ToArray(*m, a);
  float c[3][3];  // c[r][col] = cofactor of a[col][r] (the adjugate)
  c[0][0] = a[1][1] * a[2][2] - a[1][2] * a[2][1];
  c[0][1] = a[0][2] * a[2][1] - a[0][1] * a[2][2];
  c[0][2] = a[0][1] * a[1][2] - a[0][2] * a[1][1];
  c[1][0] = a[1][2] * a[2][0] - a[1][0] * a[2][2];
  c[1][1] = a[0][0] * a[2][2] - a[0][2] * a[2][0];
  c[1][2] = a[0][2] * a[1][0] - a[0][0] * a[1][2];
  c[2][0] = a[1][0] * a[2][1] - a[1][1] * a[2][0];
  c[2][1] = a[0][1] * a[2][0] - a[0][0] * a[2][1];
  c[2][2] = a[0][0] * a[1][1] - a[0][1] * a[1][0];
  float det = a[0][0] * c[0][0] + a[0][1] * c[1][0] + a[0][2] * c[2][0];
  // Singular: out keeps what it held rather than a half-written result.
  if (det == 0.0f) return 0;
  float inv = 1.0f / det;
  for (auto& row : c)
    for (float& v : row) v *= inv;
  VxMatrix r;
  FromArray(c, &r);
  // The inverse must undo the move before the rotation, so the old position goes through the
  // inverted rows and is negated: a scale of 2 at (4, 0, 0) inverts to 0.5 at (-2, 0, 0).
  VxVector p = Rotate(m->pos, r);
  r.pos = {-p.x, -p.y, -p.z};
  out->right = r.right;
  out->up = r.up;
  out->at = r.at;
  out->pos = r.pos;
  Touch(out, 0);
  return 1;
}

// Expects pure rotation rows, since a quaternion cannot carry scale.
int VxMatrixToQuaternion(const VxMatrix* m, VxQuat* out) {
  float a[3][3];
  ToArray(*m, a);
  float t = a[0][0] + a[1][1] + a[2][2];
  // With a positive trace, r is twice w and well away from 0, so dividing by it is stable.
  if (t > 0.0f) {
    float r = std::sqrt(t + 1.0f);
    float f = 0.5f / r;
    *out = {(a[2][1] - a[1][2]) * f, (a[0][2] - a[2][0]) * f, (a[1][0] - a[0][1]) * f, r / 2.0f};
    return 1;
  }
  static const int kNext[3] = {1, 2, 0};
  // Otherwise w may be near 0, so the largest diagonal element picks the component to solve first.
  // A half turn about x has the diagonal 1, -1, -1, giving i = 0, r = 2 and q = (1, 0, 0) with w =
  // 0.
  int i = 0;
  if (a[1][1] > a[0][0]) i = 1;
  if (a[2][2] > a[i][i]) i = 2;
  int j = kNext[i], k = kNext[j];
  float r = std::sqrt(a[i][i] - (a[k][k] + a[j][j]) + 1.0f);
  float q[3];
  q[i] = r / 2.0f;
  float f = 0.5f / r;
  float w = (a[k][j] - a[j][k]) * f;
  q[j] = (a[i][j] + a[j][i]) * f;
  q[k] = (a[i][k] + a[k][i]) * f;
  *out = {q[0], q[1], q[2], w};
  return 1;
}

int VxQuaternionToMatrix(const VxQuat* q, VxMatrix* m) {
  float x = q->x, y = q->y, z = q->z, w = q->w;
  float n = x * x + y * y + z * z + w * w;
  if (n == 0.0f) {
    // No rotation to speak of: identity rows rather than NaN.
    m->right = {1, 0, 0};
    m->up = {0, 1, 0};
    m->at = {0, 0, 1};
    Touch(m, 0);
    return 1;
  }
  // Dividing by the squared length makes the rows a true rotation even when the quaternion is not
  // unit length, as after the linear blend in VxQuaternionSlerp. The position is left untouched.
  float s = 2.0f / n;
  m->right = {1.0f - s * (y * y + z * z), s * (x * y - z * w), s * (x * z + y * w)};
  m->up = {s * (x * y + z * w), 1.0f - s * (x * x + z * z), s * (y * z - x * w)};
  m->at = {s * (x * z - y * w), s * (y * z + x * w), 1.0f - s * (x * x + y * y)};
  Touch(m, 0);
  return 1;
}

int VxQuaternionSlerp(const VxQuat* q0, const VxQuat* q1, float t, VxQuat* out) {
  // Local copies: out may be q0 or q1.
  VxQuat a = *q0, b = *q1;
  float d = a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
  if (d > 1.0f) d = 1.0f;
  if (d < -1.0f) d = -1.0f;
  // q and -q are the same rotation; flipping one makes the blend take the shorter arc.
  if (d < 0.0f) {
    a = {-a.x, -a.y, -a.z, -a.w};
    d = -d;
  }
  float w0, w1;
  // Nearly equal rotations have an angle whose sine is close to 0, so dividing by it is avoided
  // and the weights are linear. Otherwise, at a right angle and t = 0.5, both weights are about
  // 0.707.
  if (d <= 0.99999f) {
    float angle = VxACosFast(d);
    float s = 1.0f / VxSinFast(angle);
    w0 = VxSinFast((1.0f - t) * angle) * s;
    w1 = VxSinFast(t * angle) * s;
  } else {
    w0 = 1.0f - t;
    w1 = t;
  }
  *out = {w0 * a.x + w1 * b.x, w0 * a.y + w1 * b.y, w0 * a.z + w1 * b.z, w0 * a.w + w1 * b.w};
  return 1;
}

int VxMatrixLerpPrepare(const VxMatrix* m0, const VxMatrix* m1, VxMatrixLerpKeys* keys) {
  VxMatrixToQuaternion(m0, &keys->q0);
  VxMatrixToQuaternion(m1, &keys->q1);
  // The difference runs from m1 to m0, matching the order in which VxMatrixLerp blends.
  keys->posDelta = Sub(m0->pos, m1->pos);
  keys->pos1 = m1->pos;
  return 1;
}

int VxMatrixLerp(const VxMatrixLerpKeys* keys, float t, VxMatrix* out) {
  VxQuat q;
  // q1 comes first, so t = 0 gives m1 and t = 1 gives m0. With x positions 10 in m0 and 4 in m1
  // the delta is 6, and t = 0.5 lands on 7. Scale in the source matrices is not carried over.
  VxQuaternionSlerp(&keys->q1, &keys->q0, t, &q);
  VxQuaternionToMatrix(&q, out);
  out->pos = {keys->pos1.x + t * keys->posDelta.x, keys->pos1.y + t * keys->posDelta.y,
              keys->pos1.z + t * keys->posDelta.z};
  Touch(out, 0);
  return 1;
}

// Transforms.

int VxTransformPoint(const VxVector* in, const VxMatrix* m, VxVector* out) {
  *out = PointTimes(*in, *m);
  return 1;
}

int VxTransformPointInPlace(VxVector* p, const VxMatrix* m) {
  *p = PointTimes(*p, *m);
  return 1;
}

// Strides are in bytes, and bytes between the vectors are left alone. Each point passes through a
// local copy, so in and out may be the same buffer with the same stride; a count of 0 or less does
// nothing.
int VxTransformPoints(const VxMatrix* m, int32_t count, const void* in, int32_t inStride, void* out,
                      int32_t outStride) {
  const auto* src = static_cast<const uint8_t*>(in);
  auto* dst = static_cast<uint8_t*>(out);
  for (int32_t i = 0; i < count; ++i) {
    VxVector p;
    // memcpy puts no alignment demand on the vertex data, and the widened index keeps the offset
    // from overflowing 32 bits.
    std::memcpy(&p, src + std::ptrdiff_t{i} * inStride, sizeof p);
    p = PointTimes(p, *m);
    std::memcpy(dst + std::ptrdiff_t{i} * outStride, &p, sizeof p);
  }
  return 1;
}

int VxTransformVector(const VxVector* in, const VxMatrix* m, VxVector* out) {
  *out = Rotate(*in, *m);
  return 1;
}

int VxTransformVectorInPlace(VxVector* v, const VxMatrix* m) {
  *v = Rotate(*v, *m);
  return 1;
}

// Dot products with the rows apply the transposed rotation, which is the inverse only for unit,
// perpendicular rows; use VxMatrixInvert for a scaled matrix.
int VxInvTransformPoint(const VxVector* in, const VxMatrix* m, VxVector* out) {
  VxVector d = Sub(*in, m->pos);
  *out = {Dot(d, m->right), Dot(d, m->up), Dot(d, m->at)};
  return 1;
}

int VxInvTransformVector(const VxVector* in, const VxMatrix* m, VxVector* out) {
  VxVector v = *in;
  *out = {Dot(v, m->right), Dot(v, m->up), Dot(v, m->at)};
  return 1;
}

// Takes the longest row as the scale, so a sphere still encloses its contents under uneven
// scaling: row lengths 1, 2 and 3 turn a radius of 2 into 6.
int VxTransformRadius(float* radius, const VxMatrix* m) {
  float best = Dot(m->right, m->right);
  float up = Dot(m->up, m->up), at = Dot(m->at, m->at);
  if (up > best) best = up;
  if (at > best) best = at;
  *radius *= std::sqrt(best);
  return 1;
}

// Works whether or not the matrix pool is open; passing null unsets the matrix, after which
// VxTransformPointByCurrent returns 0 and leaves its output alone.
int VxTransformSetCurrentMatrix(const VxMatrix* m) {
  g_matrix.current = m;
  return 1;
}

int VxTransformPointByCurrent(const VxVector* in, VxVector* out) {
  if (!g_matrix.current) return 0;
  *out = PointTimes(*in, *g_matrix.current);
  return 1;
}
