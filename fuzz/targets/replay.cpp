// Replay files: the bytes written to the scratch folder and played back frame by frame into
// the input queue, with and without a header callback that reads a few bytes, until playback
// ends (on the end marker or on an error).
#include <cstdio>
#include <cstring>
#include <string>

#include "engine/core/vxtimer.h"
#include "engine/runtime/input/vxinput.h"
#include "engine/runtime/input/vxreplay.h"
#include "fuzz/harness.h"

namespace {

int ReadFourBytes() {
  char b[4];
  return VxReplayReadHeader(b, sizeof b);
}

void Play(const std::string& path, VxReplayHeaderCallback header) {
  VxReplayStartParams p{};
  std::snprintf(p.fileName, sizeof p.fileName, "%s", path.c_str());
  p.header = header;
  if (!VxReplayStart(vxREPLAY_PLAY, &p)) return;
  // Every step reads at least 4 bytes or ends playback: bounded by the input's size.
  while (VxReplayGetMode() == vxREPLAY_PLAY) {
    VxInputClearActions();
    VxReplayStep();
    for (const VxInputAction* a = VxInputGetFirstAction(); a; a = VxInputGetNextAction(a)) {
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::EngineOpen();
  if (size > 0x400000 || !VxReplaySystemOpen()) return 0;
  std::string path = fuzz::WriteScratchFile("FUZZ.RPL", data, size);
  if (!path.empty()) {
    Play(path, nullptr);
    Play(path, ReadFourBytes);
  }
  VxReplaySystemClose();
  VxInputClearActions();
  return 0;
}
