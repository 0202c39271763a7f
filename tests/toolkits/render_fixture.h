// Set-up of the sky, lens-flare, reflection and screen-shot tests: the core over a temporary
// search folder, the graphics engine opened with the static drivers a test registers (by
// default the recording driver, its device started), tables, objects and camera objects; the
// error log captured. Helpers write files into the folder and make camera frames.
#pragma once
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/core/vxcommon.h"
#include "engine/core/vxlist.h"
#include "engine/core/vxmem.h"
#include "engine/core/vxpath.h"
#include "engine/core/vxtable.h"
#include "engine/core/vxuserdata.h"
#include "engine/graphics/vxcamera.h"
#include "engine/graphics/vxdrvman.h"
#include "engine/graphics/vxframe.h"
#include "engine/graphics/vxgraphics.h"
#include "engine/graphics/vxhld.h"
#include "engine/runtime/objects/vxcameraobj.h"
#include "engine/runtime/objects/vxobject.h"
#include "engine/runtime/objects/vxworldobj.h"
#include "platform/files.h"
#include "platform/log.h"
#include "platform/system.h"
#include "tests/graphics/recording_driver.h"
#include "tests/support/engine_stack.h"
#include "tests/support/tempfolder.h"

namespace rendertest {

// The recording driver answering a 640 x 480 screen, for widgets and texts whose layout
// follows the display.
inline decltype(VxHLDriverFuncTable::GetState) gScreenGetState = nullptr;
inline uint32_t Screen640GetState(VxDriverContext c, uint32_t id, void* out, void* out2) {
  if (id == vxDRVSTATE_SCREEN_SIZE && out) {
    static_cast<uint32_t*>(out)[0] = 640;
    static_cast<uint32_t*>(out)[1] = 480;
    return 1;
  }
  return gScreenGetState(c, id, out, out2);
}
inline uint32_t FillScreen640Driver(VxDriverDesc* d) {
  *d = testdrv::RecordingDriver::Descriptor("Screen");
  gScreenGetState = d->table.GetState;
  d->table.GetState = Screen640GetState;
  return 1;
}

class Render : public ::testing::Test {
 protected:
  void SetUp() override {
    using namespace teststack;
    dir_ = MakeTempFolder("tkrender");
    ASSERT_FALSE(dir_.empty());
    plat::PathCacheClear();
    ASSERT_TRUE(stack_.Open({mod::Common(), mod::SearchFolder(dir_), mod::UserData()}));
    stack_.CaptureLog();
    stack_.AtClose("list pools", [] {
      VxLListSystemClose();
      VxLListSystemOpen();
    });
    VxDriverManagerClearStaticDrivers();
    stack_.AtClose("static drivers", [] { VxDriverManagerClearStaticDrivers(); });
    RegisterDrivers();
    ASSERT_TRUE(stack_.Open(mod::Graphics()));
    ASSERT_TRUE(StartDevice());
    driver = VxDriverManagerGetCurrentDriver();
    ASSERT_NE(driver, nullptr);
    stack_.AtClose("camera frames", [this] {
      for (VxFrame*& f : frames_) VxFrameDestroy(&f);
      frames_.clear();
    });
    ASSERT_TRUE(stack_.Open({mod::Table(), mod::TableList(), mod::Tie(), mod::Object(),
                             mod::MovedClumps(), mod::CameraObject()}));
    stack_.AtClose("tool kits", [this] { CloseToolkits(); });
  }
  void TearDown() override {
    stack_.Close();
    EXPECT_TRUE(RemoveTempFolder(dir_));
  }

  // The static drivers of the test, before the graphics engine opens.
  virtual void RegisterDrivers() {
    ASSERT_EQ(VxDriverManagerRegisterStaticDriver(FillRecorder), 1);
  }
  // Makes the first device of the first driver current.
  virtual bool StartDevice() {
    VxStartMode mode{};
    return VxDriverManagerActivateDevice(0, 0, &mode) == 1;
  }
  // The modules a test opened, closed before the object runtime.
  virtual void CloseToolkits() {}

  static uint32_t FillRecorder(VxDriverDesc* d) {
    *d = testdrv::RecordingDriver::Descriptor("Recorder");
    return 1;
  }

  void Put(const std::string& name, const std::vector<uint8_t>& bytes) {
    FILE* f = std::fopen((dir_ + "/" + name).c_str(), "wb");
    ASSERT_NE(f, nullptr) << name;
    if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    plat::PathCacheClear();
  }
  void Put(const std::string& name, const std::string& text) {
    Put(name, std::vector<uint8_t>(text.begin(), text.end()));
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
  std::string EnginePath(const std::string& name) const {
    return plat::SystemToEnginePath(dir_ + "/" + name);
  }
  // Registers a CSV table written into the folder.
  void LoadTable(const std::string& name, const std::string& csv) {
    Put(name, csv);
    ASSERT_EQ(VxTableLoadFile(EnginePath(name).c_str()), 2) << name;
  }

  // A camera frame at the position looking along +z (y up), with the view window and
  // viewport given; destroyed at tear-down.
  VxFrame* Camera(VxVector position, float width = 200, float height = 100, float nearDist = 1,
                  float farDist = 1000) {
    VxFrame* f = VxFrameCreate(vxFRAME_KIND_CAMERA, nullptr, nullptr);
    if (!f) return nullptr;
    frames_.push_back(f);
    VxCameraData* d = VxCameraDataCreate();
    d->halfWidth = 1.0f;
    d->halfHeight = height / width;
    d->nearDist = nearDist;
    d->farDist = farDist;
    d->viewport[0] = 0;
    d->viewport[1] = 0;
    d->viewport[2] = width;
    d->viewport[3] = height;
    VxCameraSetData(f, d);
    VxCameraDataRelease(&d);
    Place(f, position);
    return f;
  }
  static void Place(VxFrame* f, VxVector position) {
    VxMatrix m{};
    VxMatrixSetIdentity(&m);
    m.pos = position;
    m.flags = vxMATRIX_ROTATION_IDENTITY;
    m.changed = 1;
    f->model = m;
    f->world = m;
    VxFrameSendMessage(f, vxFRAMEMSG_CAMERA_UPDATE, nullptr, nullptr);
  }

  static bool Logged(const std::string& text) {
    for (const auto& m : plat::LogCaptured())
      if (m.find(text) != std::string::npos) return true;
    return false;
  }

  testdrv::RecordingDriver recorder;
  VxHLDriver* driver = nullptr;
  std::string dir_;

 private:
  std::vector<VxFrame*> frames_;
  teststack::EngineStack stack_;
};

}  // namespace rendertest
