// Line format (others parse it):
//   frame N HHHHHHHHHHHHHHHH      one a frame: the loop turn and the boats' hash, 16 hex digits
//   player S I R V0 F0 .. V3 F3   after it while the player's boat has its engine layers: its
//                                 speed, steering input (-1, 0, 1), the hips' roll, and each
//                                 layer's volume and frequency (Hz) as the sound device holds them
// and at the end, once:
//   result R                      0 running, 1 all laps done, 2 every gate sign used up
//   place P                       arcade's finishing place, 0 in time trial
//   race-time S                   seconds, 4 decimals
//   lap-times S1 S2 ...           one per lap of the course, 4 decimals
//   gates passed N missed M       the player's gate steps
// A run that never loaded a course writes "result none" and no other outcome line.
#include "game/race/zeracelog.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "game/race/boat/zeboat.h"
#include "game/race/boat/zecollide.h"
#include "game/race/boat/zeplayer.h"
#include "game/shell/zegamectl.h"
#include "game/shell/zeload.h"
#include "platform/sound.h"

namespace {

constexpr uint64_t kFnvBasis = 0xCBF29CE484222325ull, kFnvPrime = 0x100000001B3ull;

struct Outcome {
  bool known = false;
  uint32_t result = 0;
  int32_t place = 0;
  float raceTime = 0.0f;
  std::vector<float> laps;
  uint32_t passed = 0, missed = 0;
};

struct Log {
  FILE* file = nullptr;
  Outcome outcome;
};
Log g;

void HashWord(uint64_t* h, uint32_t w) {
  for (int i = 0; i < 4; ++i) {
    *h ^= (w >> (8 * i)) & 0xFFu;
    *h *= kFnvPrime;
  }
}

void HashFloat(uint64_t* h, float f) {
  uint32_t w = 0;
  std::memcpy(&w, &f, sizeof w);
  HashWord(h, w);
}

void HashVector(uint64_t* h, const VxVector& v) {
  HashFloat(h, v.x);
  HashFloat(h, v.y);
  HashFloat(h, v.z);
}

void NoteOutcome() {
  const ZeGameControlObject* o = ZeGCObjGet();
  if (!o) return;
  Outcome& out = g.outcome;
  out.known = true;
  out.result = o->result;
  out.place = o->place;
  out.raceTime = o->raceTime;
  out.laps.clear();
  if (o->lapTimes)
    for (int32_t i = 0; i < o->lapCount; ++i) out.laps.push_back(o->lapTimes[i]);
  ZeBoatCollisionGateCounts(&out.passed, &out.missed);
}

void PlayerLine() {
  auto* b = reinterpret_cast<ZeBoatObject*>(ZePlayerGetObject(0));
  if (!b || !b->sound.active || b->sound.isComputer) return;
  const VxVector& v = b->velocity;
  std::fprintf(g.file, "player %.3f %d %.4f", double(std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z)),
               int(b->steerInput), double(b->rider.frames[zeRIDER_HIPS].angles[1]));
  for (VxLLSndObject* layer : b->sound.sounds) {
    float volume = 0.0f;
    uint32_t hz = 0;
    if (layer) {
      VxLLSndObjectGetVolume(layer, &volume);
      plat::SoundBufferGetFrequency(layer->buffer, &hz);
    }
    std::fprintf(g.file, " %.4f %u", double(volume), hz);
  }
  std::fprintf(g.file, "\n");
}

}  // namespace

uint64_t ZeRaceLogHashBoats() {
  uint64_t h = kFnvBasis;
  for (uint32_t slot = 0; slot < zePLAYER_SLOTS; ++slot) {
    const auto* b = reinterpret_cast<const ZeBoatObject*>(ZePlayerGetObject(slot));
    if (!b || !b->matrix) continue;
    HashVector(&h, b->matrix->right);
    HashVector(&h, b->matrix->up);
    HashVector(&h, b->matrix->at);
    HashVector(&h, b->matrix->pos);
    HashVector(&h, b->velocity);
  }
  return h;
}

int ZeRaceLogOpen(const std::string& path) {
  ZeRaceLogClose();
  g = Log{};
  g.file = std::fopen(path.c_str(), "wb");
  return g.file ? 1 : 0;
}

void ZeRaceLogCourseStarted() {
  ZeBoatCollisionResetGateCounts();
  g.outcome = Outcome{};
}

void ZeRaceLogFrame(uint32_t frame) {
  if (!ZeCourseIsLoaded()) return;
  NoteOutcome();
  if (!g.file) return;
  std::fprintf(g.file, "frame %u %016llx\n", frame,
               static_cast<unsigned long long>(ZeRaceLogHashBoats()));
  PlayerLine();
}

int ZeRaceLogClose() {
  if (!g.file) return 1;
  const Outcome& o = g.outcome;
  if (!o.known) {
    std::fprintf(g.file, "result none\n");
  } else {
    std::fprintf(g.file, "result %u\nplace %d\nrace-time %.4f\nlap-times", o.result, o.place,
                 double(o.raceTime));
    for (float t : o.laps) std::fprintf(g.file, " %.4f", double(t));
    std::fprintf(g.file, "\ngates passed %u missed %u\n", o.passed, o.missed);
  }
  const bool written = std::ferror(g.file) == 0;
  const bool closed = std::fclose(g.file) == 0;
  g.file = nullptr;
  return written && closed ? 1 : 0;
}
