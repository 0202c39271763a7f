// 3D text objects over the object runtime and an engine clock the test sets: the clump and
// text frame they build and place, the fades and the drift by elapsed time, the lifetime with
// and without a keep callback (duration 0 included), and the turn towards a camera.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "engine/runtime/objects/vxcameraobj.h"
#include "engine/runtime/objects/vxlandscape.h"
#include "engine/toolkits/text/vx3dtextobj.h"
#include "tests/toolkits/text/font_fixture.h"

namespace {

using fonttest::Block;

std::vector<VxObject*>* g_placed = nullptr;
uint32_t PlacingLandscape(VxObject*, uint32_t message, uintptr_t arg1, uintptr_t) {
  if (message == vxOBJMSG_LANDSCAPE_PLACE && g_placed)
    g_placed->push_back(reinterpret_cast<VxObject*>(arg1));
  return 0;
}

struct KeepLog {
  uint32_t answer = 1;
  uint32_t calls = 0;
  VxObject* object = nullptr;
  uint32_t a = 0, b = 0;
} g_keep;
uint32_t KeepIt(VxObject* object, uint32_t a, uint32_t b) {
  ++g_keep.calls;
  g_keep.object = object;
  g_keep.a = a;
  g_keep.b = b;
  return g_keep.answer;
}

class TextObjects : public fonttest::Fonts {
 protected:
  void SetUp() override {
    Fonts::SetUp();
    g_placed = &placed;
    g_keep = KeepLog{};
    ASSERT_EQ(VxTieSystemOpen(), 1);
    ASSERT_EQ(VxObjectSystemOpen(), 1);
    ASSERT_EQ(VxMovedClumpsOpen(), 1);
    ASSERT_EQ(VxCameraObjectSystemOpen(), 1);
    ASSERT_EQ(VxLandscapeSystemOpen(PlacingLandscape), 1);
    ASSERT_EQ(VxLandscapeCreate(nullptr, nullptr), 1);
    ASSERT_EQ(Vx3DTextObjectSystemStart(), 1);
    ASSERT_EQ(Vx3DTextObjectSystemStart(), 1);  // once registered, a second start adds nothing
    font = Font3D({Block("LETTER A", 1), Block("LETTER B", 2)});
    ASSERT_NE(font, nullptr);
    VxTimerSetTime(1000);
    desc = Vx3DTextObjectDesc{};
    desc.duration = 100;
    VxMatrixSetIdentity(&desc.placement);
    desc.placement.pos = {1, 2, 3};
    desc.layoutFlags = 16 | 1;
    std::strcpy(desc.text, "AB");
    desc.font = font;
    for (int k = 0; k < 3; ++k) desc.startScale[k] = desc.endScale[k] = 1.0f;
    desc.startOpacity = desc.endOpacity = 1.0f;
  }
  void TearDown() override {
    VxLandscapeSystemClose();
    VxCameraObjectSystemClose();
    VxMovedClumpsClose();
    VxObjectSystemClose();
    VxTieSystemClose();
    Vx3DFontRelease(&font);
    g_placed = nullptr;
    VxLListSystemClose();
    VxLListSystemOpen();
    Fonts::TearDown();
  }
  Vx3DTextObject* Create() {
    return reinterpret_cast<Vx3DTextObject*>(
        VxObjectCreate(Vx3DTextObjectGetTypeId(), reinterpret_cast<uintptr_t>(&desc), 0));
  }
  static Vx3DText* TextOf(Vx3DTextObject* o) {
    return o && o->base.clump ? reinterpret_cast<Vx3DText*>(o->base.clump->root) : nullptr;
  }
  static bool Alive(VxObject* o) {
    bool found = false;
    struct Ctx {
      VxObject* o;
      bool* found;
    } ctx{o, &found};
    VxObjectForAll(
        [](VxObject* each, void* user) -> uint32_t {
          auto* c = static_cast<Ctx*>(user);
          if (each == c->o) *c->found = true;
          return 2;
        },
        &ctx);
    return found;
  }
  // One update of every object at engine time t.
  static void UpdateAt(uint32_t t) {
    VxTimerSetTime(t);
    VxObjectUpdateAll();
  }

  Vx3DFont* font = nullptr;
  Vx3DTextObjectDesc desc{};
  std::vector<VxObject*> placed;
};

TEST_F(TextObjects, BuiltPlacedAndDrawnOnce) {
  Vx3DTextObject* o = Create();
  ASSERT_NE(o, nullptr);
  EXPECT_EQ(o->startTime, 1000u);
  EXPECT_EQ(o->base.header.flags & 0x101u, 0x101u);
  Vx3DText* t = TextOf(o);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->frame.kind, Vx3DTextGetFrameType());
  EXPECT_EQ(t->frame.clump, o->base.clump);
  EXPECT_STREQ(t->text, "AB");
  EXPECT_EQ(t->flags, 17u);
  EXPECT_EQ(font->refCount, 2u);
  EXPECT_FLOAT_EQ(t->frame.model.pos.z, 3.0f);
  EXPECT_FLOAT_EQ(t->frame.world.pos.z, 3.0f);  // brought up to date before it is placed
  EXPECT_EQ(t->frame.model.flags, 0u);
  ASSERT_EQ(placed.size(), 1u);
  EXPECT_EQ(placed[0], &o->base.header);
  NoteLetters();
  EXPECT_EQ(VxObjectSend(&o->base.header, vxOBJMSG_RENDER, 0, 0), 0u);
  EXPECT_EQ(drawn.size(), 2u);  // by the object only, not again by the world object
  VxObjectDestroy(&o->base.header);
  EXPECT_EQ(font->refCount, 1u);
}

TEST_F(TextObjects, FadesAndDriftFollowTheElapsedTime) {
  for (int k = 0; k < 3; ++k) desc.endScale[k] = 3.0f;
  desc.endOpacity = 0.0f;
  desc.velocity[0] = 10.0f;
  desc.keep = KeepIt;
  desc.a = 7;
  desc.b = 9;
  g_keep.answer = 0;
  Vx3DTextObject* o = Create();
  ASSERT_NE(o, nullptr);
  Vx3DText* t = TextOf(o);
  ASSERT_NE(t, nullptr);
  struct Step {
    uint32_t time;
    float scale, opacity, x;
    uint32_t keepCalls;
  } steps[] = {
      {1000, 1, 1, 1, 0},
      {1050, 2, 0.5f, 1.5f, 0},
      {1100, 3, 0, 2, 0},         // the last millisecond of its time
      {1150, 4, -0.5f, 2.5f, 1},  // kept: the fades go on past their ends
  };
  for (const Step& s : steps) {
    UpdateAt(s.time);
    ASSERT_TRUE(Alive(&o->base.header)) << s.time;
    EXPECT_FLOAT_EQ(t->scale.right.x, s.scale) << s.time;
    EXPECT_FLOAT_EQ(t->scale.at.z, s.scale) << s.time;
    EXPECT_FLOAT_EQ(t->opacity, s.opacity) << s.time;
    EXPECT_FLOAT_EQ(t->frame.model.pos.x, s.x) << s.time;
    EXPECT_EQ(t->frame.model.flags & vxMATRIX_POSITION_ZERO, 0);
    EXPECT_EQ(g_keep.calls, s.keepCalls) << s.time;
  }
  EXPECT_EQ(g_keep.object, &o->base.header);
  EXPECT_EQ(g_keep.a, 7u);
  EXPECT_EQ(g_keep.b, 9u);
  // The callback lets it go.
  g_keep.answer = 1;
  UpdateAt(1200);
  EXPECT_FALSE(Alive(&o->base.header));
  EXPECT_EQ(font->refCount, 1u);
}

TEST_F(TextObjects, LifetimeWithoutACallbackAndOfDurationZero) {
  struct Case {
    uint32_t duration;
    bool keep;
    uint32_t at;
    bool alive;
    float scale;  // of a living object after the update
  } cases[] = {
      {100, false, 1050, true, 1.5f},
      {100, false, 1100, true, 2.0f},
      {100, false, 1101, false, 0},
      {0, false, 1000, true, 1.0f},
      {0, false, 1001, false, 0},
      // Duration 0 holds the end scale once time has passed, never infinite or NaN.
      {0, true, 1001, true, 2.0f},
      {0, true, 5000, true, 2.0f},
  };
  for (int k = 0; k < 3; ++k) desc.endScale[k] = 2.0f;
  const uint32_t before = VxObjectGetCount();  // the landscape
  for (const Case& c : cases) {
    VxTimerSetTime(1000);
    desc.duration = c.duration;
    desc.keep = c.keep ? KeepIt : nullptr;
    g_keep.answer = 0;
    Vx3DTextObject* o = Create();
    ASSERT_NE(o, nullptr);
    Vx3DText* t = TextOf(o);
    UpdateAt(c.at);
    EXPECT_EQ(Alive(&o->base.header), c.alive) << c.duration << " at " << c.at;
    if (c.alive) {
      EXPECT_FLOAT_EQ(t->scale.right.x, c.scale) << c.duration << " at " << c.at;
      VxObjectDestroy(&o->base.header);
    }
  }
  EXPECT_EQ(VxObjectGetCount(), before);
}

TEST_F(TextObjects, EqualSettingsLeaveTheFramesAlone) {
  Vx3DTextObject* o = Create();
  ASSERT_NE(o, nullptr);
  Vx3DText* t = TextOf(o);
  Vx3DTextSetOpacity(&t->frame, 0.3f);
  UpdateAt(1050);
  EXPECT_FLOAT_EQ(t->opacity, 0.3f);
  EXPECT_FLOAT_EQ(t->frame.model.pos.x, 1.0f);  // no velocity: the placement stays
  VxObjectDestroy(&o->base.header);
}

TEST_F(TextObjects, TurnedTowardsTheCamera) {
  VxCameraObject* camera = VxCameraObjectCreate(VxCameraObjectGetTypeId(), nullptr);
  ASSERT_NE(camera, nullptr);
  camera->id = 5;
  auto put = [camera](VxVector at) {
    VxMatrixSetIdentity(&camera->frame->model);
    camera->frame->model.pos = at;
    camera->frame->model.flags = vxMATRIX_ROTATION_IDENTITY;
    camera->frame->world = camera->frame->model;
  };
  put({1, 2, -7});
  desc.cameraId = 5;
  desc.flags = 3;
  Vx3DTextObject* o = Create();
  ASSERT_NE(o, nullptr);
  Vx3DText* t = TextOf(o);
  // From (1, 2, 3) the camera lies straight down -z.
  EXPECT_NEAR(t->frame.model.at.z, -1.0f, 1e-3f);
  EXPECT_FLOAT_EQ(t->frame.model.up.y, 1.0f);
  EXPECT_NEAR(t->frame.model.right.x, -1.0f, 1e-3f);  // up x at
  EXPECT_EQ(t->frame.model.flags, 0u);
  // Every update turns it again: the camera moves up to the side.
  put({1, 12, 3});
  UpdateAt(1010);
  EXPECT_NEAR(t->frame.model.at.y, 1.0f, 1e-3f);
  EXPECT_NEAR(t->frame.model.at.z, 0.0f, 1e-6f);
  // At the camera's very position it faces along the camera's back.
  put(t->frame.model.pos);
  UpdateAt(1020);
  EXPECT_FLOAT_EQ(t->frame.model.at.z, -1.0f);
  // A camera that is not there: the error goes to the hook and the turn stays.
  desc.cameraId = 6;
  desc.flags = 1;
  Vx3DTextObject* lost = Create();
  ASSERT_NE(lost, nullptr);
  EXPECT_TRUE(
      HasMessage("Unable to align message by camera - camera not found or tag not specifyed"));
  EXPECT_FLOAT_EQ(TextOf(lost)->frame.model.at.z, 1.0f);
  VxObjectDestroy(&lost->base.header);
  VxObjectDestroy(&o->base.header);
}

}  // namespace
