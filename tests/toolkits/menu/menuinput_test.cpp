// Menu input: the bindings in context 1, the pump over scripted keyboard and mouse frames
// (pointer coordinates, buttons, arrow-key neighbour choice, F11 screen shots), the pointer
// quad, and the neighbour rule.
#include <unistd.h>

#include <cstring>

#include "engine/graphics/vxlight.h"
#include "engine/runtime/input/vxinput.h"
#include "engine/runtime/world/vxworld.h"
#include "engine/toolkits/menu/vxmenu.h"
#include "engine/toolkits/menu/vxmenuinput.h"
#include "engine/toolkits/effects/vxscreenshot.h"
#include "platform/input.h"
#include "platform/keys.h"
#include "platform/window.h"
#include "tests/toolkits/render_fixture.h"
#include "tools/datakit/imagewriters.h"
#include "tools/datakit/menuwriters.h"

namespace {

// Drives the menu's input, pointer and open paths with scripted devices and a fake 640 by 480
// display laid over the recording driver. A test usually loads a frame of "Offer" widgets, queues
// one script frame at a time through Pump, then reads the pointer position and the events the
// widgets noted. The driver hooks and the widget handler are plain functions, so they reach the
// running test through file globals, which SetUp sets and CloseToolkits partly clears. Systems
// open before widgets load, and the widgets are destroyed before those systems close.
decltype(VxHLDriverFuncTable::GetState) gGetState = nullptr;
// While false, ScreenCommand refuses the screen copy, so a test can make a screen shot fail.
bool gCopies = true;

// Answers the two display queries itself and passes the rest to the saved driver entry. A query
// with a null out pointer is passed on too. The 640 by 480 size is where the expected centre of
// 320, 240 comes from.
uint32_t ScreenGetState(VxDriverContext c, uint32_t id, void* out, void* out2) {
  if (id == vxDRVSTATE_SCREEN_SIZE && out) {
    static_cast<uint32_t*>(out)[0] = 640;
    static_cast<uint32_t*>(out)[1] = 480;
    return 1;
  }
  // The masks describe 16-bit pixels with 5 red, 6 green and 5 blue bits.
  if (id == vxDRVSTATE_SURFACE_DESC && out) {
    *static_cast<VxPixelFormat*>(out) = VxPixelFormat{16, 0, 0xF800, 0x07E0, 0x001F};
    return 1;
  }
  return gGetState(c, id, out, out2);
}
uint32_t ScreenCommand(VxDriverContext, uint32_t id, void* data) {
  if (id != vxDRVCMD_SCREEN_COPY || !data || !gCopies) return 0;
  auto* r = static_cast<VxScreenCopyDesc*>(data);
  // Pitch is the byte length of a row, so pitch times height covers any row padding as well. The
  // product is taken in size_t.
  std::memset(r->pixels, 0x5A, size_t(r->pitch) * r->height);
  return 1;
}
uint32_t FillScreenDriver(VxDriverDesc* d) {
  *d = testdrv::RecordingDriver::Descriptor("Screen");
  // The original entry must be saved before the next line replaces it; the other way round,
  // ScreenGetState would forward to itself without end.
  gGetState = d->table.GetState;
  d->table.GetState = ScreenGetState;
  d->table.SendCommand = ScreenCommand;
  return 1;
}

// A widget that offers the point its ID names ("X_Y") and notes the events it receives.
std::vector<VxMenuEvent>* gEvents = nullptr;
uint32_t gOfferType = 0;
// Returns 0 for the two messages it deals with and 1 for the rest. For a neighbour search the
// first argument is the search itself, and for input it is the event.
uint32_t OfferHandler(VxObject* o, uint32_t message, uintptr_t a, uintptr_t) {
  auto* w = reinterpret_cast<MenuBase*>(o);
  if (message == vxMENUMSG_FIND_NEIGHBOUR) {
    VxMenuPoint p{};
    // Both numbers must parse before a point is offered, so an ID such as "RAW" takes no part in
    // the search.
    if (std::sscanf(w->ID, "%d_%d", &p.x, &p.y) == 2)
      VxMenuNeighbourOffer(reinterpret_cast<VxMenuNeighbourSearch*>(a), &p);
    return 0;
  }
  if (message == vxMENUMSG_INPUT) {
    // The event is copied, so the tests can read it after the pump has returned.
    if (gEvents) gEvents->push_back(*reinterpret_cast<const VxMenuEvent*>(a));
    return 0;
  }
  return 1;
}

plat::ScriptDevice Dev(plat::InputDeviceKind kind, uint8_t subType) {
  plat::ScriptDevice d;
  d.kind = kind;
  d.subType = subType;
  d.name = "device";
  d.axes = 0x3;
  return d;
}

class MenuInput : public rendertest::Render {
 protected:
  void SetUp() override {
    // Set again for each test, because the screen shot test leaves it false.
    gCopies = true;
    gEvents = &events;
    Render::SetUp();
    setenv("BRX2_HOME", dir_.c_str(), 1);
    ASSERT_TRUE(plat::IsHeadless());
    plat::InputScriptReset();
    ASSERT_TRUE(plat::InputScriptSetDevices(
        {Dev(plat::InputDeviceKind::Keyboard, 4), Dev(plat::InputDeviceKind::Mouse, 2)}));
    ASSERT_EQ(VxInputSystemOpen(nullptr, nullptr), 1);
    ASSERT_EQ(VxInputAcquireDevices(1), 1);
    ASSERT_EQ(VxMenuSystemOpen(), 1);
    // The widget adds no fields of its own, so its size is that of MenuBase, and the base type
    // supplies what OfferHandler does not.
    ASSERT_EQ(VxMenuRegisterClass(&gOfferType, OfferHandler, sizeof(MenuBase), VxMenuBaseGetType(),
                                  "Offer"),
              1);
    // The bindings belong to the menu's context, so that context must be the current one for the
    // pump to see them.
    VxInputSetContext(vxMENU_INPUT_CONTEXT);
    ASSERT_EQ(VxMenuInputBind(), 1);
  }
  // Widgets go first, while the menu and input systems they use are still open. gEvents is cleared
  // because it points into the fixture, which is about to end.
  void CloseToolkits() override {
    VxMenuFramesSave();
    VxObjectDestroyAll();
    VxMenuInputUnbind();
    VxInputSystemClose();
    plat::InputScriptReset();
    VxMenuSystemClose();
    unsetenv("BRX2_HOME");
    gEvents = nullptr;
  }
  void RegisterDrivers() override {
    ASSERT_EQ(VxDriverManagerRegisterStaticDriver(FillScreenDriver), 1);
  }
  // One frame of offering widgets, shown.
  void ShowOffers(const std::vector<std::string>& ids) {
    std::vector<datakit::WorldObjectData> ws;
    for (const auto& id : ids)
      ws.push_back(datakit::MenuWidget("Offer", {"ID=" + id}, {0, 0, 0}, ""));
    Put("main.ob", datakit::MenuFrameWorld(ws));
    LoadTable("frames.csv", datakit::MenuFramesCsv({{"MAIN", "main"}}));
    ASSERT_EQ(VxMenuFramesLoad(plat::SystemToEnginePath(dir_).c_str(), nullptr), 1);
    ASSERT_EQ(VxMenuGoToFrame("MAIN", 1), 1);
    // The first update only takes the devices' state.
    Pump(Keys({}));
  }
  void Pump(const plat::ScriptFrame& f) {
    // Cleared first, so that events holds the results of the latest frame alone.
    events.clear();
    plat::InputScriptQueue(f);
    ASSERT_TRUE(plat::InputScriptStep());
    VxMenuCommand command{};
    ASSERT_EQ(VxMenuInputPump(&command), 1);
  }
  static plat::ScriptFrame Keys(std::vector<uint8_t> held) {
    plat::ScriptFrame f;
    f.keysDown = std::move(held);
    f.focused = true;
    return f;
  }
  // dx and dy are movements, not positions. The input side adds them up from 0, 0, so a first dx
  // of 64 puts the mouse at x 64.
  static plat::ScriptFrame Mouse(int32_t dx, int32_t dy, uint32_t buttons = 0) {
    plat::ScriptFrame f;
    f.mouseDx = dx;
    f.mouseDy = dy;
    f.mouseButtons = buttons;
    f.focused = true;
    return f;
  }
  std::vector<uint32_t> Ids() const {
    std::vector<uint32_t> ids;
    for (const auto& e : events) ids.push_back(e.id);
    return ids;
  }
  std::vector<VxMenuEvent> events;
};

// The count is 26 letters, 10 digits and 15 others, 51 in all. That puts the digits at 26 to 35,
// beginning with 0, and the others at 36 to 50.
TEST_F(MenuInput, BindingsAreTheLettersDigitsThenTheFifteen) {
  VxMenuBindingDesc b[64];
  ASSERT_EQ(VxMenuInputGetBindings(b, 64), 51u);
  EXPECT_EQ(b[0].action, 30000u);
  EXPECT_EQ(b[0].control, uint32_t(plat::key::A));
  EXPECT_EQ(b[0].flags, 0x24u);
  EXPECT_EQ(b[26].control, uint32_t(plat::key::Digit0));
  EXPECT_EQ(b[27].control, uint32_t(plat::key::Digit1));
  EXPECT_EQ(b[36].action, uint32_t(vxMENUEVENT_ESCAPE));
  EXPECT_EQ(b[46].action, uint32_t(vxMENUEVENT_SCREENSHOT));
  EXPECT_EQ(b[46].control, 87u);
  EXPECT_EQ(b[50].action, uint32_t(vxMENUEVENT_DOWN));
  // Bound already: a second identical binding is refused.
  EXPECT_EQ(VxInputBind(30000, vxMENU_INPUT_CONTEXT, b[0].control, 0x24), 0);
  // Before any movement the remembered point is the middle of the display: 640 / 2 and 480 / 2.
  EXPECT_EQ(VxMenuInputRemembered().x, 320);
  EXPECT_EQ(VxMenuInputRemembered().y, 240);
}

// The mouse's own running position and the menu's remembered point are separate. A move along x
// alone gives the new x from the mouse and keeps y 240 from the remembered point.
TEST_F(MenuInput, PointerTakesTheOtherAxisFromTheRememberedPoint) {
  ShowOffers({"100_100"});
  Pump(Mouse(64, 0));
  // The input mouse starts at 0, 0; the remembered y at the display's centre.
  EXPECT_EQ(VxMenuPointerGetPosition().x, 64);
  EXPECT_EQ(VxMenuPointerGetPosition().y, 240);
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back().x, 64);
  // y becomes 48 and not 240 + 48, because the mouse's own y was still 0.
  Pump(Mouse(0, 48, 1));
  EXPECT_EQ(VxMenuPointerGetPosition().y, 48);
  EXPECT_EQ(VxMenuPointerGetButtons(), 1u);
  // With no movement the button is the frame's sole event, and holding it repeats the down event
  // on each pump.
  Pump(Mouse(0, 0, 1));  // held: BUTTON0_DOWN again
  EXPECT_EQ(Ids(), std::vector<uint32_t>{vxMENUEVENT_BUTTON0_DOWN});
  Pump(Mouse(0, 0, 0));
  EXPECT_EQ(Ids(), std::vector<uint32_t>{vxMENUEVENT_BUTTON0_UP});
  EXPECT_EQ(VxMenuPointerGetButtons(), 0u);
}

// From 200, 100 going right, 300_100 is 100 away with no sideways offset. 400_105 is only 5 off
// the line but 200 away, 390_200 is 100 off it, and 200_300 lies straight across.
TEST_F(MenuInput, ArrowKeysMoveToTheNeighbour) {
  ShowOffers({"300_100", "400_105", "200_300", "390_200"});
  // Sets a known starting point; otherwise the search would begin at the centre of the display.
  VxMenuInputMoveAll(200, 100);
  Pump(Keys({plat::key::Right}));
  // 300_100 lies on the line; 400_105 within 20 of it but farther.
  EXPECT_EQ(VxMenuPointerGetPosition().x, 300);
  EXPECT_EQ(VxMenuPointerGetPosition().y, 100);
  EXPECT_EQ(VxMenuInputRemembered().x, 300);
  // Every widget of the shown frames gets the event.
  ASSERT_EQ(Ids(), std::vector<uint32_t>(4, vxMENUEVENT_RIGHT));
  EXPECT_EQ(events[0].x, 300);
  Pump(Keys({}));
  Pump(Keys({plat::key::Up}));  // nothing above: the pointer stays, the event still goes
  // 300_100 is where the pointer already stands and the other three points have a larger y, so an
  // upward search finds no candidate.
  EXPECT_EQ(VxMenuPointerGetPosition().x, 300);
  EXPECT_EQ(VxMenuPointerGetPosition().y, 100);
  EXPECT_EQ(Ids(), std::vector<uint32_t>(4, vxMENUEVENT_UP));
}

// One search is carried through the cases, so each result depends on the winners before it and the
// order of the table matters. An offset more than 20 better wins at any distance, one more than 20
// worse loses, and in between the nearer point wins.
TEST_F(MenuInput, NeighbourRule) {
  struct Case {
    VxMenuPoint p;
    int wins;
  };
  VxMenuNeighbourSearch s{};
  s.from = {0, 0};
  s.dx = 1;
  // Starts far beyond the table's values, so the first point that lies in the direction wins.
  s.bestOffset = 100000;
  s.bestDistance = 100000;
  const Case cases[] = {
      {{-50, 0}, 0},   // behind
      {{0, 40}, 0},    // across
      {{200, 30}, 1},  // first in the direction
      {{100, 45}, 1},  // offset within 20 and nearer
      {{300, 0}, 1},   // offset more than 20 better
      {{50, 10}, 1},   // within 20, nearer
      {{20, 35}, 0},   // offset worse by 25
  };
  // After 200,30 the offset 45 is only 15 worse, so distance 100 beats 200. Then 300,0 is 45
  // better and wins although farther. 50,10 is 10 worse but nearer, while 20,35 is 25 worse than
  // that and loses although nearest.
  for (const Case& c : cases)
    EXPECT_EQ(VxMenuNeighbourOffer(&s, &c.p), c.wins) << c.p.x << "," << c.p.y;
  EXPECT_EQ(s.point.x, 50);
  EXPECT_EQ(s.found, 1);
}

// Holding the key saves a shot on each frame. The third frame's copy is refused, so the count
// rises by two for three frames, yet the widget still gets its event.
TEST_F(MenuInput, HeldF11SavesNumberedShotsWhileTheyAreWritten) {
  ShowOffers({"1_1"});
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  // The shot names carry no folder, so the working folder decides where the files land. It is put
  // back at the end for the tests that follow.
  ASSERT_EQ(chdir(dir_.c_str()), 0);
  // File names are worked out from this count, so the test does not depend on it being zero; a
  // start of 0 gives mnsht00.bmp and mnsht01.bmp.
  const uint32_t start = VxMenuInputScreenShotCount();
  Pump(Keys({plat::key::F11}));
  Pump(Keys({plat::key::F11}));
  gCopies = false;
  Pump(Keys({plat::key::F11}));
  EXPECT_EQ(Ids(), std::vector<uint32_t>{vxMENUEVENT_SCREENSHOT});
  EXPECT_EQ(VxMenuInputScreenShotCount(), start + 2);
  char first[32], second[32];
  std::snprintf(first, sizeof first, "mnsht%02u.bmp", start);
  std::snprintf(second, sizeof second, "mnsht%02u.bmp", start + 1);
  EXPECT_FALSE(Get(first).empty());
  EXPECT_FALSE(Get(second).empty());
  ASSERT_EQ(chdir(cwd), 0);
}

// The two numbers after the name are the hot spot, the pixel of the image that sits on the pointer
// position.
TEST_F(MenuInput, PointerQuadAndMissingTexture) {
  EXPECT_EQ(VxMenuPointerCreate("nomouse", 10, 5), 0);
  Put("mouse.bmp", datakit::WriteBmp24(16, 16, std::vector<uint8_t>(16 * 16 * 3, 0x80)));
  ASSERT_EQ(VxMenuPointerCreate(EnginePath("mouse.bmp").c_str(), 10, 5), 1);
  const VxImmMesh* m = VxMenuPointerGetMesh();
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->renderPriority, 65535u);
  ASSERT_NE(m->material, nullptr);
  char name[vxPATH_MAX];
  VxMaterialGetName(m->material, name);
  EXPECT_STREQ(name, "MousePtr");
  VxMenuPointerSetPosition(100, 50);
  VxHLDBeginScene(driver, nullptr, 6);
  VxMenuPointerDraw();
  VxHLDEndScene(driver);
  // The quad starts at the position less the hot spot, 100 - 10 and 50 - 5, and its far corner is
  // the 16-pixel texture size beyond that: 106, 61.
  EXPECT_FLOAT_EQ(m->positions[0].x, 90.0f);
  EXPECT_FLOAT_EQ(m->positions[0].y, 45.0f);
  EXPECT_FLOAT_EQ(m->positions[2].x, 106.0f);
  EXPECT_FLOAT_EQ(m->positions[2].y, 61.0f);
  EXPECT_EQ(m->triangles[3], 1);
  VxMenuPointerDestroy();
}

// Filtering is a driver-wide state, so a widget that turns it off must turn it on again, or the
// widgets drawn later would inherit it.
TEST_F(MenuInput, UnfilteredWidgetsSwitchFilteringAroundTheirDraw) {
  Put("main.ob",
      datakit::MenuFrameWorld({datakit::MenuWidget("MenuBase", {"ID=RAW", "TextureFiltered=off"}),
                               datakit::MenuWidget("MenuBase", {"ID=SMOOTH"}),
                               datakit::MenuWidget("MenuBase", {"ID=GHOST", "Hidden=1"})}));
  LoadTable("frames.csv", datakit::MenuFramesCsv({{"MAIN", "main"}}));
  ASSERT_EQ(VxMenuFramesLoad(plat::SystemToEnginePath(dir_).c_str(), nullptr), 1);
  testdrv::RecordingDriver* rec = testdrv::RecordingDriver::Current();
  ASSERT_NE(rec, nullptr);
  // Hidden frames draw nothing.
  rec->calls.clear();
  ASSERT_EQ(VxMenuRender(), 1);
  EXPECT_EQ(rec->CallCount("SetRenderState"), 0u);
  ASSERT_EQ(VxMenuGoToFrame("MAIN", 1), 1);
  rec->calls.clear();
  ASSERT_EQ(VxMenuRender(), 1);
  // Keeps just the filtering changes, in call order; other render states set by the draw would
  // upset the count.
  std::vector<std::vector<uint64_t>> filter;
  for (const auto& c : rec->calls)
    if (c.entry == "SetRenderState" && !c.args.empty() && c.args[0] == vxRS_FILTERING)
      filter.push_back(c.args);
  ASSERT_EQ(filter.size(), 2u);  // off before the one unfiltered widget, on after it
  EXPECT_EQ(filter[0][1], 0u);
  EXPECT_EQ(filter[1][1], 1u);
}

// A start callback that returns 0, which makes VxMenuOpen give up.
int StartRefuses(const char*) { return 0; }

// Each open gets one step further than the last: no pointer texture, then a frame table without a
// usable frame, then a refusing callback, then success. After the failures the test looks for
// leftover objects or shown frames.
TEST_F(MenuInput, OpenFailuresAndTheOpenMenu) {
  const std::string folder = plat::SystemToEnginePath(dir_);
  // The scene of MAIN with the camera "Main" the menu camera copies.
  datakit::WorldObjectData cam = datakit::MenuWidget("MenuBase", {"ID=CAM"}, {0, 0, -10}, "");
  datakit::FrameChunkData main;
  main.kind = vxFRAME_KIND_CAMERA;
  main.name = "Main";
  const float viewport[4] = {0, 0, 640, 480};
  main.kindData = datakit::CameraKindData(1.0f, 0.75f, -1.0f, 500.0f, viewport);
  cam.clump.children.push_back(main);
  Put("main.ob",
      datakit::MenuFrameWorld({cam, datakit::MenuWidget("Offer", {"ID=1_1"}, {0, 0, 0}, "")}));
  Put("frames.csv", datakit::MenuFramesCsv({{"MAIN", "main"}}));

  EXPECT_EQ(VxMenuOpen(folder.c_str(), nullptr, nullptr), 0);  // no pointer texture
  EXPECT_EQ(VxObjectGetCount(), 0u);
  Put("mouse.bmp", datakit::WriteBmp24(16, 16, std::vector<uint8_t>(16 * 16 * 3, 0x80)));
  Put("frames.csv", "nothing,here\n");
  EXPECT_EQ(VxMenuOpen(folder.c_str(), nullptr, nullptr), 0);
  EXPECT_TRUE(Logged("Unable to open menu frame"));
  // Empties the table list by hand, so the next open begins without tables from the failed one.
  VxTableListDestroyAll();
  Put("frames.csv", datakit::MenuFramesCsv({{"MAIN", "main"}}));
  EXPECT_EQ(VxMenuOpen(folder.c_str(), nullptr, StartRefuses), 0);
  EXPECT_EQ(VxMenuShownCount(), 0u);
  VxTableListDestroyAll();

  ASSERT_EQ(VxMenuOpen(folder.c_str(), nullptr, nullptr), 1);
  EXPECT_EQ(VxTableGetCount(), 0);  // the tables are gone after the open
  EXPECT_EQ(VxInputGetContext(), vxMENU_INPUT_CONTEXT);
  ASSERT_EQ(VxMenuShownCount(), 1u);
  EXPECT_EQ(VxMenuShownFrame(0), VxMenuFindFrame("MAIN"));
  VxFrame* camera = VxMenuGetCamera();
  ASSERT_NE(camera, nullptr);
  VxCameraData* d = VxCameraGetData(camera);
  ASSERT_NE(d, nullptr);
  // Main was written with a near distance of -1, and the copy replaces it with 0.1, while the
  // viewport and half height come through unchanged.
  EXPECT_FLOAT_EQ(d->nearDist, 0.1f);  // Main's near plane was not positive
  EXPECT_FLOAT_EQ(d->viewport[2], 640.0f);
  EXPECT_FLOAT_EQ(d->halfHeight, 0.75f);
  // The camera stands where "Main" stands in the world: under its widget at z = -10.
  EXPECT_FLOAT_EQ(camera->world.pos.z, -10.0f);
  VxMenuCommand command{};
  EXPECT_EQ(VxMenuStep(&command), 1);
  EXPECT_FLOAT_EQ(camera->world.pos.z, -10.0f) << "a render keeps the place";
  EXPECT_EQ(command.CommandType, 0u);
  VxMenuClose();
  EXPECT_EQ(VxMenuGetCamera(), nullptr);
  EXPECT_EQ(VxObjectGetCount(), 0u);
  EXPECT_EQ(VxMenuPointerGetMesh(), nullptr);
}

TEST_F(MenuInput, TheDemoMenuOpensShowsAndCloses) {
  ASSERT_TRUE(datakit::WriteDemoMenuFolder(dir_ + "/" + datakit::kDemoMenuFolder));
  // The demo folder was written directly to disk, so path lookups remembered from before must be
  // dropped for its files to be found.
  plat::PathCacheClear();
  const std::string folder = plat::SystemToEnginePath(dir_ + "/" + datakit::kDemoMenuFolder);
  VxMenuOpenParams p{};
  p.flags = vxMENUOPEN_BACKGROUND | vxMENUOPEN_START_FRAME;
  p.background = 0xFF102040;
  // A frame other than MAIN, which the earlier test shows to be the one opened without parameters,
  // so the check below proves the start frame was honoured.
  std::strcpy(p.startFrame, "FRAME_CONGRATULATIONS");
  ASSERT_EQ(VxMenuOpen(folder.c_str(), &p, nullptr), 1);
  EXPECT_NE(VxMenuFindFrame("MAIN"), nullptr);
  EXPECT_NE(VxMenuFindFrame("OPTIONS"), nullptr);
  EXPECT_EQ(VxMenuShownFrame(0), VxMenuFindFrame("FRAME_CONGRATULATIONS"));
  MenuBase* play = VxMenuFindWidget("PLAY");
  ASSERT_NE(play, nullptr);
  EXPECT_EQ(play->AppearTypeFrame, vxMENU_APPEAR_FADE);
  EXPECT_EQ(VxMenuFindWidget("RIG")->Hidden, 1u);
  VxLightFrame* sun = nullptr;
  EXPECT_EQ(VxLightGetSun(&sun), 1);
  EXPECT_NE(sun, nullptr);
  VxMenuCommand command{};
  EXPECT_EQ(VxMenuStep(&command), 1);
  ASSERT_EQ(VxMenuGoToFrame("MAIN", 1), 1);
  EXPECT_EQ(VxMenuStep(&command), 1);
  VxMenuClose();
  // Starts null and must still be null after the call, showing that closing the menu took its sun
  // away.
  VxLightFrame* none = nullptr;
  VxLightGetSun(&none);
  EXPECT_EQ(none, nullptr);
  FILE* f = std::fopen((dir_ + "/menu.bin").c_str(), "rb");
  EXPECT_NE(f, nullptr);
  if (f) std::fclose(f);
}

}  // namespace
