// brx2-menuview: a menu folder through the frame-menu library, as the game's menu state runs
// it: the engine with the built-in driver in the platform's window (headless when
// BRX2_HEADLESS=1, --headless or no display), the object runtime with its input and sound, the
// menu opened on its start frame and stepped at most every 25 ms until its close command, the
// window's close or the frames asked for. Each command a button fires is printed as a line
// "<CommandType> <name> <CommandID>", so a player sees the buttons work.
#include <limits.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "engine/runtime/input/vxinput.h"
#include "engine/runtime/vxskeleton.h"
#include "engine/toolkits/menu/vxmenu.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/log.h"
#include "platform/system.h"
#include "platform/window.h"
#include "tools/sceneview/sceneview.h"

namespace {

constexpr const char* kSoundSection = "[MenuSounds]";
constexpr uint32_t kBackground = 0xFF203050;  // ARGB
constexpr uint32_t kStepMs = 25;              // the game's shortest menu step
constexpr uint32_t kHeadlessFrames = 100;     // headless nothing else ends the run

int Usage() {
  std::fprintf(
      stderr,
      "usage: brx2-menuview [--frames N] [--width W --height H] [--headless] [--png FILE]\n"
      "                     [--frame NAME] FOLDER\n"
      "  FOLDER is a menu folder (its \"[MenuFrames]\" table, frame scenes and textures),\n"
      "  such as the demo data's menu/. Runs until the menu's close command, the\n"
      "  window's close or N frames (headless: %u unless given); size 640x480.\n"
      "  --png FILE saves the last frame; --frame NAME starts on that frame of the menu.\n",
      kHeadlessFrames);
  return 2;
}

int Failed(const std::string& why) {
  std::fprintf(stderr, "brx2-menuview: %s\n", why.c_str());
  for (const std::string& m : plat::LogCaptured())
    std::fprintf(stderr, "  engine: %s\n", m.c_str());
  return 1;
}

bool ParseCount(const char* text, uint32_t max, uint32_t* out) {
  char* end = nullptr;
  const unsigned long n = std::strtoul(text, &end, 10);
  if (!*text || *end || text[0] == '-' || n == 0 || n > max) return false;
  *out = uint32_t(n);
  return true;
}

const char* CommandName(uint32_t type) {
  switch (type) {
    case vxMENUCMD_CLOSE:
      return "MENU_CLOSE";
    case vxMENUCMD_FRAME:
      return "MENU_FRAME";
    case vxMENUCMD_FRAME_NEW_MAIN:
      return "MENU_FRAME_NEW_MAIN";
    case vxMENUCMD_CALLBACK:
      return "MENU_CALLBACK";
    default:
      return "UNKNOWN";
  }
}

// The object runtime and the menu over the viewer's engine; closed on every way out.
class Menu {
 public:
  ~Menu() { Close(); }
  bool Open(const std::string& folder, const std::string& start, std::string* why) {
    // As the game asks: PVS worlds and the game's background-sound mode.
    VxSkeletonDesc d{
        plat::WindowNativeHandle(), nullptr, vxSKELETON_WORLD_PVS, nullptr, 0, 0, 64, 64, 2};
    skeleton_ = true;
    if (!VxSkeletonSystemOpen(&d, 0)) return Fail("the object runtime did not open", why);
    VxInputAcquireDevices(1);
    system_ = true;
    if (!VxMenuSystemOpen()) return Fail("the menu system did not open", why);
    VxMenuOpenParams p{};
    p.flags = vxMENUOPEN_BACKGROUND | vxMENUOPEN_SOUNDS;
    p.background = kBackground;
    p.soundSection = kSoundSection;
    if (!start.empty()) {
      p.flags |= vxMENUOPEN_START_FRAME;
      std::snprintf(p.startFrame, sizeof p.startFrame, "%s", start.c_str());
    }
    // A failed open undoes itself.
    if (!VxMenuOpen(plat::SystemToEnginePath(folder).c_str(), &p, nullptr))
      return Fail("the menu in " + folder + " cannot be opened", why);
    menu_ = true;
    return true;
  }
  void Close() {
    if (menu_) VxMenuClose();
    menu_ = false;
    if (system_) VxMenuSystemClose();
    system_ = false;
    if (skeleton_) VxSkeletonSystemClose();
    skeleton_ = false;
  }

 private:
  static bool Fail(const std::string& what, std::string* why) {
    *why = what;
    return false;
  }
  bool skeleton_ = false, system_ = false, menu_ = false;
};

// The window's events; false once it was asked to close. Pumping them also feeds the input
// devices the menu reads, and as the game does on activation the devices are acquired again:
// the window may get the focus only after the open, when the first acquire was refused.
bool PumpEvents(bool window) {
  if (!window) return true;
  bool open = true;
  plat::Event e;
  while (plat::WindowPollEvent(&e)) {
    if (e.kind == plat::EventKind::CloseRequest || e.kind == plat::EventKind::Quit) open = false;
    if (e.kind == plat::EventKind::Activate) VxInputAcquireDevices(1);
  }
  return open;
}

}  // namespace

int main(int argc, char** argv) {
  sceneview::Settings settings;
  uint32_t frames = 0;  // 0: until the close command or the window's close
  bool width = false, height = false;
  std::string folder, png, start;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const bool more = i + 1 < argc;
    if (a == "--frames" && more) {
      if (!ParseCount(argv[++i], 100000000, &frames)) return Usage();
    } else if (a == "--width" && more) {
      if (!ParseCount(argv[++i], 4096, &settings.width)) return Usage();
      width = true;
    } else if (a == "--height" && more) {
      if (!ParseCount(argv[++i], 4096, &settings.height)) return Usage();
      height = true;
    } else if (a == "--png" && more) {
      png = argv[++i];
    } else if (a == "--frame" && more) {
      start = argv[++i];
      if (start.empty() || start.size() >= vxMENU_NAME_SIZE) return Usage();
    } else if (a == "--headless") {
      plat::SetHeadless(true);
    } else if (!a.empty() && a[0] != '-' && folder.empty()) {
      folder = a;
    } else {
      return Usage();
    }
  }
  if (folder.empty() || width != height) return Usage();

  char real[PATH_MAX];
  struct stat st {};
  if (!realpath(folder.c_str(), real) || stat(real, &st) != 0 || !S_ISDIR(st.st_mode)) {
    std::fprintf(stderr, "brx2-menuview: the menu folder %s cannot be opened: no such folder\n",
                 folder.c_str());
    return 1;
  }
  folder = real;

  if (!plat::IsHeadless() && !std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) {
    std::fprintf(stderr, "brx2-menuview: no display, going on headless\n");
    plat::SetHeadless(true);
  }
  plat::LogCaptureBegin();
  sceneview::Viewer viewer;
  settings.window = !plat::IsHeadless();
  settings.title = "brx2 menu view";
  settings.fog = false;
  settings.sun = false;  // the menu's scene brings its own
  if (!viewer.Open(settings) && settings.window) {
    std::fprintf(stderr, "brx2-menuview: %s; going on headless\n", viewer.Error().c_str());
    settings.window = false;
    plat::SetHeadless(true);
    viewer.Open(settings);
  }
  if (!viewer.IsOpen()) return Failed(viewer.Error());
  if (settings.window) plat::WindowShowCursor(false);  // the menu draws its own pointer
  if (!settings.window && frames == 0) frames = kHeadlessFrames;

  int code = 0;
  {
    Menu menu;
    std::string why;
    if (!menu.Open(folder, start, &why)) {
      code = Failed(why);
    } else {
      uint32_t last = plat::ClockMs();
      for (uint32_t n = 0; frames == 0 || n < frames; ++n) {
        if (!PumpEvents(settings.window)) break;
        if (settings.window) {
          const uint32_t gone = plat::ClockMs() - last;
          if (gone < kStepMs)
            std::this_thread::sleep_for(std::chrono::milliseconds(kStepMs - gone));
          last = plat::ClockMs();
        }
        VxMenuCommand command{};
        if (!VxMenuStep(&command)) {
          code = Failed("a menu step failed");
          break;
        }
        if (command.CommandType != vxMENUCMD_NONE) {
          char id[vxMENU_NAME_SIZE + 1] = {};
          std::memcpy(id, command.CommandID, vxMENU_NAME_SIZE);
          std::printf("%u %s %s\n", command.CommandType, CommandName(command.CommandType), id);
          std::fflush(stdout);
          if (command.CommandType == vxMENUCMD_CLOSE) break;
        }
      }
    }
  }
  if (code == 0 && !png.empty() && !viewer.SavePng(png))
    code = Failed("the frame cannot be saved to " + png);
  if (code == 0)
    for (const std::string& m : plat::LogCaptured())
      std::fprintf(stderr, "  engine: %s\n", m.c_str());
  plat::LogCaptureEnd();
  viewer.Close();
  return code;
}
