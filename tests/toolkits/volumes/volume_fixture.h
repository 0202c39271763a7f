// Set-up of the volume tests: the object runtime with world objects and the world file over
// images, image files, geometry and a temporary search folder, and the five volume modules
// opened in the game's order; helpers that load world files written by the data kit, find
// the volumes they made, and light frames to hook onto.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "engine/core/vxpath.h"
#include "engine/core/vxstream.h"
#include "engine/graphics/vxgeometry.h"
#include "engine/graphics/vxgfile.h"
#include "engine/graphics/vximage.h"
#include "engine/graphics/vxlight.h"
#include "engine/graphics/vxspline.h"
#include "engine/runtime/objects/vxworldobj.h"
#include "engine/runtime/world/vxworld.h"
#include "engine/toolkits/volumes/vxshadowvol.h"
#include "engine/toolkits/volumes/vxshadowvoltex.h"
#include "engine/toolkits/volumes/vxvolume.h"
#include "engine/toolkits/volumes/vxvolumesnd.h"
#include "platform/files.h"
#include "platform/system.h"
#include "tests/runtime/runtime_fixture.h"
#include "tests/support/engine_stack.h"
#include "tests/support/tempfolder.h"
#include "tools/datakit/volumewriters.h"

class Volumes : public Runtime {
 protected:
  void SetUp() override {
    dir_ = MakeTempFolder("volumes");
    ASSERT_FALSE(dir_.empty());
    plat::PathCacheClear();
    Runtime::SetUp();
  }
  void TearDown() override {
    for (VxFrame*& f : lights_) VxFrameDestroy(&f);
    Runtime::TearDown();
    EXPECT_TRUE(RemoveTempFolder(dir_));
  }
  void WarmUp() override {
    using namespace teststack;
    ASSERT_TRUE(stack_.Open(mod::SearchFolder(dir_)));
    ASSERT_TRUE(
        stack_.WarmUp({mod::Image(), mod::GFile(), mod::Frame(), mod::Clump(), mod::Geometry()}));
  }
  bool OpenRuntime() override {
    using namespace teststack;
    if (!stack_.Open({mod::Image(),
                      mod::GFile(),
                      mod::Geometry(),
                      mod::Tie(),
                      mod::Object(),
                      mod::MovedClumps(),
                      {"base volumes", VxBaseVolumeObjectSystemOpen,
                       [] { VxBaseVolumeObjectSystemClose(); }},
                      {"flat spline volumes", VxFlatSplineVolumeObjectSystemStart,
                       [] { VxFlatSplineVolumeObjectSystemStop(); }},
                      {"shadow volumes", VxShadowVolumeObjectSystemOpen,
                       [] { VxShadowVolumeObjectSystemClose(); }},
                      {"shadow texture", VxShadowTextureOpen, [] { VxShadowTextureClose(); }},
                      {"sound volumes", VxSoundVolumeObjectSystemOpen,
                       [] { VxSoundVolumeObjectSystemClose(); }}}))
      return false;
    stack_.AtClose("volume objects", [] { VxObjectDestroyAll(); });
    return true;
  }

  void Put(const std::string& name, const std::vector<uint8_t>& bytes) {
    ASSERT_TRUE(datakit::WriteFileBytes(dir_ + "/" + name, bytes)) << name;
    plat::PathCacheClear();
  }
  // A world file of the objects (materials as given, no features) read from memory.
  static int Load(const std::vector<datakit::WorldObjectData>& objects,
                  const std::vector<datakit::MaterialChunkData>& materials = {}) {
    datakit::WorldFileData f;
    f.materials = materials;
    f.objects = objects;
    std::vector<uint8_t> bytes = datakit::WorldFile(f);
    VxStreamMemory m{bytes.data(), uint32_t(bytes.size())};
    VxStream* s = VxStreamOpen(vxSTREAM_MEMORY, vxSTREAM_READ, &m);
    if (!s) return -1;
    int ok = VxSkeletonLoadWorldStream(s, 0);
    VxStreamClose(s, nullptr);
    return ok;
  }
  static datakit::MaterialChunkData Textured(const std::string& name, const std::string& texture) {
    datakit::MaterialChunkData m;
    m.name = name;
    if (!texture.empty()) m.textures = {texture};
    return m;
  }
  // The live objects of the type (derived types included), oldest first.
  template <typename T>
  static std::vector<T*> All(uint32_t type) {
    struct Walk {
      uint32_t type;
      std::vector<T*> found;
    } w{type, {}};
    VxObjectForAll(
        [](VxObject* o, void* u) -> uint32_t {
          auto* walk = static_cast<Walk*>(u);
          if (VxObjectIsOfType(o, walk->type))
            walk->found.insert(walk->found.begin(), reinterpret_cast<T*>(o));
          return 2;
        },
        &w);
    return w.found;
  }
  // A volume of the type made from the (x, z) outline as the world loader would make it.
  template <typename T>
  static T* Make(uint32_t type, const datakit::OutlineXZ& xz,
                 const std::vector<std::string>& lines = {}, bool asIs = false) {
    uint32_t before = uint32_t(All<T>(type).size());
    const char* typeName = type == VxSoundVolumeGetType()    ? "SoundVolume"
                           : type == VxShadowVolumeGetType() ? "ShadowVolume"
                                                             : nullptr;
    if (!typeName) return nullptr;
    if (Load({datakit::VolumeObject(typeName, lines, datakit::VolumeOutline(xz, 0.0f, asIs))}) != 1)
      return nullptr;
    std::vector<T*> all = All<T>(type);
    return all.size() == before + 1 ? all.back() : nullptr;
  }
  // A light frame of the name with data, destroyed at tear-down.
  VxLightFrame* Light(const char* name) {
    VxFrame* f = VxFrameCreate(vxFRAME_KIND_LIGHT, nullptr, nullptr);
    if (!f) return nullptr;
    VxFrameSetName(f, name);
    VxLightData* d = VxLightDataCreate();
    d->type = vxLIGHT_DIRECTIONAL;
    d->intensity = 1.0f;
    d->colour = 0xFFFFFF;
    VxFrameSendMessage(f, vxFRAMEMSG_SET_DATA, d, nullptr);
    VxLightDataRelease(&d);
    lights_.push_back(f);
    return reinterpret_cast<VxLightFrame*>(f);
  }
  static uint32_t Send(void* object, uint32_t message, uintptr_t a = 0, uintptr_t b = 0) {
    return VxObjectSend(static_cast<VxObject*>(object), message, a, b);
  }

  std::string dir_;

 private:
  std::vector<VxFrame*> lights_;
};

// The square (0, 0) .. (10, 10) in the volumes' winding.
inline const datakit::OutlineXZ kSquare = {{0, 0}, {0, 10}, {10, 10}, {10, 0}};
