// Geometry tests: the core, textures, materials, geometry and immediate-mode meshes open,
// the log captured, heap units counted across each test, and helpers for materials, a
// constructed cube and chunk bytes.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/vxbio.h"
#include "engine/core/vxcommon.h"
#include "engine/core/vxmem.h"
#include "engine/core/vxstream.h"
#include "engine/graphics/vxgeomcons.h"
#include "engine/graphics/vxgeometry.h"
#include "engine/graphics/vxgeomserver.h"
#include "engine/graphics/vximmmesh.h"
#include "engine/graphics/vxmaterial.h"
#include "engine/graphics/vxtexture.h"
#include "platform/log.h"
#include "tests/support/engine_stack.h"
#include "tools/datakit/geomwriter.h"

class Geom : public ::testing::Test {
 protected:
  void SetUp() override {
    using namespace teststack;
    ASSERT_TRUE(stack_.Open(
        {mod::Common(), mod::Texture(), mod::Material(), mod::Geometry(), mod::ImmMesh()}));
    VxGeometryConstructorSystemStart();
    stack_.AtClose("geometry constructor", [] { VxGeometryConstructorSystemStop(); });
    stack_.CountHeap();
    plat::LogCaptureBegin();
    // A block freed twice, or a pool element handed back twice, is reported here.
    stack_.AtClose("log", [] {
      for (const auto& m : plat::LogCaptureEnd()) {
        EXPECT_EQ(m.find("_MU_FreeCheck"), std::string::npos) << m;
        EXPECT_EQ(m.find("VxMemManagerFree"), std::string::npos) << m;
      }
    });
  }
  void TearDown() override { stack_.Close(); }

  static VxMaterial* NamedMaterial(const char* name) {
    VxMaterial* m = VxMaterialCreate();
    if (m) VxMaterialSetName(m, name);
    return m;
  }

  // A cube of side 2 about the origin through the constructor: 8 vertices with colours,
  // normals and one texture channel, 12 triangles.
  static VxGeometry* BuildCube(VxMaterial* material, uint32_t options, int32_t* answer = nullptr,
                               uint32_t colour = 0xFF102030) {
    VxGeometryConstructorBegin(1, options);
    VxGeometryConstructorBeginMesh(8, 12, 1);
    VxGeometryConstructorSetMaterial(material);
    VxGeometryConstructorAddTexChannel();
    for (int i = 0; i < 8; ++i) {
      float x = (i & 1) ? 1.0f : -1.0f, y = (i & 2) ? 1.0f : -1.0f, z = (i & 4) ? 1.0f : -1.0f;
      int32_t v = VxGeometryConstructorAddVertex();
      VxGeometryConstructorSetVertexPosition(uint32_t(v), x, y, z);
      VxGeometryConstructorSetVertexColor(uint32_t(v), colour);
      if (options & vxGEOCONS_NORMALS)
        VxGeometryConstructorSetVertexNormal(uint32_t(v), x * 0.57735f, y * 0.57735f, z * 0.57735f);
      VxGeometryConstructorSetVertexTexCoords(uint32_t(v), 0, (i & 1) ? 1.0f : 0.0f,
                                              (i & 2) ? 0.0f : -1.0f);
    }
    const uint16_t faces[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4},
                                  {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
    for (const auto& f : faces) {
      VxGeometryConstructorAddTriangle(f[0], f[1], f[2]);
      VxGeometryConstructorAddTriangle(f[0], f[2], f[3]);
    }
    VxGeometryConstructorEndMesh();
    VxGeometry* geo = nullptr;
    int32_t r = VxGeometryConstructorEnd(&geo);
    if (answer) *answer = r;
    return geo;
  }

  // Chunk bytes the engine writes for an object.
  static std::vector<uint8_t> Write(uint32_t id, void* object) {
    VxStream* s = VxStreamOpen(vxSTREAM_MEMORY, vxSTREAM_WRITE, nullptr);
    int ok = VxBioWriteChunk(s, id, object, nullptr);
    VxStreamMemory m{};
    VxStreamClose(s, &m);
    std::vector<uint8_t> out;
    if (ok && m.data)
      out.assign(static_cast<uint8_t*>(m.data), static_cast<uint8_t*>(m.data) + m.length);
    if (m.data) VxMemFree(m.data);
    return out;
  }

  // Reads a chunk 10 from bytes into a one-block geometry (null on refusal).
  static VxGeometry* Read(std::vector<uint8_t> bytes) {
    VxStreamMemory mem{bytes.data(), uint32_t(bytes.size())};
    VxStream* s = VxStreamOpen(vxSTREAM_MEMORY, vxSTREAM_READ, &mem);
    VxGeometry* geo = nullptr;
    VxGeometryReadOneBlock(s, &geo);
    VxStreamClose(s, nullptr);
    return geo;
  }

  static bool Logged(const std::string& text) {
    for (const auto& m : plat::LogCaptured())
      if (m.find(text) != std::string::npos) return true;
    return false;
  }

  teststack::EngineStack stack_;
};
