// Sound collections over the null device: names without case, the instance limits, lock
// modes, failed duplicates, and clearing with a locked instance.
#include <string>

#include "engine/core/vxtimer.h"
#include "tests/runtime/sound/sound_fixture.h"

namespace {

// Every test here starts with the low-level sound open in full mode, the high-level module open
// above it, and one empty collection in c_. That order matters: collections hand out low-level
// objects, so the lower module has to be there first.
class HighSound : public Sound {
 protected:
  void SetUp() override {
    Sound::SetUp();
    Put("hum.wav", DcWav(500));
    ASSERT_EQ(OpenLow(vxLLSNDMODE_FULL), 1);
    const uint32_t size = 4;  // small, so that the table grows
    ASSERT_EQ(VxHLSndSystemOpen(&size), 1);
    ASSERT_EQ(VxHLSndCollectionCreate(&c_), 1);
  }
  // The collection goes before the base fixture takes down what lies under it. c_ is null when
  // SetUp stopped early or when a test gave the collection up, and then there is nothing to
  // destroy.
  void TearDown() override {
    if (c_) VxHLSndCollectionDestroy(&c_);
    Sound::TearDown();
  }
  // Creates a sound on hum.wav and looks it up again, since the create call hands back no record.
  // Null means the create was refused. The checks are EXPECT because ASSERT can't be used in a
  // function that returns a value.
  VxHLSndObject* Make(const char* name, int32_t count) {
    VxHLSndObject* s = nullptr;
    if (VxHLSndObjectCreate(c_, name, count, vxLLSND_KIND_PLAIN, 0, "hum.wav") != 1) return nullptr;
    EXPECT_EQ(VxHLSndObjectFind(c_, name, &s), 1);
    return s;
  }
  VxHLSndCollection* c_ = nullptr;
};

TEST_F(HighSound, NamesAndInstanceCounts) {
  VxHLSndObject* engine = Make("Engine", 3);
  ASSERT_NE(engine, nullptr);
  EXPECT_EQ(engine->instanceCount, 3u);
  // The name differs from the existing one in case only, and that is enough to refuse it.
  EXPECT_EQ(VxHLSndObjectCreate(c_, "ENGINE", 1, 1, 0, "hum.wav"), 0);
  EXPECT_TRUE(Logged("sound object 'ENGINE' already exists"));
  VxHLSndObject* found = nullptr;
  EXPECT_EQ(VxHLSndObjectFind(c_, "eNgInE", &found), 1);
  EXPECT_EQ(found, engine);
  // A null result pointer turns the lookup into a plain test for existence.
  EXPECT_EQ(VxHLSndObjectFind(c_, "Engin", nullptr), 0) << "the whole name counts";
  EXPECT_EQ(VxHLSndObjectFind(c_, "Engines", nullptr), 0);

  // `made` is the expected answer of both the create and the lookup. `instances` is checked twice:
  // in the record, and as the growth of the low-level object count.
  struct Case {
    std::string name;
    int32_t count;
    int made;
    uint32_t instances;
    const char* message;
  };
  // The longest name that fits, and one character more.
  const std::string n31(31, 'a'), n32(32, 'b');
  const Case cases[] = {
      {"twelve", 12, 1, 8,
       "instance count is 12, max allowed is 8\nincrease vxHLSND_MAXLLSNDOBJECTCOUNT constant"},
      {"eight", 8, 1, 8, nullptr},
      {"one", 1, 1, 1, nullptr},
      {"zero", 0, 0, 0, "instance count is 0"},
      {"minus", -3, 0, 0, "instance count is -3"},
      {n31, 2, 1, 2, nullptr},
      {n32, 2, 0, 0, "is longer than 31 characters"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ClearLog();
    const uint32_t before = VxLLSndGetObjectCount();
    EXPECT_EQ(VxHLSndObjectCreate(c_, c.name.c_str(), c.count, 1, 0, "hum.wav"), c.made);
    VxHLSndObject* s = nullptr;
    EXPECT_EQ(VxHLSndObjectFind(c_, c.name.c_str(), &s), c.made);
    if (s) {
      EXPECT_EQ(s->instanceCount, c.instances);
    }
    // A refused create has to leave the count as it was. "twelve" adds 8 low-level objects, not
    // 12, because the count is cut to the limit and the sound is still made.
    EXPECT_EQ(VxLLSndGetObjectCount(), before + c.instances);
    if (c.message) {
      EXPECT_TRUE(Logged(c.message));
    }
  }
  // Newest first, while the callback answers 2.
  std::vector<std::string> names;
  VxHLSndCollectionForAll(
      c_,
      [](VxHLSndObject* s, void* u, void*) {
        static_cast<std::vector<std::string>*>(u)->push_back(s->name);
        return 2;
      },
      &names, nullptr);
  // Five sounds were made: Engine, twelve, eight, one and the 31-character name. The three refused
  // cases must not show up in the walk.
  ASSERT_EQ(names.size(), 5u);
  EXPECT_EQ(names.front(), n31);
  EXPECT_EQ(names.back(), "Engine");
  // A callback that answers 1 ends the walk, so only one of the five sounds is visited.
  int calls = 0;
  VxHLSndCollectionForAll(
      c_,
      [](VxHLSndObject*, void* u, void*) {
        ++*static_cast<int*>(u);
        return 1;
      },
      &calls, nullptr);
  EXPECT_EQ(calls, 1);
}

TEST_F(HighSound, LockModes) {
  VxHLSndObject* s = Make("splash", 3);
  ASSERT_NE(s, nullptr);
  VxLLSndObject* got = nullptr;
  // The lock works without a collection, while the unlock below names one. Nothing plays yet, so
  // the first instance is the one handed out.
  ASSERT_EQ(VxHLSndObjectLockInstance(nullptr, s, vxHLSND_LOCK_STOPPED, &got), 1);
  EXPECT_EQ(got, s->instances[0].object);
  ASSERT_EQ(VxHLSndObjectUnlockInstance(c_, got), 1);
  // The instance array has room for more than the three made here; unused slots hold a null object
  // and are skipped. Play mode 2 loops, so the instances keep playing for the rest of the test.
  for (auto& in : s->instances) {
    if (in.object) {
      ASSERT_EQ(VxLLSndObjectPlay(in.object, 2), 1);
    }
  }
  // All playing and unlocked: stopped ones only finds none, playing ones or any gives 0.
  struct Case {
    uint32_t mode;
    int locked;
  };
  // Mode 3 accepts a playing instance just as mode 1 does, and mode 0 selects nothing.
  const Case cases[] = {{2, 0}, {1, 1}, {3, 1}, {0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    got = nullptr;
    EXPECT_EQ(VxHLSndObjectLockInstance(c_, s, c.mode, &got), c.locked);
    EXPECT_EQ(got, c.locked ? s->instances[0].object : nullptr);
    // Unlocked again so that the next case also finds instance 0 free.
    if (got) {
      EXPECT_EQ(VxHLSndObjectUnlockInstance(c_, got), 1);
    }
  }
  // Locked instances are skipped; when all are locked nothing is handed out.
  VxLLSndObject* a = nullptr;
  VxLLSndObject* b = nullptr;
  VxLLSndObject* d = nullptr;
  // Locks are given in slot order: a, b and d get instances 0, 1 and 2. With b released, the
  // fourth lock below passes over 0 and gets 1 back.
  ASSERT_EQ(VxHLSndObjectLockInstance(c_, s, 3, &a), 1);
  ASSERT_EQ(VxHLSndObjectLockInstance(c_, s, 3, &b), 1);
  ASSERT_EQ(VxHLSndObjectLockInstance(c_, s, 3, &d), 1);
  EXPECT_EQ(b, s->instances[1].object);
  EXPECT_EQ(d, s->instances[2].object);
  EXPECT_EQ(VxHLSndObjectLockInstance(c_, s, 3, &got), 0);
  EXPECT_EQ(got, nullptr);
  ASSERT_EQ(VxHLSndObjectUnlockInstance(c_, b), 1);
  EXPECT_EQ(VxHLSndObjectLockInstance(c_, s, 3, &got), 1);
  EXPECT_EQ(got, b);
  // An object no sound of the collection owns is left alone.
  VxLLSndObject* stranger = nullptr;
  ASSERT_EQ(VxLLSndObjectCreate(1, 0, "hum.wav", &stranger), 1);
  EXPECT_EQ(VxHLSndObjectUnlockInstance(c_, stranger), 0);
  VxHLSndCollection* other = nullptr;
  ASSERT_EQ(VxHLSndCollectionCreate(&other), 1);
  // `a` is a locked instance, but of a sound in c_. Asking the wrong collection must fail and
  // leave the lock flag set.
  EXPECT_EQ(VxHLSndObjectUnlockInstance(other, a), 0);
  EXPECT_EQ(s->instances[0].locked, 1u);
  VxHLSndCollectionDestroy(&other);
  EXPECT_EQ(other, nullptr);
  // Locks still held when a collection is cleared are reported in the log, so they are given back
  // here.
  for (VxLLSndObject* o : {a, b, d}) VxHLSndObjectUnlockInstance(c_, o);
}

// A sound started in frame k has ended by frame k + 4, so at most four of the eight instances play
// at once and each frame finds a stopped one. If ended instances stayed busy, the search would
// come up empty from the ninth frame on.
TEST_F(HighSound, OnTheNullDeviceEndedInstancesAreFreeAgain) {
  // 8 instances of a 400 ms sound, one played in each of 20 frames of 100 ms of engine time.
  Put("long.wav", DcWav(22050 * 4 / 10));
  ASSERT_EQ(VxHLSndObjectCreate(c_, "engine", 8, vxLLSND_KIND_PLAIN, 0, "long.wav"), 1);
  VxHLSndObject* s = nullptr;
  ASSERT_EQ(VxHLSndObjectFind(c_, "engine", &s), 1);
  uint32_t found = 0;
  for (uint32_t frame = 0; frame < 20; ++frame) {
    VxTimerSetTime(5000 + 100 * frame);
    EXPECT_EQ(VxLLSndCommit(), 1);
    VxLLSndObject* in = nullptr;
    // A frame without a free instance is skipped rather than failed, so that the final count tells
    // how many frames were served.
    if (VxHLSndObjectLockInstance(c_, s, vxHLSND_LOCK_STOPPED, &in) != 1) continue;
    ++found;
    EXPECT_EQ(VxLLSndObjectPlay(in, 1), 1);
    EXPECT_EQ(VxHLSndObjectUnlockInstance(c_, in), 1);
  }
  EXPECT_EQ(found, 20u);
}

TEST_F(HighSound, AFailedDuplicateLeavesNothingBehind) {
  plat::SoundDeviceFailBuffers(Device(), 2, 1);  // instance 0 and 1 made, 2 fails
  EXPECT_EQ(VxHLSndObjectCreate(c_, "four", 4, 1, 0, "hum.wav"), 0);
  EXPECT_TRUE(Logged("can't duplicate primary low level sound object for sound object 'four'"));
  EXPECT_TRUE(Logged("can't create sound object 'four'"));
  // The two instances made before the failure are given back as well.
  EXPECT_EQ(VxLLSndGetObjectCount(), 0u);
  EXPECT_EQ(VxHLSndObjectFind(c_, "four", nullptr), 0);
  // Here the first instance already fails, so there is nothing to duplicate and another message is
  // logged.
  EXPECT_EQ(VxHLSndObjectCreate(c_, "missing", 2, 1, 0, "missing.wav"), 0);
  EXPECT_TRUE(Logged("can't create primary low level sound object for sound object 'missing'"));
  // The free records are taken again.
  ASSERT_NE(Make("four", 4), nullptr);
  // The injected failure covered one buffer only, so the same request now gets all four.
  EXPECT_EQ(VxLLSndGetObjectCount(), 4u);
}

TEST_F(HighSound, ClearingDestroysLockedSoundsWithAMessage) {
  VxHLSndObject* s = Make("a", 2);
  ASSERT_NE(Make("b", 2), nullptr);
  ASSERT_NE(Make("c", 1), nullptr);
  VxLLSndObject* got = nullptr;
  // Clearing frees this instance although it is locked, so neither `got` nor `s` may be used after
  // the clear.
  ASSERT_EQ(VxHLSndObjectLockInstance(c_, s, 3, &got), 1);
  ASSERT_EQ(VxHLSndCollectionClear(c_), 1);
  EXPECT_TRUE(Logged("locked object found 'a'. unlock it before destroying"));
  EXPECT_EQ(VxLLSndGetObjectCount(), 0u);
  EXPECT_EQ(VxHLSndObjectFind(c_, "b", nullptr), 0);
  // The collection stays and takes new sounds; more sounds than the table held at open.
  for (int i = 0; i < 10; ++i) ASSERT_NE(Make(("s" + std::to_string(i)).c_str(), 1), nullptr);
  VxHLSndObject* first = nullptr;
  // The address is taken with 10 sounds in the table and compared again with 30. Callers keep such
  // pointers, so growth must not move a record.
  ASSERT_EQ(VxHLSndObjectFind(c_, "s0", &first), 1);
  for (int i = 10; i < 30; ++i) ASSERT_NE(Make(("s" + std::to_string(i)).c_str(), 1), nullptr);
  VxHLSndObject* again = nullptr;
  ASSERT_EQ(VxHLSndObjectFind(c_, "s0", &again), 1);
  EXPECT_EQ(again, first) << "records stay put as the table grows";
  EXPECT_EQ(std::string(again->name), "s0");
  int n = 0;
  VxHLSndObjectForAllInstances(
      again,
      [](VxLLSndObject*, void* u, void*) {
        ++*static_cast<int*>(u);
        return 2;
      },
      &n, nullptr);
  // s0 was made with one instance; the unused slots are not passed to the callback.
  EXPECT_EQ(n, 1);
}

// The sound modules closed in the skeleton's order with a loaded sound, a streamed track and
// the full device open again with none of it: each starts from its initial record.
TEST_F(HighSound, ReopenedSoundModulesStartClean) {
  ASSERT_NE(Make("Engine", 2), nullptr);
  ASSERT_EQ(VxBkSndSystemOpen(vxBKSNDMODE_STREAM), 1);
  ASSERT_EQ(VxBkSndOpenTrack("hum.wav"), 1);
  VxBkSndPlay();
  ASSERT_EQ(VxBkSndHasThread(), 1);
  // Without this, an assertion failing before the new collection is made would let TearDown
  // destroy the old one a second time.
  c_ = nullptr;  // goes with the close
  // Closed from the top down: the background track and the collections use low-level objects, so
  // the low level goes last.
  ASSERT_EQ(VxBkSndSystemClose(), 1);
  ASSERT_EQ(VxHLSndSystemClose(), 1);
  ASSERT_EQ(VxLLSndSystemClose(), 1);

  ASSERT_EQ(OpenLow(vxLLSNDMODE_SILENT), 1);
  const uint32_t size = 4;
  ASSERT_EQ(VxHLSndSystemOpen(&size), 1);
  ASSERT_EQ(VxBkSndSystemOpen(vxBKSNDMODE_SILENT), 1);
  ASSERT_EQ(VxHLSndCollectionCreate(&c_), 1);
  // The values are read once, as the table is filled, and widened to one type so that a single
  // loop can compare them all.
  const struct Case {
    const char* what;
    uint64_t value, clean;
  } cases[] = {
      {"low-level objects", VxLLSndGetObjectCount(), 0},
      {"low-level mode", VxLLSndGetState()->mode, vxLLSNDMODE_SILENT},
      {"low-level device", uint64_t(VxLLSndGetState()->device != nullptr), 0},
      {"sound found in a new collection", uint64_t(VxHLSndObjectFind(c_, "Engine", nullptr)), 0},
      {"sounds in the new collection", uint64_t(c_->sounds != nullptr), 0},
      {"background thread", uint64_t(VxBkSndHasThread()), 0},
  };
  for (const Case& c : cases) EXPECT_EQ(c.value, c.clean) << c.what;
  VxBkSndPlay();  // silent mode: no track of the last open is played
}

}  // namespace
