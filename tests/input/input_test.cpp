/*
 * Drives the platform input layer through a scripted, headless set of devices and checks what its
 * handles report. A test sets a device list while input is closed, or keeps the default one, opens
 * input, opens handles by list index, sets a cooperative level and acquires them. Script frames
 * then stand in for real hardware: they are queued, and each step plays the oldest one into the
 * device state that the read calls see. That state is global to the process, so the fixture closes
 * input and resets the script around its tests. The last test covers the window pointer and needs
 * no input device.
 */
#include <gtest/gtest.h>

#include <vector>

#include "platform/input.h"
#include "platform/keys.h"
#include "platform/system.h"
#include "platform/window.h"

namespace {

using plat::EffectDesc;
using plat::EffectType;
using plat::InputAxis;
using plat::InputDevice;
using plat::InputDeviceKind;
using plat::InputResult;
using plat::ScriptDevice;
using plat::ScriptFrame;

// A cooperative level is one bit from each of two pairs, exclusive or not and foreground or
// background. Both constants take the foreground bit, so handles using them are lost when a frame
// comes without focus.
constexpr uint32_t kForeShared = plat::kInputNonExclusive | plat::kInputForeground;
constexpr uint32_t kForeExclusive = plat::kInputExclusive | plat::kInputForeground;

// Fills in just the identity of a device. Axes, hats, buttons and effects keep their ScriptDevice
// defaults, so a test that depends on them sets them itself.
ScriptDevice Dev(InputDeviceKind kind, uint8_t subType, const char* name) {
  ScriptDevice d;
  d.kind = kind;
  d.subType = subType;
  d.name = name;
  return d;
}

// The list is the full set of keys held in that frame, not a change: a key left out of the next
// frame counts as released. Focus is on unless a test takes it away.
ScriptFrame Keys(std::vector<uint8_t> held, bool focused = true) {
  ScriptFrame f;
  f.keysDown = std::move(held);
  f.focused = focused;
  return f;
}

// Queues one frame and plays one. The queue runs first in, first out, so it has to be empty
// beforehand, or an older frame is played instead of this one. The function must return void
// because ASSERT_TRUE leaves it with a bare return.
void Step(const ScriptFrame& f) {
  plat::InputScriptQueue(f);
  ASSERT_TRUE(plat::InputScriptStep());
}

// Gives tests a clean script and closed input, whatever the test before them left open or queued.
// Tests that want the default keyboard and mouse call InputOpen themselves; those that need a
// joystick go through OpenWithJoystick or set a list of their own.
class Input : public ::testing::Test {
 protected:
  void SetUp() override {
    // Without the headless platform the scripted devices would not stand in for real ones, so the
    // test stops here.
    ASSERT_TRUE(plat::IsHeadless());
    plat::InputScriptReset();
  }
  void TearDown() override {
    // Closing comes before the reset, so the script is cleared when no handle is open on it any
    // more. Tests therefore need not close the handles they opened.
    plat::InputClose();
    plat::InputScriptReset();
  }
  // Lists a keyboard, a mouse and a joystick with all axes, one hat and 16 buttons.
  void OpenWithJoystick(std::vector<EffectType> effects = {}, uint32_t room = 16) {
    // The order of the list fixes the indices used throughout: 0 keyboard, 1 mouse, 2 joystick.
    // The same 2 goes into ScriptJoystick::device and InputScriptEffects. The joystick has force
    // feedback only when effects are passed in, and room limits how many effects can exist at
    // once.
    ScriptDevice joy = Dev(InputDeviceKind::Joystick, 6, "Wheel");
    joy.axes = 0xFF;
    joy.hats = 1;
    joy.effects = std::move(effects);
    joy.effectRoom = room;
    ASSERT_TRUE(plat::InputScriptSetDevices({Dev(InputDeviceKind::Keyboard, 4, "Keyboard"),
                                             Dev(InputDeviceKind::Mouse, 2, "Mouse"), joy}));
    ASSERT_TRUE(plat::InputOpen());
  }
  // Opens a new handle even when the device already has one, which lets tests put two handles with
  // different levels on one device. The level is set before the acquire. EXPECT is used because
  // the gtest ASSERT macros cannot be used in a function that returns a value.
  InputDevice* OpenAcquired(uint32_t index, uint32_t level) {
    InputDevice* d = plat::InputDeviceOpen(index);
    EXPECT_NE(d, nullptr);
    EXPECT_EQ(plat::InputSetCooperation(d, level), InputResult::Ok);
    EXPECT_EQ(plat::InputAcquire(d), InputResult::Ok);
    return d;
  }
};

// Checks the default list, then a list of the test's own, and that the reported information
// follows that list entry by entry.
TEST_F(Input, DeviceListKindsSubTypesAndForceFeedback) {
  // The default headless list: an enhanced keyboard and a traditional mouse.
  ASSERT_TRUE(plat::InputOpen());
  EXPECT_TRUE(plat::InputIsScripted());
  // While input is open, a second open and this new device list are both refused. The list built
  // further down is accepted because InputClose has run by then.
  EXPECT_FALSE(plat::InputOpen());
  EXPECT_FALSE(plat::InputScriptSetDevices({}));
  ASSERT_EQ(plat::InputDeviceCount(), 2u);
  plat::InputDeviceInfo info;
  ASSERT_TRUE(plat::InputDeviceGetInfo(0, &info));
  EXPECT_EQ(info.kind, InputDeviceKind::Keyboard);
  EXPECT_EQ(info.subType, 4);
  ASSERT_TRUE(plat::InputDeviceGetInfo(1, &info));
  EXPECT_EQ(info.kind, InputDeviceKind::Mouse);
  EXPECT_EQ(info.subType, 2);
  // Valid indices run from 0 to count - 1, so with two devices index 2 gives neither information
  // nor a handle. After the close the count is 0 and even index 0 is refused.
  EXPECT_FALSE(plat::InputDeviceGetInfo(2, &info));
  EXPECT_EQ(plat::InputDeviceOpen(2), nullptr);
  plat::InputClose();
  EXPECT_EQ(plat::InputDeviceCount(), 0u);
  EXPECT_EQ(plat::InputDeviceOpen(0), nullptr);

  const struct {
    InputDeviceKind kind;
    uint8_t subType;
    bool effects;
  } rows[] = {
      {InputDeviceKind::Keyboard, 2, false}, {InputDeviceKind::Keyboard, 3, false},
      {InputDeviceKind::Mouse, 4, false},    {InputDeviceKind::Mouse, 5, false},
      {InputDeviceKind::Joystick, 4, false}, {InputDeviceKind::Joystick, 5, true},
      {InputDeviceKind::Joystick, 6, true},  {InputDeviceKind::Joystick, 7, false},
  };
  std::vector<ScriptDevice> list;
  for (const auto& r : rows) {
    ScriptDevice d = Dev(r.kind, r.subType, "device");
    // The expected forceFeedback flag comes from this list alone: a device with at least one
    // effect has it, one with an empty list does not.
    if (r.effects) d.effects = {EffectType::ConstantForce};
    list.push_back(d);
  }
  ASSERT_TRUE(plat::InputScriptSetDevices(list));
  ASSERT_TRUE(plat::InputOpen());
  ASSERT_EQ(plat::InputDeviceCount(), std::size(rows));
  for (uint32_t i = 0; i < std::size(rows); ++i) {
    ASSERT_TRUE(plat::InputDeviceGetInfo(i, &info));
    EXPECT_EQ(info.kind, rows[i].kind) << i;
    EXPECT_EQ(info.subType, rows[i].subType) << i;
    EXPECT_EQ(info.forceFeedback, rows[i].effects) << i;
    EXPECT_EQ(info.name, "device");
  }
}

// A valid level has exactly one bit of each pair and no other bit. The refused rows have neither
// bit of a pair (0, or exclusive alone), both bits of a pair, or the extra bit 0x10 on top of a
// valid level. The handle is not acquired, so its level can be changed from row to row.
TEST_F(Input, CooperativeLevelsTakeOneOfEachPair) {
  ASSERT_TRUE(plat::InputOpen());
  InputDevice* d = plat::InputDeviceOpen(0);
  const struct {
    uint32_t level;
    InputResult want;
  } rows[] = {
      {kForeShared, InputResult::Ok},
      {kForeExclusive, InputResult::Ok},
      {plat::kInputNonExclusive | plat::kInputBackground, InputResult::Ok},
      {0, InputResult::InvalidParam},
      {plat::kInputExclusive | plat::kInputNonExclusive | plat::kInputForeground,
       InputResult::InvalidParam},
      {plat::kInputForeground | plat::kInputBackground | plat::kInputExclusive,
       InputResult::InvalidParam},
      {plat::kInputExclusive, InputResult::InvalidParam},
      {kForeShared | 0x10, InputResult::InvalidParam},
  };
  for (const auto& r : rows) EXPECT_EQ(plat::InputSetCooperation(d, r.level), r.want) << r.level;
  EXPECT_EQ(plat::InputSetCooperation(nullptr, kForeShared), InputResult::InvalidParam);
}

// Follows foreground handles through losing focus, a failed acquire, regained focus and a
// deliberate unacquire. InputLost and NotAcquired are kept apart: the first means focus took the
// device away, the second that the program does not hold it by its own doing.
TEST_F(Input, FocusLossLosesForegroundDevicesUntilAcquiredAgain) {
  OpenWithJoystick();
  InputDevice* keyboard = plat::InputDeviceOpen(0);
  uint8_t keys[256];
  EXPECT_EQ(plat::InputReadKeys(keyboard, keys), InputResult::NotAcquired);
  ASSERT_EQ(plat::InputSetCooperation(keyboard, kForeShared), InputResult::Ok);
  ASSERT_EQ(plat::InputAcquire(keyboard), InputResult::Ok);
  InputDevice* mouse = OpenAcquired(1, kForeShared);
  InputDevice* joystick = OpenAcquired(2, kForeExclusive);
  // A second handle on the keyboard, device 0. It shares the device with the foreground handle but
  // not its fate, so loss is tracked per handle and not per device.
  InputDevice* background = OpenAcquired(0, plat::kInputNonExclusive | plat::kInputBackground);

  Step(Keys({plat::key::Space}));
  ASSERT_EQ(plat::InputReadKeys(keyboard, keys), InputResult::Ok);
  EXPECT_EQ(keys[plat::key::Space], 0x80);

  // Space stays held here, so the failing keyboard read below comes from the missing focus and not
  // from a key change. The motion of 5 must not turn up in a later read.
  ScriptFrame away = Keys({plat::key::Space}, false);
  away.mouseDx = 5;
  Step(away);
  plat::MouseState m;
  plat::JoystickState j;
  EXPECT_EQ(plat::InputReadKeys(keyboard, keys), InputResult::InputLost);
  EXPECT_EQ(plat::InputReadMouse(mouse, &m), InputResult::InputLost);
  EXPECT_EQ(plat::InputReadJoystick(joystick, &j), InputResult::InputLost);
  EXPECT_EQ(plat::InputPoll(joystick), InputResult::InputLost);
  // A foreground handle cannot be acquired without focus. The failed try does not change the
  // handle: the next read still says InputLost, not NotAcquired.
  EXPECT_EQ(plat::InputAcquire(keyboard), InputResult::NotForeground);
  EXPECT_EQ(plat::InputReadKeys(keyboard, keys), InputResult::InputLost);
  // A background device reads on without focus.
  EXPECT_EQ(plat::InputReadKeys(background, keys), InputResult::Ok);

  // Focus comes back: still lost until the program acquires again; motion from before is gone.
  ScriptFrame back = Keys({plat::key::Space, plat::key::Enter});
  // This motion arrives in the very frame that brings focus back, when the mouse handle is still
  // lost.
  back.mouseDx = 7;
  Step(back);
  EXPECT_EQ(plat::InputReadKeys(keyboard, keys), InputResult::InputLost);
  EXPECT_EQ(plat::InputAcquire(keyboard), InputResult::Ok);
  EXPECT_EQ(plat::InputAcquire(mouse), InputResult::Ok);
  EXPECT_EQ(plat::InputAcquire(joystick), InputResult::Ok);
  ASSERT_EQ(plat::InputReadKeys(keyboard, keys), InputResult::Ok);
  // Space and Enter were pressed before the handle was acquired again, yet both read as down: key
  // state is the current state, not what changed since the acquire.
  EXPECT_EQ(keys[plat::key::Space], 0x80);
  EXPECT_EQ(keys[plat::key::Enter], 0x80);
  ASSERT_EQ(plat::InputReadMouse(mouse, &m), InputResult::Ok);
  // Neither the 5 from the frame without focus nor the 7 from the frame that restored it is
  // counted, since the handle was not acquired for either. A program coming back to the foreground
  // sees no jump.
  EXPECT_EQ(m.dx, 0);
  EXPECT_EQ(plat::InputReadJoystick(joystick, &j), InputResult::Ok);

  // Unacquiring on purpose is not a loss.
  EXPECT_EQ(plat::InputUnacquire(keyboard), InputResult::Ok);
  EXPECT_EQ(plat::InputReadKeys(keyboard, keys), InputResult::NotAcquired);
  EXPECT_EQ(plat::InputPoll(keyboard), InputResult::NotAcquired);
}

// Exclusive use shuts out other exclusive handles on the device but not shared ones. The second
// handle gets Busy while the first holds the device, succeeds as a shared one, and succeeds as an
// exclusive one once the first lets go.
TEST_F(Input, ExclusiveAcquisitionIsHeldByOneHandle) {
  OpenWithJoystick();
  InputDevice* first = OpenAcquired(2, kForeExclusive);
  InputDevice* second = plat::InputDeviceOpen(2);
  ASSERT_EQ(plat::InputSetCooperation(second, kForeExclusive), InputResult::Ok);
  EXPECT_EQ(plat::InputAcquire(second), InputResult::Busy);
  ASSERT_EQ(plat::InputSetCooperation(second, kForeShared), InputResult::Ok);
  EXPECT_EQ(plat::InputAcquire(second), InputResult::Ok);
  // The handle is released before its level is changed back to exclusive; the level is set while
  // it is not acquired.
  ASSERT_EQ(plat::InputUnacquire(second), InputResult::Ok);
  ASSERT_EQ(plat::InputSetCooperation(second, kForeExclusive), InputResult::Ok);
  ASSERT_EQ(plat::InputUnacquire(first), InputResult::Ok);
  EXPECT_EQ(plat::InputAcquire(second), InputResult::Ok);
}

// Queues four frames at once and then plays them one by one, so it also checks that frames come
// out in the order they went in.
TEST_F(Input, ScriptDrivesKeysAndMouseFrameByFrame) {
  ASSERT_TRUE(plat::InputOpen());
  InputDevice* keyboard = OpenAcquired(0, kForeShared);
  InputDevice* mouse = OpenAcquired(1, kForeShared);
  // Keys are those held in the frame, dx, dy and dz the motion of that frame alone, and buttons a
  // mask with bit 0 for button 0. 0x3 is thus buttons 0 and 1, and 0x8 is button 3.
  struct Row {
    std::vector<uint8_t> keys;
    int32_t dx, dy, dz;
    uint32_t buttons;
  };
  const Row rows[] = {
      {{plat::key::Up}, 3, 0, 0, 0x1},
      {{plat::key::Up, plat::key::A}, -4, 2, 120, 0x3},
      {{}, 0, 0, 0, 0x8},
      {{1, 221, 84}, 0, -9, -240, 0},
  };
  for (const Row& r : rows) {
    ScriptFrame f = Keys(r.keys);
    f.mouseDx = r.dx;
    f.mouseDy = r.dy;
    f.mouseDz = r.dz;
    f.mouseButtons = r.buttons;
    plat::InputScriptQueue(f);
  }
  EXPECT_EQ(plat::InputScriptPending(), std::size(rows));
  for (const Row& r : rows) {
    ASSERT_TRUE(plat::InputScriptStep());
    uint8_t keys[256];
    ASSERT_EQ(plat::InputReadKeys(keyboard, keys), InputResult::Ok);
    uint8_t want[256] = {};
    for (uint8_t k : r.keys) want[k] = 0x80;
    // Compares the whole table, so a key still down from the frame before fails too: the empty
    // third row must release Up and A.
    for (int k = 0; k < 256; ++k) EXPECT_EQ(keys[k], want[k]) << k;
    plat::MouseState m;
    // The mouse is read after each step, which empties the gathered motion. That is why each row's
    // own numbers come back here and not running sums.
    ASSERT_EQ(plat::InputReadMouse(mouse, &m), InputResult::Ok);
    EXPECT_EQ(m.dx, r.dx);
    EXPECT_EQ(m.dy, r.dy);
    EXPECT_EQ(m.dz, r.dz);
    for (int b = 0; b < plat::kMouseButtons; ++b) {
      EXPECT_EQ(m.buttons[b], (r.buttons >> b & 1) ? 0x80 : 0) << b;
    }
  }
  EXPECT_EQ(plat::InputScriptPending(), 0u);
  // With the queue empty there is no frame to play, and the step reports it by returning false.
  EXPECT_FALSE(plat::InputScriptStep());

  // Motion gathers over frames until it is read, and a read empties it.
  ScriptFrame a, b;
  a.mouseDx = 2;
  b.mouseDx = 5;
  b.mouseDy = -1;
  Step(a);
  Step(b);
  plat::MouseState m;
  ASSERT_EQ(plat::InputReadMouse(mouse, &m), InputResult::Ok);
  // 2 from the first frame plus 5 from the second. The read straight after it finds 0.
  EXPECT_EQ(m.dx, 7);
  EXPECT_EQ(m.dy, -1);
  ASSERT_EQ(plat::InputReadMouse(mouse, &m), InputResult::Ok);
  EXPECT_EQ(m.dx, 0);

  // Reads of the wrong kind are refused.
  plat::JoystickState j;
  EXPECT_EQ(plat::InputReadMouse(keyboard, &m), InputResult::InvalidParam);
  EXPECT_EQ(plat::InputReadJoystick(mouse, &j), InputResult::InvalidParam);
  EXPECT_EQ(plat::InputReadKeys(mouse, nullptr), InputResult::InvalidParam);
}

// Checks how a raw reading of -32768..32767 maps to the range set for an axis, with and without a
// dead zone, and which property values are refused.
TEST_F(Input, JoystickAxesScaleThroughRangeAndDeadZone) {
  OpenWithJoystick();
  InputDevice* joy = OpenAcquired(2, kForeExclusive);
  for (InputAxis a : {InputAxis::X, InputAxis::Y}) {
    ASSERT_EQ(plat::InputSetAxisRange(joy, a, -1000, 1000), InputResult::Ok);
  }
  // Dead zones are in ten-thousandths of the travel from the centre to either end: 100 is 1 %, or
  // about 327 of 32768 raw units, and the 5000 below is half, or 16384.
  ASSERT_EQ(plat::InputSetAxisDeadZone(joy, InputAxis::X, 100), InputResult::Ok);
  ASSERT_EQ(plat::InputSetAxisRange(joy, InputAxis::RotZ, 0, 100), InputResult::Ok);
  ASSERT_EQ(plat::InputSetAxisDeadZone(joy, InputAxis::RotZ, 5000), InputResult::Ok);
  int32_t lo = 0, hi = 0;
  ASSERT_EQ(plat::InputGetAxisRange(joy, InputAxis::Z, &lo, &hi), InputResult::Ok);
  EXPECT_EQ(lo, plat::kAxisDefaultMin);
  EXPECT_EQ(hi, plat::kAxisDefaultMax);

  // For X, raw 3600 is about 3272 units past the dead zone, of some 32439 left: 0.1009 of the way,
  // so 100.9 of 1000, rounded to 101. For RotZ, 24576 is halfway from 16384 to the end, so it
  // lands halfway between the centre 50 and 100, at 75. Z with its default range is the raw value
  // plus 32768, and 99999 is clamped to the top.
  const struct {
    InputAxis axis;
    int32_t raw, want;
  } rows[] = {
      // -1000..1000 with a 1 % dead zone; the travel beyond it is spread over the range.
      {InputAxis::X, -32768, -1000},
      {InputAxis::X, 32767, 1000},
      {InputAxis::X, 0, 0},
      {InputAxis::X, 327, 0},
      {InputAxis::X, -300, 0},
      {InputAxis::X, 3600, 101},
      {InputAxis::X, -3600, -101},
      {InputAxis::X, 16384, 495},
      // The same range without a dead zone.
      {InputAxis::Y, 16384, 500},
      {InputAxis::Y, -16384, -500},
      {InputAxis::Y, 1, 0},
      // Never set: the device's own range.
      {InputAxis::Z, -32768, 0},
      {InputAxis::Z, 32767, 65535},
      {InputAxis::Z, -1, 32767},
      {InputAxis::Z, 0, 32768},
      {InputAxis::Z, 100, 32868},
      {InputAxis::Z, 99999, 65535},
      // Half the travel dead: inside reads the centre.
      {InputAxis::RotZ, 16000, 50},
      {InputAxis::RotZ, -16000, 50},
      {InputAxis::RotZ, 24576, 75},
      {InputAxis::RotZ, -24576, 25},
      {InputAxis::RotZ, -32768, 0},
      {InputAxis::RotZ, 32767, 100},
  };
  for (const auto& r : rows) {
    ScriptFrame f;
    plat::ScriptJoystick s;
    s.device = 2;
    s.axis[static_cast<int>(r.axis)] = r.raw;
    // Each row plays a frame of its own, so the read below sees this row's raw value.
    f.joysticks.push_back(s);
    Step(f);
    plat::JoystickState j;
    ASSERT_EQ(plat::InputReadJoystick(joy, &j), InputResult::Ok);
    EXPECT_EQ(j.axis[static_cast<int>(r.axis)], r.want)
        << static_cast<int>(r.axis) << " raw " << r.raw;
  }

  // Property errors.
  EXPECT_EQ(plat::InputSetAxisRange(joy, InputAxis::X, 5, 5), InputResult::InvalidParam);
  EXPECT_EQ(plat::InputSetAxisRange(joy, InputAxis::X, 6, 5), InputResult::InvalidParam);
  EXPECT_EQ(plat::InputSetAxisDeadZone(joy, InputAxis::X, 10001), InputResult::InvalidParam);
  EXPECT_EQ(plat::InputSetAxisRange(joy, static_cast<InputAxis>(8), 0, 1),
            InputResult::InvalidParam);
  InputDevice* keyboard = plat::InputDeviceOpen(0);
  // A keyboard has no axes to set, which counts as a wrong argument. A joystick that merely lacks
  // the axis answers Unsupported instead, as the next test shows.
  EXPECT_EQ(plat::InputSetAxisRange(keyboard, InputAxis::X, 0, 1), InputResult::InvalidParam);
}

// Gives readings for parts the device does not have and checks that they are dropped, leaving a
// fixed resting value in their place.
TEST_F(Input, JoystickHatsButtonsSlidersAndMissingParts) {
  ScriptDevice pad = Dev(InputDeviceKind::Joystick, 4, "Pad");
  pad.axes = 0x43;  // X, Y and the first slider
  pad.hats = 1;
  pad.buttons = 16;
  ASSERT_TRUE(plat::InputScriptSetDevices({pad}));
  ASSERT_TRUE(plat::InputOpen());
  InputDevice* joy = OpenAcquired(0, kForeExclusive);
  plat::JoystickState j;
  ASSERT_EQ(plat::InputReadJoystick(joy, &j), InputResult::Ok);
  // 32768 is the middle of the default range 0..65535, the same value a raw reading of 0 gives.
  EXPECT_EQ(j.axis[0], 32768);  // centred before any reading
  EXPECT_EQ(j.hat[0], plat::kHatCentred);

  ScriptFrame f;
  plat::ScriptJoystick s;
  s.axis[6] = 32767;
  s.axis[2] = 32767;  // no Z on this device
  s.hat[0] = 9000;
  s.hat[1] = 18000;  // nor a second hat
  s.buttonsDown = {0, 15, 16, 127};
  f.joysticks.push_back(s);
  f.joysticks.push_back({});  // device 5 does not exist: ignored
  f.joysticks.back().device = 5;
  Step(f);
  ASSERT_EQ(plat::InputReadJoystick(joy, &j), InputResult::Ok);
  EXPECT_EQ(j.axis[6], 65535);
  // An absent axis reads 0, not the centre value 32768 that an existing axis has at rest. An
  // absent hat, in contrast, reads as centred.
  EXPECT_EQ(j.axis[2], 0);
  EXPECT_EQ(j.hat[0], 9000u);
  EXPECT_EQ(j.hat[1], plat::kHatCentred);
  EXPECT_EQ(j.buttons[0], 0x80);
  // With 16 buttons the valid numbers are 0 to 15, so 15 is kept while 16 and 127 are ignored.
  EXPECT_EQ(j.buttons[15], 0x80);
  EXPECT_EQ(j.buttons[16], 0);
  EXPECT_EQ(j.buttons[127], 0);
  EXPECT_EQ(plat::InputSetAxisRange(joy, InputAxis::Z, 0, 1), InputResult::Unsupported);
  EXPECT_EQ(plat::InputSetAxisDeadZone(joy, InputAxis::RotZ, 0), InputResult::Unsupported);

  // A frame without this joystick keeps its reading.
  Step(Keys({}));
  ASSERT_EQ(plat::InputReadJoystick(joy, &j), InputResult::Ok);
  EXPECT_EQ(j.hat[0], 9000u);
}

// Buffered reads give the changes one at a time, in order, up to the size set for the handle. Here
// the buffer holds 3 while four changes happen, and the reads take them out in two portions.
TEST_F(Input, BufferedChangesInOrderWithOverflow) {
  OpenWithJoystick();
  InputDevice* keyboard = plat::InputDeviceOpen(0);
  ASSERT_EQ(plat::InputSetBufferSize(keyboard, 3), InputResult::Ok);
  ASSERT_EQ(plat::InputSetCooperation(keyboard, kForeShared), InputResult::Ok);
  Step(Keys({plat::key::Tab}));  // not acquired yet: not buffered
  ASSERT_EQ(plat::InputAcquire(keyboard), InputResult::Ok);
  // Tab is still held from the frame before the acquire, so this frame adds one change, A down.
  // Tab shows up in the buffer only when it is released.
  Step(Keys({plat::key::Tab, plat::key::A}));
  Step(Keys({plat::key::A, plat::key::Z}));  // Tab up, Z down
  Step(Keys({plat::key::Z}));                // A up is the fourth change: dropped
  plat::InputChange c[8];
  uint32_t n = 0;
  bool over = false;
  ASSERT_EQ(plat::InputReadBuffered(keyboard, c, 2, &n, &over), InputResult::Ok);
  ASSERT_EQ(n, 2u);
  // The overflow is reported once, by the first read after it. The newest change was the one
  // dropped; the three older ones survive, and the second read fetches the last of them with the
  // flag clear again.
  EXPECT_TRUE(over);
  EXPECT_EQ(c[0].element, plat::key::A);
  EXPECT_EQ(c[0].value, 0x80);
  EXPECT_EQ(c[1].element, plat::key::Tab);
  EXPECT_EQ(c[1].value, 0);
  EXPECT_LT(c[0].sequence, c[1].sequence);
  ASSERT_EQ(plat::InputReadBuffered(keyboard, c, 8, &n, &over), InputResult::Ok);
  ASSERT_EQ(n, 1u);
  EXPECT_FALSE(over);
  EXPECT_EQ(c[0].element, plat::key::Z);
  ASSERT_EQ(plat::InputReadBuffered(keyboard, c, 8, &n, &over), InputResult::Ok);
  EXPECT_EQ(n, 0u);
  // The immediate state is there all along.
  uint8_t keys[256];
  ASSERT_EQ(plat::InputReadKeys(keyboard, keys), InputResult::Ok);
  EXPECT_EQ(keys[plat::key::Z], 0x80);
  // The dropped change is missing from the buffer only. The immediate state has A up, so a program
  // that sees the overflow flag can read the keys to catch up.
  EXPECT_EQ(keys[plat::key::A], 0);

  // Mouse and joystick changes, with their element numbers and scaled values.
  InputDevice* mouse = plat::InputDeviceOpen(1);
  InputDevice* joy = plat::InputDeviceOpen(2);
  ASSERT_EQ(plat::InputSetBufferSize(mouse, 16), InputResult::Ok);
  ASSERT_EQ(plat::InputSetBufferSize(joy, 16), InputResult::Ok);
  ASSERT_EQ(plat::InputSetAxisRange(joy, InputAxis::X, -1000, 1000), InputResult::Ok);
  // No cooperative level was set on these two handles, and the acquire still succeeds.
  ASSERT_EQ(plat::InputAcquire(mouse), InputResult::Ok);
  ASSERT_EQ(plat::InputAcquire(joy), InputResult::Ok);
  ScriptFrame f;
  f.mouseDy = -3;
  f.mouseButtons = 0x2;
  plat::ScriptJoystick s;
  s.device = 2;
  s.axis[0] = 32767;
  s.hat[0] = 27000;
  s.buttonsDown = {3};
  f.joysticks.push_back(s);
  Step(f);
  ASSERT_EQ(plat::InputReadBuffered(mouse, c, 8, &n, &over), InputResult::Ok);
  // Only what changed is buffered: dx stayed 0 and adds no entry. Motion comes before buttons, and
  // button 1 follows from bit 1 of the mask 0x2.
  ASSERT_EQ(n, 2u);
  EXPECT_EQ(c[0].element, plat::kMouseElementY);
  EXPECT_EQ(c[0].value, -3);
  EXPECT_EQ(c[1].element, plat::kMouseElementButton + 1);
  EXPECT_EQ(c[1].value, 0x80);
  ASSERT_EQ(plat::InputReadBuffered(joy, c, 8, &n, &over), InputResult::Ok);
  // The order is axis, hat, button. The value 1000 is the raw 32767 after scaling to the range set
  // above, so buffered values go through the same scaling as immediate reads. Axes left alone add
  // nothing.
  ASSERT_EQ(n, 3u);
  EXPECT_EQ(c[0].element, 0u);
  EXPECT_EQ(c[0].value, 1000);
  EXPECT_EQ(c[1].element, plat::kJoystickElementHat);
  EXPECT_EQ(c[1].value, 27000);
  EXPECT_EQ(c[2].element, plat::kJoystickElementButton + 3);
  // Nothing new: nothing buffered.
  ASSERT_EQ(plat::InputReadBuffered(joy, c, 8, &n, &over), InputResult::Ok);
  EXPECT_EQ(n, 0u);
  EXPECT_EQ(plat::InputReadBuffered(joy, nullptr, 8, &n, &over), InputResult::InvalidParam);
}

// Takes effects from enumeration through creation and release to the closing of the handle. The
// device offers four entries, Sine twice, but has room for three effects at a time.
TEST_F(Input, ForceFeedbackEffectsOnTheScriptedDevice) {
  OpenWithJoystick(
      {EffectType::ConstantForce, EffectType::Square, EffectType::Sine, EffectType::Sine}, 3);
  InputDevice* joy = OpenAcquired(2, kForeExclusive);
  std::vector<plat::EffectInfo> offered;
  ASSERT_EQ(plat::InputEnumEffects(joy, &offered), InputResult::Ok);
  // The list keeps the device's order and its duplicates, so both Sine entries are there.
  ASSERT_EQ(offered.size(), 4u);
  EXPECT_EQ(offered[0].type, EffectType::ConstantForce);
  EXPECT_EQ(offered[0].name, "Constant force");
  EXPECT_EQ(offered[3].type, EffectType::Sine);

  EffectDesc constant;
  constant.durationUs = 200000;
  EffectDesc square;
  square.type = EffectType::Square;
  square.durationUs = 2000000;
  square.magnitude = 10000;
  square.periodUs = 50000;
  EffectDesc sine = square;
  sine.type = EffectType::Sine;
  uint32_t ids[3] = {};
  ASSERT_EQ(plat::InputCreateEffect(joy, constant, &ids[0]), InputResult::Ok);
  ASSERT_EQ(plat::InputCreateEffect(joy, square, &ids[1]), InputResult::Ok);
  ASSERT_EQ(plat::InputCreateEffect(joy, sine, &ids[2]), InputResult::Ok);
  EXPECT_NE(ids[0], ids[1]);
  uint32_t id = 0;
  // The type and parameters were accepted a moment ago, so the full device is the only reason for
  // the refusal.
  EXPECT_EQ(plat::InputCreateEffect(joy, sine, &id), InputResult::NoRoom);
  EXPECT_EQ(id, 0u);
  EXPECT_EQ(plat::InputEffectCount(joy), 3u);
  std::vector<EffectDesc> made = plat::InputScriptEffects(2);
  ASSERT_EQ(made.size(), 3u);
  EXPECT_EQ(made[0].durationUs, 200000u);
  EXPECT_EQ(made[1].type, EffectType::Square);
  EXPECT_EQ(made[1].periodUs, 50000u);

  // Besides testing the release, this frees one of the three places, so the refusals below cannot
  // come from a lack of room. An id is good for one release.
  ASSERT_EQ(plat::InputReleaseEffect(joy, ids[1]), InputResult::Ok);
  EXPECT_EQ(plat::InputReleaseEffect(joy, ids[1]), InputResult::InvalidParam);
  EXPECT_EQ(plat::InputEffectCount(joy), 2u);

  // Refusals: a type the device does not offer, and parameters out of range.
  EffectDesc triangle = square;
  triangle.type = EffectType::Triangle;
  EXPECT_EQ(plat::InputCreateEffect(joy, triangle, &id), InputResult::Unsupported);
  // Starts from a description the device has accepted and changes one field, so that field alone
  // causes the refusal. A new limit is best tested the same way.
  auto bad = [&](auto change) {
    EffectDesc d = square;
    change(d);
    return plat::InputCreateEffect(joy, d, &id);
  };
  EXPECT_EQ(bad([](EffectDesc& d) { d.gain = 10001; }), InputResult::InvalidParam);
  EXPECT_EQ(bad([](EffectDesc& d) { d.axisCount = 0; }), InputResult::InvalidParam);
  EXPECT_EQ(bad([](EffectDesc& d) { d.axisCount = 3; }), InputResult::InvalidParam);
  EXPECT_EQ(bad([](EffectDesc& d) { d.direction = 36000; }), InputResult::InvalidParam);
  EXPECT_EQ(bad([](EffectDesc& d) { d.magnitude = 10001; }), InputResult::InvalidParam);
  EXPECT_EQ(bad([](EffectDesc& d) { d.phase = 36000; }), InputResult::InvalidParam);
  EXPECT_EQ(bad([](EffectDesc& d) { d.offset = -10001; }), InputResult::InvalidParam);
  // The refused creations left nothing behind: the two effects from before are still the only
  // ones.
  EXPECT_EQ(plat::InputEffectCount(joy), 2u);

  // The effects go with the handle.
  plat::InputDeviceClose(joy);
  // Asks by device index, because the handle must not be used once it is closed.
  EXPECT_TRUE(plat::InputScriptEffects(2).empty());

  // No force feedback: no effects at all.
  InputDevice* keyboard = plat::InputDeviceOpen(0);
  EXPECT_EQ(plat::InputEnumEffects(keyboard, &offered), InputResult::Unsupported);
  // The vector still held four entries from the joystick, so this shows that a failed enumeration
  // empties it. The keyboard was not acquired either, but the answer is about the missing support.
  EXPECT_TRUE(offered.empty());
  EXPECT_EQ(plat::InputCreateEffect(keyboard, constant, &id), InputResult::Unsupported);
}

// The subtype is the same 6 as in the test before; without an effect list the device has no force
// feedback, so support does not depend on the subtype.
TEST_F(Input, JoystickWithoutForceFeedbackOffersNoEffects) {
  OpenWithJoystick();
  InputDevice* joy = OpenAcquired(2, kForeExclusive);
  std::vector<plat::EffectInfo> offered;
  EXPECT_EQ(plat::InputEnumEffects(joy, &offered), InputResult::Unsupported);
  // Starts at a value other than 0 to show that a failed creation clears the id, so a stale one is
  // not mistaken for a new effect.
  uint32_t id = 7;
  EXPECT_EQ(plat::InputCreateEffect(joy, EffectDesc{}, &id), InputResult::Unsupported);
  EXPECT_EQ(id, 0u);
}

// The pointer position exists only while a window is open: a warp before that is ignored, and
// closing the window sets the position back to 0. The test opens no input, so it does without the
// fixture.
TEST(InputPointer, WarpRecordsThePointHeadless) {
  plat::WindowWarpPointer(5, 5);  // no window: nothing
  EXPECT_EQ(plat::WindowPointerX(), 0);
  ASSERT_TRUE(plat::WindowOpen({"Pointer", 640, 480, false, ""}));
  plat::WindowWarpPointer(320, 240);
  EXPECT_EQ(plat::WindowPointerX(), 320);
  EXPECT_EQ(plat::WindowPointerY(), 240);
  plat::WindowClose();
  EXPECT_EQ(plat::WindowPointerX(), 0);
}

}  // namespace
