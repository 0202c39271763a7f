// Rotating menu widgets: one turn per "AroundTime" in the direction's sense, about the widget's
// own axis; no turning while hidden; the environment materials and what switches them off;
// the triangle normals of the post-load (degenerate triangles included); the overlay's fade;
// and the overlay drawn through the recording driver.
#include <cmath>
#include <cstring>

#include "engine/core/vxalgebra.h"
#include "engine/graphics/vxcamera.h"
#include "engine/graphics/vxtexture.h"
#include "engine/runtime/input/vxinput.h"
#include "engine/runtime/world/vxworld.h"
#include "engine/toolkits/effects/vxchanenv.h"
#include "engine/toolkits/menu/vxmenu.h"
#include "engine/toolkits/menu/vxmenurot.h"
#include "platform/input.h"
#include "tests/toolkits/menu/menu_fixture.h"
#include "tests/toolkits/render_fixture.h"
#include "tools/datakit/demowriters.h"

namespace menutest {
namespace {

// Checks rotating widgets by setting a fake clock, sending update or show messages, and comparing
// the root frame's matrix and the environment state with worked values. This fixture loads single
// widgets from written worlds and reaches into their clump. Elapsed time since lastUpdate drives
// the turn, so the clock must be set before a load and before each update. A second fixture
// further down renders through the recording driver and counts batches, to show when the overlay
// is drawn.
class MenuRotTest : public Menus {
 protected:
  // The && fixes the order: the class is registered, and the menu's base type asked for, only once
  // the menu system has opened.
  int OpenMenus() override {
    return VxMenuSystemOpen() && VxMenuRegisterClass(&g_probeType, ProbeHandler, sizeof(MenuFrame),
                                                     VxMenuBaseGetType(), "");
  }
  void CloseMenus() override { VxMenuSystemClose(); }
  // An empty list writes no files, which is how a test gets a widget whose environment textures
  // are missing.
  void EnvTextures(const std::vector<std::string>& names = {"menv00", "menv01"}) {
    for (const auto& n : names) Put(n + ".bmp", datakit::CheckerBmp(8, 2, 0x808080, 0xC0C0C0));
  }
  // Gives null unless the world yields exactly one widget. The cast depends on MenuRotated
  // beginning with its MenuBase, and the type check before it reports a wrong class without
  // stopping the test.
  MenuRotated* Rotated(const std::vector<std::string>& lines, std::array<float, 3> at = {0, 0, 0}) {
    std::vector<MenuBase*> w = Load({datakit::MenuWidget("MenuRotated", lines, at)});
    if (w.size() != 1) return nullptr;
    EXPECT_TRUE(VxObjectIsOfType(&w[0]->header, VxMenuRotatedGetType()));
    return reinterpret_cast<MenuRotated*>(w[0]);
  }
  // Returns a reference into the live frame, so a test that wants the starting matrix must copy it
  // before the next update.
  static VxMatrix& Model(MenuRotated* r) { return r->base.clump->root->model; }
  // Takes for granted that the root's first child is a geometry frame with at least one mesh, as
  // the clumps of these tests have.
  static VxMesh& MeshOf(MenuRotated* r) {
    return reinterpret_cast<VxGeometryFrame*>(r->base.clump->root->firstChild)->geometry->meshes[0];
  }
  // Compares the three axis rows and leaves the position out. The tolerance allows for rounding
  // that builds up over several small turns.
  static void ExpectRotation(const VxMatrix& m, const VxMatrix& want, const std::string& what) {
    const VxVector* a[3] = {&m.right, &m.up, &m.at};
    const VxVector* b[3] = {&want.right, &want.up, &want.at};
    for (int i = 0; i < 3; ++i) {
      EXPECT_NEAR(a[i]->x, b[i]->x, 2e-4f) << what << " row " << i;
      EXPECT_NEAR(a[i]->y, b[i]->y, 2e-4f) << what << " row " << i;
      EXPECT_NEAR(a[i]->z, b[i]->z, 2e-4f) << what << " row " << i;
    }
  }
};

// Speed is kept in radians per millisecond, so a 2000 ms turn is 2 pi / 2000, about 0.00314. The
// sign comes from the direction word alone: an AroundTime of -1000 with CCW still turns forward in
// 1000 ms.
TEST_F(MenuRotTest, OneTurnPerAroundTimeInTheDirectionsSense) {
  const struct {
    std::vector<std::string> lines;
    float period;  // ms a turn
    float sign;
  } cases[] = {
      {{}, 2000, 1},
      {{"AroundTime=4000"}, 4000, 1},
      {{"AroundTime=4000", "RotationDirection=CW"}, 4000, -1},
      {{"RotationDirection=CW"}, 2000, -1},
      {{"RotationDirection=CCW", "AroundTime=500"}, 500, 1},
      {{"AroundTime=-1000", "RotationDirection=CCW"}, 1000, 1},
      {{"RotationDirection=cw"}, 2000, 1},  // exactly "CW" only
      {{"AroundTime=0"}, 2000, 1},          // no finite speed: the default
  };
  for (const auto& c : cases) {
    const std::string what =
        c.lines.empty() ? "(none)" : c.lines[0] + (c.lines.size() > 1 ? " " + c.lines[1] : "");
    // The load notes the clock as lastUpdate, so it has to read 1000 first; later times are
    // offsets from this.
    At(1000);
    MenuRotated* r = Rotated(c.lines, {5, 1, 2});
    ASSERT_NE(r, nullptr) << what;
    EXPECT_NEAR(r->angularSpeed, c.sign * vxTWO_PI / c.period, 1e-7f) << what;
    EXPECT_EQ(r->lastUpdate, 1000u);
    // Set directly rather than by a show message, since showing updates the widget at once and
    // would mix in a step of its own.
    r->base.state = vxMENU_STATE_SHOWN;
    const VxMatrix start = Model(r);
    // A quarter turn in four steps.
    for (int i = 1; i <= 4; ++i) {
      // Each step is a sixteenth of a turn. For 500 ms the times are 31.25, 62.5, 93.75 and 125,
      // cut to whole milliseconds; the last is exact, so the cuts before it leave no error in the
      // total.
      At(1000 + uint32_t(c.period * 0.0625f * float(i)));
      Update(&r->base);
    }
    // The turn is combined ahead of the widget's placement, so it acts about the widget's own axis
    // and does not swing the position round the world's origin.
    VxMatrix quarter = start;
    VxMatrixRotateY(&quarter, c.sign * vxPI * 0.5f, vxCOMBINE_PRE);
    ExpectRotation(Model(r), quarter, what + " quarter");
    // Guards against both matrices agreeing because neither turned: after a quarter turn the right
    // axis lies along z, in either sense.
    EXPECT_NEAR(std::fabs(Model(r).right.z), 1.0f, 2e-4f) << what;
    // It turns in place, about its own vertical axis.
    EXPECT_FLOAT_EQ(Model(r).pos.x, 5.0f) << what;
    EXPECT_FLOAT_EQ(Model(r).pos.y, 1.0f) << what;
    EXPECT_FLOAT_EQ(Model(r).pos.z, 2.0f) << what;
    EXPECT_FLOAT_EQ(Model(r).up.y, 1.0f) << what;
    // Covers the remaining three quarters in a single update, so the result must not depend on how
    // the time is divided.
    At(1000 + uint32_t(c.period));
    Update(&r->base);
    ExpectRotation(Model(r), start, what + " whole turn");
    EXPECT_EQ(r->lastUpdate, 1000u + uint32_t(c.period));
    // The clump's world follows.
    EXPECT_NEAR(r->base.clump->root->world.right.x, start.right.x, 2e-4f) << what;
    // Removes the widget before the next case loads its own.
    VxObjectDestroy(&r->base.header);
  }
}

// A hidden widget leaves lastUpdate alone, so the hidden time is not lost but made up at the first
// update after showing. Here that is 1250 - 1000 = 250 ms of a 1000 ms turn, a quarter.
TEST_F(MenuRotTest, NothingTurnsWhileHidden) {
  MenuRotated* r = Rotated({"AroundTime=1000"});
  ASSERT_NE(r, nullptr);
  const VxMatrix start = Model(r);
  ASSERT_EQ(r->base.state, vxMENU_STATE_HIDDEN);
  At(1250);
  Update(&r->base);
  // An exact byte comparison, since a hidden widget's matrix must not be written to, not even with
  // a tiny turn.
  EXPECT_EQ(std::memcmp(&Model(r), &start, sizeof start), 0);
  EXPECT_EQ(r->lastUpdate, 1000u);
  // The Hidden flag only stops the drawing: the widget turns while appearing or shown.
  r->base.Hidden = 1;
  VxObjectSend(&r->base.header, vxMENUMSG_SHOW, 0, 0);  // updates at once
  EXPECT_EQ(r->base.state, vxMENU_STATE_APPEARING);
  EXPECT_EQ(r->lastUpdate, 1250u);
  VxMatrix quarter = start;
  VxMatrixRotateY(&quarter, vxPI * 0.5f, vxCOMBINE_PRE);
  ExpectRotation(Model(r), quarter, "after the show");
}

// The option is all or nothing: one missing texture or any other spelling leaves the flag at 0 and
// both channels without a material.
TEST_F(MenuRotTest, EnvironmentNeedsBothTexturesAndExactlyTrue) {
  const struct {
    const char* what;
    std::vector<std::string> textures;
    std::string value;
    uint32_t on;
  } cases[] = {
      {"both", {"menv00", "menv01"}, "TRUE", 1},
      {"no textures", {}, "TRUE", 0},
      {"channel 1 missing", {"menv00"}, "TRUE", 0},
      {"channel 0 missing", {"menv01"}, "TRUE", 0},
      {"lower case", {"menv00", "menv01"}, "true", 0},
      {"other word", {"menv00", "menv01"}, "ON", 0},
  };
  for (const auto& c : cases) {
    plat::PathCacheClear();
    // Files from the previous case would make a missing texture look present, so both are deleted
    // and only those the case names are written again.
    for (const char* n : {"menv00.bmp", "menv01.bmp"}) std::remove((dir_ + "/" + n).c_str());
    EnvTextures(c.textures);
    MenuRotated* r = Rotated({"Environment=" + c.value});
    ASSERT_NE(r, nullptr) << c.what;
    EXPECT_EQ(r->environment, c.on) << c.what;
    for (uint32_t ch = 0; ch < 2; ++ch) {
      VxMaterial* m = r->env.materials[ch];
      // Checked for both channels, so the texture that does exist must not leave a lone material
      // behind.
      if (!c.on) {
        EXPECT_EQ(m, nullptr) << c.what << " channel " << ch;
        continue;
      }
      ASSERT_NE(m, nullptr) << c.what;
      const std::string name = ch ? "menv01" : "menv00";
      EXPECT_EQ(std::string(m->name), name);
      ASSERT_NE(m->textures[0], nullptr);
      char tex[vxPATH_MAX];
      VxTextureGetName(m->textures[0], tex);
      EXPECT_EQ(std::string(tex), name);
      EXPECT_FLOAT_EQ(m->opacity, 1.0f);
    }
    // The overlay starts opaque and white, and is marked as changed.
    if (c.on) {
      EXPECT_FLOAT_EQ(r->env.alphaFactor, 1.0f);
      EXPECT_FLOAT_EQ(r->env.alpha, 1.0f);
      EXPECT_EQ(r->env.colour, 0xFFFFFFFFu);
      EXPECT_EQ(r->env.changed, 1u);
    }
    VxObjectDestroy(&r->base.header);
  }
}

// The scaled case has edges 0,0,3 and 0,4,0, whose cross product -12,0,0 becomes -1,0,0 at unit
// length. Where the corners lie on one line, the expected values match the x axis crossed with an
// edge: 0,1,1 gives 0,-1,1 before scaling. If that vanishes too, the answer is 0,1,0.
TEST_F(MenuRotTest, TriangleNormalsAndTheirDegenerateRule) {
  const struct {
    const char* what;
    VxVector a, b, c, normal;
  } cases[] = {
      {"plain", {0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
      {"scaled", {1, 1, 1}, {1, 1, 4}, {1, 5, 1}, {-1, 0, 0}},
      {"all corners equal", {2, 3, 4}, {2, 3, 4}, {2, 3, 4}, {0, 1, 0}},
      {"along x", {0, 0, 0}, {1, 0, 0}, {3, 0, 0}, {0, 1, 0}},
      {"along y and z", {0, 0, 0}, {0, 1, 1}, {0, 2, 2}, {0, -0.70710677f, 0.70710677f}},
      {"first edge empty", {0, 0, 0}, {0, 0, 0}, {0, 2, 0}, {0, 0, 1}},
      {"tiny", {0, 0, 0}, {1e-6f, 0, 0}, {0, 1e-6f, 0}, {0, 1, 0}},
  };
  // The tiny case is the plain triangle shrunk a million times. Its cross product is about 1e-12,
  // which counts as degenerate, so 0,1,0 is expected and not 0,0,1.
  for (const auto& c : cases) {
    VxVector n = VxMenuRotatedTriangleNormal(c.a, c.b, c.c);
    EXPECT_NEAR(n.x, c.normal.x, 1e-6f) << c.what;
    EXPECT_NEAR(n.y, c.normal.y, 1e-6f) << c.what;
    EXPECT_NEAR(n.z, c.normal.z, 1e-6f) << c.what;
  }

  // The post-load gives a mesh without triangle normals its own; the first triangle made
  // degenerate (its corners one vertex) gets (0, 1, 0).
  EnvTextures();
  MenuRotated* r = Rotated({"Environment=TRUE"});
  ASSERT_NE(r, nullptr);
  ASSERT_EQ(r->environment, 1u);
  VxMesh& m = MeshOf(r);
  // At least two triangles are needed: the first is made degenerate below and the others check the
  // ordinary path.
  ASSERT_GT(m.triangleCount, 1u);
  // The pointer and the flag are cleared together, so the mesh consistently says it has no
  // triangle normals.
  m.triangleNormals = nullptr;
  m.flags &= ~uint32_t(vxMESH_TRIANGLE_NORMALS);
  // Three equal indices give both edges zero length whatever the vertex positions are.
  m.triangles[1] = m.triangles[2] = m.triangles[0];
  VxObjectSend(&r->base.header, vxOBJMSG_POST_LOAD, 0, 0);
  ASSERT_NE(m.triangleNormals, nullptr);
  EXPECT_NE(m.flags & vxMESH_TRIANGLE_NORMALS, 0u);
  EXPECT_FLOAT_EQ(m.triangleNormals[0].x, 0.0f);
  EXPECT_FLOAT_EQ(m.triangleNormals[0].y, 1.0f);
  EXPECT_FLOAT_EQ(m.triangleNormals[0].z, 0.0f);
  // Each triangle uses three indices in a row, so triangle t begins at 3 * t. The length check is
  // separate because comparing with the same function would not reveal a normal that is not of
  // unit length.
  for (uint32_t t = 1; t < m.triangleCount; ++t) {
    const uint16_t* i = m.triangles + 3 * t;
    const VxVector want =
        VxMenuRotatedTriangleNormal(m.positions[i[0]], m.positions[i[1]], m.positions[i[2]]);
    EXPECT_FLOAT_EQ(m.triangleNormals[t].x, want.x) << t;
    EXPECT_FLOAT_EQ(m.triangleNormals[t].y, want.y) << t;
    EXPECT_FLOAT_EQ(m.triangleNormals[t].z, want.z) << t;
    EXPECT_NEAR(VxVectorLength(&m.triangleNormals[t]), 1.0f, 1e-5f) << t;
  }
  // The sphere of the clump's bounds; a second post-load changes nothing.
  EXPECT_FLOAT_EQ(r->env.radius, r->base.clump->bounds.radius);
  EXPECT_GT(r->env.radius, 0.0f);
  // Comparing the pointer shows that the second message kept the array and did not allocate
  // another over it.
  VxVector* given = m.triangleNormals;
  VxObjectSend(&r->base.header, vxOBJMSG_POST_LOAD, 0, 0);
  EXPECT_EQ(m.triangleNormals, given);
  // Meshes that have normals keep them; without the environment nothing is given.
  MenuRotated* plain = Rotated({});
  ASSERT_NE(plain, nullptr);
  VxMesh& pm = MeshOf(plain);
  pm.triangleNormals = nullptr;
  pm.flags &= ~uint32_t(vxMESH_TRIANGLE_NORMALS);
  VxObjectSend(&plain->base.header, vxOBJMSG_POST_LOAD, 0, 0);
  EXPECT_EQ(pm.triangleNormals, nullptr);
  // The destroy takes the normals back before the clump goes (the fixture counts the heap).
  VxObjectDestroy(&r->base.header);
}

// Both fades last 500 ms. Shown at 1000, the alpha at 1250 is 250 / 500 = 0.5; hidden at 2000, it
// is 1 - 100 / 500 = 0.8 at 2100. Each step continues from the one before, so the order of the
// table matters.
TEST_F(MenuRotTest, TheOverlayFadesWithTheWidget) {
  EnvTextures();
  MenuRotated* r = Rotated({"Environment=TRUE", "AppearTypeFrame=FADE"});
  ASSERT_NE(r, nullptr);
  ASSERT_EQ(r->environment, 1u);
  const struct {
    uint32_t message;  // sent first, or 0
    uint32_t at;
    float alpha;
  } steps[] = {
      {vxMENUMSG_SHOW, 1000, 0.0f},
      {0, 1250, 0.5f},
      {0, 1400, 0.8f},
      {0, 1500, 1.0f},
      {0, 1600, 1.0f},  // shown
      {vxMENUMSG_HIDE, 2000, 1.0f},
      {0, 2100, 0.8f},
      {0, 2450, 0.1f},
  };
  for (const auto& s : steps) {
    At(s.at);
    if (s.message) VxObjectSend(&r->base.header, s.message, 0, 0);
    Update(&r->base);
    EXPECT_NEAR(r->env.alpha, s.alpha, 1e-5f) << s.at;
    // The top byte of the colour is the alpha times 255, cut and not rounded: 0.5 gives 127.
    EXPECT_EQ(r->env.colour >> 24, uint32_t(s.alpha * 255.0f)) << s.at;
  }
  // Hidden again: the alpha stays where the fade left it.
  At(2600);
  Update(&r->base);
  EXPECT_EQ(r->base.state, vxMENU_STATE_HIDDEN);
  At(2700);
  // A value no fade would leave here, so an update that wrote the alpha while hidden would show
  // up.
  r->env.alpha = 0.25f;
  Update(&r->base);
  EXPECT_FLOAT_EQ(r->env.alpha, 0.25f);
  // Other appear types leave the alpha alone.
  MenuRotated* slide = Rotated({"Environment=TRUE", "AppearTypeFrame=XRIGHT"});
  ASSERT_NE(slide, nullptr);
  // Half is neither end of a fade, so either a reset or a fade step during the slide would change
  // it.
  slide->env.alpha = 0.5f;
  VxObjectSend(&slide->base.header, vxMENUMSG_SHOW, 0, 0);
  At(2800);
  Update(&slide->base);
  EXPECT_FLOAT_EQ(slide->env.alpha, 0.5f);
}

}  // namespace
}  // namespace menutest

namespace {

// The overlay through the recording driver: a widget whose material maps to channel 0.
class MenuRotDraw : public rendertest::Render {
 protected:
  // The textures are written last but still before any widget is loaded, since the load decides
  // whether the environment can be switched on.
  void SetUp() override {
    Render::SetUp();
    setenv("BRX2_HOME", dir_.c_str(), 1);
    plat::InputScriptReset();
    ASSERT_EQ(VxInputSystemOpen(nullptr, nullptr), 1);
    ASSERT_EQ(VxMenuSystemOpen(), 1);
    for (const char* n : {"menv00", "menv01"})
      Put(std::string(n) + ".bmp", datakit::CheckerBmp(8, 2, 0x808080, 0xC0C0C0));
  }
  // Widgets are destroyed while the input and menu systems are still open.
  void CloseToolkits() override {
    VxObjectDestroyAll();
    VxInputSystemClose();
    plat::InputScriptReset();
    VxMenuSystemClose();
    unsetenv("BRX2_HOME");
  }
  // Builds a one-widget world in memory, loads it and brings the widget to the shown state by
  // hand, since no menu frame does so here. Returns null if the stream, the load or the widget
  // count fails.
  MenuRotated* Rotated(const std::vector<std::string>& lines) {
    datakit::WorldFileData f;
    datakit::MaterialChunkData m;
    m.name = "(CH[0]) hull";
    f.materials.push_back(m);
    f.objects.push_back(datakit::MenuWidget("MenuRotated", lines, {0, 0, 10}, m.name));
    std::vector<uint8_t> bytes = datakit::WorldFile(f);
    // The stream is given a pointer into bytes, so the vector must stay alive and unchanged until
    // the stream is closed.
    VxStreamMemory mem{bytes.data(), uint32_t(bytes.size())};
    VxStream* s = VxStreamOpen(vxSTREAM_MEMORY, vxSTREAM_READ, &mem);
    if (!s) return nullptr;
    VxMenuLoadListBegin(nullptr);
    const int ok = VxSkeletonLoadWorldStream(s, 0);
    VxStreamClose(s, nullptr);
    // The widget must be fetched before the list is ended. The list is then ended on failure as
    // well, before the null return.
    MenuBase* w = ok == 1 && VxMenuLoadListCount() == 1 ? VxMenuLoadListGet(0) : nullptr;
    VxMenuLoadListEnd();
    if (!w) return nullptr;
    VxObjectSend(&w->header, vxOBJMSG_POST_LOAD, 0, 0);
    w->state = vxMENU_STATE_SHOWN;
    return reinterpret_cast<MenuRotated*>(w);
  }
  // The batches of one render of the widget from a camera at the origin looking along +z.
  size_t Draw(MenuRotated* r) {
    VxFrame* eye = Camera({0, 0, 0}, 200, 100, 1, 1000);
    recorder.batches.clear();
    EXPECT_EQ(VxHLDBeginScene(driver, nullptr, 0), 1u);
    VxCameraActivate(eye);
    VxObjectSend(&r->base.header, vxOBJMSG_RENDER, 0, 0);
    VxCameraDeactivate();
    VxHLDEndScene(driver);
    return recorder.batches.size();
  }
};

// The widget without an environment gives the number of batches for the clump itself. With one,
// exactly one more is expected, because the material maps to channel 0 and nothing uses channel 1.
TEST_F(MenuRotDraw, TheEnvironmentOverlayIsDrawnOverTheClump) {
  MenuRotated* plain = Rotated({});
  ASSERT_NE(plain, nullptr);
  const size_t clumpOnly = Draw(plain);
  EXPECT_GT(clumpOnly, 0u);

  MenuRotated* r = Rotated({"Environment=TRUE"});
  ASSERT_NE(r, nullptr);
  ASSERT_EQ(r->environment, 1u);
  // The open's preload loads the environment textures before the first draw.
  const uint32_t loads = recorder.textureLoads;
  VxHLDBeginRender(driver, 2);
  VxObjectSend(&r->base.header, vxOBJMSG_PREPARE_RENDER, 0, 0);
  VxHLDEndRender();
  EXPECT_EQ(recorder.textureLoads, loads + 2);
  // Half alpha is 0.5 * 255 = 127.5, cut to 127 or 0x7F, which is the top byte of the vertex
  // colour checked below.
  VxChanEnvSetAlpha(&r->env, 0.5f);
  EXPECT_EQ(Draw(r), clumpOnly + 1);
  const VxImmMesh* overlay = VxChanEnvGetMesh(0);
  ASSERT_NE(overlay, nullptr);
  EXPECT_GT(overlay->triangleCount, 0u);
  EXPECT_EQ(overlay->colours[0], 0x7FFFFFFFu);  // the faded alpha over white
  EXPECT_FLOAT_EQ(r->env.radius, r->base.clump->bounds.radius);
  // The flag was 1 after the load, and the draw clears it once the new colour has been taken up.
  EXPECT_EQ(r->env.changed, 0u);
  // The overlay goes with the clump: neither is drawn for a Hidden or a hidden widget.
  r->base.Hidden = 1;
  EXPECT_EQ(Draw(r), 0u);
  // Put back before the state is changed, so each of the two conditions is seen to stop the
  // drawing by itself.
  r->base.Hidden = 0;
  r->base.state = vxMENU_STATE_HIDDEN;
  EXPECT_EQ(Draw(r), 0u);
}

}  // namespace
