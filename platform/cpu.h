// Processor identification: the flag-toggle tests and CPUID leaves, with an injectable
// probe so tests can present any processor.
#pragma once
#include <cstdint>
#include <string>

namespace plat {

struct CpuidResult {
  uint32_t eax = 0, ebx = 0, ecx = 0, edx = 0;
};

// A stand-in processor for tests. A null function answers every leaf with zeros.
struct CpuProbe {
  bool alignmentFlagToggles = true;  // EFLAGS bit 18 can be changed (not a 386)
  bool idFlagToggles = true;         // EFLAGS bit 21 can be changed (CPUID exists)
  CpuidResult (*cpuid)(uint32_t leaf, uint32_t subleaf) = nullptr;
};

// Installs a probe; null returns to the real processor.
void CpuSetProbe(const CpuProbe* probe);

bool CpuAlignmentFlagToggles();
bool CpuIdFlagToggles();
CpuidResult Cpuid(uint32_t leaf, uint32_t subleaf = 0);

struct CpuInfo {
  std::string vendor;   // 12 characters from leaf 0, e.g. "GenuineIntel"
  uint32_t family = 0;  // base family from leaf 1 (extended family added when base is 15)
  bool mmx = false;
  bool sse = false;
  bool sse2 = false;
};

CpuInfo CpuIdentify();

}  // namespace plat
