// A boat's engine sound over the null sound device, which records every call: the bank's
// curves and its damaged forms, the player's four layers following the speed, the
// out-of-water loop, the computer boats' loops, pause and resume, the engine-sound option and
// the missing pieces.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/core/vxrandom.h"
#include "engine/core/vxtimer.h"
#include "engine/runtime/sound/vxhlsound.h"
#include "engine/runtime/sound/vxllsound.h"
#include "game/race/boat/zeengsnd.h"
#include "game/race/boat/zehuman.h"
#include "game/race/water/zewater.h"
#include "game/shell/zeconf.h"
#include "game/shell/zegame.h"
#include "game/shell/zesound.h"
#include "game/shell/zetime.h"
#include "platform/log.h"
#include "platform/sound.h"
#include "tests/race/boat_fixture.h"
#include "tools/datakit/csvwriter.h"
#include "tools/datakit/racewriters.h"
#include "tools/datakit/soundwriters.h"

namespace {

// One layer's four points (speed fraction, volume, frequency) as bank rows.
std::string Layer(const float points[4][3]) {
  std::string text;
  for (int p = 0; p < 4; ++p) {
    char line[96];
    std::snprintf(line, sizeof line, "%g %g %g 0\n", double(points[p][0]), double(points[p][1]),
                  double(points[p][2]));
    text += line;
  }
  return text;
}

std::string BankRow(int i) {
  char line[64];
  std::snprintf(line, sizeof line, "%d %g %d 0\n", i, 0.5, 1000 + i);
  return line;
}

TEST(EngineSoundBank, CurvesFollowTheBanksPoints) {
  // Layer 0 starts at 0.3; layer 1 has a volume above 1 and a falling one; layers 2 and 3
  // repeat the last row (a bank cut short): segments of no width.
  const float layer0[4][3] = {{0.3f, 0.0f, 1000}, {0.5f, 1.0f, 2000}, {0.7f, 0.5f, 3000}, {0.9f, 0.2f, 4000}};
  const float layer1[4][3] = {{0.0f, 0.2f, 500}, {0.2f, 1.6f, 600}, {0.4f, 1.0f, 700}, {0.6f, -0.5f, 900}};
  const std::string text = Layer(layer0) + Layer(layer1) + "0.1 0.8 1500 0\n";
  ZeBoatSound s{};
  ASSERT_EQ(ZeBoatSoundBankParse(text.data(), text.size(), &s), 9u);
  struct Case {
    uint32_t layer;
    float fraction;
    int audible;
    float volume, frequency;
  } const cases[] = {
      {0, 0.0f, 0, 0, 0},          {0, 0.3f, 0, 0, 0},  // at or below the first point: silent
      {0, 0.4f, 1, 0.5f, 1500},    {0, 0.6f, 1, 0.75f, 2500},
      {0, 0.5f, 0, 0, 0},  // on an inner point no segment holds it
      {0, 0.8f, 1, 0.35f, 3500},   {0, 1.1f, 1, 0.0f, 5000},  // beyond the last: clamped, rising
      {0, 1.5f, 1, 0.0f, 7000},    {1, 0.1f, 1, 0.6f, 550},  // the row's 1.6 is read as 1
      {1, 0.3f, 1, 1.0f, 650},
      {1, 0.5f, 1, 0.5f, 800},     {1, 1.0f, 1, 0.0f, 1300},
      // The repeated row: every point at 0.1, beyond it the segment's start, finite.
      {2, 0.05f, 0, 0, 0},         {2, 0.5f, 1, 0.8f, 1500}, {3, 1.0f, 1, 0.8f, 1500},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "layer " << c.layer << " at " << c.fraction);
    float volume = -1.0f, frequency = -1.0f;
    ASSERT_EQ(ZeBoatSoundCurve(&s, c.layer, c.fraction, &volume, &frequency), c.audible);
    if (!c.audible) {
      EXPECT_EQ(frequency, -1.0f) << "left untouched";
      continue;
    }
    EXPECT_NEAR(volume, c.volume, 1e-5f);
    EXPECT_NEAR(frequency, c.frequency, 0.05f);
  }
}

TEST(EngineSoundBank, DamagedBanksKeepTheRowsTheyHave) {
  std::string twelve, mixed, longLine = std::string(300, ' ') + "9 9 9 9\n";
  for (int i = 0; i < 12; ++i) twelve += BankRow(i);
  for (int i = 0; i < 16; ++i) mixed += "; layer text\n" + BankRow(i) + "1 2 three 4\n";
  struct Case {
    const char* what;
    std::string text;
    uint32_t rows;
  } const cases[] = {
      {"twelve rows", twelve, 12},
      {"text between rows", mixed, 16},
      {"a line of 300 characters", BankRow(0) + longLine + BankRow(1), 2},
      {"a 300-character line at the end without its line end", BankRow(0) + longLine.substr(0, 300), 1},
      {"numbers that are not finite", BankRow(0) + "nan 1 1 1\n1 inf 1 1\n1e39 1 1 1\n" + BankRow(1), 2},
      {"an empty file", "", 0},
      {"no line end at all", "0.5 0.5 1000 0", 1},
      {"a zero byte in a line", std::string("0.5 0.5\0 1000 0\n", 16) + BankRow(3), 1},
      {"more than sixteen rows", twelve + twelve, 16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ZeBoatSound s{};
    s.speed[3][3] = 42.0f;
    ASSERT_EQ(ZeBoatSoundBankParse(c.text.data(), c.text.size(), &s), c.rows);
    if (c.rows == 0) {
      EXPECT_EQ(s.speed[3][3], 42.0f) << "nothing written";
      continue;
    }
    // The entries after the last row read repeat it.
    const uint32_t last = c.rows - 1;
    for (uint32_t i = last; i < 16; ++i) {
      EXPECT_EQ(s.speed[i / 4][i % 4], s.speed[last / 4][last % 4]) << i;
      EXPECT_EQ(s.frequency[i / 4][i % 4], s.frequency[last / 4][last % 4]) << i;
    }
    for (uint32_t i = 0; i < 16; ++i) {
      EXPECT_TRUE(std::isfinite(s.frequency[i / 4][i % 4]));
      EXPECT_GE(s.volume[i / 4][i % 4], 0.0f);
      EXPECT_LE(s.volume[i / 4][i % 4], 1.0f);
    }
  }
  // The rows keep their order: the twelfth row fills layer 2's last point and the rest.
  ZeBoatSound s{};
  ZeBoatSoundBankParse(twelve.data(), twelve.size(), &s);
  EXPECT_EQ(s.speed[0][1], 1.0f);
  EXPECT_EQ(s.frequency[2][3], 1011.0f);
  EXPECT_EQ(s.frequency[3][3], 1011.0f);
}

// The demo boats with the race's sounds of the data kit in the course's collection, on the
// null device.
class EngineSound : public racetest::Boats {
 protected:
  void SetUp() override {
    Boats::SetUp();
    ASSERT_EQ(VxPathAdd(EnginePath("DATA/SOUNDS").c_str(), vxPATH_INSERT_FIRST), 1);
    plat::PathCacheClear();
    const VxLLSndSystemDesc low{vxLLSNDMODE_FULL, 64, nullptr, plat::SoundBackend::Null};
    ASSERT_EQ(VxLLSndSystemOpen(&low), 1);
    const uint32_t objects = 64;
    ASSERT_EQ(VxHLSndSystemOpen(&objects), 1);
    state_ = ZeGameGetState();
    engineFlag_ = *ZeSoundGetEngineSoundFlag();
    OpenSounds(datakit::RaceSoundRows());
  }
  // The boats give their sounds back before the sounds close.
  void CloseToolkits() override {
    Boats::CloseToolkits();
    ZeSoundSystemClose();
    VxHLSndSystemClose();
    VxLLSndSystemClose();
    ZeGameSetState(state_);
    ZeSoundSetEngineSound(&engineFlag_);
  }
  void OpenSounds(const std::vector<datakit::RaceSoundRow>& race, const std::string& leaveOut = "") {
    std::vector<datakit::SoundRow> rows;
    for (const auto& r : race)
      if (r.name != leaveOut) rows.push_back({r.name, r.file, r.flags, r.instances, r.volume});
    datakit::CsvWriter csv;
    datakit::AddSoundSection(csv, "Common sounds section", rows);
    datakit::AddSoundSection(csv, "Level sounds section", {});
    LoadTable("sound.csv", csv.Text());
    ASSERT_EQ(ZeSoundSystemOpen(), 1);
  }
  static plat::SoundDevice* Device() { return VxLLSndGetState()->device; }
  static uint32_t Hz(VxLLSndObject* o) {
    uint32_t hz = 0;
    plat::SoundBufferGetFrequency(o->buffer, &hz);
    return hz;
  }
  static float Volume(VxLLSndObject* o) {
    float v = -1;
    VxLLSndObjectGetVolume(o, &v);
    return v;
  }
  // The device keeps a volume in hundredths of a decibel, at least 2^-10.
  static void ExpectVolume(VxLLSndObject* o, float volume) {
    const float floor = 1.0f / 1024.0f;
    const float want = volume > floor ? volume : floor;
    EXPECT_NEAR(Volume(o), want, want * 0.002f + 1e-6f);
  }
  static bool Playing(VxLLSndObject* o) { return o && VxLLSndObjectIsPlaying(o) == 1; }
  // Instances of the named sound that nobody holds.
  static int Free(const char* name) {
    std::vector<VxLLSndObject*> held;
    while (VxLLSndObject* i = ZeSoundCreate(name, zeSOUND_ANY)) held.push_back(i);
    for (VxLLSndObject* i : held) ZeSoundRelease(i);
    return int(held.size());
  }
  static int Count(const std::string& text) {
    int n = 0;
    for (const auto& m : plat::LogCaptured())
      if (m.find(text) != std::string::npos) ++n;
    return n;
  }
  static void Speed(ZeBoatObject* b, float speed) { b->velocity = {0.0f, 0.0f, speed}; }

  uint32_t state_ = 0;
  uint32_t engineFlag_ = 1;
};

TEST_F(EngineSound, ThePlayersLayersRiseWithTheSpeed) {
  ZeBoatObject* b = CreatePlayer();
  ASSERT_NE(b, nullptr);
  ZeBoatSound& s = b->sound;
  ASSERT_EQ(s.active, 1u);
  EXPECT_EQ(s.isComputer, 0u);
  EXPECT_EQ(s.layersOn, 1u);
  ASSERT_NE(s.turbo, nullptr);
  ASSERT_NE(s.outOfWater, nullptr);
  for (uint32_t i = 0; i < 4; ++i) {
    ASSERT_NE(s.sounds[i], nullptr) << i;
    EXPECT_EQ(s.baseFrequency[i], 22050u);
    ExpectVolume(s.sounds[i], 0.0f);  // silent until the first update
  }
  ZeBoatSoundResume(b);
  b->waterClearance = -0.1f;
  const float top = b->model.maxSpeed;
  ASSERT_GT(top, 0.0f);
  // The demo bank: layer i swells over its quarter of the range, its pitch rising an octave
  // over the whole.
  float loudest[4] = {};
  uint32_t lastHz[4] = {};
  for (int step = 1; step <= 20; ++step) {
    const float f = float(step) / 20.0f * 1.1f;
    Speed(b, f * top);
    ZeBoatSoundUpdate(b);
    for (uint32_t i = 0; i < 4; ++i) {
      SCOPED_TRACE(testing::Message() << "layer " << i << " at " << f);
      EXPECT_TRUE(Playing(s.sounds[i]));
      float volume = 0, hz = 0;
      const int audible = ZeBoatSoundCurve(&s, i, f, &volume, &hz);
      ExpectVolume(s.sounds[i], audible ? volume : 0.0f);
      if (audible) {
        EXPECT_EQ(Hz(s.sounds[i]), uint32_t(hz));
        EXPECT_GE(Hz(s.sounds[i]), lastHz[i]) << "the pitch only rises";
        lastHz[i] = Hz(s.sounds[i]);
      }
      if (volume > loudest[i]) loudest[i] = volume;
    }
  }
  for (uint32_t i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(loudest[i], 1.0f) << "layer " << i << " swelled";
  EXPECT_GT(lastHz[3], lastHz[0]);
  // The top layer is silent at low speed.
  Speed(b, 0.1f * top);
  ZeBoatSoundUpdate(b);
  ExpectVolume(s.sounds[3], 0.0f);
}

// A silent layer keeps its last frequency: it is never handed 1 Hz.
TEST_F(EngineSound, ASilentLayerKeepsItsFrequency) {
  ZeBoatObject* b = CreatePlayer();
  ASSERT_NE(b, nullptr);
  ZeBoatSoundResume(b);
  b->waterClearance = -0.1f;
  Speed(b, 0.9f * b->model.maxSpeed);
  ZeBoatSoundUpdate(b);
  const uint32_t before = Hz(b->sound.sounds[3]);
  ASSERT_GT(before, 11025u);
  plat::SoundDeviceTakeCalls(Device());
  Speed(b, 0.0f);  // at or below every layer's first point
  ZeBoatSoundUpdate(b);
  for (const std::string& call : plat::SoundDeviceTakeCalls(Device()))
    EXPECT_EQ(call.find("frequency"), std::string::npos) << call;
  EXPECT_EQ(Hz(b->sound.sounds[3]), before);
  ExpectVolume(b->sound.sounds[3], 0.0f);
}

TEST_F(EngineSound, OutOfTheWaterTheLoopTakesOverAndResumeFollowsTheState) {
  ZeBoatObject* b = CreatePlayer();
  ASSERT_NE(b, nullptr);
  ZeBoatSound& s = b->sound;
  const auto layers = [&s] {
    int n = 0;
    for (VxLLSndObject* l : s.sounds) n += Playing(l) ? 1 : 0;
    return n;
  };
  ZeGameSetState(ZE_GAME_STATE_NORMAL);
  b->waterClearance = -0.1f;
  ZeBoatSoundResume(b);
  Speed(b, 0.5f * b->model.maxSpeed);
  ZeBoatSoundUpdate(b);
  EXPECT_EQ(layers(), 4);
  EXPECT_FALSE(Playing(s.outOfWater));
  // A jump: the loop in place of the layers in that same frame, and back on landing.
  for (int jump = 0; jump < 2; ++jump) {
    b->waterClearance = 0.5f;
    ZeBoatSoundUpdate(b);
    EXPECT_EQ(layers(), 0);
    EXPECT_TRUE(Playing(s.outOfWater));
    EXPECT_EQ(s.layersOn, 0u);
    ZeBoatSoundUpdate(b);
    EXPECT_TRUE(Playing(s.outOfWater)) << "still flying";
    b->waterClearance = 0.0f;
    ZeBoatSoundUpdate(b);
    EXPECT_EQ(layers(), 4);
    EXPECT_FALSE(Playing(s.outOfWater));
  }
  // Pause stops every sound of the boat, the turbo too.
  ZeBoatSoundTurboPlay(b);
  EXPECT_TRUE(Playing(s.turbo));
  ZeBoatObjectSoundSwitch(b, 0);
  EXPECT_EQ(layers(), 0);
  EXPECT_FALSE(Playing(s.turbo));
  EXPECT_FALSE(Playing(s.outOfWater));
  // Resumed in the air: the loop; before the start, the layers whatever the water.
  struct Case {
    uint32_t state;
    float clearance;
    int layers;
    bool loop;
  } const cases[] = {{ZE_GAME_STATE_NORMAL, 0.5f, 0, true},
                     {ZE_GAME_STATE_NORMAL, -0.2f, 4, false},
                     {ZE_GAME_STATE_PREPARE_TO_START, 0.5f, 4, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "state " << c.state << " clearance " << c.clearance);
    ZeGameSetState(c.state);
    b->waterClearance = c.clearance;
    ZeBoatObjectSoundSwitch(b, 1);
    EXPECT_EQ(layers(), c.layers);
    EXPECT_EQ(Playing(s.outOfWater), c.loop);
    ZeBoatObjectSoundSwitch(b, 0);
  }
  // The game's pause and resume reach the boat as an object.
  b->waterClearance = -0.2f;
  ZeBoatEngineSoundResume(&b->world.header);
  EXPECT_EQ(layers(), 4);
  ZeBoatEngineSoundPause(&b->world.header);
  EXPECT_EQ(layers(), 0);
  ZeBoatSoundTurboPlay(b);
  ZeBoatSoundTurboStop(b);
  EXPECT_FALSE(Playing(s.turbo));
}

TEST_F(EngineSound, ComputerBoatsEachHaveTheirOwnPositionedLoop) {
  VxRandomReset();
  ZeBoatObject* boats[2] = {CreateComputer(), CreateComputer()};
  for (ZeBoatObject* b : boats) {
    ASSERT_NE(b, nullptr);
    ASSERT_EQ(b->sound.active, 1u);
    EXPECT_EQ(b->sound.isComputer, 1u);
    ASSERT_NE(b->sound.sounds[0], nullptr);
    EXPECT_GE(b->sound.frequencyOffset, 0.4f);
    EXPECT_LE(b->sound.frequencyOffset, 0.6f);
    EXPECT_GE(b->sound.frequencyGain, 0.00025f);
    EXPECT_LE(b->sound.frequencyGain, 0.00035f);
    float d = 0;
    plat::SoundBufferGetMinDistance(b->sound.sounds[0]->buffer, &d);
    EXPECT_EQ(d, 50.0f);
    plat::SoundBufferGetMaxDistance(b->sound.sounds[0]->buffer, &d);
    EXPECT_EQ(d, 200.0f);
  }
  EXPECT_NE(boats[0]->sound.sounds[0], boats[1]->sound.sounds[0]);
  ZeGameSetState(ZE_GAME_STATE_NORMAL);
  for (ZeBoatObject* b : boats) {
    b->matrix->pos = {10.0f, 1.0f, -4.0f};
    ZeBoatObjectSoundSwitch(b, 1);
    EXPECT_TRUE(Playing(b->sound.sounds[0]));
    ExpectVolume(b->sound.sounds[0], 0.0f);  // silent until its first update
    Speed(b, 30.0f);
    b->matrix->pos = {5.0f, 2.0f, 7.0f};
    ZeBoatSoundUpdate(b);
    ExpectVolume(b->sound.sounds[0], 1.0f);
  }
  VxLLSndCommit();
  const uint32_t hz[2] = {Hz(boats[0]->sound.sounds[0]), Hz(boats[1]->sound.sounds[0])};
  EXPECT_NE(hz[0], hz[1]) << "one speed, two characters";
  for (ZeBoatObject* b : boats) {
    const ZeBoatSound& s = b->sound;
    EXPECT_EQ(Hz(s.sounds[0]), uint32_t((900.0f * s.frequencyGain + s.frequencyOffset) * 22050.0f));
    plat::SoundVector v{};
    plat::SoundBufferGetPosition3D(s.sounds[0]->buffer, &v);
    EXPECT_EQ(std::fabs(v.x), 5.0f);  // the platform's x runs the other way
    EXPECT_EQ(v.y, 2.0f);
    EXPECT_EQ(v.z, 7.0f);
    plat::SoundBufferGetVelocity3D(s.sounds[0]->buffer, &v);
    EXPECT_EQ(v.z, 30.0f);
  }
  // However fast, the frequency is one the platform takes.
  Speed(boats[0], 5000.0f);
  ZeBoatSoundUpdate(boats[0]);
  EXPECT_EQ(Hz(boats[0]->sound.sounds[0]), 200000u);
  // Pause stops exactly the boat's own loop.
  ZeBoatObjectSoundSwitch(boats[0], 0);
  EXPECT_FALSE(Playing(boats[0]->sound.sounds[0]));
  EXPECT_TRUE(Playing(boats[1]->sound.sounds[0]));
  // Each boat gives its loop back: three instances, all free again.
  Destroy(boats[0]);
  Destroy(boats[1]);
  EXPECT_EQ(Free("bot engine"), 3);
}

TEST_F(EngineSound, MissingPiecesLeaveTheBoatSilent) {
  // The option off: no boat takes a sound.
  uint32_t off = 0;
  ZeSoundSetEngineSound(&off);
  ZeBoatObject* p = CreatePlayer();
  ZeBoatObject* c = CreateComputer();
  ASSERT_NE(p, nullptr);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(p->sound.active, 0u);
  EXPECT_EQ(c->sound.active, 0u);
  EXPECT_EQ(Free("human engine0"), 1);
  EXPECT_EQ(Free("bot engine"), 3);
  ZeBoatObjectSoundSwitch(p, 1);
  ZeBoatObjectSoundSwitch(c, 1);
  ZeBoatSoundUpdate(p);
  ZeBoatSoundUpdate(c);
  EXPECT_EQ(Free("human engine0"), 1);
  Destroy(p);
  Destroy(c);
  ZeSoundSetEngineSound(&engineFlag_);
  // A missing layer: those taken before it go back, the boat stays silent.
  ZeSoundSystemClose();
  OpenSounds(datakit::RaceSoundRows(), "human engine2");
  plat::LogCaptureBegin();
  p = CreatePlayer();
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->sound.active, 0u);
  EXPECT_EQ(Count("engine sound 'human engine2' missing"), 1);
  EXPECT_EQ(Free("human engine0"), 1);
  EXPECT_EQ(Free("human engine1"), 1);
  ZeBoatObjectSoundSwitch(p, 1);
  ZeBoatSoundUpdate(p);
  Destroy(p);
  // Without the turbo and out-of-water sounds the layers still play.
  ZeSoundSystemClose();
  std::vector<datakit::RaceSoundRow> rows;
  for (const auto& r : datakit::RaceSoundRows())
    if (r.name != "turbo boost") rows.push_back(r);
  OpenSounds(rows, "out-of-water");
  p = CreatePlayer();
  ASSERT_NE(p, nullptr);
  ASSERT_EQ(p->sound.active, 1u);
  EXPECT_EQ(p->sound.turbo, nullptr);
  EXPECT_EQ(p->sound.outOfWater, nullptr);
  ZeBoatObjectSoundSwitch(p, 1);
  p->waterClearance = 1.0f;
  ZeBoatSoundUpdate(p);
  ZeBoatSoundTurboPlay(p);
  p->waterClearance = -1.0f;
  ZeBoatSoundUpdate(p);
  EXPECT_TRUE(Playing(p->sound.sounds[0]));
  Destroy(p);
  plat::LogCaptureEnd();
}

TEST_F(EngineSound, AMissingOrEmptyBankIsReported) {
  plat::LogCaptureBegin();
  // An empty bank: reported for each boat, each stays silent.
  Put("DATA/LEVELS/COMMON/COM/boat.rlb", std::string());
  ZeBoatObject* p = CreatePlayer();
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->sound.active, 0u);
  EXPECT_EQ(Count("boat.rlb has no rows"), 1);
  Destroy(p);
  // No bank: one word a course, however many boats.
  ASSERT_EQ(std::remove((dir_ + "/DATA/LEVELS/COMMON/COM/boat.rlb").c_str()), 0);
  plat::PathCacheClear();
  for (int course = 0; course < 2; ++course) {
    ZeBoatObject* boats[3] = {CreatePlayer(), CreateComputer(), CreateComputer()};
    for (ZeBoatObject* b : boats) {
      ASSERT_NE(b, nullptr);
      EXPECT_EQ(b->sound.active, 0u);
    }
    EXPECT_EQ(Count("boat.rlb not found: the boats have no engine sound"), course + 1);
    for (ZeBoatObject* b : boats) Destroy(b);
  }
  EXPECT_EQ(Free("bot engine"), 3);
  EXPECT_EQ(Free("human engine0"), 1);
  plat::LogCaptureEnd();
}

// The player's boat driven over flat water frame by frame, as the race runs it: the throttle
// open, then steered one way and the other.
TEST_F(EngineSound, ADrivenBoatsLayersAndRiderFollowTheRide) {
  ZeWaterSetTestSurface([](const VxVector*, float* height, VxVector* normal) {
    *height = 0.0f;
    *normal = {0.0f, 1.0f, 0.0f};
  });
  ZeGameSetState(ZE_GAME_STATE_NORMAL);
  ZeBoatObject* b = CreatePlayer();
  ASSERT_NE(b, nullptr);
  ASSERT_EQ(b->sound.active, 1u);
  uint32_t now = 1000;
  VxTimerSetTime(now);
  ZeTimeReset();
  ZeBoatObjectSoundSwitch(b, 1);
  const auto frame = [&] {
    now += 20;
    VxTimerSetTime(now);
    ZeTimeUpdate();
    ZeBoatPhysicsUpdate(b);
  };
  // Full throttle, straight, the turbo on for the last part: each layer's volume and
  // frequency as its curve gives them at the speed reached, the pitch of the sounding layers
  // rising.
  b->throttleState = 1;
  b->throttleInput = 1;
  float lastSpeed = 0.0f, loudest[4] = {};
  uint32_t firstHz[4] = {}, lastHz[4] = {};
  for (int i = 0; i < 900; ++i) {
    if (i == 600) {
      b->turboEnergy = b->turboEnergyMax = 100.0f;
      b->turboOn = 1;
    }
    frame();
    const float speed = std::sqrt(b->velocity.x * b->velocity.x + b->velocity.y * b->velocity.y +
                                  b->velocity.z * b->velocity.z);
    if (b->waterClearance > 0.0f) continue;
    for (uint32_t l = 0; l < 4; ++l) {
      float volume = 0, hz = 0;
      if (!ZeBoatSoundCurve(&b->sound, l, speed / b->model.maxSpeed, &volume, &hz)) continue;
      ExpectVolume(b->sound.sounds[l], volume);
      if (!firstHz[l]) firstHz[l] = Hz(b->sound.sounds[l]);
      lastHz[l] = Hz(b->sound.sounds[l]);
      if (volume > loudest[l]) loudest[l] = volume;
    }
    lastSpeed = speed;
  }
  ASSERT_GT(lastSpeed, 0.5f * b->model.maxSpeed) << "the boat got going";
  EXPECT_GT(loudest[0], 0.5f);
  for (uint32_t l = 0; l < 4; ++l)
    if (firstHz[l]) {
      EXPECT_GT(lastHz[l], firstHz[l]) << "layer " << l;
    }
  for (uint32_t l = 0; l < 4; ++l) EXPECT_GT(loudest[l], 0.0f) << "layer " << l << " sounded";
  // Steering: the hips roll to the side's target, and back.
  for (int32_t side : {-1, 1, 0}) {
    SCOPED_TRACE(side);
    b->steerState = side == -1 ? 1 : (side == 1 ? 2 : 0);
    b->steerInput = side;
    for (int i = 0; i < 100; ++i) frame();
    const float* p = ZeRiderGetParams();
    const float target = side == -1 ? p[20] : (side == 1 ? p[21] : 0.0f);
    EXPECT_NEAR(b->rider.frames[zeRIDER_HIPS].angles[1], target, 0.05f);
    if (side != 0) {
      EXPECT_GT(b->engine.angle * float(side), 0.0f) << "the engine turned with the rudder";
    }
  }
  ZeWaterSetTestSurface(nullptr);
}

}  // namespace
