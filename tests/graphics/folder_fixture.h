// The graphics fixture over a fresh temporary folder that is also the one search folder, so
// that names resolve through the core's files and streams as data names do.
#pragma once
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/core/vxpath.h"
#include "engine/core/vxstream.h"
#include "platform/files.h"
#include "platform/system.h"
#include "tests/graphics/graphics_fixture.h"
#include "tests/support/tempfolder.h"

class GraphicsFolder : public Graphics {
 protected:
  void SetUp() override {
    ASSERT_TRUE(folder_.Make("gfx"));
    dir_ = folder_.path();
    plat::PathCacheClear();
    Graphics::SetUp();
    ASSERT_TRUE(stack_.Open(teststack::mod::SearchFolder(dir_)));
  }
  void TearDown() override {
    Graphics::TearDown();
    EXPECT_TRUE(folder_.Remove());
  }
  void Put(const std::string& name, const std::vector<uint8_t>& bytes) {
    ASSERT_TRUE(folder_.Put(name, bytes)) << name;
    plat::PathCacheClear();
  }
  std::vector<uint8_t> Get(const std::string& name) const { return folder_.Read(name); }
  // The engine text of a file in the folder (for streams that write).
  std::string EnginePath(const std::string& name) const { return folder_.EnginePath(name); }
  // A read stream over a copy of the bytes; closed with VxStreamClose(s, nullptr).
  static VxStream* MemoryStream(std::vector<uint8_t>& bytes) {
    VxStreamMemory m{bytes.data(), uint32_t(bytes.size())};
    return VxStreamOpen(vxSTREAM_MEMORY, vxSTREAM_READ, &m);
  }

  TempFolder folder_;
  std::string dir_;
};
