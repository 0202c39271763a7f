// Shared by the file, path and stream tests: a fresh temporary folder that is also the
// current folder, with the core opened over it.
#pragma once
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/core/vxcommon.h"
#include "engine/core/vxmem.h"
#include "platform/files.h"
#include "platform/log.h"
#include "platform/system.h"
#include "tests/support/tempfolder.h"

class CoreFolder : public ::testing::Test {
 protected:
  void SetUp() override { Open(0); }
  void TearDown() override {
    VxCommonClose();
    EXPECT_EQ(VxMemGetUnitCount(), units_);
    ASSERT_EQ(chdir(previous_.c_str()), 0);
    std::string cmd = "chmod -R u+w '" + root_ + "' && rm -rf '" + root_ + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
  }
  void Open(uint32_t buffers) {
    root_ = MakeTempFolder("core");
    ASSERT_FALSE(root_.empty());
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    previous_ = cwd;
    ASSERT_EQ(chdir(root_.c_str()), 0);
    plat::PathCacheClear();
    units_ = VxMemGetUnitCount();
    VxCommonConfig config{buffers};
    ASSERT_EQ(VxCommonOpen(&config), 1);
  }
  // Engine text of a path below the root, absolute ("\tmp\brx2-core-x\DATA\a").
  std::string E(const std::string& rel) const {
    return plat::SystemToEnginePath(root_ + "/" + rel);
  }
  std::string S(const std::string& rel) const { return root_ + "/" + rel; }
  void MakeDir(const std::string& rel) { ASSERT_EQ(mkdir(S(rel).c_str(), 0755), 0) << rel; }
  void MakeFile(const std::string& rel, const std::string& text) {
    FILE* f = std::fopen(S(rel).c_str(), "wb");
    ASSERT_NE(f, nullptr) << rel;
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
  }
  std::string ReadDisk(const std::string& rel) {
    FILE* f = std::fopen(S(rel).c_str(), "rb");
    if (!f) return "<missing>";
    std::string out;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    std::fclose(f);
    return out;
  }

  std::string root_;
  std::string previous_;
  uint32_t units_ = 0;
};
