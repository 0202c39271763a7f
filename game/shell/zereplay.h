// The recorded race: with a replay file asked for, the runtime opens its replay module and the
// recording (or playback) starts right before the course load. The file's header holds the
// race's set-up (course, direction, mode, difficulty, character); playing a file back under
// another set-up is refused.
#pragma once
#include <cstdint>

enum : uint32_t { zeREPLAY_NONE = 0, zeREPLAY_RECORD = 1, zeREPLAY_PLAY = 2 };

// Asked for before the application opens (the runtime's descriptor reads it).
void ZeReplayRequest(uint32_t mode, const char* file);
uint32_t ZeReplayRequested();
// Right before the course load: 1 when nothing was asked or the recording or playback started;
// 0 with the reason reported (a file that cannot be made or read, another race's replay).
int ZeReplayBeginRace();
// Before the application closes: a recording that ZeReplayBeginRace started is ended. 1 when
// none was started, or it ran to its end and the end was written; 0 with the reason reported
// when it stopped early on a write error (a full disk) or its end could not be written. A
// playback it started answers 0 with the reason reported when a cut or damaged frame stopped
// it, else 1.
int ZeReplayEndRace();

// The header's bytes for the current set-up, and their check against a header read.
constexpr uint32_t zeREPLAY_NAME_SIZE = 64;
constexpr uint32_t zeREPLAY_HEADER_SIZE = 2 * zeREPLAY_NAME_SIZE + 3 * 4;
void ZeReplayMakeHeader(uint8_t out[zeREPLAY_HEADER_SIZE]);
int ZeReplayHeaderMatches(const uint8_t header[zeREPLAY_HEADER_SIZE]);
