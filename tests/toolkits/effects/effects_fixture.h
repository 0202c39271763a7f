// Set-up of the scrolling, waterfall and environment-mapping tests: the core, user data,
// materials with the scrolling feature, geometry, frames, clumps, tables and objects open;
// the heap counted around the modules a test fills (the feature and material pools warmed
// first, since their blocks stay until the materials close); helpers that build clumps of
// geometry frames whose meshes are named as the test needs.
#pragma once
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/core/vxcommon.h"
#include "engine/core/vxlist.h"
#include "engine/core/vxmem.h"
#include "engine/core/vxtable.h"
#include "engine/core/vxuserdata.h"
#include "engine/graphics/vxclump.h"
#include "engine/graphics/vxframe.h"
#include "engine/graphics/vxgeomcons.h"
#include "engine/graphics/vxgeometry.h"
#include "engine/graphics/vximmmesh.h"
#include "engine/graphics/vxmaterial.h"
#include "engine/graphics/vxtexture.h"
#include "engine/runtime/objects/vxobject.h"
#include "engine/toolkits/effects/vxchanenv.h"
#include "engine/toolkits/effects/vxwaterfall.h"
#include "platform/log.h"
#include "tests/support/engine_stack.h"

namespace effectstest {

// One triangle list of a mesh: positions, normals and triangles, one texture channel.
struct MeshSpec {
  std::string material;
  std::vector<VxVector> positions;
  std::vector<VxVector> normals;  // one per position
  std::vector<std::array<uint16_t, 3>> triangles;
};

class Effects : public ::testing::Test {
 protected:
  void SetUp() override {
    using namespace teststack;
    ASSERT_TRUE(stack_.Open(
        {mod::Common(),
         mod::UserData(),
         mod::Texture(),
         mod::Material(),
         {"texture scrolling", VxTexScrollSystemOpen, [] { VxTexScrollSystemClose(); }}}));
    VxMaterial* warm = VxMaterialCreate();
    ASSERT_NE(warm, nullptr);
    ASSERT_EQ(VxMaterialAddFeature(warm, uint32_t(VxTexScrollGetFeatureIndex())), 1);
    VxMaterialDestroy(&warm);
    ASSERT_TRUE(stack_.WarmUp({mod::Frame(), mod::Clump()}));
    stack_.CaptureLog();
    stack_.CountHeap(true);
    ASSERT_TRUE(stack_.Open(
        {mod::Geometry(),
         mod::ImmMesh(),
         mod::GeometryConstructor(),
         mod::Frame(),
         mod::Clump(),
         mod::Table(),
         mod::TableList(),
         mod::Object(),
         {"waterfalls", [] { return VxWFallSystemOpen(0x8009); }, [] { VxWFallSystemClose(); }}}));
    // A test may open the environment mapping; its close is safe when it did not.
    stack_.AtClose("environment mapping", [] { VxChanEnvSystemClose(); });
    stack_.AtClose("clumps", [this] {
      for (VxClump*& c : clumps_) VxClumpDestroy(&c);
    });
  }
  void TearDown() override { stack_.Close(); }

  // A geometry of the meshes; each mesh gets a material of its own name (the geometry holds
  // the only reference).
  static VxGeometry* BuildGeometry(const std::vector<MeshSpec>& meshes) {
    VxGeometryConstructorBegin(int32_t(meshes.size()), vxGEOCONS_NORMALS);
    for (const MeshSpec& m : meshes) {
      VxGeometryConstructorBeginMesh(int32_t(m.positions.size()), int32_t(m.triangles.size()), 1);
      VxMaterial* material = VxMaterialCreate();
      VxMaterialSetName(material, m.material.c_str());
      VxGeometryConstructorSetMaterial(material);
      VxGeometryConstructorAddTexChannel();
      for (size_t i = 0; i < m.positions.size(); ++i) {
        int32_t v = VxGeometryConstructorAddVertex();
        VxGeometryConstructorSetVertexPosition(uint32_t(v), m.positions[i].x, m.positions[i].y,
                                               m.positions[i].z);
        VxGeometryConstructorSetVertexColor(uint32_t(v), 0xFFFFFFFF);
        VxGeometryConstructorSetVertexNormal(uint32_t(v), m.normals[i].x, m.normals[i].y,
                                             m.normals[i].z);
        VxGeometryConstructorSetVertexTexCoords(uint32_t(v), 0, 0.0f, 0.0f);
      }
      for (const auto& t : m.triangles) VxGeometryConstructorAddTriangle(t[0], t[1], t[2]);
      VxGeometryConstructorEndMesh();
      // The mesh takes its reference when it ends; only then is ours given back.
      VxMaterialDestroy(&material);
    }
    VxGeometry* geometry = nullptr;
    VxGeometryConstructorEnd(&geometry);
    return geometry;
  }

  // A clump whose root is a geometry frame over the meshes, under a base frame child when
  // nested; destroyed by the fixture.
  VxClump* MakeClump(const std::vector<MeshSpec>& meshes, bool withBaseChild = false) {
    VxClump* c = VxClumpCreate();
    if (!c) return nullptr;
    c->root = VxFrameCreate(vxFRAME_KIND_GEOMETRY, nullptr, nullptr);
    c->root->clump = c;
    VxMatrixSetIdentity(&c->root->model);
    VxMatrixSetIdentity(&c->root->world);
    reinterpret_cast<VxGeometryFrame*>(c->root)->geometry = BuildGeometry(meshes);
    if (withBaseChild) {
      VxFrame* f = VxFrameCreate(vxFRAME_KIND_BASE, nullptr, nullptr);
      VxMatrixSetIdentity(&f->model);
      VxMatrixSetIdentity(&f->world);
      VxFrameAddChild(c->root, f);
    }
    clumps_.push_back(c);
    return c;
  }
  // Hands the clump to an object that now owns it.
  void Release(VxClump* c) {
    for (VxClump*& k : clumps_)
      if (k == c) k = nullptr;
  }

  static VxMesh& MeshOf(VxClump* c, uint32_t i) {
    return reinterpret_cast<VxGeometryFrame*>(c->root)->geometry->meshes[i];
  }
  static VxTexScrollData* ScrollOf(VxMaterial* m) {
    void* data = nullptr;
    if (!VxMaterialGetFeatureData(m, uint32_t(VxTexScrollGetFeatureIndex()), &data)) return nullptr;
    return static_cast<VxTexScrollData*>(data);
  }
  static bool Logged(const std::string& text) {
    for (const auto& m : plat::LogCaptured())
      if (m.find(text) != std::string::npos) return true;
    return false;
  }

  std::vector<VxClump*> clumps_;
  teststack::EngineStack stack_;
};

// A quad in the z = 0 plane facing +z (two triangles), centred at (x, y).
inline MeshSpec Quad(const std::string& material, float x = 0.0f, float y = 0.0f) {
  MeshSpec m;
  m.material = material;
  m.positions = {{x - 1, y - 1, 0}, {x + 1, y - 1, 0}, {x + 1, y + 1, 0}, {x - 1, y + 1, 0}};
  m.normals.assign(4, VxVector{0, 0, 1});
  m.triangles = {{0, 1, 2}, {0, 2, 3}};
  return m;
}

}  // namespace effectstest
