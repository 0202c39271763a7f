// brx2-render-bench: the whole graphics path measured. Opens the engine with the built-in
// driver, loads an ".ob" file, places the camera and renders N frames at 640x480 and
// 1024x768, printing frames per second for each. --png FILE saves the last frame; --window
// shows the frames in a window (until it is closed or the frames are done) where a display
// exists. Moving water lies under the scene when the data folder holds its texture
// ("seachrom"); --no-water leaves it out. --engine-frames N times whole engine frames instead:
// the object runtime's update and the camera objects' render over a world of N moving objects
// that the data kit writes into a scratch folder (no FILE.ob then).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/engine_frames.h"
#include "engine/core/vxtimer.h"
#include "engine/runtime/objects/vxcameraobj.h"
#include "engine/runtime/objects/vxobject.h"
#include "engine/toolkits/water/vxwaves.h"
#include "platform/clock.h"
#include "platform/log.h"
#include "platform/system.h"
#include "tools/sceneview/sceneview.h"

namespace {

int Usage() {
  std::fprintf(
      stderr,
      "usage: brx2-render-bench [--data FOLDER] [--frames N] [--size WxH] [--png FILE]\n"
      "                         [--window] [--sway] [--headless] [--no-fog | --fog START,END]\n"
      "                         [--no-water]\n"
      "                         FILE.ob\n"
      "       brx2-render-bench --engine-frames N [--frames N] [--size WxH] [--png FILE]\n"
      "                         [--window] [--headless] [--no-fog | --fog START,END]\n"
      "  FILE.ob is found in FOLDER (default: the folder of FILE); sizes default to\n"
      "  640x480 and 1024x768, frames to 100. --sway swings the eye to and fro.\n"
      "  --engine-frames N times whole engine frames (object update, placement and the\n"
      "  camera objects' render) over a sector world of N moving objects (1 to 4096)\n"
      "  written into a scratch folder.\n");
  return 2;
}

// A failure with what the engine reported on the way.
int Failed(const std::string& why) {
  std::fprintf(stderr, "brx2-render-bench: %s\n", why.c_str());
  for (const std::string& m : plat::LogCaptured())
    std::fprintf(stderr, "  engine: %s\n", m.c_str());
  return 1;
}

// The demo's water: the object runtime and camera objects opened over the viewer's engine, a
// camera object of the water's id, and one waves object drawn after the scene's clumps. The
// engine clock moves 40 ms a frame, so a saved frame is the same on every run.
class Water {
 public:
  static constexpr uint32_t kCameraId = 50;
  static constexpr uint32_t kFrameMs = 40;

  bool Open() {
    if (!VxObjectSystemOpen()) return false;
    objects_ = true;
    if (!VxCameraObjectSystemOpen()) return false;
    cameras_ = true;
    camera_ = VxCameraObjectCreate(VxCameraObjectGetTypeId(), nullptr);
    if (!camera_) return false;
    camera_->id = kCameraId;
    if (!VxWavesSystemOpen() || !VxWavesCourseOpen()) return false;
    waves_ = true;
    VxWavesParams p = Params();
    water_ = VxWavesCreate(&p);
    if (!water_ || VxObjectSend(water_, vxOBJMSG_POST_LOAD, 0, 0) != 0) return false;
    time_ = 1000;
    VxTimerSetPreviousTime(time_);
    VxTimerSetTime(time_);
    return true;
  }
  void Close() {
    if (water_) VxObjectDestroy(water_);
    water_ = nullptr;
    if (waves_) {
      VxWavesCourseClose();
      VxWavesSystemClose();
    }
    waves_ = false;
    if (camera_) VxObjectDestroy(&camera_->header);
    camera_ = nullptr;
    if (cameras_) VxCameraObjectSystemClose();
    cameras_ = false;
    if (objects_) VxObjectSystemClose();
    objects_ = false;
  }
  static bool Draw(void* user) {
    auto* self = static_cast<Water*>(user);
    if (!self->water_) return true;
    VxTimerSetPreviousTime(self->time_);
    self->time_ += kFrameMs;
    VxTimerSetTime(self->time_);
    return VxObjectSend(self->water_, vxOBJMSG_RENDER, 0, 0) == 0;
  }

 private:
  // The game's settings, with a smaller cell, calmer and opaque water and a softer shade for the
  // demo's small scene, under the cubes.
  static VxWavesParams Params() {
    static const VxWavesRing rings[2] = {{16, 4}, {32, 8}};
    VxWavesParams p{};
    p.cameraId = kCameraId;
    p.textureName = "seachrom";
    p.ringCount = 2;
    p.rings = rings;
    p.sectorHalfHeight = 1.0f;
    p.farWaterOn = 1;
    p.farAlpha = 1.0f;
    p.farDistance = 2000.0f;
    p.farDepth = 0.2f;
    p.rimAmplitude = 5.0f;
    p.centreAmplitude = 1.0f;
    p.amplitudeMidWeight = 0.4f;
    p.rimOffset = 2.0f;
    p.rimOffsetMidFraction = 0.3f;
    p.cellSize = 0.75f;
    p.textureStep = 0.1f;
    p.baseLevel = -1.9f;
    p.farColour[0] = 90.0f;
    p.farColour[1] = 140.0f;
    p.farColour[2] = 200.0f;
    p.centreAlpha = 1.0f;
    p.edgeAlpha = 1.0f;
    p.alphaDistance = 30.0f;
    p.ambient = 0.3f;
    p.diffuse = 0.35f;
    p.normalExaggeration = 80.0f;
    p.textureWobble = 8.0f;
    p.lightElevation = 70.0f;
    p.sourcesPerCell = 8;
    p.heightScale = 0.1f;
    p.slopeLimit = 0.2f;
    p.wavelength = 2.0f;
    p.lowestFrequency = 0.4f;
    p.highestFrequency = 0.7f;
    p.lastTrainAmplitude = 0.5f;
    p.influenceRadius = 8.0f;
    p.sourceSpacing = 3;
    p.sourceReach = 5;
    p.swellSpeed = 1.0f;
    p.swellLength = 10.0f;
    return p;
  }

  bool objects_ = false, cameras_ = false, waves_ = false;
  VxCameraObject* camera_ = nullptr;
  VxObject* water_ = nullptr;
  uint32_t time_ = 0;
};

struct Size {
  uint32_t width, height;
};

bool ParseSize(const char* text, Size* out) {
  unsigned w = 0, h = 0;
  char rest = 0;
  if (std::sscanf(text, "%ux%u%c", &w, &h, &rest) != 2 || w == 0 || h == 0 || w > 4096 || h > 4096)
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
  uint32_t movers = 0;  // nonzero: whole engine frames over that many moving objects
  bool water = true;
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
    } else if (a == "--engine-frames" && more) {
      char* end = nullptr;
      const unsigned long n = std::strtoul(argv[++i], &end, 10);
      if (*end || n == 0 || n > 4096) return Usage();
      movers = uint32_t(n);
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
    } else if (a == "--no-water") {
      water = false;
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
  if (movers) {
    if (!file.empty() || !settings.folder.empty() || settings.sway != 0.0f) return Usage();
    if (sizes.empty()) sizes = {{640, 480}, {1024, 768}};
    if (settings.window && plat::IsHeadless()) {
      std::fprintf(stderr, "brx2-render-bench: headless, no window\n");
      settings.window = false;
    }
    std::vector<enginebench::Size> each;
    for (const Size& s : sizes) each.push_back({s.width, s.height});
    return enginebench::Run(settings, each, frames, movers, png);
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
  Water waves;
  if (water) {
    settings.afterClumps = Water::Draw;
    settings.afterClumpsUser = &waves;
  }
  for (size_t k = 0; k < sizes.size(); ++k) {
    settings.width = sizes[k].width;
    settings.height = sizes[k].height;
    waves.Close();  // its objects belong to the engine the next open replaces
    if (!viewer.Open(settings) && settings.window) {
      std::fprintf(stderr, "brx2-render-bench: %s; going on headless\n", viewer.Error().c_str());
      settings.window = false;
      plat::SetHeadless(true);
      viewer.Open(settings);
    }
    if (!viewer.IsOpen()) {
      waves.Close();
      return Failed(viewer.Error());
    }
    if (!viewer.Load(file)) {
      waves.Close();
      return Failed(viewer.Error());
    }
    if (water && !waves.Open()) {
      std::fprintf(stderr, "brx2-render-bench: no water (its texture \"seachrom\" missing?)\n");
      waves.Close();
    }
    // One frame first: textures go to the driver on first use.
    if (viewer.Render(1) != 1) {
      waves.Close();
      return Failed(viewer.Error());
    }
    const uint32_t start = plat::ClockMs();
    const int64_t done = viewer.Render(frames);
    const uint32_t ms = plat::ClockMs() - start;
    if (done < 0) {
      waves.Close();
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
  waves.Close();
  viewer.Close();
  return 0;
}
