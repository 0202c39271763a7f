// The terminal's input: the bytes are what a VT100 terminal sends (typed keys, cursor keys,
// cursor position reports), handed to the terminal in pieces of varying size; the lines it
// takes are fetched, printed back above the input line and consumed, as an owner would.
#include <cstring>

#include "fuzz/v5module.h"
#include "v5/core/v5client.h"
#include "v5/core/v5terminal.h"

namespace {

// Reads from the input in pieces of 1 to 64 bytes; takes every write and keeps nothing.
class KeyStream final : public IVxStream {
 public:
  KeyStream(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  bool More() const { return at_ < size_; }

  V5Result QueryInterface(const V5GUID& iid, void** out) override {
    if (iid == IID_IUnknown || iid == IID_IVxStream) {
      *out = this;
      return 0;
    }
    *out = nullptr;
    return V5_E_NOINTERFACE;
  }
  uint32_t AddRef() override { return 2; }
  uint32_t Release() override { return 1; }
  V5Result Read(void* buffer, uint32_t count, uint32_t* read) override {
    size_t piece = 1 + (at_ * 7 + size_) % 64;
    size_t n = count < piece ? count : piece;
    if (n > size_ - at_) n = size_ - at_;
    if (n) std::memcpy(buffer, data_ + at_, n);
    at_ += n;
    if (read) *read = uint32_t(n);
    return n == count ? 0 : V5_E_ENDOFSTREAM;
  }
  V5Result Write(const void* buffer, uint32_t count, uint32_t* written) override {
    if (count && !buffer) __builtin_trap();
    if (written) *written = count;
    return 0;
  }
  V5Result Seek(int32_t, uint32_t, uint32_t*) override { return V5_E_FAIL; }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::V5Open();
  if (size > 1 << 16) return 0;
  fuzz::V5HeapBalance balance;
  IVxTerminal* terminal = nullptr;
  if (V5CreateInstance(CLSID_VxStdTerminal, nullptr, 0, IID_IVxTerminal,
                       reinterpret_cast<void**>(&terminal)) < 0 ||
      !terminal)
    __builtin_trap();
  KeyStream keys(data, size);
  terminal->SetStream(&keys);
  for (size_t turn = 0; keys.More() && turn <= size; ++turn) {
    terminal->ProcessInput();
    const char* line = nullptr;
    for (int taken = 0; taken < 512 && terminal->GetLine(&line) >= 0 && line; ++taken) {
      if (std::strlen(line) > size_t(V5_TERMINAL_LINE_MAX)) __builtin_trap();
      terminal->Print(line);
      if (terminal->NextLine() < 0) break;
    }
    if (turn % 5 == 4) terminal->SetOutputPosition(int32_t(turn % 90) + 1, 25);
  }
  terminal->ProcessInput();  // with nothing more to read
  terminal->SetStream(nullptr);
  terminal->Release();
  return 0;
}
