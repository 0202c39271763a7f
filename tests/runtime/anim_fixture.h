// The animation modules over the scene modules, the object runtime (objects, ties, moved
// clumps), CSV tables and a temporary search folder that the tests write their animation,
// clump and table files into with the data kit. The heap is counted with every scene and
// runtime module closed, so that a test that leaves a record, table or key array behind fails.
#pragma once
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/core/vxbio.h"
#include "engine/core/vxcommon.h"
#include "engine/core/vxlist.h"
#include "engine/core/vxmem.h"
#include "engine/core/vxpath.h"
#include "engine/core/vxstream.h"
#include "engine/core/vxtable.h"
#include "engine/core/vxtimer.h"
#include "engine/core/vxuserdata.h"
#include "engine/graphics/vxclump.h"
#include "engine/graphics/vxframe.h"
#include "engine/graphics/vxgeometry.h"
#include "engine/graphics/vxgfile.h"
#include "engine/graphics/vximage.h"
#include "engine/graphics/vxmaterial.h"
#include "engine/graphics/vxtexture.h"
#include "engine/runtime/vxanim.h"
#include "engine/runtime/vxanimctl.h"
#include "engine/runtime/vxobject.h"
#include "engine/runtime/vxskin.h"
#include "engine/runtime/vxworldobj.h"
#include "platform/files.h"
#include "platform/log.h"
#include "platform/system.h"
#include "tests/support/tempfolder.h"
#include "tools/datakit/animwriter.h"
#include "tools/datakit/csvwriter.h"

class Anim : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = MakeTempFolder("anim");
    ASSERT_FALSE(dir_.empty());
    plat::PathCacheClear();
    ASSERT_EQ(VxCommonOpen(nullptr), 1);
    ASSERT_EQ(VxPathAdd(plat::SystemToEnginePath(dir_).c_str(), vxPATH_APPEND_LAST), 1);
    ASSERT_EQ(VxImageSystemOpen(), 1);
    ASSERT_EQ(VxGFileDataStreamSystemOpen(), 1);
    ASSERT_EQ(VxUserDataSystemOpen(), 1);
    ASSERT_EQ(VxTextureSystemOpen(), 1);
    ASSERT_EQ(VxTableSystemOpen(), 1);
    ASSERT_EQ(VxTableListOpen(), 1);
    // One open and close first, so that the chunk registry has grown for every id.
    ASSERT_EQ(Open(), 1);
    Close();
    units_ = VxMemGetUnitCount();
    ASSERT_EQ(Open(), 1);
    VxTimerSetTime(0);
    plat::LogCaptureBegin();
  }
  void TearDown() override {
    VxAnSetSystemClose();
    while (VxClump* c = VxClumpGetFirst()) VxClumpDestroy(&c);
    Close();
    VxTableListDestroyAll();
    VxLListSystemClose();
    EXPECT_EQ(VxLListSystemOpen(), 1);
    EXPECT_EQ(VxMemGetUnitCount(), units_) << "heap units leaked";
    if (HasFailure())
      for (const auto& m : plat::LogCaptured()) std::printf("log: %s\n", m.c_str());
    plat::LogCaptureEnd();
    VxTableListClose();
    VxTableSystemClose();
    VxTextureSystemClose();
    VxUserDataSystemClose();
    VxGFileDataStreamSystemClose();
    VxImageSystemClose();
    VxCommonClose();
    std::string cmd = "rm -rf '" + dir_ + "'";
    EXPECT_EQ(std::system(cmd.c_str()), 0);
  }
  static int Open() {
    return VxMaterialSystemOpen() &&
           VxMaterialRegisterFeature("LIGHT", [](uint32_t, void*, void*, uintptr_t) { return 1; },
                                     16, nullptr) &&
           VxGeometrySystemOpen() && VxFrameSystemOpen() && VxClumpSystemOpen() &&
           VxTieSystemOpen() && VxObjectSystemOpen() && VxMovedClumpsOpen() &&
           VxAnSetSystemOpen();
  }
  static void Close() {
    VxAnSetSystemClose();
    VxMovedClumpsClose();
    VxObjectSystemClose();
    VxTieSystemClose();
    VxClumpSystemClose();
    VxFrameSystemClose();
    VxGeometrySystemClose();
    VxMaterialSystemClose();
  }

  void Put(const std::string& name, const std::vector<uint8_t>& bytes) {
    FILE* f = std::fopen((dir_ + "/" + name).c_str(), "wb");
    ASSERT_NE(f, nullptr) << name;
    if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    plat::PathCacheClear();
  }
  // A CSV table of the rows, registered under the name.
  void Table(const std::string& name, const std::vector<std::vector<std::string>>& rows) {
    datakit::CsvWriter w;
    for (const auto& r : rows) w.Row(r);
    std::string text = w.Text();
    Put(name, std::vector<uint8_t>(text.begin(), text.end()));
    char path[vxPATH_MAX];
    ASSERT_EQ(VxPathFindFile(name.c_str(), path), 1);
    ASSERT_EQ(VxTableLoadFile(path), 2);
  }
  static VxStream* MemoryStream(std::vector<uint8_t>& bytes) {
    VxStreamMemory m{bytes.data(), uint32_t(bytes.size())};
    return VxStreamOpen(vxSTREAM_MEMORY, vxSTREAM_READ, &m);
  }
  static std::vector<uint8_t> Written(VxStream* w) {
    VxStreamMemory m{};
    VxStreamClose(w, &m);
    std::vector<uint8_t> out(static_cast<uint8_t*>(m.data),
                             static_cast<uint8_t*>(m.data) + m.length);
    if (m.data) VxMemFree(m.data);
    return out;
  }
  // A clump of base frames: a root and the named children under it.
  static VxClump* MakeClump(const char* rootName, std::vector<const char*> children) {
    VxClump* c = VxClumpCreate();
    c->root = VxFrameCreate(vxFRAME_KIND_BASE, nullptr, nullptr);
    c->root->clump = c;
    VxFrameSetName(c->root, rootName);
    for (const char* name : children) {
      VxFrame* f = VxFrameCreate(vxFRAME_KIND_BASE, nullptr, nullptr);
      VxFrameSetName(f, name);
      VxFrameAddChild(c->root, f);
    }
    return c;
  }
  static bool Logged(const std::string& text) {
    for (const auto& m : plat::LogCaptured())
      if (m.find(text) != std::string::npos) return true;
    return false;
  }

 private:
  uint32_t units_ = 0;
  std::string dir_;
};
