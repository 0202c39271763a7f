// Byte order of files and wire formats: little-endian loads and stores of 16- and 32-bit
// fields, the same through a stream, and "bytes left" checks that let a reader refuse a
// truncated record before it allocates for it. Fields are put together byte by byte, so the
// result never depends on the host or on a struct's layout.
#pragma once
#include <cstdint>

#include "engine/core/vxcommon.h"
#include "engine/core/vxstream.h"

inline uint16_t VxLoadU16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
inline uint32_t VxLoadU32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline float VxLoadF32(const uint8_t* p) { return VxBitsFloat(VxLoadU32(p)); }

inline void VxStoreU16(uint8_t* p, uint16_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}
inline void VxStoreU32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
  p[2] = uint8_t(v >> 16);
  p[3] = uint8_t(v >> 24);
}
inline void VxStoreF32(uint8_t* p, float f) { VxStoreU32(p, VxFloatBits(f)); }

// Bytes past the stream's position: a memory stream's exactly, a file's from its size; -1
// when a file cannot tell.
int64_t VxStreamBytesLeft(VxStream* stream);
// False when a memory stream holds fewer than bytes past its position. Files are not measured
// here: their reads fail short by themselves.
bool VxStreamMemoryHolds(VxStream* stream, uint64_t bytes);

// Exactly size bytes, else 0. A memory stream answers a short read with success; here it
// fails and the position stays where it was.
int VxStreamReadExact(VxStream* stream, void* buffer, uint32_t size);
// One field through VxStreamReadExact (0 when short) or VxStreamWrite.
int VxStreamReadU16(VxStream* stream, uint16_t* value);
int VxStreamReadU32(VxStream* stream, uint32_t* value);
int VxStreamReadF32(VxStream* stream, float* value);
int VxStreamWriteU16(VxStream* stream, uint16_t value);
int VxStreamWriteU32(VxStream* stream, uint32_t value);
int VxStreamWriteF32(VxStream* stream, float value);
