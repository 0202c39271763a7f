#include <dlfcn.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/log.h"
#include "platform/message.h"
#include "platform/window.h"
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

// The program's side of a library's open: the instance is an address in the program.
void HostInstance() {}

TEST(TwinLibraries, BothSeeTheProgramsWindowEventsAndLog) {
  Twin a("libv5twin_a.so"), b("libv5twin_b.so");
  ASSERT_NE(a.handle(), nullptr) << a.path() << ": " << dlerror();
  ASSERT_NE(b.handle(), nullptr) << b.path() << ": " << dlerror();
  using Open = int (*)();
  using Close = void (*)();
  using Attach = int (*)(void*, void*);
  using Window = void* (*)();
  using Text = int (*)(const char*);
  using Pump = int (*)();

  plat::WindowDesc desc;
  desc.title = "Race Title";
  desc.className = "RaceClass";
  ASSERT_TRUE(plat::WindowOpen(desc));
  void* instance = reinterpret_cast<void*>(&HostInstance);
  for (Twin* t : {&a, &b}) {
    ASSERT_EQ(t->Get<Open>("V5TwinOpen")(), 0);
    // Headless the handle is null, and a null window is attached all the same.
    ASSERT_EQ(t->Get<Attach>("V5TwinAttach")(instance, plat::WindowNativeHandle()), 0);
    EXPECT_EQ(t->Get<Window>("V5TwinWindow")(), plat::WindowNativeHandle());
  }

  // The title read inside a library captions its error box; the box, its log line and a
  // library's debug line are the program's.
  const int shown = plat::MessageShownCount();
  plat::LogCaptureBegin();
  EXPECT_EQ(a.Get<Text>("V5TwinErrorBox")("no music list"), 0);
  EXPECT_EQ(b.Get<Text>("V5TwinDebugOutput")("line from b\n"), 0);
  EXPECT_THAT(plat::LogCaptureEnd(),
              testing::ElementsAre("message box: Race Title: no music list", "line from b"));
  EXPECT_EQ(plat::MessageShownCount(), shown + 1);

  // Events the program posts come out of whichever pump runs, and the foreground test of
  // each library, made on a thread of its own, follows them.
  const struct {
    plat::EventKind kind;
    Twin* pump;  // null: the program's own pump
    bool focus;
  } steps[] = {
      {plat::EventKind::Deactivate, &b, false},
      {plat::EventKind::Activate, &a, true},
      {plat::EventKind::Deactivate, nullptr, false},
      {plat::EventKind::Activate, &b, true},
  };
  for (const auto& s : steps) {
    plat::WindowPostEvent({s.kind, 0, 0});
    if (s.pump) {
      EXPECT_EQ(s.pump->Get<Pump>("V5TwinPump")(), 0);
    } else {
      plat::Event e;
      ASSERT_TRUE(plat::WindowPollEvent(&e));
    }
    EXPECT_EQ(plat::WindowHasFocus(), s.focus);
    for (Twin* t : {&a, &b})
      EXPECT_EQ(t->Get<Pump>("V5TwinForegroundOnThread")(), s.focus ? 1 : 0) << t->path();
  }

  // A close request met by b's pump ends b's loop only; the window is the program's and stays.
  plat::WindowPostEvent({plat::EventKind::CloseRequest, 0, 0});
  EXPECT_EQ(b.Get<Pump>("V5TwinPump")(), 1);
  EXPECT_EQ(a.Get<Pump>("V5TwinPump")(), 0);
  EXPECT_TRUE(plat::WindowIsOpen());

  plat::WindowClose();
  EXPECT_EQ(a.Get<Pump>("V5TwinForegroundOnThread")(), 0);  // a closed window is never in front
  for (Twin* t : {&a, &b}) t->Get<Close>("V5TwinClose")();
}

}  // namespace
