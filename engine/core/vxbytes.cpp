/*
 * Measured reads and little-endian field transfers on a stream. Each typed read goes through
 * VxStreamReadExact, which checks a memory stream before a byte moves, then decodes a small local
 * buffer; each typed write encodes first and returns VxStreamWrite's result.
 */
#include "engine/core/vxbytes.h"

int64_t VxStreamBytesLeft(VxStream* s) {
  if (!s) return -1;
  // A position past the end counts as nothing left, not as a wrapped difference.
  if (s->kind == vxSTREAM_MEMORY) return s->position <= s->length ? s->length - s->position : 0;
  uint32_t at = 0;
  if (!s->file || !VxStreamTell(s, &at)) return -1;
  int32_t size = VxFileGetSize(s->file);
  if (size < 0) return -1;
  return uint32_t(size) >= at ? uint32_t(size) - at : 0;
}

bool VxStreamMemoryHolds(VxStream* s, uint64_t bytes) {
  if (!s || s->kind != vxSTREAM_MEMORY) return true;
  // Subtracting avoids the overflow position + bytes could have: length 10, position 8 leaves 2,
  // so 4 is refused.
  return s->position <= s->length && s->length - s->position >= bytes;
}

int VxStreamReadExact(VxStream* s, void* buffer, uint32_t size) {
  if (!s || !VxStreamMemoryHolds(s, size)) return 0;
  return VxStreamRead(s, buffer, size);
}

int VxStreamReadU16(VxStream* s, uint16_t* v) {
  uint8_t b[2];
  // A failed read leaves *v unchanged.
  if (!v || !VxStreamReadExact(s, b, 2)) return 0;
  *v = VxLoadU16(b);
  return 1;
}

int VxStreamReadU32(VxStream* s, uint32_t* v) {
  uint8_t b[4];
  if (!v || !VxStreamReadExact(s, b, 4)) return 0;
  *v = VxLoadU32(b);
  return 1;
}

int VxStreamReadF32(VxStream* s, float* v) {
  uint32_t w;
  if (!v || !VxStreamReadU32(s, &w)) return 0;
  *v = VxBitsFloat(w);
  return 1;
}

int VxStreamWriteU16(VxStream* s, uint16_t v) {
  uint8_t b[2];
  VxStoreU16(b, v);
  return VxStreamWrite(s, b, 2);
}

int VxStreamWriteU32(VxStream* s, uint32_t v) {
  uint8_t b[4];
  VxStoreU32(b, v);
  return VxStreamWrite(s, b, 4);
}

int VxStreamWriteF32(VxStream* s, float v) { return VxStreamWriteU32(s, VxFloatBits(v)); }
