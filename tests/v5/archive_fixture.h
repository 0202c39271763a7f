// Test pieces for the archive, list and dictionary units: a stand-in for the shared OS
// object that keeps what the archive writes to its error log, memory streams to and from
// text, and an archiver.
#pragma once
#include <gtest/gtest.h>

#include <string>

#include "v5_fixture.h"
#include "v5/core/v5archive.h"
#include "v5/core/v5memstream.h"

// The OS object's first slots, as far as the error log reaches.
struct ILogOS : IUnknown {
  virtual V5Result GetApplicationFolder(char* buffer, uint32_t size) = 0;
  virtual V5Result Update() = 0;
  virtual int32_t IsQuitRequested() = 0;
  virtual V5Result DebugOutput(const char* text) = 0;

 protected:
  ~ILogOS() = default;
};

class LogOS final : public ILogOS {
 public:
  static inline std::string log;
  static inline int live = 0;
  LogOS() { ++live; }
  ~LogOS() { --live; }
  V5Result QueryInterface(const V5GUID& iid, void** out) override {
    if (iid == IID_IUnknown || iid == IID_IVxOS) {
      *out = static_cast<ILogOS*>(this);
      AddRef();
      return 0;
    }
    *out = nullptr;
    return V5_E_NOINTERFACE;
  }
  uint32_t AddRef() override { return refs_.Increment(); }
  uint32_t Release() override {
    uint32_t c = refs_.Decrement();
    if (c == 0) delete this;
    return c;
  }
  V5Result GetApplicationFolder(char*, uint32_t) override { return V5_E_FAIL; }
  V5Result Update() override { return 0; }
  int32_t IsQuitRequested() override { return 0; }
  V5Result DebugOutput(const char* text) override {
    log += text;
    return 0;
  }
  static V5Result Create(IUnknown*, IUnknown** out) {
    *out = new LogOS();
    return 0;
  }

 private:
  V5RefCount refs_{1};
};

inline const V5ClassEntry kLogOSClass[] = {
    {&CLSID_VxOS, 0, nullptr, 0, nullptr, LogOS::Create, "OS", "T.OS.1", "T.OS", nullptr},
};
inline V5Result LogOSClassObject(const V5GUID& c, const V5GUID& i, void** o) {
  return V5GetClassObjectFromTable(kLogOSClass, 1, c, i, o);
}

class ArchiveModule : public V5Module {
 protected:
  void SetUp() override {
    V5Module::SetUp();
    LogOS::log.clear();
    ASSERT_EQ(V5RegisterClassTable(kLogOSClass, 1, LogOSClassObject, V5GetCOM()), 0);
    ASSERT_EQ(V5CreateInstance(CLSID_VxStdArchiver, nullptr, 0, IID_IVxArchiver,
                               reinterpret_cast<void**>(&archiver_)),
              0);
  }
  void TearDown() override {
    if (archiver_) {
      EXPECT_EQ(archiver_->Release(), 0u);
    }
    EXPECT_EQ(LogOS::live, 0);  // the last archiver let the log go
    V5Module::TearDown();
  }

  static IVxStream* MemoryStream(const std::string& text = "") {
    IVxStream* s = nullptr;
    EXPECT_EQ(V5StreamFromString(text.c_str(), &s), 0);
    return s;
  }
  static std::string Text(IVxStream* s) {
    uint32_t end = 0;
    s->Seek(0, V5_SEEK_SET, &end);
    char* text = nullptr;
    EXPECT_EQ(V5StreamToString(s, &text), 0);
    std::string out = text ? text : "";
    V5MemoryFree(text);
    return out;
  }
  IVxArchive* Archive(uint32_t direction, IVxStream* stream) {
    IVxArchive* a = nullptr;
    EXPECT_EQ(archiver_->CreateArchive(direction, stream, &a), 0);
    return a;
  }

  IVxArchiver* archiver_ = nullptr;
};
