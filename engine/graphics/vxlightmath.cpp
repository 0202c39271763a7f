/*
 * Computes per-vertex light in packed half-strength colours. The sun and ambient writers overwrite
 * the colours, so they come before the add routines, which raise them or, for the neutral type,
 * pull them towards 127. The resolve then doubles the result into the output pairs, and the alpha
 * setters come after it because it rewrites the diffuse alpha. Four add routines share one loop
 * and differ in the callback that gives the direction to the light. Nothing is kept between calls.
 */
#include "engine/graphics/vxlightmath.h"

#include <cmath>
#include <cstring>

#include "engine/core/vxcolour.h"

namespace {

// Turns trunc(128 (a - 0.00781)) into a signed byte, index -256..255.
struct ClampTable {
  // Entry x + 256 holds x clamped: x = 200 sits at 456 and reads 127, x = -129 sits at 127 and
  // reads -127.
  int8_t v[512];
  constexpr ClampTable() : v() {
    for (int i = 0; i < 512; ++i) {
      int x = i - 256;
      v[i] = int8_t(x < -127 ? -127 : (x > 127 ? 127 : x));
    }
  }
};
constexpr ClampTable kClamp;

struct Lanes {
  uint16_t v[4];
};

Lanes Unpack(uint32_t c) {
  return {{uint16_t(c & 0xFF), uint16_t((c >> 8) & 0xFF), uint16_t((c >> 16) & 0xFF),
           uint16_t(c >> 24)}};
}

// The lane is read as signed before clamping, so 300 gives 255, but 40000, negative in 16 bits,
// gives 0.
uint8_t Saturate(uint16_t lane) {
  int16_t s = int16_t(lane);
  return uint8_t(s < 0 ? 0 : (s > 255 ? 255 : s));
}

// Widened to unsigned first: 16-bit operands promote to int, which 65535 x 65535 would overflow.
uint16_t Mul(uint16_t a, uint16_t b) { return uint16_t(uint32_t(a) * uint32_t(b)); }
uint16_t Srl(uint16_t a, int n) { return uint16_t(a >> n); }
uint16_t Sra(uint16_t a, int n) { return uint16_t(int16_t(a) >> n); }

// Copying bytes instead of casting the pointer lets the stride be unaligned.
uint32_t Load(const void* base, uint32_t i, uint32_t stride) {
  uint32_t c;
  std::memcpy(&c, static_cast<const uint8_t*>(base) + size_t(i) * stride, 4);
  return c;
}

void Store(void* base, uint32_t i, uint32_t stride, uint32_t c) {
  std::memcpy(static_cast<uint8_t*>(base) + size_t(i) * stride, &c, 4);
}

VxVector LoadVector(const void* base, uint32_t i, uint32_t stride) {
  VxVector v;
  std::memcpy(&v, static_cast<const uint8_t*>(base) + size_t(i) * stride, sizeof v);
  return v;
}

const int8_t* NormalBytes(const VxLightVertexRecord* v, uint32_t i) {
  return reinterpret_cast<const int8_t*>(static_cast<const uint8_t*>(v->packedNormals) +
                                         size_t(i) * v->normalStride);
}

int16_t AddSat16(int32_t a, int32_t b) {
  int32_t s = a + b;
  return int16_t(s > 32767 ? 32767 : (s < -32768 ? -32768 : s));
}

// Dot product of signed bytes, sums saturated to 16 bits, negative values 0.
uint16_t Dot(const int8_t d[3], const int8_t n[3]) {
  // Two aligned unit vectors give about 127 x 127 = 16129, which callers shift by 7 to 126. A
  // normal facing away gives 0.
  int16_t s = AddSat16(AddSat16(d[0] * n[0], d[1] * n[1]), d[2] * n[2]);
  return uint16_t(s < 0 ? 0 : s);
}

// F = ((((Lc x I) >>> 6) + 1) x C2) >>> 7, per lane.
Lanes LightFactor(const VxLightParams* l, uint32_t colour2) {
  // White light (255) at intensity 1.0 (lane 16) on a colour 2 channel of 255: 4080 >> 6 = 63,
  // plus 1 = 64, times 255 = 16320, >> 7 = 127, which is full strength on the half scale.
  Lanes lc = Unpack(l->colour), c2 = Unpack(colour2), f;
  for (int k = 0; k < 4; ++k)
    f.v[k] = Srl(Mul(uint16_t(Srl(Mul(lc.v[k], l->intensity[k]), 6) + 1), c2.v[k]), 7);
  return f;
}

float Dot3(const VxVector& a, const VxVector& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

void ToBytes(const VxVector& u, float sign, int8_t out[3]) {
  out[0] = VxLightToByte(sign * u.x);
  out[1] = VxLightToByte(sign * u.y);
  out[2] = VxLightToByte(sign * u.z);
}

// Adds one light's share to every vertex that is not skipped. The direction callback gives
// the bytes towards the light and the cone factor, or false to skip the vertex.
template <typename Direction>
int AddShare(const VxLightVertexRecord* v, const VxLightParams* l, const VxLightTarget* t,
             bool signedShifts, bool cone, Direction direction) {
  if (!v || !l || !t) return 0;
  uint32_t count = v->count < t->count ? v->count : t->count;
  // Null arrays pass when there is nothing to light. Positions are not tested here, so the
  // routines that read them test them first.
  if (count && (!v->packedNormals || !t->colours)) return 0;
  Lanes f = LightFactor(l, v->colour2);
  bool withFactors = l->factors != nullptr;
  // The kind of shift matters once the product passes 32767: 40000 gives 312 with the logical
  // shift, but 65336 (-200 as signed) with the arithmetic one.
  bool arithmetic = signedShifts || withFactors;
  for (uint32_t i = 0; i < count; ++i) {
    int8_t dir[3];
    // 64 is full cone strength, undone by the shift by 6 below.
    uint16_t s = 64;
    if (!direction(i, dir, &s)) continue;
    uint16_t d7 = Srl(Dot(dir, NormalBytes(v, i)), 7);
    Lanes m = withFactors ? Unpack(Load(l->factors, i, l->factorStride)) : Lanes{};
    uint32_t c = Load(t->colours, i, t->stride);
    uint32_t out = 0;
    for (int k = 0; k < 4; ++k) {
      uint16_t p = Mul(d7, f.v[k]);
      uint16_t x = arithmetic ? Sra(p, 7) : Srl(p, 7);
      if (cone) x = Srl(Mul(x, s), 6);
      // The + 1 makes 127 exact: 125 x 128 >> 7 = 125, while 255 doubles it to 250 and 0 gives 0.
      if (withFactors) x = Srl(Mul(x, uint16_t(m.v[k] + 1)), 7);
      // Clamping before the channel is put back keeps it from carrying into the next one.
      uint32_t sum = ((c >> (8 * k)) & 0xFF) + Saturate(x);
      out |= (sum > 255 ? 255u : sum) << (8 * k);
    }
    Store(t->colours, i, t->stride, out);
  }
  return 1;
}

VxVector Position(const VxLightVertexRecord* v, uint32_t i) {
  return LoadVector(v->positions, i, v->positionStride);
}

// Direction from the light to the vertex, unit, with the cone tests; false skips.
bool ConeDirection(const VxLightVertexRecord* v, const VxLightParams* l, uint32_t i, bool soft,
                   int8_t dir[3], uint16_t* s) {
  VxVector p = Position(v, i);
  VxVector w{p.x - l->position.x, p.y - l->position.y, p.z - l->position.z};
  // The range test below is negated so that a NaN distance skips the vertex too.
  float d2 = Dot3(w, w);
  // A vertex at the apex has no direction.
  if (!(d2 <= l->rangeSquared) || d2 == 0.0f) return false;
  float len = VxSqrtFast(d2);
  VxVector u{w.x / len, w.y / len, w.z / len};
  float cd = Dot3(u, l->direction);
  if (cd < (soft ? l->cosOuter : l->cosInner)) return false;
  // u points away from the light; the sign turns it round, as the dot product with the normal
  // needs the way towards the light.
  ToBytes(u, -1.0f, dir);
  if (soft) {
    if (cd >= l->cosInner) {
      *s = 64;
    } else {
      // Fades linearly in the cosine: with cosOuter 0.25, cosInner 0.75 and scale 2, cd = 0.5
      // gives 0.25 x 2 x 64 = 32, half strength.
      float x = (cd - l->cosOuter) * l->coneScale * 64.0f;
      *s = x >= 64.0f ? 64 : (x > 0.0f ? uint16_t(x) : 0);
    }
  }
  return true;
}

}  // namespace

int8_t VxLightToByte(float a) {
  float x = 128.0f * (a - 0.00781f);
  // NaN has to leave before the cast to int, which is undefined for it.
  if (x != x) return 0;
  // Anything beyond the table clamps as its ends do.
  int i = x <= -256.0f ? -256 : (x >= 255.0f ? 255 : int(x));
  return kClamp.v[i + 256];
}

uint16_t VxLightIntensityLane(float intensity) {
  float x = intensity * 16.0f;
  // As the processor truncates: out of range and NaN give the integer indefinite value.
  int32_t i = (x != x || x >= 2147483648.0f || x < -2147483648.0f) ? INT32_MIN : int32_t(x);
  // The indefinite value has low bits 0, so an out-of-range intensity gives lane 0; 1.5 gives 24.
  return uint16_t(uint32_t(i));
}

int VxLightAddPoint(const VxLightVertexRecord* v, const VxLightParams* l, const VxLightTarget* t) {
  if (v && v->count && !v->positions) return 0;
  return AddShare(v, l, t, false, false, [&](uint32_t i, int8_t dir[3], uint16_t*) {
    VxVector p = Position(v, i);
    VxVector d{l->position.x - p.x, l->position.y - p.y, l->position.z - p.z};
    float d2 = Dot3(d, d);
    // The range is a plain cut-off: inside it, distance does not weaken the share. Zero distance
    // is skipped to avoid a division by zero.
    if (!(d2 <= l->rangeSquared) || d2 == 0.0f) return false;
    float len = VxSqrtFast(d2);
    ToBytes({d.x / len, d.y / len, d.z / len}, 1.0f, dir);
    return true;
  });
}

int VxLightAddDirectional(const VxLightVertexRecord* v, const VxLightParams* l,
                          const VxLightTarget* t) {
  // Tested here because the direction is read before the shared loop can check the pointer.
  if (!l) return 0;
  int8_t bytes[3];
  ToBytes(l->direction, 1.0f, bytes);
  return AddShare(v, l, t, false, false, [&](uint32_t, int8_t dir[3], uint16_t*) {
    std::memcpy(dir, bytes, 3);
    return true;
  });
}

int VxLightAddCone(const VxLightVertexRecord* v, const VxLightParams* l, const VxLightTarget* t) {
  if (v && v->count && !v->positions) return 0;
  // The hard cone cuts at cosInner and does not read cosOuter.
  return AddShare(v, l, t, false, false, [&](uint32_t i, int8_t dir[3], uint16_t* s) {
    return ConeDirection(v, l, i, false, dir, s);
  });
}

int VxLightAddSoftCone(const VxLightVertexRecord* v, const VxLightParams* l,
                       const VxLightTarget* t) {
  if (v && v->count && !v->positions) return 0;
  return AddShare(v, l, t, true, true, [&](uint32_t i, int8_t dir[3], uint16_t* s) {
    return ConeDirection(v, l, i, true, dir, s);
  });
}

int VxLightAddNeutral(const VxLightVertexRecord* v, const VxLightParams* l,
                      const VxLightTarget* t) {
  if (!v || !l || !t) return 0;
  uint32_t count = v->count < t->count ? v->count : t->count;
  if (count && (!v->positions || !t->colours)) return 0;
  // A zero range makes this infinite; at the light, 0 times infinity is the NaN handled below.
  float inverse = 1.0f / l->rangeSquared;
  for (uint32_t i = 0; i < count; ++i) {
    VxVector p = Position(v, i);
    VxVector d{p.x - l->position.x, p.y - l->position.y, p.z - l->position.z};
    float d2 = Dot3(d, d);
    if (!(d2 <= l->rangeSquared)) continue;
    float kf = std::nearbyint(256.0f * d2 * inverse);
    uint32_t k = kf >= 256.0f ? 256 : (kf > 0.0f ? uint32_t(kf) : 0);  // NaN: at the light
    uint32_t c = Load(t->colours, i, t->stride);
    // Worked wider than a lane: a 16-bit signed shift would turn bright colours black.
    uint32_t out = 0xFF000000u;
    // Blends from 127 at the light to the unchanged channel at the range: k = 128 and x = 40 give
    // (16256 + 5120) >> 8 = 83.
    for (int ch = 0; ch < 3; ++ch) {
      uint32_t x = (c >> (8 * ch)) & 0xFF;
      out |= (((127 * (256 - k) + x * k) >> 8) & 0xFF) << (8 * ch);
    }
    Store(t->colours, i, t->stride, out);
  }
  return 1;
}

VxLightRoutine VxLightGetTypeRoutine(uint32_t type) {
  switch (type) {
    case vxLIGHT_POINT:
      return VxLightAddPoint;
    case vxLIGHT_DIRECTIONAL:
      return VxLightAddDirectional;
    case vxLIGHT_CONE:
      return VxLightAddCone;
    case vxLIGHT_SOFT_CONE:
      return VxLightAddSoftCone;
    case vxLIGHT_NEUTRAL:
      return VxLightAddNeutral;
    default:
      return nullptr;
  }
}

int VxLightWriteSun(const VxLightSunBlock* sun, void* colours, uint32_t stride) {
  if (!sun) return 0;
  if (sun->count && (!sun->packedNormals || !colours)) return 0;
  Lanes c2 = Unpack(sun->colour2Half), sh = Unpack(sun->sunColourHalf);
  Lanes amb = Unpack(sun->ambientPart), fs;
  for (int k = 0; k < 4; ++k)
    fs.v[k] = uint16_t(Srl(Mul(Srl(Mul(c2.v[k], sun->intensity[k]), 4), sh.v[k]), 7) + 1);
  for (uint32_t i = 0; i < sun->count; ++i) {
    const auto* n = reinterpret_cast<const int8_t*>(
        static_cast<const uint8_t*>(sun->packedNormals) + size_t(i) * sun->normalStride);
    uint16_t d7 = Srl(Dot(sun->direction, n), 7);
    Lanes m = sun->factors ? Unpack(Load(sun->factors, i, sun->factorStride)) : Lanes{};
    uint32_t out = 0;
    for (int k = 0; k < 4; ++k) {
      // Ambient joins before the factor, so a modifier scales ambient and sun together here; in
      // the shared loop it scales just the light's own share.
      uint16_t c = uint16_t(Sra(Mul(d7, fs.v[k]), 7) + amb.v[k]);
      if (sun->factors) c = Srl(Mul(c, uint16_t(m.v[k] + 1)), 7);
      out |= uint32_t(Saturate(c)) << (8 * k);
    }
    Store(colours, i, stride, out);
  }
  return 1;
}

int VxLightWriteAmbient(uint32_t colour1, uint32_t ambient, uint32_t count, void* colours,
                        uint32_t stride) {
  if (count && !colours) return 0;
  // The mask drops the bit each channel shifts into its lower neighbour, and alpha: 0xFF8040 >> 1
  // is 0x7FC020, masked to 0x7F4020.
  uint32_t c = (VxColorModulate(colour1, ambient) >> 1) & 0x7F7F7Fu;
  for (uint32_t i = 0; i < count; ++i) Store(colours, i, stride, c);
  return 1;
}

int VxLightResolve(const void* colours, uint32_t colourStride, uint32_t count, void* pairs,
                   uint32_t pairStride) {
  if (count && (!colours || !pairs)) return 0;
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t c = Load(colours, i, colourStride);
    auto* pair = static_cast<uint8_t*>(pairs) + size_t(i) * pairStride;
    uint32_t specular;
    std::memcpy(&specular, pair + 4, 4);
    uint32_t diffuse = 0;
    specular &= 0xFF000000u;
    for (int k = 0; k < 4; ++k) {
      // A channel of 200 doubles to 400: 255 goes to diffuse and 144 to specular.
      uint32_t v = 2 * ((c >> (8 * k)) & 0xFF);
      diffuse |= (v > 255 ? 255u : v) << (8 * k);
      if (k < 3) specular |= (v > 256 ? v - 256 : 0u) << (8 * k);
    }
    std::memcpy(pair, &diffuse, 4);
    std::memcpy(pair + 4, &specular, 4);
  }
  return 1;
}

// Byte 3 is the alpha of the little-endian diffuse word; the resolve overwrites it, so this runs
// afterwards.
int VxLightSetAlpha(void* pairs, uint32_t pairStride, uint32_t count, uint8_t alpha) {
  if (count && !pairs) return 0;
  for (uint32_t i = 0; i < count; ++i)
    static_cast<uint8_t*>(pairs)[size_t(i) * pairStride + 3] = alpha;
  return 1;
}

int VxLightSetAlphaArray(void* pairs, uint32_t pairStride, uint32_t count, const uint8_t* alpha) {
  if (count && (!pairs || !alpha)) return 0;
  for (uint32_t i = 0; i < count; ++i)
    static_cast<uint8_t*>(pairs)[size_t(i) * pairStride + 3] = alpha[i];
  return 1;
}
