// Background sound: the mode rules, the name limit, and the streaming mode on the loopback
// device, where a track shorter than the ring must come out as one gapless loop.
#include <string>

#include "tests/runtime/sound/sound_fixture.h"

namespace {

using Background = Sound;

TEST_F(Background, ModeRules) {
  struct Case {
    uint32_t low, mode;
    int thread, openMissing;
    const char* message;
  };
  const Case cases[] = {
      {vxLLSNDMODE_FULL, vxBKSNDMODE_NONE, 0, 0,
       "no VxBkSnd calls allowed in vxBKSNDMODE_NONE mode"},
      {vxLLSNDMODE_FULL, vxBKSNDMODE_SILENT, 0, 1, nullptr},
      {vxLLSNDMODE_FULL, 7, 0, 1, nullptr},
      // No thread while the low-level sound is silent: the commands return at once.
      {vxLLSNDMODE_SILENT, vxBKSNDMODE_STREAM, 0, 1, nullptr},
      {vxLLSNDMODE_FULL, vxBKSNDMODE_STREAM, 1, 0, "can't open track 'missing.wav'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.low << "/" << c.mode);
    ClearLog();
    ASSERT_EQ(OpenLow(c.low), 1);
    ASSERT_EQ(VxBkSndSystemOpen(c.mode), 1);
    EXPECT_EQ(VxBkSndHasThread(), c.thread);
    EXPECT_EQ(VxBkSndOpenTrack("missing.wav"), c.openMissing);
    VxBkSndPlay();
    VxBkSndStop();
    VxBkSndCloseTrack();
    if (c.message) {
      EXPECT_TRUE(Logged(c.message));
    } else {
      EXPECT_TRUE(plat::LogCaptured().empty());
    }
    ASSERT_EQ(VxBkSndSystemClose(), 1);
    ASSERT_EQ(VxLLSndSystemClose(), 1);
  }
}

TEST_F(Background, LongNamesAreRefusedBeforeTheThreadIsAsked) {
  ASSERT_EQ(OpenLow(vxLLSNDMODE_FULL), 1);
  ASSERT_EQ(VxBkSndSystemOpen(vxBKSNDMODE_STREAM), 1);
  const std::string n259(259, 'a'), n260(260, 'b');
  EXPECT_EQ(VxBkSndOpenTrack(n260.c_str()), 0);
  EXPECT_FALSE(Logged("can't open track '"));
  EXPECT_EQ(VxBkSndOpenTrack(nullptr), 0);
  EXPECT_EQ(VxBkSndOpenTrack(n259.c_str()), 0);
  EXPECT_TRUE(Logged("can't open track '" + n259 + "'")) << "259 characters reach the thread";
}

TEST_F(Background, TracksTheFastReaderRefusesDoNotOpen) {
  datakit::WavOptions list;
  list.listChunkBeforeData = true;
  Put("list.wav", datakit::WriteWav({}, datakit::Bytes(4000), list));
  Put("empty.wav", DcWav(0));
  datakit::WavFormat adpcm;
  adpcm.tag = 2;
  Put("adpcm.wav", datakit::WriteWav(adpcm, datakit::Bytes(4000)));
  ASSERT_EQ(OpenLow(vxLLSNDMODE_FULL), 1);
  ASSERT_EQ(VxBkSndSystemOpen(vxBKSNDMODE_STREAM), 1);
  for (const char* name : {"list.wav", "empty.wav", "adpcm.wav"}) {
    SCOPED_TRACE(name);
    plat::SoundDeviceTakeCalls(Device());
    EXPECT_EQ(VxBkSndOpenTrack(name), 0);
    EXPECT_TRUE(Logged(std::string("can't open track '") + name + "'"));
    for (const auto& call : plat::SoundDeviceTakeCalls(Device()))
      EXPECT_EQ(call.find("create"), std::string::npos) << "no buffer is made";
  }
  Put("ok.wav", DcWav(3000));
  EXPECT_EQ(VxBkSndOpenTrack("ok.wav"), 1);
  EXPECT_EQ(VxBkSndOpenTrack("ok.wav"), 1);  // the first track is closed, not left behind
  VxBkSndPlay();
  VxBkSndStop();
  VxBkSndCloseTrack();
  VxBkSndCloseTrack();
  std::vector<std::string> calls = plat::SoundDeviceTakeCalls(Device());
  int creates = 0, destroys = 0;
  for (const auto& call : calls) {
    creates += call.rfind("create", 0) == 0;
    destroys += call.rfind("destroy", 0) == 0;
  }
  EXPECT_EQ(creates, 2);
  EXPECT_EQ(destroys, 2);
}

TEST_F(Background, AShortTrackLoopsWithoutAGap) {
  // 5000 frames in pieces of 500 at levels 1000, 2000, ... 10000; the ring holds 8 x 5512.
  constexpr uint32_t kPiece = 500, kPieces = 10, kFrames = kPiece * kPieces;
  std::vector<int16_t> samples(kFrames);
  for (uint32_t i = 0; i < kFrames; ++i) samples[i] = int16_t(1000 * (i / kPiece + 1));
  Put("loop.wav", datakit::WriteWav16(1, 22050, samples));
  ASSERT_EQ(OpenLow(vxLLSNDMODE_FULL, plat::SoundBackend::Loopback), 1);
  ASSERT_EQ(VxBkSndSystemOpen(vxBKSNDMODE_STREAM), 1);
  ASSERT_EQ(VxBkSndOpenTrack("loop.wav"), 1);
  VxBkSndPlay();
  constexpr uint32_t kSegment = 22050 / 4;          // frames of one segment (mono 16 bits)
  constexpr uint32_t kLaps = 3 * vxBKSND_SEGMENTS;  // three times round the ring
  std::vector<float> slice(2 * kSegment);
  uint32_t played = 0, checked = 0, wrong = 0;
  for (uint32_t s = 0; s < kLaps; ++s) {
    ASSERT_TRUE(plat::SoundDeviceRender(Device(), slice.data(), kSegment));
    VxBkSndWaitIdle();
    for (uint32_t f = 0; f < kSegment; ++f, ++played) {
      const uint32_t at = played % kFrames % kPiece;
      // Skipped: the start ramp, the slice each refill lands in, the steps between pieces.
      if (f < 128 || at < 20 || at > kPiece - 20) continue;
      const float want = float(1000 * (played % kFrames / kPiece + 1)) / 32768.0f;
      ++checked;
      if (std::abs(slice[2 * f] - want) > 2e-3f || std::abs(slice[2 * f + 1] - want) > 2e-3f) {
        if (wrong++ < 5)
          ADD_FAILURE() << "frame " << played << ": " << slice[2 * f] << " want " << want;
      }
    }
  }
  EXPECT_GT(checked, 90000u);
  EXPECT_EQ(wrong, 0u);
  VxBkSndStop();
  VxBkSndCloseTrack();
}

TEST_F(Background, ATrackWithAStrayByteLoopsOnWholeFrames) {
  // 1000 frames of distinct values and one byte after the last: every loop must start on
  // frame 0 again, also where a loop ends inside a refilled segment.
  constexpr uint32_t kFrames = 1000;
  datakit::Bytes data;
  for (uint32_t i = 0; i < kFrames; ++i) {
    const uint16_t v = uint16_t(int16_t(i * 29 + 100));
    data.push_back(uint8_t(v));
    data.push_back(uint8_t(v >> 8));
  }
  data.push_back(0x55);
  Put("stray.wav", datakit::WriteWav({}, data));
  ASSERT_EQ(OpenLow(vxLLSNDMODE_FULL, plat::SoundBackend::Loopback), 1);
  ASSERT_EQ(VxBkSndSystemOpen(vxBKSNDMODE_STREAM), 1);
  ASSERT_EQ(VxBkSndOpenTrack("stray.wav"), 1);
  VxBkSndWaitIdle();
  plat::SoundBuffer* ring = VxBkSndGetTrackBuffer();
  ASSERT_NE(ring, nullptr);
  uint32_t bytes = 0;
  ASSERT_TRUE(plat::SoundBufferGetFormat(ring, nullptr, &bytes));
  const uint32_t segment = bytes / 2 / vxBKSND_SEGMENTS;  // frames
  ASSERT_EQ(segment, 5512u);
  uint32_t wrong = 0;
  // Frames [first, first + count) of the ring hold stream frames from `stream` on.
  auto check = [&](uint32_t first, uint32_t count, uint64_t stream) {
    plat::SoundLock lock;
    ASSERT_TRUE(plat::SoundBufferLock(ring, 0, bytes, &lock));
    for (uint32_t f = 0; f < count; ++f) {
      const uint8_t* p = lock.part1 + 2 * (first + f);
      const int16_t got = int16_t(uint16_t(p[0] | p[1] << 8));
      const int16_t want = int16_t((stream + f) % kFrames * 29 + 100);
      if (got != want && wrong++ < 5)
        ADD_FAILURE() << "stream frame " << stream + f << ": " << got << " want " << want;
    }
    ASSERT_TRUE(plat::SoundBufferUnlock(ring, lock));
  };
  check(0, vxBKSND_SEGMENTS * segment, 0);
  VxBkSndPlay();
  std::vector<float> mix(2 * segment);
  for (uint32_t s = 0; s < 3 * vxBKSND_SEGMENTS && !wrong; ++s) {
    ASSERT_TRUE(plat::SoundDeviceRender(Device(), mix.data(), segment));
    VxBkSndWaitIdle();
    // The segment just played holds the next piece of the stream.
    check(s % vxBKSND_SEGMENTS * segment, segment, uint64_t(vxBKSND_SEGMENTS + s) * segment);
  }
  EXPECT_EQ(wrong, 0u);
  VxBkSndStop();
  VxBkSndCloseTrack();
}

}  // namespace
