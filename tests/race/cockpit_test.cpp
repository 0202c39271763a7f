// The cockpit over the recording driver at 1024 x 768: the element protocol with a recording
// element type, the six built-in types (texts, sprite, clump placement, moving text, arrow,
// indicator gauges) with the demo overlays the data kit writes, and the 2D text table.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "engine/core/vxtimer.h"
#include "engine/graphics/vxcamera.h"
#include "engine/graphics/vxclump.h"
#include "engine/graphics/vxgeometry.h"
#include "engine/toolkits/text/vx25dfont.h"
#include "game/race/cockpit/ze2dtext.h"
#include "game/race/cockpit/zearrow.h"
#include "game/race/cockpit/zecockpit.h"
#include "game/shell/zegame.h"
#include "game/shell/zetime.h"
#include "platform/clock.h"
#include "tests/toolkits/render_fixture.h"
#include "tools/datakit/cockpitwriters.h"
#include "tools/datakit/racewriters.h"

namespace {

// Milliseconds the engine reads through FakeClock. SetUp puts it at 1000 and Tick moves it on, so
// time stands still between ticks and the fade and end times below can be checked exactly.
uint32_t gMs = 0;
uint32_t FakeClock(void*) { return gMs; }

// The recording driver answering a 1024 x 768 screen.
decltype(VxHLDriverFuncTable::GetState) gGetState = nullptr;
// Answers the screen size query itself and passes the rest, including a size query with a null
// out, to the recording driver's own GetState. The cockpit's 640 x 480 layout then scales by 1024
// / 640 = 768 / 480 = 1.6.
uint32_t Screen1024(VxDriverContext c, uint32_t id, void* out, void* out2) {
  if (id == vxDRVSTATE_SCREEN_SIZE && out) {
    static_cast<uint32_t*>(out)[0] = 1024;
    static_cast<uint32_t*>(out)[1] = 768;
    return 1;
  }
  return gGetState(c, id, out, out2);
}
uint32_t Fill1024(VxDriverDesc* d) {
  *d = testdrv::RecordingDriver::Descriptor("Screen1024");
  // The recording driver's entry has to be saved before it is replaced, or Screen1024 would call
  // itself for every other state.
  gGetState = d->table.GetState;
  d->table.GetState = Screen1024;
  return 1;
}

// ---- the recording element type ----

constexpr uint32_t kRecType = 100;
struct Rec {
  // Must stay the first member: Name and Recorder cast between ZeCockpitElement* and Rec*.
  ZeCockpitElement header;
  int id;
  // What Recorder returns for a render message. 0 makes the manager destroy the element during
  // that drawing.
  uintptr_t renderAnswer;
};
std::vector<std::string> gLog;
// Static storage for the recorded elements, so Recorder allocates and frees nothing. The id given
// to AddRec is the slot, hence ids from 0 to 7.
Rec gRecs[8];
// Nonzero makes Recorder turn down a create message before it writes to the log, so
// ZeCockpitAddElement has to give null.
int gRefuse = 0;

// Id 0 is "A", 1 is "B" and so on. "-" stands for a message sent to the type with no element, such
// as uninit.
std::string Name(ZeCockpitElement* e) {
  return e ? std::string(1, char('A' + reinterpret_cast<Rec*>(e)->id)) : std::string("-");
}
// Indexed by the message number, so the order must match the zeCPTMSG values. It covers 0 to 10; a
// new message value needs an entry here before Recorder can log it.
const char* const kMessages[] = {"",     "open",    "close", "create", "destroy", "render",
                                 "tick", "preload", "reset", "init",   "uninit"};

// Logs the messages its type receives as "message element". Create is handled first because no
// element exists yet: the record is picked from the descriptor and its address is the answer,
// which the manager takes as the new element.
uintptr_t Recorder(ZeCockpitElement* e, uint32_t message, void* arg, uint32_t) {
  if (message == zeCPTMSG_CREATE) {
    const auto* d = static_cast<const ZeCockpitElementDesc*>(arg);
    if (gRefuse) return 0;
    // The descriptor's font field is borrowed to carry the slot number, which AddRec puts there.
    Rec* r = &gRecs[d->text.font];
    r->id = int(d->text.font);
    r->renderAnswer = 1;
    gLog.push_back("create " + Name(&r->header));
    return reinterpret_cast<uintptr_t>(r);
  }
  gLog.push_back(std::string(kMessages[message]) + " " + Name(e));
  if (message == zeCPTMSG_RENDER) return reinterpret_cast<Rec*>(e)->renderAnswer;
  return 1;
}
// Logs in the same list as Recorder, so a test can see where the owner's callback falls relative
// to the type's tick.
uint32_t RecCallback(ZeCockpitElement* e, uint32_t) {
  gLog.push_back("cb " + Name(e));
  return 1;
}

class Cockpit : public rendertest::Render {
 protected:
  void SetUp() override {
    gMs = 1000;
    // Installed before the base SetUp, so whatever reads the clock while the engine starts already
    // gets the fake time.
    plat::ClockSetSource(FakeClock, nullptr);
    Render::SetUp();
    // A fatal assertion in the base SetUp returns from that function alone; without this check the
    // setup would go on with a half-started engine.
    if (HasFatalFailure()) return;
    ASSERT_TRUE(datakit::WriteRaceCommon(dir_));
    // The overlay folder goes to the front of the search path once its files are written, and the
    // path cache is cleared afterwards so that lookups see them.
    ASSERT_EQ(VxPathAdd(EnginePath("DATA/OVERLAYS/COM").c_str(), vxPATH_INSERT_FIRST), 1);
    plat::PathCacheClear();
    ASSERT_EQ(ZeTimeSystemOpen(), 1);
    ASSERT_EQ(Vx25TextSystemOpen(zeRENDERPRIORITY_COCKPIT), 1);
    ASSERT_EQ(ZeCockpitSystemOpen(), 1);
    camera_ = VxCameraObjectCreate(VxCameraObjectGetTypeId(), nullptr);
    ASSERT_NE(camera_, nullptr);
    VxCameraViewport vp{0, 0, 1024, 768};
    VxObjectSend(&camera_->header, vxOBJMSG_CAMERA_SET_VIEWPORT, reinterpret_cast<uintptr_t>(&vp),
                 0);
    VxCameraObjectSetActive(camera_, 1);
    // Comes last, as it needs the cockpit system open and a camera to draw through.
    ASSERT_EQ(ZeCockpitSystemInitialize(camera_), 1);
    // The log and the refusal flag are globals that outlive a test, so they are put back here.
    gLog.clear();
    gRefuse = 0;
  }
  void TearDown() override {
    // The base teardown runs first, still on the fake clock; the normal source returns after it.
    Render::TearDown();
    plat::ClockSetSource(nullptr, nullptr);
  }
  void RegisterDrivers() override { ASSERT_EQ(VxDriverManagerRegisterStaticDriver(Fill1024), 1); }
  // Also runs after tests that have closed or uninitialised parts themselves, so these calls must
  // bear being repeated. The cockpit and its elements go before the text system and the clumps
  // they draw with.
  void CloseToolkits() override {
    ZeArrowSystemClose();
    ZeCockpitSystemUninitialize();
    Ze2DTextSystemClose();
    ZeCockpitSystemClose();
    // A test that stops at a failed assertion may leave its wrapper installed; it must not reach
    // the next test.
    ZeCockpitSetTypeWrapper(nullptr);
    Vx25TextSystemClose();
    for (VxClump*& c : clumps_) VxClumpDestroy(&c);
    clumps_.clear();
    ZeTimeSystemClose();
    VxTimerSetCallback(nullptr);
  }

  VxObject* Object() const { return ZeCockpitGetObject(); }
  // One engine frame of ms: the clock, then the cockpit's update.
  void Tick(uint32_t ms = 0) {
    // The fake time moves first, then the engine timer picks it up, then the cockpit updates with
    // the new time. Tick() with no argument runs an update in which no time passes. Nothing is
    // drawn here.
    gMs += ms;
    VxTimerUpdate();
    VxObjectSend(Object(), vxOBJMSG_UPDATE, 0, 0);
  }
  // The camera's drawing of a frame (the cockpit after the world).
  void Draw() {
    // Emptied first, so the batches a test looks at belong to the last drawing alone. Letters
    // queued in the text system are not touched; tests use Vx25TextBegin for those.
    recorder.batches.clear();
    VxCameraObjectRenderAll(driver, 0);
  }
  std::set<uint32_t> Priorities() const {
    std::set<uint32_t> p;
    for (const auto& b : recorder.batches) p.insert(b.desc.priority);
    return p;
  }
  // Gives null when the type refuses or there is no cockpit object. Pass a null callback to keep
  // the "cb" lines out of the log.
  ZeCockpitElement* AddRec(int id, ZeCockpitCallback cb = RecCallback) {
    ZeCockpitElementDesc d{};
    d.type = kRecType;
    d.callback = cb;
    d.text.font = uint32_t(id);
    return ZeCockpitAddElement(&d);
  }
  void PlaceCamera(float yaw, VxVector at) {
    VxCameraTransform t{};
    t.size = sizeof t;
    t.command = vxCAMERA_SET_MATRIX;
    VxMatrixSetIdentity(&t.matrix);
    VxMatrixRotateY(&t.matrix, yaw, vxCOMBINE_REPLACE);
    // Written after the rotation, which is combined in replace mode, so the position stands
    // whatever that does to the matrix.
    t.matrix.pos = at;
    VxObjectSend(&camera_->header, vxOBJMSG_CAMERA_TRANSFORM, t.command,
                 reinterpret_cast<uintptr_t>(&t));
  }
  // Writes the gauge as a clump file and loads it back. The fixture owns the clump and destroys it
  // in CloseToolkits, so tests must not. A test that loads several gauges gives each its own file
  // name.
  VxClump* LoadGauge(const datakit::GaugeLayout& layout, const std::string& name = "gauge.ob") {
    Put(name, datakit::ClumpFile(datakit::GaugeClumpFile(layout)));
    VxClump* c = VxClumpLoad(EnginePath(name).c_str());
    if (c) clumps_.push_back(c);
    return c;
  }
  ZeCptIndicator* AddIndicator(VxClump* clump, ZeCockpitCallback cb = nullptr) {
    ZeCockpitElementDesc d{};
    d.type = zeCPT_INDICATOR;
    d.callback = cb;
    // The last two values are the lit and unlit opacities; the indicator test reads them back from
    // the two looks as 1.0 and 0.4.
    d.indicator = {clump, 100, 100, 50, 1.0f, 0.4f};
    return reinterpret_cast<ZeCptIndicator*>(ZeCockpitAddElement(&d));
  }
  // A letter is a quad of four vertices, so "AB" counts 8 / 4 = 2. A space has its quad too: "LAP
  // 1" counts 5.
  static uint32_t QueuedLetters() {
    uint32_t n = 0;
    for (uint32_t i = 0; i < vx25TEXT_BATCHES; ++i)
      if (const VxImmMesh* b = Vx25TextGetBatch(i)) n += b->vertexCount / 4;
    return n;
  }

  VxCameraObject* camera_ = nullptr;
  std::vector<VxClump*> clumps_;
};

// ---- the manager ----

std::vector<uint32_t> gOpened;
// When set, Wrap hands this handler to the manager in place of the moving text's own.
ZeCockpitHandler gFailType = nullptr;
// Notes the type before choosing the handler, so a type that then fails to open is in the list as
// well.
ZeCockpitHandler Wrap(uint32_t type, ZeCockpitHandler handler) {
  gOpened.push_back(type);
  if (type == zeCPT_MOVING_TEXT && gFailType) return gFailType;
  return handler;
}

TEST_F(Cockpit, TypesOpenInTheirOrderAndAFailingOpenStopsThere) {
  ZeCockpitSystemClose();
  ZeCockpitSetTypeWrapper(Wrap);
  gOpened.clear();
  ASSERT_EQ(ZeCockpitSystemOpen(), 1);
  // Types 4 and 3 are swapped against their numbers. The moving text is type 4, so the failing
  // open below comes third, with two types already open.
  EXPECT_EQ(gOpened, (std::vector<uint32_t>{1, 2, 4, 3, 5, 6}));
  ZeCockpitSystemClose();

  // Counted while the system is closed, as the level a failed open has to return to.
  const uint32_t pools = VxMemManagerGetPoolCount();
  gFailType = [](ZeCockpitElement*, uint32_t message, void*, uint32_t) -> uintptr_t {
    // Refuses the open message and agrees to the others, so the open itself is the sole cause of
    // the failure.
    return message == zeCPTMSG_OPEN ? 0 : 1;
  };
  gOpened.clear();
  EXPECT_EQ(ZeCockpitSystemOpen(), 0);
  EXPECT_EQ(gOpened, (std::vector<uint32_t>{1, 2, 4}));
  EXPECT_TRUE(Logged("Cockpit: element type 4 does not open"));
  EXPECT_EQ(VxMemManagerGetPoolCount(), pools) << "the opened types close again";
  // After a failed open the system counts as closed, and initialising it is refused.
  EXPECT_EQ(ZeCockpitSystemInitialize(camera_), 0);
  gFailType = nullptr;
  ZeCockpitSetTypeWrapper(nullptr);
  // A failed open must leave nothing behind that blocks a later one.
  EXPECT_EQ(ZeCockpitSystemOpen(), 1);
}

TEST_F(Cockpit, ElementsDrawNewestFirstTickAlwaysAndGoWhenTheyAnswerNoToRender) {
  ASSERT_EQ(ZeCockpitRegisterElementType(kRecType, Recorder), 1);
  ZeCockpitElement* a = AddRec(0);
  ZeCockpitElement* b = AddRec(1);
  ASSERT_NE(AddRec(2), nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(a->visible, 1u);
  gRecs[1].renderAnswer = 0;
  gLog.clear();
  Draw();
  Tick();
  // The drawing and the update both walk from the newest element to the oldest. B is destroyed in
  // the middle of the drawing walk, right after its answer, yet A is still reached; the update no
  // longer meets B. For each element the owner's callback runs before the tick, so values it sets
  // count in the same frame.
  EXPECT_EQ(gLog, (std::vector<std::string>{"render C", "render B", "destroy B", "render A", "cb C",
                                            "tick C", "cb A", "tick A"}));

  // Paused: nothing drawn, the callbacks and ticks run on.
  ZeCockpitSetActive(0);
  gLog.clear();
  Draw();
  Tick();
  EXPECT_EQ(gLog, (std::vector<std::string>{"cb C", "tick C", "cb A", "tick A"}));
  ZeCockpitSetActive(1);

  // Hidden (only the word 1 shows): ticked, not drawn; shown again, drawn.
  for (uint32_t hidden : {0u, 2u}) {
    ZeCockpitShowElement(a, hidden);
    gLog.clear();
    Draw();
    Tick();
    EXPECT_EQ(gLog, (std::vector<std::string>{"render C", "cb C", "tick C", "cb A", "tick A"}))
        << hidden;
  }
  VxObjectSend(Object(), zeMSG_PRELOAD, 0, 0);
  VxObjectSend(Object(), zeMSG_RESET, 0, 0);
  ZeCockpitShowElement(a, 1);
  gLog.clear();
  Draw();
  EXPECT_EQ(gLog, (std::vector<std::string>{"render C", "render A"}));

  // Unknown types and refusals give null and leave the list alone.
  ZeCockpitElementDesc unknown{};
  unknown.type = 77;
  EXPECT_EQ(ZeCockpitAddElement(&unknown), nullptr);
  gRefuse = 1;
  EXPECT_EQ(AddRec(3), nullptr);
  gLog.clear();
  ASSERT_EQ(ZeCockpitSystemUninitialize(), 1);
  // The type hears uninit first, while its elements still exist; then the remaining ones are
  // destroyed, newest first. B is missing because it went during the drawing.
  EXPECT_EQ(gLog, (std::vector<std::string>{"uninit -", "destroy C", "destroy A"}));
  EXPECT_EQ(ZeCockpitGetObject(), nullptr);
  EXPECT_EQ(AddRec(4), nullptr) << "no cockpit object";
  // CloseToolkits relies on this answer when a test has already uninitialised the cockpit.
  EXPECT_EQ(ZeCockpitSystemUninitialize(), 1) << "without an initialise";
}

TEST_F(Cockpit, PreloadAndResetReachEveryElementAndRemovalClearsThePointer) {
  ASSERT_EQ(ZeCockpitRegisterElementType(kRecType, Recorder), 1);
  ZeCockpitElement* a = AddRec(0, nullptr);
  ZeCockpitElement* b = AddRec(1, nullptr);
  // Hiding stops the drawing alone: the hidden element must still get preload and reset.
  ZeCockpitShowElement(b, 0);
  gLog.clear();
  VxObjectSend(Object(), zeMSG_PRELOAD, 0, 0);
  VxObjectSend(Object(), zeMSG_RESET, 0, 0);
  EXPECT_EQ(gLog, (std::vector<std::string>{"preload B", "preload A", "reset B", "reset A"}));
  gLog.clear();
  // Takes the address of the pointer so that it can null the owner's copy, which would otherwise
  // dangle.
  EXPECT_EQ(ZeCockpitRemoveElement(&b), 1);
  EXPECT_EQ(b, nullptr);
  Tick();
  EXPECT_EQ(gLog, (std::vector<std::string>{"destroy B", "tick A"}));
  ZeCockpitRemoveElement(&a);
}

// ---- texts ----

TEST_F(Cockpit, TheTextTableDrawsItsFontsOnlyAndATextAppearsWhenItsOwnerFillsIt) {
  ASSERT_EQ(Ze2DTextSystemOpen(), 1);
  ASSERT_NE(Ze2DTextFind(1), nullptr);
  EXPECT_EQ(Ze2DTextFind(7), nullptr);
  const float pos[2] = {100, 100}, scale[2] = {1, 1};
  Vx25TextBegin();
  // An unknown font still answers 1; the letter count shows that nothing was drawn.
  EXPECT_EQ(Ze2DTextDraw("AB", pos, scale, 0, 7), 1);
  EXPECT_EQ(QueuedLetters(), 0u) << "a font id without entry draws nothing";
  EXPECT_EQ(Ze2DTextDraw("AB", pos, scale, 0, 1), 1);
  EXPECT_EQ(QueuedLetters(), 2u);

  ZeCockpitElementDesc d{};
  d.type = zeCPT_TEXT;
  d.y = 50;
  d.x = 60;
  d.text.font = 1;
  d.text.flags = 0x12;
  d.text.scaleY = 1.0f;
  d.text.scaleX = 2.0f;
  // Static because the callback is a plain function pointer and its lambda can't capture. The line
  // below resets it, since the initialiser runs once per process and not once per run of the test.
  static int filled = 0;
  filled = 0;
  d.callback = [](ZeCockpitElement* e, uint32_t) -> uint32_t {
    if (filled) std::snprintf(reinterpret_cast<ZeCptText*>(e)->text, zeCPT_TEXT_SIZE, "LAP 1");
    return 1;
  };
  auto* t = reinterpret_cast<ZeCptText*>(ZeCockpitAddElement(&d));
  ASSERT_NE(t, nullptr);
  EXPECT_FLOAT_EQ(t->scaleY, 1.6f);  // 768 / 480
  EXPECT_FLOAT_EQ(t->scaleX, 3.2f);  // 1024 / 640
  // Starts the letter count again from 0, dropping the two letters of "AB".
  Vx25TextBegin();
  Tick();
  Draw();
  EXPECT_EQ(QueuedLetters(), 0u) << "an empty text draws nothing";
  filled = 1;
  Tick();
  Draw();
  EXPECT_EQ(QueuedLetters(), 5u);
  EXPECT_TRUE(Priorities().count(zeRENDERPRIORITY_COCKPIT)) << "the letter batch";
}

uint32_t gEnded = 0;
ZeCockpitElement* gEndedElement = nullptr;
// Keeps the element's address for comparing, not for reading: the element may be gone when a test
// looks.
uint32_t CountEnd(ZeCockpitElement* e, uint32_t, uint32_t) {
  ++gEnded;
  gEndedElement = e;
  return 1;
}

// A text going from y 100, x 200 at scale 1 to y 300, x 400 at scale 3. The duration is in
// milliseconds.
ZeCockpitElementDesc MovingText(uint32_t duration) {
  ZeCockpitElementDesc d{};
  d.type = zeCPT_MOVING_TEXT;
  d.y = 100;
  d.x = 200;
  d.movingText.font = 1;
  std::snprintf(d.movingText.text, zeCPT_TEXT_SIZE, "GO");
  d.movingText.startScaleY = d.movingText.startScaleX = 1.0f;
  d.movingText.endY = 300;
  d.movingText.endX = 400;
  d.movingText.endScaleY = d.movingText.endScaleX = 3.0f;
  d.movingText.duration = duration;
  d.movingText.end = CountEnd;
  return d;
}

TEST_F(Cockpit, AMovingTextEndsOnTheFirstDrawAfterItsTimeAndTellsItsOwnerOnce) {
  ASSERT_EQ(Ze2DTextSystemOpen(), 1);
  gEnded = 0;
  const ZeCockpitElementDesc d = MovingText(846);
  auto* t = reinterpret_cast<ZeCptMovingText*>(ZeCockpitAddElement(&d));
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->start, ZeTimeGetTime());
  // It reaches the end position at T: start + coefficient x T x T / 2.
  EXPECT_NEAR(100 + t->positionCoefY * 846.0f * 846.0f * 0.5f, 300.0f, 1e-3);
  // The growth is the difference of the descriptor's scales, 3.0 - 1.0 = 2.0, without the screen
  // factor of 1.6. It is added to the scaled start of 1.6, so the last scale is 3.6.
  EXPECT_NEAR(1.6f + t->scaleCoefY * 846.0f * 846.0f * 0.5f, 1.6f + 2.0f, 1e-5);
  // The elapsed time now equals the duration, and the text is still drawn. It ends when the
  // elapsed time is greater, at 847 ms, and the drawing is what notices it, not the tick.
  Tick(846);
  Vx25TextBegin();
  Draw();
  EXPECT_EQ(gEnded, 0u);
  EXPECT_EQ(QueuedLetters(), 2u);
  Tick(1);
  Draw();
  EXPECT_EQ(gEnded, 1u);
  EXPECT_EQ(gEndedElement, &t->header);
  Tick(1);
  Draw();
  // The element has already ended, so neither a further frame nor the uninitialise may call its
  // owner again.
  ZeCockpitSystemUninitialize();
  EXPECT_EQ(gEnded, 1u);

  // Removed by its owner: the callback runs too.
  ASSERT_EQ(ZeCockpitSystemInitialize(camera_), 1);
  ZeCockpitElement* e = ZeCockpitAddElement(&d);
  ASSERT_NE(e, nullptr);
  ZeCockpitRemoveElement(&e);
  EXPECT_EQ(gEnded, 2u);
}

TEST_F(Cockpit, AMovingTextOfNoTimeTakesAMillisecond) {
  gEnded = 0;
  const ZeCockpitElementDesc d = MovingText(0);
  auto* t = reinterpret_cast<ZeCptMovingText*>(ZeCockpitAddElement(&d));
  ASSERT_NE(t, nullptr);
  // The coefficients divide by the square of the duration, so a duration of 0 taken as it is would
  // make them infinite.
  EXPECT_TRUE(std::isfinite(t->positionCoefY) && std::isfinite(t->scaleCoefX));
  Draw();
  EXPECT_EQ(gEnded, 0u);
  // With the duration taken as 1 ms, 2 ms is the first whole value past it; at 1 ms the text would
  // still be drawn.
  Tick(2);
  Draw();
  EXPECT_EQ(gEnded, 1u);
}

// ---- indicators ----

struct LitRow {
  // The gauge's reading, where 1.0 lights the whole scale. Some rows go outside 0 to 1 to test the
  // clamping.
  float value;
  uint32_t lit;
};

float gValue = 0.0f;
// Runs as the owner's callback, ahead of the type's tick, so the value set here is shown by the
// same Tick.
uint32_t SetValue(ZeCockpitElement* e, uint32_t) {
  reinterpret_cast<ZeCptIndicator*>(e)->value = gValue;
  return 1;
}

// The material a segment shows now, or null where the gauge has no geometry for that number.
VxMaterial* Look(const ZeCptIndicator* ind, uint32_t segment) {
  return ind->geometries[segment] ? ind->geometries[segment]->meshes[0].material : nullptr;
}

TEST_F(Cockpit, AnIndicatorLightsItsSegmentsInOrderAndChangesOnlyThoseBetween) {
  VxClump* clump = LoadGauge(datakit::CockpitGauge("smeter"));
  ASSERT_NE(clump, nullptr);
  ZeCptIndicator* ind = AddIndicator(clump, SetValue);
  ASSERT_NE(ind, nullptr);
  ASSERT_EQ(ind->count, 10u);
  EXPECT_STREQ(ind->unlit->name, "default");
  EXPECT_STREQ(ind->lit->name, "smeter_lit");
  EXPECT_FLOAT_EQ(ind->lit->opacity, 1.0f);
  EXPECT_FLOAT_EQ(ind->unlit->opacity, 0.4f);
  for (uint32_t i = 0; i < 10; ++i) {
    ASSERT_NE(ind->geometries[i], nullptr) << i;
    EXPECT_EQ(Look(ind, i), ind->unlit) << "every segment starts in the default look";
    EXPECT_EQ(ind->geometries[i]->meshes[0].renderPriority, zeRENDERPRIORITY_INDICATOR);
  }
  // The value times ten segments, rounded to the nearest with halves going up, then kept within 0
  // to 10: 0.44 gives 4.4 and lights 4, 0.46 gives 4.6 and lights 5, 0.05 gives 0.5 and lights 1.
  // The rows rise and fall, so segments are both lit and put out.
  const LitRow rows[] = {{0.44f, 4}, {0.46f, 5}, {1.3f, 10}, {0.0f, 0}, {-0.5f, 0}, {0.05f, 1}};
  for (const LitRow& r : rows) {
    gValue = r.value;
    Tick();
    EXPECT_EQ(ind->litCount, r.lit) << r.value;
    for (uint32_t i = 0; i < 10; ++i)
      EXPECT_EQ(Look(ind, i), i < r.lit ? ind->lit : ind->unlit) << r.value << " segment " << i;
  }

  // From 4 to 5 only segment 4 changes: a segment below keeps whatever it shows.
  gValue = 0.44f;
  Tick();
  VxMesh& first = ind->geometries[0]->meshes[0];
  VxMaterial* marked = ind->unlit;
  // The mesh owns a reference to its material. The new one needs its own before it is put in, and
  // the old one's is released below; otherwise the counts would be wrong when the clump is
  // destroyed.
  VxMaterialAddRef(marked);
  VxMaterial* old = first.material;
  first.material = marked;
  VxMaterialDestroy(&old);
  gValue = 0.46f;
  Tick();
  // Segment 0 lies below the lit count of 5, so repainting the whole gauge would have lit it.
  // Still showing the unlit look proves that the tick changed segment 4 alone.
  EXPECT_EQ(Look(ind, 0), ind->unlit);
  EXPECT_EQ(Look(ind, 4), ind->lit);
  EXPECT_EQ(Look(ind, 5), ind->unlit);
}

TEST_F(Cockpit, IndicatorFramesThatAreNoSegmentNumbersAreSkipped) {
  datakit::GaugeLayout layout = datakit::CockpitGauge("accel");
  layout.frames[3] = "dial";
  layout.frames[8] = "12";  // past the ten geometry frames
  VxClump* clump = LoadGauge(layout);
  ASSERT_NE(clump, nullptr);
  ZeCptIndicator* ind = AddIndicator(clump, SetValue);
  ASSERT_NE(ind, nullptr);
  EXPECT_TRUE(Logged("Cockpit indicator: frame 'dial' is not a segment number"));
  EXPECT_TRUE(Logged("Cockpit indicator: frame '12' is not a segment number"));
  // A skipped frame leaves a null slot in the array, which code walking the segments has to check
  // for.
  EXPECT_EQ(ind->geometries[3], nullptr);
  EXPECT_EQ(ind->geometries[8], nullptr);
  gValue = 1.0f;
  Tick();
  // The count still covers the full ten: empty slots are passed over while lighting, and the
  // segments above them light as usual.
  EXPECT_EQ(ind->litCount, 10u);
  EXPECT_EQ(Look(ind, 9), ind->lit);
}

TEST_F(Cockpit, AnIndicatorWithoutBothLooksIsRefused) {
  datakit::GaugeLayout noLit = datakit::CockpitGauge("smeter");
  noLit.litLook.clear();
  datakit::GaugeLayout noDefault = datakit::CockpitGauge("smeter");
  noDefault.defaultLook = false;
  int n = 0;
  for (const datakit::GaugeLayout& layout : {noLit, noDefault}) {
    VxClump* clump = LoadGauge(layout, "look" + std::to_string(n++) + ".ob");
    ASSERT_NE(clump, nullptr);
    // Counted after the clump is loaded, so a difference could come from the refused element
    // alone. A refusal must give back whatever it had taken.
    const uint32_t units = VxMemGetUnitCount();
    EXPECT_EQ(AddIndicator(clump), nullptr);
    EXPECT_EQ(VxMemGetUnitCount(), units);
  }
  EXPECT_TRUE(Logged("Cockpit indicator: the clump lacks the lit or the \"default\" look"));
}

// ---- placement ----

TEST_F(Cockpit, AClumpElementIsCentredOnItsScaledPointAndASpriteOnItsHeaderPoint) {
  // A turned and moved camera, so that a placement worked out in world axes instead of the
  // camera's would miss the expected point.
  PlaceCamera(0.7f, {5, 2, -3});
  VxClump* clump = LoadGauge(datakit::CockpitGauge("smeter"));
  ASSERT_NE(clump, nullptr);
  ZeCockpitElementDesc d{};
  d.type = zeCPT_CLUMP;
  // In 640 x 480 units, x before y. The factor 1.6 turns 535 into 856, 390 into 624 and the size
  // 100 into 160 pixels.
  d.clump = {clump, 535, 390, 100};
  ASSERT_NE(ZeCockpitAddElement(&d), nullptr);

  VxMaterial* m = VxMaterialCreate();
  ASSERT_NE(m, nullptr);
  ZeCockpitElementDesc s{};
  s.type = zeCPT_SPRITE;
  s.y = 100;
  s.x = 200;
  s.sprite = {10, 20, m};
  ASSERT_NE(ZeCockpitAddElement(&s), nullptr);
  VxMaterialDestroy(&m);  // the element holds its own reference
  Draw();

  const VxMatrix& w = clump->root->world;
  float x = 0, y = 0;
  ASSERT_EQ(VxCameraProjectPoint(camera_->frame, &w.pos, &x, &y), 1);
  EXPECT_NEAR(x, 856.0f, 0.02f);
  EXPECT_NEAR(y, 624.0f, 0.02f);
  const VxCameraData* data = VxCameraGetData(camera_->frame);
  // The clump sits just behind the near plane. A size in pixels becomes a world size at that
  // distance by multiplying by the distance and dividing by the projection scale; the lengths of
  // the matrix rows must equal it.
  const float dist = data->nearDist + 0.1f;
  const float scale = 160.0f * dist / data->projectionScale;
  const VxVector rows[3] = {w.right, w.up, w.at};
  for (const VxVector& r : rows)
    EXPECT_NEAR(std::sqrt(r.x * r.x + r.y * r.y + r.z * r.z), scale, 1e-6);

  // The quad: (x -+ w, y -+ h) with the half sizes scaled to 1024 x 768.
  std::set<std::pair<float, float>> corners;
  for (const auto& b : recorder.batches)
    if (b.desc.priority == zeRENDERPRIORITY_COCKPIT)
      for (size_t i = 0; i + 2 < b.positions.size(); i += 3)
        corners.insert({b.positions[i], b.positions[i + 1]});
  // The header point x 200, y 100 is used as it is, while the half sizes are scaled: 20 x 1.6 = 32
  // gives 168 and 232, and 10 x 1.6 = 16 gives 84 and 116. The set folds corners shared by the
  // quad's triangles.
  const std::set<std::pair<float, float>> expected = {{168, 84}, {232, 84}, {168, 116}, {232, 116}};
  EXPECT_EQ(corners, expected);
}

// ---- the arrow ----

TEST_F(Cockpit, TheArrowFadesOverTwoSecondsFromWhereItIs) {
  ASSERT_EQ(ZeArrowSystemOpen(), 1);
  const ZeArrowState* a = ZeArrowGetState();
  ASSERT_NE(a->clump, nullptr);
  ASSERT_GT(a->materialCount, 0u);
  EXPECT_EQ(a->on, 0u);
  const auto opacity = [a] { return a->materials[0]->opacity; };
  const VxVector dir{1, 0, 0};
  ZeArrowSetDirection(&dir);

  ZeArrowShow(1, 1);
  const uint32_t started = a->fadeStart;
  Tick(500);
  ZeArrowShow(1, 1);
  EXPECT_EQ(a->fadeStart, started) << "a second show does not restart the fade";
  Draw();
  // The fade in starts at 0.1 and has 0.9 to go; 500 of 2000 ms is a quarter, which gives 0.325.
  EXPECT_FLOAT_EQ(opacity(), 0.1f + 0.9f * 0.25f);
  EXPECT_TRUE(Priorities().count(zeRENDERPRIORITY_COCKPIT_ARROW));
  // Centred, at height 120 of 480.
  float x = 0, y = 0;
  ASSERT_EQ(VxCameraProjectPoint(camera_->frame, &a->clump->root->world.pos, &x, &y), 1);
  EXPECT_NEAR(x, 512.0f, 0.05f);
  EXPECT_NEAR(y, 192.0f, 0.05f);

  ZeArrowShow(0, 1);  // fades out from the 0.325 it shows
  // The arrow counts as off at once, but it is drawn until the fade is over, so both words matter
  // when asking whether it shows.
  EXPECT_EQ(a->on, 0u);
  EXPECT_EQ(a->fading, 1u);
  Tick(1000);
  Draw();
  // Half of the two seconds has passed, so half of the 0.325 is left: 0.1625.
  EXPECT_FLOAT_EQ(opacity(), 0.325f - 0.325f * 0.5f);
  Tick(1000);
  Draw();
  EXPECT_FLOAT_EQ(opacity(), 0.0f);
  EXPECT_EQ(a->fading, 0u);
  Tick(10);
  Draw();
  EXPECT_FALSE(Priorities().count(zeRENDERPRIORITY_COCKPIT_ARROW)) << "off and faded";

  // A whole fade in takes 2 s; without fade it switches and keeps its opacity.
  ZeArrowShow(1, 1);
  Tick(1999);
  Draw();
  EXPECT_EQ(a->fading, 1u);
  // The fade is complete at exactly 2000 ms, unlike the moving text, which lasts until its
  // duration has been passed.
  Tick(1);
  Draw();
  EXPECT_EQ(a->fading, 0u);
  EXPECT_FLOAT_EQ(opacity(), 1.0f);
  ZeArrowShow(0, 0);
  EXPECT_EQ(a->on + a->fading, 0u);
  ZeArrowShow(1, 0);
  EXPECT_EQ(a->on, 1u);
  EXPECT_EQ(a->fading, 0u);
  EXPECT_FLOAT_EQ(opacity(), 1.0f);
  ZeArrowShow(1, 1);
  // A reset in the middle of a fade clears both words, so the arrow vanishes at once instead of
  // fading out.
  VxObjectSend(Object(), zeMSG_RESET, 0, 0);
  EXPECT_EQ(a->on + a->fading, 0u);
  Draw();
  EXPECT_FALSE(Priorities().count(zeRENDERPRIORITY_COCKPIT_ARROW));
  ZeArrowSystemClose();
  // The state can still be asked for after the close; its null clump is the sign that there is no
  // arrow.
  EXPECT_EQ(ZeArrowGetState()->clump, nullptr);
}

TEST_F(Cockpit, WithoutItsModelThereIsNoArrow) {
  ASSERT_EQ(std::remove((dir_ + "/DATA/OVERLAYS/COM/arrow.ob").c_str()), 0);
  // The path cache may still know the removed file, so it has to be cleared before the open looks
  // for it.
  plat::PathCacheClear();
  EXPECT_EQ(ZeArrowSystemOpen(), 0);
  EXPECT_TRUE(Logged("Cockpit arrow: 'arrow.ob' cannot be loaded"));
  // Showing the arrow without its model still answers 1 and does nothing, so callers need not know
  // whether it was loaded.
  EXPECT_EQ(ZeArrowShow(1, 1), 1);
  Draw();
  EXPECT_FALSE(Priorities().count(zeRENDERPRIORITY_COCKPIT_ARROW));
}

TEST_F(Cockpit, EachKindDrawsAtItsPriorityWithTheDepthTestOff) {
  ASSERT_EQ(Ze2DTextSystemOpen(), 1);
  ASSERT_EQ(ZeArrowSystemOpen(), 1);
  ZeArrowShow(1, 0);
  VxClump* clump = LoadGauge(datakit::CockpitGauge("accel"));
  ASSERT_NE(clump, nullptr);
  ASSERT_NE(AddIndicator(clump), nullptr);
  VxMaterial* m = VxMaterialCreate();
  ZeCockpitElementDesc s{};
  s.type = zeCPT_SPRITE;
  s.y = s.x = 50;
  s.sprite = {10, 10, m};
  ASSERT_NE(ZeCockpitAddElement(&s), nullptr);
  VxMaterialDestroy(&m);
  ZeCockpitElementDesc t{};
  t.type = zeCPT_TEXT;
  t.y = t.x = 300;
  t.text.font = 1;
  std::snprintf(t.text.text, zeCPT_TEXT_SIZE, "SPEED");
  t.text.scaleY = t.text.scaleX = 1;
  ASSERT_NE(ZeCockpitAddElement(&t), nullptr);
  // A value other than vxCMP_ALWAYS, so that the restored setting can be told from the one the
  // cockpit uses.
  uint32_t compare = 4;
  ASSERT_EQ(VxHLDSetRenderState(driver, vxRS_DEPTH_COMPARE, &compare), 1);
  // Drops the call just made, so the list below holds the depth changes of the drawing alone.
  recorder.calls.clear();
  Draw();
  std::vector<uint64_t> depth;
  for (const auto& c : recorder.calls)
    if (c.entry == "SetRenderState" && !c.args.empty() && c.args[0] == vxRS_DEPTH_COMPARE)
      depth.push_back(c.args[1]);
  // Exactly two changes: one bracket around the whole cockpit rather than a switch for each
  // element, and the second puts back the value found before, not a fixed default.
  EXPECT_EQ(depth, (std::vector<uint64_t>{vxCMP_ALWAYS, 4})) << "off around the cockpit";
  const std::set<uint32_t> p = Priorities();
  for (uint32_t want :
       {zeRENDERPRIORITY_COCKPIT, zeRENDERPRIORITY_COCKPIT_ARROW, zeRENDERPRIORITY_INDICATOR})
    EXPECT_TRUE(p.count(want)) << std::hex << want;
  uint32_t after = 0;
  ASSERT_EQ(VxHLDGetRenderState(driver, vxRS_DEPTH_COMPARE, &after), 1);
  EXPECT_EQ(after, compare) << "the depth test is back";
}

}  // namespace
