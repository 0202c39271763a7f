/*
 * Does single-precision vector and affine matrix maths behind one shared, reference-counted
 * object. Its constructor fills two square-root tables that are only read afterwards, so no call
 * leaves state behind for the next. Both normalising methods take their lengths from the
 * table-driven Sqrt, and the axis, rotation and orthonormalising code inherits its precision
 * through them. RotateAxis reduces an angle to two factors for RotateAxisRaw, which, like
 * Transform, merges its matrix through Combine; Scale and Translate write the same products out by
 * hand. The class table at the end connects creation and registration to the object.
 */
#include "v5/core/v5maths.h"

#include <cmath>
#include <cstring>
#include <new>

#include "v5/core/v5client.h"
#include "v5/core/v5unknown.h"

namespace {

constexpr float kDegreesToRadians = 0.017453292f;
constexpr float kInversePi = 0.31830987f;
constexpr uint32_t kNormaliseThresholdBits = 0x02081CEA;  // the float 1.0e-37

// Copying the bytes reads the float's bit pattern without breaking the aliasing rules, as a
// pointer cast would.
uint32_t Bits(float f) {
  uint32_t v;
  std::memcpy(&v, &f, sizeof v);
  return v;
}
float FromBits(uint32_t v) {
  float f;
  std::memcpy(&f, &v, sizeof f);
  return f;
}

V5MathsVector Cross(const V5MathsVector& a, const V5MathsVector& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
float Dot(const V5MathsVector& a, const V5MathsVector& b) {
  return a.x * b.x + a.y * b.y + a.z * b.z;
}
V5MathsVector Row(const V5MathsMatrix& m, int r) {
  return {m.m[r * 3], m.m[r * 3 + 1], m.m[r * 3 + 2]};
}
void SetRow(V5MathsMatrix* m, int r, const V5MathsVector& v) {
  m->m[r * 3] = v.x;
  m->m[r * 3 + 1] = v.y;
  m->m[r * 3 + 2] = v.z;
}

// a . b: a's three rows as directions through b, a's translation as a point.
V5MathsMatrix Product(const V5MathsMatrix& a, const V5MathsMatrix& b) {
  V5MathsMatrix r;
  for (int row = 0; row < 4; ++row) {
    const float* p = a.m + row * 3;
    for (int c = 0; c < 3; ++c)
      r.m[row * 3 + c] = p[0] * b.m[c] + p[1] * b.m[3 + c] + p[2] * b.m[6 + c];
  }
  // Only the fourth row is a point, so only it picks up b's translation; the three direction rows
  // must not.
  for (int c = 0; c < 3; ++c) r.m[9 + c] += b.m[9 + c];
  return r;
}

// Applies T to M as the type says.
void Combine(V5MathsMatrix* m, const V5MathsMatrix& t, uint32_t type) {
  switch (type) {
    case V5_MATHS_REPLACE:
      *m = t;
      break;
    case V5_MATHS_PRECONCAT:
      *m = Product(t, *m);
      break;
    case V5_MATHS_POSTCONCAT:
      *m = Product(*m, t);
      break;
    default:
      break;
  }
}

class CVxStdMaths final : public V5RefCounted<CVxStdMaths, V5Face<IVxMaths, IID_IVxMaths>> {
 public:
  CVxStdMaths() {
    // Entry i holds the root of the float 1.0 (or 2.0) + i / 2048 of its octave, with half
    // the exponent of that float taken off so that half of any exponent can be added back.
    for (uint32_t i = 0; i < V5_MATHS_SQRT_ENTRIES; ++i) {
      // The table holds bit patterns, not usable floats. Steps of 4096 move the top 11 mantissa
      // bits by one. Entry 0 is 0x3F800000 - 0x1FC00000 = 0x1FC00000, and Sqrt adds half of the
      // argument's exponent bits to restore a real float.
      oddTable_[i] = Bits(std::sqrt(FromBits(0x3F800000u + 4096u * i))) - 0x1FC00000u;
      evenTable_[i] = Bits(std::sqrt(FromBits(0x40000000u + 4096u * i))) - 0x20000000u;
    }
  }

  static inline CVxStdMaths* instance = nullptr;

  // Clears the module's pointer, so that a later creation does not hand out an object that is
  // going away.
  void OnLastRelease() {
    if (instance == this) instance = nullptr;
  }

  V5Result MatrixMultiply(V5MathsMatrix* result, const V5MathsMatrix* a,
                          const V5MathsMatrix* b) override {
    if (!result || !a || !b) return V5_E_FAIL;
    *result = Product(*a, *b);
    return 0;
  }

  V5Result Scale(V5MathsMatrix* m, const V5MathsVector* s, uint32_t type) override {
    if (!m || !s) return V5_E_FAIL;
    const float f[3] = {s->x, s->y, s->z};
    switch (type) {
      case V5_MATHS_REPLACE:
        *m = {};
        m->m[0] = s->x;
        m->m[4] = s->y;
        m->m[8] = s->z;
        break;
      case V5_MATHS_PRECONCAT:
        // Scaling first multiplies whole rows and leaves the translation alone, since that is
        // added after the 3 x 3 part.
        for (int r = 0; r < 3; ++r)
          for (int c = 0; c < 3; ++c) m->m[r * 3 + c] *= f[r];
        break;
      case V5_MATHS_POSTCONCAT:
        // Scaling last multiplies columns, and the fourth row is included because the translation
        // has already been applied by then.
        for (int r = 0; r < 4; ++r)
          for (int c = 0; c < 3; ++c) m->m[r * 3 + c] *= f[c];
        break;
      // An unknown type is not an error: the matrix stays as it was and the call still returns 0.
      default:
        break;
    }
    return 0;
  }

  V5Result Translate(V5MathsMatrix* m, const V5MathsVector* v, uint32_t type) override {
    if (!m || !v) return V5_E_FAIL;
    switch (type) {
      case V5_MATHS_REPLACE:
        *m = Identity();
        m->m[9] = v->x;
        m->m[10] = v->y;
        m->m[11] = v->z;
        break;
      case V5_MATHS_PRECONCAT:
        // The offset is applied before M, so it passes through M's 3 x 3 part. With a matrix that
        // scales by 2, an offset of (1, 0, 0) moves the translation by 2 here, but by 1 when
        // applied afterwards.
        for (int c = 0; c < 3; ++c)
          m->m[9 + c] += v->x * m->m[c] + v->y * m->m[3 + c] + v->z * m->m[6 + c];
        break;
      case V5_MATHS_POSTCONCAT:
        m->m[9] += v->x;
        m->m[10] += v->y;
        m->m[11] += v->z;
        break;
      default:
        break;
    }
    return 0;
  }

  V5Result Transform(V5MathsMatrix* m, const V5MathsMatrix* other, uint32_t type) override {
    if (!m || !other) return V5_E_FAIL;
    V5MathsMatrix t = *other;
    Combine(m, t, type);
    return 0;
  }

  V5Result GetAxisAngle(const V5MathsMatrix* mp, V5MathsVector* axis, float* degrees,
                        V5MathsVector* point) override {
    if (!mp || !axis || !degrees || !point) return V5_E_FAIL;
    const float* m = mp->m;
    // For a rotation these differences are the axis times twice the sine, and the trace less 1 is
    // twice the cosine. A quarter turn about z gives w = (0, 0, 2), so y = 2, x = 0 and the angle
    // is 90. As y is a length, the angle stays within 0 to 180.
    V5MathsVector w = {m[5] - m[7], m[6] - m[2], m[1] - m[3]};
    float y = NormaliseLength(axis, &w);
    float x = m[0] + m[4] + m[8] - 1.0f;
    *degrees = std::atan2(y, x) * 180.0f * kInversePi;
    // A small y also occurs near no rotation at all, but there x is positive and the first axis is
    // kept, (0, 0, 0) for an exact identity. For a half turn about z, x is -2 and the last branch
    // gives (0, 0, 4), normalised to (0, 0, 1).
    if (!(y > 0.01f) && !(x > 0.0f)) {
      // Near a half turn the skew part vanishes; the axis comes from the largest diagonal.
      V5MathsVector a;
      if (m[0] > m[4] && m[0] > m[8])
        a = {2.0f * (m[0] + 1.0f), m[1] + m[3], m[2] + m[6]};
      else if (m[4] >= m[0] && m[4] > m[8])
        a = {m[1] + m[3], 2.0f * (m[4] + 1.0f), m[5] + m[7]};
      else
        a = {m[2] + m[6], m[5] + m[7], 2.0f * (m[8] + 1.0f)};
      NormaliseLength(axis, &a);
    }
    *point = {m[9] * (1.0f - m[0]) - m[10] * m[1] - m[11] * m[2],
              -m[9] * m[3] + m[10] * (1.0f - m[4]) - m[11] * m[5],
              -m[9] * m[6] - m[10] * m[7] + m[11] * (1.0f - m[8])};
    return 0;
  }

  V5Result Invert(V5MathsMatrix* result, const V5MathsMatrix* mp) override {
    if (!result || !mp) return V5_E_FAIL;
    const float* m = mp->m;
    // The inverse is built in a local because each entry needs the untouched source, which lets
    // result and mp be the same matrix.
    V5MathsMatrix r;
    float* a = r.m;
    a[0] = m[4] * m[8] - m[5] * m[7];
    a[1] = m[2] * m[7] - m[1] * m[8];
    a[2] = m[1] * m[5] - m[2] * m[4];
    a[3] = m[5] * m[6] - m[3] * m[8];
    a[4] = m[8] * m[0] - m[2] * m[6];
    a[5] = m[2] * m[3] - m[5] * m[0];
    a[6] = m[7] * m[3] - m[6] * m[4];
    a[7] = m[1] * m[6] - m[7] * m[0];
    a[8] = m[4] * m[0] - m[1] * m[3];
    float det = m[0] * a[0] + m[1] * a[3] + m[2] * a[6];
    // A singular matrix keeps its adjugate unscaled.
    if (det != 0.0f)
      for (int i = 0; i < 9; ++i) a[i] /= det;
    // The inverse translation is the old one taken through the inverted 3 x 3 part and negated, so
    // it has to follow the division by the determinant.
    for (int c = 0; c < 3; ++c) a[9 + c] = -(m[9] * a[c] + m[10] * a[3 + c] + m[11] * a[6 + c]);
    *result = r;
    return 0;
  }

  V5Result InvertOrthonormal(V5MathsMatrix* result, const V5MathsMatrix* mp) override {
    if (!result || !mp) return V5_E_FAIL;
    const float* m = mp->m;
    V5MathsMatrix r;
    // The transpose equals the inverse only if the rows have unit length and are perpendicular. A
    // matrix that scales by 2 would keep its 2 instead of getting 0.5; Invert handles such input.
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) r.m[i * 3 + j] = m[j * 3 + i];
    for (int c = 0; c < 3; ++c)
      r.m[9 + c] = -(m[9] * r.m[c] + m[10] * r.m[3 + c] + m[11] * r.m[6 + c]);
    *result = r;
    return 0;
  }

  V5Result Orthonormalise(V5MathsMatrix* result, const V5MathsMatrix* mp) override {
    if (!result || !mp) return V5_E_FAIL;
    // Starting from a copy carries the translation over unchanged; only the three rows are
    // replaced.
    V5MathsMatrix r = *mp;
    V5MathsVector rows[3];
    float len[3];
    for (int i = 0; i < 3; ++i) {
      V5MathsVector in = Row(*mp, i);
      len[i] = NormaliseLength(&rows[i], &in);
    }
    // Row k keeps its direction, row k + 1 is straightened against it, and row k + 2 is discarded
    // and rebuilt, counting cyclically. A zero row is therefore made the rebuilt one.
    int k;
    if (!(len[0] > 0.0f)) {
      k = 1;
    } else if (!(len[1] > 0.0f)) {
      k = 2;
    } else if (!(len[2] > 0.0f)) {
      k = 0;
    } else {
      // With three usable rows, the pair closest to perpendicular is kept. For (1, 0, 0), (0.7,
      // 0.7, 0), (0, 0, 1), d01 is about 0.7 and the others are 0, so k is 2: rows 2 and 0 stay
      // and row 1 becomes (0, 1, 0).
      float d01 = std::fabs(Dot(rows[0], rows[1]));
      float d02 = std::fabs(Dot(rows[0], rows[2]));
      float d12 = std::fabs(Dot(rows[1], rows[2]));
      if (!(d02 > d12))
        k = d02 >= d01 ? 0 : 2;
      else
        k = !(d01 > d12) ? 0 : 1;
    }
    int k1 = (k + 1) % 3, k2 = (k + 2) % 3;
    // The cyclic order of the cross products makes the result right-handed, so a mirrored input
    // loses its mirroring.
    V5MathsVector c = Cross(rows[k], rows[k1]);
    NormaliseSafe(&rows[k2], &c);
    c = Cross(rows[k2], rows[k]);
    NormaliseSafe(&rows[k1], &c);
    for (int i = 0; i < 3; ++i) SetRow(&r, i, rows[i]);
    *result = r;
    return 0;
  }

  V5Result RotateAxis(V5MathsMatrix* m, const V5MathsVector* axis, float degrees,
                      uint32_t type) override {
    if (!m || !axis) return V5_E_FAIL;
    V5MathsVector unit;
    NormaliseSafe(&unit, axis);
    return RotateAxisRaw(m, &unit, 1.0f - CosDeg(degrees), SinDeg(degrees), type);
  }

  V5Result RotateAxisRaw(V5MathsMatrix* m, const V5MathsVector* axis, float t, float s,
                         uint32_t type) override {
    if (!m || !axis) return V5_E_FAIL;
    const float x = axis->x, y = axis->y, z = axis->z;
    // A quarter turn about z has t = 1 and s = 1, giving the rows (0, 1, 0), (-1, 0, 0), (0, 0,
    // 1), so a row vector along x turns to y. The axis is used as given; a length other than 1
    // would distort the matrix.
    V5MathsMatrix r = {{
        1.0f - t * (1.0f - x * x),
        s * z + t * x * y,
        t * z * x - s * y,  //
        t * x * y - s * z,
        1.0f - t * (1.0f - y * y),
        s * x + t * y * z,  //
        t * z * x + s * y,
        t * y * z - s * x,
        1.0f - t * (1.0f - z * z),  //
        0.0f,
        0.0f,
        0.0f,
    }};
    Combine(m, r, type);
    return 0;
  }

  V5Result TransformPoint(V5MathsVector* v, const V5MathsMatrix* m) override {
    if (!v || !m) return V5_E_FAIL;
    TransformVector(v, m);
    v->x += m->m[9];
    v->y += m->m[10];
    v->z += m->m[11];
    return 0;
  }

  V5Result TransformVector(V5MathsVector* v, const V5MathsMatrix* mp) override {
    if (!v || !mp) return V5_E_FAIL;
    const float* m = mp->m;
    // The copy is needed because the vector is overwritten with its own transform.
    V5MathsVector p = *v;
    *v = {p.x * m[0] + p.y * m[3] + p.z * m[6], p.x * m[1] + p.y * m[4] + p.z * m[7],
          p.x * m[2] + p.y * m[5] + p.z * m[8]};
    return 0;
  }

  V5Result NormaliseSafe(V5MathsVector* out, const V5MathsVector* in) override {
    if (!out || !in) return V5_E_FAIL;
    float squared = Dot(*in, *in);
    // The limit lies above the smallest normal float, so Sqrt never gets a denormal from here,
    // whose exponent bits its tables could not use. A NaN also fails the test and gives (1, 0, 0).
    if (squared > FromBits(kNormaliseThresholdBits)) {
      float length = Sqrt(squared);
      *out = {in->x / length, in->y / length, in->z / length};
    } else {
      *out = {1.0f, 0.0f, 0.0f};
    }
    return 0;
  }

  float NormaliseLength(V5MathsVector* out, const V5MathsVector* in) override {
    if (!out || !in) return 0.0f;
    float length = Sqrt(Dot(*in, *in));
    // A zero vector has no direction; it stays zero instead of becoming NaN.
    if (!(length > 0.0f)) {
      *out = {0.0f, 0.0f, 0.0f};
      return 0.0f;
    }
    *out = {in->x / length, in->y / length, in->z / length};
    return length;
  }

  float Sqrt(float value) override {
    if (value == 0.0f) return 0.0f;
    // Rounding the mantissa to 11 bits picks the nearest table entry.
    uint32_t v = Bits(value) + 2048u;
    // A carry from the rounding may move into the exponent, which is right: just under 2.0 becomes
    // entry 0 of the even table. For 4.0 the exponent bits are 0x40800000 and the odd table
    // applies: 0x1FC00000 + 0x20400000 = 0x40000000, which is 2.0. The sign bit is masked off, so
    // it has no influence on the root.
    uint32_t e = v & 0x7F800000u;
    uint32_t i = (v >> 12) & (V5_MATHS_SQRT_ENTRIES - 1);
    uint32_t root = ((e & 0x00800000u) ? oddTable_[i] : evenTable_[i]) + e / 2;
    return FromBits(root);
  }

  float Pow(float a, float b) override {
    return static_cast<float>(std::pow(double(a), double(b)));
  }
  float SinDeg(float x) override { return std::sin(x * kDegreesToRadians); }
  float CosDeg(float x) override { return std::cos(x * kDegreesToRadians); }
  float TanDeg(float x) override { return std::tan(x * kDegreesToRadians); }

 private:
  static V5MathsMatrix Identity() {
    V5MathsMatrix m = {};
    m.m[0] = m.m[4] = m.m[8] = 1.0f;
    return m;
  }

  uint32_t oddTable_[V5_MATHS_SQRT_ENTRIES];   // exponent's lowest bit set: 1.0 to 2.0
  uint32_t evenTable_[V5_MATHS_SQRT_ENTRIES];  // 2.0 to 4.0
};

// One object per module: the first creation builds it, later ones add a reference.
V5Result CreateMaths(IUnknown* outer, IUnknown** out) {
  return V5CreateModuleObject(CVxStdMaths::instance, outer, out);
}

// Class lookup and registration both read this table, so the two cannot disagree about the class.
const V5ClassEntry kMathsClasses[] = {
    {&CLSID_VxStdMaths, 0, nullptr, 0, nullptr, CreateMaths, "Standard Maths - Vexa",
     "Vexa.Maths.1", "Vexa.Maths", nullptr},
};

}  // namespace

V5Result V5MathsGetClassObject(const V5GUID& classId, const V5GUID& iid, void** out) {
  return V5GetClassObjectFromTable(kMathsClasses, classId, iid, out);
}

V5Result V5RegisterMaths(IVxCOM* registry) {
  return V5RegisterClassTable(kMathsClasses, V5MathsGetClassObject, registry);
}
