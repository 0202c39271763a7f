// The engine stack a test stands on: modules opened in order (up to a named layer, or one by
// one) and closed in reverse, with marks along the way that act as the stack unwinds past
// them: the heap count taken at the mark compared again, the captured log printed when the
// test failed. A fixture owns one stack and closes it in its tear-down.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/vxcommon.h"
#include "engine/core/vxlist.h"
#include "engine/core/vxmem.h"
#include "engine/core/vxpath.h"
#include "engine/core/vxtable.h"
#include "engine/core/vxuserdata.h"
#include "engine/graphics/vxclump.h"
#include "engine/graphics/vxdrvman.h"
#include "engine/graphics/vxframe.h"
#include "engine/graphics/vxgeomcons.h"
#include "engine/graphics/vxgeometry.h"
#include "engine/graphics/vxgfile.h"
#include "engine/graphics/vxgraphics.h"
#include "engine/graphics/vxhld.h"
#include "engine/graphics/vxhldriver.h"
#include "engine/graphics/vximage.h"
#include "engine/graphics/vximmmesh.h"
#include "engine/graphics/vxmaterial.h"
#include "engine/graphics/vxtexture.h"
#include "engine/runtime/objects/vxcameraobj.h"
#include "engine/runtime/objects/vxobject.h"
#include "engine/runtime/objects/vxworldobj.h"
#include "platform/log.h"
#include "platform/system.h"
#include "tests/support/test_stack.h"

namespace teststack {

// The modules the fixtures open. Each is a function, so that a test binary links only the
// layers it names.
namespace mod {
inline Module Common() {
  return {"common", [] { return VxCommonOpen(nullptr); }, [] { VxCommonClose(); }};
}
// A search folder (in system form); the common module's close forgets it.
inline Module SearchFolder(const std::string& dir) {
  return {"search folder " + dir,
          [dir] { return VxPathAdd(plat::SystemToEnginePath(dir).c_str(), vxPATH_APPEND_LAST); },
          [] {}};
}
inline Module UserData() {
  return {"user data", VxUserDataSystemOpen, [] { VxUserDataSystemClose(); }};
}
inline Module Table() {
  return {"tables", VxTableSystemOpen, [] { VxTableSystemClose(); }};
}
inline Module TableList() {
  return {"table list", VxTableListOpen, [] { VxTableListClose(); }};
}
inline Module Image() {
  return {"images", VxImageSystemOpen, [] { VxImageSystemClose(); }};
}
inline Module GFile() {
  return {"image streams", VxGFileDataStreamSystemOpen, [] { VxGFileDataStreamSystemClose(); }};
}
inline Module Texture() {
  return {"textures", VxTextureSystemOpen, [] { VxTextureSystemClose(); }};
}
inline Module Material() {
  return {"materials", VxMaterialSystemOpen, [] { VxMaterialSystemClose(); }};
}
inline Module Geometry() {
  return {"geometry", VxGeometrySystemOpen, [] { VxGeometrySystemClose(); }};
}
inline Module ImmMesh() {
  return {"immediate meshes", VxImmMeshSystemOpen, [] { VxImmMeshSystemClose(); }};
}
inline Module GeometryConstructor() {
  return {"geometry constructor", VxGeometryConstructorSystemStart,
          [] { VxGeometryConstructorSystemStop(); }};
}
inline Module Frame() {
  return {"frames", VxFrameSystemOpen, [] { VxFrameSystemClose(); }};
}
inline Module Clump() {
  return {"clumps", VxClumpSystemOpen, [] { VxClumpSystemClose(); }};
}
inline Module HLDriver() {
  return {"driver objects", VxHLDriverSystemOpen, [] { VxHLDriverSystemClose(); }};
}
inline Module Renderer() {
  return {"renderer", VxHLDSystemOpen, [] { VxHLDSystemClose(); }};
}
// The whole graphics engine over the static drivers registered; its close stops the device.
inline Module Graphics() {
  return {"graphics engine", [] { return VxGraphicsSystemOpen(nullptr); },
          [] {
            VxDriverManagerStopDevice();
            VxGraphicsSystemClose();
          }};
}
inline Module Tie() {
  return {"ties", VxTieSystemOpen, [] { VxTieSystemClose(); }};
}
inline Module Object() {
  return {"objects", VxObjectSystemOpen, [] { VxObjectSystemClose(); }};
}
inline Module MovedClumps() {
  return {"moved clumps", VxMovedClumpsOpen, [] { VxMovedClumpsClose(); }};
}
inline Module CameraObject() {
  return {"camera objects", VxCameraObjectSystemOpen, [] { VxCameraObjectSystemClose(); }};
}
}  // namespace mod

// The layers a fixture opens up to, each on the ones before it.
enum class Layer {
  Core,      // the common module
  Graphics,  // user data, textures, materials, frames, clumps
  Driver,    // user data and the whole graphics engine over the static drivers registered
  Runtime,   // the driver layer, tables, ties, objects, moved clumps, camera objects
};

// The modules of a layer, the ones below it first.
inline std::vector<Module> LayerModules(Layer layer) {
  std::vector<Module> m = {mod::Common()};
  if (layer == Layer::Graphics)
    for (Module x : {mod::UserData(), mod::Texture(), mod::Material(), mod::Frame(), mod::Clump()})
      m.push_back(std::move(x));
  if (layer == Layer::Driver || layer == Layer::Runtime)
    for (Module x : {mod::UserData(), mod::Graphics()}) m.push_back(std::move(x));
  if (layer == Layer::Runtime)
    for (Module x : {mod::Table(), mod::TableList(), mod::Tie(), mod::Object(), mod::MovedClumps(),
                     mod::CameraObject()})
      m.push_back(std::move(x));
  return m;
}

// The engine's stack: marks that compare the engine heap's units and print its log.
class EngineStack : public Stack {
 public:
  // Opens the modules of the layer and of those below it.
  bool OpenTo(Layer layer) { return Open(LayerModules(layer)); }
  // The heap's units now, compared again when the unwinding reaches this point; with
  // `listPools` the list pools first give back the blocks they keep until they close.
  void CountHeap(bool listPools = false, std::string what = "heap units leaked") {
    const uint32_t units = VxMemGetUnitCount();
    AtClose("heap count", [units, listPools, what] {
      if (listPools) {
        VxLListSystemClose();
        EXPECT_EQ(VxLListSystemOpen(), 1);
      }
      EXPECT_EQ(VxMemGetUnitCount(), units) << what;
    });
  }
  // The engine's messages captured from here; when the unwinding reaches this point they are
  // printed if the test has failed, to help read the failure.
  void CaptureLog() {
    plat::LogCaptureBegin();
    AtClose("log", [] {
      if (::testing::Test::HasFailure())
        for (const auto& m : plat::LogCaptured()) std::printf("log: %s\n", m.c_str());
      plat::LogCaptureEnd();
    });
  }
};

}  // namespace teststack
