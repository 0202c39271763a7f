#include <gtest/gtest.h>

#include <string>

#include "engine/core/vxcommon.h"
#include "engine/core/vxmem.h"
#include "platform/cpu.h"
#include "platform/log.h"

namespace {

plat::CpuidResult NoMmxCpuid(uint32_t leaf, uint32_t) {
  plat::CpuidResult r;
  if (leaf == 0) r.eax = 1;
  if (leaf == 1) r.edx = 0;  // no feature bits at all
  return r;
}

plat::CpuidResult MmxCpuid(uint32_t leaf, uint32_t) {
  plat::CpuidResult r;
  if (leaf == 0) r.eax = 1;
  if (leaf == 1) r.edx = 1u << 23;
  return r;
}

TEST(CoreOpen, OpensAndClosesCleanly) {
  uint32_t before = VxMemGetUnitCount();
  ASSERT_EQ(VxCommonOpen(nullptr), 1);
  ASSERT_NE(VxMemTmpGetState(), nullptr);
  EXPECT_EQ(VxErrorGetCode(), 0);
  VxErrorSetCode(vxERR_FILE_OPEN);
  EXPECT_EQ(VxCommonClose(), 1);
  EXPECT_EQ(VxErrorGetCode(), 0);
  EXPECT_EQ(VxMemTmpGetState(), nullptr);
  EXPECT_EQ(VxMemGetUnitCount(), before);
  // Closing twice is harmless.
  EXPECT_EQ(VxCommonClose(), 1);
}

// A failure at any step leaves nothing open, and the next open succeeds from scratch.
TEST(CoreOpen, FailureAtEachStepUnwinds) {
  uint32_t before = VxMemGetUnitCount();
  for (int step = 1; step <= VxCommonStepCount(); ++step) {
    SCOPED_TRACE(std::string("step ") + std::to_string(step) + " " + VxCommonStepName(step));
    VxCommonInjectStepFailure(step);
    EXPECT_EQ(VxCommonOpen(nullptr), 0);
    VxCommonInjectStepFailure(0);
    EXPECT_EQ(VxMemTmpGetState(), nullptr);
    EXPECT_EQ(VxMemGetUnitCount(), before);
    ASSERT_EQ(VxCommonOpen(nullptr), 1);
    VxCommonClose();
    EXPECT_EQ(VxMemGetUnitCount(), before);
  }
}

TEST(CoreOpen, StepTableIsInTheDocumentedOrder) {
  const char* expected[] = {"diagnostics", "memory", "temporary stack", "processor detection",
                            "MMX check", "clock", "archives", "files", "read buffers",
                            "trigonometric tables", "algebra", "linked lists", "matrices",
                            "streams", "chunked files", "lists"};
  ASSERT_EQ(VxCommonStepCount(), 16);
  for (int i = 0; i < 16; ++i) EXPECT_STREQ(VxCommonStepName(i + 1), expected[i]) << i;
}

struct CpuCase {
  const char* name;
  bool ac, id;
  plat::CpuidResult (*cpuid)(uint32_t, uint32_t);
  int family, mmx, opens;
};

TEST(CoreOpen, ProcessorDetectionDecidesTheOpen) {
  const CpuCase cases[] = {
      {"386", false, false, MmxCpuid, 3, 0, 0},
      {"486", true, false, MmxCpuid, 4, 0, 0},
      {"pentium without MMX", true, true, NoMmxCpuid, 5, 0, 0},
      {"pentium MMX", true, true, MmxCpuid, 5, 1, 1},
  };
  for (const CpuCase& c : cases) {
    SCOPED_TRACE(c.name);
    plat::CpuProbe probe;
    probe.alignmentFlagToggles = c.ac;
    probe.idFlagToggles = c.id;
    probe.cpuid = c.cpuid;
    plat::CpuSetProbe(&probe);
    EXPECT_EQ(VxCommonOpen(nullptr), c.opens);
    EXPECT_EQ(VxCpuGetFamily(), c.family);
    EXPECT_EQ(VxCpuGetMMX(), c.mmx);
    VxCommonClose();
    plat::CpuSetProbe(nullptr);
  }
}

TEST(CoreOpen, SecondDetectionDoesNotProbeAgain) {
  plat::CpuProbe probe;
  probe.cpuid = MmxCpuid;
  plat::CpuSetProbe(&probe);
  ASSERT_EQ(VxCpuDetect(), 1);
  probe.cpuid = NoMmxCpuid;
  EXPECT_EQ(VxCpuDetect(), 1);
  EXPECT_EQ(VxCpuGetMMX(), 1);
  VxCpuClose();
  EXPECT_EQ(VxCpuDetect(), 1);
  EXPECT_EQ(VxCpuGetMMX(), 0);
  VxCpuClose();
  plat::CpuSetProbe(nullptr);
}

TEST(CoreOpen, RealProcessorIdentifies) {
  plat::CpuInfo info = plat::CpuIdentify();
  EXPECT_EQ(info.vendor.size(), 12u);
  EXPECT_TRUE(info.mmx);  // every x86-64 processor has it
  EXPECT_TRUE(info.sse2);
}

TEST(ErrorHook, FormatsIntoTheLog) {
  plat::LogCaptureBegin();
  VxErrorReport("can't open zip file: '%s'", "DATA\\DATA.ZIP");
  VxErrorReport("plain text without placeholders");
  auto lines = plat::LogCaptureEnd();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "can't open zip file: 'DATA\\DATA.ZIP'");
  EXPECT_EQ(lines[1], "plain text without placeholders");
}

}  // namespace
