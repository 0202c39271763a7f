/*
 * Drives the platform window layer without a real display and checks what callers can observe.
 * Input is scripted: a test posts events to a queue, then polls them back, and the poll is also
 * the step that applies an Activate or Deactivate to the focus state. The window is state shared
 * by the whole process and a second open is refused while one exists, so each test that opens a
 * window closes it before it ends. Focus is read through a separate thread as well, since code
 * outside the window's own thread may ask for it.
 */
#include <SDL.h>
#include <gtest/gtest.h>

#include <future>

#include "platform/log.h"
#include "platform/message.h"
#include "platform/system.h"
#include "platform/window.h"

namespace {

using plat::Event;
using plat::EventKind;

TEST(Window, HeadlessScriptDrivesEventsInOrder) {
  ASSERT_TRUE(plat::IsHeadless());
  ASSERT_TRUE(plat::WindowOpen({"Test Window", 640, 480, true, "TestClass"}));
  EXPECT_FALSE(plat::WindowOpen({"Again", 640, 480, false, "TestClass"}));
  EXPECT_EQ(SDL_WasInit(SDL_INIT_VIDEO), 0u);  // headless never starts SDL video
  EXPECT_EQ(plat::WindowNativeHandle(), nullptr);
  // Still true although the refused second open asked for false, so a failed open leaves the
  // existing window's settings alone.
  EXPECT_TRUE(plat::WindowIsFullScreen());

  const Event script[] = {
      {EventKind::Activate, 0, 0},   {EventKind::KeyDown, 0x1C, 0}, {EventKind::Char, 0, 'a'},
      {EventKind::Deactivate, 0, 0}, {EventKind::Activate, 0, 0},   {EventKind::CloseRequest, 0, 0},
      {EventKind::Quit, 0, 0},
  };
  // The whole script is queued before the first poll, so the loop below proves first-in, first-out
  // order and not just delivery.
  for (const Event& e : script) plat::WindowPostEvent(e);
  Event got;
  for (const Event& e : script) {
    ASSERT_TRUE(plat::WindowPollEvent(&got));
    EXPECT_EQ(got.kind, e.kind);
    EXPECT_EQ(got.key, e.key);
    EXPECT_EQ(got.ch, e.ch);
  }
  EXPECT_FALSE(plat::WindowPollEvent(&got));

  plat::WindowPostEvent({EventKind::Paint, 0, 0});
  plat::WindowClearEvents();
  EXPECT_FALSE(plat::WindowPollEvent(&got));

  // Headless message boxes stay with the scripted sink.
  plat::WindowUseSystemMessageBoxes();
  // The count is compared with this starting value, so messages shown earlier in the process do
  // not matter.
  int shown = plat::MessageShownCount();
  plat::LogCaptureBegin();
  EXPECT_EQ(plat::MessageShow("Title", "Body"), plat::MessageAnswer::Ok);
  plat::LogCaptureEnd();
  EXPECT_EQ(plat::MessageShownCount(), shown + 1);

  plat::WindowClose();
  EXPECT_FALSE(plat::WindowIsOpen());
  EXPECT_EQ(SDL_WasInit(SDL_INIT_VIDEO), 0u);
}

TEST(Window, CursorCountAndCapture) {
  ASSERT_TRUE(plat::WindowOpen({"Cursor", 320, 240, false, "TestClass"}));
  EXPECT_TRUE(plat::WindowCursorShown());
  plat::WindowShowCursor(false);
  EXPECT_FALSE(plat::WindowCursorShown());
  // Two hides need two shows: after this second hide, the first show still leaves the cursor
  // hidden and only the next one reveals it.
  plat::WindowShowCursor(false);
  plat::WindowShowCursor(true);
  EXPECT_FALSE(plat::WindowCursorShown());  // a counter, as hide and show pair up
  plat::WindowShowCursor(true);
  EXPECT_TRUE(plat::WindowCursorShown());
  plat::WindowCapture(true);
  EXPECT_TRUE(plat::WindowCaptured());
  plat::WindowResize(800, 600);
  EXPECT_EQ(plat::WindowWidth(), 800);
  // A negative width is ignored and the earlier 800 stays.
  plat::WindowResize(-1, 600);
  EXPECT_EQ(plat::WindowWidth(), 800);
  // Capture is still held here, so closing has to release it as well as reset the size.
  plat::WindowClose();
  EXPECT_FALSE(plat::WindowCaptured());
  EXPECT_EQ(plat::WindowWidth(), 0);
}

// What another thread reads, as a library's timer does.
bool FocusOnAnotherThread() { return std::async(std::launch::async, plat::WindowHasFocus).get(); }

TEST(Window, FocusTitleAndClassForOtherThreadsAndLibraries) {
  EXPECT_FALSE(FocusOnAnotherThread());
  plat::WindowDesc desc;
  desc.title = "Race";
  desc.className = "RaceClass";
  ASSERT_TRUE(plat::WindowOpen(desc));
  EXPECT_EQ(plat::WindowTitle(), "Race");
  EXPECT_EQ(plat::WindowClassName(), "RaceClass");
  EXPECT_TRUE(FocusOnAnotherThread());

  // Other events leave the focus as it is; a repeated event changes nothing.
  const struct {
    EventKind kind;
    bool focus;
  } script[] = {
      {EventKind::Deactivate, false}, {EventKind::KeyDown, false}, {EventKind::Deactivate, false},
      {EventKind::Activate, true},    {EventKind::Paint, true},    {EventKind::Deactivate, false},
  };
  // Opening the window gives it focus with no Activate event, so the first row starts from true.
  bool focus = true;
  for (const auto& s : script) {
    plat::WindowPostEvent({s.kind, 0, 0});
    // Expects the previous row's focus: in row one it is still true after the post and turns false
    // only after the poll.
    EXPECT_EQ(FocusOnAnotherThread(), focus) << "a queued event changes nothing yet";
    Event got;
    ASSERT_TRUE(plat::WindowPollEvent(&got));
    EXPECT_EQ(FocusOnAnotherThread(), s.focus) << static_cast<int>(s.kind);
    focus = s.focus;
  }
  // Headless null names the window; any other handle does not.
  plat::WindowPostEvent({EventKind::Activate, 0, 0});
  // The script ended on Deactivate, so this poll must restore focus before the foreground checks.
  Event got;
  ASSERT_TRUE(plat::WindowPollEvent(&got));
  EXPECT_TRUE(plat::WindowIsForeground(nullptr));
  int other = 0;
  EXPECT_FALSE(plat::WindowIsForeground(&other));

  plat::WindowClose();
  EXPECT_FALSE(FocusOnAnotherThread());
  EXPECT_FALSE(plat::WindowIsForeground(nullptr));
  EXPECT_EQ(plat::WindowTitle(), "");
  EXPECT_EQ(plat::WindowClassName(), "");
  // Events left for a closed window do not bring the focus back.
  plat::WindowPostEvent({EventKind::Activate, 0, 0});
  // The poll still returns the event after the close, but it no longer changes focus.
  ASSERT_TRUE(plat::WindowPollEvent(&got));
  EXPECT_FALSE(FocusOnAnotherThread());
}

TEST(Window, ScanCodesArePcSetOne) {
  const struct {
    int sdl;
    uint32_t pc;
  } cases[] = {
      {SDL_SCANCODE_ESCAPE, 0x01},   {SDL_SCANCODE_A, 0x1E},     {SDL_SCANCODE_RETURN, 0x1C},
      {SDL_SCANCODE_SPACE, 0x39},    {SDL_SCANCODE_F12, 0x58},   {SDL_SCANCODE_UP, 0xC8},
      {SDL_SCANCODE_KP_ENTER, 0x9C}, {SDL_SCANCODE_RCTRL, 0x9D}, {SDL_SCANCODE_UNKNOWN, 0},
  };
  // Extended keys carry the base code plus 0x80: Return is 0x1C and keypad Enter 0x9C. An unknown
  // key gives 0.
  for (const auto& c : cases) EXPECT_EQ(plat::WindowScanCodeFromSdl(c.sdl), c.pc) << c.sdl;
}

}  // namespace
