// The test harness's engine stack: the reverse close, a refused open, warm-ups, and marks
// that check the heap and print the log as the stack unwinds past them.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/vxcommon.h"
#include "engine/core/vxmem.h"
#include "platform/log.h"
#include "tests/support/engine_stack.h"

namespace {

using teststack::EngineStack;
using teststack::Module;

std::vector<std::string> gEvents;

Module Probe(const std::string& name, int answer = 1) {
  return {name,
          [name, answer] {
            gEvents.push_back("open " + name);
            return answer;
          },
          [name] { gEvents.push_back("close " + name); }};
}

class Stack : public ::testing::Test {
 protected:
  void SetUp() override {
    gEvents.clear();
    ASSERT_EQ(VxCommonOpen(nullptr), 1);
  }
  void TearDown() override { VxCommonClose(); }
};

TEST_F(Stack, ClosesInReverseAndRunsMarksWhereTheyStand) {
  EngineStack s;
  ASSERT_TRUE(s.Open({Probe("a"), Probe("b")}));
  s.AtClose("mark", [] { gEvents.push_back("mark"); });
  ASSERT_TRUE(s.Open(Probe("c")));
  EXPECT_EQ(s.Depth(), 4u);
  s.CloseTo(2);
  EXPECT_EQ(gEvents, (std::vector<std::string>{"open a", "open b", "open c", "close c", "mark"}));
  s.Close();
  EXPECT_EQ(gEvents.back(), "close a");
  EXPECT_EQ(s.Depth(), 0u);
  s.Close();  // nothing left: closes nothing twice
  EXPECT_EQ(gEvents.size(), 7u);
  // What a test closed by hand is forgotten, not closed again.
  ASSERT_TRUE(s.Open(Probe("d")));
  s.Forget();
  s.Close();
  EXPECT_EQ(gEvents.back(), "open d");
}

// A module that does not open is a failure, is not closed, and stops the list.
TEST_F(Stack, ARefusedOpenFailsAndIsNotClosed) {
  EngineStack s;
  bool ok = true;
  EXPECT_NONFATAL_FAILURE(ok = s.Open({Probe("a"), Probe("b", 0), Probe("c")}),
                          "the b module did not open");
  EXPECT_FALSE(ok);
  s.Close();
  EXPECT_EQ(gEvents, (std::vector<std::string>{"open a", "open b", "close a"}));
}

TEST_F(Stack, AWarmUpOpensAndClosesAtOnce) {
  EngineStack s;
  ASSERT_TRUE(s.Open(Probe("a")));
  ASSERT_TRUE(s.WarmUp({Probe("b"), Probe("c")}, [] { gEvents.push_back("between"); }));
  EXPECT_EQ(s.Depth(), 1u);
  EXPECT_EQ(gEvents, (std::vector<std::string>{"open a", "open b", "open c", "between", "close c",
                                               "close b"}));
}

// The count fails the test by what is left at the mark, not before it or after it.
TEST_F(Stack, TheHeapCountFailsOnWhatIsLeftBetweenTheMarkAndTheClose) {
  struct Case {
    const char* what;
    bool leak;
    bool listPools;
  } cases[] = {{"nothing left", false, false},
               {"a block left", true, false},
               {"a block left, list pools reset", true, true},
               {"nothing left, list pools reset", false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    void* before = VxMemAllocate(8, "before the mark", __FILE__, __LINE__);
    EngineStack s;
    s.CountHeap(c.listPools, "units left");
    void* inside = VxMemAllocate(8, "after the mark", __FILE__, __LINE__);
    if (!c.leak) VxMemFree(inside);
    if (c.leak)
      EXPECT_NONFATAL_FAILURE(s.Close(), "units left");
    else
      s.Close();
    if (c.leak) VxMemFree(inside);
    VxMemFree(before);
  }
}

TEST_F(Stack, TheLogIsCapturedFromTheMarkToItsClose) {
  EngineStack s;
  s.CaptureLog();
  VxErrorReport("seen %d", 1);
  ASSERT_EQ(plat::LogCaptured().size(), 1u);
  EXPECT_NE(plat::LogCaptured()[0].find("seen 1"), std::string::npos);
  s.Close();
  EXPECT_TRUE(plat::LogCaptured().empty());
}

}  // namespace
