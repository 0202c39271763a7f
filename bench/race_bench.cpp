// brx2-race-bench: whole race frames measured. Writes the demo data into a scratch folder and
// runs the demo race headless, driven by the autopilot, at 640x480 and 1024x768 on one raster
// thread; times each race frame's update (the engine frame process) and render (the
// reflection pass, the world render) apart and prints their medians after a warm-up, beside
// the whole frame's. It measures; nothing is asserted.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "game/shell/zegame.h"
#include "game/shell/zemain.h"
#include "game/shell/zesetup.h"
#include "tools/datakit/demowriters.h"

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

int Usage() {
  std::fprintf(stderr,
               "usage: brx2-race-bench [--warmup N] [--course NAME]\n"
               "  runs the demo race with the autopilot at 640x480 and 1024x768 and prints\n"
               "  the median milliseconds of a race frame's update, reflection pass, world\n"
               "  render and the whole frame after N warm-up frames (default 100).\n");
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
  std::printf("%-10s %7s %9s %9s %9s %9s\n", "size", "frames", "update", "reflect", "world",
              "frame");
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
    std::printf("%-10s %7zu %9.3f %9.3f %9.3f %9.3f\n", size, gFrames.whole.size(),
                Median(gFrames.update, warmup), Median(gFrames.reflect, warmup),
                Median(gFrames.world, warmup), Median(gFrames.whole, warmup));
    std::fflush(stdout);
  }
  std::string rm = std::string("rm -rf '") + scratch + "'";
  if (std::system(rm.c_str()) != 0) std::fprintf(stderr, "brx2-race-bench: %s left\n", scratch);
  return code;
}
