// The maths component (CVxStdMaths behind IVxMaths): single-precision 3D maths for
// components. A square root read from two tables indexed by the float's bit pattern,
// trigonometry in degrees, and affine 4 x 3 matrices with 3-vectors. One object per module;
// every creation hands out another reference to it.
#pragma once
#include <cstdint>

#include "v5/core/v5com.h"

struct V5MathsVector {
  float x, y, z;
};

// m0 to m8 are the 3 x 3 part by rows, m9 to m11 the translation. Points are row vectors:
// p' = (p.x m0 + p.y m3 + p.z m6 + m9, ...). A product A . B applies A first.
struct V5MathsMatrix {
  float m[12];
};

// How a new transform T is combined with a matrix M.
constexpr uint32_t V5_MATHS_REPLACE = 0;     // M = T
constexpr uint32_t V5_MATHS_PRECONCAT = 1;   // M = T . M
constexpr uint32_t V5_MATHS_POSTCONCAT = 2;  // M = M . T; other types leave M unchanged

// Entries of each square-root table.
constexpr uint32_t V5_MATHS_SQRT_ENTRIES = 2048;

// Every operation that takes pointers fails with V5_E_FAIL on a null one. Angles are degrees.
struct IVxMaths : IUnknown {
  virtual V5Result MatrixMultiply(V5MathsMatrix* result, const V5MathsMatrix* a,
                                  const V5MathsMatrix* b) = 0;
  virtual V5Result Scale(V5MathsMatrix* m, const V5MathsVector* scale, uint32_t type) = 0;
  virtual V5Result Translate(V5MathsMatrix* m, const V5MathsVector* offset, uint32_t type) = 0;
  virtual V5Result Transform(V5MathsMatrix* m, const V5MathsMatrix* other, uint32_t type) = 0;
  // The rotation's axis and angle, and the point the rotation keeps fixed.
  virtual V5Result GetAxisAngle(const V5MathsMatrix* m, V5MathsVector* axis, float* degrees,
                                V5MathsVector* point) = 0;
  virtual V5Result Invert(V5MathsMatrix* result, const V5MathsMatrix* m) = 0;
  virtual V5Result InvertOrthonormal(V5MathsMatrix* result, const V5MathsMatrix* m) = 0;
  virtual V5Result Orthonormalise(V5MathsMatrix* result, const V5MathsMatrix* m) = 0;
  virtual V5Result RotateAxis(V5MathsMatrix* m, const V5MathsVector* axis, float degrees,
                              uint32_t type) = 0;
  // axis of unit length, t = 1 - cos and s = sin of the angle.
  virtual V5Result RotateAxisRaw(V5MathsMatrix* m, const V5MathsVector* axis, float t, float s,
                                 uint32_t type) = 0;
  virtual V5Result TransformPoint(V5MathsVector* v, const V5MathsMatrix* m) = 0;
  virtual V5Result TransformVector(V5MathsVector* v, const V5MathsMatrix* m) = 0;
  // Squared lengths up to 1.0e-37 give (1, 0, 0).
  virtual V5Result NormaliseSafe(V5MathsVector* out, const V5MathsVector* in) = 0;
  // Returns the length; a zero vector gives length 0 and (0, 0, 0).
  virtual float NormaliseLength(V5MathsVector* out, const V5MathsVector* in) = 0;
  // About 11 bits of precision; 0 gives 0.
  virtual float Sqrt(float value) = 0;
  virtual float Pow(float a, float b) = 0;
  virtual float SinDeg(float degrees) = 0;
  virtual float CosDeg(float degrees) = 0;
  virtual float TanDeg(float degrees) = 0;

 protected:
  ~IVxMaths() = default;
};

// Unit "Maths": class CLSID_VxStdMaths.
V5Result V5RegisterMaths(IVxCOM* registry);
V5Result V5MathsGetClassObject(const V5GUID& classId, const V5GUID& iid, void** out);
