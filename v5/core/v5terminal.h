// The terminal component (CVxStdTerminal behind IVxTerminal): a line editor over any byte
// stream that talks to a VT100 terminal. It reads key bytes from the stream, keeps the input
// line at the bottom of the screen with a history of entered lines (all their text in one
// 4096-byte ring), redraws it with cursor sequences, prints the owner's text above it and
// hands the entered lines to the owner. Screen size and output position come from the
// terminal's cursor position reports.
#pragma once
#include <cstdint>

#include "v5/core/v5com.h"
#include "v5/core/v5stream.h"

constexpr uint32_t V5_TERMINAL_RING_SIZE = 4096;
constexpr int32_t V5_TERMINAL_LINE_MAX = 256;
// Records per block of the history free list.
constexpr uint32_t V5_TERMINAL_RECORDS_PER_BLOCK = 56;

struct IVxTerminal : IUnknown {
  // Keeps the stream (null allowed) with a reference of its own, dropping the old one.
  virtual V5Result SetStream(IVxStream* stream) = 0;
  virtual V5Result GetStream(IVxStream** out) = 0;  // no reference added
  // The oldest entered line not yet taken, or null. The text sits in a buffer shared by all
  // terminals of the module and stays valid until the next call on any terminal.
  virtual V5Result GetLine(const char** out) = 0;
  // Takes the line GetLine shows; V5_E_NOTREADY when none is pending.
  virtual V5Result NextLine() = 0;
  // Prints above the input line and redraws it; V5_E_NOTREADY without a stream.
  virtual V5Result Print(const char* text) = 0;
  // 1-based; V5_E_FAIL outside 1 to 999.
  virtual V5Result SetOutputPosition(int32_t column, int32_t row) = 0;
  // Reads up to 64 key bytes and handles them; V5_E_FAIL when no history record can be had.
  virtual V5Result ProcessInput() = 0;
  // Back to the start state with an empty history (the stream stays).
  virtual V5Result Init() = 0;
  virtual V5Result RedrawLine() = 0;
  virtual V5Result DeleteBack() = 0;
  virtual V5Result DeleteForward() = 0;
  // 1 when inserted at the cursor, 0 when refused (with a bell).
  virtual V5Result InsertChar(const uint8_t* byte) = 0;

 protected:
  ~IVxTerminal() = default;
};

// Unit "Terminal": class CLSID_VxStdTerminal.
V5Result V5RegisterTerminal(IVxCOM* registry);
V5Result V5TerminalGetClassObject(const V5GUID& classId, const V5GUID& iid, void** out);
