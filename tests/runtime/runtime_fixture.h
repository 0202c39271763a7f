// Shared set-up of the object runtime tests: the core, user data, materials, frames and
// clumps open, the object system open over them, the error log captured; the heap is counted
// around the scene and runtime modules so that a test that leaves memory behind fails.
#pragma once
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "engine/core/vxcommon.h"
#include "engine/core/vxlist.h"
#include "engine/core/vxmem.h"
#include "engine/core/vxuserdata.h"
#include "engine/graphics/vxclump.h"
#include "engine/graphics/vxframe.h"
#include "engine/graphics/vxmaterial.h"
#include "engine/graphics/vxtexture.h"
#include "engine/runtime/objects/vxobject.h"
#include "platform/log.h"
#include "tests/support/engine_stack.h"

class Runtime : public ::testing::Test {
 protected:
  void SetUp() override {
    using namespace teststack;
    ASSERT_TRUE(stack_.Open({mod::Common(), mod::UserData(), mod::Texture(), mod::Material()}));
    // One open and close first, so that the chunk registry has grown for every id.
    ASSERT_TRUE(stack_.WarmUp({mod::Frame(), mod::Clump()}));
    WarmUp();
    stack_.CaptureLog();
    // Pools keep their blocks until their modules close: the scene's and the lists'.
    stack_.CountHeap(true);
    ASSERT_TRUE(stack_.Open({mod::Frame(), mod::Clump()}));
    runtimeDepth_ = stack_.Depth();
    ASSERT_TRUE(OpenRuntime());
  }
  void TearDown() override { stack_.Close(); }
  // Opens and closes what grows shared registries for good (the chunk registry), before the
  // heap is counted.
  virtual void WarmUp() {}
  // The runtime modules under test, opened onto the stack; fixtures of later modules open more.
  virtual bool OpenRuntime() { return stack_.Open(teststack::mod::Object()); }
  // Closes what OpenRuntime opened (and anything opened after it).
  void CloseRuntime() { stack_.CloseTo(runtimeDepth_); }

  static std::vector<std::string> Messages() { return plat::LogCaptured(); }
  static bool Logged(const std::string& text) {
    for (const auto& m : plat::LogCaptured())
      if (m.find(text) != std::string::npos) return true;
    return false;
  }

  teststack::EngineStack stack_;

 private:
  size_t runtimeDepth_ = 0;
};
