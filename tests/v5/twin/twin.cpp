// A small shared library built like the platform libraries (v5core inside, C exports only),
// loaded twice over by the registry test to show that each library has its own registry.
#include "v5/core/v5client.h"
#include "v5/core/v5memstream.h"

namespace {
V5Result NoObject(const V5GUID&, const V5GUID&, void** out) {
  *out = nullptr;
  return CLASS_E_CLASSNOTAVAILABLE;
}
}  // namespace

V5_EXPORT int V5TwinOpen() {
  if (V5COMOpen() < 0) return -1;
  V5SystemRegisterComponents(V5GetCOM());
  return V5MemoryAcquire() < 0 ? -1 : 0;
}

V5_EXPORT void V5TwinClose() {
  V5MemoryRelease();
  V5COMClose();
}

V5_EXPORT void* V5TwinRegistry() { return V5GetCOM(); }

V5_EXPORT uint32_t V5TwinMemoryUses() { return V5MemoryUseCount(); }

V5_EXPORT int V5TwinCountClasses() {
  int n = 0;
  V5GUID cls = V5_GUID_NULL;
  while (V5NextClassOfCategory(CATID_VxVexa5, &cls) >= 0) ++n;
  return n;
}

// Registers one extra class in this library's registry only.
V5_EXPORT int V5TwinRegisterExtra() {
  static constexpr V5GUID kExtra = V5GuidLiteral("{6B1D3A52-0F4C-4E39-9A63-2C1B7E5D8F10}");
  return V5GetCOM()->Register(0, NoObject, kExtra, 0, nullptr, 0, nullptr, "Twin extra",
                              "Twin.Extra", "Twin.Extra.1");
}
