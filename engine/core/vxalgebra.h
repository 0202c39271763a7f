// The engine's algebra: 3D vectors, 3x4 matrices (rows right, up, at, position; points are
// row vectors, p' = p.x right + p.y up + p.z at + position) carrying type flags so that
// callers can skip the rotation or translation, quaternions for interpolation, transforms,
// and the table-driven square root, sine and arc cosine used where speed matters more
// than the last bits. Matrices that live on their own come from the matrix pool.
#pragma once
#include <cmath>
#include <cstdint>

struct VxVector {
  float x, y, z;
};

// Every coordinate a finite number: points read from files may hold NaN or infinity.
inline bool VxVectorIsFinite(const VxVector& v) {
  return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

struct VxQuat {
  float x, y, z, w;
};

// Flag bits of VxMatrix::flags. Writers keep them true; readers may trust a set bit.
constexpr uint8_t vxMATRIX_ROTATION_IDENTITY = 1;
constexpr uint8_t vxMATRIX_POSITION_ZERO = 2;

struct VxMatrix {
  VxVector right, up, at, pos;
  uint8_t flags;
  uint8_t changed;      // set by every writer, cleared only by the matrix's users
  uint8_t reserved[2];  // 0 and 255 once reset
};

// Combine modes of the building operations. Any other value changes nothing and gives 0.
enum : int32_t {
  vxCOMBINE_REPLACE = 0,
  vxCOMBINE_PRE = 1,   // matrix = new x matrix (new applied first)
  vxCOMBINE_POST = 2,  // matrix = matrix x new (new applied last)
};

// Quaternions of two matrices and their positions, ready for VxMatrixLerp.
struct VxMatrixLerpKeys {
  VxQuat q0, q1;
  VxVector posDelta;  // position 0 - position 1
  VxVector pos1;
};

constexpr float vxPI = 3.14159265f;
constexpr float vxTWO_PI = 6.2831855f;

int VxTrigTablesBuild();
int VxTrigTablesClose();
int VxAlgebraSystemOpen();  // square-root tables
int VxAlgebraSystemClose();
int VxMatrixSystemOpen();  // matrix pool
int VxMatrixSystemClose();

// Fast functions.
float VxSqrtFast(float x);
float VxSinFast(float angle);
float VxACosFast(float x);  // x is clamped to [-1, 1]

// Vectors. "Fast" ones use the table square root.
float VxVectorNormalize(const VxVector* in, VxVector* out);  // zero gives (0, 1, 0) and 0
int VxVectorSetLength(const VxVector* in, float length, VxVector* out);
float VxVector2Normalize(const float in[2], float out[2]);  // zero gives (0, 1) and 0
float VxVectorNormalizeExact(const VxVector* in, VxVector* out);
float VxVectorLength(const VxVector* v);
int VxDistance(const VxVector* a, const VxVector* b, float* out);
int VxDistanceXZ(const VxVector* a, const VxVector* b, float* out);
int VxVectorSplit(const VxVector* v, const VxVector* axis, VxVector* perpendicular,
                  VxVector* parallel);
float VxVectorHeadingXZ(const VxVector* v);  // [0, 2 pi) about Y
float VxVectorSignedAngle(const VxVector* a, const VxVector* b);
int VxVectorsOrthonormalize(VxVector* a, VxVector* b, VxVector* c, int32_t handedness);

// Matrices. Each writer sets the changed byte and the flags its comment names.
int VxMatrixSetIdentity(VxMatrix* m);                                       // flags 3
int VxMatrixResetRotation(VxMatrix* m);                                     // flags 1
int VxMatrixAdd(const VxMatrix* a, const VxMatrix* b, VxMatrix* out);       // flags 0
int VxMatrixMultiply(const VxMatrix* a, const VxMatrix* b, VxMatrix* out);  // a then b; 0
int VxMatrixScale(VxMatrix* m, const float scale[3], int32_t combine);
int VxMatrixTranslate(VxMatrix* m, const VxVector* v, int32_t combine);
int VxMatrixRotateX(VxMatrix* m, float angle, int32_t combine);
int VxMatrixRotateY(VxMatrix* m, float angle, int32_t combine);
int VxMatrixRotateZ(VxMatrix* m, float angle, int32_t combine);
int VxMatrixRotate(VxMatrix* m, const VxVector* axis, float angle, int32_t combine);
int VxMatrixTransform(VxMatrix* m, const VxMatrix* other, int32_t combine);
int VxMatrixFromAxisAngle(const VxVector* axis, float angle, VxMatrix* out);
int VxMatrixFromDirection(VxMatrix* m, const VxVector* at);
int VxMatrixSetAt(VxMatrix* m, const VxVector* v);
int VxMatrixSetUp(VxMatrix* m, const VxVector* v);
int VxMatrixSetRight(VxMatrix* m, const VxVector* v);
// 0 for a singular matrix; out is then left as it was.
int VxMatrixInvert(const VxMatrix* m, VxMatrix* out);
int VxMatrixToQuaternion(const VxMatrix* m, VxQuat* out);
int VxQuaternionToMatrix(const VxQuat* q, VxMatrix* m);  // a zero quaternion gives identity
int VxQuaternionSlerp(const VxQuat* q0, const VxQuat* q1, float t, VxQuat* out);
int VxMatrixLerpPrepare(const VxMatrix* m0, const VxMatrix* m1, VxMatrixLerpKeys* keys);
int VxMatrixLerp(const VxMatrixLerpKeys* keys, float t, VxMatrix* out);  // t 0: m1, 1: m0

VxMatrix* VxMatrixCreate();  // contents undefined
int VxMatrixDestroy(VxMatrix* m);

// Transforms; in and out may be the same vector.
int VxTransformPoint(const VxVector* in, const VxMatrix* m, VxVector* out);
int VxTransformPointInPlace(VxVector* p, const VxMatrix* m);
int VxTransformPoints(const VxMatrix* m, int32_t count, const void* in, int32_t inStride, void* out,
                      int32_t outStride);
int VxTransformVector(const VxVector* in, const VxMatrix* m, VxVector* out);
int VxTransformVectorInPlace(VxVector* v, const VxMatrix* m);
int VxInvTransformPoint(const VxVector* in, const VxMatrix* m, VxVector* out);  // orthonormal m
int VxInvTransformVector(const VxVector* in, const VxMatrix* m, VxVector* out);
int VxTransformRadius(float* radius, const VxMatrix* m);
int VxTransformSetCurrentMatrix(const VxMatrix* m);
int VxTransformPointByCurrent(const VxVector* in, VxVector* out);  // 0 without a matrix
