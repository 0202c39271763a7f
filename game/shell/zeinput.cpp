#include "game/shell/zeinput.h"

#include "engine/core/vxcommon.h"
#include "engine/runtime/input/vxinput.h"
#include "engine/runtime/objects/vxobject.h"
#include "game/race/camera/zescrshot.h"
#include "game/race/cockpit/zeminimap.h"
#include "game/shell/zegame.h"
#include "platform/keys.h"

namespace {

constexpr int32_t R = zeINPUT_CONTEXT_RACE;
constexpr int32_t M = zeINPUT_CONTEXT_IN_GAME_MENU;
constexpr uint32_t P = vxINPUTF_PRESS, U = vxINPUTF_RELEASE;
constexpr uint32_t PC = vxINPUTF_PRESS | vxINPUTF_CHANGED;

// Key codes.
namespace k = plat::key;
constexpr uint32_t kEsc = k::Escape, kTab = k::Tab, kEnter = k::Enter, kA = k::A, kZ = k::Z,
                   kSpace = k::Space, kF2 = k::F2, kPad8 = k::Numpad8, kPad2 = k::Numpad2,
                   kF11 = k::F11, kUp = k::Up, kLeft = k::Left, kRight = k::Right, kDown = k::Down;

const ZeInputBindingRow kKeyboard[] = {
    {zeACTION_PAUSE, R, kEsc, P},
    {1, R, kUp, P},
    {2, R, kUp, U},
    {1, R, kA, P},
    {2, R, kA, U},
    {3, R, kDown, P},
    {4, R, kDown, U},
    {3, R, kZ, P},
    {4, R, kZ, U},
    {5, R, kLeft, P},
    {6, R, kLeft, U},
    {7, R, kRight, P},
    {8, R, kRight, U},
    {9, R, kSpace, P},
    {10, R, kSpace, U},
    {zeACTION_MENU_PREVIOUS, M, kUp, PC},
    {zeACTION_MENU_PREVIOUS_PAD, M, kPad8, PC},
    {zeACTION_MENU_NEXT, M, kDown, PC},
    {zeACTION_MENU_NEXT_PAD, M, kPad2, PC},
    {zeACTION_MENU_DEFAULT, M, kEsc, PC},
    {zeACTION_MENU_CURRENT, M, kEnter, PC},
    {19, R, kF2, PC},
    {zeACTION_SCREEN_SHOT, R, kF11, P},
    {zeACTION_MINI_MAP, R, kTab, PC},
};

constexpr uint32_t B0 = vxINPUT_JOY_BUTTON0;
const ZeInputBindingRow kJoystick[] = {
    {zeACTION_PAUSE, R, B0 + 3, 38},
    {45, R, B0, 70},
    {46, R, B0, 42},
    {47, R, B0 + 1, 70},
    {48, R, B0 + 1, 42},
    {51, R, vxINPUT_JOY_X, 1},
    {52, R, vxINPUT_JOY_Y, 1},
    {49, R, B0 + 2, 68},
    {50, R, B0 + 2, 40},
    {zeACTION_MENU_PREVIOUS, M, B0, 38},
    {zeACTION_MENU_NEXT, M, B0 + 2, 38},
    {zeACTION_MENU_DEFAULT, M, B0 + 3, 38},
    {zeACTION_MENU_CURRENT, M, B0 + 1, 38},
};

constexpr uint32_t kTypeFlags = 0x201;
constexpr uint32_t kObjectsPerBlock = 10;

struct State {
  int opened = 0;
  int joystick = 0;  // the open made the joystick bindings
  uint32_t type = 0;
  VxObject* object = nullptr;
};
State g;

template <size_t N>
int BindAll(const ZeInputBindingRow (&rows)[N]) {
  for (const ZeInputBindingRow& r : rows)
    if (!VxInputBind(r.action, r.context, r.control, r.flags)) {
      VxErrorReport("Input: cannot bind action %u to control %u", r.action, r.control);
      return 0;
    }
  return 1;
}

template <size_t N>
int UnbindAll(const ZeInputBindingRow (&rows)[N]) {
  for (const ZeInputBindingRow& r : rows)
    if (!VxInputUnbind(r.action, r.context, r.control, r.flags)) return 0;
  return 1;
}

uint32_t ActionsHandler(VxObject* object, uint32_t message, uintptr_t, uintptr_t) {
  if (message != vxOBJMSG_UPDATE) return 1;
  if (object == nullptr) return 1;
  for (const VxInputAction* a = VxInputGetFirstAction(); a; a = VxInputGetNextAction(a)) {
    switch (a->action) {
      case zeACTION_PAUSE:
        if (ZeGameGetState() == ZE_GAME_STATE_NORMAL) ZeGameSetState(ZE_GAME_STATE_IN_GAME_MENU);
        break;
      case zeACTION_SCREEN_SHOT:
        ZeScreenShotTake();
        break;
      case zeACTION_MINI_MAP:
        ZeMiniMapToggle();
        break;
      case zeACTION_IN_GAME_MENU:
        ZeGameSetState(ZE_GAME_STATE_IN_GAME_MENU);
        break;
      default:
        break;
    }
  }
  return 1;
}

}  // namespace

int ZeInputHasJoystick() {
  uint32_t kinds[16] = {};
  uint32_t count = 0;
  if (!VxInputGetDeviceKinds(kinds, 16, &count)) return 0;
  for (uint32_t i = 0; i < count && i < 16; ++i)
    if ((kinds[i] & 0xFF) == vxINPUT_KIND_JOYSTICK) return 1;
  return 0;
}

int ZeInputSystemOpen() {
  g.opened = 0;
  if (!BindAll(kKeyboard)) return 0;
  g.joystick = 0;
  if (ZeInputHasJoystick()) {
    if (!BindAll(kJoystick)) return 0;
    g.joystick = 1;
  }
  if (!VxObjectRegisterType(&g.type, ActionsHandler, sizeof(VxObject), kTypeFlags,
                            kObjectsPerBlock) ||
      !VxObjectSetBaseType(g.type, VxObjectGetRootTypeId()))
    return 0;
  g.opened = 1;
  return 1;
}

int ZeInputSystemClose() {
  if (!g.opened) return 1;
  if (!UnbindAll(kKeyboard)) return 0;
  if (g.joystick && !UnbindAll(kJoystick)) return 0;
  g.joystick = 0;
  g.opened = 0;
  g.object = nullptr;
  return 1;
}

int ZeInputSystemInitialize() {
  if (!g.opened) return 0;
  g.object = VxObjectCreate(g.type, 0, 0);
  if (!g.object) {
    VxErrorReport("Input: the input-actions object cannot be created");
    return 0;
  }
  return 1;
}

int ZeInputSystemUninitialize() {
  g.object = nullptr;
  return 1;
}

const ZeInputBindingRow* ZeInputGetKeyboardBindings(uint32_t* count) {
  if (count) *count = sizeof kKeyboard / sizeof kKeyboard[0];
  return kKeyboard;
}

const ZeInputBindingRow* ZeInputGetJoystickBindings(uint32_t* count) {
  if (count) *count = sizeof kJoystick / sizeof kJoystick[0];
  return kJoystick;
}

int ZeInputHasJoystickBindings() { return g.joystick; }
uint32_t ZeInputActionsGetTypeId() { return g.type; }
