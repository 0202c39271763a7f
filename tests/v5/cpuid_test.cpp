/*
 * Feeds made-up CPUID answers to the processor identification object, so the expected names,
 * classes and cache sizes do not depend on the machine running the tests. The fixture hands the
 * platform layer a probe whose CPUID function reads g_leaves. A test fills that map first, then
 * calls Identify, then looks at the copied record or at the getters, which report what the last
 * Identify found. The map is shared by all tests and is cleared in SetUp; the object is created
 * there too and released in TearDown.
 */
#include <cstring>
#include <map>

#include "os_fixture.h"
#include "platform/cpu.h"

namespace {

// The leaves the injected processor answers; any other leaf gives zeros.
std::map<uint32_t, plat::CpuidResult> g_leaves;

plat::CpuidResult Leaf(uint32_t leaf, uint32_t) {
  auto it = g_leaves.find(leaf);
  return it == g_leaves.end() ? plat::CpuidResult{} : it->second;
}

// Leaf 0 for a vendor text.
plat::CpuidResult VendorLeaf(const char* vendor) {
  // The vendor text is split in the order EBX, EDX, ECX: "GenuineIntel" puts "Genu" in EBX, "ineI"
  // in EDX and "ntel" in ECX. The text must have at least 12 characters. EAX is the highest
  // standard leaf, so 2 lets the cache descriptors of leaf 2 be asked for.
  plat::CpuidResult r;
  r.eax = 2;
  std::memcpy(&r.ebx, vendor + 0, 4);
  std::memcpy(&r.edx, vendor + 4, 4);
  std::memcpy(&r.ecx, vendor + 8, 4);
  return r;
}

// Builds EAX of leaf 1 with a stepping of 0. Family 6, model 3, type 2 gives 0x2630. Nothing is
// masked, so family and model must stay below 16 or they spill into the next field.
uint32_t Signature(uint32_t family, uint32_t model, uint32_t type) {
  return (type << 12) | (family << 8) | (model << 4);
}

// Reads four bytes as a little-endian number, whatever the alignment of the offset. Bytes 00 02 00
// 00 give 512, and four FF bytes give -1, which the cache tests expect for a size that was not
// found.
int32_t At(const uint8_t* record, uint32_t offset) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | record[offset + i];
  return static_cast<int32_t>(v);
}

class CPUID : public V5OSModule {
 protected:
  void SetUp() override {
    V5OSModule::SetUp();
    g_leaves.clear();
    probe_.cpuid = Leaf;
    // The probe is passed by address, and one test changes it in place between two Identify calls,
    // so it has to stay alive until TearDown takes it out again.
    plat::CpuSetProbe(&probe_);
    cpu_ = Create<IVxCPUID>(CLSID_VxCPUID, IID_IVxCPUID);
    ASSERT_NE(cpu_, nullptr);
  }
  void TearDown() override {
    // TearDown also runs when the assertion in SetUp failed, and then there is no object to
    // release.
    if (cpu_) cpu_->Release();
    plat::CpuSetProbe(nullptr);
    V5OSModule::TearDown();
  }

  plat::CpuProbe probe_;
  IVxCPUID* cpu_ = nullptr;
};

struct CpuCase {
  const char* vendor;
  uint32_t family, model, type;
  const char* name;
  // A class of 0 does not mean that the name is unknown: "Pentium" has class 0 as well.
  uint32_t cls;
};

TEST_F(CPUID, NamesAndClassesFollowVendorFamilyModelAndType) {
  const CpuCase cases[] = {
      {"GenuineIntel", 4, 1, 0, "Intel486 DX", 5},
      {"GenuineIntel", 4, 8, 1, "Intel DX4 Overdrive", 5},
      {"GenuineIntel", 4, 8, 0, "Intel DX4", 5},
      {"GenuineIntel", 4, 6, 0, "Unknown Intel 486", 0},
      {"GenuineIntel", 5, 1, 1, "Pentium OverDrive (60/66)", 0},
      {"GenuineIntel", 5, 2, 0, "Pentium", 0},
      {"GenuineIntel", 5, 9, 0, "Unknown Pentium", 0},
      {"GenuineIntel", 6, 1, 0, "Pentium Pro", 7},
      {"GenuineIntel", 6, 3, 2, "Pentium Pro OverDrive", 7},
      {"GenuineIntel", 6, 3, 0, "Pentium II (Model 3)", 0},
      {"GenuineIntel", 6, 10, 0, "", 0},
      {"GenuineIntel", 15, 0, 0, "Unkown Intel CPU", 0},
      {"AuthenticAMD", 4, 14, 0, "Am5x86 150Mhz (Write-Through)", 2},
      {"AuthenticAMD", 4, 9, 0, "Am5x86 150Mhz (Write-Back)", 2},
      {"AuthenticAMD", 4, 1, 0, "Unknown AMD 486-class processor", 0},
      {"AuthenticAMD", 5, 2, 0, "AMD-K5 (Model 2)", 3},
      {"AuthenticAMD", 5, 8, 0, "AMD-K6-2 (Model 8)", 4},
      {"AuthenticAMD", 5, 5, 0, "Unknown AMD P5 class processor", 0},
      {"AuthenticAMD", 15, 0, 0, "Unknown AMD processor", 0},
      {"CyrixInstead", 4, 4, 0, "Cyrix MediaGX", 1},
      {"CyrixInstead", 5, 4, 0, "Cyrix GXm", 3},
      {"CyrixInstead", 6, 0, 0, "Cyrix 6x86MX", 4},
      {"CyrixInstead", 6, 2, 0, "Unknown Cyrix P6 class processor", 0},
      {"GenuineTMx86", 5, 4, 0, "", 0},
  };
  for (const CpuCase& c : cases) {
    SCOPED_TRACE(std::string(c.vendor) + " " + std::to_string(c.family) + "/" +
                 std::to_string(c.model));
    // One object serves every row, so the leaves of the row before must go, and Identify must
    // replace all it stored for that row.
    g_leaves.clear();
    g_leaves[0] = VendorLeaf(c.vendor);
    // The fields are EAX, EBX, ECX, EDX. Bits 0 and 23 of EDX announce the FPU and MMX, which the
    // getter must give back as V5_CPU_FPU and V5_CPU_MMX.
    g_leaves[1] = {Signature(c.family, c.model, c.type), 0, 0, (1u << 0) | (1u << 23)};
    // With a null buffer of size 0 nothing is copied out; the call only refreshes what the getters
    // report.
    ASSERT_EQ(cpu_->Identify(nullptr, 0), 0);
    char name[V5_CPUID_NAME_SIZE], vendor[V5_CPUID_VENDOR_SIZE];
    EXPECT_EQ(cpu_->GetName(name, sizeof name), 0);
    EXPECT_STREQ(name, c.name);
    EXPECT_EQ(cpu_->GetVendor(vendor, sizeof vendor), 0);
    EXPECT_STREQ(vendor, c.vendor);
    EXPECT_EQ(cpu_->GetClass(), c.cls);
    // For a vendor the object does not handle, the vendor text is still kept, but family and
    // features stay 0.
    bool known = std::strcmp(c.vendor, "GenuineTMx86") != 0;
    EXPECT_EQ(cpu_->GetFamily(), known ? c.family : 0u);
    EXPECT_EQ(cpu_->GetFeatures(), known ? V5_CPU_FPU | V5_CPU_MMX : 0u);
  }
}

struct CacheCase {
  const char* what;
  const char* vendor;
  uint32_t signature;
  std::map<uint32_t, plat::CpuidResult> extra;
  // Sizes are in KB. -1 means that nothing gave a size, while 0 is an answer of its own, as for
  // descriptor 0x40, which says there is no L2 cache.
  int32_t l1Code, l1Data, l2;
};

TEST_F(CPUID, CacheSizesComeFromDescriptorsOrExtendedLeaves) {
  // In the first row 0x08 gives 16 KB of L1 code, 0x0C 16 KB of L1 data and 0x43 512 KB of L2. The
  // AMD rows take the top bytes of leaf 0x80000005: 0x20 in ECX is 32 KB of data, 0x40 in EDX is
  // 64 KB of code. When leaf 0x80000000 reports 0x80000004 as the highest, that leaf must be left
  // alone even though the map holds it.
  const CacheCase cases[] = {
      // Descriptors 0x08, 0x0C, 0x43 in EAX/EBX; EDX has bit 31 set and is ignored.
      {"intel descriptors",
       "GenuineIntel",
       Signature(6, 1, 0),
       {{2, {0x0C080001, 0x00000043, 0, 0x80000041}}},
       16,
       16,
       512},
      // The count byte (6) is not a descriptor; the second answer of leaf 2 is the same.
      {"intel count byte",
       "GenuineIntel",
       Signature(6, 1, 0),
       {{2, {0x00000006, 0, 0, 0}}},
       -1,
       -1,
       -1},
      {"intel no L2", "GenuineIntel", Signature(5, 2, 0), {{2, {0x00400A01, 0, 0, 0}}}, -1, 8, 0},
      {"pentium II model 5 has no L2",
       "GenuineIntel",
       Signature(6, 5, 0),
       {{2, {0x00004401, 0, 0, 0}}},
       -1,
       -1,
       0},
      {"amd extended leaf",
       "AuthenticAMD",
       Signature(5, 8, 0),
       {{0x80000000u, {0x80000005u, 0, 0, 0}}, {0x80000005u, {0, 0, 0x20000000u, 0x40000000u}}},
       64,
       32,
       -1},
      {"amd without the leaf",
       "AuthenticAMD",
       Signature(5, 8, 0),
       {{0x80000000u, {0x80000004u, 0, 0, 0}}, {0x80000005u, {0, 0, 0x20000000u, 0x40000000u}}},
       -1,
       -1,
       -1},
      {"cyrix 16 KB",
       "CyrixInstead",
       Signature(6, 0, 0),
       {{0x80000000u, {0x80000005u, 0, 0, 0}}, {0x80000005u, {0, 0, 0x70, 0}}},
       16,
       16,
       -1},
      {"cyrix other",
       "CyrixInstead",
       Signature(6, 0, 0),
       {{0x80000000u, {0x80000005u, 0, 0, 0}}, {0x80000005u, {0, 0, 0x71, 0}}},
       0,
       0,
       -1},
  };
  for (const CacheCase& c : cases) {
    SCOPED_TRACE(c.what);
    // The assignment replaces the whole map, which also drops the leaves of the previous case;
    // leaves 0 and 1 are then added to it.
    g_leaves = c.extra;
    g_leaves[0] = VendorLeaf(c.vendor);
    g_leaves[1] = {c.signature, 0, 0, 0};
    uint8_t record[V5_CPUID_RECORD_SIZE];
    ASSERT_EQ(cpu_->Identify(record, sizeof record), 0);
    EXPECT_EQ(At(record, V5_CPUID_AT_L1_CODE), c.l1Code);
    EXPECT_EQ(At(record, V5_CPUID_AT_L1_DATA), c.l1Data);
    EXPECT_EQ(At(record, V5_CPUID_AT_L2), c.l2);
  }
}

TEST_F(CPUID, RecordLayoutAndPartialCopy) {
  g_leaves[0] = VendorLeaf("GenuineIntel");
  g_leaves[1] = {Signature(6, 1, 0), 0, 0, (1u << 25)};
  uint8_t record[V5_CPUID_RECORD_SIZE];
  // The fill makes a field that Identify leaves unwritten show up as 0xAA bytes instead of passing
  // as zero.
  std::memset(record, 0xAA, sizeof record);
  ASSERT_EQ(cpu_->Identify(record, sizeof record), 0);
  EXPECT_EQ(At(record, 0), 0);
  EXPECT_STREQ(reinterpret_cast<char*>(record + V5_CPUID_AT_VENDOR), "GenuineIntel");
  EXPECT_STREQ(reinterpret_cast<char*>(record + V5_CPUID_AT_NAME), "Pentium Pro");
  EXPECT_EQ(At(record, V5_CPUID_AT_VALID), 1);
  EXPECT_EQ(At(record, V5_CPUID_AT_FAMILY), 6);
  EXPECT_EQ(At(record, 92), 0);
  EXPECT_EQ(At(record, V5_CPUID_AT_CLASS), 7);
  EXPECT_EQ(At(record, 100), 0);
  EXPECT_EQ(At(record, V5_CPUID_AT_FEATURES), int32_t(V5_CPU_SSE));
  EXPECT_EQ(At(record, V5_CPUID_AT_ONE), 1);

  // 40 bytes: the head of the record only, the rest of the buffer untouched.
  uint8_t part[64];
  std::memset(part, 0xAA, sizeof part);
  ASSERT_EQ(cpu_->Identify(part, 40), 0);
  EXPECT_EQ(std::memcmp(part, record, 40), 0);
  EXPECT_EQ(part[40], 0xAA);
}

TEST_F(CPUID, WithoutCpuidTheRecordStaysResetAndNothingIsCopied) {
  g_leaves[0] = VendorLeaf("GenuineIntel");
  g_leaves[1] = {Signature(6, 1, 0), 0, 0, 1};
  ASSERT_EQ(cpu_->Identify(nullptr, 0), 0);
  // The first Identify has filled the object. From here on the processor looks as if it had no
  // CPUID instruction, so the second call must wipe those results and still return 0.
  probe_.idFlagToggles = false;
  uint8_t record[V5_CPUID_RECORD_SIZE];
  std::memset(record, 0xAA, sizeof record);
  EXPECT_EQ(cpu_->Identify(record, sizeof record), 0);
  EXPECT_EQ(record[0], 0xAA);
  // Starts non-empty, so the empty string below proves that the getter wrote to the buffer.
  char text[V5_CPUID_NAME_SIZE] = "x";
  EXPECT_EQ(cpu_->GetVendor(text, sizeof text), 0);
  EXPECT_STREQ(text, "");
  EXPECT_EQ(cpu_->GetName(text, sizeof text), 0);
  EXPECT_STREQ(text, "");
  EXPECT_EQ(cpu_->GetFamily(), 0u);
  EXPECT_EQ(cpu_->GetFeatures(), 0u);
  EXPECT_EQ(cpu_->GetClass(), 0u);
}

TEST_F(CPUID, TextGettersCutToTheBuffer) {
  g_leaves[0] = VendorLeaf("AuthenticAMD");
  g_leaves[1] = {Signature(5, 9, 0), 0, 0, 0};
  ASSERT_EQ(cpu_->Identify(nullptr, 0), 0);
  char text[V5_CPUID_NAME_SIZE];
  // The size counts the terminator: 12 letters fit exactly in 13 bytes. With 8 bytes, 7 letters
  // remain and the result is 1, which tells the caller that the text was cut.
  EXPECT_EQ(cpu_->GetVendor(text, 13), 0);
  EXPECT_STREQ(text, "AuthenticAMD");
  EXPECT_EQ(cpu_->GetVendor(text, 8), 1);
  EXPECT_STREQ(text, "Authent");
  EXPECT_EQ(cpu_->GetName(text, 6), 1);
  EXPECT_STREQ(text, "AMD-K");
  EXPECT_EQ(cpu_->GetName(text, 19), 0);
  EXPECT_STREQ(text, "AMD-K6-3 (Model 9)");
  EXPECT_EQ(cpu_->GetVendor(nullptr, 13), V5_E_NULLPOINTER);
  EXPECT_EQ(cpu_->GetName(nullptr, 4), V5_E_NULLPOINTER);
  EXPECT_EQ(cpu_->GetName(text, 0), V5_E_FAIL);
}

TEST_F(CPUID, OneObjectWhileItLives) {
  IVxCPUID* second = Create<IVxCPUID>(CLSID_VxCPUID, IID_IVxCPUID);
  EXPECT_EQ(second, cpu_);
  // Creating again returned the same object with one more reference, so this release leaves the
  // fixture's own.
  EXPECT_EQ(second->Release(), 1u);
  void* other = nullptr;
  EXPECT_EQ(cpu_->QueryInterface(IID_IVxOS, &other), V5_E_NOINTERFACE);
  EXPECT_EQ(other, nullptr);
  // The last release deletes it; the next creation makes a new one.
  EXPECT_EQ(cpu_->Release(), 0u);
  // Stored in cpu_ again so that TearDown releases the new object and not the deleted one.
  cpu_ = Create<IVxCPUID>(CLSID_VxCPUID, IID_IVxCPUID);
  ASSERT_NE(cpu_, nullptr);
  EXPECT_EQ(cpu_->AddRef(), 2u);
  cpu_->Release();
}

}  // namespace
