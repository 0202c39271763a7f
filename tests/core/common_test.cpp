/*
 * Opens and closes the core as a whole and checks what an open creates and what a close takes away
 * again. Memory unit and pool counts taken before an open serve as the baseline afterwards, and
 * injected step failures and a trace hook show how a partial open unwinds. Processor detection is
 * steered by a probe with made-up CPUID answers, and short tests cover the real processor, the
 * error log and a failing invariant check. The injected failure, the trace hook and the probe
 * outlive a single call, so the tests reset them with 0 or null before they end.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "engine/core/vxalgebra.h"
#include "engine/core/vxassert.h"
#include "engine/core/vxbio.h"
#include "engine/core/vxcommon.h"
#include "engine/core/vxlist.h"
#include "engine/core/vxmem.h"
#include "engine/core/vxuserdata.h"
#include "platform/cpu.h"
#include "platform/log.h"

namespace {

// Leaf 0 reports the highest supported leaf in eax; answering 1 tells the caller that the feature
// leaf may be asked for.
plat::CpuidResult NoMmxCpuid(uint32_t leaf, uint32_t) {
  plat::CpuidResult r;
  if (leaf == 0) r.eax = 1;
  if (leaf == 1) r.edx = 0;  // no feature bits at all
  return r;
}

plat::CpuidResult MmxCpuid(uint32_t leaf, uint32_t) {
  plat::CpuidResult r;
  if (leaf == 0) r.eax = 1;
  // Bit 23 of edx in leaf 1 is the MMX feature flag.
  if (leaf == 1) r.edx = 1u << 23;
  return r;
}

TEST(CoreOpen, OpensAndClosesCleanly) {
  uint32_t before = VxMemGetUnitCount();
  ASSERT_EQ(VxCommonOpen(nullptr), 1);
  ASSERT_NE(VxMemTmpGetState(), nullptr);
  EXPECT_EQ(VxErrorGetCode(), 0);
  // The code was 0 already, so a non-zero one is planted to show that the close itself resets it.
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
  // Steps are numbered from 1, because 0 means that no step is to fail.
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

// A core closed with more linked-list managers, a current matrix and a registered user-data
// type opens again with none of them: each module starts from its initial record.
TEST(CoreOpen, ReopenedCoreModulesStartClean) {
  const VxCommonConfig buffered{1};
  ASSERT_EQ(VxCommonOpen(&buffered), 1);
  ASSERT_EQ(VxUserDataSystemOpen(), 1);
  // The open creates some managers itself, so this count, not zero, is what a clean reopen must
  // match. The loop adds as many again, which needs at least one to start with; the ASSERT_GT
  // below would catch a count of 0.
  const int32_t managers = VxLListGetManagerCount();
  for (int i = 0; i < managers; ++i) {
    int32_t index = -1;
    ASSERT_EQ(VxLListCreateManager(4, &index), 1);
  }
  ASSERT_GT(VxLListGetManagerCount(), managers);
  VxMatrix m;
  VxMatrixSetIdentity(&m);
  ASSERT_EQ(VxTransformSetCurrentMatrix(&m), 1);
  ASSERT_EQ(VxUserDataRegisterType(7, "boat"), 1);
  // The user-data system is not one of the core's steps, so it is opened after the core and closed
  // before it by hand.
  VxUserDataSystemClose();
  VxCommonClose();

  ASSERT_EQ(VxCommonOpen(nullptr), 1);
  ASSERT_EQ(VxUserDataSystemOpen(), 1);
  const VxVector in{1, 2, 3};
  VxVector out{};
  // The calls in this table run while it is being initialised, so it has to stand after the second
  // open. A transform result of 0 means no current matrix survived, and -1 means the type name was
  // not found.
  const struct Case {
    const char* what;
    int64_t value, clean;
  } cases[] = {
      {"linked-list managers", VxLListGetManagerCount(), managers},
      {"transform by the current matrix", VxTransformPointByCurrent(&in, &out), 0},
      {"user-data type", VxUserDataFindType("boat"), -1},
  };
  for (const Case& c : cases) EXPECT_EQ(c.value, c.clean) << c.what;
  VxUserDataSystemClose();
  VxCommonClose();
}

TEST(CoreOpen, StepTableIsInTheDocumentedOrder) {
  const char* expected[] = {"diagnostics",     "memory",
                            "temporary stack", "processor detection",
                            "MMX check",       "clock",
                            "archives",        "files",
                            "read buffers",    "trigonometric tables",
                            "algebra",         "linked lists",
                            "matrices",        "streams",
                            "chunked files",   "lists"};
  ASSERT_EQ(VxCommonStepCount(), 16);
  for (int i = 0; i < 16; ++i) EXPECT_STREQ(VxCommonStepName(i + 1), expected[i]) << i;
}

std::vector<std::string> g_traced;
std::vector<uint32_t> g_pools;  // pools alive as each step begins
// Called as a step begins, before its work, so a pool count sampled here includes the earlier
// steps but not the named one. Closing steps are sampled too, so the pool counts must be examined
// before the close.
void Trace(const char* phase, const char* step) {
  g_traced.push_back(std::string(phase) + " " + step);
  g_pools.push_back(VxMemManagerGetPoolCount());
}

// The user pointer must be a std::set of strings. The set merges units that share a description,
// so a count of 1 means at least one such unit is alive.
int CollectDescription(const VxMemUnit* unit, void* user) {
  static_cast<std::set<std::string>*>(user)->insert(unit->description);
  return 2;
}

// Every step runs in order, and each one is the real module: what it creates is there after
// the open and gone after the close.
TEST(CoreOpen, OpenAndCloseTracesShowEveryStepInOrder) {
  const std::vector<std::string> opens = {"open diagnostics",     "open memory",
                                          "open temporary stack", "open processor detection",
                                          "open MMX check",       "open clock",
                                          "open archives",        "open files",
                                          "open read buffers",    "open trigonometric tables",
                                          "open algebra",         "open linked lists",
                                          "open matrices",        "open streams",
                                          "open chunked files",   "open lists"};
  // Not an exact mirror of the opens: the read buffers close first, ahead of the lists, and the
  // MMX check has nothing to close, which gives 15 entries against 16.
  const std::vector<std::string> closes = {"close read buffers",    "close lists",
                                           "close chunked files",   "close streams",
                                           "close matrices",        "close linked lists",
                                           "close algebra",         "close trigonometric tables",
                                           "close files",           "close archives",
                                           "close clock",           "close processor detection",
                                           "close temporary stack", "close memory",
                                           "close diagnostics"};
  const char* created[] = {"MemTempArray buffer ", "Sqrt table", "LList manager array"};
  // Steps that create pools of their own: files (paths, low files, files), linked lists,
  // matrices, streams, chunked files, lists.
  const std::set<std::string> pooled = {"open files",   "open linked lists",  "open matrices",
                                        "open streams", "open chunked files", "open lists"};
  uint32_t before = VxMemGetUnitCount(), poolsBefore = VxMemManagerGetPoolCount();
  VxCommonSetTrace(Trace);
  g_traced.clear();
  g_pools.clear();
  VxCommonConfig config{1};
  ASSERT_EQ(VxCommonOpen(&config), 1);
  EXPECT_EQ(g_traced, opens);
  // The sample after the last step. With it there are 17 values for 16 steps, and step i is judged
  // by g_pools[i] before it and g_pools[i + 1] after it.
  g_pools.push_back(VxMemManagerGetPoolCount());
  for (size_t i = 0; i + 1 < g_pools.size(); ++i)
    EXPECT_EQ(g_pools[i + 1] > g_pools[i], pooled.count(opens[i]) == 1) << opens[i];
  // Three pools from the files step and at least one from each of the other five make 8.
  EXPECT_GE(g_pools.back() - poolsBefore, 8u);
  std::set<std::string> live;
  VxMemForAllUnits(CollectDescription, &live);
  for (const char* d : created) EXPECT_EQ(live.count(d), 1u) << d;
  EXPECT_NE(VxBioFindCallback(vxBIO_READ, vxCHUNK_STRING), nullptr);

  g_traced.clear();
  EXPECT_EQ(VxCommonClose(), 1);
  EXPECT_EQ(g_traced, closes);
  EXPECT_EQ(VxBioFindCallback(vxBIO_READ, vxCHUNK_STRING), nullptr);
  EXPECT_EQ(VxMemGetUnitCount(), before);
  EXPECT_EQ(VxMemManagerGetPoolCount(), poolsBefore);

  // A failed step ends the open there; the unwinding runs the whole close.
  g_traced.clear();
  // Step 8 is "files". Its open is traced before it fails, so 8 opens are expected, followed by
  // all 15 closes, including those of steps 9 to 16 that were not reached. A module's close
  // therefore has to cope with never having been opened.
  VxCommonInjectStepFailure(8);
  EXPECT_EQ(VxCommonOpen(nullptr), 0);
  VxCommonInjectStepFailure(0);
  std::vector<std::string> expect(opens.begin(), opens.begin() + 8);
  expect.insert(expect.end(), closes.begin(), closes.end());
  EXPECT_EQ(g_traced, expect);
  // Detached so that opens in later tests do not keep adding to the global vectors.
  VxCommonSetTrace(nullptr);
}

struct CpuCase {
  const char* name;
  bool ac, id;
  plat::CpuidResult (*cpuid)(uint32_t, uint32_t);
  int family, mmx, opens;
};

TEST(CoreOpen, ProcessorDetectionDecidesTheOpen) {
  // The first two rows carry MmxCpuid yet expect no MMX: when the ID flag does not toggle, the
  // CPUID answers must not count. The alignment flag alone separates family 3 from family 4.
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
    // Read after a refused open has already unwound, so the detected values have to outlast that
    // close.
    EXPECT_EQ(VxCpuGetFamily(), c.family);
    EXPECT_EQ(VxCpuGetMMX(), c.mmx);
    VxCommonClose();
    // The probe is local to this pass of the loop, so it is removed before it goes out of scope.
    plat::CpuSetProbe(nullptr);
  }
}

TEST(CoreOpen, SecondDetectionDoesNotProbeAgain) {
  plat::CpuProbe probe;
  probe.cpuid = MmxCpuid;
  plat::CpuSetProbe(&probe);
  ASSERT_EQ(VxCpuDetect(), 1);
  // Changes the installed probe in place. The second detection must still report MMX from the
  // first result; after VxCpuClose the next one asks again and sees this change.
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
  // CPUID returns the vendor name in three registers of 4 bytes each, hence 12 characters.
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
  // The doubled backslash is C++ escaping; the logged text holds a single one.
  EXPECT_EQ(lines[0], "can't open zip file: 'DATA\\DATA.ZIP'");
  EXPECT_EQ(lines[1], "plain text without placeholders");
}

// The test build keeps invariant checks: a failed one stops the program and names itself.
TEST(InvariantCheck, FailedCheckStopsTheTestBuild) {
#if defined(BRX2_CHECKS) && BRX2_CHECKS
  // This style runs the test binary afresh for the child process instead of carrying on from a
  // plain fork, which matters if other threads exist.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The expected text is a regular expression matched against the child's stderr, so the plus sign
  // is escaped.
  EXPECT_DEATH(VX_ASSERT(1 + 1 == 3), "invariant failed: 1 \\+ 1 == 3");
#else
  GTEST_SKIP() << "invariant checks are compiled out of this build";
#endif
}

}  // namespace
