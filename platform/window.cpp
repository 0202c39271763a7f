#include "platform/window.h"

#include <SDL.h>

#include <atomic>
#include <deque>

#include "platform/log.h"
#include "platform/message.h"
#include "platform/system.h"

namespace plat {
namespace {

struct WindowState {
  bool open = false;
  bool sdl = false;  // true when the SDL video subsystem is ours
  SDL_Window* window = nullptr;
  SDL_Renderer* renderer = nullptr;
  SDL_Texture* texture = nullptr;
  int32_t texW = 0, texH = 0;
  WindowDesc desc;
  int cursorCount = 0;
  bool captured = false;
  std::deque<Event> queue;
};

WindowState g_win;
bool g_systemBoxes = false;  // SDL boxes wanted even without a window
// Read by other threads (a library's timer asks whether the game is in the foreground).
std::atomic<void*> g_handle{nullptr};
std::atomic<bool> g_focus{false};

MessageAnswer SdlMessageSink(const std::string& title, const std::string& text,
                             MessageButtons buttons, void* user) {
  SDL_MessageBoxButtonData data[2] = {};
  int count = 1;
  MessageAnswer answers[2] = {MessageAnswer::Ok, MessageAnswer::Cancel};
  switch (buttons) {
    case MessageButtons::Ok:
      data[0] = {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT | SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT,
                 0, "OK"};
      break;
    case MessageButtons::OkCancel:
      data[0] = {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, 0, "OK"};
      data[1] = {SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, 1, "Cancel"};
      count = 2;
      break;
    case MessageButtons::YesNo:
      data[0] = {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, 0, "Yes"};
      data[1] = {SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, 1, "No"};
      answers[0] = MessageAnswer::Yes;
      answers[1] = MessageAnswer::No;
      count = 2;
      break;
  }
  SDL_MessageBoxData box = {};
  box.flags = SDL_MESSAGEBOX_INFORMATION;
  (void)user;
  box.window = g_win.window;  // the game window as parent once there is one
  box.title = title.c_str();
  box.message = text.c_str();
  box.numbuttons = count;
  box.buttons = data;
  int hit = -1;
  LogWrite("message box: " + title + ": " + text);
  if (SDL_ShowMessageBox(&box, &hit) != 0 || hit < 0 || hit >= count) {
    // No box could be shown (or it was dismissed): the escape answer.
    return answers[count - 1];
  }
  return answers[hit];
}

// PC set-1 scan codes (extended keys as 0x80 + code) for the SDL scan codes we map.
struct ScanPair { int sdl; uint8_t pc; };
constexpr ScanPair kScanTable[] = {
  {SDL_SCANCODE_ESCAPE, 0x01}, {SDL_SCANCODE_1, 0x02}, {SDL_SCANCODE_2, 0x03},
  {SDL_SCANCODE_3, 0x04}, {SDL_SCANCODE_4, 0x05}, {SDL_SCANCODE_5, 0x06},
  {SDL_SCANCODE_6, 0x07}, {SDL_SCANCODE_7, 0x08}, {SDL_SCANCODE_8, 0x09},
  {SDL_SCANCODE_9, 0x0A}, {SDL_SCANCODE_0, 0x0B}, {SDL_SCANCODE_MINUS, 0x0C},
  {SDL_SCANCODE_EQUALS, 0x0D}, {SDL_SCANCODE_BACKSPACE, 0x0E}, {SDL_SCANCODE_TAB, 0x0F},
  {SDL_SCANCODE_Q, 0x10}, {SDL_SCANCODE_W, 0x11}, {SDL_SCANCODE_E, 0x12},
  {SDL_SCANCODE_R, 0x13}, {SDL_SCANCODE_T, 0x14}, {SDL_SCANCODE_Y, 0x15},
  {SDL_SCANCODE_U, 0x16}, {SDL_SCANCODE_I, 0x17}, {SDL_SCANCODE_O, 0x18},
  {SDL_SCANCODE_P, 0x19}, {SDL_SCANCODE_LEFTBRACKET, 0x1A}, {SDL_SCANCODE_RIGHTBRACKET, 0x1B},
  {SDL_SCANCODE_RETURN, 0x1C}, {SDL_SCANCODE_LCTRL, 0x1D}, {SDL_SCANCODE_A, 0x1E},
  {SDL_SCANCODE_S, 0x1F}, {SDL_SCANCODE_D, 0x20}, {SDL_SCANCODE_F, 0x21},
  {SDL_SCANCODE_G, 0x22}, {SDL_SCANCODE_H, 0x23}, {SDL_SCANCODE_J, 0x24},
  {SDL_SCANCODE_K, 0x25}, {SDL_SCANCODE_L, 0x26}, {SDL_SCANCODE_SEMICOLON, 0x27},
  {SDL_SCANCODE_APOSTROPHE, 0x28}, {SDL_SCANCODE_GRAVE, 0x29}, {SDL_SCANCODE_LSHIFT, 0x2A},
  {SDL_SCANCODE_BACKSLASH, 0x2B}, {SDL_SCANCODE_Z, 0x2C}, {SDL_SCANCODE_X, 0x2D},
  {SDL_SCANCODE_C, 0x2E}, {SDL_SCANCODE_V, 0x2F}, {SDL_SCANCODE_B, 0x30},
  {SDL_SCANCODE_N, 0x31}, {SDL_SCANCODE_M, 0x32}, {SDL_SCANCODE_COMMA, 0x33},
  {SDL_SCANCODE_PERIOD, 0x34}, {SDL_SCANCODE_SLASH, 0x35}, {SDL_SCANCODE_RSHIFT, 0x36},
  {SDL_SCANCODE_KP_MULTIPLY, 0x37}, {SDL_SCANCODE_LALT, 0x38}, {SDL_SCANCODE_SPACE, 0x39},
  {SDL_SCANCODE_CAPSLOCK, 0x3A}, {SDL_SCANCODE_F1, 0x3B}, {SDL_SCANCODE_F2, 0x3C},
  {SDL_SCANCODE_F3, 0x3D}, {SDL_SCANCODE_F4, 0x3E}, {SDL_SCANCODE_F5, 0x3F},
  {SDL_SCANCODE_F6, 0x40}, {SDL_SCANCODE_F7, 0x41}, {SDL_SCANCODE_F8, 0x42},
  {SDL_SCANCODE_F9, 0x43}, {SDL_SCANCODE_F10, 0x44}, {SDL_SCANCODE_NUMLOCKCLEAR, 0x45},
  {SDL_SCANCODE_SCROLLLOCK, 0x46}, {SDL_SCANCODE_KP_7, 0x47}, {SDL_SCANCODE_KP_8, 0x48},
  {SDL_SCANCODE_KP_9, 0x49}, {SDL_SCANCODE_KP_MINUS, 0x4A}, {SDL_SCANCODE_KP_4, 0x4B},
  {SDL_SCANCODE_KP_5, 0x4C}, {SDL_SCANCODE_KP_6, 0x4D}, {SDL_SCANCODE_KP_PLUS, 0x4E},
  {SDL_SCANCODE_KP_1, 0x4F}, {SDL_SCANCODE_KP_2, 0x50}, {SDL_SCANCODE_KP_3, 0x51},
  {SDL_SCANCODE_KP_0, 0x52}, {SDL_SCANCODE_KP_PERIOD, 0x53}, {SDL_SCANCODE_F11, 0x57},
  {SDL_SCANCODE_F12, 0x58}, {SDL_SCANCODE_KP_ENTER, 0x9C}, {SDL_SCANCODE_RCTRL, 0x9D},
  {SDL_SCANCODE_KP_DIVIDE, 0xB5}, {SDL_SCANCODE_PRINTSCREEN, 0xB7}, {SDL_SCANCODE_RALT, 0xB8},
  {SDL_SCANCODE_PAUSE, 0xC5}, {SDL_SCANCODE_HOME, 0xC7}, {SDL_SCANCODE_UP, 0xC8},
  {SDL_SCANCODE_PAGEUP, 0xC9}, {SDL_SCANCODE_LEFT, 0xCB}, {SDL_SCANCODE_RIGHT, 0xCD},
  {SDL_SCANCODE_END, 0xCF}, {SDL_SCANCODE_DOWN, 0xD0}, {SDL_SCANCODE_PAGEDOWN, 0xD1},
  {SDL_SCANCODE_INSERT, 0xD2}, {SDL_SCANCODE_DELETE, 0xD3}, {SDL_SCANCODE_LGUI, 0xDB},
  {SDL_SCANCODE_RGUI, 0xDC}, {SDL_SCANCODE_APPLICATION, 0xDD},
};

// Decodes the first code point of UTF-8 text (0 on a malformed sequence).
uint32_t FirstCodePoint(const char* s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s);
  if (p[0] < 0x80) return p[0];
  int n = (p[0] & 0xE0) == 0xC0 ? 1 : (p[0] & 0xF0) == 0xE0 ? 2 : (p[0] & 0xF8) == 0xF0 ? 3 : -1;
  if (n < 0) return 0;
  uint32_t cp = p[0] & (0x3F >> n);
  for (int i = 1; i <= n; ++i) {
    if ((p[i] & 0xC0) != 0x80) return 0;
    cp = cp << 6 | (p[i] & 0x3F);
  }
  return cp;
}

// Turns pending SDL events into ours at the back of the queue.
void PumpSdl() {
  SDL_Event e;
  while (SDL_PollEvent(&e)) {
    Event out;
    switch (e.type) {
      case SDL_QUIT:
        out.kind = EventKind::CloseRequest;
        break;
      case SDL_WINDOWEVENT:
        switch (e.window.event) {
          case SDL_WINDOWEVENT_FOCUS_GAINED: out.kind = EventKind::Activate; break;
          case SDL_WINDOWEVENT_FOCUS_LOST: out.kind = EventKind::Deactivate; break;
          case SDL_WINDOWEVENT_CLOSE: out.kind = EventKind::CloseRequest; break;
          case SDL_WINDOWEVENT_EXPOSED: out.kind = EventKind::Paint; break;
          default: continue;
        }
        break;
      case SDL_KEYDOWN:
        out.kind = EventKind::KeyDown;
        out.key = WindowScanCodeFromSdl(e.key.keysym.scancode);
        break;
      case SDL_TEXTINPUT:
        out.kind = EventKind::Char;
        out.ch = FirstCodePoint(e.text.text);
        if (out.ch == 0) continue;
        break;
      default:
        continue;
    }
    g_win.queue.push_back(out);
  }
}

void ApplyCursor() {
  if (g_win.sdl) SDL_ShowCursor(g_win.cursorCount >= 0 ? SDL_ENABLE : SDL_DISABLE);
}

}  // namespace

void WindowUseSystemMessageBoxes() {
  if (IsHeadless()) return;
  g_systemBoxes = true;
  MessageSetSink(SdlMessageSink, nullptr);
}

bool WindowOpen(const WindowDesc& desc) {
  if (g_win.open || desc.width <= 0 || desc.height <= 0 || desc.width > 16384 ||
      desc.height > 16384) {
    return false;
  }
  g_win.desc = desc;
  if (!IsHeadless()) {
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
      LogWrite(std::string("window: SDL video could not start: ") + SDL_GetError());
      return false;
    }
    Uint32 flags = SDL_WINDOW_HIDDEN;
    if (desc.fullScreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    g_win.window = SDL_CreateWindow(desc.title.c_str(), SDL_WINDOWPOS_CENTERED,
                                    SDL_WINDOWPOS_CENTERED, desc.width, desc.height, flags);
    if (!g_win.window) {
      LogWrite(std::string("window: SDL window could not be created: ") + SDL_GetError());
      SDL_QuitSubSystem(SDL_INIT_VIDEO);
      return false;
    }
    g_win.sdl = true;
    SDL_ShowWindow(g_win.window);
    SDL_StartTextInput();
    MessageSetSink(SdlMessageSink, nullptr);
  }
  g_win.open = true;
  g_win.cursorCount = 0;
  g_win.captured = false;
  g_handle.store(g_win.window);
  g_focus.store(true);  // a new window comes up in front
  ApplyCursor();
  return true;
}

void WindowClose() {
  if (!g_win.open) return;
  g_focus.store(false);
  g_handle.store(nullptr);
  if (g_win.sdl) {
    if (!g_systemBoxes) MessageSetSink(nullptr, nullptr);
    SDL_StopTextInput();
    if (g_win.texture) SDL_DestroyTexture(g_win.texture);
    if (g_win.renderer) SDL_DestroyRenderer(g_win.renderer);
    SDL_DestroyWindow(g_win.window);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
  }
  // Field by field: assigning a fresh record trips a false uninitialised warning in GCC 12.
  g_win.open = false;
  g_win.sdl = false;
  g_win.window = nullptr;
  g_win.renderer = nullptr;
  g_win.texture = nullptr;
  g_win.texW = g_win.texH = 0;
  g_win.desc.title.clear();
  g_win.desc.className.clear();
  g_win.desc.width = 0;
  g_win.desc.height = 0;
  g_win.desc.fullScreen = false;
  g_win.cursorCount = 0;
  g_win.captured = false;
  g_win.queue.clear();
}

bool WindowIsOpen() { return g_win.open; }
int32_t WindowWidth() { return g_win.open ? g_win.desc.width : 0; }
int32_t WindowHeight() { return g_win.open ? g_win.desc.height : 0; }
bool WindowIsFullScreen() { return g_win.open && g_win.desc.fullScreen; }

void WindowResize(int32_t width, int32_t height) {
  if (!g_win.open || width <= 0 || height <= 0 || width > 16384 || height > 16384) return;
  g_win.desc.width = width;
  g_win.desc.height = height;
  if (g_win.sdl) SDL_SetWindowSize(g_win.window, width, height);
}

void WindowShowCursor(bool show) {
  g_win.cursorCount += show ? 1 : -1;
  ApplyCursor();
}

bool WindowCursorShown() { return g_win.cursorCount >= 0; }

void WindowCapture(bool on) {
  g_win.captured = on && g_win.open;
  if (g_win.sdl) SDL_SetWindowGrab(g_win.window, g_win.captured ? SDL_TRUE : SDL_FALSE);
}

bool WindowCaptured() { return g_win.captured; }

bool WindowPollEvent(Event* out) {
  if (g_win.sdl) PumpSdl();
  if (g_win.queue.empty()) return false;
  *out = g_win.queue.front();
  g_win.queue.pop_front();
  if (g_win.open && out->kind == EventKind::Activate) g_focus.store(true);
  if (g_win.open && out->kind == EventKind::Deactivate) g_focus.store(false);
  return true;
}

void WindowPostEvent(const Event& e) { g_win.queue.push_back(e); }
void WindowClearEvents() { g_win.queue.clear(); }

void* WindowNativeHandle() { return g_handle.load(); }
std::string WindowTitle() { return g_win.open ? g_win.desc.title : std::string(); }
std::string WindowClassName() { return g_win.open ? g_win.desc.className : std::string(); }
bool WindowHasFocus() { return g_focus.load(); }

bool WindowIsForeground(void* handle) {
  // The focus is false whenever no window is open, so a stale null handle never passes.
  return g_focus.load() && handle == g_handle.load();
}

bool WindowPresent565(const uint8_t* pixels, int32_t width, int32_t height, int32_t pitch) {
  if (!g_win.sdl || !pixels || width <= 0 || height <= 0 || pitch < width * 2) return false;
  if (!g_win.renderer) {
    g_win.renderer = SDL_CreateRenderer(g_win.window, -1, 0);
    if (!g_win.renderer) {
      LogWrite(std::string("window: no renderer: ") + SDL_GetError());
      return false;
    }
  }
  if (!g_win.texture || g_win.texW != width || g_win.texH != height) {
    if (g_win.texture) SDL_DestroyTexture(g_win.texture);
    g_win.texture = SDL_CreateTexture(g_win.renderer, SDL_PIXELFORMAT_RGB565,
                                      SDL_TEXTUREACCESS_STREAMING, width, height);
    g_win.texW = width;
    g_win.texH = height;
    if (!g_win.texture) return false;
  }
  if (SDL_UpdateTexture(g_win.texture, nullptr, pixels, pitch) != 0) return false;
  SDL_RenderClear(g_win.renderer);
  SDL_RenderCopy(g_win.renderer, g_win.texture, nullptr, nullptr);
  SDL_RenderPresent(g_win.renderer);
  return true;
}

uint32_t WindowScanCodeFromSdl(int sdlScanCode) {
  for (const ScanPair& p : kScanTable) {
    if (p.sdl == sdlScanCode) return p.pc;
  }
  return 0;
}

}  // namespace plat
