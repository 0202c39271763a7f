// brx2-boat-tune [--table FILE] [--frame MS]: a "BoatModel" table (the demo's by default) run
// on flat water through the boat's physics step with scripted controls. Prints, for the
// player's values and the computer boat's, the draft, the top speed without and with turbo,
// the time from rest to 100 km/h and the turning radius at full rudder, at three frame
// lengths.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "engine/core/vxcommon.h"
#include "engine/core/vxmem.h"
#include "engine/core/vxstream.h"
#include "engine/core/vxtable.h"
#include "engine/runtime/objects/vxobject.h"
#include "game/race/boat/zeboat.h"
#include "game/race/boat/zeplayer.h"
#include "tools/boattune/boattune.h"
#include "platform/log.h"
#include "tools/datakit/racewriters.h"

using boattune::Boat;
using boattune::Figures;

namespace {

bool LoadTable(const std::string& text) {
  std::string copy = text;
  VxStreamMemory mem{copy.data(), uint32_t(copy.size())};
  VxStream* s = VxStreamOpen(vxSTREAM_MEMORY, vxSTREAM_READ, &mem);
  if (!s) return false;
  VxTable* t = VxTableReadCsv(s);
  VxStreamClose(s, nullptr);
  return t && VxTableListAdd(t);
}

}  // namespace

int main(int argc, char** argv) {
  std::string table;
  float frame = 0.02f;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--table") && i + 1 < argc) {
      std::ifstream in(argv[++i], std::ios::binary);
      if (!in) {
        std::fprintf(stderr, "brx2-boat-tune: cannot read %s\n", argv[i]);
        return 1;
      }
      std::ostringstream all;
      all << in.rdbuf();
      table = all.str();
    } else if (!std::strcmp(argv[i], "--frame") && i + 1 < argc) {
      frame = std::strtof(argv[++i], nullptr) / 1000.0f;
      if (!(frame > 0.0005f && frame <= 0.5f)) {
        std::fprintf(stderr, "brx2-boat-tune: the frame must lie in 0.5..500 ms\n");
        return 1;
      }
    } else {
      std::fprintf(stderr, "usage: brx2-boat-tune [--table FILE] [--frame MS]\n");
      return 1;
    }
  }
  if (table.empty()) table = datakit::BoatModelCsv();
  const VxCommonConfig config{0};
  if (!VxCommonOpen(&config) || !VxTableSystemOpen() || !VxTableListOpen() ||
      !VxMemTmpSystemOpen(1u << 20, 64)) {
    std::fprintf(stderr, "brx2-boat-tune: the engine core did not open\n");
    return 1;
  }
  plat::LogCaptureBegin();
  const bool loaded = LoadTable(table);
  for (const std::string& line : plat::LogCaptureEnd()) std::fprintf(stderr, "%s\n", line.c_str());
  if (!loaded) {
    std::fprintf(stderr, "brx2-boat-tune: the table did not load\n");
    return 1;
  }
  // The player's boat is told by its class: the object registry and the roster's classes.
  if (!VxObjectSystemOpen() || !ZeBoatObjectSystemOpen() || !ZePlayerSystemOpen()) {
    std::fprintf(stderr, "brx2-boat-tune: the boat classes did not open\n");
    return 1;
  }
  const float frames[3] = {frame, 0.01f, 0.04f};
  std::printf("%-8s %6s %8s %6s %10s %12s %13s %12s\n", "boat", "frame", "draft m", "km/h", "turbo km/h",
              "0-100 km/h s", "r 100 km/h m", "r top m");
  int status = 0;
  for (int computer = 0; computer < 2; ++computer) {
    for (float f : frames) {
      Boat boat(computer != 0, f);
      if (!boat.Ok()) {
        std::fprintf(stderr, "brx2-boat-tune: the BoatModel section did not load\n");
        status = 1;
        break;
      }
      const Figures r = boat.Measure();
      std::printf("%-8s %3.0f ms %8.3f %6.1f %10.1f %12.2f %13.1f %12.1f\n", computer ? "computer" : "player",
                  double(f) * 1000.0, r.draft, r.top, r.topTurbo, r.to100, r.radius100, r.radiusTop);
    }
  }
  ZePlayerSystemClose();
  ZeBoatObjectSystemClose();
  VxObjectSystemClose();
  VxMemTmpSystemClose();
  VxTableListClose();
  VxTableSystemClose();
  VxCommonClose();
  return status;
}
