// Replay: records the input actions of every frame with the engine time into a replay file,
// and plays such a file back by restoring the time and queueing the recorded actions frame by
// frame, so the object update sees the same input at the same times. All file traffic goes
// through one 32 KB buffer.
//
// File (little-endian, markers of 4 ASCII bytes): "FSFS" "FBFB" <application header> "FEFE",
// then per frame "FNFN" "FBFB" frame time count <count x 16-byte actions> "FEFE", then "FLFL".
#pragma once
#include <cstdint>

#include "engine/runtime/input/vxinput.h"

enum : uint32_t { vxREPLAY_IDLE = 0, vxREPLAY_RECORD = 1, vxREPLAY_PLAY = 2 };

constexpr uint32_t vxREPLAY_BUFFER_SIZE = 32768;
constexpr uint32_t vxREPLAY_NAME_SIZE = 260;
// The most actions a frame can hold: the size of the input module's action queue.
constexpr uint32_t vxREPLAY_MAX_ACTIONS = vxINPUT_MAX_ACTIONS;

// The header callback writes (recording) or reads (playback) the application's header with
// VxReplayWriteHeader / VxReplayReadHeader; during playback a result of 0 fails the start.
typedef int (*VxReplayHeaderCallback)();

struct VxReplayStartParams {
  char fileName[vxREPLAY_NAME_SIZE];
  VxReplayHeaderCallback header;  // or null: the header is empty
};

// 0 when the manager or the buffer can't be allocated (nothing stays allocated); a second
// open answers 1.
int VxReplaySystemOpen();
// Ends a recording or playback as VxReplayStart(0) does, then frees the module.
int VxReplaySystemClose();

// Mode 0 ends the current recording or playback; 1 records into the file (created); 2 plays
// the file back. A start while another recording or playback runs ends that one first.
// 1 or 0 (the module is then idle).
int VxReplayStart(uint32_t mode, const VxReplayStartParams* params);
// Once a frame, between the input poll and the object update: records this frame's queued
// actions (mode 1) or queues the next recorded frame's actions and sets the engine time
// (mode 2). A recorded file that is cut short or malformed ends playback with a message.
// 1, or 0 when the step had to end a recording or playback on an error.
int VxReplayStep();

uint32_t VxReplayGetMode();
// 1 when the last recording or playback ended on an error (a cut or malformed frame, a failed
// write) rather than at its end marker or a mode-0 start; the next start clears it.
int VxReplayEndedOnError();

// For the header callback only: the application's header bytes, through the replay buffer.
int VxReplayWriteHeader(const void* data, uint32_t size);
int VxReplayReadHeader(void* data, uint32_t size);
