// Sector and PVS worlds over the whole runtime below them: ties, objects, moved clumps,
// camera objects, sectors, the world of the kind under test and the landscape type with its
// handler, over the geometry module, CSV tables and a temporary search folder that the world
// and visibility files are written into by the data kit.
#pragma once
#include <array>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/core/vxbio.h"
#include "engine/core/vxpath.h"
#include "engine/core/vxstream.h"
#include "engine/core/vxtable.h"
#include "engine/graphics/vxcamera.h"
#include "engine/graphics/vxgeometry.h"
#include "engine/graphics/vxlight.h"
#include "engine/runtime/objects/vxcameraobj.h"
#include "engine/runtime/objects/vxlandscape.h"
#include "engine/runtime/objects/vxworldobj.h"
#include "engine/runtime/world/vxpvs.h"
#include "engine/runtime/world/vxworld.h"
#include "platform/files.h"
#include "platform/system.h"
#include "tests/runtime/runtime_fixture.h"
#include "tests/support/engine_stack.h"
#include "tests/support/tempfolder.h"
#include "tools/datakit/imagewriters.h"
#include "tools/datakit/worldwriter.h"

class SWorld : public Runtime {
 protected:
  void SetUp() override {
    dir_ = MakeTempFolder("sworld");
    ASSERT_FALSE(dir_.empty());
    plat::PathCacheClear();
    Runtime::SetUp();
  }
  void TearDown() override {
    Runtime::TearDown();
    EXPECT_TRUE(RemoveTempFolder(dir_));
  }
  virtual bool Pvs() const { return false; }
  void WarmUp() override {
    using namespace teststack;
    ASSERT_TRUE(stack_.Open(mod::SearchFolder(dir_)));
    // With every chunk owner open at once, as in the tests.
    ASSERT_TRUE(
        stack_.WarmUp({mod::Frame(),
                       mod::Clump(),
                       mod::Geometry(),
                       {"sectors", VxSectorSystemOpen, [] { VxSectorSystemClose(); }},
                       {"PVS world", VxPVSWorldSystemOpen, [] { VxPVSWorldSystemClose(); }}}));
  }
  // The runtime of the world kind under test, with the landscape type or without.
  std::vector<teststack::Module> WorldModules(bool landscape) const {
    using namespace teststack;
    const bool pvs = Pvs();
    std::vector<Module> m = {mod::Geometry(), mod::Table(),  mod::TableList(),
                             mod::Tie(),      mod::Object(), mod::MovedClumps()};
    // The order of the runtime's close: the landscape, cameras, worlds, sectors, then objects.
    m.push_back({"cameras, sectors and the world",
                 [pvs] {
                   return VxCameraObjectSystemOpen() && VxSectorSystemOpen() &&
                                  (pvs ? VxPVSWorldSystemOpen() : VxSWorldSystemOpen())
                              ? 1
                              : 0;
                 },
                 [pvs] {
                   VxCameraObjectSystemClose();
                   if (pvs)
                     VxPVSWorldSystemClose();
                   else
                     VxSWorldSystemClose();
                   VxSectorSystemClose();
                 }});
    if (landscape)
      m.push_back({"landscape",
                   [pvs] {
                     return VxLandscapeSystemOpen(pvs ? VxPVSWorldLandscapeHandler
                                                      : VxSWorldLandscapeHandler);
                   },
                   [] { VxLandscapeSystemClose(); }});
    return m;
  }
  bool OpenRuntime() override { return stack_.Open(WorldModules(true)); }

  void Put(const std::string& name, const std::vector<uint8_t>& bytes) {
    ASSERT_TRUE(datakit::WriteFileBytes(dir_ + "/" + name, bytes)) << name;
    plat::PathCacheClear();
  }
  // The bytes as the stream the world loader reads.
  static int LoadFromMemory(std::vector<uint8_t> bytes, uint32_t mode = 0) {
    VxStreamMemory m{bytes.data(), uint32_t(bytes.size())};
    VxStream* s = VxStreamOpen(vxSTREAM_MEMORY, vxSTREAM_READ, &m);
    if (!s) return -1;
    int ok = VxSkeletonLoadWorldStream(s, mode);
    VxStreamClose(s, nullptr);
    return ok;
  }
  // Chunk 13 alone read into a world of the installed kind (null on failure).
  static VxSWorld* ReadTree(const datakit::SectorNodeData& root) {
    datakit::ChunkWriter w;
    datakit::SectorWorldChunk(w, root);
    std::vector<uint8_t> bytes = w.Data();
    VxStreamMemory m{bytes.data(), uint32_t(bytes.size())};
    VxStream* s = VxStreamOpen(vxSTREAM_MEMORY, vxSTREAM_READ, &m);
    VxSWorld* world = nullptr;
    if (VxBioReadChunk(s, vxSECTOR_WORLD_CHUNK_ID, &world, nullptr) != 1) world = nullptr;
    VxStreamClose(s, nullptr);
    return world;
  }

  // A box about a centre with half extents.
  static std::array<float, 6> Box(float x, float y, float z, float hx, float hy, float hz) {
    return {x + hx, y + hy, z + hz, x - hx, y - hy, z - hz};
  }
  // Four leaves in a row along x, split at -10, 0 and 10: ids 1 to 4 from -x to +x, each 10
  // wide, 10 high and deep.
  static datakit::SectorNodeData RowOfFour() {
    using datakit::SectorLeaf;
    using datakit::SectorPlane;
    return SectorPlane(vxSECTOR_AXIS_X, 0,
                       SectorPlane(vxSECTOR_AXIS_X, -10, SectorLeaf(1, Box(-15, 0, 0, 5, 5, 5)),
                                   SectorLeaf(2, Box(-5, 0, 0, 5, 5, 5))),
                       SectorPlane(vxSECTOR_AXIS_X, 10, SectorLeaf(3, Box(5, 0, 0, 5, 5, 5)),
                                   SectorLeaf(4, Box(15, 0, 0, 5, 5, 5))));
  }
  // A chain of planes, each with a leaf below and the next plane above.
  static datakit::SectorNodeData Chain(uint32_t planes) {
    datakit::SectorNodeData n = datakit::SectorLeaf(planes, Box(0, 0, 0, 1, 1, 1));
    for (uint32_t i = planes; i-- > 0;)
      n = datakit::SectorPlane(vxSECTOR_AXIS_Y, float(i),
                               datakit::SectorLeaf(i, Box(0, 0, 0, 1, 1, 1)), n);
    return n;
  }

  // The ids of the leaves in pre-order.
  static std::vector<uint32_t> LeafIds(VxSWorld* world) {
    std::vector<uint32_t> ids;
    VxSWorldForAllSectors(
        world,
        [](void* s, void* v, void*) {
          static_cast<std::vector<uint32_t>*>(v)->push_back(static_cast<VxAtomicSector*>(s)->id);
          return 2;
        },
        &ids, nullptr);
    return ids;
  }
  static int RecordId(void* s, void* v, void*) {
    static_cast<std::vector<uint32_t>*>(v)->push_back(static_cast<VxAtomicSector*>(s)->id);
    return 2;
  }

  // An active camera object at the position looking along the direction (x or -x, or z),
  // with its frustum current.
  static VxCameraObject* Camera(VxVector eye, int lookX) {
    VxMatrix m;
    VxMatrixSetIdentity(&m);
    if (lookX > 0) {
      m.right = {0, 0, -1};
      m.at = {1, 0, 0};
    } else if (lookX < 0) {
      m.right = {0, 0, 1};
      m.at = {-1, 0, 0};
    }
    m.pos = eye;
    m.flags = 0;
    VxCameraObject* c = VxCameraObjectCreate(VxCameraObjectGetTypeId(), &m);
    if (!c) return nullptr;
    VxCameraData* d = VxCameraGetData(c->frame);
    d->halfWidth = 0.5f;
    d->halfHeight = 0.5f;
    d->nearDist = 0.1f;
    d->farDist = 1000.0f;
    VxCameraObjectSetActive(c, 1);
    VxClumpUpdate(c->clump);
    VxFrameSendMessage(c->frame, vxFRAMEMSG_CAMERA_UPDATE, nullptr, nullptr);
    return c;
  }
  // A world object whose clump's bounding sphere is given (no frames).
  static VxObject* Sphere(float x, float y, float z, float r) {
    VxClump* clump = VxClumpCreate();
    if (!clump) return nullptr;
    clump->bounds.centre = {x, y, z};
    clump->bounds.radius = r;
    return VxObjectCreate(VxWorldObjectGetTypeId(), reinterpret_cast<uintptr_t>(clump), 0);
  }
  static std::vector<uint32_t> TiedIds(VxObject* o) {
    std::vector<uint32_t> ids;
    VxTieForAllOfObject(
        o,
        [](VxObject*, void* s, void* v) {
          static_cast<std::vector<uint32_t>*>(v)->insert(
              static_cast<std::vector<uint32_t>*>(v)->begin(), static_cast<VxAtomicSector*>(s)->id);
        },
        &ids);
    return ids;
  }
  static VxSWorld* LandscapeWorld() {
    VxObject* l = VxLandscapeGet();
    return l ? static_cast<VxSWorld*>(reinterpret_cast<VxLandscape*>(l)->world) : nullptr;
  }

  std::string dir_;
};
