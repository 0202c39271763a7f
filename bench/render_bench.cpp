// brx2-render-bench: the whole graphics path measured. Opens the engine with the built-in
// driver, loads an ".ob" file, places the camera and renders N frames at 640x480 and
// 1024x768, printing frames per second for each. --png FILE saves the last frame; --window
// shows the frames in a window (until it is closed or the frames are done) where a display
// exists.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/log.h"
#include "platform/system.h"
#include "tools/sceneview/sceneview.h"

namespace {

int Usage() {
  std::fprintf(stderr,
               "usage: brx2-render-bench [--data FOLDER] [--frames N] [--size WxH] [--png FILE]\n"
               "                         [--window] [--sway] [--headless] [--no-fog | --fog START,END]\n"
               "                         FILE.ob\n"
               "  FILE.ob is found in FOLDER (default: the folder of FILE); sizes default to\n"
               "  640x480 and 1024x768, frames to 100. --sway swings the eye to and fro.\n");
  return 2;
}

// A failure with what the engine reported on the way.
int Failed(const std::string& why) {
  std::fprintf(stderr, "brx2-render-bench: %s\n", why.c_str());
  for (const std::string& m : plat::LogCaptured()) std::fprintf(stderr, "  engine: %s\n", m.c_str());
  return 1;
}

struct Size {
  uint32_t width, height;
};

bool ParseSize(const char* text, Size* out) {
  unsigned w = 0, h = 0;
  char rest = 0;
  if (std::sscanf(text, "%ux%u%c", &w, &h, &rest) != 2 || w == 0 || h == 0 || w > 4096 ||
      h > 4096)
    return false;
  *out = {w, h};
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  sceneview::Settings settings;
  std::vector<Size> sizes;
  std::string png, file;
  uint32_t frames = 100;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const bool more = i + 1 < argc;
    if (a == "--data" && more) {
      settings.folder = argv[++i];
    } else if (a == "--frames" && more) {
      char* end = nullptr;
      const unsigned long n = std::strtoul(argv[++i], &end, 10);
      if (*end || n == 0 || n > 1000000) return Usage();
      frames = uint32_t(n);
    } else if (a == "--size" && more) {
      Size s{};
      if (!ParseSize(argv[++i], &s)) return Usage();
      sizes.push_back(s);
    } else if (a == "--png" && more) {
      png = argv[++i];
    } else if (a == "--window") {
      settings.window = true;
    } else if (a == "--sway") {
      settings.sway = 0.25f;
    } else if (a == "--headless") {
      plat::SetHeadless(true);
    } else if (a == "--no-fog") {
      settings.fog = false;
    } else if (a == "--fog" && more) {
      float start = 0, end = 0;
      if (std::sscanf(argv[++i], "%f,%f", &start, &end) != 2 || !(end > start)) return Usage();
      settings.fogStart = start;
      settings.fogEnd = end;
    } else if (!a.empty() && a[0] != '-' && file.empty()) {
      file = a;
    } else {
      return Usage();
    }
  }
  if (file.empty()) return Usage();
  if (settings.folder.empty()) {
    const size_t slash = file.rfind('/');
    settings.folder = slash == std::string::npos ? "." : file.substr(0, slash);
  }
  {
    const size_t slash = file.rfind('/');
    if (slash != std::string::npos) file = file.substr(slash + 1);
  }
  if (sizes.empty()) sizes = {{640, 480}, {1024, 768}};
  if (settings.window && plat::IsHeadless()) {
    std::fprintf(stderr, "brx2-render-bench: headless, no window\n");
    settings.window = false;
  }

  plat::LogCaptureBegin();
  sceneview::Viewer viewer;
  for (size_t k = 0; k < sizes.size(); ++k) {
    settings.width = sizes[k].width;
    settings.height = sizes[k].height;
    if (!viewer.Open(settings) && settings.window) {
      std::fprintf(stderr, "brx2-render-bench: %s; going on headless\n", viewer.Error().c_str());
      settings.window = false;
      plat::SetHeadless(true);
      viewer.Open(settings);
    }
    if (!viewer.IsOpen()) {
      return Failed(viewer.Error());
    }
    if (!viewer.Load(file)) {
      return Failed(viewer.Error());
    }
    // One frame first: textures go to the driver on first use.
    if (viewer.Render(1) != 1) {
      return Failed(viewer.Error());
    }
    const uint32_t start = plat::ClockMs();
    const int64_t done = viewer.Render(frames);
    const uint32_t ms = plat::ClockMs() - start;
    if (done < 0) {
      return Failed(viewer.Error());
    }
    const double fps = ms ? double(done) * 1000.0 / double(ms) : 0.0;
    std::printf("%ux%u: %lld frames in %u ms, %.1f fps\n", settings.width, settings.height,
                static_cast<long long>(done), ms, fps);
    std::fflush(stdout);
    const bool last = k + 1 == sizes.size() || viewer.WindowClosed();
    if (last && !png.empty()) {
      if (!viewer.SavePng(png)) {
        std::fprintf(stderr, "brx2-render-bench: cannot save %s\n", png.c_str());
        return 1;
      }
      std::printf("last frame saved to %s\n", png.c_str());
    }
    if (viewer.WindowClosed()) break;
  }
  viewer.Close();
  return 0;
}
