// Replay files: what a recording writes byte for byte, playback of datakit files (time,
// queued actions, the end marker), files cut short or malformed, the application header, and
// recordings longer than the buffer played back.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/vxcommon.h"
#include "engine/core/vxmem.h"
#include "engine/core/vxpath.h"
#include "engine/core/vxrandom.h"
#include "engine/core/vxtimer.h"
#include "engine/runtime/input/vxinput.h"
#include "engine/runtime/input/vxreplay.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/log.h"
#include "platform/system.h"
#include "tests/support/tempfolder.h"
#include "tools/datakit/replaywriter.h"

namespace {

using datakit::Bytes;
using datakit::ReplayFrame;
using Action = std::array<uint32_t, 4>;

// Drives the replay module through whole record and playback runs in a temporary folder and checks
// files, clock, action queue and log. A test starts a mode with VxReplayStart, then per frame
// fills or clears the queue, sets the time and calls VxReplayStep; recordings are compared with
// bytes built by datakit, playbacks with the frames they came from. The clock, action queue,
// random numbers and log capture are shared global state, so the fixture and helpers reset them
// between uses. A recording must be ended before its file is read back, because that is when the
// end marker gets written.
class Replay : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(VxCommonOpen(nullptr), 1);
    dir_ = MakeTempFolder("replay");
    ASSERT_FALSE(dir_.empty());
    plat::PathCacheClear();
    ASSERT_EQ(VxPathAdd(plat::SystemToEnginePath(dir_).c_str(), vxPATH_APPEND_LAST), 1);
    VxInputClearActions();
    // Counted before the module opens, so whatever the module allocates and fails to free shows up
    // in TearDown's comparison.
    units_ = VxMemGetUnitCount();
    plat::LogCaptureBegin();
    ASSERT_EQ(VxReplaySystemOpen(), 1);
  }
  void TearDown() override {
    // The close has to precede the unit count, as the open module still holds its heap blocks.
    VxReplaySystemClose();
    VxInputClearActions();
    EXPECT_EQ(VxMemGetUnitCount(), units_) << "heap units leaked";
    // Printed while the capture is still on; the messages are read from it.
    if (HasFailure())
      for (const auto& m : plat::LogCaptured()) std::printf("log: %s\n", m.c_str());
    plat::LogCaptureEnd();
    VxCommonClose();
    std::error_code ec;
    // The error_code overload reports failure without throwing, so a folder that can't be removed
    // doesn't break the teardown.
    std::filesystem::remove_all(dir_, ec);
  }

  VxReplayStartParams Params(const char* name, VxReplayHeaderCallback header = nullptr) {
    VxReplayStartParams p{};
    std::snprintf(p.fileName, sizeof p.fileName, "%s",
                  plat::SystemToEnginePath(dir_ + "/" + name).c_str());
    p.header = header;
    return p;
  }
  // Replaces the file if it exists. Empty bytes still create a file of length 0, which the
  // bad-file cases rely on.
  void Put(const char* name, const Bytes& bytes) {
    FILE* f = std::fopen((dir_ + "/" + name).c_str(), "wb");
    ASSERT_NE(f, nullptr);
    if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    // The path cache may remember the folder as it was before this write, so it is dropped before
    // the next lookup.
    plat::PathCacheClear();
  }
  // A file that can't be opened gives empty bytes, the same as an empty file; comparing with the
  // expected bytes then fails the test.
  Bytes Get(const char* name) {
    Bytes out;
    FILE* f = std::fopen((dir_ + "/" + name).c_str(), "rb");
    if (!f) return out;
    int c;
    while ((c = std::fgetc(f)) != EOF) out.push_back(uint8_t(c));
    std::fclose(f);
    return out;
  }
  static std::vector<Action> Queued() {
    std::vector<Action> out;
    for (const VxInputAction* a = VxInputGetFirstAction(); a; a = VxInputGetNextAction(a))
      out.push_back({a->action, a->device, a->time, a->data});
    return out;
  }
  // The queue holds sixteen actions, so callers clear it before adding a full set. A failed ASSERT
  // here leaves this helper, not the calling test.
  static void Queue(const std::vector<Action>& actions) {
    for (const Action& a : actions) {
      VxInputAction r{a[0], a[1], a[2], a[3]};
      ASSERT_EQ(VxInputQueueAction(&r), 1);
    }
  }
  static bool Logged(const std::string& text) {
    for (const auto& m : plat::LogCaptured())
      if (m.find(text) != std::string::npos) return true;
    return false;
  }
  // Plays every frame of the started playback; each entry is the time and actions a frame set.
  static std::vector<std::pair<uint32_t, std::vector<Action>>> PlayAll(int limit = 100000) {
    // The queue is cleared before each step because playback appends to what is already there. The
    // mode is checked again after the step: one that meets the end marker or a broken frame turns
    // the mode idle and adds no entry. The limit stops a playback that never ends.
    std::vector<std::pair<uint32_t, std::vector<Action>>> frames;
    while (VxReplayGetMode() == vxREPLAY_PLAY && limit-- > 0) {
      VxInputClearActions();
      VxReplayStep();
      if (VxReplayGetMode() == vxREPLAY_PLAY) frames.push_back({VxTimerGetTime(), Queued()});
    }
    return frames;
  }

  std::string dir_;

 private:
  uint32_t units_ = 0;
};

// Gives n distinct actions that differ by index and by seed, so swapped, lost or repeated records
// show. With seed 3, the action at index 2 is {5, 0x0402, 3002, 0x80000002}; the top bit of the
// data checks that all 32 bits survive.
std::vector<Action> SomeActions(uint32_t n, uint32_t seed) {
  std::vector<Action> a;
  for (uint32_t i = 0; i < n; ++i)
    a.push_back({seed + i, 0x0402, 1000 * seed + i, 0x80000000u | i});
  return a;
}

TEST_F(Replay, RecordingWritesTheFileByteForByte) {
  // Three frames without input: 12 + 3 x 24 + 4 bytes, the frame numbers from 0 and each
  // frame's engine time.
  auto p = Params("empty.rpl");
  ASSERT_EQ(VxReplayStart(vxREPLAY_RECORD, &p), 1);
  EXPECT_EQ(VxReplayGetMode(), vxREPLAY_RECORD);
  std::vector<ReplayFrame> expected;
  for (uint32_t i = 0; i < 3; ++i) {
    VxTimerSetTime(100 + 33 * i);
    EXPECT_EQ(VxReplayStep(), 1);
    expected.push_back({i, 100 + 33 * i, {}});
  }
  // Setting the time for the later frames does not move the previous time, so the 0 from frame 0
  // can still be seen here.
  EXPECT_EQ(VxTimerGetPreviousTime(), 0u) << "frame 0 starts the clock at 0";
  ASSERT_EQ(VxReplayStart(vxREPLAY_IDLE, nullptr), 1);
  EXPECT_EQ(VxReplayGetMode(), vxREPLAY_IDLE);
  Bytes file = Get("empty.rpl");
  EXPECT_EQ(file.size(), 88u);
  EXPECT_EQ(file, datakit::WriteReplay(expected));

  // A frame of 16 actions holds them in queue order, 16 bytes each.
  p = Params("full.rpl");
  // A new recording numbers its frames from 0 again, as the expected frame below shows.
  ASSERT_EQ(VxReplayStart(vxREPLAY_RECORD, &p), 1);
  Queue(SomeActions(16, 7));
  VxTimerSetTime(500);
  EXPECT_EQ(VxReplayStep(), 1);
  ASSERT_EQ(VxReplaySystemClose(), 1) << "the close ends the recording";
  file = Get("full.rpl");
  // 12 + 24 + 256 + 4 = 296 bytes.
  EXPECT_EQ(file.size(), 12u + 24 + 16 * 16 + 4);
  EXPECT_EQ(file, datakit::WriteReplay({{0, 500, SomeActions(16, 7)}}));
  ASSERT_EQ(VxReplaySystemOpen(), 1);
}

TEST_F(Replay, PlaybackSetsTheTimeQueuesTheActionsAndEndsAtTheEndMarker) {
  // Covers a partly filled frame, an empty one and one that fills the queue.
  Put("three.rpl",
      datakit::WriteReplay({{0, 0, SomeActions(2, 1)}, {1, 40, {}}, {2, 80, SomeActions(16, 3)}}));
  auto p = Params("three.rpl");
  ASSERT_EQ(VxReplayStart(vxREPLAY_PLAY, &p), 1);
  EXPECT_EQ(VxReplayGetMode(), vxREPLAY_PLAY);

  // Recorded actions join the live ones queued before the step.
  VxInputClearActions();
  Queue({{99, 0x0203, 5, 6}});
  ASSERT_EQ(VxReplayStep(), 1);
  // The live action comes first, then the two recorded ones in file order.
  std::vector<Action> first = {{99, 0x0203, 5, 6}};
  for (const Action& a : SomeActions(2, 1)) first.push_back(a);
  EXPECT_EQ(Queued(), first);
  EXPECT_EQ(VxTimerGetTime(), 0u);

  // One frame was already stepped by hand, so two of the three are left.
  auto rest = PlayAll();
  ASSERT_EQ(rest.size(), 2u) << "the step after the last frame reads the end marker";
  EXPECT_EQ(rest[0].first, 40u);
  EXPECT_TRUE(rest[0].second.empty());
  EXPECT_EQ(rest[1].first, 80u);
  EXPECT_EQ(rest[1].second, SomeActions(16, 3));
  EXPECT_EQ(VxReplayGetMode(), vxREPLAY_IDLE);
  EXPECT_EQ(VxTimerGetPreviousTime(), 80u) << "the clock's previous time is the last frame's";
  EXPECT_FALSE(Logged("VxReplay"));
  EXPECT_EQ(VxReplayEndedOnError(), 0) << "the end marker is no error";
}

TEST_F(Replay, RecordedRunsLongerThanTheBufferPlayBackAsRecorded) {
  // 600 frames of 0 to 16 actions: about 90 KB, so pieces span buffer loads both ways.
  auto p = Params("long.rpl");
  ASSERT_EQ(VxReplayStart(vxREPLAY_RECORD, &p), 1);
  std::vector<std::pair<uint32_t, std::vector<Action>>> recorded;
  for (uint32_t i = 0; i < 600; ++i) {
    VxInputClearActions();
    // i % 17 runs through 0 to 16 actions, so frame sizes vary from 24 to 280 bytes and frames
    // fall across buffer ends at changing places. The 600 frames hold 4770 actions: 12 + 600 x 24
    // + 4770 x 16 + 4 = 90736 bytes.
    auto actions = SomeActions(i % 17, i);
    Queue(actions);
    VxTimerSetTime(1000 + 17 * i);
    ASSERT_EQ(VxReplayStep(), 1);
    recorded.push_back({1000 + 17 * i, actions});
  }
  ASSERT_EQ(VxReplayStart(vxREPLAY_IDLE, nullptr), 1);
  EXPECT_GT(Get("long.rpl").size(), 2 * vxREPLAY_BUFFER_SIZE);

  ASSERT_EQ(VxReplayStart(vxREPLAY_PLAY, &p), 1);
  EXPECT_EQ(PlayAll(), recorded);
  EXPECT_FALSE(Logged("VxReplay"));
}

uint32_t g_clock = 0;
uint32_t TestClock(void*) { return g_clock; }

// The platform clock under the test's hand for one test; the engine clock starts over on it.
struct HeldClock {
  // The source is set before the timer reopens, so the engine clock takes its starting point from
  // the held value.
  explicit HeldClock(uint32_t start) {
    g_clock = start;
    plat::ClockSetSource(TestClock, nullptr);
    VxTimerClose();
    VxTimerOpen();
  }
  // Back to the default source, then a fresh engine clock; without this, later tests would run on
  // a clock that stands still.
  ~HeldClock() {
    plat::ClockSetSource(nullptr, nullptr);
    VxTimerClose();
    VxTimerOpen();
  }
};

// One frame's clock and replay steps, as the frame process runs them: the step it made.
std::pair<uint32_t, uint32_t> Frame(uint32_t ms) {
  g_clock += ms;
  VxTimerUpdate();
  VxInputClearActions();
  VxReplayStep();
  return {VxTimerGetPreviousTime(), VxTimerGetTime()};
}

TEST_F(Replay, PlaybackStepsTheClockAsTheRecordingDid) {
  // The clock has run before the recording starts, and longer before the playback.
  HeldClock clock(5000);
  // Puts the engine clock at 150 ms before recording starts, so the first recorded frame ends at
  // 150 + 120 = 270. Without the reset its step would begin at 150, not 0.
  for (int i = 0; i < 5; ++i) Frame(30);
  auto p = Params("steps.rpl");
  ASSERT_EQ(VxReplayStart(vxREPLAY_RECORD, &p), 1);
  std::vector<std::pair<uint32_t, uint32_t>> recorded;
  for (uint32_t ms : {120u, 16u, 17u, 33u, 16u}) recorded.push_back(Frame(ms));
  ASSERT_EQ(VxReplayStart(vxREPLAY_IDLE, nullptr), 1);
  EXPECT_EQ(recorded[0], std::make_pair(0u, 270u)) << "the recording's clock starts at 0";
  // Another 500 ms move the live clock well past the recorded times, so playback has to set it
  // back.
  Frame(250);
  Frame(250);
  ASSERT_EQ(VxReplayStart(vxREPLAY_PLAY, &p), 1);
  std::vector<std::pair<uint32_t, uint32_t>> played;
  // The live step of 7 ms matches none of the recorded ones, so equal results can only come from
  // the file.
  for (size_t i = 0; i < recorded.size(); ++i) played.push_back(Frame(7));
  EXPECT_EQ(played, recorded);
  Frame(7);  // the end marker
  EXPECT_EQ(VxReplayGetMode(), vxREPLAY_IDLE);
  EXPECT_FALSE(Logged("VxReplay"));
}

TEST_F(Replay, AFileOutsideTheSearchFoldersPlaysBackByItsName) {
  // This folder is not added to the search paths, unlike the fixture's, and TearDown doesn't know
  // it, so the test removes it itself.
  const std::string elsewhere = MakeTempFolder("replay-elsewhere");
  ASSERT_FALSE(elsewhere.empty());
  VxReplayStartParams p{};
  std::snprintf(p.fileName, sizeof p.fileName, "%s",
                plat::SystemToEnginePath(elsewhere + "/run.rpl").c_str());
  ASSERT_EQ(VxReplayStart(vxREPLAY_RECORD, &p), 1);
  Queue(SomeActions(3, 4));
  VxTimerSetTime(40);
  ASSERT_EQ(VxReplayStep(), 1);
  ASSERT_EQ(VxReplayStart(vxREPLAY_IDLE, nullptr), 1);
  EXPECT_EQ(VxReplayStart(vxREPLAY_PLAY, &p), 1);
  const auto frames = PlayAll();
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].first, 40u);
  EXPECT_EQ(frames[0].second, SomeActions(3, 4));
  EXPECT_FALSE(Logged("VxReplay"));
  EXPECT_FALSE(Logged("refused"));
  EXPECT_TRUE(RemoveTempFolder(elsewhere));
}

TEST_F(Replay, BadFilesAreRefusedOrEndPlaybackWithoutApplyingTheCutFrame) {
  const Bytes good = datakit::WriteReplay({{0, 10, SomeActions(3, 1)}, {1, 20, SomeActions(4, 2)}});
  // The second frame starts at 12 + 24 + 48 = 84. It takes 24 + 64 = 88 bytes, so the end marker
  // begins at 172 and the file is 176 bytes long. The cuts below are placed by these numbers:
  // dropping 20 bytes leaves 156, which is 16 short of the second frame's end.
  const size_t secondFrame = 12 + 24 + 3 * 16;
  auto frame17 = ReplayFrame{1, 20, SomeActions(16, 2)};
  // The count claims one more action than the frame carries and than the queue can hold.
  frame17.count = 17;
  struct Case {
    const char* what;
    Bytes file;
    bool starts;          // the start answers 1
    size_t framesPlayed;  // whole frames applied before playback ends
    const char* message;
  };
  Bytes badHead = good;
  badHead[1] = 'X';
  Bytes badFrame = good;
  badFrame[secondFrame + 4] = 'X';  // the second frame's "FBFB"
  Bytes badEnd = good;
  // This byte comes after the frame's three actions, yet no frame counts as played: a frame is
  // applied only once its end has been checked.
  badEnd[secondFrame - 1] = 'X';  // the first frame's "FEFE"
  std::vector<Case> cases = {
      {"empty file", {}, false, 0, "bad head"},
      {"short head", Bytes(good.begin(), good.begin() + 6), false, 0, "bad head"},
      {"head without its end", Bytes(good.begin(), good.begin() + 8), false, 0, "header end"},
      {"wrong first marker", badHead, false, 0, "bad head"},
      {"cut inside the first frame", Bytes(good.begin(), good.begin() + 30), true, 0,
       "inside a frame"},
      {"cut inside the second frame's actions", Bytes(good.begin(), good.end() - 20), true, 1,
       "inside a frame"},
      {"no end marker", Bytes(good.begin(), good.end() - 4), true, 2, "without its end marker"},
      {"bad frame marker", badFrame, true, 1, "bad frame marker"},
      {"bad frame end", badEnd, true, 0, "bad frame marker"},
      {"17 actions claimed", datakit::WriteReplay({{0, 10, SomeActions(3, 1)}, frame17}), true, 1,
       "more actions"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Restarts the capture for each case; several cases expect the same text, and a message left
    // from an earlier one would satisfy a later check.
    plat::LogCaptureEnd();
    plat::LogCaptureBegin();
    Put("bad.rpl", c.file);
    // A time found in none of the files, so it shows whether a refused start or a broken first
    // frame touched the clock.
    VxTimerSetTime(12345);
    auto p = Params("bad.rpl");
    EXPECT_EQ(VxReplayStart(vxREPLAY_PLAY, &p), c.starts ? 1 : 0);
    // After a refused start the mode is idle, so this returns no frames at once.
    auto played = PlayAll();
    EXPECT_EQ(played.size(), c.framesPlayed);
    EXPECT_EQ(VxReplayGetMode(), vxREPLAY_IDLE);
    const uint32_t lastTime = c.framesPlayed == 0 ? 12345u : c.framesPlayed == 1 ? 10u : 20u;
    EXPECT_EQ(VxTimerGetTime(), lastTime) << "a cut frame leaves the time alone";
    // PlayAll clears the queue before the failing step, so anything found here would have come
    // from that step.
    EXPECT_TRUE(Queued().empty()) << "nothing of a cut frame is queued";
    EXPECT_TRUE(Logged(c.message)) << c.message;
    EXPECT_EQ(VxReplayEndedOnError(), 1);
  }
  // The next start clears it.
  auto again = Params("bad.rpl");
  Put("bad.rpl", good);
  ASSERT_EQ(VxReplayStart(vxREPLAY_PLAY, &again), 1);
  EXPECT_EQ(VxReplayEndedOnError(), 0);
  // A missing file.
  auto p = Params("missing.rpl");
  // The playback started above is still running; this failed start ends it as well, hence the idle
  // mode.
  EXPECT_EQ(VxReplayStart(vxREPLAY_PLAY, &p), 0);
  EXPECT_EQ(VxReplayGetMode(), vxREPLAY_IDLE);
}

// The application header round-trips through the callback.
uint8_t g_header[5];
// A header callback takes no arguments and answers nonzero to accept, so the data it reads goes
// through a global.
int WriteHeader() { return VxReplayWriteHeader("hello", 5); }
int ReadHeader() {
  return VxReplayReadHeader(g_header, 5) && std::memcmp(g_header, "hello", 5) == 0;
}
int RefuseHeader() { return 0; }

TEST_F(Replay, HeaderCallbackReachesTheFile) {
  auto p = Params("header.rpl", WriteHeader);
  ASSERT_EQ(VxReplayStart(vxREPLAY_RECORD, &p), 1);
  VxTimerSetTime(7);
  ASSERT_EQ(VxReplayStep(), 1);
  ASSERT_EQ(VxReplayStart(vxREPLAY_IDLE, nullptr), 1);
  const Bytes header = {'h', 'e', 'l', 'l', 'o'};
  EXPECT_EQ(Get("header.rpl"), datakit::WriteReplay({{0, 7, {}}}, header));

  p = Params("header.rpl", ReadHeader);
  ASSERT_EQ(VxReplayStart(vxREPLAY_PLAY, &p), 1);
  // The header is consumed during the start, so the first step finds the frame right behind it.
  EXPECT_EQ(PlayAll().size(), 1u);

  // Refused by the callback; without a callback the header must be empty.
  p = Params("header.rpl", RefuseHeader);
  EXPECT_EQ(VxReplayStart(vxREPLAY_PLAY, &p), 0);
  EXPECT_EQ(VxReplayGetMode(), vxREPLAY_IDLE);
  p = Params("header.rpl");
  EXPECT_EQ(VxReplayStart(vxREPLAY_PLAY, &p), 0);
  // Outside a callback's mode the header calls refuse.
  EXPECT_EQ(VxReplayWriteHeader("x", 1), 0);
}

TEST_F(Replay, StartsEndWhatRunsAndResetTheRandomNumbers) {
  VxRandomReset();
  const uint32_t first = VxRandomNext();
  // Moves the generator past the first number, so getting that number again proves a reset.
  VxRandomNext();

  auto a = Params("a.rpl");
  ASSERT_EQ(VxReplayStart(vxREPLAY_RECORD, &a), 1);
  EXPECT_EQ(VxRandomNext(), first) << "a recording starts from the fixed seed";
  VxTimerSetTime(3);
  ASSERT_EQ(VxReplayStep(), 1);
  // Starting another recording closes the first with its end marker.
  auto b = Params("b.rpl");
  ASSERT_EQ(VxReplayStart(vxREPLAY_RECORD, &b), 1);
  // The first file is already complete while the second recording is still running.
  EXPECT_EQ(Get("a.rpl"), datakit::WriteReplay({{0, 3, {}}}));
  // Playback while recording: the recording ends, playback starts from the seed again.
  VxRandomNext();
  ASSERT_EQ(VxReplayStart(vxREPLAY_PLAY, &a), 1);
  EXPECT_EQ(VxRandomNext(), first);
  // No step was made, so the file is just the 12-byte head and the 4-byte end marker.
  EXPECT_EQ(Get("b.rpl"), datakit::WriteReplay({}));
  // Unknown modes and missing parameters are refused; an idle step does nothing.
  EXPECT_EQ(VxReplayStart(3, &a), 0);
  EXPECT_EQ(VxReplayGetMode(), vxREPLAY_PLAY);
  EXPECT_EQ(VxReplayStart(vxREPLAY_RECORD, nullptr), 0);
  EXPECT_EQ(VxReplayGetMode(), vxREPLAY_IDLE);
  EXPECT_EQ(VxReplayStep(), 1);
  EXPECT_TRUE(Queued().empty());
  // A file that can't be created.
  auto bad = Params("no/such/folder/c.rpl");
  EXPECT_EQ(VxReplayStart(vxREPLAY_RECORD, &bad), 0);
  EXPECT_EQ(VxReplayGetMode(), vxREPLAY_IDLE);
}

TEST_F(Replay, OpenAndCloseOfTheModule) {
  // SetUp left the module open; it has to be closed for the failing opens below to start from
  // nothing.
  ASSERT_EQ(VxReplaySystemClose(), 1);
  EXPECT_EQ(VxReplaySystemClose(), 1) << "closing twice";
  auto p = Params("x.rpl");
  EXPECT_EQ(VxReplayStart(vxREPLAY_RECORD, &p), 0) << "closed";
  EXPECT_EQ(VxReplayStep(), 1);
  // Either allocation failing leaves nothing allocated.
  for (uint32_t n = 1; n <= 2; ++n) {
    SCOPED_TRACE(n);
    const uint32_t before = VxMemGetUnitCount();
    // The n-th request fails: with 1 the first allocation, with 2 the second, after the first has
    // succeeded and must be given back. Passing 0 turns the injection off before the next calls.
    VxMemInjectFailure(n);
    EXPECT_EQ(VxReplaySystemOpen(), 0);
    VxMemInjectFailure(0);
    EXPECT_EQ(VxMemGetUnitCount(), before);
  }
  // The failed attempts must not block a later open.
  ASSERT_EQ(VxReplaySystemOpen(), 1);
}

}  // namespace
