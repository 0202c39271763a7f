// The component framework: result codes, the reference-counted interface base, class records
// and class tables, the class registry (IVxCOM) with the registrar that fills it from tables,
// and the generic class factory. Components are created by class id through the registry;
// each module (static program or shared library) links its own copy and so has its own
// registry.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <iterator>

#include "v5/core/v5guid.h"
#include "v5/core/v5ids.h"

// Marks the C functions a platform shared library exports; everything else stays hidden.
#define V5_EXPORT extern "C" __attribute__((visibility("default")))

// Results: 0 success, negative failure, positive success with information.
using V5Result = int32_t;
constexpr bool V5Succeeded(V5Result r) { return r >= 0; }
constexpr bool V5Failed(V5Result r) { return r < 0; }

inline constexpr V5Result V5_S_OK = 0;
inline constexpr V5Result V5_E_OUTOFMEMORY = static_cast<V5Result>(0x80000000u);
inline constexpr V5Result V5_E_ENDOFSTREAM = static_cast<V5Result>(0x80010000u);
inline constexpr V5Result V5_E_NOINTERFACE = static_cast<V5Result>(0x80020000u);
inline constexpr V5Result V5_E_NOAGGREGATION = static_cast<V5Result>(0x80020001u);
inline constexpr V5Result V5_E_FAIL = static_cast<V5Result>(0x80030000u);
inline constexpr V5Result V5_E_NOTFOUND = static_cast<V5Result>(0x80030384u);
inline constexpr V5Result V5_E_ENDOFLIST = static_cast<V5Result>(0x80030385u);
inline constexpr V5Result V5_E_NOCOM = static_cast<V5Result>(0x8004000Au);
inline constexpr V5Result CLASS_E_CLASSNOTAVAILABLE = static_cast<V5Result>(0x80040111u);
// Nothing to hand out yet (no entered line, no stream to draw on).
inline constexpr V5Result V5_E_NOTREADY = static_cast<V5Result>(0x80030386u);

// The runtime heap under the registry, the factories and the memory component.
void* V5HeapAlloc(size_t size);
void* V5HeapCalloc(size_t count, size_t size);
void* V5HeapRealloc(void* block, size_t size);
void V5HeapFree(void* block);
// Test hook: the countdown-th heap request from now fails (1 = the next one; 0 turns it off).
void V5HeapInjectFailure(uint32_t countdown);
// Test hook: blocks taken from the heap and not yet given back.
size_t V5HeapLiveBlocks();

// Every interface starts with these three operations, in this order. QueryInterface stores
// the interface and adds a reference (0), or stores null (V5_E_NOINTERFACE). AddRef and
// Release return the new count; the release to 0 destroys the object. Objects are never
// deleted through an interface pointer, hence no virtual destructor.
struct IUnknown {
  virtual V5Result QueryInterface(const V5GUID& iid, void** out) = 0;
  virtual uint32_t AddRef() = 0;
  virtual uint32_t Release() = 0;

 protected:
  ~IUnknown() = default;
};

// One count per object, shared by all its interfaces; atomic because the music players
// hand objects between threads.
class V5RefCount {
 public:
  explicit V5RefCount(uint32_t initial = 1) : count_(initial) {}
  uint32_t Increment() { return count_.fetch_add(1, std::memory_order_relaxed) + 1; }
  // Returns the new count; never goes below 0.
  uint32_t Decrement() {
    uint32_t c = count_.load(std::memory_order_relaxed);
    while (c != 0 && !count_.compare_exchange_weak(c, c - 1, std::memory_order_acq_rel)) {
    }
    return c == 0 ? 0 : c - 1;
  }
  uint32_t Get() const { return count_.load(std::memory_order_acquire); }
  void Set(uint32_t v) { count_.store(v, std::memory_order_release); }

 private:
  std::atomic<uint32_t> count_;
};

struct IClassFactory : IUnknown {
  virtual V5Result CreateInstance(IUnknown* outer, const V5GUID& iid, void** out) = 0;
  virtual V5Result LockServer(int32_t lock) = 0;

 protected:
  ~IClassFactory() = default;
};

// Static class records.
struct V5CategoryEntry {
  const V5GUID* id;
  const char* description;
};

// Builds one object with a count of 1; outer must be null.
using V5CreateFunction = V5Result (*)(IUnknown* outer, IUnknown** out);
using V5PostRegisterFunction = void (*)(int32_t flag);
// A unit's class-object callback: a class factory (or another interface) for a class id.
using V5ClassObjectFunction = V5Result (*)(const V5GUID& classId, const V5GUID& iid, void** out);

struct V5ClassEntry {
  const V5GUID* classId;
  uint32_t implementedCount;
  const V5CategoryEntry* implemented;
  uint32_t requiredCount;
  const V5CategoryEntry* required;
  V5CreateFunction create;
  const char* friendlyName;
  const char* progId;                    // versioned, "Vexa.File.5.1"
  const char* versionIndependentProgId;  // "Vexa.File"
  V5PostRegisterFunction postRegister;   // or null
};

struct V5ClassTable {
  const V5ClassEntry* entries;
  uint32_t count;
};

// Names, ProgIDs and category descriptions are kept in fields of this size (longer texts
// are cut to 79 characters).
constexpr size_t V5_CLASS_TEXT_SIZE = 80;

// The class registry.
struct IVxCOM : IUnknown {
  // Registers (or re-registers in place) a class; reserved must be 0.
  virtual V5Result Register(uint32_t reserved, V5ClassObjectFunction classObject,
                            const V5GUID& classId, uint32_t implementedCount,
                            const V5CategoryEntry* implemented, uint32_t requiredCount,
                            const V5CategoryEntry* required, const char* friendlyName,
                            const char* versionIndependentProgId, const char* progId) = 0;
  virtual V5Result UnRegister(const V5GUID& classId) = 0;
  virtual V5Result RegisterExternal(const char* text) = 0;
  // From the null GUID: the first class of the category; else the one after *classId.
  virtual V5Result EnumCategoryClasses(const V5GUID& categoryId, V5GUID* classId) = 0;
  virtual V5Result EnumRequiredCategories(const V5GUID& classId, V5GUID* categoryId) = 0;
  virtual V5Result GetFriendlyName(const V5GUID& classId, char* buffer, uint32_t size) = 0;
  virtual V5Result GetVersion(const V5GUID& classId, char* buffer, uint32_t size) = 0;
  virtual V5Result FindByFriendlyName(const char* name, V5GUID* classId) = 0;
  virtual V5Result GetClassProperty(const V5GUID& classId, const char* section, const char* key,
                                    char* buffer, uint32_t size) = 0;
  virtual V5Result SetClassProperty(const V5GUID& classId, const char* section, const char* key,
                                    const char* value) = 0;
  virtual V5Result CreateClassObject(const V5GUID& classId, IUnknown* outer, uint32_t context,
                                     const V5GUID& iid, void** out) = 0;
  virtual V5Result Reserved() = 0;

 protected:
  ~IVxCOM() = default;
};

// Makes the standard registry (count 1); outer must be null.
V5Result V5CreateStaticCOM(IUnknown* outer, IVxCOM** out);

// Registers every entry of a table in order with the unit's class-object callback; stops at
// the first failure (earlier entries stay registered).
V5Result V5RegisterClassTable(const V5ClassEntry* entries, uint32_t count,
                              V5ClassObjectFunction classObject, IVxCOM* registry);

// The body of every unit's class-object callback: a factory over the entry of classId,
// asked for iid.
V5Result V5GetClassObjectFromTable(const V5ClassEntry* entries, uint32_t count,
                                   const V5GUID& classId, const V5GUID& iid, void** out);

// The two over a whole table, sized by the array itself so a new entry is never left out.
template <size_t N>
V5Result V5RegisterClassTable(const V5ClassEntry (&entries)[N], V5ClassObjectFunction classObject,
                              IVxCOM* registry) {
  return V5RegisterClassTable(entries, uint32_t(std::size(entries)), classObject, registry);
}
template <size_t N>
V5Result V5GetClassObjectFromTable(const V5ClassEntry (&entries)[N], const V5GUID& classId,
                                   const V5GUID& iid, void** out) {
  return V5GetClassObjectFromTable(entries, uint32_t(std::size(entries)), classId, iid, out);
}

// A generic factory over one class entry (count 1).
V5Result V5ClassFactoryCreate(const V5ClassEntry* entry, IClassFactory** out);
