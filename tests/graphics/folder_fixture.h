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
    dir_ = MakeTempFolder("gfx");
    ASSERT_FALSE(dir_.empty());
    plat::PathCacheClear();
    Graphics::SetUp();
    ASSERT_EQ(VxPathAdd(plat::SystemToEnginePath(dir_).c_str(), vxPATH_APPEND_LAST), 1);
  }
  void TearDown() override {
    Graphics::TearDown();
    std::string cmd = "rm -rf '" + dir_ + "'";
    EXPECT_EQ(std::system(cmd.c_str()), 0);
  }
  void Put(const std::string& name, const std::vector<uint8_t>& bytes) {
    FILE* f = std::fopen((dir_ + "/" + name).c_str(), "wb");
    ASSERT_NE(f, nullptr) << name;
    if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    plat::PathCacheClear();
  }
  std::vector<uint8_t> Get(const std::string& name) const {
    std::vector<uint8_t> out;
    FILE* f = std::fopen((dir_ + "/" + name).c_str(), "rb");
    if (!f) return out;
    int c;
    while ((c = std::fgetc(f)) != EOF) out.push_back(uint8_t(c));
    std::fclose(f);
    return out;
  }
  // The engine text of a file in the folder (for streams that write).
  std::string EnginePath(const std::string& name) const {
    return plat::SystemToEnginePath(dir_ + "/" + name);
  }
  // A read stream over a copy of the bytes; closed with VxStreamClose(s, nullptr).
  static VxStream* MemoryStream(std::vector<uint8_t>& bytes) {
    VxStreamMemory m{bytes.data(), uint32_t(bytes.size())};
    return VxStreamOpen(vxSTREAM_MEMORY, vxSTREAM_READ, &m);
  }

  std::string dir_;
};
