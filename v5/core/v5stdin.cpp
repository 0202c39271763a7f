/*
 * Passes typed characters from a writer to a reader, first in, first out, through one ring of
 * bytes. Write moves write_ on and Read moves read_; neither waits, so a full or empty ring ends
 * the call with V5_E_FAIL after the bytes already moved. CreateStdInput hands g_input to
 * V5CreateModuleObject, and OnLastRelease clears it so that it does not outlive its object.
 */
#include "v5/core/v5stdin.h"

#include <new>

#include "v5/core/v5client.h"
#include "v5/core/v5unknown.h"

namespace {

class CVxStdInput;
CVxStdInput* g_input = nullptr;  // the module's object while it lives

class CVxStdInput final : public V5RefCounted<CVxStdInput, V5Face<IVxStream, IID_IVxStream>> {
 public:
  void OnLastRelease() {
    if (g_input == this) g_input = nullptr;
  }

  V5Result Read(void* buffer, uint32_t count, uint32_t* read) override {
    if (read) *read = 0;
    if (count == 0) return 0;
    if (!buffer) return V5_E_FAIL;
    auto* out = static_cast<uint8_t*>(buffer);
    for (uint32_t i = 0; i < count; ++i) {
      if (read_ == write_) return V5_E_FAIL;
      out[i] = ring_[read_];
      read_ = (read_ + 1) % V5_STDIN_RING_SIZE;
      if (read) ++*read;
    }
    return 0;
  }

  V5Result Write(const void* buffer, uint32_t count, uint32_t* written) override {
    if (written) *written = 0;
    if (count == 0) return 0;
    if (!buffer) return V5_E_FAIL;
    auto* in = static_cast<const uint8_t*>(buffer);
    for (uint32_t i = 0; i < count; ++i) {
      // One slot stays free, because equal indexes mean an empty ring: with read_ at 0 and write_
      // at 255, next is 0 and the ring is full with 255 bytes.
      uint32_t next = (write_ + 1) % V5_STDIN_RING_SIZE;
      if (next == read_) return V5_E_FAIL;
      ring_[write_] = in[i];
      write_ = next;
      if (written) ++*written;
    }
    return 0;
  }

  V5Result Seek(int32_t, uint32_t, uint32_t*) override { return V5_E_FAIL; }

 private:
  uint8_t ring_[V5_STDIN_RING_SIZE] = {};
  uint32_t write_ = 0;
  uint32_t read_ = 0;
};

V5Result CreateStdInput(IUnknown* outer, IUnknown** out) {
  return V5CreateModuleObject(g_input, outer, out);
}

const V5ClassEntry kStdInputClasses[] = {
    {&CLSID_VxStdInput, 0, nullptr, 0, nullptr, CreateStdInput, "StandardInput - Vexa",
     "Vexa.StandardInput.5.1", "Vexa.StandardInput", nullptr},
};

}  // namespace

V5Result V5StandardInputGetClassObject(const V5GUID& classId, const V5GUID& iid, void** out) {
  return V5GetClassObjectFromTable(kStdInputClasses, classId, iid, out);
}

V5Result V5RegisterStandardInput(IVxCOM* registry) {
  return V5RegisterClassTable(kStdInputClasses, V5StandardInputGetClassObject, registry);
}
