// The fast WAV reader over files the data kit writes: what it accepts comes back field for
// field and byte for byte; every other layout is refused with its message and leaves nothing
// open.
#include <cstdlib>

#include "engine/core/vxfile.h"
#include "engine/runtime/sound/vxwav.h"
#include "tests/runtime/sound/sound_fixture.h"

namespace {

using datakit::Bytes;
using datakit::WavFormat;
using datakit::WavOptions;

// Byte i is i * 7 + 3 cut to 8 bits: 3, 10, 17 and so on. As 7 is odd, 256 bytes pass before the
// pattern repeats, so a read that starts a byte off or swaps bytes does not compare equal.
Bytes Pattern(size_t n) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = uint8_t(i * 7 + 3);
  return b;
}

using Wav = Sound;

TEST_F(Wav, WrittenFilesReadBackWhole) {
  struct Case {
    const char* what;
    WavFormat format;
    size_t bytes;
    Bytes trailer;
    bool unpadded = false;  // an odd data chunk without its pad byte, as some writers leave it
  };
  const Case cases[] = {
      {"mono 16", {1, 1, 22050, 16}, 2000, {}},
      {"stereo 8, padded", {1, 2, 11025, 8}, 301, {}},
      {"stereo 8, unpadded", {1, 2, 11025, 8}, 301, {}, true},
      {"stereo 16 at the top rate", {1, 2, 200000, 16}, 40000, {}},
      {"no samples", {1, 1, 22050, 16}, 0, {}},
      {"one byte", {1, 1, 8000, 8}, 1, {}},
      {"one byte, unpadded", {1, 1, 8000, 8}, 1, {}, true},
      {"a chunk after the samples", {1, 1, 22050, 16}, 64, {'L', 'I', 'S', 'T', 0, 0, 0, 0}},
      {"a chunk after odd samples", {1, 1, 8000, 8}, 63, {'L', 'I', 'S', 'T', 0, 0, 0, 0}},
      {"a tag the reader does not judge", {3, 1, 48000, 32}, 16, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Bytes samples = Pattern(c.bytes);
    WavOptions o;
    o.trailer = c.trailer;
    Bytes file = datakit::WriteWav(c.format, samples, o);
    // The writer pads an odd chunk with a zero byte, counted in the RIFF size.
    ASSERT_EQ(file.size(), 44 + c.bytes + c.bytes % 2 + c.trailer.size());
    // The RIFF size is stored low byte first and leaves out the 8 bytes of the tag and the size
    // itself: 2000 sample bytes make a file of 2044 and a size of 2036.
    EXPECT_EQ(file[4] | file[5] << 8 | file[6] << 16 | file[7] << 24, int(file.size() - 8));
    if (c.bytes % 2) EXPECT_EQ(file[44 + c.bytes], 0);
    if (c.unpadded) {
      // Drops the pad byte, which sits right after the samples: at offset 345 for 301 of them. The
      // RIFF size must shrink with it. Lowering its low byte alone is enough because neither
      // unpadded case has a low byte of 0 to borrow from: 338 becomes 337, and 38 becomes 37.
      file.erase(file.begin() + 44 + long(c.bytes));
      file[4] = uint8_t(file[4] - 1);
    }
    Put("a.wav", file);

    VxWAVFileReadFastStruct* h = nullptr;
    VxWaveFormat* f = nullptr;
    // Starts at a value that no case expects, so an open that reports success without setting the
    // size fails the comparison.
    uint32_t size = ~0u;
    ASSERT_EQ(VxWAVFileOpenFast("a.wav", &h, &f, &size), 1);
    ASSERT_NE(h, nullptr);
    // The format lies inside the reader's own struct, so f is good only while h is open; all its
    // checks come before the close.
    EXPECT_EQ(f, &h->format);
    EXPECT_EQ(size, c.bytes);
    EXPECT_EQ(f->formatTag, c.format.tag);
    EXPECT_EQ(f->channels, c.format.channels);
    EXPECT_EQ(f->samplesPerSec, c.format.rate);
    EXPECT_EQ(f->bitsPerSample, c.format.bits);
    EXPECT_EQ(f->blockAlign, c.format.channels * c.format.bits / 8);
    EXPECT_EQ(f->avgBytesPerSec, c.format.rate * f->blockAlign);
    EXPECT_EQ(f->extraSize, 0);

    // One byte of room beyond the data, so the oversized request below has a buffer as large as it
    // claims, even in the case with no samples.
    Bytes back(c.bytes + 1);
    uint32_t read = ~0u;
    // A request larger than the data is not cut down to fit: the call succeeds, hands over 0 bytes
    // and uses nothing up, as the full read after it still gets every sample.
    EXPECT_EQ(VxWAVFileRead(h, back.data(), uint32_t(c.bytes) + 1, &read), 1);
    EXPECT_EQ(read, 0u) << "more than the data is a short read";
    ASSERT_EQ(VxWAVFileRead(h, back.data(), uint32_t(c.bytes), &read), 1);
    EXPECT_EQ(read, c.bytes);
    back.resize(c.bytes);
    EXPECT_EQ(back, samples);
    // Where a chunk follows the samples the file has more bytes here, so a count of 0 shows that
    // reading is bounded by the data size and not by the end of the file.
    EXPECT_EQ(VxWAVFileRead(h, back.data(), 1, &read), 1);
    EXPECT_EQ(read, 0u) << "past the data";
    EXPECT_EQ(VxWAVFileClose(&h), 1);
    EXPECT_EQ(h, nullptr);

    VxWaveFormat info{};
    uint32_t offset = 0;
    size = 0;
    // Works from the name alone, after the handle is closed. The file count is taken after this
    // call, so a file left open by either way of reading shows up.
    ASSERT_EQ(VxWAVFileGetInfo("a.wav", &info, &offset, &size), 1);
    EXPECT_EQ(offset, 44u);
    EXPECT_EQ(size, c.bytes);
    EXPECT_EQ(info.samplesPerSec, c.format.rate);
    EXPECT_EQ(VxFileGetCount(), 0);
  }
  EXPECT_FALSE(Logged("invalid"));
}

TEST_F(Wav, OtherLayoutsAreRefused) {
  const Bytes samples = Pattern(100);
  // Builds a file from the default format and the same 100 bytes with just the options that the
  // case changes, so the refusal can be put down to that change.
  auto with = [&](auto change) {
    WavOptions o;
    change(o);
    return datakit::WriteWav({}, samples, o);
  };
  Bytes truncated = datakit::WriteWav({}, samples);
  // One byte less than the 44 byte header.
  truncated.resize(43);
  Bytes cut = datakit::WriteWav({}, samples);
  cut.resize(90);  // RIFF size patched to the cut length, data size still 100
  const uint32_t riff = uint32_t(cut.size() - 8);
  // Writes 82, the 90 bytes less 8, low byte first. With the RIFF size matching the file again,
  // the data size is the one field left that disagrees: it claims 100 bytes where 46 remain.
  for (int i = 0; i < 4; ++i) cut[4 + i] = uint8_t(riff >> (8 * i));
  struct Case {
    const char* what;
    Bytes file;
  };
  const Case cases[] = {
      {"a LIST chunk before data", with([](WavOptions& o) { o.listChunkBeforeData = true; })},
      {"RIFF size one more", with([](WavOptions& o) { o.riffSizeDelta = 1; })},
      {"RIFF size one less", with([](WavOptions& o) { o.riffSizeDelta = -1; })},
      {"an extended format", with([](WavOptions& o) { o.extendedFormat = true; })},
      {"RIFX", with([](WavOptions& o) { o.riff = "RIFX"; })},
      {"not WAVE", with([](WavOptions& o) { o.wave = "AVI "; })},
      {"no fmt", with([](WavOptions& o) { o.fmt = "fact"; })},
      {"no data", with([](WavOptions& o) { o.data = "dat "; })},
      {"data past the end", with([](WavOptions& o) { o.dataSizeOverride = 101; })},
      {"data size at its largest", with([](WavOptions& o) { o.dataSizeOverride = 0xFFFFFFFF; })},
      {"samples cut short", cut},
      {"43 bytes", truncated},
      {"empty", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Without this the message of an earlier case would satisfy the log check of the present one.
    ClearLog();
    Put("bad.wav", c.file);
    // A pointer that is not null and is never followed: finding null afterwards proves that a
    // failed open clears the handle. The 7 in size proves the opposite for the size, which a
    // failed open leaves as it was.
    VxWAVFileReadFastStruct* h = reinterpret_cast<VxWAVFileReadFastStruct*>(1);
    VxWaveFormat* f = nullptr;
    uint32_t size = 7;
    EXPECT_EQ(VxWAVFileOpenFast("bad.wav", &h, &f, &size), 0);
    EXPECT_EQ(h, nullptr);
    EXPECT_EQ(f, nullptr);
    EXPECT_EQ(size, 7u);
    EXPECT_TRUE(Logged("invalid .wav file file bad.wav\nit couldn't be opened in fast mode"));
    EXPECT_EQ(VxWAVFileGetInfo("bad.wav", nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(VxFileGetCount(), 0);
  }
  ClearLog();
  VxWAVFileReadFastStruct* h = nullptr;
  EXPECT_EQ(VxWAVFileOpenFast("missing.wav", &h, nullptr, nullptr), 0);
  EXPECT_TRUE(Logged("can't open .wav file missing.wav"));
  EXPECT_EQ(VxWAVFileOpenFast(nullptr, &h, nullptr, nullptr), 0);
  // The failed opens left h null, so this is a close with nothing to close; it answers 0.
  EXPECT_EQ(VxWAVFileClose(&h), 0);
  EXPECT_EQ(VxWAVFileRead(nullptr, nullptr, 0, nullptr), 0);
}

TEST_F(Wav, PlayableFormats) {
  struct Case {
    WavFormat format;
    int playable;
  };
  // Playable means tag 1, one or two channels, 8 or 16 bits and a rate from 100 to 200000, both
  // ends included. The last two cases have a good tag, channels, rate and bits but a fifth value
  // of 4 and a sixth of 22050, where mono 16-bit sound at 22050 takes 2 bytes a frame and 44100
  // bytes a second.
  const Case cases[] = {
      {{1, 1, 22050, 16}, 1}, {{1, 2, 44100, 8}, 1},     {{1, 2, 100, 16}, 1},
      {{1, 1, 200000, 8}, 1}, {{1, 1, 99, 16}, 0},       {{1, 1, 200001, 16}, 0},
      {{2, 1, 22050, 16}, 0}, {{1, 3, 22050, 16}, 0},    {{1, 0, 22050, 16}, 0},
      {{1, 1, 22050, 24}, 0}, {{1, 1, 22050, 16, 4}, 0}, {{1, 1, 22050, 16, 2, 22050}, 0},
  };
  for (const Case& c : cases) {
    Put("p.wav", datakit::WriteWav(c.format, Pattern(16)));
    VxWaveFormat f{};
    // Reading the header has to succeed for the unplayable formats too: the reader checks the
    // layout, and judging the format is a separate call.
    ASSERT_EQ(VxWAVFileGetInfo("p.wav", &f, nullptr, nullptr), 1);
    EXPECT_EQ(VxWAVFormatIsPlayable(&f), c.playable)
        << c.format.tag << " " << c.format.channels << " " << c.format.rate << " " << c.format.bits;
  }
}

// A plain test without the fixture, since the headers are parsed straight from memory and no
// folder or search path is needed.
TEST(WavWriter, DemoSoundsAreCanonicalMono16) {
  for (const Bytes& b :
       {datakit::DemoEngineHumWav(), datakit::DemoSplashWav(), datakit::DemoClickWav()}) {
    VxWaveFormat f{};
    uint32_t size = 0;
    ASSERT_GE(b.size(), 44u);
    ASSERT_EQ(VxWAVParseHeader(b.data(), int64_t(b.size()), &f, &size), 1);
    EXPECT_EQ(VxWAVFormatIsPlayable(&f), 1);
    EXPECT_EQ(f.channels, 1);
    // Everything after the 44 byte header is samples, so there is neither a trailing chunk nor a
    // pad byte.
    EXPECT_EQ(size, b.size() - 44);
    EXPECT_GT(size, 0u);
  }
  // The hum loops: its last sample leads back into its first.
  const Bytes hum = datakit::DemoEngineHumWav();
  // Samples are stored low byte first, and the cast brings back the sign: bytes 255 and 255 give
  // 65535, which becomes -1.
  const int16_t first = int16_t(hum[44] | hum[45] << 8);
  const int16_t last = int16_t(hum[hum.size() - 2] | hum[hum.size() - 1] << 8);
  // The difference is taken as int, so samples at opposite extremes cannot overflow it. A large
  // step here would be heard as a click at each turn of the loop.
  EXPECT_LT(std::abs(first - last), 1500);
}

}  // namespace
