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
#include "tests/support/engine_stack.h"
#include "tests/support/tempfolder.h"

class CoreFolder : public ::testing::Test {
 protected:
  void SetUp() override { Open(0); }
  void TearDown() override {
    stack_.Close();
    ASSERT_EQ(chdir(previous_.c_str()), 0);
    ASSERT_TRUE(folder_.Remove());
  }
  void Open(uint32_t buffers) {
    ASSERT_TRUE(folder_.Make("core"));
    root_ = folder_.path();
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    previous_ = cwd;
    ASSERT_EQ(chdir(root_.c_str()), 0);
    plat::PathCacheClear();
    // Counted with the core closed: everything it allocates goes with its close.
    stack_.CountHeap();
    ASSERT_TRUE(stack_.Open({"common with buffers",
                             [buffers] {
                               VxCommonConfig config{buffers};
                               return VxCommonOpen(&config);
                             },
                             [] { VxCommonClose(); }}));
  }
  // Engine text of a path below the root, absolute ("\tmp\brx2-core-x\DATA\a").
  std::string E(const std::string& rel) const { return folder_.EnginePath(rel); }
  std::string S(const std::string& rel) const { return folder_.File(rel); }
  void MakeDir(const std::string& rel) { ASSERT_EQ(mkdir(S(rel).c_str(), 0755), 0) << rel; }
  void MakeFile(const std::string& rel, const std::string& text) {
    ASSERT_TRUE(folder_.Put(rel, text)) << rel;
  }
  std::string ReadDisk(const std::string& rel) {
    return folder_.Exists(rel) ? folder_.ReadText(rel) : "<missing>";
  }

  TempFolder folder_;
  std::string root_;
  std::string previous_;
  teststack::EngineStack stack_;
};
