// The music list: "music.ini" sections, type matching, the bag each player gets, defaults,
// failed selections and the volume remembered between players. The players are fakes
// registered under the real class ids, writing what they are asked into one log.
#include <cstdio>
#include <string>
#include <vector>

#include "usex_fixture.h"

namespace {

// All fakes write here, so the order of calls across two players can be checked: the old player's
// stop and release lines come before the new one's open. The fixture empties the log before each
// test and at each TakeLog, so an expectation covers only the calls since the last take.
std::vector<std::string> gLog;

void Log(const std::string& line) { gLog.push_back(line); }

// kKind is the index into kNames and picks the prefix of every log line. Each instantiation has
// its own statics, so a creation failure set for one kind leaves the other two working.
template <int kKind>
class FakePlayer final : public IVxCDAudio {
 public:
  static constexpr const char* kNames[] = {"streamed", "dmusic", "redbook"};
  // A negative value makes Create return it without making an object. It outlives a test, so the
  // fixture resets it for kind 2, the one kind a test changes.
  static inline V5Result createResult = 0;
  const std::string name = kNames[kKind];

  V5Result QueryInterface(const V5GUID& iid, void** out) override {
    if (iid == IID_IUnknown || iid == IID_IVxCDAudio) {
      *out = static_cast<IVxCDAudio*>(this);
      AddRef();
      return 0;
    }
    *out = nullptr;
    return V5_E_NOINTERFACE;
  }
  uint32_t AddRef() override { return ++refs_; }
  uint32_t Release() override {
    // Only the last reference is logged, so a "release" line shows that the list has let go of the
    // player completely. The line is built before the delete because name is a member.
    if (--refs_ == 0) {
      Log(name + " release");
      delete this;
      return 0;
    }
    return refs_;
  }
  V5Result Open(IUnknown* bag) override {
    IVxObjHash* hash = nullptr;
    // A successful query hands over a reference, which the Release further down gives back.
    if (!bag || bag->QueryInterface(IID_IVxObjHash, reinterpret_cast<void**>(&hash)) < 0)
      return V5_E_FAIL;
    const std::string file = hash->GetString("cpFilename", "(none)");
    std::string line = name + " open " + file;
    // Keys are printed only when the bag holds them, so a key left out of the section can be told
    // from one set to a default. With rReverbTime given as "abc" the key is still present and
    // prints as 0.
    if (hash->Contains("nReverb"))
      line += " nReverb=" + std::to_string(hash->GetInt("nReverb", -9));
    for (const char* key : {"rInGain", "rHighFreqRTRatio", "rReverbMix", "rReverbTime"}) {
      if (!hash->Contains(key)) continue;
      char v[40];
      std::snprintf(v, sizeof v, " %s=%g", key, hash->GetReal(key, -9.0f));
      line += v;
    }
    // Six is the file name plus the five reverb keys printed above, so a larger bag must hold at
    // least one key that the line does not show.
    if (hash->GetCount() > 6) line += " (extra keys)";
    hash->Release();
    Log(line);
    // The refusal comes after the line is logged, so the tests see the attempt as well as the stop
    // and release that follow it.
    return file == "fail.wav" ? V5_E_FAIL : 0;
  }
  V5Result Play(uint32_t flags) override {
    Log(name + " play " + std::to_string(flags));
    return 0;
  }
  V5Result Pause() override { return 0; }
  V5Result Stop() override {
    Log(name + " stop");
    return 0;
  }
  V5Result Eject() override { return 0; }
  int32_t GetTrackCount() override { return 1; }
  V5Result SelectTrack(int32_t track) override {
    Log(name + " select " + std::to_string(track));
    return V5_E_FAIL;  // ignored by the list
  }
  int32_t GetCurrentTrack() override { return 0; }
  V5Result GetStatus(uint32_t* flags) override {
    if (flags) *flags = 0;
    return 0;
  }
  // This length and the position below are nonzero, so a forwarded call differs from the 0 the
  // list answers without a player.
  int32_t GetTrackLength() override { return 1234; }
  V5Result Seek(int32_t) override { return 0; }
  int32_t GetPosition() override { return 56; }
  V5Result SetVolume(float level) override {
    char v[40];
    std::snprintf(v, sizeof v, " volume %g", level);
    Log(name + v);
    return 0;
  }
  float GetVolume() override { return 0.0f; }

  static V5Result Create(IUnknown* outer, IUnknown** out) {
    *out = nullptr;
    if (outer) return V5_E_NOAGGREGATION;
    if (createResult < 0) return createResult;
    *out = new FakePlayer();
    return 0;
  }

 private:
  // A new object starts with one reference, which Create passes to its caller.
  uint32_t refs_ = 1;
};

const V5ClassEntry kFakes[] = {
    {&CLSID_VxWin32StreamedMusic, 0, nullptr, 0, nullptr, FakePlayer<0>::Create, "fake streamed",
     "Test.Streamed.1", "Test.Streamed", nullptr},
    {&CLSID_VxWin32DX7DMusic, 0, nullptr, 0, nullptr, FakePlayer<1>::Create, "fake dmusic",
     "Test.DMusic.1", "Test.DMusic", nullptr},
    {&CLSID_VxWCDAR, 0, nullptr, 0, nullptr, FakePlayer<2>::Create, "fake redbook",
     "Test.Redbook.1", "Test.Redbook", nullptr},
};

// The row count here and in SetUp's registration must match kFakes.
V5Result FakeClassObject(const V5GUID& classId, const V5GUID& iid, void** out) {
  return V5GetClassObjectFromTable(kFakes, 3, classId, iid, out);
}

class MetaMusic : public MusicModule {
 protected:
  void SetUp() override {
    MusicModule::SetUp();
    // The fakes have to be registered before the list makes its first player.
    ASSERT_EQ(V5RegisterClassTable(kFakes, 3, FakeClassObject, V5GetCOM()), 0);
    // Releasing the previous test's list can log its player's release, so leftovers are dropped
    // here.
    gLog.clear();
    FakePlayer<2>::createResult = 0;
    music_ = Create<IVxCDAudio>(CLSID_VxMetaMusic, IID_IVxCDAudio);
    ASSERT_NE(music_, nullptr);
  }
  void TearDown() override {
    // The list goes first, while the module that its player classes are registered with is still
    // up.
    if (music_) music_->Release();
    MusicModule::TearDown();
  }
  std::vector<std::string> TakeLog() {
    std::vector<std::string> out;
    out.swap(gLog);
    return out;
  }
  IVxCDAudio* music_ = nullptr;
};

using Lines = std::vector<std::string>;

TEST_F(MetaMusic, SelectionsMakeThePlayerTheirSectionNames) {
  // One character past the limit, the shortest name that has to be refused.
  const std::string tooLong(V5_MUSIC_FILENAME_MAX + 1, 'x');
  ASSERT_TRUE(game_.WriteMusicIni({
      {"streamed", "a.wav", -1, {}},  // 0
      {"DMusic", "b.mid", -1, {{"nReverb", "2"}, {"rInGain", "-3.5"}, {"rReverbTime", "abc"}}},
      {"STREAMED", "fail.wav", -1, {}},                             // 2
      {"redbook", "", -1, {}},                                      // 3
      {"Redbook", "", 7, {}},                                       // 4
      {"", "", -1, {{"Type", "streamed"}, {"filename", "c.wav"}}},  // 5
      {"cassette", "d.wav", -1, {}},                                // 6
      {"streamed", "", -1, {}},                                     // 7
      {"streamed", tooLong, -1, {}},                                // 8
  }));
  ASSERT_EQ(music_->GetCurrentTrack(), -1);
  ASSERT_EQ(music_->Open(nullptr), 0);
  // Open also selects track 0, and the player gets its level only after its own open has
  // succeeded.
  EXPECT_EQ(TakeLog(), (Lines{"streamed open a.wav", "streamed volume 1"}));
  EXPECT_EQ(music_->GetTrackCount(), 9);
  EXPECT_EQ(music_->GetCurrentTrack(), 0);

  struct Case {
    int32_t track;
    bool ok;
    bool player;  // one is left
    Lines log;
  };
  // The rows run in order on one list, each starting from the player the row before left. Row 3
  // has no track number of its own (-1), so the disc player is asked for section number 3; row 4
  // gives 7, so it is asked for 7.
  const Case cases[] = {
      {0, true, true, {}},  // the current track again: neither restarted nor stopped
      {1,
       true,
       true,
       {"streamed stop", "streamed release",
        "dmusic open b.mid nReverb=2 rInGain=-3.5 rReverbTime=0", "dmusic volume 1"}},
      {2,
       false,
       false,
       {"dmusic stop", "dmusic release", "streamed open fail.wav", "streamed stop",
        "streamed release"}},
      {2, true, false, {}},  // the failed track is still the current one
      {3, true, true, {"redbook select 3", "redbook volume 1"}},
      {4, true, true, {"redbook stop", "redbook release", "redbook select 7", "redbook volume 1"}},
      {5, false, false, {"redbook stop", "redbook release"}},  // "Type" is not "type"
      {6, true, false, {}},    // an unknown type: no player, yet no failure
      {7, false, false, {}},   // no filename
      {8, false, false, {}},   // a filename past its limit counts as missing
      {12, false, false, {}},  // no such section
      {0, true, true, {"streamed open a.wav", "streamed volume 1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.track);
    const V5Result r = music_->SelectTrack(c.track);
    EXPECT_EQ(r >= 0, c.ok) << r;
    // The log is compared before Play, which adds a line of its own when there is a player; the
    // TakeLog at the end of the loop discards it.
    EXPECT_EQ(TakeLog(), c.log);
    // Even a failed selection moves the current track, so after asking for section 12 the list
    // reports 12.
    EXPECT_EQ(music_->GetCurrentTrack(), c.track);
    EXPECT_EQ(music_->Play(1) >= 0, c.player);
    EXPECT_EQ(music_->GetTrackLength(), c.player ? 1234 : 0);
    EXPECT_EQ(music_->GetPosition(), c.player ? 56 : 0);
    TakeLog();
  }
}

TEST_F(MetaMusic, SectionsCountFromZeroToTheFirstGapAndSelectionLooksUpByName) {
  // Counting stops at the missing "2" and gives 2, yet selecting 3 finds its section by name and
  // opens 3.wav.
  datakit::IniWriter ini;
  for (const char* name : {"0", "1", "3"}) {
    ini.Section(name);
    ini.Key("type", "streamed");
    ini.Key("filename", std::string(name) + ".wav");
  }
  ASSERT_TRUE(ini.Save(game_ / "music.ini"));
  ASSERT_EQ(music_->Open(nullptr), 0);
  EXPECT_EQ(music_->GetTrackCount(), 2);
  TakeLog();
  EXPECT_EQ(music_->SelectTrack(3), 0);
  EXPECT_EQ(TakeLog(), (Lines{"streamed stop", "streamed release", "streamed open 3.wav",
                              "streamed volume 1"}));
  // Counting leaves the list on the current track's section.
  EXPECT_EQ(music_->GetTrackCount(), 2);
  EXPECT_EQ(music_->GetCurrentTrack(), 3);
}

TEST_F(MetaMusic, OperationsWithoutAPlayerAndTheRememberedVolume) {
  uint32_t flags = 0;
  // Before Open: no list, no player.
  EXPECT_EQ(music_->Play(0), V5_E_FAIL);
  EXPECT_EQ(music_->Pause(), V5_E_FAIL);
  EXPECT_EQ(music_->Seek(0), V5_E_FAIL);
  EXPECT_EQ(music_->GetStatus(&flags), V5_E_FAIL);
  // Stop and Eject succeed with nothing to act on, unlike the calls above.
  EXPECT_EQ(music_->Stop(), 0);
  EXPECT_EQ(music_->Eject(), 0);
  EXPECT_EQ(music_->GetTrackCount(), 0);
  EXPECT_EQ(music_->SetVolume(0.5f), 0);
  EXPECT_EQ(music_->GetVolume(), 0.5f);
  EXPECT_EQ(music_->SetVolume(-0.25f), V5_E_FAIL);  // refused, the level kept
  EXPECT_EQ(music_->GetVolume(), 0.5f);

  ASSERT_TRUE(game_.WriteMusicIni({{"cassette", "x.wav", -1, {}}, {"streamed", "a.wav", -1, {}}}));
  ASSERT_EQ(music_->Open(nullptr), 0);
  EXPECT_EQ(music_->GetVolume(), 1.0f);  // Open starts again at full level
  // Track 0 is of an unknown type, so there is no player to tell and nothing is logged. The list
  // keeps 0.5 and passes it to the player that track 1 makes.
  EXPECT_EQ(music_->SetVolume(0.5f), 0);
  EXPECT_EQ(music_->SelectTrack(1), 0);
  EXPECT_EQ(TakeLog(), (Lines{"streamed open a.wav", "streamed volume 0.5"}));
  EXPECT_EQ(music_->SetVolume(0.25f), 0);
  EXPECT_EQ(music_->Eject(), 0);
  // Eject reaches the player as a stop.
  EXPECT_EQ(TakeLog(), (Lines{"streamed volume 0.25", "streamed stop"}));
}

TEST_F(MetaMusic, AMissingListFailsOpenAndAPlayerThatCannotBeMadeLeavesNone) {
  EXPECT_LT(music_->Open(nullptr), 0);
  EXPECT_EQ(music_->GetCurrentTrack(), -1);
  EXPECT_TRUE(TakeLog().empty());

  ASSERT_TRUE(game_.WriteMusicIni({{"redbook", "", -1, {}}}));
  FakePlayer<2>::createResult = V5_E_OUTOFMEMORY;
  EXPECT_EQ(music_->Open(nullptr), 0);  // track 0's result does not count
  EXPECT_EQ(music_->Play(0), V5_E_FAIL);
  FakePlayer<2>::createResult = 0;
  // Creation would work again now, but selecting the current track returns early with success and
  // does not try again, so the log stays empty.
  EXPECT_EQ(music_->SelectTrack(0), 0);  // the current track: nothing happens
  EXPECT_TRUE(TakeLog().empty());
}

}  // namespace
