// The WAV reader: datakit files read back field by field, and the result codes of files it
// must refuse. Sizes that claim more than the file holds are cut to what it holds.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/tempfolder.h"
#include "tools/datakit/imagewriters.h"
#include "tools/datakit/wavwriter.h"
#include "v5/usex/v5wave.h"

namespace {

// Each file case turns a WavDesc into bytes, writes them to a numbered file in a temporary folder,
// and takes that file through the reader in a fixed order: open, start of the data, reads, close.
// The open hands back the file, its format and the RIFF chunk; that chunk goes into every start of
// the data, and the data chunk then carries the count of bytes still to read. Refused files stop
// at the open or at the start, and the tables name the result expected at each step. The PCM tests
// at the end need no file: they build a format in memory and put it to V5WaveIsPcm.
class Wave : public ::testing::Test {
 protected:
  ~Wave() override {
    std::error_code ec;
    std::filesystem::remove_all(folder_, ec);
  }
  std::string Write(const datakit::WavBytes& bytes) {
    // The counter gives each call its own name, so no case reads a file left by an earlier one.
    const std::string path = folder_ + "/t" + std::to_string(n_++) + ".wav";
    EXPECT_TRUE(datakit::WriteFileBytes(path, bytes));
    return path;
  }
  std::string folder_ = MakeTempFolder("wave");
  int n_ = 0;
};

datakit::WavBytes Ramp(size_t n) {
  datakit::WavBytes b(n);
  // The step of 7 is odd, so values repeat only after 256 bytes (1, 8, 15, 22, ...) and a read
  // that starts a few bytes off does not match.
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(i * 7 + 1);
  return b;
}

TEST_F(Wave, WrittenFilesReadBack) {
  struct Case {
    const char* name;
    datakit::WavDesc desc;
  };
  datakit::WavDesc stereo;
  stereo.channels = 2;
  stereo.rate = 44100;
  stereo.data = Ramp(4000);
  datakit::WavDesc adpcm;  // a tag with extra bytes, and an odd chunk before the data
  adpcm.formatTag = 2;
  adpcm.bits = 4;
  adpcm.blockAlign = 256;
  adpcm.extra = {1, 2, 3, 4};
  // Five bytes are an odd length, so a pad byte follows them; a walk that forgot it would look for
  // the data header one byte early.
  adpcm.chunksBeforeData = {{"LIST", Ramp(5)}};
  adpcm.data = Ramp(999);
  datakit::WavDesc empty;
  empty.bits = 8;
  const Case cases[] = {{"stereo", stereo}, {"extra and padding", adpcm}, {"no samples", empty}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = Write(datakit::WavFile(c.desc));
    V5WaveFile* file = nullptr;
    V5WaveFormat* format = nullptr;
    V5WaveChunk riff, data;
    ASSERT_EQ(V5WaveOpenFile(path.c_str(), &file, &format, &riff), 0);
    EXPECT_EQ(format->formatTag, c.desc.formatTag);
    EXPECT_EQ(format->channels, c.desc.channels);
    EXPECT_EQ(format->samplesPerSec, c.desc.rate);
    EXPECT_EQ(format->bitsPerSample, c.desc.bits);
    // A negative blockAlign means the description leaves it to be derived: the 16-bit stereo case
    // gives 2 * 16 / 8 = 4 bytes a frame, and so 44100 * 4 = 176400 bytes a second.
    const uint32_t align =
        c.desc.blockAlign >= 0 ? c.desc.blockAlign : c.desc.channels * c.desc.bits / 8;
    EXPECT_EQ(format->blockAlign, align);
    EXPECT_EQ(format->avgBytesPerSec, c.desc.rate * align);
    ASSERT_EQ(format->extraSize, c.desc.extra.size());
    EXPECT_EQ(std::vector<uint8_t>(format->Extra(), format->Extra() + format->extraSize),
              c.desc.extra);
    ASSERT_EQ(V5WaveStartDataRead(file, &data, riff), 0);
    ASSERT_EQ(data.size, c.desc.data.size());
    // In two reads, the second asking for more than is left.
    std::vector<uint8_t> got(c.desc.data.size() + 10);
    uint32_t n1 = 0, n2 = 0;
    // For 4000 bytes the first read takes 1333 and the second gets the remaining 2667. The buffer
    // has only 10 bytes to spare, so the second read has to stop at data.size and not at the
    // 100000 asked for.
    const uint32_t first = static_cast<uint32_t>(c.desc.data.size() / 3);
    ASSERT_EQ(V5WaveReadFile(file, first, got.data(), &data, &n1), 0);
    ASSERT_EQ(V5WaveReadFile(file, 100000, got.data() + n1, &data, &n2), 0);
    EXPECT_EQ(n1, first);
    EXPECT_EQ(data.size, 0u);
    got.resize(n1 + n2);
    EXPECT_EQ(got, c.desc.data);
    // A restart reads from the start again.
    ASSERT_EQ(V5WaveStartDataRead(file, &data, riff), 0);
    EXPECT_EQ(data.size, c.desc.data.size());
    V5WaveCloseReadFile(&file, &format);
    EXPECT_EQ(file, nullptr);
    EXPECT_EQ(format, nullptr);
  }
}

TEST_F(Wave, BadFilesGiveTheirResultCodes) {
  struct Case {
    const char* name;
    datakit::WavBytes bytes;
    V5Result open;
    V5Result start;  // when open succeeds
    uint32_t dataSize;
  };
  datakit::WavDesc base;
  base.data = Ramp(100);
  auto with = [&](auto edit) {
    datakit::WavDesc d = base;
    edit(d);
    return datakit::WavFile(d);
  };
  datakit::WavBytes notRiff = datakit::WavFile(base);
  notRiff[3] = 'X';
  datakit::WavBytes notWave = datakit::WavFile(base);
  notWave[8] = 'A';
  datakit::WavBytes cut = datakit::WavFile(base);
  // The 12-byte RIFF header and the 8-byte chunk header leave 10 of the format's 16 bytes.
  cut.resize(30);  // inside the format chunk
  // A size of 14 is below the 16 bytes of the basic format. A size of 19 holds those 16, the
  // 2-byte extra size and just one of the two extra bytes it announces. A file without data still
  // opens, since its format is whole, and fails only at the start with -1.
  const Case cases[] = {
      {"empty file", {}, V5_WAVE_E_NOTWAVE, 0, 0},
      {"not RIFF", notRiff, V5_WAVE_E_NOTWAVE, 0, 0},
      {"not WAVE", notWave, V5_WAVE_E_NOTWAVE, 0, 0},
      {"short fmt", with([](auto& d) { d.fmtSizeOverride = 14; }), V5_WAVE_E_NOTWAVE, 0, 0},
      {"cut in fmt", cut, V5_WAVE_E_NOTWAVE, 0, 0},
      {"extra past fmt", with([](auto& d) {
         d.formatTag = 3;
         d.extra = {1, 2};
         d.fmtSizeOverride = 19;
       }),
       V5_WAVE_E_NOTWAVE, 0, 0},
      {"no data", with([](auto& d) { d.noData = true; }), 0, -1, 0},
      {"data past the end", with([](auto& d) { d.dataSizeOverride = 0x7FFFFFF0; }), 0, 0, 100},
      {"odd chunk before data", with([](auto& d) {
         d.chunksBeforeData = {{"junk", Ramp(3)}};
       }),
       0, 0, 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = Write(c.bytes);
    V5WaveFile* file = nullptr;
    V5WaveFormat* format = nullptr;
    V5WaveChunk riff, data;
    ASSERT_EQ(V5WaveOpenFile(path.c_str(), &file, &format, &riff), c.open);
    // A failed open leaves both pointers null, so there is nothing to close.
    if (c.open != 0) {
      EXPECT_EQ(file, nullptr);
      EXPECT_EQ(format, nullptr);
      continue;
    }
    EXPECT_EQ(V5WaveStartDataRead(file, &data, riff), c.start);
    if (c.start == 0) {
      EXPECT_EQ(data.size, c.dataSize);
    }
    V5WaveCloseReadFile(&file, &format);
  }
  V5WaveFile* file = nullptr;
  V5WaveFormat* format = nullptr;
  V5WaveChunk riff;
  EXPECT_EQ(V5WaveOpenFile((folder_ + "/missing.wav").c_str(), &file, &format, &riff),
            V5_WAVE_E_CANTOPEN);
  // Linux lets a directory be opened for reading, so this pins that a folder counts as a file that
  // can't be opened, not as one that isn't a WAVE.
  EXPECT_EQ(V5WaveOpenFile(folder_.c_str(), &file, &format, &riff), V5_WAVE_E_CANTOPEN);
}

// A chunk whose size field points far past the end ends the walk without finding "data".
TEST_F(Wave, AChunkSizePastTheEndEndsTheWalk) {
  datakit::WavDesc d;
  d.chunksBeforeData = {{"junk", Ramp(4)}};
  d.data = Ramp(10);
  datakit::WavBytes bytes = datakit::WavFile(d);
  const size_t junk = 12 + 24;  // RIFF header, then the 24-byte "fmt " chunk
  ASSERT_EQ(std::memcmp(&bytes[junk], "junk", 4), 0);
  // The size is little-endian, so setting its lowest and highest bytes turns 4 into 0x7F0000F0.
  // The real data chunk still follows, but the walk steps over it. The format comes earlier, so
  // the open succeeds.
  bytes[junk + 4] = 0xF0;
  bytes[junk + 7] = 0x7F;
  const std::string path = Write(bytes);
  V5WaveFile* file = nullptr;
  V5WaveFormat* format = nullptr;
  V5WaveChunk riff, data;
  ASSERT_EQ(V5WaveOpenFile(path.c_str(), &file, &format, &riff), 0);
  EXPECT_EQ(V5WaveStartDataRead(file, &data, riff), -1);
  V5WaveCloseReadFile(&file, &format);
}

}  // namespace

namespace {

// A format with the extensible form's 22 extra bytes right behind it, as the reader keeps it.
struct Extensible {
  V5WaveFormat f;
  // Bytes need no alignment, so no gap can come between the format and this array, where Extra()
  // looks for it.
  uint8_t extra[22];
};

Extensible PcmExtensible() {
  Extensible e{};
  e.f.formatTag = 0xFFFE;
  e.f.channels = 2;
  e.f.samplesPerSec = 22050;
  e.f.bitsPerSample = 16;
  e.f.blockAlign = 4;
  e.f.avgBytesPerSec = 88200;
  e.f.extraSize = 22;
  // Byte 0 holds the valid bits and the last 16 bytes, from offset 6, the sub-format id; the tests
  // below patch these places by index.
  const uint8_t tail[22] = {16,   0,    3,    0,    0,    0,    0x01, 0x00, 0x00, 0x00, 0x00,
                            0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
  std::memcpy(e.extra, tail, sizeof tail);
  return e;
}

// The sub-format id is compared whole: a change in any of its 16 bytes is not PCM.
TEST(WaveFormat, OnlyPlainPcmOrItsExtensibleFormIsPcm) {
  Extensible e = PcmExtensible();
  EXPECT_TRUE(V5WaveIsPcm(e.f));
  for (size_t i = 0; i < 16; ++i) {
    SCOPED_TRACE(i);
    // A fresh copy each round keeps one changed byte from hiding whether the next is compared.
    Extensible changed = PcmExtensible();
    changed.extra[6 + i] ^= 0x01;
    EXPECT_FALSE(V5WaveIsPcm(changed.f));
  }
  // Each row starts from the valid extensible format with 16-bit samples. Tag 3 is refused
  // although the PCM id still stands behind it, 21 extra bytes are one short of the full form, and
  // 12 valid bits fit in 16 while 17 do not.
  struct Case {
    const char* what;
    uint16_t tag, extraSize, validBits;
    bool pcm;
  } cases[] = {
      {"plain", 1, 0, 16, true},
      {"float", 3, 22, 16, false},
      {"extra short", 0xFFFE, 21, 16, false},
      {"fewer valid bits", 0xFFFE, 22, 12, true},
      {"more valid bits", 0xFFFE, 22, 17, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Extensible x = PcmExtensible();
    x.f.formatTag = c.tag;
    x.f.extraSize = c.extraSize;
    x.extra[0] = uint8_t(c.validBits);
    EXPECT_EQ(V5WaveIsPcm(x.f), c.pcm);
  }
}

}  // namespace
