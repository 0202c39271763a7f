// brx2-race-bench: whole race frames measured. Writes the demo data into a scratch folder and
// runs the demo race headless, driven by the autopilot, at 640x480 and 1024x768 on one raster
// thread; times each race frame's update (the engine frame process) and render (the
// reflection pass, the world render) apart and prints their medians after a warm-up, beside
// the whole frame's, and beside them the demo scene ("scene.ob" of the same demo data) drawn
// by brx2-render-bench at the same size on the same thread. It measures; nothing is asserted.
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "game/shell/zegame.h"
#include "game/shell/zemain.h"
#include "game/shell/zesetup.h"
#include "tools/datakit/demowriters.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

struct Frames {
  Clock::time_point at[4];
  std::vector<double> update, reflect, world, whole;  // milliseconds
};
Frames gFrames;

void Observe(uint32_t point) {
  if (point > 3) return;
  gFrames.at[point] = Clock::now();
  if (point != 3 || ZeGameGetState() != ZE_GAME_STATE_NORMAL) return;
  const auto ms = [](Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double, std::milli>(b - a).count();
  };
  gFrames.update.push_back(ms(gFrames.at[0], gFrames.at[1]));
  gFrames.reflect.push_back(ms(gFrames.at[1], gFrames.at[2]));
  gFrames.world.push_back(ms(gFrames.at[2], gFrames.at[3]));
  gFrames.whole.push_back(ms(gFrames.at[0], gFrames.at[3]));
}

double Median(std::vector<double> v, size_t skip) {
  if (v.size() <= skip) return 0.0;
  v.erase(v.begin(), v.begin() + long(skip));
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// The demo scene's milliseconds a frame (the mean over its frames), drawn by brx2-render-bench,
// headless, at w x h; negative when it could not be run or said nothing.
double SceneMs(const std::string& demo, const std::string& scratch, uint32_t w, uint32_t h) {
  const std::string out = scratch + "/scene.txt", size = std::to_string(w) + "x" + std::to_string(h),
                    scene = demo + "/scene.ob";
  const char* argv[] = {BRX2_RENDER_BENCH, "--headless", "--frames", "200", "--size",
                        size.c_str(), scene.c_str(), nullptr};
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_addopen(&files, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, argv[0], &files, nullptr, const_cast<char**>(argv), environ);
  posix_spawn_file_actions_destroy(&files);
  if (spawned != 0) return -1.0;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1.0;
  FILE* f = std::fopen(out.c_str(), "r");
  if (!f) return -1.0;
  char line[256];
  double ms = -1.0;
  while (std::fgets(line, sizeof line, f)) {
    unsigned lw = 0, lh = 0, total = 0;
    long long frames = 0;
    if (std::sscanf(line, "%ux%u: %lld frames in %u ms", &lw, &lh, &frames, &total) == 4 &&
        frames > 0)
      ms = double(total) / double(frames);
  }
  std::fclose(f);
  return ms;
}

int Usage() {
  std::fprintf(stderr,
               "usage: brx2-race-bench [--warmup N] [--course NAME]\n"
               "  runs the demo race with the autopilot at 640x480 and 1024x768 and prints\n"
               "  the median milliseconds of a race frame's update, reflection pass, world\n"
               "  render and the whole frame after N warm-up frames (default 100), and\n"
               "  the demo scene's mean frame drawn by brx2-render-bench at the same size.\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  uint32_t warmup = 100;
  std::string course = "pacific";
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--warmup" && i + 1 < argc)
      warmup = uint32_t(std::strtoul(argv[++i], nullptr, 10));
    else if (a == "--course" && i + 1 < argc)
      course = argv[++i];
    else
      return Usage();
  }
  // One raster thread, so that the figures compare across machines.
  setenv("BRX2_RASTER_THREADS", "1", 1);
  char pattern[] = "/tmp/brx2-race-bench-XXXXXX";
  const char* scratch = mkdtemp(pattern);
  if (!scratch) {
    std::fprintf(stderr, "brx2-race-bench: no scratch folder\n");
    return 1;
  }
  const std::string demo = std::string(scratch) + "/demo";
  if (mkdir(demo.c_str(), 0700) != 0 || !datakit::WriteDemoFolder(demo)) {
    std::fprintf(stderr, "brx2-race-bench: the demo data was not written\n");
    return 1;
  }
  std::printf("race frames of \"%s\", time trial, autopilot, one raster thread; medians in ms "
              "after %u warm-up frames\n",
              course.c_str(), warmup);
  std::printf("%-10s %7s %9s %9s %9s %9s %9s\n", "size", "frames", "update", "reflect", "world",
              "frame", "scene");
  const struct {
    uint32_t w, h;
  } sizes[] = {{640, 480}, {1024, 768}};
  int code = 0;
  for (const auto& s : sizes) {
    // A home of its own: the first run's saved display mode must not choose the next one's.
    const std::string home = std::string(scratch) + "/home" + std::to_string(s.w);
    mkdir(home.c_str(), 0700);
    setenv("BRX2_HOME", home.c_str(), 1);
    ZeDisplaySetSettings("", "", 0, 0, 0);
    ZeMainOptions o;
    o.headless = true;
    o.data = demo;
    o.race = course;
    o.mode = GAMEMODE_TIMETRIAL;
    o.autopilot = true;
    o.exitAfterRace = true;
    o.maxFrames = 20000;
    o.raceWidth = s.w;
    o.raceHeight = s.h;
    gFrames = Frames{};
    ZeGameSetFrameObserver(Observe);
    const int r = ZeMainRun(o);
    ZeGameSetFrameObserver(nullptr);
    if (r != 0) {
      std::fprintf(stderr, "brx2-race-bench: the race at %ux%u ended with %d\n", s.w, s.h, r);
      code = 1;
    }
    char size[32];
    std::snprintf(size, sizeof size, "%ux%u", s.w, s.h);
    const double scene = SceneMs(demo, scratch, s.w, s.h);
    if (scene < 0.0) std::fprintf(stderr, "brx2-race-bench: the demo scene was not drawn\n");
    std::printf("%-10s %7zu %9.3f %9.3f %9.3f %9.3f %9.3f\n", size, gFrames.whole.size(),
                Median(gFrames.update, warmup), Median(gFrames.reflect, warmup),
                Median(gFrames.world, warmup), Median(gFrames.whole, warmup), scene);
    std::fflush(stdout);
  }
  std::error_code ec;
  std::filesystem::remove_all(scratch, ec);
  if (ec) std::fprintf(stderr, "brx2-race-bench: %s left\n", scratch);
  return code;
}
