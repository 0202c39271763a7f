// Frames, clumps, cameras and splines over the texture and material modules and a temporary
// search folder; the heap is counted with every scene module closed, so that a test that
// leaves a frame, clump or data block behind fails.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <cstdio>
#include <cstdlib>
#include "engine/core/vxbio.h"
#include "engine/core/vxuserdata.h"
#include "engine/graphics/vxcamera.h"
#include "engine/graphics/vxclump.h"
#include "engine/graphics/vxframe.h"
#include "engine/graphics/vxgeometry.h"
#include "engine/graphics/vxgeomserver.h"
#include "engine/graphics/vxmaterial.h"
#include "engine/graphics/vxspline.h"
#include "engine/graphics/vxtexture.h"

#include "engine/core/vxcommon.h"
#include "engine/core/vxmem.h"
#include "engine/core/vxpath.h"
#include "engine/core/vxstream.h"
#include "engine/graphics/vxgfile.h"
#include "engine/graphics/vximage.h"
#include "platform/files.h"
#include "platform/log.h"
#include "platform/system.h"
#include "tests/support/engine_stack.h"
#include "tests/support/tempfolder.h"
#include "tools/datakit/clumpwriter.h"

class Scene : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(folder_.Make("scene"));
    dir_ = folder_.path();
    plat::PathCacheClear();
    using namespace teststack;
    ASSERT_TRUE(stack_.Open({mod::Common(), mod::SearchFolder(dir_), mod::Image(), mod::GFile(),
                             mod::UserData(), mod::Texture()}));
    // One open and close first, so that the chunk registry has grown for every id.
    ASSERT_TRUE(stack_.WarmUp({SceneModules()}));
    stack_.CaptureLog();
    stack_.CountHeap(false, "scene heap units leaked");
    ASSERT_TRUE(stack_.Open(SceneModules()));
    stack_.AtClose("clumps and frames", [this] {
      while (VxClump* c = VxClumpGetFirst()) {
        c->animationSet = nullptr;
        VxClumpDestroy(&c);
      }
      for (VxFrame*& f : frames_) VxFrameDestroyTree(f);
      frames_.clear();
      VxFrameSetRuntimeHooks(nullptr);
      VxCameraSetViewSetter(nullptr);
      VxFrameSetGeometryRenderer(nullptr);
      VxClumpSetRuntimeHooks(nullptr);
    });
  }
  void TearDown() override {
    stack_.Close();
    EXPECT_TRUE(folder_.Remove());
  }
  void Put(const std::string& name, const std::vector<uint8_t>& bytes) {
    ASSERT_TRUE(folder_.Put(name, bytes)) << name;
    plat::PathCacheClear();
  }
  static VxStream* MemoryStream(std::vector<uint8_t>& bytes) {
    VxStreamMemory m{bytes.data(), uint32_t(bytes.size())};
    return VxStreamOpen(vxSTREAM_MEMORY, vxSTREAM_READ, &m);
  }
  // A stand-in "LIGHT" feature of its 16 bytes lets the materials the data kit writes read
  // without the light module's colours, so batches keep the colours the tests give them.
  static int OpenScene() {
    return VxMaterialSystemOpen() &&
           VxMaterialRegisterFeature(
               "LIGHT", [](uint32_t, void*, void*, uintptr_t) { return 1; }, 16, nullptr) &&
           VxGeometrySystemOpen() && VxFrameSystemOpen() && VxClumpSystemOpen();
  }
  static void CloseScene() {
    VxClumpSystemClose();
    VxFrameSystemClose();
    VxGeometrySystemClose();
    VxMaterialSystemClose();
  }
  static teststack::Module SceneModules() { return {"scene", OpenScene, CloseScene}; }
  // A frame destroyed (with its tree) at tear-down unless the test does it first.
  VxFrame* Keep(VxFrame* f) {
    if (f) frames_.push_back(f);
    return f;
  }
  void Forget(VxFrame* f) {
    for (auto it = frames_.begin(); it != frames_.end(); ++it)
      if (*it == f) {
        frames_.erase(it);
        return;
      }
  }
  static VxFrame* Named(uint32_t kind, const char* name) {
    VxFrame* f = VxFrameCreate(kind, nullptr, nullptr);
    if (f) VxFrameSetName(f, name);
    return f;
  }
  static bool HasMessage(const std::string& text) {
    for (const auto& m : plat::LogCaptured())
      if (m.find(text) != std::string::npos) return true;
    return false;
  }
  static std::vector<uint8_t> Written(VxStream* w) {
    VxStreamMemory m{};
    VxStreamClose(w, &m);
    std::vector<uint8_t> out(static_cast<uint8_t*>(m.data),
                             static_cast<uint8_t*>(m.data) + m.length);
    if (m.data) VxMemFree(m.data);
    return out;
  }
  static uint32_t ClumpCount() {
    uint32_t n = 0;
    for (VxClump* c = VxClumpGetFirst(); c; c = c->next) ++n;
    return n;
  }
  static VxStream* Writer() { return VxStreamOpen(vxSTREAM_MEMORY, vxSTREAM_WRITE, nullptr); }
  static VxSplineData* Spline(uint32_t closed, uint32_t mode, const std::vector<VxVector>& pts) {
    VxSplineData* d = VxSplineDataCreate(uint32_t(pts.size()), closed, mode);
    if (!d) return nullptr;
    for (size_t i = 0; i < pts.size(); ++i) d->given[i] = pts[i];
    VxSplineBuildControlPoints(d);
    return d;
  }
  // A spline frame holding the data (the frame takes its own reference).
  VxFrame* SplineFrame(VxSplineData* d, const char* name = "path") {
    VxFrame* f = Keep(Named(vxFRAME_KIND_SPLINE, name));
    if (f && d) VxFrameSendMessage(f, vxFRAMEMSG_SET_DATA, d, nullptr);
    VxSplineDataRelease(&d);
    return f;
  }

  teststack::EngineStack stack_;

 private:
  std::vector<VxFrame*> frames_;
  TempFolder folder_;
  std::string dir_;
};
