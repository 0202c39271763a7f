// Per-vertex light arithmetic on packed colours: the routines of the five light types, the
// sun-and-ambient pass, the resolve of half-strength colours into diffuse and specular words
// and the alpha step. Colours hold four 8-bit channels (blue, green, red, alpha from the low
// byte) worked as 16-bit lanes whose products keep their low 16 bits, with the shifts,
// truncations and saturating packs of packed 16-bit code, so the same bytes in give the
// same bytes out. Lit colours are half strength: 255 stands for 2.0.
#pragma once
#include <cstdint>

#include "engine/core/vxalgebra.h"

// The vertices a light routine works on (light space = the mesh's own coordinates).
struct VxLightVertexRecord {
  uint32_t count;
  const VxMatrix* world;       // or null
  const VxMatrix* lightSpace;  // inverse of world
  const void* positions;       // VxVector records
  uint32_t positionStride;
  const void* packedNormals;  // three signed bytes each, at normalStride
  const void* normals;        // float normals
  uint32_t normalStride;
  uint32_t colour2;  // the material's LIGHT colour 2
};

// One light, in light space.
struct VxLightParams {
  VxVector position;
  VxVector direction;  // unit
  float range;
  float rangeSquared;
  float cosInner;
  float cosOuter;
  float coneScale;          // 1 / (cos inner - cos outer)
  uint32_t colour;          // 0x00RRGGBB
  uint16_t intensity[4];    // I, I, I, 0 with I = trunc(intensity x 16)
  const uint32_t* factors;  // per-vertex modifier factors, or null
  uint32_t factorStride;    // bytes
};

// The half-strength colours a routine adds to.
struct VxLightTarget {
  uint32_t count;
  void* colours;
  uint32_t stride;  // bytes
};

struct VxLightSunBlock {
  uint32_t ambientPart;  // (modulate(colour 1, ambient) >> 1) & 0x7F7F7F7F
  uint32_t colour2Half;  // (colour 2 >> 1) & 0x7F7F7F7F
  uint32_t count;
  const void* packedNormals;
  uint32_t normalStride;
  const uint32_t* factors;  // or null
  uint32_t factorStride;
  int8_t direction[4];  // x, y, z, 0
  uint32_t sunColourHalf;
  uint16_t intensity[4];
};

enum : uint32_t {
  vxLIGHT_POINT = 1,
  vxLIGHT_DIRECTIONAL = 2,
  vxLIGHT_CONE = 3,
  vxLIGHT_SOFT_CONE = 4,
  vxLIGHT_NEUTRAL = 5,
};

// A lighting routine; its answer is not used.
using VxLightRoutine = int (*)(const VxLightVertexRecord* vertices, const VxLightParams* light,
                               const VxLightTarget* target);

// The signed byte of one component of a unit vector: clamp(trunc(128 (a - 0.00781)), -127,
// 127); 1.0 -> 127, 0.5 -> 63, -0.5 -> -64, -1.0 -> -127; NaN -> 0.
int8_t VxLightToByte(float component);

// The intensity lane value trunc(intensity x 16), kept to its low 16 bits.
uint16_t VxLightIntensityLane(float intensity);

// The routine of a light type 1..5, or null for any other type.
VxLightRoutine VxLightGetTypeRoutine(uint32_t type);
int VxLightAddPoint(const VxLightVertexRecord* v, const VxLightParams* l, const VxLightTarget* t);
int VxLightAddDirectional(const VxLightVertexRecord* v, const VxLightParams* l,
                          const VxLightTarget* t);
int VxLightAddCone(const VxLightVertexRecord* v, const VxLightParams* l, const VxLightTarget* t);
int VxLightAddSoftCone(const VxLightVertexRecord* v, const VxLightParams* l,
                       const VxLightTarget* t);
int VxLightAddNeutral(const VxLightVertexRecord* v, const VxLightParams* l, const VxLightTarget* t);

// Writes count colours: ambient part plus the sun's share.
int VxLightWriteSun(const VxLightSunBlock* sun, void* colours, uint32_t stride);
// Writes count colours at the stride: (modulate(colour 1, ambient) >> 1) & 0x7F7F7F.
int VxLightWriteAmbient(uint32_t colour1, uint32_t ambient, uint32_t count, void* colours,
                        uint32_t stride);

// Half-strength colours into (diffuse, specular) word pairs: each channel doubled, up to 255
// into diffuse, the excess above 256 into specular; the specular alpha byte (fog) stays and
// the diffuse alpha becomes min(2a, 255).
int VxLightResolve(const void* colours, uint32_t colourStride, uint32_t count, void* pairs,
                   uint32_t pairStride);
// The diffuse alpha of every pair, from one byte or from a byte per vertex.
int VxLightSetAlpha(void* pairs, uint32_t pairStride, uint32_t count, uint8_t alpha);
int VxLightSetAlphaArray(void* pairs, uint32_t pairStride, uint32_t count, const uint8_t* alpha);
