// Test pieces for the archive, list and dictionary units: the module with the error log
// (the OS object's debug output, which reaches the platform log) captured, memory streams
// to and from text, and an archiver.
#pragma once
#include <gtest/gtest.h>

#include <string>

#include "platform/log.h"
#include "v5/core/v5archive.h"
#include "v5/core/v5memstream.h"
#include "v5_fixture.h"

class ArchiveModule : public V5Module {
 protected:
  void SetUp() override {
    V5Module::SetUp();
    plat::LogCaptureBegin();
    stack_.AtClose("log", [] { plat::LogCaptureEnd(); });
    stack_.AtClose("archiver", [this] {
      if (archiver_) {
        EXPECT_EQ(archiver_->Release(), 0u);
      }
      EXPECT_EQ(V5OSGet(), nullptr);  // the last archiver let the OS object go
    });
    ASSERT_EQ(V5CreateInstance(CLSID_VxStdArchiver, nullptr, 0, IID_IVxArchiver,
                               reinterpret_cast<void**>(&archiver_)),
              0);
  }

  // What the archives logged since the start or the last ClearLog, a line feed after each.
  static std::string Log() {
    std::string out;
    for (const std::string& line : plat::LogCaptured()) out += line + "\n";
    return out;
  }
  static void ClearLog() { plat::LogCaptureBegin(); }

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
