#include <gtest/gtest.h>

#include <string>

#include "v5/core/v5memstream.h"
#include "v5/core/v5terminal.h"
#include "v5_fixture.h"

namespace {

// The terminal's side of a serial line: key bytes come from one FIFO, what the terminal
// writes goes into another.
class Line final : public IVxStream {
 public:
  Line(IVxStream* keys, IVxStream* screen) : keys_(keys), screen_(screen) {}
  V5Result QueryInterface(const V5GUID& iid, void** out) override {
    if (iid == IID_IUnknown || iid == IID_IVxStream) {
      *out = static_cast<IVxStream*>(this);
      AddRef();
      return 0;
    }
    *out = nullptr;
    return V5_E_NOINTERFACE;
  }
  uint32_t AddRef() override { return ++refs_; }
  uint32_t Release() override { return --refs_; }  // owned by the test
  V5Result Read(void* b, uint32_t n, uint32_t* got) override { return keys_->Read(b, n, got); }
  V5Result Write(const void* b, uint32_t n, uint32_t* put) override {
    return screen_->Write(b, n, put);
  }
  V5Result Seek(int32_t, uint32_t, uint32_t*) override { return V5_E_FAIL; }
  uint32_t refs_ = 1;

 private:
  IVxStream* keys_;
  IVxStream* screen_;
};

const std::string kEsc = "\x1b";

class Terminal : public V5Module {
 protected:
  void SetUp() override {
    V5Module::SetUp();
    keys_ = Fifo();
    screen_ = Fifo();
    line_ = new Line(keys_, screen_);
    ASSERT_EQ(V5CreateInstance(CLSID_VxStdTerminal, nullptr, 0, IID_IVxTerminal,
                               reinterpret_cast<void**>(&term_)),
              0);
    ASSERT_EQ(term_->SetStream(line_), 0);
    EXPECT_EQ(line_->refs_, 2u);
  }
  void TearDown() override {
    if (term_) {
      EXPECT_EQ(term_->Release(), 0u);
    }
    EXPECT_EQ(line_->refs_, 1u);  // the terminal dropped its reference
    delete line_;
    keys_->Release();
    screen_->Release();
    V5Module::TearDown();
  }
  static IVxStream* Fifo() {
    IVxStream* s = nullptr;
    EXPECT_EQ(V5CreateInstance(CLSID_VxFifoStream, nullptr, 0, IID_IVxStream,
                               reinterpret_cast<void**>(&s)),
              0);
    return s;
  }
  // Types the keys and lets the terminal handle them, 64 bytes a call.
  void Type(const std::string& keys) {
    ASSERT_EQ(keys_->Write(keys.data(), uint32_t(keys.size()), nullptr), 0);
    for (size_t i = 0; i < keys.size() / 64 + 1; ++i) ASSERT_EQ(term_->ProcessInput(), 0);
  }
  std::string Screen() {
    std::string out;
    char buffer[256];
    uint32_t got = 0;
    while (screen_->Read(buffer, sizeof buffer, &got) == 0 && got > 0) out.append(buffer, got);
    return out;
  }
  std::string Pending() {
    const char* text = reinterpret_cast<const char*>(1);
    EXPECT_EQ(term_->GetLine(&text), 0);
    return text ? text : "<none>";
  }
  // A terminal past its size probe, on a screen of the given size.
  void Start(int rows = 25, int cols = 80) {
    Type(kEsc + "[" + std::to_string(rows) + ";" + std::to_string(cols) + "R");
    Screen();
  }

  IVxStream* keys_ = nullptr;
  IVxStream* screen_ = nullptr;
  Line* line_ = nullptr;
  IVxTerminal* term_ = nullptr;
};

TEST_F(Terminal, SizeProbeAndPositionReports) {
  ASSERT_EQ(term_->ProcessInput(), 0);
  EXPECT_EQ(Screen(), kEsc + "[999;999H" + kEsc + "[6n");
  Type(kEsc + "[50;132R");
  EXPECT_EQ(Screen(), "");  // the probe is not repeated
  ASSERT_EQ(term_->RedrawLine(), 0);
  EXPECT_EQ(Screen(), kEsc + "[50;1H" + kEsc + "[0J");

  // Reports after the probe move the output position; out-of-range numbers (an overflowing
  // one too) change nothing.
  Type(kEsc + "[0;1000R" + kEsc + "[99999999999999999999;5R" + kEsc + "[7;3R");
  ASSERT_EQ(term_->Print("hi"), 0);
  std::string printed = Screen();
  EXPECT_EQ(printed.substr(0, 17), kEsc + "[50;1H" + kEsc + "[0J" + kEsc + "[7;3H") << printed;
  // The row was not taken for the screen size either.
  term_->RedrawLine();
  EXPECT_EQ(Screen().substr(0, 7), kEsc + "[50;1H");
}

TEST_F(Terminal, OutputPositionBounds) {
  struct Case {
    int32_t column, row;
    V5Result result;
  } cases[] = {{1, 1, 0},         {999, 999, 0},     {1000, 5, V5_E_FAIL}, {5, 1000, V5_E_FAIL},
               {0, 5, V5_E_FAIL}, {5, -3, V5_E_FAIL}};
  for (const Case& c : cases)
    EXPECT_EQ(term_->SetOutputPosition(c.column, c.row), c.result) << c.column << "," << c.row;
}

TEST_F(Terminal, EditingKeysMoveTheCursorAndInsert) {
  Start();
  Type("a");
  EXPECT_EQ(Screen(), kEsc + "[25;1Ha" + kEsc + "[0J");  // the first character redraws
  Type("b");
  EXPECT_EQ(Screen(), "b");  // at the end of the line it is echoed
  Type(kEsc + "[D");
  EXPECT_EQ(Screen(), kEsc + "[1D");
  Type("c");
  // Inserting before the end redraws from the input row and steps back to the cursor.
  EXPECT_EQ(Screen(), kEsc + "[25;1Hacb" + kEsc + "[0J" + kEsc + "[1D");
  Type(kEsc + "[C" + kEsc + "[C");  // the second step right is past the end
  EXPECT_EQ(Screen(), kEsc + "[1C");
  Type("\x08");  // back space
  EXPECT_EQ(Screen(), kEsc + "[25;1Hac" + kEsc + "[0J");
  Type(kEsc + "[D" + kEsc + "[D" + "\x10");  // delete forward at the start
  EXPECT_EQ(Screen(), kEsc + "[1D" + kEsc + "[1D" + kEsc + "[25;1Hc" + kEsc + "[0J" + kEsc + "[1D");
  Type("\r");
  EXPECT_EQ(Pending(), "c");
}

TEST_F(Terminal, EnteredLinesWaitUntilTaken) {
  Start();
  EXPECT_EQ(term_->NextLine(), V5_E_NOTREADY);
  Type("\r");
  EXPECT_EQ(Screen(), "\r");
  EXPECT_EQ(Pending(), "<none>");
  Type("abc\rde\n");
  EXPECT_EQ(Pending(), "abc");
  EXPECT_EQ(Pending(), "abc");
  EXPECT_EQ(term_->NextLine(), 0);
  EXPECT_EQ(Pending(), "de");
  Type("\x03");  // Ctrl-C takes the line too
  EXPECT_EQ(Pending(), "<none>");
  EXPECT_EQ(term_->NextLine(), V5_E_NOTREADY);
}

TEST_F(Terminal, TheLineHoldsAtMost256Characters) {
  Start();
  Type(std::string(256, 'x'));
  Screen();
  Type("y");
  EXPECT_EQ(Screen(), "\x07");
  uint8_t z = 'z';
  EXPECT_EQ(term_->InsertChar(&z), 0);
  Type("\r");
  EXPECT_EQ(Pending(), std::string(256, 'x'));
}

TEST_F(Terminal, HistoryStepsBackAndForward) {
  Start();
  Type("one\rtwo\r");
  Screen();
  Type(kEsc + "[A");
  EXPECT_EQ(Screen(), kEsc + "[25;1Htwo" + kEsc + "[0J");
  Type(kEsc + "[A" + kEsc + "[A");  // the second step is past the oldest
  EXPECT_EQ(Screen(), kEsc + "[25;1Hone" + kEsc + "[0J" + kEsc + "[25;1Hone" + kEsc + "[0J");
  Type(kEsc + "[B" + kEsc + "[B");
  EXPECT_EQ(Screen(), kEsc + "[25;1Htwo" + kEsc + "[0J" + kEsc + "[25;1H" + kEsc + "[0J");
  Type(kEsc + "[A" + kEsc + "[D" + "!\r");
  EXPECT_EQ(Pending(), "one");
  term_->NextLine();
  EXPECT_EQ(Pending(), "two");
  term_->NextLine();
  EXPECT_EQ(Pending(), "tw!o");
}

TEST_F(Terminal, FullRingRefusesUntilThePendingLineIsTaken) {
  Start();
  // 4096 bytes of ring: 16 lines of 255 characters fill 4080 of them.
  for (int i = 0; i < 16; ++i) Type(std::string(255, char('a' + i)) + "\r");
  Screen();
  Type(std::string(16, 'q'));  // the last 16 bytes reach the unread oldest line
  Screen();
  Type("r");
  EXPECT_EQ(Screen(), "\x07");
  EXPECT_EQ(Pending(), std::string(255, 'a'));

  // Once the lines are taken the oldest ones are dropped for new text, and a line that
  // wraps round the ring's end comes back whole.
  for (int i = 0; i < 16; ++i) ASSERT_EQ(term_->NextLine(), 0);
  EXPECT_EQ(term_->NextLine(), V5_E_NOTREADY);
  Type(std::string(100, 'r') + "\r");
  EXPECT_EQ(Pending(), std::string(16, 'q') + std::string(100, 'r'));
  term_->NextLine();

  // Browsing back ends at "c...": "a" made room for the new line, and "b" for its own copy
  // into the input line when browsing reached it (browsing then restarts from the newest).
  for (int i = 0; i < 20; ++i) Type(kEsc + "[A");
  Type("\r");
  EXPECT_EQ(Pending(), std::string(255, 'c'));
}

TEST_F(Terminal, EnterWithoutAFreeRecordKeepsTheLineEditable) {
  Start();
  // The first block holds 56 records: the first line's and 55 entered ones.
  for (uint32_t i = 1; i < V5_TERMINAL_RECORDS_PER_BLOCK; ++i) Type("x\r");
  for (uint32_t i = 1; i < V5_TERMINAL_RECORDS_PER_BLOCK; ++i) ASSERT_EQ(term_->NextLine(), 0);
  Type("last");
  Screen();
  ASSERT_EQ(keys_->Write("\r", 1, nullptr), 0);
  V5HeapInjectFailure(1);
  EXPECT_EQ(term_->ProcessInput(), V5_E_FAIL);
  V5HeapInjectFailure(0);
  EXPECT_EQ(Pending(), "<none>");
  Type("!\r");
  EXPECT_EQ(Pending(), "last!");
}

TEST_F(Terminal, PrintGoesAboveTheInputLine) {
  Start(25, 80);
  Type("ab" + kEsc + "[D");
  Screen();
  // The output position starts at column 1 of row 25, the input row itself.
  ASSERT_EQ(term_->Print("hello"), 0);
  EXPECT_EQ(Screen(), kEsc + "[25;1H" + kEsc + "[0J" + kEsc + "[25;1Hhello" + kEsc + "[6n" + kEsc +
                          "[25;1Hab" + kEsc + "[0K" + kEsc + "[1D");
  // The terminal answers where the text ended; below the input row the line follows it.
  Type(kEsc + "[26;6R");
  ASSERT_EQ(term_->Print("x"), 0);
  EXPECT_EQ(Screen(), kEsc + "[25;1H" + kEsc + "[0J" + kEsc + "[25;6Hx" + kEsc + "[6n" + kEsc +
                          "[26;1Hab" + kEsc + "[0K" + kEsc + "[1D");
}

TEST_F(Terminal, WithoutAStream) {
  ASSERT_EQ(term_->SetStream(nullptr), 0);
  EXPECT_EQ(line_->refs_, 1u);
  IVxStream* s = line_;
  EXPECT_EQ(term_->GetStream(&s), 0);
  EXPECT_EQ(s, nullptr);
  EXPECT_EQ(term_->Print("x"), V5_E_NOTREADY);
  EXPECT_EQ(term_->ProcessInput(), 0);
  uint8_t a = 'a';
  EXPECT_EQ(term_->InsertChar(&a), 1);
  EXPECT_EQ(term_->DeleteBack(), 0);
  EXPECT_EQ(Screen(), "");
}

TEST_F(Terminal, FailedCreationLeavesNothing) {
  size_t blocks = V5HeapLiveBlocks();
  // Allocation 1, 2, 3, ... fails until the creation gets through.
  bool made = false;
  for (uint32_t n = 1; n <= 1000 && !made; ++n) {
    V5HeapInjectFailure(n);
    IVxTerminal* t = nullptr;
    V5Result r = V5CreateInstance(CLSID_VxStdTerminal, nullptr, 0, IID_IVxTerminal,
                                  reinterpret_cast<void**>(&t));
    V5HeapInjectFailure(0);
    if (r == 0) {
      t->Release();
      made = true;
    } else {
      EXPECT_EQ(t, nullptr);
    }
    EXPECT_EQ(V5HeapLiveBlocks(), blocks) << "failing request " << n;
  }
  EXPECT_TRUE(made);
}

}  // namespace
