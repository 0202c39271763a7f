// Set-up of the font and text tests: the scene modules over a search folder (scene fixture),
// immediate-mode meshes, the HL renderer over a recording driver, and the 3D text module;
// helpers that write font files with the data kit and load them, and a geometry renderer
// that notes every letter drawn (its matrix, render priority, material opacity and the depth
// compare the driver had at that moment).
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/core/vxtimer.h"
#include "engine/graphics/vxgraphics.h"
#include "engine/graphics/vxhld.h"
#include "engine/graphics/vxhldriver.h"
#include "engine/graphics/vximmmesh.h"
#include "engine/toolkits/text/vx25dfont.h"
#include "engine/toolkits/text/vx3dfont.h"
#include "engine/toolkits/text/vx3dtext.h"
#include "tests/graphics/recording_driver.h"
#include "tests/graphics/scene_fixture.h"
#include "tools/datakit/fontwriters.h"

namespace fonttest {

struct Drawn {
  VxGeometry* geometry;
  VxMatrix world;
  uint32_t priority;
  float opacity;
  uint32_t depth;  // render state 2 as the driver held it; 0 when unset
};
inline std::vector<Drawn>* g_drawn = nullptr;
inline testdrv::RecordingDriver* g_rec = nullptr;

inline int NoteGeometry(VxGeometry* geometry, const VxMatrix* world) {
  Drawn d{geometry, *world, 0, -1.0f, 0};
  VxGeometryGetRenderPriority(geometry, &d.priority);
  if (geometry->meshCount && geometry->meshes[0].material)
    d.opacity = geometry->meshes[0].material->opacity;
  if (g_rec) {
    auto it = g_rec->renderStates.find(vxRS_DEPTH_COMPARE);
    if (it != g_rec->renderStates.end()) d.depth = it->second;
  }
  if (g_drawn) g_drawn->push_back(d);
  return 1;
}

// A letter block of the width and height standing at the origin.
inline datakit::Font3DGlyph Block(const std::string& frame, float width, float height = 1.0f,
                                  const std::string& material = "font3d") {
  datakit::Font3DGlyph g;
  g.frame = frame;
  g.max = {width, height, 0.2f};
  g.material = material;
  return g;
}

class Fonts : public Scene {
 protected:
  void SetUp() override {
    using namespace teststack;
    Scene::SetUp();
    g_drawn = &drawn;
    stack_.AtClose("drawn letters", [] { g_drawn = nullptr; });
    ASSERT_TRUE(stack_.Open({mod::ImmMesh(), mod::HLDriver()}));
    stack_.AtClose("recording driver", [this] {
      VxHLDriverDestroy(&driver);
      g_rec = nullptr;
      rec.reset();
    });
    rec = std::make_unique<testdrv::RecordingDriver>();
    g_rec = rec.get();
    table = testdrv::RecordingDriver::Table();
    driver = VxHLDriverCreate(&table, vxHLDRIVER_STATIC, nullptr, nullptr);
    ASSERT_NE(driver, nullptr);
    ASSERT_EQ(driver->table->StartDriver(&driver->context), 1u);
    ASSERT_TRUE(stack_.Open(
        {mod::Renderer(), {"3D text", Vx3DTextSystemStart, [] { Vx3DTextSystemStop(); }}}));
    stack_.AtClose("2.5D text", [] { Vx25TextSystemClose(); });
    stack_.AtClose("open scene", [this] {
      if (inScene) VxHLDEndScene(driver);
    });
  }

  // Letters drawn from now on are noted in `drawn` instead of reaching the renderer.
  void NoteLetters() { VxFrameSetGeometryRenderer(NoteGeometry); }

  // A scene of the recording driver with a 640 x 480 view, so that draws reach it.
  void BeginScene() {
    camera = VxMatrix{};
    VxMatrixSetIdentity(&camera);
    VxFrustumView fv{&camera, 1.f, 0.75f, 1.f, 100.f};
    ASSERT_EQ(VxFrustumBuild(&fv, &frustum), 1);
    VxCameraView v{{0, 0, 640, 480}, 1.f, 0.75f, 1.f, 100.f, 0, &camera, &frustum};
    ASSERT_EQ(VxHLDBeginScene(driver, nullptr, 0), 1u);
    inScene = true;
    ASSERT_EQ(VxHLDSetView(&v), 1);
  }
  void EndScene() {
    VxHLDEndScene(driver);
    inScene = false;
  }

  // The 3D font of the glyphs, written as the file and loaded (title: the file's).
  Vx3DFont* Font3D(const std::vector<datakit::Font3DGlyph>& glyphs,
                   const std::string& file = "font.ob") {
    Put(file, datakit::ClumpFile(datakit::Font3DClumpFile(glyphs)));
    Vx3DFont* font = nullptr;
    EXPECT_EQ(Vx3DFontLoad(file.c_str(), &font), 1);
    return font;
  }
  // The clump of a 2.5D font file of the glyphs; the caller destroys it.
  VxClump* Font25Clump(const std::vector<datakit::Font25Glyph>& glyphs,
                       const std::string& file = "font25.ob") {
    Put(file, datakit::ClumpFile(datakit::Font25ClumpFile(glyphs)));
    return VxClumpLoad(file.c_str());
  }
  Vx25Font* Font25(const std::vector<datakit::Font25Glyph>& glyphs,
                   const std::string& file = "font25.ob") {
    VxClump* c = Font25Clump(glyphs, file);
    EXPECT_NE(c, nullptr);
    Vx25Font* f = c ? Vx25FontCreate(c) : nullptr;
    VxClumpDestroy(&c);
    return f;
  }
  static VxFrame* Text(const char* text, Vx3DFont* font) {
    return VxFrameCreate(Vx3DTextGetFrameType(), const_cast<char*>(text), font);
  }
  static Vx3DText* AsText(VxFrame* f) { return reinterpret_cast<Vx3DText*>(f); }

  std::unique_ptr<testdrv::RecordingDriver> rec;
  VxHLDriverFuncTable table{};
  VxHLDriver* driver = nullptr;
  std::vector<Drawn> drawn;
  VxMatrix camera{};
  VxFrustum frustum{};
  bool inScene = false;
};

}  // namespace fonttest
