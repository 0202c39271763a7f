// The input module over the scripted devices: bindings, contexts, the action queue, the
// keyboard, mouse and joystick kinds, force-feedback slots and lost input.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/core/vxcommon.h"
#include "engine/core/vxmem.h"
#include "engine/core/vxtimer.h"
#include "engine/runtime/input/vxinput.h"
#include "platform/input.h"
#include "platform/keys.h"
#include "platform/log.h"
#include "platform/system.h"

namespace {

using plat::EffectType;
using plat::InputDeviceKind;
using plat::ScriptDevice;
using plat::ScriptFrame;

constexpr uint32_t kKeyboardWord = 0x0402;  // enhanced keyboard
constexpr uint32_t kMouseWord = 0x0203;     // traditional mouse

ScriptDevice Dev(InputDeviceKind kind, uint8_t subType, uint32_t axes = 0x3,
                 std::vector<EffectType> effects = {}) {
  ScriptDevice d;
  d.kind = kind;
  d.subType = subType;
  d.name = "device";
  d.axes = axes;
  d.effects = std::move(effects);
  return d;
}
ScriptDevice Keyboard() { return Dev(InputDeviceKind::Keyboard, 4); }
ScriptDevice Mouse() { return Dev(InputDeviceKind::Mouse, 2); }
ScriptDevice Joystick(uint8_t subType = 6, uint32_t axes = 0x7) {
  return Dev(InputDeviceKind::Joystick, subType, axes);
}

ScriptFrame Keys(std::vector<uint8_t> held, bool focused = true) {
  ScriptFrame f;
  f.keysDown = std::move(held);
  f.focused = focused;
  return f;
}
ScriptFrame MouseMove(int32_t dx, int32_t dy, uint32_t buttons = 0) {
  ScriptFrame f;
  f.mouseDx = dx;
  f.mouseDy = dy;
  f.mouseButtons = buttons;
  return f;
}

// The raw scripted reading that a joystick axis with the engine's range (-1000..1000) and
// dead zone (1 %) reads as the position p.
int32_t RawFor(int32_t p) {
  if (p == 0) return 0;
  double t = 0.01 + 0.99 * std::abs(p) / 1000.0;
  return static_cast<int32_t>(std::lround((p < 0 ? -t : t) * 32767.5 - 0.5));
}
ScriptFrame Stick(uint32_t device, int32_t x, int32_t y, int32_t zRaw = 0,
                  std::vector<uint8_t> buttons = {}) {
  plat::ScriptJoystick j;
  j.device = device;
  j.axis[0] = RawFor(x);
  j.axis[1] = RawFor(y);
  j.axis[2] = zRaw;
  j.buttonsDown = std::move(buttons);
  ScriptFrame f;
  f.joysticks.push_back(j);
  return f;
}

std::string Describe(const VxInputAction& a) {
  char text[64];
  std::snprintf(text, sizeof text, "{%u %#x %u %#x}", a.action, a.device, a.time, a.data);
  return text;
}

class Input : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(plat::IsHeadless());
    ASSERT_EQ(VxCommonOpen(nullptr), 1);
    units_ = VxMemGetUnitCount();
    plat::LogCaptureBegin();
    plat::InputScriptReset();
    VxInputSetContext(0);
    VxInputClearActions();
    ASSERT_EQ(VxInputMouseSetArea(640, 480), 1);
  }
  void TearDown() override {
    VxInputSystemClose();
    EXPECT_EQ(VxMemGetUnitCount(), units_) << "heap units leaked";
    if (HasFailure())
      for (const auto& m : plat::LogCaptured()) std::printf("log: %s\n", m.c_str());
    plat::LogCaptureEnd();
    plat::InputScriptReset();
    VxCommonClose();
  }
  // Opens over the devices given (default: an enhanced keyboard and a traditional mouse) and
  // acquires them, as the game does when its window is active.
  void Open(const std::vector<ScriptDevice>& devices = {}) {
    if (!devices.empty()) {
      ASSERT_TRUE(plat::InputScriptSetDevices(devices));
    }
    ASSERT_EQ(VxInputSystemOpen(nullptr, nullptr), 1);
    ASSERT_EQ(VxInputAcquireDevices(1), 1);
  }
  // One engine frame: the script's next state, the poll, then the device update. Answers the
  // actions it queued, which the objects read during the next frame.
  static std::vector<VxInputAction> Frame(const ScriptFrame& f) {
    plat::InputScriptQueue(f);
    EXPECT_TRUE(plat::InputScriptStep());
    VxInputPollDevices();
    VxInputUpdateDevices();
    return Queued();
  }
  static std::vector<VxInputAction> Queued() {
    std::vector<VxInputAction> out;
    for (const VxInputAction* a = VxInputGetFirstAction(); a; a = VxInputGetNextAction(a))
      out.push_back(*a);
    return out;
  }
  // The numbers of the actions queued, in order.
  static std::vector<uint32_t> Ids(const std::vector<VxInputAction>& actions) {
    std::vector<uint32_t> ids;
    for (const VxInputAction& a : actions) ids.push_back(a.action);
    return ids;
  }
  static std::vector<uint32_t> Kinds() {
    uint32_t kinds[vxINPUT_MAX_DEVICES + 2] = {};
    uint32_t count = 0;
    EXPECT_EQ(VxInputGetDeviceKinds(kinds, vxINPUT_MAX_DEVICES + 2, &count), 1);
    return std::vector<uint32_t>(kinds, kinds + count);
  }

 private:
  uint32_t units_ = 0;
};

// Frames of one key, '1' held; per binding the frames in which it fires. The first frame is
// the first update.
TEST_F(Input, BindingFlagsOverFrames) {
  struct Case {
    uint32_t flags;
    const char* held;
    const char* fires;
  } cases[] = {
      {vxINPUTF_PRESS, "01100", "01100"},
      {vxINPUTF_PRESS | vxINPUTF_CHANGED, "01100", "01000"},
      {vxINPUTF_RELEASE, "01100", "00010"},
      {vxINPUTF_RELEASE | vxINPUTF_CHANGED, "01100", "00010"},
      {vxINPUTF_PRESS | vxINPUTF_RELEASE, "01100", "00000"},
      {0, "01100", "00000"},
      {vxINPUTF_ANY, "01100", "00000"},
      {vxINPUTF_AXIS | vxINPUTF_PRESS, "01100", "01100"},
      {2 | 0x40 | vxINPUTF_PRESS | vxINPUTF_CHANGED, "01100", "01000"},  // bits kept, no effect
      // Held before the first update: no press edge, only the holding.
      {vxINPUTF_PRESS, "11011", "11011"},
      {vxINPUTF_PRESS | vxINPUTF_CHANGED, "11011", "00010"},
      {vxINPUTF_RELEASE, "11011", "00100"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "flags " << c.flags << " held " << c.held);
    Open();
    ASSERT_EQ(VxInputBind(7, 0, plat::key::Space, c.flags), 1);
    std::string fired;
    for (const char* h = c.held; *h; ++h) {
      VxTimerSetTime(100 + static_cast<uint32_t>(h - c.held));
      auto actions =
          Frame(Keys(*h == '1' ? std::vector<uint8_t>{plat::key::Space} : std::vector<uint8_t>{}));
      fired += actions.empty() ? '0' : '1';
      for (const VxInputAction& a : actions) {
        EXPECT_EQ(Describe(a),
                  Describe({7, kKeyboardWord, 100 + uint32_t(h - c.held), plat::key::Space}));
      }
    }
    EXPECT_EQ(fired, c.fires);
    VxInputSystemClose();
  }
}

// Keys fire only in their own context (-1 included: it is no wildcard for keys and buttons);
// axes fire in their context or, with -1, in every context.
TEST_F(Input, ContextRules) {
  struct Case {
    uint32_t control;
    int32_t bound;
    int32_t current;
    bool fires;
  } cases[] = {
      {plat::key::A, 5, 5, true},
      {plat::key::A, 5, 6, false},
      {plat::key::A, -1, 0, false},
      {plat::key::A, -1, -1, false},
      {vxINPUT_MOUSE_BUTTON0, 2, 2, true},
      {vxINPUT_MOUSE_BUTTON0, -1, 2, false},
      {vxINPUT_MOUSE_X, -1, 0, true},
      {vxINPUT_MOUSE_X, -1, 77, true},
      {vxINPUT_MOUSE_X, 3, 3, true},
      {vxINPUT_MOUSE_X, 3, 4, false},
      {vxINPUT_JOY_X, -1, 101, true},
      {vxINPUT_JOY_X, 101, 102, false},
      {vxINPUT_JOY_BUTTON0 + 3, -1, 101, false},
      {vxINPUT_JOY_BUTTON0 + 3, 101, 101, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "control " << c.control << " context " << c.bound << " in " << c.current);
    Open({Keyboard(), Mouse(), Joystick()});
    VxInputSetContext(c.current);
    ASSERT_EQ(VxInputBind(1, c.bound, c.control, vxINPUTF_PRESS | vxINPUTF_ANY), 1);
    Frame({});
    ScriptFrame f = Stick(2, 500, 0, 0, {3});
    f.keysDown = {plat::key::A};
    f.mouseDx = 10;
    f.mouseButtons = 1;
    EXPECT_EQ(Frame(f).size(), c.fires ? 1u : 0u);
    VxInputSystemClose();
  }
}

// Axis bindings fire with flag 1 or 0x10, or with neither 4 nor 8.
TEST_F(Input, AxisBindingFlags) {
  Open();
  const uint32_t flags[] = {1, 0x10, 0, 0x20, 4, 8, 4 | 8, 4 | 1, 8 | 0x10};
  for (uint32_t i = 0; i < std::size(flags); ++i)
    ASSERT_EQ(VxInputBind(i, 0, vxINPUT_MOUSE_Y, flags[i]), 1);
  Frame({});
  auto ids = Ids(Frame(MouseMove(0, 48)));
  // The list is walked newest first.
  EXPECT_EQ(ids, (std::vector<uint32_t>{8, 7, 3, 2, 1, 0}));
}

// Actions come in device order, keys and buttons by ascending code, then the axes; they are
// read during the next frame and gone after its update.
TEST_F(Input, QueueOrderAndLifetime) {
  Open();
  ASSERT_EQ(VxInputBind(1, 0, vxINPUT_MOUSE_X, vxINPUTF_ANY), 1);
  ASSERT_EQ(VxInputBind(2, 0, vxINPUT_MOUSE_BUTTON0, vxINPUTF_PRESS | vxINPUTF_CHANGED), 1);
  ASSERT_EQ(VxInputBind(3, 0, 0x30, vxINPUTF_PRESS | vxINPUTF_CHANGED), 1);
  ASSERT_EQ(VxInputBind(4, 0, 0x1E, vxINPUTF_PRESS | vxINPUTF_CHANGED), 1);
  Frame({});
  ScriptFrame f = MouseMove(64, 0, 1);
  f.keysDown = {0x30, 0x1E};
  auto actions = Frame(f);
  ASSERT_EQ(actions.size(), 4u);
  EXPECT_EQ(Ids(actions), (std::vector<uint32_t>{4, 3, 2, 1}));
  EXPECT_EQ(actions[0].data, 0x1Eu);
  EXPECT_EQ(actions[2].device, kMouseWord);
  EXPECT_EQ(actions[2].data, vxINPUT_MOUSE_BUTTON0);
  EXPECT_EQ(actions[3].data, VxFloatBits(0.1f));
  // Still there until the next update, which queues nothing for the held keys.
  EXPECT_EQ(Queued().size(), 4u);
  f.mouseDx = 0;
  EXPECT_TRUE(Frame(f).empty());
  EXPECT_EQ(VxInputGetFirstAction(), nullptr);
}

TEST_F(Input, QueueHoldsSixteen) {
  Open();
  for (uint32_t i = 1; i <= 17; ++i) ASSERT_EQ(VxInputBind(i, 0, plat::key::Enter, 4), 1);
  Frame({});
  auto ids = Ids(Frame(Keys({plat::key::Enter})));
  // A chain is newest first: binding 1 is the one dropped.
  std::vector<uint32_t> expected;
  for (uint32_t i = 17; i >= 2; --i) expected.push_back(i);
  EXPECT_EQ(ids, expected);
  VxInputAction extra = {99, 0, 0, 0};
  EXPECT_EQ(VxInputQueueAction(&extra), 0);

  // Readers: after the last record, a record not in the queue, a pointer into a record.
  const VxInputAction* first = VxInputGetFirstAction();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(VxInputGetNextAction(first + 15), nullptr);
  EXPECT_EQ(VxInputGetNextAction(&extra), nullptr);
  EXPECT_EQ(VxInputGetNextAction(nullptr), nullptr);
  const auto* inside =
      reinterpret_cast<const VxInputAction*>(reinterpret_cast<const char*>(first) + 4);
  EXPECT_EQ(VxInputGetNextAction(inside), nullptr);
  EXPECT_EQ(VxInputClearActions(), 1);
  EXPECT_EQ(VxInputGetFirstAction(), nullptr);
  EXPECT_EQ(VxInputGetNextAction(first), nullptr);
  EXPECT_EQ(VxInputQueueAction(&extra), 1);
  EXPECT_EQ(VxInputGetFirstAction()->action, 99u);
}

// The position is accumulated motion kept within the area, reported as a fraction of it.
TEST_F(Input, MousePositionIsClamped) {
  Open();
  ASSERT_EQ(VxInputBind(1, 0, vxINPUT_MOUSE_X, vxINPUTF_ANY), 1);
  ASSERT_EQ(VxInputBind(2, 0, vxINPUT_MOUSE_Y, vxINPUTF_ANY), 1);
  ASSERT_EQ(VxInputMouseSetArea(200, 100), 1);
  // No axis action on the first update, and its motion does not count.
  EXPECT_TRUE(Frame(MouseMove(50, 50)).empty());
  struct Step {
    int32_t dx, dy;
    std::vector<float> values;  // x first
  } steps[] = {
      {40, 0, {0.2f}},
      {0, 25, {0.25f}},
      {1000, 1000, {1.0f, 1.0f}},  // beyond the area: clamped
      {5, 0, {1.0f}},              // still reported while pushed outwards
      {0, 0, {}},
      {-3000, -50, {0.0f, 0.5f}},
      {INT32_MIN, INT32_MAX, {0.0f, 1.0f}},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(testing::Message() << "motion " << s.dx << ", " << s.dy);
    auto actions = Frame(MouseMove(s.dx, s.dy));
    ASSERT_EQ(actions.size(), s.values.size());
    for (size_t i = 0; i < actions.size(); ++i)
      EXPECT_EQ(VxBitsFloat(actions[i].data), s.values[i]);
  }
  // Setting the area puts the position at 0, 0; a position can be set.
  ASSERT_EQ(VxInputMouseSetArea(100, 100), 1);
  EXPECT_EQ(VxBitsFloat(Frame(MouseMove(10, 0))[0].data), 0.1f);
  ASSERT_EQ(VxInputMouseSetPosition(50, 50), 1);
  EXPECT_EQ(VxBitsFloat(Frame(MouseMove(0, 10))[0].data), 0.6f);
  // An empty area is refused and the old one stays.
  EXPECT_EQ(VxInputMouseSetArea(0, 100), 0);
  EXPECT_EQ(VxInputMouseSetArea(100, -1), 0);
  EXPECT_EQ(VxBitsFloat(Frame(MouseMove(-25, 0))[0].data), 0.25f);
}

// An axis must move by more than 10 units a frame; the value is the position x 0.001.
TEST_F(Input, JoystickAxisThreshold) {
  Open({Joystick()});
  ASSERT_EQ(Kinds(), (std::vector<uint32_t>{0x0604}));
  ASSERT_EQ(VxInputBind(1, 0, vxINPUT_JOY_X, vxINPUTF_ANY), 1);
  ASSERT_EQ(VxInputBind(2, 0, vxINPUT_JOY_Y, vxINPUTF_ANY), 1);
  ASSERT_EQ(VxInputBind(3, 0, vxINPUT_JOY_Z, vxINPUTF_ANY), 1);
  // The first update compares with itself.
  EXPECT_TRUE(Frame(Stick(0, 700, -300, 1000)).empty());
  struct Step {
    int32_t x, y, zRaw;
    std::vector<uint32_t> ids;
    std::vector<float> values;
  } steps[] = {
      {710, -300, 1000, {}, {}},                     // exactly 10
      {721, -289, 1000, {1, 2}, {0.721f, -0.289f}},  // 11
      {721, -289, 1010, {}, {}},                     // z exactly 10
      {721, -289, 1021, {3}, {33.789f}},             // z keeps the device's own range (0..65535)
      {1000, 1000, 1021, {1, 2}, {1.0f, 1.0f}},
      {-1000, 0, 1021, {1, 2}, {-1.0f, 0.0f}},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(testing::Message() << "at " << s.x << ", " << s.y << ", " << s.zRaw);
    auto actions = Frame(Stick(0, s.x, s.y, s.zRaw));
    EXPECT_EQ(Ids(actions), s.ids);
    for (size_t i = 0; i < actions.size() && i < s.values.size(); ++i) {
      EXPECT_EQ(actions[i].device, 0x0604u);
      EXPECT_FLOAT_EQ(VxBitsFloat(actions[i].data), s.values[i]);
    }
  }
  // Small steps never add up.
  for (int x = -995; x <= -950; x += 5) EXPECT_TRUE(Frame(Stick(0, x, 0, 1021)).empty());
}

// Each device keeps its own chain links: removing a binding leaves every chain whole.
TEST_F(Input, TwoJoysticksAfterAnUnbind) {
  const uint32_t kWheel = 0x0604, kPad = 0x0404;
  for (uint32_t removed = 1; removed <= 3; ++removed) {
    SCOPED_TRACE(testing::Message() << "removed " << removed);
    Open({Joystick(6), Joystick(4)});
    ASSERT_EQ(Kinds(), (std::vector<uint32_t>{kWheel, kPad}));
    for (uint32_t a = 1; a <= 3; ++a)
      ASSERT_EQ(VxInputBind(a, 0, vxINPUT_JOY_BUTTON0 + 2, vxINPUTF_PRESS), 1);
    ASSERT_EQ(VxInputUnbind(removed, 0, vxINPUT_JOY_BUTTON0 + 2, vxINPUTF_PRESS), 1);
    Frame({});
    ScriptFrame f = Stick(0, 0, 0, 0, {2});
    f.joysticks.push_back(Stick(1, 0, 0, 0, {2}).joysticks[0]);
    std::vector<std::string> got;
    for (const VxInputAction& a : Frame(f))
      got.push_back(std::to_string(a.action) + "@" + std::to_string(a.device));
    std::vector<std::string> expected;
    for (uint32_t device : {kWheel, kPad})
      for (uint32_t a = 3; a >= 1; --a)
        if (a != removed) expected.push_back(std::to_string(a) + "@" + std::to_string(device));
    EXPECT_EQ(got, expected);
    // And binding it again chains it on both.
    ASSERT_EQ(VxInputBind(removed, 0, vxINPUT_JOY_BUTTON0 + 2, vxINPUTF_PRESS), 1);
    EXPECT_EQ(Frame(f).size(), 6u);
    VxInputSystemClose();
  }
}

TEST_F(Input, DuplicateBindings) {
  Open();
  EXPECT_EQ(VxInputBind(5, 0, plat::key::Up, 4), 1);
  EXPECT_EQ(VxInputBind(5, 0, plat::key::Up, 4), 0);
  // Any value different makes another binding.
  EXPECT_EQ(VxInputBind(5, 0, plat::key::Up, 4 | 2), 1);
  EXPECT_EQ(VxInputBind(5, 1, plat::key::Up, 4), 1);
  EXPECT_EQ(VxInputBind(6, 0, plat::key::Up, 4), 1);
  Frame({});
  EXPECT_EQ(Ids(Frame(Keys({plat::key::Up}))), (std::vector<uint32_t>{6, 5, 5}));
  EXPECT_EQ(VxInputUnbind(9, 0, plat::key::Up, 4), 1);  // never bound
  EXPECT_EQ(VxInputUnbind(5, 0, plat::key::Up, 4), 1);
  EXPECT_EQ(VxInputUnbind(5, 0, plat::key::Up, 4), 1);
  EXPECT_EQ(Ids(Frame(Keys({plat::key::Up}))), (std::vector<uint32_t>{6, 5}));
  EXPECT_EQ(VxInputBind(5, 0, plat::key::Up, 4), 1);
}

// Controls no device carries are stored and never fire, whatever is held.
TEST_F(Input, OutOfRangeControls) {
  Open({Keyboard(), Mouse(), Joystick()});
  const uint32_t controls[] = {0,   84,   86,   222,  255,  511,       514,
                               515, 1023, 1040, 1063, 1067, 0xFFFFFFFF};
  for (uint32_t c : controls) {
    ASSERT_EQ(VxInputBind(c, 0, c, vxINPUTF_PRESS), 1) << c;
    ASSERT_EQ(VxInputBind(c, 0, c, vxINPUTF_PRESS), 0) << c;
  }
  Frame({});
  ScriptFrame f = Stick(2, 900, 900, 5000, {16, 17, 31});
  f.keysDown = {84, 86, 222, 255};
  f.mouseButtons = 0xC;
  f.mouseDx = 30;
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(Frame(f).empty());
  for (uint32_t c : controls) {
    ASSERT_EQ(VxInputUnbind(c, 0, c, vxINPUTF_PRESS), 1) << c;
    ASSERT_EQ(VxInputBind(c, 0, c, vxINPUTF_PRESS), 1) << c;
  }
}

// A foreground device loses its input with the focus and is acquired again by the update
// once the focus is back; a device unacquired on purpose stays so.
TEST_F(Input, InputLostAndRegained) {
  Open({Keyboard(), Joystick()});
  ASSERT_EQ(VxInputBind(1, 0, plat::key::Space, vxINPUTF_PRESS | vxINPUTF_CHANGED), 1);
  ASSERT_EQ(VxInputBind(2, 0, plat::key::Space, vxINPUTF_RELEASE), 1);
  ASSERT_EQ(VxInputBind(3, 0, vxINPUT_JOY_BUTTON0, vxINPUTF_PRESS | vxINPUTF_CHANGED), 1);
  Frame({});
  ScriptFrame down = Stick(1, 0, 0, 0, {0});
  down.keysDown = {plat::key::Space};
  ScriptFrame up = Stick(1, 0, 0, 0, {});
  EXPECT_EQ(Ids(Frame(down)), (std::vector<uint32_t>{1, 3}));
  ScriptFrame away = up;
  away.focused = false;
  EXPECT_TRUE(Frame(away).empty());
  EXPECT_TRUE(Frame(away).empty());
  EXPECT_EQ(Ids(Frame(up)), (std::vector<uint32_t>{2}));
  EXPECT_EQ(Ids(Frame(down)), (std::vector<uint32_t>{1, 3}));

  ASSERT_EQ(VxInputAcquireDevices(0), 1);
  EXPECT_TRUE(Frame(up).empty());
  EXPECT_TRUE(Frame(up).empty());
  ASSERT_EQ(VxInputAcquireDevices(1), 1);
  EXPECT_EQ(Ids(Frame(up)), (std::vector<uint32_t>{2}));
}

// Device words, at most eight devices, kinds the module does not know skipped.
TEST_F(Input, DeviceRegistry) {
  struct Case {
    std::vector<ScriptDevice> devices;
    std::vector<uint32_t> kinds;
  } cases[] = {
      {{Dev(InputDeviceKind::Keyboard, 1), Dev(InputDeviceKind::Keyboard, 2),
        Dev(InputDeviceKind::Keyboard, 3), Dev(InputDeviceKind::Keyboard, 9)},
       {0x0102, 0x0202, 0x0302, 0x0102}},
      {{Dev(InputDeviceKind::Mouse, 5), Dev(InputDeviceKind::Mouse, 6),
        Dev(InputDeviceKind::Mouse, 0)},
       {0x0503, 0x0103, 0x0103}},
      {{Joystick(7), Joystick(8), Joystick(0),
        Dev(InputDeviceKind::Joystick, 6, 0x3, {EffectType::Sine})},
       {0x0704, 0x0104, 0x0104, 0x010604}},
      // Unknown kinds are skipped and the listing goes on.
      {{Keyboard(), Dev(static_cast<InputDeviceKind>(1), 1),
        Dev(static_cast<InputDeviceKind>(9), 1), Mouse()},
       {kKeyboardWord, kMouseWord}},
      // A rudder needs a z-rotation axis for its range; without one it fails and the listing
      // stops there.
      {{Keyboard(), Joystick(5, 0x3), Mouse()}, {kKeyboardWord}},
      {{Keyboard(), Joystick(5, 0x23), Mouse()}, {kKeyboardWord, 0x0504, kMouseWord}},
      // A joystick without X and Y can't take the engine's ranges.
      {{Joystick(2, 0x1), Keyboard()}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "case " << (&c - cases));
    Open(c.devices);
    EXPECT_EQ(Kinds(), c.kinds);
    VxInputSystemClose();
    plat::InputScriptReset();
  }

  // Nine attached devices: the ninth is not opened (it would have made an effect).
  std::vector<ScriptDevice> nine(8, Keyboard());
  nine.push_back(Dev(InputDeviceKind::Joystick, 2, 0x3, {EffectType::Sine}));
  Open(nine);
  EXPECT_EQ(Kinds(), std::vector<uint32_t>(8, kKeyboardWord));
  EXPECT_TRUE(plat::InputScriptEffects(8).empty());
  uint32_t kinds[3] = {};
  uint32_t count = 99;
  EXPECT_EQ(VxInputGetDeviceKinds(kinds, 3, &count), 1);
  EXPECT_EQ(count, 3u);
  EXPECT_EQ(kinds[2], kKeyboardWord);
  // A second open changes nothing.
  EXPECT_EQ(VxInputSystemOpen(nullptr, nullptr), 1);
  EXPECT_EQ(Kinds().size(), 8u);
}

// Without the module: bind and unbind fail, the kinds query sets nothing, the rest is quiet.
TEST_F(Input, ClosedModule) {
  EXPECT_EQ(VxInputBind(1, 0, plat::key::A, 4), 0);
  EXPECT_EQ(VxInputUnbind(1, 0, plat::key::A, 4), 0);
  uint32_t kinds[2] = {7, 7};
  uint32_t count = 7;
  EXPECT_EQ(VxInputGetDeviceKinds(kinds, 2, &count), 1);
  EXPECT_EQ(count, 7u);
  EXPECT_EQ(kinds[0], 7u);
  EXPECT_EQ(VxInputPollDevices(), 1);
  EXPECT_EQ(VxInputUpdateDevices(), 1);
  EXPECT_EQ(VxInputAcquireDevices(1), 1);
  EXPECT_EQ(VxInputSystemClose(), 1);
  EXPECT_EQ(VxInputSetContext(102), 1);
  EXPECT_EQ(VxInputGetContext(), 102);
  VxInputSetContext(0);

  // The platform's input already taken: the open fails and says so.
  ASSERT_TRUE(plat::InputOpen());
  EXPECT_EQ(VxInputSystemOpen(nullptr, nullptr), 0);
  EXPECT_EQ(VxInputBind(1, 0, plat::key::A, 4), 0);
  plat::InputClose();
  bool reported = false;
  for (const auto& m : plat::LogCaptured()) reported |= m.find("Input:") != std::string::npos;
  EXPECT_TRUE(reported);

  // The binding store closed under open devices: they keep no stale chains.
  Open();
  ASSERT_EQ(VxInputBind(1, 0, plat::key::A, 4), 1);
  ASSERT_EQ(VxInputBindingsClose(), 1);
  EXPECT_EQ(VxInputBind(1, 0, plat::key::A, 4), 0);
  Frame({});
  EXPECT_TRUE(Frame(Keys({plat::key::A})).empty());
  ASSERT_EQ(VxInputBindingsOpen(), 1);
  ASSERT_EQ(VxInputBind(2, 0, plat::key::A, 4), 1);
  EXPECT_EQ(Ids(Frame(Keys({plat::key::A}))), (std::vector<uint32_t>{2}));
}

// One effect per slot of each type offered, as the device allows; released with the device.
TEST_F(Input, ForceFeedbackEffects) {
  using E = EffectType;
  ScriptDevice ff = Dev(InputDeviceKind::Joystick, 6, 0x3,
                        {E::Sine, E::ConstantForce, E::Sine, E::Square, E::Triangle, E::SawtoothUp,
                         E::SawtoothDown, E::ConstantForce});
  ScriptDevice small = ff;
  small.effectRoom = 2;
  Open({Joystick(), ff, small});
  EXPECT_EQ(Kinds(), (std::vector<uint32_t>{0x0604, 0x010604, 0x010604}));
  EXPECT_TRUE(plat::InputScriptEffects(0).empty());
  auto effects = plat::InputScriptEffects(1);
  ASSERT_EQ(effects.size(), 6u);
  const E order[] = {E::Sine,     E::ConstantForce, E::Square,
                     E::Triangle, E::SawtoothUp,    E::SawtoothDown};
  for (size_t i = 0; i < effects.size(); ++i) {
    const plat::EffectDesc& e = effects[i];
    SCOPED_TRACE(testing::Message() << "effect " << i);
    EXPECT_EQ(e.type, order[i]);
    EXPECT_EQ(e.gain, 10000u);
    EXPECT_EQ(e.axisCount, 2u);
    EXPECT_EQ(e.direction, 0);
    if (e.type == E::ConstantForce) {
      EXPECT_EQ(e.durationUs, 200000u);
    } else {
      EXPECT_EQ(e.durationUs, 2000000u);
      EXPECT_EQ(e.magnitude, 10000u);
      EXPECT_EQ(e.periodUs, 50000u);
      EXPECT_EQ(e.offset, 0);
      EXPECT_EQ(e.phase, 0u);
    }
  }
  EXPECT_EQ(plat::InputScriptEffects(2).size(), 2u);
}

// A state block that can't be had ends the listing there; a binding store that can't be made
// fails the open. Nothing is left behind either way.
TEST_F(Input, OutOfMemory) {
  const std::vector<uint32_t> kinds[] = {{}, {kKeyboardWord}, {kKeyboardWord, 0x0604}};
  for (uint32_t n = 1; n <= 4; ++n) {
    SCOPED_TRACE(testing::Message() << "failing request " << n);
    ASSERT_TRUE(plat::InputScriptSetDevices({Keyboard(), Joystick(), Mouse()}));
    VxMemInjectFailure(n);  // the state blocks in device order, then the binding pool
    const int opened = VxInputSystemOpen(nullptr, nullptr);
    VxMemInjectFailure(0);
    if (n <= 3) {
      ASSERT_EQ(opened, 1);
      EXPECT_EQ(Kinds(), kinds[n - 1]);
      EXPECT_EQ(VxInputBind(1, 0, plat::key::A, 4), 1);
    } else {
      EXPECT_EQ(opened, 0);
      EXPECT_EQ(VxInputBind(1, 0, plat::key::A, 4), 0);
      EXPECT_FALSE(plat::InputIsOpen());
    }
    VxInputSystemClose();
    plat::InputScriptReset();
  }
}

}  // namespace
