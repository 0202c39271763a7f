/*
 * Turns a replay request into one recording or playback around a race. ZeReplayRequest stores the
 * mode and file, ZeReplayBeginRace starts the engine's replay module with Header as its callback,
 * and ZeReplayEndRace judges the outcome from the flags the start left. The course, mode and
 * character must be chosen before the start, since the header is built from the current set-up.
 */
#include "game/shell/zereplay.h"

#include <cstring>
#include <string>

#include "engine/core/vxcommon.h"
#include "engine/runtime/input/vxreplay.h"
#include "game/shell/zecourse.h"
#include "game/shell/zesetup.h"

namespace {

struct {
  uint32_t mode = zeREPLAY_NONE;
  std::string file;
  bool recording = false;  // ZeReplayBeginRace started a recording
  bool playing = false;    // ZeReplayBeginRace started a playback
} g;

void PutWord(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

// One callback serves both modes: a recording stores the current set-up, a playback compares it
// with the stored one and answers 0 on a difference.
int Header() {
  uint8_t mine[zeREPLAY_HEADER_SIZE];
  ZeReplayMakeHeader(mine);
  if (VxReplayGetMode() == vxREPLAY_RECORD) return VxReplayWriteHeader(mine, sizeof mine);
  uint8_t read[zeREPLAY_HEADER_SIZE] = {};
  if (!VxReplayReadHeader(read, sizeof read)) return 0;
  if (ZeReplayHeaderMatches(read)) return 1;
  VxErrorReport("replay made for another race");
  return 0;
}

}  // namespace

void ZeReplayRequest(uint32_t mode, const char* file) {
  // An unknown mode, or a null or empty file name, counts as no request.
  g.mode = mode <= zeREPLAY_PLAY && file && *file ? mode : zeREPLAY_NONE;
  g.file = g.mode ? file : "";
  g.recording = g.playing = false;
}

uint32_t ZeReplayRequested() { return g.mode; }

void ZeReplayMakeHeader(uint8_t out[zeREPLAY_HEADER_SIZE]) {
  std::memset(out, 0, zeREPLAY_HEADER_SIZE);
  // Zero-filled so that bytes after a short name compare equal in ZeReplayHeaderMatches. The parts
  // lie at offsets 0, 64, 68, 72 and 76, 140 bytes in all.
  char name[zeREPLAY_NAME_SIZE] = {};
  ZeCourseDescriptionGetName(name, sizeof name - 1);
  std::memcpy(out, name, sizeof name);
  PutWord(out + zeREPLAY_NAME_SIZE, ZeCourseDescriptionIsReverse() ? 1 : 0);
  PutWord(out + zeREPLAY_NAME_SIZE + 4, ZeGameGetMode());
  PutWord(out + zeREPLAY_NAME_SIZE + 8, ZeGameGetDifficulty());
  char character[zeREPLAY_NAME_SIZE] = {};
  ZeCharacterDescriptionGetName(character, sizeof character - 1);
  std::memcpy(out + zeREPLAY_NAME_SIZE + 12, character, sizeof character);
}

int ZeReplayHeaderMatches(const uint8_t header[zeREPLAY_HEADER_SIZE]) {
  uint8_t mine[zeREPLAY_HEADER_SIZE];
  ZeReplayMakeHeader(mine);
  return std::memcmp(mine, header, zeREPLAY_HEADER_SIZE) == 0 ? 1 : 0;
}

int ZeReplayBeginRace() {
  if (g.mode == zeREPLAY_NONE) return 1;
  VxReplayStartParams p{};
  // A name as long as the field is refused too, because the copy below takes the terminator along.
  if (g.file.size() >= sizeof p.fileName) {
    VxErrorReport("replay: the file name '%s' is too long", g.file.c_str());
    return 0;
  }
  std::memcpy(p.fileName, g.file.c_str(), g.file.size() + 1);
  p.header = Header;
  const int started =
      VxReplayStart(g.mode == zeREPLAY_RECORD ? vxREPLAY_RECORD : vxREPLAY_PLAY, &p);
  g.recording = started && g.mode == zeREPLAY_RECORD;
  g.playing = started && g.mode == zeREPLAY_PLAY;
  return started;
}

int ZeReplayEndRace() {
  if (g.playing) {
    // Cleared first, so a second call answers 1 without a second report.
    g.playing = false;
    // A cut or damaged frame stopped the playback: the race went on without the recorded input.
    if (VxReplayGetMode() != vxREPLAY_PLAY && VxReplayEndedOnError()) {
      VxErrorReport("replay: the playback of '%s' stopped early on a damaged file", g.file.c_str());
      return 0;
    }
    return 1;
  }
  if (!g.recording) return 1;
  g.recording = false;
  // A write error ends the recording on the spot (the module is idle from then on).
  if (VxReplayGetMode() != vxREPLAY_RECORD) {
    VxErrorReport("replay: the recording into '%s' stopped early", g.file.c_str());
    return 0;
  }
  // Going idle is what finishes the recording, so its result decides the answer.
  if (VxReplayStart(vxREPLAY_IDLE, nullptr)) return 1;
  VxErrorReport("replay: the recording into '%s' was not written whole", g.file.c_str());
  return 0;
}
