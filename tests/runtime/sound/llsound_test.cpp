// Low-level sound objects over the null device (which keeps every setting) and the loopback
// device (which plays): the volume law, the three modes, play and stop, 3D settings with the
// x negation, duplicates and the object table.
#include <cmath>

#include "engine/core/vxtimer.h"
#include "tests/runtime/sound/sound_fixture.h"

namespace {

// Reads the volume from the device buffer itself, past the object's own record. The start value 1
// lies above the loudest setting, 0, so a failed read can't pass for an expected volume.
int32_t BufferVolume(VxLLSndObject* o) {
  int32_t v = 1;
  EXPECT_TRUE(plat::SoundBufferGetVolume(o->buffer, &v));
  return v;
}

// True if some recorded device call contains the text. A part of the call is enough, so the caller
// need not know its arguments.
bool CallsHave(const std::vector<std::string>& calls, const std::string& text) {
  for (const auto& c : calls)
    if (c.find(text) != std::string::npos) return true;
  return false;
}

using LowSound = Sound;

// The buffer gets about 1000 * log2(scale * volume), held between -9999 and 0. Exact powers of two
// come out one step higher: 0.25 * 0.5 = 0.125 gives -2999, not -3000, while 0.1 gives -3321 from
// -3321.9. Zero, negative and NaN volumes land on the lower limit, and a volume of 3 on the upper
// one.
TEST_F(LowSound, VolumeLaw) {
  Put("a.wav", DcWav(100));
  ASSERT_EQ(OpenLow(vxLLSNDMODE_FULL), 1);
  VxLLSndObject* o = nullptr;
  ASSERT_EQ(VxLLSndObjectCreate(vxLLSND_KIND_PLAIN, 0, "a.wav", &o), 1);
  struct Case {
    float scale, volume;
    int32_t hundredths;
  };
  const Case cases[] = {
      {1, 1, 0},         {0.5f, 1, -999}, {1, 0.5f, -999}, {1, 0.25f, -1999},
      {1, 0.1f, -3321},  {1, 0, -9999},   {1, 3, 0},       {1, 0.0009765625f, -9999},
      {1, 1e-6f, -9999}, {1, -1, -9999},  {1, NAN, -9999}, {0.25f, 0.5f, -2999},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.scale << " x " << c.volume);
    // The scale goes first: changing it carries the last case's volume over, and the volume set
    // after it replaces that.
    ASSERT_EQ(VxLLSndObjectSetVolumeScale(o, c.scale), 1);
    ASSERT_EQ(VxLLSndObjectSetVolume(o, c.volume), 1);
    EXPECT_EQ(BufferVolume(o), c.hundredths);
    float back = 0;
    ASSERT_EQ(VxLLSndObjectGetVolume(o, &back), 1);
    // Reading back inverts the law from the stored step, so it is not exact. Scale 0.5 with volume
    // 1 stores -999 and returns 2^-0.999 / 0.5, about 1.0007.
    EXPECT_FLOAT_EQ(back, std::exp2(c.hundredths / 1000.0f) / c.scale);
  }
}

TEST_F(LowSound, ChangingTheScaleKeepsTheUnscaledVolume) {
  Put("a.wav", DcWav(100));
  ASSERT_EQ(OpenLow(vxLLSNDMODE_FULL), 1);
  VxLLSndObject* o = nullptr;
  ASSERT_EQ(VxLLSndObjectCreate(vxLLSND_KIND_PLAIN, 0, "a.wav", &o), 1);
  ASSERT_EQ(VxLLSndObjectSetVolume(o, 1.0f), 1);
  ASSERT_EQ(VxLLSndObjectSetVolumeScale(o, 0.5f), 1);
  // The volume stays 1 when the scale drops to 0.5, so the buffer follows the scale without a new
  // SetVolume.
  EXPECT_EQ(BufferVolume(o), -999);
  float v = 0;
  ASSERT_EQ(VxLLSndObjectGetVolume(o, &v), 1);
  EXPECT_FLOAT_EQ(v, std::exp2(-0.999f) * 2);
  EXPECT_EQ(VxLLSndObjectSetVolumeScale(o, 4.0f), 1);  // clamped to 1
  EXPECT_EQ(o->volumeScale, 1.0f);
  EXPECT_EQ(BufferVolume(o), 0);                       // 1.0007 is clamped to 1
  EXPECT_EQ(VxLLSndObjectSetVolumeScale(o, 0.0f), 1);  // clamped to 2^-10
  // The lower limit keeps the inverse finite: 1 / 2^-10 = 1024. A scale of 0 would leave nothing
  // to divide by when the volume is read back.
  EXPECT_EQ(o->volumeScale, 0.0009765625f);
  EXPECT_EQ(o->inverseScale, 1024.0f);
  EXPECT_EQ(BufferVolume(o), -9999);
  // A null result pointer is accepted here, and the call still succeeds.
  EXPECT_EQ(VxLLSndObjectGetVolume(o, nullptr), 1);
}

TEST_F(LowSound, ModeRules) {
  Put("a.wav", DcWav(100));
  const VxVector p{1, 2, 3};
  // The fields are the expected return values per mode. Silent mode accepts the calls without a
  // device, NO3D refuses whatever needs 3D or the primary format, and full mode takes them all.
  // Pan on a 3D object succeeds only in silent mode, which doesn't check the kind.
  struct Case {
    uint32_t mode;
    int created3D, commit, listener, primary, isPlaying, panOn3D;
  };
  const Case cases[] = {
      {vxLLSNDMODE_SILENT, 1, 1, 1, 1, 0, 1},
      {vxLLSNDMODE_NO3D, 0, 0, 0, 0, 1, 0},
      {vxLLSNDMODE_FULL, 1, 1, 1, 1, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    ClearLog();
    ASSERT_EQ(OpenLow(c.mode), 1);
    EXPECT_EQ(VxLLSndGetState()->mode, c.mode);
    VxLLSndObject* plain = nullptr;
    VxLLSndObject* spatial = nullptr;
    ASSERT_EQ(VxLLSndObjectCreate(vxLLSND_KIND_PLAIN, 0, "a.wav", &plain), 1);
    EXPECT_EQ(VxLLSndObjectCreate(vxLLSND_KIND_3D, 0, "a.wav", &spatial), c.created3D);
    EXPECT_EQ(spatial != nullptr, c.created3D == 1);
    EXPECT_TRUE(plat::LogCaptured().empty()) << "refusals in mode 2 are silent";
    EXPECT_EQ(VxLLSndCommit(), c.commit);
    EXPECT_EQ(VxLLSndListenerSetPosition(&p), c.listener);
    EXPECT_EQ(VxLLSndListenerSetDopplerFactor(2), c.listener);
    EXPECT_EQ(VxLLSndSetPrimaryFormat(2, 22050, 16), c.primary);
    EXPECT_EQ(VxLLSndObjectPlay(plain, 1), 1);
    EXPECT_EQ(VxLLSndObjectIsPlaying(plain), c.isPlaying);
    // Changing the frequency takes the vxLLSND_FREQUENCY flag at creation. This object was made
    // with flags 0, and even silent mode refuses it.
    EXPECT_EQ(VxLLSndObjectSetFrequency(plain, 11025), 0) << "no frequency control";
    // A plain object has no position, yet silent mode takes the call as it does pan on a 3D
    // object.
    EXPECT_EQ(VxLLSndObjectSetPosition(plain, &p), c.mode == vxLLSNDMODE_SILENT ? 1 : 0);
    if (spatial) {
      EXPECT_EQ(VxLLSndObjectSetPan(spatial, 100), c.panOn3D);
    }
    uint32_t channels = 0, rate = 0, bits = 0;
    // The format is the same in all three modes; in silent mode, which needs no file, it is a
    // fixed answer that happens to equal this file's.
    ASSERT_EQ(VxLLSndObjectGetFormat(plain, &channels, &rate, &bits), 1);
    EXPECT_EQ(channels, 1u);
    EXPECT_EQ(rate, 22050u);
    EXPECT_EQ(bits, 16u);
    // Destroying clears the caller's pointer. The 3D object is left for the close to release.
    VxLLSndObjectDestroy(&plain);
    EXPECT_EQ(plain, nullptr);
    ASSERT_EQ(VxLLSndSystemClose(), 1);
    // The close puts the state record back to zero, so the next case opens in its own mode.
    EXPECT_EQ(VxLLSndGetState()->opened, 0u);
    EXPECT_EQ(VxLLSndGetState()->mode, 0u);
  }
}

TEST_F(LowSound, SilentModeNeedsNoFile) {
  ASSERT_EQ(OpenLow(vxLLSNDMODE_SILENT), 1);
  EXPECT_EQ(Device(), nullptr);
  VxLLSndObject* o = nullptr;
  // The file does not exist, and still the create succeeds and nothing is logged.
  ASSERT_EQ(VxLLSndObjectCreate(vxLLSND_KIND_PLAIN, vxLLSND_FREQUENCY, "missing.wav", &o), 1);
  EXPECT_EQ(o->flags, vxLLSND_FREQUENCY);
  EXPECT_EQ(VxLLSndObjectSetFrequency(o, 11025), 1);
  EXPECT_EQ(VxLLSndObjectPlay(o, 2), 1);
  // In silent mode a play succeeds but the object never counts as playing, even when looped.
  EXPECT_EQ(VxLLSndObjectIsPlaying(o), 0);
  uint32_t channels = 0, rate = 0, bits = 0;
  ASSERT_EQ(VxLLSndObjectGetFormat(o, &channels, &rate, &bits), 1);
  // One number for the three values: 1 channel, 22050 Hz and 16 bits give 100000 + 220500 + 16 =
  // 320516.
  EXPECT_EQ(channels * 100000 + rate * 10 + bits, 1u * 100000 + 220500 + 16);
  VxLLSndObject* copy = nullptr;
  ASSERT_EQ(VxLLSndObjectDuplicate(o, &copy), 1);
  // The duplicate takes over the creation flags, so its frequency can be changed too.
  EXPECT_EQ(copy->flags, vxLLSND_FREQUENCY);
  EXPECT_TRUE(plat::LogCaptured().empty());
}

TEST_F(LowSound, TheSilentListenerReadsBackWhatWasSet) {
  auto same = [](const VxVector& a, const VxVector& b) {
    return a.x == b.x && a.y == b.y && a.z == b.z;
  };
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);  // a reopen starts from the defaults again
    ASSERT_EQ(OpenLow(vxLLSNDMODE_SILENT), 1);
    // Filled with 7 so that a getter that reports success without writing fails the comparison.
    VxVector p{7, 7, 7}, front{7, 7, 7}, top{7, 7, 7};
    ASSERT_EQ(VxLLSndListenerGetPosition(&p), 1);
    ASSERT_EQ(VxLLSndListenerGetOrientation(&front, &top), 1);
    // Silent mode's own defaults: at the origin, front along z, top along y. The device listener
    // in full mode starts differently, as PositionsAreNegatedInXAndDeferred shows.
    EXPECT_TRUE(same(p, {0, 0, 0}));
    EXPECT_TRUE(same(front, {0, 0, 1}));
    EXPECT_TRUE(same(top, {0, 1, 0}));
    const VxVector at{1, -2, 3}, f{1, 0, 0}, t{0, 0, -1};
    ASSERT_EQ(VxLLSndListenerSetPosition(&at), 1);
    ASSERT_EQ(VxLLSndListenerSetOrientation(&f, &t), 1);
    ASSERT_EQ(VxLLSndListenerGetPosition(&p), 1);
    ASSERT_EQ(VxLLSndListenerGetOrientation(&front, &top), 1);
    EXPECT_TRUE(same(p, at));
    EXPECT_TRUE(same(front, f));
    EXPECT_TRUE(same(top, t));
    ASSERT_EQ(VxLLSndSystemClose(), 1);
  }
  VxVector p{};
  EXPECT_EQ(VxLLSndListenerGetPosition(&p), 0) << "closed";
}

// Time on the null device moves only with the engine timer, so each position and each end below
// can be worked out exactly from the time set.
TEST_F(LowSound, TheNullDevicePlaysByTheEngineClock) {
  Put("shot.wav", DcWav(2205));  // 100 ms
  ASSERT_EQ(OpenLow(vxLLSNDMODE_FULL), 1);
  ASSERT_EQ(plat::SoundDeviceGetBackend(Device()), plat::SoundBackend::Null);
  VxTimerSetTime(1000);
  VxLLSndObject* once = nullptr;
  VxLLSndObject* loop = nullptr;
  ASSERT_EQ(VxLLSndObjectCreate(vxLLSND_KIND_PLAIN, vxLLSND_NOTIFY, "shot.wav", &once), 1);
  ASSERT_EQ(VxLLSndObjectDuplicate(once, &loop), 1);
  std::vector<uint32_t> heard;
  // Point 1 lies at byte 2000, which is frame 1000 of 16-bit mono, about 45 ms in. Point 2 fires
  // when the buffer stops.
  const plat::SoundNotifyPoint points[] = {{2000, 1}, {plat::kSoundNotifyStop, 2}};
  for (VxLLSndObject* o : {once, loop})
    ASSERT_TRUE(plat::SoundBufferSetNotifications(
        Buffer(o), points, 2,
        [](void* u, uint32_t id) { static_cast<std::vector<uint32_t>*>(u)->push_back(id); },
        &heard));
  ASSERT_EQ(VxLLSndObjectPlay(once, 1), 1);
  ASSERT_EQ(VxLLSndObjectPlay(loop, 2), 1);
  VxTimerSetTime(1099);
  EXPECT_EQ(VxLLSndObjectIsPlaying(once), 1);
  uint32_t play = 0;
  ASSERT_TRUE(plat::SoundBufferGetPosition(Buffer(once), &play, nullptr));
  // Positions are in bytes. 99 ms are 99 * 22050 / 1000 = 2182 whole frames, so 4364 bytes.
  EXPECT_EQ(play, 2 * (99 * 22050 / 1000));
  EXPECT_TRUE(heard.empty()) << "delivered by the frame's commit";
  EXPECT_EQ(VxLLSndCommit(), 1);
  // Both buffers have passed byte 2000 once, so the same id comes twice.
  EXPECT_EQ(heard, (std::vector<uint32_t>{1, 1}));
  VxTimerSetTime(1100);
  // The sound is over at exactly 100 ms, and this is seen from the clock without a commit in
  // between.
  EXPECT_EQ(VxLLSndObjectIsPlaying(once), 0);
  EXPECT_EQ(VxLLSndObjectIsPlaying(loop), 1);
  // The loop wraps: 250 ms are 5512.5 frames, two and a half times round.
  VxTimerSetTime(1250);
  ASSERT_TRUE(plat::SoundBufferGetPosition(Buffer(loop), &play, nullptr));
  // 5512 frames less two full passes of 2205 leave 1102 frames, byte 2204.
  EXPECT_EQ(play, 2 * (5512 - 2 * 2205));
  heard.clear();
  EXPECT_EQ(VxLLSndCommit(), 1);
  // Since the last commit the one-shot stopped at 1100, and the loop passed byte 2000 at about
  // 1145 and 1245. The ids come in that order.
  EXPECT_EQ(heard, (std::vector<uint32_t>{2, 1, 1})) << "the one-shot's stop, the loop's passes";
  // A clock set back moves nothing.
  VxTimerSetTime(900);
  ASSERT_TRUE(plat::SoundBufferGetPosition(Buffer(loop), &play, nullptr));
  EXPECT_EQ(play, 2 * (5512 - 2 * 2205));
  EXPECT_EQ(VxLLSndObjectPlay(once, 1), 1) << "an ended one-shot plays again";
}

TEST_F(LowSound, PlayStopAndRewindOnTheLoopback) {
  // A level of 16384 is 16384 / 32768 = 0.5 in the rendered float samples.
  Put("a.wav", DcWav(4000, 16384));
  ASSERT_EQ(OpenLow(vxLLSNDMODE_FULL, plat::SoundBackend::Loopback), 1);
  VxLLSndObject* o = nullptr;
  ASSERT_EQ(VxLLSndObjectCreate(vxLLSND_KIND_PLAIN, 0, "a.wav", &o), 1);
  ASSERT_EQ(VxLLSndObjectPlay(o, 2), 1);
  std::vector<float> mix(2 * 1000);
  ASSERT_TRUE(plat::SoundDeviceRender(Device(), mix.data(), 1000));
  // The mix is interleaved stereo, so this is the left sample of frame 900, late enough to be past
  // the ramp at the start.
  EXPECT_NEAR(mix[2 * 900], 0.5f, 1e-3) << "the file's samples are heard";
  EXPECT_EQ(VxLLSndObjectPlay(o, 1), 0) << "already playing";
  plat::SoundStatus status;
  ASSERT_TRUE(plat::SoundBufferGetStatus(o->buffer, &status));
  EXPECT_TRUE(status.looping) << "the refused play changed nothing";
  uint32_t play = 0;
  ASSERT_TRUE(plat::SoundBufferGetPosition(o->buffer, &play, nullptr));
  // 1000 rendered frames of 16-bit mono are 2000 bytes.
  EXPECT_EQ(play, 2000u);
  ASSERT_EQ(VxLLSndObjectStop(o), 1);
  EXPECT_EQ(VxLLSndObjectIsPlaying(o), 0);
  ASSERT_TRUE(plat::SoundBufferGetPosition(o->buffer, &play, nullptr));
  EXPECT_EQ(play, 0u) << "stop rewinds";
  // After a stop the object accepts a new mode: the loop from before does not carry over into the
  // one-shot.
  ASSERT_EQ(VxLLSndObjectPlay(o, 1), 1);
  ASSERT_TRUE(plat::SoundBufferGetStatus(o->buffer, &status));
  EXPECT_TRUE(status.playing && !status.looping);
}

TEST_F(LowSound, PositionsAreNegatedInXAndDeferred) {
  Put("a.wav", DcWav(100));
  ASSERT_EQ(OpenLow(vxLLSNDMODE_FULL), 1);
  VxVector front{}, top{}, at{};
  // Before anything is set, full mode reports the listener at z = -1 with its front along y and
  // its top along z.
  ASSERT_EQ(VxLLSndListenerGetOrientation(&front, &top), 1);
  EXPECT_EQ(front.y, 1.0f);
  EXPECT_EQ(top.z, 1.0f);
  ASSERT_EQ(VxLLSndListenerGetPosition(&at), 1);
  EXPECT_EQ(at.z, -1.0f);

  VxLLSndObject* o = nullptr;
  ASSERT_EQ(VxLLSndObjectCreate(vxLLSND_KIND_3D, 0, "a.wav", &o), 1);
  // Drops the calls made so far, so that the check for "commit" below sees only the settings in
  // between.
  plat::SoundDeviceTakeCalls(Device());
  const VxVector p{1, 2, 3};
  ASSERT_EQ(VxLLSndObjectSetPosition(o, &p), 1);
  ASSERT_EQ(VxLLSndObjectSetVelocity(o, &p), 1);
  ASSERT_EQ(VxLLSndObjectSetMinDistance(o, 2), 1);
  ASSERT_EQ(VxLLSndObjectSetMaxDistance(o, 50), 1);
  EXPECT_EQ(VxLLSndObjectSetPan(o, 0), 0) << "pan is for plain objects";
  plat::SoundVector v;
  ASSERT_TRUE(plat::SoundBufferGetPosition3D(o->buffer, &v));
  // The device gets {-1, 2, 3} for {1, 2, 3}: only x changes sign, and the velocity is treated the
  // same way.
  EXPECT_EQ(v.x, -1.0f);
  EXPECT_EQ(v.y, 2.0f);
  EXPECT_EQ(v.z, 3.0f);
  ASSERT_TRUE(plat::SoundBufferGetVelocity3D(o->buffer, &v));
  EXPECT_EQ(v.x, -1.0f);

  ASSERT_EQ(VxLLSndListenerSetPosition(&p), 1);
  const VxVector f{1, 0, 0}, t{0, 1, 0};
  ASSERT_EQ(VxLLSndListenerSetOrientation(&f, &t), 1);
  ASSERT_TRUE(plat::SoundListenerGetPosition(Device(), &v));
  EXPECT_EQ(v.x, -1.0f);
  ASSERT_EQ(VxLLSndListenerGetPosition(&at), 1);
  // The getter turns the sign back, so callers read what they set although the device holds -1.
  EXPECT_EQ(at.x, 1.0f);
  EXPECT_EQ(at.y, 2.0f);
  EXPECT_EQ(at.z, 3.0f);
  ASSERT_EQ(VxLLSndListenerGetOrientation(&front, &top), 1);
  EXPECT_EQ(front.x, 1.0f);
  EXPECT_FALSE(CallsHave(plat::SoundDeviceTakeCalls(Device()), "commit")) << "deferred";
  // Positions, velocities and listener changes are sent together here; without this call no commit
  // reaches the device.
  ASSERT_EQ(VxLLSndCommit(), 1);
  EXPECT_TRUE(CallsHave(plat::SoundDeviceTakeCalls(Device()), "commit"));

  // A positional duplicate starts at the origin and commits at once.
  VxLLSndObject* copy = nullptr;
  ASSERT_EQ(VxLLSndObjectDuplicate(o, &copy), 1);
  EXPECT_TRUE(CallsHave(plat::SoundDeviceTakeCalls(Device()), "commit"));
  ASSERT_TRUE(plat::SoundBufferGetPosition3D(copy->buffer, &v));
  // The original sits at {-1, 2, 3} on the device, so zeros show that its position is not copied.
  EXPECT_EQ(v.x, 0.0f);
  EXPECT_EQ(v.z, 0.0f);
  VxLLSndObject* plain = nullptr;
  Put("b.wav", DcWav(100));
  ASSERT_EQ(VxLLSndObjectCreate(vxLLSND_KIND_PLAIN, 0, "b.wav", &plain), 1);
  ASSERT_EQ(VxLLSndObjectDuplicate(plain, &copy), 1);
  // The last commit was taken from the log above, so this covers both the plain create and its
  // duplicate: neither needs one.
  EXPECT_FALSE(CallsHave(plat::SoundDeviceTakeCalls(Device()), "commit"));
}

TEST_F(LowSound, FailedCreatesReportAndLeaveNothing) {
  datakit::WavFormat stereo;
  stereo.channels = 2;
  datakit::WavFormat adpcm;
  adpcm.tag = 2;
  Put("stereo.wav", datakit::WriteWav(stereo, datakit::Bytes(400)));
  Put("adpcm.wav", datakit::WriteWav(adpcm, datakit::Bytes(400)));
  Put("empty.wav", DcWav(0));
  datakit::WavOptions list;
  list.listChunkBeforeData = true;
  Put("list.wav", datakit::WriteWav({}, datakit::Bytes(400), list));
  ASSERT_EQ(OpenLow(vxLLSNDMODE_FULL), 1);
  struct Case {
    const char* file;
    uint32_t kind;
    const char* message;
  };
  // Two stages can fail: a missing file or one with a list chunk before its data does not open,
  // while stereo for kind 2, a format tag of 2 and a file without samples fail at the buffer.
  const Case cases[] = {
      {"missing.wav", 1, "can't open wave file: missing.wav"},
      {"list.wav", 1, "can't open wave file: list.wav"},
      {"stereo.wav", 2, "can't create sound buffer for stereo.wav wave file"},
      {"adpcm.wav", 1, "can't create sound buffer for adpcm.wav wave file"},
      {"empty.wav", 1, "can't create sound buffer for empty.wav wave file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    ClearLog();
    // A junk pointer, never followed: the failed create must overwrite it with null.
    VxLLSndObject* o = reinterpret_cast<VxLLSndObject*>(8);
    EXPECT_EQ(VxLLSndObjectCreate(c.kind, 0, c.file, &o), 0);
    EXPECT_EQ(o, nullptr);
    EXPECT_TRUE(Logged(c.message));
    // The record taken for the failed object is given back each time.
    EXPECT_EQ(VxLLSndGetObjectCount(), 0u);
  }
  // A stereo plain sound is fine.
  VxLLSndObject* o = nullptr;
  EXPECT_EQ(VxLLSndObjectCreate(vxLLSND_KIND_PLAIN, 0, "stereo.wav", &o), 1);
}

TEST_F(LowSound, RecordsStayPutAndAreReused) {
  ASSERT_EQ(OpenLow(vxLLSNDMODE_SILENT), 1);  // table size 200
  std::vector<VxLLSndObject*> objects(450);
  // 450 objects outgrow the table of 200, so it has to grow while earlier pointers are still in
  // use.
  for (auto& o : objects) ASSERT_EQ(VxLLSndObjectCreate(1, 0, "x.wav", &o), 1);
  // Each list entry holds a pointer to a record, so VxListGet returns a pointer to that pointer.
  // Entry i must still name the i-th object made.
  for (size_t i = 0; i < objects.size(); ++i)
    EXPECT_EQ(*static_cast<VxLLSndObject**>(VxListGet(VxLLSndGetState()->objects, uint32_t(i))),
              objects[i]);
  // Kept aside because the destroy clears the entry in `objects`.
  VxLLSndObject* gone = objects[17];
  VxLLSndObjectDestroy(&objects[17]);
  EXPECT_EQ(VxLLSndGetObjectCount(), 449u);
  // The old pointer may still be passed in: the record stays with the table, marked as free.
  EXPECT_EQ(VxLLSndObjectPlay(gone, 1), 0) << "a destroyed object is refused";
  VxLLSndObject* again = nullptr;
  ASSERT_EQ(VxLLSndObjectCreate(1, 0, "x.wav", &again), 1);
  EXPECT_EQ(again, gone);
  // The new object took the freed record, so the live count is back from 449 to 450 and the list
  // has not grown.
  EXPECT_EQ(VxListGetCount(VxLLSndGetState()->objects), 450u);
  VxLLSndObject* none = nullptr;
  // A pointer to null and a null pointer are both refused.
  EXPECT_EQ(VxLLSndObjectDestroy(&none), 0);
  EXPECT_EQ(VxLLSndObjectDestroy(nullptr), 0);
}

}  // namespace
