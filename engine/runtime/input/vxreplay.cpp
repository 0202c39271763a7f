#include "engine/runtime/input/vxreplay.h"

#include <cstring>

#include "engine/core/vxcommon.h"
#include "engine/core/vxfile.h"
#include "engine/core/vxmem.h"
#include "engine/core/vxrandom.h"
#include "engine/core/vxstream.h"
#include "engine/core/vxtimer.h"

namespace {

constexpr char kStart[4] = {'F', 'S', 'F', 'S'};
constexpr char kBegin[4] = {'F', 'B', 'F', 'B'};
constexpr char kEnd[4] = {'F', 'E', 'F', 'E'};
constexpr char kFrame[4] = {'F', 'N', 'F', 'N'};
constexpr char kLast[4] = {'F', 'L', 'F', 'L'};

constexpr uint32_t kActionBytes = 16;

struct Manager {
  uint32_t mode;
  uint32_t frame;
  uint32_t time;  // of the frame last played
  VxStream* stream;
  uint8_t* buffer;
  uint32_t size;
  uint32_t position;
  uint32_t filled;     // playback: bytes of the buffer that hold file data
  uint32_t remaining;  // playback: bytes of the file not yet in the buffer
  uint32_t failed;     // the last recording or playback ended on an error
};

Manager* g = nullptr;

void PutU32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}
uint32_t GetU32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

bool Flush() {
  if (!g->position) return true;
  const bool ok = VxStreamWrite(g->stream, g->buffer, g->position) == 1;
  g->position = 0;
  return ok;
}

// Appends to the buffer; the filled part goes to the stream whenever a piece would not fit.
bool Write(const void* data, uint32_t size) {
  if (g->position + uint64_t(size) > g->size && !Flush()) return false;
  if (size > g->size) return VxStreamWrite(g->stream, data, size) == 1;
  std::memcpy(g->buffer + g->position, data, size);
  g->position += size;
  return true;
}

bool WriteU32(uint32_t v) {
  uint8_t b[4];
  PutU32(b, v);
  return Write(b, 4);
}

// Takes bytes from the buffer, loading the next piece of the file when it runs out; false
// when the file ends first.
bool Read(void* data, uint32_t size) {
  auto* out = static_cast<uint8_t*>(data);
  while (size) {
    if (g->position == g->filled) {
      if (!g->remaining) return false;
      const uint32_t n = g->remaining < g->size ? g->remaining : g->size;
      if (VxStreamRead(g->stream, g->buffer, n) != 1) {
        g->remaining = 0;
        return false;
      }
      g->remaining -= n;
      g->filled = n;
      g->position = 0;
    }
    uint32_t n = g->filled - g->position;
    if (n > size) n = size;
    std::memcpy(out, g->buffer + g->position, n);
    g->position += n;
    out += n;
    size -= n;
  }
  return true;
}

bool ReadMarker(const char (&marker)[4]) {
  char b[4];
  return Read(b, 4) && std::memcmp(b, marker, 4) == 0;
}

void CloseStream() {
  if (g->stream) VxStreamClose(g->stream, nullptr);
  g->stream = nullptr;
  g->position = g->filled = g->remaining = 0;
}

// Mode 0: a recording gets its end marker, playback gives the clock its previous time back.
int End() {
  int ok = 1;
  if (g->mode == vxREPLAY_RECORD) {
    if (!Write(kLast, 4) || !Flush()) {
      VxErrorReport("VxReplay: can't write the end of the replay file");
      ok = 0;
    }
  } else if (g->mode == vxREPLAY_PLAY) {
    VxTimerSetPreviousTime(VxTimerGetTime());
  }
  CloseStream();
  g->mode = vxREPLAY_IDLE;
  return ok;
}

// Ends on an error: a recording keeps what was written, playback simply stops.
int Fail(const char* message) {
  VxErrorReport("%s", message);
  End();
  g->failed = 1;
  return 0;
}

int StartRecording(const VxReplayStartParams& p, const char* name) {
  VxRandomReset();
  g->stream = VxStreamOpen(vxSTREAM_FILENAME, vxSTREAM_WRITE, const_cast<char*>(name));
  if (!g->stream) {
    VxErrorReport("VxReplayStart: can't create the replay file '%s'", name);
    return 0;
  }
  g->mode = vxREPLAY_RECORD;
  g->frame = 0;
  g->time = 0;
  g->position = 0;
  if (!Write(kStart, 4) || !Write(kBegin, 4))
    return Fail("VxReplayStart: can't write the replay file");
  if (p.header) p.header();
  if (!Write(kEnd, 4)) return Fail("VxReplayStart: can't write the replay file");
  return 1;
}

int StartPlayback(const VxReplayStartParams& p, const char* name) {
  VxRandomReset();
  // By the name as given, as the recording created it: a search of the data folders would not
  // find a replay written elsewhere.
  VxFile* file = VxFileOpenPath(name);
  g->stream = file ? VxStreamOpen(vxSTREAM_FILE, vxSTREAM_READ, file) : nullptr;
  if (!g->stream) {
    if (file) VxFileClose(file);
    VxErrorReport("VxReplayStart: can't open the replay file '%s'", name);
    return 0;
  }
  uint32_t length = 0;
  if (VxStreamSeek(g->stream, 0, 2) != 1 || VxStreamTell(g->stream, &length) != 1 ||
      VxStreamSeek(g->stream, 0, 0) != 1) {
    CloseStream();
    VxErrorReport("VxReplayStart: can't read the replay file '%s'", name);
    return 0;
  }
  g->mode = vxREPLAY_PLAY;
  g->frame = 0;
  g->time = 0;
  g->position = g->filled = 0;
  g->remaining = length;
  if (!ReadMarker(kStart) || !ReadMarker(kBegin))
    return Fail("VxReplayStart: not a replay file (bad head)");
  if (p.header && !p.header()) return Fail("VxReplayStart: the replay header was refused");
  if (!ReadMarker(kEnd)) return Fail("VxReplayStart: not a replay file (bad header end)");
  return 1;
}

int RecordFrame() {
  uint32_t count = 0;
  for (const VxInputAction* a = VxInputGetFirstAction(); a; a = VxInputGetNextAction(a)) ++count;
  if (g->frame == 0) VxTimerSetPreviousTime(0);
  bool ok = Write(kFrame, 4) && Write(kBegin, 4) && WriteU32(g->frame) &&
            WriteU32(VxTimerGetTime()) && WriteU32(count);
  for (const VxInputAction* a = VxInputGetFirstAction(); ok && a; a = VxInputGetNextAction(a)) {
    uint8_t b[kActionBytes];
    PutU32(b, a->action);
    PutU32(b + 4, a->device);
    PutU32(b + 8, a->time);
    PutU32(b + 12, a->data);
    ok = Write(b, kActionBytes);
  }
  if (!ok || !Write(kEnd, 4)) return Fail("VxReplayStep: can't write the replay file");
  ++g->frame;
  return 1;
}

// A frame is read whole before anything of it is applied, so a cut or malformed frame
// changes neither the time nor the queue.
int PlayFrame() {
  char marker[4];
  if (!Read(marker, 4)) return Fail("VxReplayStep: the replay file ends without its end marker");
  if (std::memcmp(marker, kLast, 4) == 0) return End();
  if (std::memcmp(marker, kFrame, 4) != 0 || !ReadMarker(kBegin))
    return Fail("VxReplayStep: bad frame marker in the replay file");
  uint8_t head[12];
  if (!Read(head, sizeof head)) return Fail("VxReplayStep: the replay file ends inside a frame");
  const uint32_t time = GetU32(head + 4);
  const uint32_t count = GetU32(head + 8);
  if (count > vxREPLAY_MAX_ACTIONS)
    return Fail("VxReplayStep: a replay frame holds more actions than the queue");
  VxInputAction actions[vxREPLAY_MAX_ACTIONS];
  for (uint32_t i = 0; i < count; ++i) {
    uint8_t b[kActionBytes];
    if (!Read(b, kActionBytes)) return Fail("VxReplayStep: the replay file ends inside a frame");
    actions[i] = {GetU32(b), GetU32(b + 4), GetU32(b + 8), GetU32(b + 12)};
  }
  if (!Read(marker, 4)) return Fail("VxReplayStep: the replay file ends inside a frame");
  if (std::memcmp(marker, kEnd, 4) != 0)
    return Fail("VxReplayStep: bad frame marker in the replay file");
  // As the recording did in its frame 0, so that every frame steps the clock as recorded.
  if (g->frame == 0) VxTimerSetPreviousTime(0);
  VxTimerSetTime(time);
  g->time = time;
  for (uint32_t i = 0; i < count; ++i) VxInputQueueAction(&actions[i]);
  ++g->frame;
  return 1;
}

}  // namespace

int VxReplaySystemOpen() {
  if (g) return 1;
  auto* m = static_cast<Manager*>(VX_MEM_ALLOCATE(sizeof(Manager), "replay manager structure"));
  if (!m) return 0;
  std::memset(m, 0, sizeof *m);
  m->buffer =
      static_cast<uint8_t*>(VX_MEM_ALLOCATE(vxREPLAY_BUFFER_SIZE, "replay read/write buffer"));
  if (!m->buffer) {
    VxMemFree(m);
    return 0;
  }
  m->size = vxREPLAY_BUFFER_SIZE;
  g = m;
  return 1;
}

int VxReplaySystemClose() {
  if (!g) return 1;
  End();
  VxMemFree(g->buffer);
  VxMemFree(g);
  g = nullptr;
  return 1;
}

int VxReplayStart(uint32_t mode, const VxReplayStartParams* params) {
  if (!g) return 0;
  if (mode != vxREPLAY_IDLE && mode != vxREPLAY_RECORD && mode != vxREPLAY_PLAY) return 0;
  // One stream: whatever runs ends first.
  const int ended = End();
  g->failed = 0;
  if (mode == vxREPLAY_IDLE) return ended;
  if (!params) return 0;
  char name[vxREPLAY_NAME_SIZE];
  std::memcpy(name, params->fileName, sizeof name);
  name[sizeof name - 1] = 0;
  return mode == vxREPLAY_RECORD ? StartRecording(*params, name) : StartPlayback(*params, name);
}

int VxReplayStep() {
  if (!g) return 1;
  if (g->mode == vxREPLAY_RECORD) return RecordFrame();
  if (g->mode == vxREPLAY_PLAY) return PlayFrame();
  return 1;
}

uint32_t VxReplayGetMode() { return g ? g->mode : vxREPLAY_IDLE; }

int VxReplayEndedOnError() { return g && g->failed ? 1 : 0; }

int VxReplayWriteHeader(const void* data, uint32_t size) {
  if (!g || g->mode != vxREPLAY_RECORD || (!data && size)) return 0;
  return Write(data, size) ? 1 : 0;
}

int VxReplayReadHeader(void* data, uint32_t size) {
  if (!g || g->mode != vxREPLAY_PLAY || (!data && size)) return 0;
  return Read(data, size) ? 1 : 0;
}
