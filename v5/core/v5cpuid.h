// Processor identification ("CPUID", CVxCPUID behind IVxCPUID): the vendor text, family,
// feature bits (FPU, MMX, SSE), a processor name and class number from tables of the 486, P5
// and P6 generations of Intel, AMD and Cyrix processors, and the first- and second-level
// cache sizes where the processor reports them, read through plat::Cpuid (tests inject a
// processor with plat::CpuSetProbe). Identify copies the 124-byte processor record, written
// field by field in little-endian order.
//
// One object per module while it lives: a creation while one exists hands out that object
// with a reference added; the last Release deletes it, and the next creation makes a new one.
#pragma once
#include <cstdint>

#include "v5/core/v5com.h"

inline constexpr V5GUID CLSID_VxCPUID = V5GuidLiteral("{E9F11940-1A55-11D2-9E95-444553540000}");
// Name-based (version 5) UUID of "IVxCPUID" in the OID name space.
inline constexpr V5GUID IID_IVxCPUID = V5GuidLiteral("{F14A28A5-33CC-51BB-AC35-4D84AEB4C0C4}");

inline constexpr V5Result V5_E_NULLPOINTER = static_cast<V5Result>(0x80020002u);

// The processor record.
constexpr uint32_t V5_CPUID_RECORD_SIZE = 124;
constexpr uint32_t V5_CPUID_VENDOR_SIZE = 13;
constexpr uint32_t V5_CPUID_NAME_SIZE = 67;
// Byte offsets of its fields.
constexpr uint32_t V5_CPUID_AT_VENDOR = 4;
constexpr uint32_t V5_CPUID_AT_NAME = 17;
constexpr uint32_t V5_CPUID_AT_VALID = 84;
constexpr uint32_t V5_CPUID_AT_FAMILY = 88;
constexpr uint32_t V5_CPUID_AT_CLASS = 96;
constexpr uint32_t V5_CPUID_AT_FEATURES = 104;
constexpr uint32_t V5_CPUID_AT_ONE = 108;
constexpr uint32_t V5_CPUID_AT_L1_CODE = 112;
constexpr uint32_t V5_CPUID_AT_L1_DATA = 116;
constexpr uint32_t V5_CPUID_AT_L2 = 120;

// Feature bits.
constexpr uint32_t V5_CPU_FPU = 1;
constexpr uint32_t V5_CPU_MMX = 2;
constexpr uint32_t V5_CPU_SSE = 4;

struct IVxCPUID : IUnknown {
  // Identifies the processor and copies min(size, 124) bytes of the record to buffer (when
  // given), its first four bytes 0. Without CPUID the record stays reset and nothing is
  // copied. Always 0.
  virtual V5Result Identify(void* buffer, uint32_t size) = 0;
  virtual uint32_t GetFamily() = 0;
  virtual uint32_t GetReserved92() = 0;
  virtual uint32_t GetClass() = 0;
  virtual uint32_t GetReserved100() = 0;
  virtual uint32_t GetFeatures() = 0;
  // size above 12: the whole vendor text, 0. Else the first size - 1 characters, 1. A null
  // buffer gives V5_E_NULLPOINTER, a size of 0 V5_E_FAIL.
  virtual V5Result GetVendor(char* buffer, uint32_t size) = 0;
  // The name when it fits (0), else cut to size - 1 characters (1); null buffer and size 0
  // as GetVendor.
  virtual V5Result GetName(char* buffer, uint32_t size) = 0;
  // Slots 11 to 17 have no operation: V5_E_FAIL.
  virtual V5Result Reserved11() = 0;
  virtual V5Result Reserved12() = 0;
  virtual V5Result Reserved13() = 0;
  virtual V5Result Reserved14() = 0;
  virtual V5Result Reserved15() = 0;
  virtual V5Result Reserved16() = 0;
  virtual V5Result Reserved17() = 0;

 protected:
  ~IVxCPUID() = default;
};

// Unit "CPUID".
V5Result V5RegisterCPUID(IVxCOM* registry);
V5Result V5CPUIDGetClassObject(const V5GUID& classId, const V5GUID& iid, void** out);
