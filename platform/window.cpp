/*
 * Runs a single window record, g_win, that nearly every function here reads or changes. WindowOpen
 * fills it and, with a display, brings up SDL; WindowPollEvent drains SDL into the record's queue
 * and hands out one event per call, and WindowClose tears everything down and resets the fields.
 * Headless runs follow the same paths with the sdl flag false, which skips the SDL window calls.
 * Handle and focus are kept apart as atomics because other threads read them, while the record
 * itself has no lock.
 */
#include "platform/window.h"

#include <SDL.h>

#include <atomic>
#include <deque>

#include "platform/input.h"
#include "platform/keys.h"
#include "platform/log.h"
#include "platform/message.h"
#include "platform/system.h"

namespace plat {
namespace {

// Renderer and texture stay null until the first WindowPresent565 call; texW and texH are the size
// the texture was made for, which need not be the window's.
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
  int32_t pointerX = 0, pointerY = 0;  // where the program last put the pointer
  std::deque<Event> queue;
};

WindowState g_win;
bool g_systemBoxes = false;  // SDL boxes wanted even without a window
// Read by other threads (a library's timer asks whether the game is in the foreground).
std::atomic<void*> g_handle{nullptr};
std::atomic<bool> g_focus{false};

// Button ids double as indexes into answers: id 1 in a YesNo box gives No. The Escape button is
// the last one, which lets the failure path below return answers[count - 1].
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

// Decodes the first code point of UTF-8 text (0 on a malformed sequence).
uint32_t FirstCodePoint(const char* s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s);
  if (p[0] < 0x80) return p[0];
  // n is the number of continuation bytes the lead byte promises: 0xC3 gives 1, 0xE2 gives 2, 0xF0
  // gives 3; a stray continuation byte gives -1.
  int n = (p[0] & 0xE0) == 0xC0 ? 1 : (p[0] & 0xF0) == 0xE0 ? 2 : (p[0] & 0xF8) == 0xF0 ? 3 : -1;
  if (n < 0) return 0;
  // Keeps the lead byte's payload bits. For 0xC3 0xA9 the mask is 0x1F and cp starts at 3; the
  // loop makes 3 << 6 | 0x29 = 0xE9.
  uint32_t cp = p[0] & (0x3F >> n);
  for (int i = 1; i <= n; ++i) {
    // The terminating zero fails this test too, so cut-off text ends the loop before a read past
    // it.
    if ((p[i] & 0xC0) != 0x80) return 0;
    cp = cp << 6 | (p[i] & 0x3F);
  }
  return cp;
}

// Turns pending SDL events into ours at the back of the queue.
void PumpSdl() {
  SDL_Event e;
  // In the switches below, continue drops an event and goes on to the next, while break leads to
  // the push at the end.
  while (SDL_PollEvent(&e)) {
    Event out;
    switch (e.type) {
      case SDL_QUIT:
        out.kind = EventKind::CloseRequest;
        break;
      case SDL_WINDOWEVENT:
        switch (e.window.event) {
          case SDL_WINDOWEVENT_FOCUS_GAINED:
            out.kind = EventKind::Activate;
            break;
          case SDL_WINDOWEVENT_FOCUS_LOST:
            out.kind = EventKind::Deactivate;
            break;
          case SDL_WINDOWEVENT_CLOSE:
            out.kind = EventKind::CloseRequest;
            break;
          case SDL_WINDOWEVENT_EXPOSED:
            out.kind = EventKind::Paint;
            break;
          default:
            continue;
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
  // After an open the count is 0 and the cursor shows; two hides take it to -2, and it needs two
  // shows to come back.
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
  // Stored before SDL is tried; if that fails, open stays false and the getters still answer 0 or
  // empty.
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
      // Undone here because WindowClose returns at once while open is false.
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
  // The handle goes out before the focus, so a thread that sees the new focus finds the handle
  // already there. Headless it is null.
  g_handle.store(g_win.window);
  g_focus.store(true);  // a new window comes up in front
  ApplyCursor();
  return true;
}

void WindowClose() {
  if (!g_win.open) return;
  // Reverse of the open: once the handle is null, a foreground test that starts then fails on the
  // focus.
  g_focus.store(false);
  g_handle.store(nullptr);
  if (g_win.sdl) {
    if (!g_systemBoxes) MessageSetSink(nullptr, nullptr);
    SDL_StopTextInput();
    // Children go before their owners: SDL frees a renderer's textures along with it, so
    // destroying the texture later would use a dead pointer.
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
  g_win.pointerX = g_win.pointerY = 0;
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
  // The count moves even headless or closed, but WindowOpen starts it again at 0.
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
  // Events posted earlier stay ahead of what SDL adds now.
  if (g_win.sdl) PumpSdl();
  if (g_win.queue.empty()) return false;
  *out = g_win.queue.front();
  g_win.queue.pop_front();
  // The focus follows the events as they are taken, not as SDL reports them, so it matches what
  // the reader of the queue has seen; scripted events move it too.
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
  // A row of 640 pixels needs a pitch of at least 1280; a larger pitch allows padded rows.
  if (!g_win.sdl || !pixels || width <= 0 || height <= 0 || pitch < width * 2) return false;
  if (!g_win.renderer) {
    g_win.renderer = SDL_CreateRenderer(g_win.window, -1, 0);
    if (!g_win.renderer) {
      LogWrite(std::string("window: no renderer: ") + SDL_GetError());
      return false;
    }
  }
  // The texture is reused while the frame size stays the same. When creation fails it stays null,
  // so the next call tries again despite the stored size.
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

uint32_t WindowScanCodeFromSdl(int sdlScanCode) { return KeyFromSdl(sdlScanCode); }

void WindowWarpPointer(int32_t x, int32_t y) {
  if (!g_win.open) return;
  g_win.pointerX = x;
  g_win.pointerY = y;
  if (!g_win.sdl) return;
  InputPointerWarped(x, y);
  SDL_WarpMouseInWindow(g_win.window, x, y);
}

int32_t WindowPointerX() { return g_win.pointerX; }
int32_t WindowPointerY() { return g_win.pointerY; }

}  // namespace plat
