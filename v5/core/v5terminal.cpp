/*
 * Turns key bytes from a terminal into an edited input line, keeps finished lines in a ring buffer
 * and writes the owner's output above the line being typed. ProcessInput passes the bytes it reads
 * to HandleByte, a small state machine that edits the current line, walks the history or takes in
 * cursor reports. EndLine closes a line and leaves it pending for GetLine and NextLine, while
 * Print draws output and asks the terminal where it ended. Init has to succeed before keys or
 * printing work, as it allocates the ring and the first record.
 */
#include "v5/core/v5terminal.h"

#include <cstdio>
#include <cstring>

#include "v5/core/v5client.h"
#include "v5/core/v5unknown.h"

namespace {

constexpr uint8_t kEsc = 27;
constexpr uint8_t kBell = 7;
// Ring positions wrap by a bit mask, which needs a power of two as the size: position 4101 & 4095
// gives 5.
constexpr uint32_t kRingMask = V5_TERMINAL_RING_SIZE - 1;
static_assert((V5_TERMINAL_RING_SIZE & kRingMask) == 0);
constexpr uint32_t kReadChunk = 64;
// Positions the terminal may report; the probe asks for a place beyond any real screen.
constexpr int32_t kPositionLimit = 999;
// Escape numbers stop growing here: anything this large is out of range anyway.
constexpr int32_t kEscapeNumberCap = 100000;

const char kClearScreenEnd[] = "\x1b[0J";
const char kClearLineEnd[] = "\x1b[0K";
const char kRight[] = "\x1b[1C";
const char kLeft[] = "\x1b[1D";
const char kPositionRequest[] = "\x1b[6n";

// The text GetLine hands out, shared by every terminal of the module.
char g_lineText[V5_TERMINAL_LINE_MAX + 1];

// Records are linked in a circle from oldest to newest, with the line being typed between the
// newest and the oldest. The text is not held here: start and length select bytes of the ring,
// which may wrap past its end.
struct HistoryRecord {
  uint32_t start;  // in the ring
  int32_t length;
  HistoryRecord* next;  // towards newer lines; the current record's next is the oldest
  HistoryRecord* prev;
};

class CVxStdTerminal final
    : public V5RefCounted<CVxStdTerminal, V5Face<IVxTerminal, IID_IVxTerminal>> {
 public:
  // The terminal uses nothing of the shared OS object; it holds it while it can be had.
  CVxStdTerminal() { holdsOS_ = V5OSAcquire() >= 0; }
  ~CVxStdTerminal() {
    if (stream_) stream_->Release();
    DropHistory();
    if (holdsOS_) V5OSRelease();
  }

  V5Result SetStream(IVxStream* stream) override {
    // The new reference is taken before the old one is dropped, so setting the same stream again
    // cannot end it in between.
    if (stream) stream->AddRef();
    if (stream_) stream_->Release();
    stream_ = stream;
    return 0;
  }

  V5Result GetStream(IVxStream** out) override {
    if (!out) return V5_E_FAIL;
    *out = stream_;
    return 0;
  }

  V5Result GetLine(const char** out) override {
    if (!out) return V5_E_FAIL;
    if (!pending_) {
      *out = nullptr;
      return 0;
    }
    // The bytes are copied out because they may wrap in the ring and have no terminator there.
    // InsertChar stops a line at 256 bytes, so the terminator still fits.
    int32_t n = pending_->length;
    for (int32_t i = 0; i < n; ++i) g_lineText[i] = char(RingAt(pending_->start + i));
    g_lineText[n] = '\0';
    *out = g_lineText;
    return 0;
  }

  V5Result NextLine() override {
    if (!pending_) return V5_E_NOTREADY;
    HistoryRecord* next = pending_->next;
    // Reaching the current record means no finished line is left. The line just taken stays in the
    // history, but from now on InsertChar may drop it to make room.
    pending_ = (next == current_ || next == pending_) ? nullptr : next;
    return 0;
  }

  V5Result Print(const char* text) override {
    if (!stream_) return V5_E_NOTREADY;
    if (!text || !current_) return V5_E_FAIL;
    int32_t inputRow = InputRow();
    CursorTo(inputRow, 1);
    Send(kClearScreenEnd, 4);
    size_t length = std::strlen(text);
    int32_t lineRow;
    // When the input line has wrapped upwards, the old output position can lie inside its rows, so
    // the text starts on the input line's top row instead. The line then follows one row below if
    // the text fits the width, else on the bottom row: with 80 columns and output column 71, 9
    // characters fit and 10 do not.
    if (outRow_ > inputRow) {
      CursorTo(inputRow, outCol_);
      lineRow = int64_t(length) + outCol_ <= cols_ ? inputRow + 1 : rows_;
    } else {
      CursorTo(outRow_, outCol_);
      lineRow = rows_;
    }
    // Stream writes take 32-bit counts.
    while (length > 0) {
      uint32_t piece = length > 0x40000000u ? 0x40000000u : uint32_t(length);
      Send(text, piece);
      text += piece;
      length -= piece;
    }
    // Asked before the cursor leaves the end of the text; the answer comes in through ProcessInput
    // and becomes the next output position. While the size probe is unanswered no request is sent,
    // since PositionReport would take the first answer for the screen size.
    if (!probeAwaited_) Send(kPositionRequest, 4);
    CursorTo(lineRow, 1);
    SendLine();
    Send(kClearLineEnd, 4);
    // A count of 0 must not be sent, because terminals treat it as 1 and would move the cursor.
    if (cursor_ < current_->length) CursorLeft(current_->length - cursor_);
    return 0;
  }

  V5Result SetOutputPosition(int32_t column, int32_t row) override {
    if (column < 1 || row < 1 || column >= 1000 || row >= 1000) return V5_E_FAIL;
    outCol_ = column;
    outRow_ = row;
    return 0;
  }

  V5Result ProcessInput() override {
    if (!stream_) return 0;
    if (!current_) return V5_E_FAIL;
    // The cursor is sent far beyond the screen, the terminal stops it at the bottom right corner,
    // and the reported position is then the screen size. A request that was not fully written is
    // repeated on the next call.
    if (probeNeeded_) {
      CursorTo(kPositionLimit, kPositionLimit);
      uint32_t written = 0;
      stream_->Write(kPositionRequest, 4, &written);
      if (written == 4) probeNeeded_ = false;
      probeAwaited_ = true;
    }
    uint8_t bytes[kReadChunk];
    uint32_t got = 0;
    stream_->Read(bytes, kReadChunk, &got);
    if (got > kReadChunk) got = kReadChunk;
    for (uint32_t i = 0; i < got; ++i) {
      V5Result r = HandleByte(bytes[i]);
      if (r < 0) return r;  // the rest of the bytes read are dropped
    }
    return 0;
  }

  V5Result Init() override {
    // A second Init starts over: the old history goes, the stream stays.
    DropHistory();
    outCol_ = 1;
    outRow_ = 25;
    cursor_ = 0;
    cols_ = 80;
    rows_ = 25;
    longest_ = 0;
    escState_ = 0;
    esc1_ = esc2_ = -1;
    probeNeeded_ = true;
    probeAwaited_ = false;
    writePos_ = 0;
    if (V5MemoryCreateFreeList(sizeof(HistoryRecord), V5_TERMINAL_RECORDS_PER_BLOCK, &records_) <
            0 ||
        !records_) {
      records_ = nullptr;
      return V5_E_FAIL;
    }
    ring_ = static_cast<uint8_t*>(V5MemoryAlloc(V5_TERMINAL_RING_SIZE));
    current_ = static_cast<HistoryRecord*>(records_->Get());
    // If one of the two allocations fails, DropHistory gives back the other, so the object is left
    // as it was before any Init.
    if (!ring_ || !current_) {
      DropHistory();
      return V5_E_FAIL;
    }
    *current_ = {0, 0, current_, current_};
    browse_ = current_;
    pending_ = nullptr;
    return 0;
  }

  V5Result RedrawLine() override {
    if (!current_) return V5_E_FAIL;
    CursorTo(InputRow(), 1);
    SendLine();
    Send(kClearScreenEnd, 4);
    if (cursor_ < current_->length) CursorLeft(current_->length - cursor_);
    return 0;
  }

  V5Result DeleteBack() override {
    if (!current_ || cursor_ == 0) return 0;
    // Closes the gap left of the cursor: with "abcd" and the cursor at 2, c and d move down one
    // place, giving "acd" with the cursor at 1.
    for (int32_t i = cursor_; i < current_->length; ++i)
      RingAt(current_->start + i - 1) = RingAt(current_->start + i);
    --cursor_;
    Shorten();
    return RedrawLine();
  }

  V5Result DeleteForward() override {
    if (!current_ || cursor_ >= current_->length) return 0;
    for (int32_t i = cursor_ + 1; i < current_->length; ++i)
      RingAt(current_->start + i - 1) = RingAt(current_->start + i);
    Shorten();
    return RedrawLine();
  }

  V5Result InsertChar(const uint8_t* byte) override {
    if (!byte || !current_) return 0;
    if (current_->length >= V5_TERMINAL_LINE_MAX) return Bell();
    HistoryRecord* oldest = current_->next;
    // The write position meeting the oldest record's start means the ring is full, or that the
    // current line is empty and alone. In the latter case the length tells the two apart. This
    // check has to come before the shift below, which already writes to the byte at writePos_.
    if (writePos_ == oldest->start) {
      if (oldest == current_) {
        if (current_->length != 0) return Bell();
      } else if (oldest == pending_) {
        // The owner has not read that line yet: it is not overwritten.
        return Bell();
      } else {
        // Drops the whole oldest line, not just one byte, so the following insertions have room as
        // well.
        Unlink(oldest);
      }
    }
    if (cursor_ < current_->length) {
      // Runs from the end downwards so that no byte is overwritten before it has been moved.
      for (int32_t i = current_->length; i > cursor_; --i)
        RingAt(current_->start + i) = RingAt(current_->start + i - 1);
      RingAt(current_->start + cursor_) = *byte;
    } else {
      ring_[writePos_] = *byte;
    }
    ++current_->length;
    writePos_ = (writePos_ + 1) & kRingMask;
    ++cursor_;
    return 1;
  }

 private:
  uint8_t& RingAt(uint32_t position) { return ring_[position & kRingMask]; }

  void DropHistory() {
    if (records_) records_->Release();  // every history record goes with it
    records_ = nullptr;
    // With current_ null, the public editing and drawing methods return before they touch the
    // ring.
    current_ = pending_ = browse_ = nullptr;
    if (ring_) V5MemoryFree(ring_);
    ring_ = nullptr;
  }

  // Top row of the input line, counted from its greatest length so far: with 25 rows, 80 columns
  // and 100 bytes it is 25 - 1 = 24. Very long lines on small screens stop at row 1.
  int32_t InputRow() const {
    int32_t row = rows_ - longest_ / cols_;
    return row < 1 ? 1 : row;
  }

  void Send(const void* data, uint32_t count) {
    if (stream_ && count) stream_->Write(data, count, nullptr);
  }

  void CursorTo(int32_t row, int32_t column) {
    char text[32];
    int n = std::snprintf(text, sizeof text, "%c[%d;%dH", kEsc, row, column);
    if (n > 0) Send(text, uint32_t(n));
  }

  void CursorLeft(int32_t count) {
    char text[24];
    int n = std::snprintf(text, sizeof text, "%c[%dD", kEsc, count);
    if (n > 0) Send(text, uint32_t(n));
  }

  // The current line's bytes, in two writes when they wrap past the ring's end.
  void SendLine() {
    uint32_t start = current_->start;
    uint32_t length = uint32_t(current_->length);
    // For a start of 4090 and a length of 10, six bytes go out from the ring's end and four from
    // its beginning. Without a wrap the second count is 0 and Send skips it.
    uint32_t room = V5_TERMINAL_RING_SIZE - start;
    uint32_t first = length < room ? length : room;
    Send(ring_ + start, first);
    Send(ring_, length - first);
  }

  V5Result Bell() {
    Send(&kBell, 1);
    return 0;
  }

  void Shorten() {
    --current_->length;
    // At position 0 the unsigned subtraction wraps and the mask turns the result into 4095.
    writePos_ = (writePos_ - 1) & kRingMask;
  }

  // The record must be neither the current nor the pending one, as just browse_ is repaired here.
  // Its links are read before Put gives the record back to the free list.
  void Unlink(HistoryRecord* record) {
    record->prev->next = record->next;
    record->next->prev = record->prev;
    // Browsing on a dropped line would follow stale links.
    if (browse_ == record) browse_ = current_;
    records_->Put(record);
  }

  void EmptyLine() {
    current_->length = 0;
    writePos_ = current_->start;
    cursor_ = 0;
  }

  // The browse record's text becomes the current line.
  void FillFromBrowse() {
    // The text is copied first because the insertions below may reuse the ring space of the
    // browsed record or unlink it.
    uint8_t text[V5_TERMINAL_LINE_MAX];
    int32_t n = browse_->length;
    for (int32_t i = 0; i < n; ++i) text[i] = RingAt(browse_->start + i);
    EmptyLine();
    for (int32_t i = 0; i < n; ++i) InsertChar(&text[i]);
  }

  void HistoryBack() {
    // The oldest record's prev is the current record, so browsing stops there instead of running
    // round the circle.
    if (browse_->prev != current_) {
      browse_ = browse_->prev;
      FillFromBrowse();
    }
    RedrawLine();
  }

  void HistoryForward() {
    if (browse_ == current_) return;
    // Going forward from the newest finished line leads back to an empty input line; what was
    // typed before browsing is not restored.
    if (browse_->next == current_) {
      browse_ = current_;
      EmptyLine();
    } else {
      browse_ = browse_->next;
      FillFromBrowse();
    }
    RedrawLine();
  }

  V5Result EndLine(uint8_t byte) {
    // An empty line gets no record, so every finished record in the ring has text and no two share
    // a start.
    if (current_->length == 0) {
      longest_ = 0;
      cursor_ = 0;
      browse_ = current_;
      Send(&byte, 1);
      return 0;
    }
    // The record comes first: a line that cannot be closed stays as it was, not pending.
    auto* record = static_cast<HistoryRecord*>(records_->Get());
    if (!record) return V5_E_FAIL;
    longest_ = 0;
    cursor_ = 0;
    // Set just when nothing is waiting, so pending_ stays on the oldest unread line and later ones
    // are reached through next.
    if (!pending_) pending_ = current_;
    *record = {writePos_, 0, current_->next, current_};
    current_->next->prev = record;
    current_->next = record;
    current_ = browse_ = record;
    Send(&byte, 1);
    return 0;
  }

  // A number starts at -1 for "no digits", so "12" goes -1, 1, 12. The cap is tested before
  // multiplying, which keeps the value at or below 999999 and clear of overflow.
  static void Accumulate(int32_t* number, uint8_t digit) {
    int32_t d = digit - '0';
    if (*number < 0)
      *number = d;
    else if (*number < kEscapeNumberCap)
      *number = *number * 10 + d;
  }

  void PositionReport(int32_t row, int32_t column) {
    // The first report after a probe is the screen size, later ones are the end of printed text.
    // Values out of range, such as the -1 of a missing number, leave the old setting in place.
    if (probeAwaited_) {
      if (row >= 2 && row < kPositionLimit) rows_ = row;
      if (column >= 2 && column < kPositionLimit) cols_ = column;
      probeAwaited_ = false;
    } else {
      if (row >= 1 && row < kPositionLimit) outRow_ = row;
      if (column >= 1 && column < kPositionLimit) outCol_ = column;
    }
  }

  V5Result HandleByte(uint8_t b) {
    switch (escState_) {
      case 0:
        if (b >= 32 && b <= 127) {
          if (InsertChar(&b) == 1) {
            // A character added at the end needs just its echo. The first one needs a redraw to
            // bring the cursor to the input row, and one inserted in the middle shifts the text
            // behind it.
            if (current_->length == 1 || cursor_ < current_->length)
              RedrawLine();
            else
              Send(&b, 1);
          }
          // Does not shrink when characters are deleted, so rows the line once covered are still
          // cleared on a redraw.
          if (current_->length > longest_) longest_ = current_->length;
          return 0;
        }
        switch (b) {
          case 3:
            NextLine();
            break;
          case 7:
            Send(&b, 1);
            break;
          case 8:
            DeleteBack();
            break;
          case 10:
          case 13:
            return EndLine(b);
          case 12: {
            char home[16];
            int n = std::snprintf(home, sizeof home, "%c[1;1H", kEsc);
            if (n > 0) Send(home, uint32_t(n));
            Send(kClearScreenEnd, 4);
            RedrawLine();
            break;
          }
          case 16:
            DeleteForward();
            break;
          case kEsc:
            escState_ = 1;
            break;
          default:
            break;
        }
        return 0;
      case 1:
        if (b == '[') {
          escState_ = 2;
          esc1_ = -1;
        } else {
          escState_ = 0;
        }
        return 0;
      case 2:
        if (b >= '0' && b <= '9') {
          Accumulate(&esc1_, b);
          return 0;
        }
        if (b == ';') {
          escState_ = 3;
          esc2_ = -1;
          return 0;
        }
        escState_ = 0;
        // The arrow keys ignore a number sent before the letter, and other final letters end the
        // sequence without effect.
        if (b == 'A') {
          HistoryBack();
        } else if (b == 'B') {
          HistoryForward();
        } else if (b == 'C') {
          if (cursor_ < current_->length) {
            ++cursor_;
            Send(kRight, 4);
          }
        } else if (b == 'D') {
          if (cursor_ > 0) {
            --cursor_;
            Send(kLeft, 4);
          }
        }
        return 0;
      default:
        if (b >= '0' && b <= '9') {
          Accumulate(&esc2_, b);
          return 0;
        }
        escState_ = 0;
        if (b == 'R') PositionReport(esc1_, esc2_);
        return 0;
    }
  }

  IVxStream* stream_ = nullptr;
  IVxFreeList* records_ = nullptr;
  HistoryRecord* current_ = nullptr;
  HistoryRecord* pending_ = nullptr;
  HistoryRecord* browse_ = nullptr;
  uint8_t* ring_ = nullptr;
  uint32_t writePos_ = 0;  // the current record's start plus its length, in the ring
  int32_t outCol_ = 1;
  int32_t outRow_ = 25;
  int32_t cursor_ = 0;
  int32_t cols_ = 80;
  int32_t rows_ = 25;
  int32_t longest_ = 0;  // of the current line since it was begun
  int escState_ = 0;     // 0 normal, 1 after ESC, 2 after ESC "[", 3 after ";"
  int32_t esc1_ = -1;
  int32_t esc2_ = -1;
  bool probeNeeded_ = true;
  bool probeAwaited_ = false;
  bool holdsOS_ = false;
};

const V5ClassEntry kTerminalClasses[] = {
    {&CLSID_VxStdTerminal, 0, nullptr, 0, nullptr, V5Create<CVxStdTerminal>, "Vexa - Terminal",
     "Vexa.Terminal.5.1", "Vexa.Terminal", nullptr},
};

}  // namespace

V5Result V5TerminalGetClassObject(const V5GUID& classId, const V5GUID& iid, void** out) {
  return V5GetClassObjectFromTable(kTerminalClasses, classId, iid, out);
}

V5Result V5RegisterTerminal(IVxCOM* registry) {
  return V5RegisterClassTable(kTerminalClasses, V5TerminalGetClassObject, registry);
}
