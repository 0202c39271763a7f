/*
 * Identifies the processor from CPUID answers and keeps the result in one record. Identify resets
 * the record, reads the vendor text and passes the record to the Intel, AMD or Cyrix routine,
 * which reads the signature and from it picks the name and class number, then fills in cache
 * sizes. The getters only read what the last Identify left, so before the first call they give
 * zeros and empty texts. Serialise turns the record into the fixed byte layout for the caller's
 * buffer. Creations share one object through g_cpuid until its last release.
 */
#include "v5/core/v5cpuid.h"

#include <cstring>

#include "platform/cpu.h"
#include "v5/core/v5client.h"
#include "v5/core/v5unknown.h"

namespace {

// The layout here is free to change, since callers only see the bytes Serialise writes. The cache
// sizes are signed so that -1 can mean not reported, as distinct from a reported 0.
struct Record {
  char vendor[V5_CPUID_VENDOR_SIZE];
  char name[V5_CPUID_NAME_SIZE];
  uint32_t family, cls, features;
  int32_t l1Code, l1Data, l2;
};

// Feature bits are collected with OR, so a record has to pass through here before each
// identification, or bits of the previous one would stay.
void Reset(Record* r) {
  std::memset(r, 0, sizeof *r);
  r->l1Code = r->l1Data = r->l2 = -1;
}

// Cuts the name to 66 characters; strncpy alone would leave a longer one without its terminator. A
// shorter name is padded with zeros.
void SetName(Record* r, const char* name, uint32_t cls) {
  std::strncpy(r->name, name, V5_CPUID_NAME_SIZE - 1);
  r->name[V5_CPUID_NAME_SIZE - 1] = '\0';
  r->cls = cls;
}

// Shifts instead of copying the integer, so the byte order does not depend on the host: 0x01020304
// is stored as 04 03 02 01.
void Put32(uint8_t* at, uint32_t v) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(v >> (8 * i));
}

// Clears the output first because the fields do not cover it: bytes 0 to 3, 92 to 95 and 100 to
// 103 are written by nothing else here. The texts lie back to back, the vendor at 4 to 16 and the
// name at 17 to 83.
void Serialise(const Record& r, uint8_t* out) {
  std::memset(out, 0, V5_CPUID_RECORD_SIZE);
  std::memcpy(out + V5_CPUID_AT_VENDOR, r.vendor, V5_CPUID_VENDOR_SIZE);
  std::memcpy(out + V5_CPUID_AT_NAME, r.name, V5_CPUID_NAME_SIZE);
  Put32(out + V5_CPUID_AT_VALID, 1);
  Put32(out + V5_CPUID_AT_FAMILY, r.family);
  Put32(out + V5_CPUID_AT_CLASS, r.cls);
  Put32(out + V5_CPUID_AT_FEATURES, r.features);
  Put32(out + V5_CPUID_AT_ONE, 1);
  // A size of -1 is stored as FF FF FF FF, so a reader must take the three cache fields as signed.
  Put32(out + V5_CPUID_AT_L1_CODE, static_cast<uint32_t>(r.l1Code));
  Put32(out + V5_CPUID_AT_L1_DATA, static_cast<uint32_t>(r.l1Data));
  Put32(out + V5_CPUID_AT_L2, static_cast<uint32_t>(r.l2));
}

struct Signature {
  uint32_t family, model, type;
};

// Leaf 1: the signature and the feature bits.
Signature ReadSignature(Record* r) {
  plat::CpuidResult l1 = plat::Cpuid(1);
  // An eax of 0x1652, for example, gives family 6, model 5 and type 1.
  Signature s{(l1.eax >> 8) & 0xF, (l1.eax >> 4) & 0xF, (l1.eax >> 12) & 0x3};
  r->family = s.family;
  if (l1.edx & (1u << 0)) r->features |= V5_CPU_FPU;
  if (l1.edx & (1u << 23)) r->features |= V5_CPU_MMX;
  if (l1.edx & (1u << 25)) r->features |= V5_CPU_SSE;
  return s;
}

// Bytes without a case, 0 included, change nothing, so a size that no descriptor names stays -1,
// while 0x40 sets l2 to 0. If two bytes set the same field, the one read last wins.
void IntelDescriptor(Record* r, uint8_t d) {
  switch (d) {
    case 0x06:
      r->l1Code = 8;
      break;
    case 0x08:
      r->l1Code = 16;
      break;
    case 0x0A:
      r->l1Data = 8;
      break;
    case 0x0C:
      r->l1Data = 16;
      break;
    case 0x40:
      r->l2 = 0;
      break;
    case 0x41:
      r->l2 = 128;
      break;
    case 0x42:
      r->l2 = 256;
      break;
    case 0x43:
      r->l2 = 512;
      break;
    case 0x44:
      r->l2 = 1024;
      break;
    case 0x45:
      r->l2 = 2048;
      break;
    default:
      break;
  }
}

void Intel(Record* r) {
  Signature s = ReadSignature(r);
  switch (s.family) {
    case 4:
      switch (s.model) {
        case 0:
        case 1:
          SetName(r, "Intel486 DX", 5);
          break;
        case 2:
          SetName(r, "Intel486 SX", 5);
          break;
        case 3:
          SetName(r, "Intel 487/ 486 DX2/ DX2 Overdrive", 5);
          break;
        case 4:
          SetName(r, "Intel486 SL", 5);
          break;
        case 5:
          SetName(r, "Intel486 SX2", 5);
          break;
        case 7:
          SetName(r, "Write-Back Enhanced Intel486 DX2", 5);
          break;
        case 8:
          SetName(r, s.type == 1 ? "Intel DX4 Overdrive" : "Intel DX4", 5);
          break;
        default:
          SetName(r, "Unknown Intel 486", 0);
          break;
      }
      break;
    case 5:
      switch (s.model) {
        case 1:
          SetName(r, s.type == 1 ? "Pentium OverDrive (60/66)" : "Pentium (60/66)", 0);
          break;
        case 2:
          SetName(r, s.type == 1 ? "Pentium OverDrive" : "Pentium", 0);
          break;
        case 3:
          SetName(r, "Pentium OverDrive for Intel486-based systems", 0);
          break;
        case 4:
          SetName(r, "Pentium OverDrive with MMX technology", 0);
          break;
        default:
          SetName(r, "Unknown Pentium", 0);
          break;
      }
      break;
    case 6:
      switch (s.model) {
        case 1:
          SetName(r, "Pentium Pro", 7);
          break;
        case 3:
          if (s.type != 0)
            SetName(r, "Pentium Pro OverDrive", 7);
          else
            SetName(r, "Pentium II (Model 3)", 0);
          break;
        case 5:
          SetName(r, "Pentium II (Model 5)", 0);
          break;
        default:
          break;
      }
      break;
    default:
      SetName(r, "Unkown Intel CPU", 0);
      break;
  }

  // Leaf 2 is asked as many times as its first answer says; the last answer counts. The low
  // byte of EAX is that count, not a descriptor.
  plat::CpuidResult l2 = plat::Cpuid(2);
  uint32_t times = l2.eax & 0xFF;
  // The count includes the query already made, hence the start at 1; a count of 0 or 1 keeps the
  // first answer.
  for (uint32_t i = 1; i < times; ++i) l2 = plat::Cpuid(2);
  const uint32_t regs[4] = {l2.eax, l2.ebx, l2.ecx, l2.edx};
  for (int k = 0; k < 4; ++k) {
    // A register with its top bit set holds no descriptors and is passed over as a whole.
    if (regs[k] & 0x80000000u) continue;
    // With eax 0x06040001 the count is 1 and the bytes looked at are 00, 04 and 06; the last one
    // sets l1Code to 8.
    for (int b = k == 0 ? 1 : 0; b < 4; ++b)
      IntelDescriptor(r, static_cast<uint8_t>(regs[k] >> (8 * b)));
  }
  // Has to follow the descriptor loop, as it overrides whatever second-level size the loop found
  // for this model.
  if (s.family == 6 && s.model == 5) r->l2 = 0;
}

// Leaf 0x80000000 answers with the highest extended leaf, so this tells whether the cache leaf may
// be asked for at all.
bool HasLeaf80000005() { return plat::Cpuid(0x80000000u).eax > 0x80000004u; }

void Amd(Record* r) {
  Signature s = ReadSignature(r);
  static const char* const kK5[] = {"AMD-K5 (Model 0)", "AMD-K5 (Model 1)", "AMD-K5 (Model 2)",
                                    "AMD-K5 (Model 3)"};
  switch (s.family) {
    case 4:
      switch (s.model) {
        case 3:
          SetName(r, "Am486DX2 (Write-Through)", 1);
          break;
        case 7:
          SetName(r, "Am486DX2 (Write-Back)", 1);
          break;
        case 8:
        case 14:
          SetName(r, "Am5x86 150Mhz (Write-Through)", 2);
          break;
        case 9:
        case 15:
          SetName(r, "Am5x86 150Mhz (Write-Back)", 2);
          break;
        default:
          SetName(r, "Unknown AMD 486-class processor", 0);
          break;
      }
      break;
    case 5:
      // The bound on the model also keeps the index inside the four entries of kK5.
      if (s.model <= 3)
        SetName(r, kK5[s.model], 3);
      else if (s.model == 6)
        SetName(r, "AMD-K6 (Model 6)", 4);
      else if (s.model == 7)
        SetName(r, "AMD-K6 (Model 7)", 4);
      else if (s.model == 8)
        SetName(r, "AMD-K6-2 (Model 8)", 4);
      else if (s.model == 9)
        SetName(r, "AMD-K6-3 (Model 9)", 4);
      else
        SetName(r, "Unknown AMD P5 class processor", 0);
      break;
    default:
      SetName(r, "Unknown AMD processor", 0);
      break;
  }
  if (HasLeaf80000005()) {
    plat::CpuidResult c = plat::Cpuid(0x80000005u);
    // The top byte of each register is the size: an ecx of 0x20020220 gives 0x20, so l1Data
    // becomes 32. The second-level size is not asked for and stays -1.
    r->l1Data = static_cast<int32_t>(c.ecx >> 24);
    r->l1Code = static_cast<int32_t>(c.edx >> 24);
  }
}

void Cyrix(Record* r) {
  Signature s = ReadSignature(r);
  switch (s.family) {
    case 4:
      SetName(r, s.model == 4 ? "Cyrix MediaGX" : "Unknown Cyrix 486-class processor",
              s.model == 4 ? 1 : 0);
      break;
    case 5:
      if (s.model == 2)
        SetName(r, "Cyrix 6x86", 2);
      else if (s.model == 4)
        SetName(r, "Cyrix GXm", 3);
      else
        SetName(r, "Unknown Cyrix P5 class processor", 0);
      break;
    case 6:
      SetName(r, s.model == 0 ? "Cyrix 6x86MX" : "Unknown Cyrix P6 class processor",
              s.model == 0 ? 4 : 0);
      break;
    default:
      SetName(r, "Unknown Cyrix processor", 0);
      break;
  }
  if (HasLeaf80000005()) {
    // One size serves both fields: exactly 0x70 gives 16, any other answer 0. Without the leaf
    // both stay -1.
    int32_t size = plat::Cpuid(0x80000005u).ecx == 0x70 ? 16 : 0;
    r->l1Code = r->l1Data = size;
  }
}

class CVxCPUID;
CVxCPUID* g_cpuid = nullptr;  // the module's object while it lives

class CVxCPUID final : public V5RefCounted<CVxCPUID, V5Face<IVxCPUID, IID_IVxCPUID>> {
 public:
  CVxCPUID() { Reset(&record_); }

  // Empties the module slot so that the next creation builds a new object instead of handing out
  // the one that is going away.
  void OnLastRelease() {
    if (g_cpuid == this) g_cpuid = nullptr;
  }

  // An unlisted vendor is no failure: the record then has the vendor text, with family, class and
  // features 0 and the sizes -1, and is still copied out.
  V5Result Identify(void* buffer, uint32_t size) override {
    Reset(&record_);
    if (!plat::CpuIdFlagToggles()) return 0;
    plat::CpuidResult l0 = plat::Cpuid(0);
    // The text comes in the register order ebx, edx, ecx, for an Intel processor Genu, ineI, ntel.
    // It has no terminator, so one is added after the twelfth byte before the comparisons.
    std::memcpy(record_.vendor + 0, &l0.ebx, 4);
    std::memcpy(record_.vendor + 4, &l0.edx, 4);
    std::memcpy(record_.vendor + 8, &l0.ecx, 4);
    record_.vendor[12] = '\0';
    if (std::strcmp(record_.vendor, "GenuineIntel") == 0)
      Intel(&record_);
    else if (std::strcmp(record_.vendor, "AuthenticAMD") == 0)
      Amd(&record_);
    else if (std::strcmp(record_.vendor, "CyrixInstead") == 0)
      Cyrix(&record_);
    if (buffer) {
      uint8_t bytes[V5_CPUID_RECORD_SIZE];
      Serialise(record_, bytes);
      // A short buffer gets the leading bytes only: a size of 88 takes in the texts and the valid
      // word but not the family.
      std::memcpy(buffer, bytes, size < V5_CPUID_RECORD_SIZE ? size : V5_CPUID_RECORD_SIZE);
    }
    return 0;
  }

  uint32_t GetFamily() override { return record_.family; }
  uint32_t GetReserved92() override { return 0; }
  uint32_t GetClass() override { return record_.cls; }
  uint32_t GetReserved100() override { return 0; }
  uint32_t GetFeatures() override { return record_.features; }

  V5Result GetVendor(char* buffer, uint32_t size) override {
    return CopyText(record_.vendor, buffer, size);
  }
  V5Result GetName(char* buffer, uint32_t size) override {
    return CopyText(record_.name, buffer, size);
  }

  V5Result Reserved11() override { return V5_E_FAIL; }
  V5Result Reserved12() override { return V5_E_FAIL; }
  V5Result Reserved13() override { return V5_E_FAIL; }
  V5Result Reserved14() override { return V5_E_FAIL; }
  V5Result Reserved15() override { return V5_E_FAIL; }
  V5Result Reserved16() override { return V5_E_FAIL; }
  V5Result Reserved17() override { return V5_E_FAIL; }

 private:
  // Whole text: 0; cut to size - 1 characters: 1.
  static V5Result CopyText(const char* text, char* buffer, uint32_t size) {
    if (!buffer) return V5_E_NULLPOINTER;
    if (size == 0) return V5_E_FAIL;
    // For GenuineIntel a size of 13 takes the 12 characters and the terminator and gives 0; a size
    // of 5 stores Genu and gives 1.
    size_t len = std::strlen(text);
    if (len < size) {
      std::memcpy(buffer, text, len + 1);
      return 0;
    }
    std::memcpy(buffer, text, size - 1);
    buffer[size - 1] = '\0';
    return 1;
  }

  Record record_;
};

V5Result CreateCPUID(IUnknown* outer, IUnknown** out) {
  return V5CreateModuleObject(g_cpuid, outer, out);
}

const V5ClassEntry kCPUIDClasses[] = {
    {&CLSID_VxCPUID, 0, nullptr, 0, nullptr, CreateCPUID, "CPU Identification - Vexa",
     "Vexa.CPUID.5.1", "Vexa.CPUID", nullptr},
};

}  // namespace

V5Result V5CPUIDGetClassObject(const V5GUID& classId, const V5GUID& iid, void** out) {
  return V5GetClassObjectFromTable(kCPUIDClasses, classId, iid, out);
}

V5Result V5RegisterCPUID(IVxCOM* registry) {
  return V5RegisterClassTable(kCPUIDClasses, V5CPUIDGetClassObject, registry);
}
