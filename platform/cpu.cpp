/*
 * Answers processor questions from the installed probe if there is one, otherwise from the
 * hardware. CpuIdentify builds its summary from the CPUID flag test, then leaves 0 and 1.
 */
#include "platform/cpu.h"

#include <cstring>
#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace plat {
namespace {

const CpuProbe* g_probe = nullptr;

#if defined(__x86_64__)
// Toggles one EFLAGS bit and reports whether the change stuck; the flags are restored.
bool FlagToggles(uint64_t bit) {
  uint64_t before, after;
  // The first pushfq saves the original flags for the last popfq; the second supplies the copy to
  // flip. The two values differ in the bit only if the processor let it change.
  __asm__ volatile(
      "pushfq\n\t"
      "pushfq\n\t"
      "pop %0\n\t"
      "mov %0, %1\n\t"
      "xor %2, %1\n\t"
      "push %1\n\t"
      "popfq\n\t"
      "pushfq\n\t"
      "pop %1\n\t"
      "popfq\n\t"
      : "=&r"(before), "=&r"(after)
      : "r"(bit)
      : "cc");
  return ((before ^ after) & bit) != 0;
}
#else
bool FlagToggles(uint64_t) { return true; }
#endif

}  // namespace

void CpuSetProbe(const CpuProbe* probe) { g_probe = probe; }

bool CpuAlignmentFlagToggles() {
  if (g_probe) return g_probe->alignmentFlagToggles;
  return FlagToggles(0x40000);
}

bool CpuIdFlagToggles() {
  if (g_probe) return g_probe->idFlagToggles;
  return FlagToggles(0x200000);
}

CpuidResult Cpuid(uint32_t leaf, uint32_t subleaf) {
  CpuidResult r;
  if (g_probe) {
    if (g_probe->cpuid) r = g_probe->cpuid(leaf, subleaf);
    return r;
  }
#if defined(__x86_64__) || defined(__i386__)
  __cpuid_count(leaf, subleaf, r.eax, r.ebx, r.ecx, r.edx);
#endif
  return r;
}

CpuInfo CpuIdentify() {
  CpuInfo info;
  if (!CpuIdFlagToggles()) return info;
  CpuidResult l0 = Cpuid(0);
  char vendor[13];
  // The vendor text lies in EBX, EDX, ECX order, not in register order.
  std::memcpy(vendor + 0, &l0.ebx, 4);
  std::memcpy(vendor + 4, &l0.edx, 4);
  std::memcpy(vendor + 8, &l0.ecx, 4);
  vendor[12] = 0;
  info.vendor = vendor;
  // EAX of leaf 0 is the highest basic leaf, so leaf 1 is read only when it exists.
  if (l0.eax < 1) return info;
  CpuidResult l1 = Cpuid(1);
  info.family = (l1.eax >> 8) & 0xF;
  // Base family 15 with an extended field of 1 gives 16.
  if (info.family == 0xF) info.family += (l1.eax >> 20) & 0xFF;
  info.mmx = (l1.edx >> 23) & 1;
  info.sse = (l1.edx >> 25) & 1;
  info.sse2 = (l1.edx >> 26) & 1;
  return info;
}

}  // namespace plat
