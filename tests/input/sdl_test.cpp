// The SDL backend without a display: SDL's dummy video driver for the window, events pushed
// into SDL's queue for the keyboard and the mouse, and SDL's virtual joysticks.
#include <SDL.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <cstring>

#include "platform/input.h"
#include "platform/keys.h"
#include "platform/system.h"
#include "platform/window.h"

namespace {

using plat::InputAxis;
using plat::InputDevice;
using plat::InputDeviceKind;
using plat::InputResult;

// Background access lets a device be acquired whatever the focus of the window.
constexpr uint32_t kBackground = plat::kInputNonExclusive | plat::kInputBackground;

// Each test gets an open window, an open input layer and two virtual joysticks, a wheel and a pad.
// The joysticks are attached before InputOpen, so they are already present when the layer starts.
class SdlInput : public ::testing::Test {
 protected:
  void SetUp() override {
    // Set before WindowOpen, because SDL reads the driver name when its video part starts; the
    // last argument replaces a value already in the environment.
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    plat::SetHeadless(false);
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER), 0);
    // Three axes, eight buttons and one hat, which the joystick test expects back as the wheel's
    // capabilities. The call returns a device index, negative on failure.
    wheel_ = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_WHEEL, 3, 8, 1);
    pad_ = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, SDL_CONTROLLER_AXIS_MAX,
                                     SDL_CONTROLLER_BUTTON_MAX, 0);
    ASSERT_GE(wheel_, 0) << SDL_GetError();
    ASSERT_GE(pad_, 0) << SDL_GetError();
    // A device index shifts when joysticks come and go, while an instance ID stays with its
    // device, so the IDs are kept for finding the index later.
    wheelId_ = SDL_JoystickGetDeviceInstanceID(wheel_);
    padId_ = SDL_JoystickGetDeviceInstanceID(pad_);
    wheelName_ = SDL_JoystickNameForIndex(wheel_);
    padName_ = SDL_JoystickNameForIndex(pad_);
    ASSERT_TRUE(plat::WindowOpen({"Input", 320, 240, false, ""}));
    ASSERT_TRUE(plat::InputOpen());
  }
  void TearDown() override {
    plat::InputClose();
    plat::WindowClose();
    // The feeding references are still null in a test that never opened them; open ones are closed
    // before their devices are detached.
    for (SDL_Joystick* j : {wheelFeed_, padFeed_}) {
      if (j) SDL_JoystickClose(j);
    }
    for (SDL_JoystickID id : {padId_, wheelId_}) {
      // The index is looked up afresh for each ID, since detaching the pad can move the wheel to
      // another index.
      if (IndexOf(id) >= 0) SDL_JoystickDetachVirtual(IndexOf(id));
    }
    SDL_QuitSubSystem(SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER);
    plat::SetHeadless(true);
  }
  // Gives the present device index for an instance ID, or -1 when the joystick is no longer
  // attached.
  static int IndexOf(SDL_JoystickID id) {
    for (int i = 0; i < SDL_NumJoysticks(); ++i) {
      if (SDL_JoystickGetDeviceInstanceID(i) == id) return i;
    }
    return -1;
  }
  // The list index of the joystick SDL names so; fails the test when there is none.
  uint32_t Find(const std::string& name) {
    for (uint32_t i = 0; i < plat::InputDeviceCount(); ++i) {
      plat::InputDeviceInfo info;
      if (plat::InputDeviceGetInfo(i, &info) && info.name == name) return i;
    }
    // Records the failure without stopping the test; the caller then goes on with index 0, which
    // is the keyboard.
    ADD_FAILURE() << "no device " << name;
    return 0;
  }
  // Opens, sets the cooperation level and acquires, in that order, with a non-fatal check on the
  // last two steps.
  InputDevice* Acquired(uint32_t index, uint32_t level) {
    InputDevice* d = plat::InputDeviceOpen(index);
    EXPECT_EQ(plat::InputSetCooperation(d, level), InputResult::Ok);
    EXPECT_EQ(plat::InputAcquire(d), InputResult::Ok);
    return d;
  }
  // SDL copies the event into its queue and returns 1 when it was added; 0 would mean an event
  // filter dropped it.
  static void Push(SDL_Event e) { ASSERT_EQ(SDL_PushEvent(&e), 1); }
  static void Key(int scancode, bool down, bool repeat = false) {
    SDL_Event e;
    std::memset(&e, 0, sizeof e);
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.key.repeat = repeat;
    e.key.keysym.scancode = static_cast<SDL_Scancode>(scancode);
    Push(e);
  }
  // Polls until the queue is empty and discards what comes out. The tests call it between pushing
  // events and reading a device, so that the pushed input has passed through the window's polling.
  static void Drain() {
    plat::Event e;
    while (plat::WindowPollEvent(&e)) {
    }
  }

  int wheel_ = -1, pad_ = -1;
  SDL_JoystickID wheelId_ = -1, padId_ = -1;
  std::string wheelName_, padName_;
  SDL_Joystick* wheelFeed_ = nullptr;
  SDL_Joystick* padFeed_ = nullptr;
};

TEST_F(SdlInput, KeyboardAndMouseFollowSdlEvents) {
  EXPECT_FALSE(plat::InputIsScripted());
  plat::InputDeviceInfo info;
  ASSERT_TRUE(plat::InputDeviceGetInfo(0, &info));
  EXPECT_EQ(info.kind, InputDeviceKind::Keyboard);
  EXPECT_EQ(info.subType, 4);
  ASSERT_TRUE(plat::InputDeviceGetInfo(1, &info));
  EXPECT_EQ(info.kind, InputDeviceKind::Mouse);
  EXPECT_EQ(info.subType, 2);

  // Foreground devices need the window's focus, which the dummy window may lack.
  InputDevice* fore = plat::InputDeviceOpen(0);
  ASSERT_EQ(plat::InputSetCooperation(fore, plat::kInputNonExclusive | plat::kInputForeground),
            InputResult::Ok);
  auto* window = static_cast<SDL_Window*>(plat::WindowNativeHandle());
  bool focused = SDL_GetWindowFlags(window) & SDL_WINDOW_INPUT_FOCUS;
  EXPECT_EQ(plat::InputAcquire(fore), focused ? InputResult::Ok : InputResult::NotForeground);

  InputDevice* keyboard = Acquired(0, kBackground);
  InputDevice* mouse = Acquired(1, kBackground);
  // Room for 8 changes is more than the three expected below, so the overflow flag must stay
  // false.
  ASSERT_EQ(plat::InputSetBufferSize(keyboard, 8), InputResult::Ok);
  Key(SDL_SCANCODE_UP, true);
  Key(SDL_SCANCODE_UP, true, true);  // a repeat is no change
  Key(SDL_SCANCODE_F24, true);       // no code: not seen
  Key(SDL_SCANCODE_KP_ENTER, true);
  Key(SDL_SCANCODE_UP, false);
  SDL_Event e;
  std::memset(&e, 0, sizeof e);
  e.type = SDL_MOUSEMOTION;
  e.motion.xrel = 6;
  e.motion.yrel = -4;
  Push(e);
  std::memset(&e, 0, sizeof e);
  e.type = SDL_MOUSEBUTTONDOWN;
  e.button.button = SDL_BUTTON_RIGHT;
  Push(e);
  std::memset(&e, 0, sizeof e);
  e.type = SDL_MOUSEWHEEL;
  e.wheel.y = 2;
  // Flipped reverses the sign of the wheel: 2 steps become -2, and at 120 a step dz reads -240.
  e.wheel.direction = SDL_MOUSEWHEEL_FLIPPED;
  Push(e);
  Drain();

  uint8_t keys[256];
  ASSERT_EQ(plat::InputReadKeys(keyboard, keys), InputResult::Ok);
  // The key state shows only where a key ended up, so Up reads 0 after its press and release; the
  // buffered read below still holds both changes.
  EXPECT_EQ(keys[plat::key::Up], 0);
  EXPECT_EQ(keys[plat::key::NumpadEnter], 0x80);
  plat::InputChange c[8];
  uint32_t n = 0;
  // Starts as true so that the check below proves the read clears it.
  bool over = true;
  ASSERT_EQ(plat::InputReadBuffered(keyboard, c, 8, &n, &over), InputResult::Ok);
  ASSERT_EQ(n, 3u);
  EXPECT_FALSE(over);
  EXPECT_EQ(c[0].element, plat::key::Up);
  EXPECT_EQ(c[0].value, 0x80);
  EXPECT_EQ(c[1].element, plat::key::NumpadEnter);
  EXPECT_EQ(c[2].element, plat::key::Up);
  EXPECT_EQ(c[2].value, 0);

  plat::MouseState m;
  ASSERT_EQ(plat::InputReadMouse(mouse, &m), InputResult::Ok);
  EXPECT_EQ(m.dx, 6);
  EXPECT_EQ(m.dy, -4);
  EXPECT_EQ(m.dz, -240);
  EXPECT_EQ(m.buttons[0], 0);
  EXPECT_EQ(m.buttons[1], 0x80);

  // Moving the pointer is not mouse motion, also where SDL reports the jump as motion (as
  // under X11); later motion counts from the new point.
  plat::WindowWarpPointer(100, 80);
  Drain();
  // The earlier 6 and -4 must be gone as well: each read hands over the motion gathered since the
  // one before.
  ASSERT_EQ(plat::InputReadMouse(mouse, &m), InputResult::Ok);
  EXPECT_EQ(m.dx, 0);
  EXPECT_EQ(m.dy, 0);
  EXPECT_EQ(plat::WindowPointerX(), 100);
  // The first event lands on the warp point and claims a jump of 100, 84, which must count for
  // nothing; the second is a real move by 4, -3. Adding both would give 104, 81.
  for (const auto& [x, y, xrel, yrel] : {std::array<int, 4>{100, 80, 100, 84}, {104, 77, 4, -3}}) {
    std::memset(&e, 0, sizeof e);
    e.type = SDL_MOUSEMOTION;
    e.motion.x = x;
    e.motion.y = y;
    e.motion.xrel = xrel;
    e.motion.yrel = yrel;
    Push(e);
  }
  Drain();
  ASSERT_EQ(plat::InputReadMouse(mouse, &m), InputResult::Ok);
  EXPECT_EQ(m.dx, 4);
  EXPECT_EQ(m.dy, -3);
}

TEST_F(SdlInput, JoysticksAndControllersReadAsJoysticks) {
  uint32_t w = Find(wheelName_), p = Find(padName_);
  plat::InputDeviceInfo info;
  ASSERT_TRUE(plat::InputDeviceGetInfo(w, &info));
  EXPECT_EQ(info.kind, InputDeviceKind::Joystick);
  EXPECT_EQ(info.subType, 6);
  // One bit for each axis: three axes set bits 0 to 2.
  EXPECT_EQ(info.axes, 0x7u);
  EXPECT_EQ(info.buttons, 8u);
  EXPECT_EQ(info.hats, 1u);
  EXPECT_FALSE(info.forceFeedback);
  ASSERT_TRUE(plat::InputDeviceGetInfo(p, &info));
  EXPECT_EQ(info.subType, 4);
  // SDL's controller has six axes, but both triggers share Z, which leaves five bits.
  EXPECT_EQ(info.axes, 0x1Fu);

  InputDevice* wheel = Acquired(w, plat::kInputExclusive | plat::kInputBackground);
  InputDevice* pad = Acquired(p, plat::kInputExclusive | plat::kInputBackground);
  // Only X gets its own range. The other axes keep 0 to 65535, so below a full X reads 1000, a
  // lowest Y reads 0 and the untouched Z reads its middle, 32768.
  ASSERT_EQ(plat::InputSetAxisRange(wheel, InputAxis::X, -1000, 1000), InputResult::Ok);
  // Our own references to feed them (the layer holds its own); closed in TearDown.
  wheelFeed_ = SDL_JoystickOpen(IndexOf(wheelId_));
  padFeed_ = SDL_JoystickOpen(IndexOf(padId_));
  ASSERT_NE(wheelFeed_, nullptr);
  ASSERT_NE(padFeed_, nullptr);

  SDL_JoystickSetVirtualAxis(wheelFeed_, 0, 32767);
  SDL_JoystickSetVirtualAxis(wheelFeed_, 1, -32768);
  SDL_JoystickSetVirtualButton(wheelFeed_, 7, SDL_PRESSED);
  SDL_JoystickSetVirtualHat(wheelFeed_, 0, SDL_HAT_LEFTUP);
  // SDL applies values set on a virtual joystick at its next joystick update, not at once. The pad
  // further down is read without this poll and must show its new values too.
  ASSERT_EQ(plat::InputPoll(wheel), InputResult::Ok);
  plat::JoystickState j;
  ASSERT_EQ(plat::InputReadJoystick(wheel, &j), InputResult::Ok);
  EXPECT_EQ(j.axis[0], 1000);
  EXPECT_EQ(j.axis[1], 0);
  EXPECT_EQ(j.axis[2], 32768);
  EXPECT_EQ(j.buttons[7], 0x80);
  // Hats read in hundredths of a degree, clockwise from up: left and up together are 315 degrees.
  EXPECT_EQ(j.hat[0], 31500u);
  std::vector<plat::EffectInfo> effects;
  EXPECT_EQ(plat::InputEnumEffects(wheel, &effects), InputResult::Unsupported);

  // A controller: sticks on X/Y and RotX/RotY, the triggers sharing Z, pad buttons in order.
  SDL_JoystickSetVirtualAxis(padFeed_, SDL_CONTROLLER_AXIS_LEFTX, -32768);
  SDL_JoystickSetVirtualAxis(padFeed_, SDL_CONTROLLER_AXIS_RIGHTY, 32767);
  SDL_JoystickSetVirtualAxis(padFeed_, SDL_CONTROLLER_AXIS_TRIGGERLEFT, 32767);
  SDL_JoystickSetVirtualAxis(padFeed_, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, -32768);
  SDL_JoystickSetVirtualButton(padFeed_, SDL_CONTROLLER_BUTTON_A, SDL_PRESSED);
  SDL_JoystickSetVirtualButton(padFeed_, SDL_CONTROLLER_BUTTON_LEFTSHOULDER, SDL_PRESSED);
  SDL_JoystickSetVirtualButton(padFeed_, SDL_CONTROLLER_BUTTON_DPAD_UP, SDL_PRESSED);
  SDL_JoystickSetVirtualButton(padFeed_, SDL_CONTROLLER_BUTTON_DPAD_RIGHT, SDL_PRESSED);
  ASSERT_EQ(plat::InputReadJoystick(pad, &j), InputResult::Ok);
  EXPECT_EQ(j.axis[0], 0);
  // The left trigger fully down with the right one at its low end pushes the shared Z to the top
  // of its range.
  EXPECT_EQ(j.axis[2], 65535);
  EXPECT_EQ(j.axis[4], 65535);
  EXPECT_EQ(j.buttons[0], 0x80);
  EXPECT_EQ(j.buttons[1], 0);
  // SDL numbers the left shoulder 9; the layer reports it as button 4.
  EXPECT_EQ(j.buttons[4], 0x80);
  // The four pad directions are buttons to SDL but a hat here: up with right is 45 degrees.
  EXPECT_EQ(j.hat[0], 4500u);
}

}  // namespace
