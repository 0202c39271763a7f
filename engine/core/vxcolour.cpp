/*
 * Adds and multiplies packed colours channel by channel. Products pass through Unpack, AddOne,
 * MulShift and Pack; the added 1 turns 255 into 256, so a full channel scales by exactly one. The
 * array forms do the same over the smallest of the counts.
 */
#include "engine/core/vxcolour.h"

#include <cstring>

namespace {

// Four 16-bit lanes, as the packed instructions hold one unpacked colour.
struct Lanes {
  uint16_t v[4];
};

Lanes Unpack(uint32_t c) {
  return {{uint16_t(c & 0xFF), uint16_t((c >> 8) & 0xFF), uint16_t((c >> 16) & 0xFF),
           uint16_t(c >> 24)}};
}

Lanes AddOne(Lanes a) {
  for (auto& x : a.v) x = uint16_t(x + 1);
  return a;
}

// Lane products keep their low 16 bits, then shift as unsigned.
Lanes MulShift(Lanes a, Lanes b, int shift) {
  // The largest product here is 256 x 255 = 65280, which still fits 16 bits; shifted by 7 it gives
  // 510, which Pack clamps to 255.
  Lanes r;
  for (int k = 0; k < 4; ++k) r.v[k] = uint16_t(uint16_t(a.v[k] * b.v[k]) >> shift);
  return r;
}

// Packs each lane's signed value into a byte, saturating to 0..255.
uint32_t Pack(Lanes a) {
  uint32_t c = 0;
  for (int k = 0; k < 4; ++k) {
    int16_t s = int16_t(a.v[k]);
    uint32_t byte = s < 0 ? 0 : (s > 255 ? 255 : uint32_t(s));
    c |= byte << (8 * k);
  }
  return c;
}

uint32_t Load(const VxColorArray* a, uint32_t i) {
  uint32_t c;
  // The copy puts no alignment demand on data or stride.
  std::memcpy(&c, static_cast<const uint8_t*>(a->data) + size_t(i) * a->stride, 4);
  return c;
}

void Store(const VxColorArray* a, uint32_t i, uint32_t c) {
  std::memcpy(static_cast<uint8_t*>(a->data) + size_t(i) * a->stride, &c, 4);
}

}  // namespace

uint32_t VxColorAddClamped(uint32_t a, uint32_t b) {
  uint32_t c = 0;
  for (int k = 0; k < 32; k += 8) {
    // Each sum is clamped before it is put back, so 200 + 100 becomes 255 and no carry reaches the
    // next channel.
    uint32_t s = ((a >> k) & 0xFF) + ((b >> k) & 0xFF);
    c |= (s > 255 ? 255 : s) << k;
  }
  return c;
}

uint32_t VxColorModulate(uint32_t a, uint32_t b) {
  return Pack(MulShift(AddOne(Unpack(a)), Unpack(b), 8));
}

uint32_t VxColorModulate2x(uint32_t a, uint32_t b) {
  // The 1 goes on b, so the order matters: a = 255 with b = 0 gives 1, but a = 0 with b = 255
  // gives 0.
  return Pack(MulShift(AddOne(Unpack(b)), Unpack(a), 7));
}

int VxColorModulateArray(const VxColorArray* source, uint32_t colour,
                         const VxColorArray* destination) {
  if (!source || !destination) return 0;
  uint32_t count = destination->count < source->count ? destination->count : source->count;
  // Null data is accepted when there are no elements to touch.
  if (count && (!source->data || !destination->data)) return 0;
  Lanes factor = AddOne(Unpack(colour));
  for (uint32_t i = 0; i < count; ++i)
    Store(destination, i, Pack(MulShift(factor, Unpack(Load(source, i)), 8)));
  return 1;
}

int VxColorModulate2xArrays(const VxColorArray* a, const VxColorArray* b,
                            const VxColorArray* destination) {
  if (!a || !b || !destination) return 0;
  uint32_t count = destination->count;
  if (a->count < count) count = a->count;
  if (b->count < count) count = b->count;
  if (count && (!a->data || !b->data || !destination->data)) return 0;
  // Here a gets the 1, so an element equals VxColorModulate2x(b[i], a[i]), with the operands
  // swapped.
  for (uint32_t i = 0; i < count; ++i)
    Store(destination, i, Pack(MulShift(AddOne(Unpack(Load(a, i))), Unpack(Load(b, i)), 7)));
  return 1;
}
