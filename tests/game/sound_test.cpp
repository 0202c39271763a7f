// The game's sounds on a headless runtime: the demo's lists load and play, the flags of a row,
// a missing list or settings section, rows whose WAV is missing, the play parameters (pan in
// hundredths of a decibel, frequency from the buffer's rate), variants in their shuffled order
// with the reverberant preference, busy sounds, surface hits and the distance factor.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/vxcommon.h"
#include "engine/core/vxmem.h"
#include "engine/core/vxpath.h"
#include "engine/core/vxrandom.h"
#include "engine/core/vxtable.h"
#include "engine/graphics/vxclump.h"
#include "engine/graphics/vxframe.h"
#include "engine/graphics/vxgeometry.h"
#include "engine/graphics/vxmaterial.h"
#include "engine/graphics/vxtexture.h"
#include "engine/runtime/sound/vxhlsound.h"
#include "engine/runtime/sound/vxllsound.h"
#include "engine/runtime/vxskeleton.h"
#include "game/shell/zeconf.h"
#include "game/shell/zesound.h"
#include "platform/files.h"
#include "platform/log.h"
#include "platform/sound.h"
#include "platform/system.h"
#include "tests/support/tempfolder.h"
#include "tools/datakit/csvwriter.h"
#include "tools/datakit/demowriters.h"
#include "tools/datakit/imagewriters.h"
#include "tools/datakit/soundwriters.h"

namespace {

using datakit::SoundRow;

// The sound system itself stays closed after SetUp, because a test must first write its WAVs and
// lists and register the tables that ZeSoundSystemOpen reads. TearDown closes it in any case, so a
// test may end with it open, or after an open that failed.
class GameSound : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(VxCommonOpen(nullptr), 1);
    dir_ = MakeTempFolder("zesnd");
    ASSERT_FALSE(dir_.empty());
    plat::PathCacheClear();
    ASSERT_EQ(VxPathAdd(plat::SystemToEnginePath(dir_).c_str(), vxPATH_APPEND_LAST), 1);
    ASSERT_EQ(VxTextureSystemOpen(), 1);
    ASSERT_EQ(VxMaterialSystemOpen(), 1);
    ASSERT_EQ(VxFrameSystemOpen(), 1);
    ASSERT_EQ(VxClumpSystemOpen(), 1);
    ASSERT_EQ(VxGeometrySystemOpen(), 1);
    // One open and close first, so that registries that grow for good have grown.
    ASSERT_EQ(VxSkeletonSystemOpen(&desc_, 0), 1);
    VxSkeletonSystemClose();
    // The baseline is taken with the skeleton system closed but the common, texture, material,
    // frame, clump and geometry systems open. TearDown compares at the same point, so a system
    // added here must be closed on the matching side of that check.
    units_ = VxMemGetUnitCount();
    ASSERT_EQ(VxSkeletonSystemOpen(&desc_, 0), 1);
    // Effects at full volume whatever settings an earlier test read.
    std::FILE* ini = std::fopen((dir_ + "/brx2.ini").c_str(), "wb");
    ASSERT_NE(ini, nullptr);
    std::fputs("[sound]\r\nsfx volume=100\r\n", ini);
    std::fclose(ini);
    // The variable points the settings load at the temporary folder and is removed straight after,
    // so that later tests in the process don't look for settings in a folder that is gone.
    setenv("BRX2_HOME", dir_.c_str(), 1);
    ZeConfLoad();
    unsetenv("BRX2_HOME");
    ASSERT_EQ(ZeConfGetSfxVolume(), 1.0f);
    // Draws start from the same point in each test, whatever ran before it.
    VxRandomReset();
    // Capture begins last, so the log holds only what the test itself causes. The check for an
    // empty log and the Logged searches count on this.
    plat::LogCaptureBegin();
  }
  void TearDown() override {
    ZeSoundSystemClose();
    // The reverb test is a hook that outlives the sound system's close, so it is taken out here,
    // or the next test would start in the tunnel.
    ZeSoundSetReverbTest(nullptr);
    VxTableListDestroyAll();
    VxSkeletonSystemClose();
    // The sounds, tables and skeleton must be gone before this count, while the systems opened
    // ahead of the baseline must still be up.
    EXPECT_EQ(VxMemGetUnitCount(), units_) << "heap units leaked";
    // This stands after the leak check, so that a leak also prints the captured log, and before
    // the capture ends.
    if (HasFailure())
      for (const auto& m : plat::LogCaptured()) std::printf("log: %s\n", m.c_str());
    plat::LogCaptureEnd();
    // The remaining systems close in the reverse order of their opening.
    VxGeometrySystemClose();
    VxClumpSystemClose();
    VxFrameSystemClose();
    VxMaterialSystemClose();
    VxTextureSystemClose();
    VxCommonClose();
    EXPECT_TRUE(RemoveTempFolder(dir_));
  }

  // A failed ASSERT in this helper returns from the helper only. The calling test goes on, with
  // the failure recorded.
  void Put(const std::string& name, const datakit::Bytes& bytes) {
    ASSERT_TRUE(datakit::WriteFileBytes(dir_ + "/" + name, bytes)) << name;
    plat::PathCacheClear();
  }
  // A sound list of the common and level sections, registered as the course's tables are.
  void List(const std::vector<SoundRow>& common, const std::vector<SoundRow>& level = {},
            bool withLevel = true) {
    datakit::CsvWriter csv;
    datakit::AddSoundSection(csv, "Common sounds section", common);
    // Without withLevel the level section is missing altogether, while an empty level list still
    // writes the section. The open treats the two differently: only the missing section makes it
    // fail.
    if (withLevel) datakit::AddSoundSection(csv, "Level sounds section", level);
    ASSERT_TRUE(csv.Save(dir_ + "/sound.csv"));
    plat::PathCacheClear();
    // The 2 is the loader's result and not a number of sections, as it is also expected for a list
    // with the common section alone.
    ASSERT_EQ(VxTableLoadFile("sound.csv"), 2);
  }
  // One plain sound of a WAV of its own: the name's file, 0.2 s at the rate.
  SoundRow Plain(const std::string& name, int instances = 1, const std::string& flags = "2",
                 uint32_t rate = 22050) {
    std::string file;
    // Blanks and '@' become '_', so "gate passed@r" gets the file gate_passed_r.wav. Two names
    // that differ only in these characters would share one file.
    for (char c : name) file += (c == ' ' || c == '@') ? '_' : c;
    file += ".wav";
    // A fifth of the rate gives the same length at any rate: 22050 / 5 = 4410 samples, 11025 / 5 =
    // 2205.
    Put(file, datakit::WriteWav16(1, rate, std::vector<int16_t>(rate / 5, 3000)));
    return {name, file, flags, instances, 1.0f};
  }

  // Whether some instance of the sound plays (an instance that plays is locked and given back).
  static bool Playing(const std::string& name) {
    // The lock must be given back, since a locked instance is passed over by later lookups and the
    // check would then change what it looks at.
    VxLLSndObject* i = ZeSoundCreate(name.c_str(), vxHLSND_LOCK_PLAYING);
    if (i) ZeSoundRelease(i);
    return i != nullptr;
  }
  static void Stop(const std::vector<std::string>& names) {
    for (const std::string& n : names)
      while (VxLLSndObject* i = ZeSoundCreate(n.c_str(), vxHLSND_LOCK_PLAYING)) {
        // The stop is what ends the loop: an instance released while still playing would be found
        // again on the next pass.
        VxLLSndObjectStop(i);
        ZeSoundRelease(i);
      }
  }
  // The instance a fresh lock of any state gives: the sound's first.
  static VxLLSndObject* First(const std::string& name) {
    // The result is null for an unknown sound and also when all its instances are locked. The
    // pointer is returned after the release, so it is good for reading state but holds no claim on
    // the instance.
    VxLLSndObject* i = ZeSoundCreate(name.c_str(), zeSOUND_ANY);
    if (i) ZeSoundRelease(i);
    return i;
  }
  // This searches everything captured since the last LogCaptureBegin, so it can't tell which call
  // wrote a message or how often.
  static bool Logged(const std::string& text) {
    for (const auto& m : plat::LogCaptured())
      if (m.find(text) != std::string::npos) return true;
    return false;
  }

  std::string dir_;
  VxSkeletonDesc desc_{nullptr, nullptr, vxSKELETON_WORLD_SECTORS, nullptr, 0, 0, 200, 100, 2};

 private:
  uint32_t units_ = 0;
};

TEST_F(GameSound, TheDemoListsLoadAndPlayTheProgressBar) {
  ASSERT_TRUE(datakit::WriteDemoFolder(dir_));
  const std::string sounds = plat::SystemToEnginePath(dir_ + "/" + datakit::kDemoSoundsFolder);
  ASSERT_EQ(VxPathAdd(sounds.c_str(), vxPATH_APPEND_LAST), 1);
  ASSERT_EQ(VxTableLoadFolder(sounds.c_str(), "*.csv"), 1);
  ASSERT_EQ(ZeSoundSystemOpen(), 1);
  EXPECT_EQ(ZeSoundSystemIsOpen(), 1);
  // The message part is evaluated only when the check fails, and then the log has at least one
  // entry, so front() is never called on an empty list.
  EXPECT_TRUE(plat::LogCaptured().empty()) << plat::LogCaptured().front();

  ZeSoundParams params{};
  EXPECT_EQ(ZeSoundPlayAt("progress bar", &params), 1);
  EXPECT_TRUE(Playing("progress bar"));
  // First takes an instance in any state, so the progress bar, which is playing by now, is checked
  // along with the rest.
  for (const SoundRow& row : datakit::DemoCommonSounds()) {
    VxLLSndObject* i = First(row.name);
    ASSERT_NE(i, nullptr) << row.name;
    EXPECT_EQ(i->kind, vxLLSND_KIND_PLAIN) << row.name;
    EXPECT_FLOAT_EQ(i->volumeScale, row.volume) << row.name;
  }
  // A surface hit also returns 1 for a kind without a sound, so this shows only that the calls
  // succeed. SurfaceHitsByKind checks what is heard.
  for (uint32_t kind = 1; kind <= 5; ++kind) EXPECT_EQ(ZeSoundPlaySurfaceHit(kind, 0.5f), 1) << kind;

  // The settings file holds the defaults; the listener has them after the commit.
  const ZeSoundSettings* s = ZeSoundGetSettings();
  EXPECT_EQ(s->hitInterval, 1.5f);
  EXPECT_EQ(s->dopplerFactor, 0.5f);
  EXPECT_EQ(s->rolloffFactor, 1.0f);
  EXPECT_EQ(s->hitFrequencyAtRest, 0.5f);
  EXPECT_EQ(s->hitFrequencyAtMax, 1.0f);
  // The file's values equal the defaults, so the comparisons above would pass without the file
  // too. The missing message is what shows that it was found.
  EXPECT_FALSE(Logged("soundset.csv not found"));
}

// The digit gives the kind and an 'f' of either case, before or after it, adds frequency control.
// A character that isn't allowed is reported and skipped while the rest of the flags still count,
// and empty flags give kind 0 but still a sound.
TEST_F(GameSound, FlagsGiveKindAndOptions) {
  struct Case {
    const char* flags;
    uint32_t kind;
    uint32_t frequency;
    const char* message;
  } cases[] = {
      {"3F", vxLLSND_KIND_3D, vxLLSND_FREQUENCY, nullptr},
      {"2", vxLLSND_KIND_PLAIN, 0, nullptr},
      {"f2", vxLLSND_KIND_PLAIN, vxLLSND_FREQUENCY, nullptr},
      {"2x", vxLLSND_KIND_PLAIN, 0, "character 'x' (120) not allowed in flags in sound.csv ('s3')"},
      {"3 f", vxLLSND_KIND_3D, vxLLSND_FREQUENCY, "character ' ' (32) not allowed"},
      {"", 0, 0, nullptr},
  };
  std::vector<SoundRow> rows;
  // The rows are named by their index, s0 to s5, which is why the message for "2x", the fourth
  // case, speaks of 's3'.
  for (size_t k = 0; k < std::size(cases); ++k)
    rows.push_back(Plain("s" + std::to_string(k), 1, cases[k].flags));
  List(rows);
  ASSERT_EQ(ZeSoundSystemOpen(), 1);
  for (size_t k = 0; k < std::size(cases); ++k) {
    SCOPED_TRACE(cases[k].flags);
    VxLLSndObject* i = First(rows[k].name);
    ASSERT_NE(i, nullptr);
    EXPECT_EQ(i->kind, cases[k].kind);
    // The mask keeps the other option bits out of the comparison.
    EXPECT_EQ(i->flags & vxLLSND_FREQUENCY, cases[k].frequency);
    // A null message means that the log isn't checked for this case, not that it must be silent.
    if (cases[k].message) {
      EXPECT_TRUE(Logged(cases[k].message));
    }
  }
}

TEST_F(GameSound, SectionsAndRows) {
  // Without the course's list the open fails and closes the system again.
  List({Plain("gate passed")}, {}, false);
  EXPECT_EQ(ZeSoundSystemOpen(), 0);
  EXPECT_EQ(ZeSoundSystemIsOpen(), 0);
  EXPECT_TRUE(Logged("can't find sound collectcion section (possibly sound.csv not found)"));
  // The failed open left no sounds behind, so even a name that is in the common section isn't
  // found.
  EXPECT_EQ(ZeSoundCreate("gate passed", zeSOUND_ANY), nullptr);
  EXPECT_TRUE(Logged("sound 'gate passed' not found"));
  EXPECT_TRUE(Logged("soundset.csv not found. using default values"));
  // The first list's table has to go before the second sound.csv is loaded, or its common section
  // would still be registered beside the new one.
  VxTableListDestroyAll();

  // A row whose WAV is missing is left out; a count beyond the rows reads what is there; the
  // row's volume scales the effects volume.
  plat::LogCaptureEnd();
  // The log starts afresh, so that a message of the failed open can't satisfy a check on the
  // second one.
  plat::LogCaptureBegin();
  // Put is not called for this row, so its WAV does not exist.
  SoundRow ghost{"ghost", "nowhere.wav", "2", 1, 1.0f};
  SoundRow quiet = Plain("quiet", 3);
  quiet.volume = 0.25f;
  datakit::CsvWriter csv;
  // The level section comes first here, the other way round from List, so the sections must be
  // found by name and not by place.
  datakit::AddSoundSection(csv, "Level sounds section", {Plain("splash")});
  csv.Row({"Common sounds section", "", "", "", ""});
  // The rows are written by hand so that the count can be wrong: 99 announced, two present.
  csv.Row({"99", "", "", "", ""});
  for (const SoundRow& r : {ghost, quiet})
    csv.Row({r.name, r.wave, r.flags, std::to_string(r.instances), std::to_string(r.volume)});
  ASSERT_TRUE(csv.Save(dir_ + "/sound.csv"));
  csv = datakit::CsvWriter();
  csv.Row({"Sound settings section", ""});
  // The values stand in the second column and are told apart by order alone: hit interval, Doppler
  // factor, rolloff factor, hit frequency at rest and at the maximum.
  for (const char* v : {"2", "0.25", "3", "nan", "0.75"}) csv.Row({"", v});
  ASSERT_TRUE(csv.Save(dir_ + "/soundset.csv"));
  plat::PathCacheClear();
  ASSERT_EQ(VxTableLoadFile("sound.csv"), 2);
  ASSERT_EQ(VxTableLoadFile("soundset.csv"), 2);
  ASSERT_EQ(ZeSoundSystemOpen(), 1);
  // The lost row costs only its own sound: the open succeeded, and the row after it is read as
  // well.
  EXPECT_EQ(First("ghost"), nullptr);
  ASSERT_NE(First("splash"), nullptr);
  for (int k = 0; k < 3; ++k) {
    // The locks are kept on purpose, so each pass must be given another of the three instances.
    // None of them plays; being locked is enough to make them unavailable.
    VxLLSndObject* i = ZeSoundCreate("quiet", zeSOUND_STOPPED);
    ASSERT_NE(i, nullptr) << k;
    EXPECT_FLOAT_EQ(i->volumeScale, 0.25f);
  }
  EXPECT_EQ(ZeSoundCreate("quiet", zeSOUND_ANY), nullptr) << "all three are locked";
  const ZeSoundSettings* s = ZeSoundGetSettings();
  EXPECT_EQ(s->hitInterval, 2.0f);
  EXPECT_EQ(s->dopplerFactor, 0.25f);
  EXPECT_EQ(s->rolloffFactor, 3.0f);
  EXPECT_EQ(s->hitFrequencyAtRest, 0.5f) << "not a number keeps the default";
  // Settings are counted from one, so the "nan" is number 4. It spoils only itself: the fifth
  // value is still read.
  EXPECT_TRUE(Logged("sound setting 4 is not a number"));
  EXPECT_EQ(s->hitFrequencyAtMax, 0.75f);
  // The factors are read back from the device after the commit, which shows that the settings
  // reach the listener and not just the settings record.
  VxLLSndCommit();
  float doppler = 0, rolloff = 0;
  plat::SoundDevice* device = VxLLSndGetState()->device;
  ASSERT_NE(device, nullptr);
  ASSERT_TRUE(plat::SoundListenerGetDopplerFactor(device, &doppler));
  ASSERT_TRUE(plat::SoundListenerGetRolloffFactor(device, &rolloff));
  EXPECT_EQ(doppler, 0.25f);
  EXPECT_EQ(rolloff, 3.0f);
}

// The expected values fit 10000 * (100^|pan| - 1) / 99 with the fraction cut off and the sign of
// the pan: 0.5 gives 10000 * 9 / 99 = 909, and 0.25 gives 218. Pans beyond 1 or -1 are held at the
// ends, and a NaN counts as the middle.
TEST_F(GameSound, PanInHundredthsOfADecibel) {
  const std::pair<float, int32_t> cases[] = {
      {0.5f, 909},   {-0.5f, -909}, {1.0f, 10000}, {-1.0f, -10000}, {2.0f, 10000},
      {-7.0f, -10000}, {0.0f, 0},   {0.25f, 218}, {std::nanf(""), 0},
  };
  for (const auto& [pan, hundredths] : cases)
    EXPECT_EQ(ZeSoundPanToHundredths(pan), hundredths) << pan;
}

TEST_F(GameSound, PlayParametersReachTheBuffer) {
  // The four rows differ in one respect each: "slow" has half the sample rate, "fixed" lacks
  // frequency control and "placed" is positional.
  List({Plain("plain", 1, "2f"), Plain("slow", 1, "2f", 11025), Plain("fixed", 1, "2"),
        Plain("placed", 1, "3")});
  ASSERT_EQ(ZeSoundSystemOpen(), 1);
  ZeSoundParams p{};
  // The flags say which fields of the parameters count; the others are ignored whatever they hold.
  p.flags = zeSOUND_PAN | zeSOUND_FREQUENCY | zeSOUND_VOLUME;
  p.pan = 0.5f;
  p.frequency = 0.5f;
  p.volume = 0.5f;
  ASSERT_EQ(ZeSoundPlayAt("plain", &p), 1);
  int32_t pan = 0, volume = 0;
  uint32_t hertz = 0;
  plat::SoundBuffer* b = First("plain")->buffer;
  ASSERT_TRUE(plat::SoundBufferGetPan(b, &pan));
  ASSERT_TRUE(plat::SoundBufferGetFrequency(b, &hertz));
  ASSERT_TRUE(plat::SoundBufferGetVolume(b, &volume));
  EXPECT_EQ(pan, 909);
  // The WAV's own rate of 22050 times the factor 0.5.
  EXPECT_EQ(hertz, 11025u);
  // Half volume comes out as -999 hundredths, just under ten decibels down.
  EXPECT_EQ(volume, -999);
  // The factor counts from the buffer's own rate.
  p.frequency = 3.0f;
  ASSERT_EQ(ZeSoundPlayAt("slow", &p), 1);
  ASSERT_TRUE(plat::SoundBufferGetFrequency(First("slow")->buffer, &hertz));
  // 11025 * 3 = 33075. Counted from the 22050 of the other sounds it would have been 66150.
  EXPECT_EQ(hertz, 33075u);
  // Without frequency control the rate stays; a positional sound takes its place.
  ASSERT_EQ(ZeSoundPlayAt("fixed", &p), 1);
  ASSERT_TRUE(plat::SoundBufferGetFrequency(First("fixed")->buffer, &hertz));
  EXPECT_EQ(hertz, 22050u);
  // This replaces the earlier flags, so the pan, frequency and volume still stored in p no longer
  // apply.
  p.flags = zeSOUND_POSITION | zeSOUND_MIN_DISTANCE | zeSOUND_MAX_DISTANCE;
  p.position = {3, 4, 5};
  p.minDistance = 2;
  p.maxDistance = 90;
  ASSERT_EQ(ZeSoundPlayAt("placed", &p), 1);
  VxLLSndCommit();
  plat::SoundVector at{};
  float lo = 0, hi = 0;
  b = First("placed")->buffer;
  ASSERT_TRUE(plat::SoundBufferGetPosition3D(b, &at));
  ASSERT_TRUE(plat::SoundBufferGetMinDistance(b, &lo));
  ASSERT_TRUE(plat::SoundBufferGetMaxDistance(b, &hi));
  EXPECT_EQ(at.x, -3.0f);  // the device's x runs the other way
  EXPECT_EQ(at.z, 5.0f);
  EXPECT_EQ(lo, 2.0f);
  EXPECT_EQ(hi, 90.0f);
  // A busy sound plays nothing more; an unknown one is reported.
  EXPECT_EQ(ZeSoundPlayAt("placed", &p), 0);
  EXPECT_EQ(ZeSoundPlayAt("nothing", nullptr), 0);
  EXPECT_TRUE(Logged("sound 'nothing' not found"));
}

// The answer is yes for any point, so the listener is in a tunnel wherever it happens to be.
uint32_t InTunnel(const VxVector*) { return 1; }

// The test repeats the module's shuffle with the same random numbers and so knows which variant
// must play. A change to the number or order of draws in the module breaks it, even if the sounds
// are still well mixed.
TEST_F(GameSound, VariantsPlayInTheirShuffledOrderUntilAllAreBusy) {
  const std::vector<std::string> names = {"bell0", "bell1", "bell2", "bell3"};
  std::vector<SoundRow> rows;
  for (const std::string& n : names) rows.push_back(Plain(n));
  List(rows);
  ASSERT_EQ(ZeSoundSystemOpen(), 1);
  // The order a fixed generator gives: 16 swaps of two positions drawn modulo the count.
  VxRandomReset();
  for (int round = 0; round < 4; ++round) {
    std::vector<int> order = {0, 1, 2, 3};
    for (int k = 0; k < 16; ++k) {
      // The two draws are separate declarators, so a is always drawn before b. Written inside the
      // swap call, their order would be up to the compiler.
      const uint32_t a = VxRandomNext() % 4, b = VxRandomNext() % 4;
      std::swap(order[a], order[b]);
    }
    std::vector<int> expected;  // the playing ones after this round
    // The variant to expect is the first in the shuffled order that isn't playing yet. At most
    // three play at this point, so there is always one and expected[0] exists.
    for (int v : order)
      if (!Playing(names[size_t(v)])) {
        expected.push_back(v);
        break;
      }
    // Replay the same draws for the sound module.
    VxRandomReset();
    // One shuffle takes 16 * 2 = 32 draws, so round 2 skips 64 to give the module the numbers used
    // above. After the play the generator stands where the next round's shuffle begins, provided
    // that the module draws 32 as well.
    for (int skip = 0; skip < round * 32; ++skip) VxRandomNext();
    ASSERT_EQ(ZeSoundPlayVariantAt("bell", 4, nullptr), 1) << round;
    EXPECT_TRUE(Playing(names[size_t(expected[0])])) << round;
    int playing = 0;
    for (const std::string& n : names) playing += Playing(n);
    // Each play adds exactly one sound, and the earlier variants go on playing.
    EXPECT_EQ(playing, round + 1);
  }
  EXPECT_EQ(ZeSoundPlayVariantAt("bell", 4, nullptr), 0) << "every variant is busy";
  EXPECT_EQ(ZeSoundPlayVariantAt("bell", 0, nullptr), 0);
  EXPECT_EQ(ZeSoundPlayVariantAt("bell", 1000, nullptr), 0);
}

TEST_F(GameSound, ReverberantFormsArePreferredInATunnel) {
  List({Plain("gate passed"), Plain("gate passed@r"), Plain("hit land0"), Plain("hit land1"),
        Plain("hit land0@r"), Plain("hit land1@r"), Plain("hit metal0"), Plain("hit metal1"),
        Plain("hit metal1@r")});
  ASSERT_EQ(ZeSoundSystemOpen(), 1);
  const std::vector<std::string> all = {"gate passed", "gate passed@r", "hit land0",
                                        "hit land1",   "hit land0@r",   "hit land1@r",
                                        "hit metal0",  "hit metal1",    "hit metal1@r"};
  // Collecting the names also stops the sounds. Each play must be followed by a call, or its
  // single instance would stay busy and show up in the next result.
  auto playing = [&] {
    std::vector<std::string> out;
    for (const std::string& n : all)
      if (Playing(n)) out.push_back(n);
    Stop(all);
    return out;
  };
  EXPECT_EQ(ZeSoundIsListenerInReverb(), 0) << "no course volumes yet";
  ASSERT_EQ(ZeSoundPlayAt("gate passed", nullptr), 1);
  EXPECT_EQ(playing(), std::vector<std::string>{"gate passed"});

  ZeSoundSetReverbTest(InTunnel);
  EXPECT_EQ(ZeSoundIsListenerInReverb(), 1);
  ASSERT_EQ(ZeSoundPlayAt("gate passed", nullptr), 1);
  // The reverberant form plays instead of the plain one, not along with it.
  EXPECT_EQ(playing(), std::vector<std::string>{"gate passed@r"});
  // The variant is drawn at random, so the hit is repeated and either form is accepted.
  for (int k = 0; k < 6; ++k) {
    ASSERT_EQ(ZeSoundPlaySurfaceHit(2, 1.0f), 1);
    const auto p = playing();
    ASSERT_EQ(p.size(), 1u);
    EXPECT_TRUE(p[0] == "hit land0@r" || p[0] == "hit land1@r") << p[0];
  }
  // Metal has no "hit metal0@r": its plain variants play, the lone "@r" one never.
  for (int k = 0; k < 6; ++k) {
    ASSERT_EQ(ZeSoundPlaySurfaceHit(3, 1.0f), 1);
    const auto p = playing();
    ASSERT_EQ(p.size(), 1u);
    EXPECT_TRUE(p[0] == "hit metal0" || p[0] == "hit metal1") << p[0];
  }
}

TEST_F(GameSound, SurfaceHitsByKind) {
  List({Plain("hit wood"), Plain("hit land0"), Plain("hit land1"), Plain("hit metal0"),
        Plain("hit metal1")});
  ASSERT_EQ(ZeSoundSystemOpen(), 1);
  const std::vector<std::string> all = {"hit wood", "hit land0", "hit land1", "hit metal0",
                                        "hit metal1"};
  // Kinds 3, 4 and 5 share the metal sounds. Kind 0 and kinds above 5 play nothing, and yet the
  // call returns 1 for them too.
  const struct Case {
    uint32_t kind;
    std::string family;  // the names that may play; "" none
  } cases[] = {{0, ""}, {1, "hit wood"}, {2, "hit land"}, {3, "hit metal"}, {4, "hit metal"},
               {5, "hit metal"}, {6, ""}, {0xFFFFFFFFu, ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    EXPECT_EQ(ZeSoundPlaySurfaceHit(c.kind, 0.5f), 1);
    std::vector<std::string> heard;
    for (const std::string& n : all)
      if (Playing(n)) heard.push_back(n);
    // Stopping comes before the checks, so that the early continue leaves nothing playing for the
    // next kind. The buffer keeps its volume after the stop, which the check below reads.
    Stop(all);
    if (c.family.empty()) {
      EXPECT_TRUE(heard.empty());
      continue;
    }
    ASSERT_EQ(heard.size(), 1u);
    // rfind from position 0 can match only at the start, so this tests for a prefix: "hit land1"
    // belongs to "hit land".
    EXPECT_EQ(heard[0].rfind(c.family, 0), 0u) << heard[0];
    int32_t volume = 0;
    ASSERT_TRUE(plat::SoundBufferGetVolume(First(heard[0])->buffer, &volume));
    EXPECT_EQ(volume, -999);  // the hit's volume 0.5
  }
  EXPECT_TRUE(Logged("surface kind 6 has no hit sound"));
}

TEST(SoundDistance, FallsFromTheNearToTheFarRadius) {
  VxFrame frame{};
  frame.world.pos = {10, 0, 0};
  VxCameraObject camera{};
  camera.frame = &frame;
  // The factor is 1 up to a distance of 25 and falls in a straight line to 0 at 750: at 206.25 it
  // is (750 - 206.25) / 725 = 0.75.
  const std::pair<float, float> cases[] = {{0, 1},     {25, 1},    {206.25f, 0.75f}, {387.5f, 0.5f},
                                           {750, 0},   {2000, 0}};
  for (const auto& [d, factor] : cases) {
    // The point shares the camera's x and y, so its z is the distance.
    const VxVector point{10, 0, d};
    EXPECT_FLOAT_EQ(ZeSoundGetDistanceFactorFrom(&camera, &point), factor) << d;
  }
  const VxVector far{10, 0, 5000};
  // Without a camera there is no distance to judge by, so even a point at 5000 counts in full.
  EXPECT_EQ(ZeSoundGetDistanceFactorFrom(nullptr, &far), 1.0f) << "no camera";
  EXPECT_EQ(ZeSoundGetDistanceFactor(&far), 1.0f) << "the race has no camera yet";
}

}  // namespace
