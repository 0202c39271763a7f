#include <dlfcn.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "v5/core/v5client.h"

namespace {

// Two libraries built like the platform libraries, each with v5core inside.
class Twin {
 public:
  explicit Twin(const char* name) {
    auto dir = std::filesystem::read_symlink("/proc/self/exe").parent_path();
    path_ = (dir / name).string();
    handle_ = dlopen(path_.c_str(), RTLD_NOW | RTLD_LOCAL);
  }
  ~Twin() {
    if (handle_) dlclose(handle_);
  }
  void* handle() const { return handle_; }
  const std::string& path() const { return path_; }
  template <class F>
  F Get(const char* symbol) {
    return reinterpret_cast<F>(dlsym(handle_, symbol));
  }

 private:
  std::string path_;
  void* handle_ = nullptr;
};

TEST(TwinLibraries, EachSharedLibraryHasItsOwnRegistry) {
  Twin a("libv5twin_a.so"), b("libv5twin_b.so");
  ASSERT_NE(a.handle(), nullptr) << a.path() << ": " << dlerror();
  ASSERT_NE(b.handle(), nullptr) << b.path() << ": " << dlerror();

  // Only the C functions are exported; nothing of v5core is.
  for (const char* hidden : {"V5GetCOM", "_Z8V5GetCOMv", "_Z9V5COMOpenv", "_Z10V5COMClosev"}) {
    EXPECT_EQ(dlsym(a.handle(), hidden), nullptr) << hidden;
  }
  using Open = int (*)();
  using Close = void (*)();
  using Registry = void* (*)();
  using Count = int (*)();
  using Uses = uint32_t (*)();
  for (Twin* t : {&a, &b}) {
    ASSERT_NE(t->Get<Open>("V5TwinOpen"), nullptr);
    ASSERT_EQ(t->Get<Open>("V5TwinOpen")(), 0);
  }
  void* ra = a.Get<Registry>("V5TwinRegistry")();
  void* rb = b.Get<Registry>("V5TwinRegistry")();
  ASSERT_NE(ra, nullptr);
  ASSERT_NE(rb, nullptr);
  EXPECT_NE(ra, rb);
  EXPECT_EQ(V5GetCOM(), nullptr);  // the test program's own stays empty

  int base = a.Get<Count>("V5TwinCountClasses")();
  EXPECT_GE(base, 3);  // at least memory, memory stream, FIFO stream; more as units join
  EXPECT_EQ(b.Get<Count>("V5TwinCountClasses")(), base);
  ASSERT_EQ(a.Get<Count>("V5TwinRegisterExtra")(), 0);
  EXPECT_EQ(a.Get<Count>("V5TwinCountClasses")(), base + 1);
  EXPECT_EQ(b.Get<Count>("V5TwinCountClasses")(), base);
  // Each holds its own memory reference.
  EXPECT_EQ(a.Get<Uses>("V5TwinMemoryUses")(), 1u);
  EXPECT_EQ(b.Get<Uses>("V5TwinMemoryUses")(), 1u);
  EXPECT_EQ(V5MemoryUseCount(), 0u);

  a.Get<Close>("V5TwinClose")();
  EXPECT_EQ(a.Get<Registry>("V5TwinRegistry")(), nullptr);
  EXPECT_EQ(b.Get<Registry>("V5TwinRegistry")(), rb);
  b.Get<Close>("V5TwinClose")();
}

}  // namespace
