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

class Runtime : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(VxCommonOpen(nullptr), 1);
    ASSERT_EQ(VxUserDataSystemOpen(), 1);
    ASSERT_EQ(VxTextureSystemOpen(), 1);
    ASSERT_EQ(VxMaterialSystemOpen(), 1);
    // One open and close first, so that the chunk registry has grown for every id.
    ASSERT_EQ(VxFrameSystemOpen(), 1);
    ASSERT_EQ(VxClumpSystemOpen(), 1);
    VxClumpSystemClose();
    VxFrameSystemClose();
    WarmUp();
    units_ = VxMemGetUnitCount();
    ASSERT_EQ(VxFrameSystemOpen(), 1);
    ASSERT_EQ(VxClumpSystemOpen(), 1);
    plat::LogCaptureBegin();
    ASSERT_EQ(OpenRuntime(), 1);
  }
  void TearDown() override {
    CloseRuntime();
    // Pools keep their blocks until their modules close: the scene's and the lists'.
    VxClumpSystemClose();
    VxFrameSystemClose();
    VxLListSystemClose();
    EXPECT_EQ(VxLListSystemOpen(), 1);
    EXPECT_EQ(VxMemGetUnitCount(), units_) << "heap units leaked";
    if (HasFailure())
      for (const auto& m : plat::LogCaptured()) std::printf("log: %s\n", m.c_str());
    plat::LogCaptureEnd();
    VxMaterialSystemClose();
    VxTextureSystemClose();
    VxUserDataSystemClose();
    VxCommonClose();
  }
  // Opens and closes what grows shared registries for good (the chunk registry), before the
  // heap is counted.
  virtual void WarmUp() {}
  // The runtime modules under test; fixtures of later modules open more.
  virtual int OpenRuntime() { return VxObjectSystemOpen(); }
  virtual void CloseRuntime() { VxObjectSystemClose(); }

  static std::vector<std::string> Messages() { return plat::LogCaptured(); }
  static bool Logged(const std::string& text) {
    for (const auto& m : plat::LogCaptured())
      if (m.find(text) != std::string::npos) return true;
    return false;
  }

 private:
  uint32_t units_ = 0;
};
