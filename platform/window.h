// The one game window and its events. With a display the window is an SDL2 window and the
// pump turns SDL events into ours; headless (plat::IsHeadless) no SDL video is touched and
// the pump hands out events a test or a recorded script has queued. Opening a window with
// a display also routes message boxes to SDL's box. There is one window per process: the
// platform libraries see the program's window, and whichever pump runs (the program's or a
// library's) takes the same events.
#pragma once
#include <cstdint>
#include <string>

namespace plat {

enum class EventKind : uint8_t {
  Activate,      // the window gained focus
  Deactivate,    // the window lost focus
  CloseRequest,  // the user (or the program) asked to close the window
  KeyDown,       // key holds a PC set-1 scan code (0xE0 prefix as 0x80 + code)
  Char,          // ch holds the typed character (Unicode code point)
  Paint,         // the window must be redrawn
  Quit,          // the pump ends: no further events
};

struct Event {
  EventKind kind = EventKind::Paint;
  uint32_t key = 0;
  uint32_t ch = 0;
};

struct WindowDesc {
  std::string title;
  int32_t width = 640;
  int32_t height = 480;
  bool fullScreen = false;
  std::string className;  // the class the program names its window by; read back by libraries
};

// With a display, routes message boxes to SDL's box from now on (boxes shown before the
// window exists, such as start-up failures); headless it does nothing.
void WindowUseSystemMessageBoxes();

// Opens the window (headless: records the description only). A second open is refused.
bool WindowOpen(const WindowDesc& desc);
// Closes the window and, with a display, the SDL video subsystem. Message boxes go back to
// the scripted sink unless WindowUseSystemMessageBoxes was called.
void WindowClose();
bool WindowIsOpen();
int32_t WindowWidth();
int32_t WindowHeight();
bool WindowIsFullScreen();
// Moves and resizes the client area; headless it only records the size.
void WindowResize(int32_t width, int32_t height);

// The cursor count works as a display counter: shown while it is at least 0.
void WindowShowCursor(bool show);
bool WindowCursorShown();
// Keeps the mouse inside the window while on.
void WindowCapture(bool on);
bool WindowCaptured();
// Moves the pointer to a point of the client area (the menus move it); headless it only
// records the point. A warp is not mouse motion: SDL measures the next relative motion from
// the new point, so the mouse device reads no jump.
void WindowWarpPointer(int32_t x, int32_t y);
// The point of the last warp (0, 0 after open).
int32_t WindowPointerX();
int32_t WindowPointerY();

// Takes the next event; false when none is waiting. Headless only scripted events come out.
bool WindowPollEvent(Event* out);
// Queues an event for the pump (both modes): the program posts its own close request and
// quit this way.
void WindowPostEvent(const Event& e);
// Drops every queued event.
void WindowClearEvents();

// The window's native handle for the libraries (SDL_Window*); null headless or when closed.
// Any thread may ask.
void* WindowNativeHandle();
// The open window's title and class name as opened; empty when closed.
std::string WindowTitle();
std::string WindowClassName();
// Whether the window has the input focus: true from the open, then as the Activate and
// Deactivate events come out of WindowPollEvent, whoever pumps; false when closed. Any thread
// may ask.
bool WindowHasFocus();
// The foreground test of a library holding a window handle: true when the handle names the
// open window (its native handle; null headless, where null is the window) and it has the
// focus. Any thread may ask.
bool WindowIsForeground(void* handle);
// Shows RGB565 pixels (pitch in bytes) stretched over the client area through a streaming
// texture the window owns. False headless, when closed, or when SDL refuses.
bool WindowPresent565(const uint8_t* pixels, int32_t width, int32_t height, int32_t pitch);

// Maps an SDL scan code (SDL_Scancode value) to a PC set-1 scan code; 0 when unmapped
// (the table of platform/keys.h).
uint32_t WindowScanCodeFromSdl(int sdlScanCode);

}  // namespace plat
