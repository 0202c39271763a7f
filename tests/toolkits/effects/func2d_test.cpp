// 2D function tables: samples from a 24-bit image, the ".2df" cache and its time rule, bad
// caches refused, and the lookup.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/core/vxcommon.h"
#include "engine/core/vxmem.h"
#include "engine/core/vxpath.h"
#include "engine/core/vxstream.h"
#include "engine/core/vxzip.h"
#include "engine/graphics/vximage.h"
#include "engine/toolkits/effects/vx2dfunc.h"
#include "platform/files.h"
#include "platform/log.h"
#include "platform/system.h"
#include "tests/support/tempfolder.h"
#include "tools/datakit/funcwriter.h"
#include "tools/datakit/imagewriters.h"
#include "tools/datakit/zipwriter.h"

namespace {

namespace fs = std::filesystem;

// A width x height 24-bit bitmap whose column c is marked (white) in row marks[c] (-1: none).
datakit::Bytes MarkedBmp(uint32_t height, const std::vector<int>& marks) {
  // The picture is one pixel wide per mark and starts black. Row 0 is the top, and a pixel's three
  // bytes begin at (row * w + column) * 3: with marks {0, 1, 4, -1}, column 2 is marked at pixel 4
  // * 4 + 2 = 18, bytes 54 to 56.
  uint32_t w = uint32_t(marks.size());
  datakit::Bytes px(size_t(w) * height * 3, 0);
  for (uint32_t c = 0; c < w; ++c)
    if (marks[c] >= 0)
      for (int k = 0; k < 3; ++k) px[(size_t(marks[c]) * w + c) * 3 + k] = 0xFF;
  return datakit::WriteBmp24(w, height, px);
}

// Copies count + 1 floats, because a table holds its last sample once more after the end. A null
// table gives an empty vector, so a comparison fails instead of crashing.
std::vector<float> Values(const Vx2DFunc* t) {
  return t ? std::vector<float>(t->values, t->values + t->count + 1) : std::vector<float>{};
}

// Each test gets its own temporary folder on the engine's search path, with both cache-folder
// variables unset, so a cache goes beside its image unless the test sets one of them itself.
class Func2D : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* v : {"BRX2_HOME", "XDG_DATA_HOME"}) {
      const char* old = std::getenv(v);
      // The value is copied before unsetenv, which may invalidate the pointer from getenv. The
      // flag keeps an unset variable apart from one set to an empty string.
      saved_.push_back({v, old ? old : "", old != nullptr});
      unsetenv(v);
    }
    ASSERT_EQ(VxCommonOpen(nullptr), 1);
    ASSERT_EQ(VxImageSystemOpen(), 1);
    // The baseline is taken after the core and image systems open and before the function system
    // does, so TearDown can compare once that system alone has closed.
    units_ = VxMemGetUnitCount();
    ASSERT_EQ(Vx2DFuncSystemOpen(), 1);
    dir_ = MakeTempFolder("func2d");
    ASSERT_FALSE(dir_.empty());
    plat::PathCacheClear();
    ASSERT_EQ(VxPathAdd(plat::SystemToEnginePath(dir_).c_str(), vxPATH_APPEND_LAST), 1);
    plat::LogCaptureBegin();
  }
  void TearDown() override {
    // The log is printed before the capture ends, while its messages can still be read.
    if (HasFailure())
      for (const auto& m : plat::LogCaptured()) std::printf("log: %s\n", m.c_str());
    plat::LogCaptureEnd();
    VxPathRemove(plat::SystemToEnginePath(dir_).c_str());
    // Closing runs in the reverse order of opening. The heap is compared between the closes, at
    // the same point where the baseline was taken; a table a test forgot to release would show
    // here.
    Vx2DFuncSystemClose();
    EXPECT_EQ(VxMemGetUnitCount(), units_) << "heap units leaked";
    VxImageSystemClose();
    VxCommonClose();
    // With an error code the removal reports failure without throwing, so the environment below is
    // still restored.
    std::error_code ec;
    fs::remove_all(dir_, ec);
    for (const auto& s : saved_) {
      if (s.set)
        setenv(s.name, s.value.c_str(), 1);
      else
        unsetenv(s.name);
    }
  }

  // Writes into the test's folder and returns the engine's form of the path. The path cache is
  // cleared so that a lookup kept from before the write cannot answer for the new file. The check
  // is an EXPECT because an ASSERT needs a function returning void.
  std::string Put(const std::string& name, const datakit::Bytes& bytes) {
    EXPECT_TRUE(datakit::WriteFileBytes(dir_ + "/" + name, bytes));
    plat::PathCacheClear();
    return plat::SystemToEnginePath(dir_ + "/" + name);
  }
  // Sets a file's last write time to a fixed whole second plus delta.
  void Stamp(const std::string& name, int delta) {
    // The base lies a day back, so a cache the loader writes during the test is newer than a
    // stamped image. Nanoseconds are zero, which lets two files stamped with the same second
    // compare as equal in age.
    time_t t = time(nullptr) - 86400 + delta;
    struct timespec times[2] = {{t, 0}, {t, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, (dir_ + "/" + name).c_str(), times, 0), 0);
  }
  // A file that cannot be opened reads as empty, so comparing it with expected bytes fails
  // cleanly.
  datakit::Bytes Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return datakit::Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  static bool Logged(const std::string& text) {
    for (const auto& m : plat::LogCaptured())
      if (m.find(text) != std::string::npos) return true;
    return false;
  }

  struct Saved {
    const char* name;
    std::string value;
    bool set;
  };
  // Filled in SetUp and replayed by TearDown.
  std::vector<Saved> saved_;
  std::string dir_;
  uint32_t units_ = 0;
};

// A column's value is (height - 1 - row) / (height - 1) for its highest mark: in 5 rows, a mark in
// row 1 gives 3 / 4 = 0.75. A bottom mark and an unmarked column both give 0. With one row the
// divisor would be 0, so that case has its own rule. Expected lists end with the last sample
// repeated.
TEST_F(Func2D, ImageColumnsGiveTheHeightOfTheirTopMark) {
  const struct {
    uint32_t height;
    std::vector<int> marks;
    std::vector<float> values;
  } cases[] = {
      {5, {0, 1, 4, -1}, {1.0f, 0.75f, 0.0f, 0.0f, 0.0f}},
      {3, {2, 1, 0}, {0.0f, 0.5f, 1.0f, 1.0f}},
      {1, {0, -1}, {1.0f, 0.0f, 0.0f}},  // one row: a mark is the top
      {4, {-1}, {0.0f, 0.0f}},
  };
  for (const auto& c : cases) {
    std::string image = Put("curve.bmp", MarkedBmp(c.height, c.marks));
    Vx2DFunc* t = Vx2DFuncFromImage(image.c_str());
    ASSERT_NE(t, nullptr) << c.height;
    EXPECT_EQ(t->count, c.marks.size());
    EXPECT_EQ(Values(t), c.values) << c.height;
    Vx2DFuncRelease(t);
  }
  // A mark lower in a column does not hide the one above it.
  datakit::Bytes px(1 * 4 * 3, 0);
  // In a picture one pixel wide, row r starts at byte 3 * r. A single non-zero byte is enough to
  // make a mark, so it need not be white. Row 1 of 4 gives (3 - 1) / 3, while row 3 alone would
  // give 0.
  px[1 * 3] = px[3 * 3] = 0x80;  // rows 1 and 3, first byte only
  Vx2DFunc* t = Vx2DFuncFromImage(Put("two.bmp", datakit::WriteBmp24(1, 4, px)).c_str());
  ASSERT_NE(t, nullptr);
  EXPECT_FLOAT_EQ(t->values[0], 2.0f / 3.0f);
  Vx2DFuncRelease(t);
}

// Two kinds of refusal are told apart by their messages: a readable bitmap of the wrong depth, and
// bytes that stop right after the bitmap signature.
TEST_F(Func2D, ImagesThatCannotBeSampledAreRefused) {
  std::vector<uint32_t> palette = {0, 0xFFFFFF};
  const struct {
    std::string name;
    datakit::Bytes bytes;
    const char* message;
  } cases[] = {
      {"pal.bmp", datakit::WriteBmp8(2, 2, palette, {0, 1, 1, 0}), "Image should be 24 bpp"},
      {"junk.bmp", {'B', 'M', 1, 2}, "Cant read image from stream"},
  };
  for (const auto& c : cases) {
    // Capturing starts afresh for each case, so a message from the case before cannot satisfy the
    // check.
    plat::LogCaptureBegin();
    EXPECT_EQ(Vx2DFuncFromImage(Put(c.name, c.bytes).c_str()), nullptr) << c.name;
    EXPECT_TRUE(Logged(c.message)) << c.name;
  }
  EXPECT_EQ(Vx2DFuncFromImage("missing.bmp"), nullptr);
  EXPECT_TRUE(Logged("cant open missing.bmp"));
}

// Vector equality treats -0.0 and 0.0 as equal, so for the third table it is the byte comparison
// of the written copy that would notice a lost sign.
TEST_F(Func2D, TheCacheRoundTrips) {
  const std::vector<std::vector<float>> tables = {
      {0.25f},
      {1.0f, 0.75f, 0.0f, 0.0f},
      {-0.0f, 1.0f, 0.0f, 1.0f, 0.5f},  // both ends of 0..1 are heights
  };
  for (const auto& samples : tables) {
    std::string name = Put("t.2df", datakit::Write2df(samples));
    Vx2DFunc* t = Vx2DFuncReadCache(name.c_str());
    ASSERT_NE(t, nullptr);
    // The repeated last sample exists in memory but not in the file: {0.25} loads as {0.25, 0.25}
    // and is written back as one sample.
    std::vector<float> expected = samples;
    expected.push_back(samples.back());
    EXPECT_EQ(Values(t), expected);
    // Written back, the file is the writer's byte for byte.
    std::string copy = plat::SystemToEnginePath(dir_ + "/copy.2df");
    ASSERT_EQ(Vx2DFuncWriteCache(t, copy.c_str()), 1);
    EXPECT_EQ(Read(dir_ + "/copy.2df"), datakit::Write2df(samples));
    Vx2DFuncRelease(t);
  }
  // A table as wide as an image may be.
  std::vector<float> wide(vxIMAGE_MAX_SIDE);
  // Dividing by the size keeps the samples below 1, inside the range the reader accepts.
  for (size_t i = 0; i < wide.size(); ++i) wide[i] = float(i) / float(wide.size());
  Vx2DFunc* t = Vx2DFuncReadCache(Put("wide.2df", datakit::Write2df(wide)).c_str());
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->count, wide.size());
  EXPECT_EQ(t->values[t->count], wide.back());
  Vx2DFuncRelease(t);
}

// The count is checked against the bytes that follow before it is used for sizes. In 32 bits,
// 0xFFFFFFFF + 1 wraps to 0, and so does 0x40000000 * 4; either would ask for a tiny block and
// then overrun it.
TEST_F(Func2D, CachesWhoseCountDoesNotFitAreRefused) {
  const struct {
    const char* what;
    datakit::Bytes bytes;
  } cases[] = {
      {"empty file", {}},
      {"half a count", {1, 0}},
      {"count 0", datakit::Write2df(0, {})},
      {"count 0 with samples", datakit::Write2df(0, {0.5f, 0.5f})},
      {"short by one sample", datakit::Write2df(3, {0.1f, 0.2f})},
      {"count 0xFFFFFFFF", datakit::Write2df(0xFFFFFFFFu, {0.1f, 0.2f})},
      {"count 0x40000000 (wraps a byte size)", datakit::Write2df(0x40000000u, {0.1f})},
      {"a sample cut",
       [] {
         // A valid file of 4 + 2 * 4 = 12 bytes loses its last one, leaving the count right but
         // the second sample incomplete.
         datakit::Bytes b = datakit::Write2df(2, {0.1f, 0.2f});
         b.pop_back();
         return b;
       }()},
  };
  for (const auto& c : cases) {
    plat::LogCaptureBegin();
    EXPECT_EQ(Vx2DFuncReadCache(Put("bad.2df", c.bytes).c_str()), nullptr) << c.what;
    EXPECT_FALSE(plat::LogCaptured().empty()) << c.what << ": no message";
  }
  // Through the loader (no image): the same refusal, and no table.
  Put("lone.2df", datakit::Write2df(5, {0.5f}));
  // The loader is given the image's name and derives the cache's from it, so lone.2df is tried
  // although lone.bmp does not exist.
  EXPECT_EQ(Vx2DFuncLoad("lone.bmp"), nullptr);
  // The memory-stream reader is bounded by the size it is told, not by the count.
  datakit::Bytes b = datakit::Write2df(2, {0.1f, 0.2f});
  VxStreamMemory memory{b.data(), uint32_t(b.size())};
  VxStream* s = VxStreamOpen(vxSTREAM_MEMORY, vxSTREAM_READ, &memory);
  ASSERT_NE(s, nullptr);
  // Eight bytes cover the count and one sample. The second sample is present in memory, yet lies
  // past the size told, so the count of 2 must be refused.
  EXPECT_EQ(Vx2DFuncReadCacheStream(s, 8, "told"), nullptr);
  VxStreamClose(s, nullptr);
}

// Samples are heights in 0..1: a cache holding anything else is not one of ours. It is
// refused, and the loader rebuilds the table from its image (and the cache with it), or gives
// nothing without the image.
TEST_F(Func2D, CachesWithSamplesOutsideZeroToOneAreRefused) {
  // NaN compares false with everything, so a test for "below 0 or above 1" would let it through.
  // The finite values include near misses on both sides, -0.01 and 1.01.
  const float bad[] = {NAN, INFINITY, -INFINITY, -0.01f, 1.01f, -3.5f, 1e30f};
  for (float b : bad) {
    SCOPED_TRACE(b);
    const std::vector<float> samples = {0.5f, b, 0.25f};
    plat::LogCaptureBegin();
    EXPECT_EQ(Vx2DFuncReadCache(Put("bad.2df", datakit::Write2df(samples)).c_str()), nullptr);
    EXPECT_TRUE(Logged("outside 0..1"));
    // A newer cache with the bad sample beside its image.
    Put("curve.bmp", MarkedBmp(5, {0, 4, 2}));  // image: 1, 0, 0.5
    Put("curve.2df", datakit::Write2df(samples));
    Stamp("curve.bmp", 0);
    // The cache is made five seconds newer than the image, so age gives no cause for a rebuild and
    // the bad sample must be what triggers it.
    Stamp("curve.2df", 5);
    Vx2DFunc* t = Vx2DFuncLoad("curve.bmp");
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(Values(t), (std::vector<float>{1.0f, 0.0f, 0.5f, 0.5f}));
    Vx2DFuncRelease(t);
    // The file itself was replaced, so the next load would find good samples.
    EXPECT_EQ(Read(dir_ + "/curve.2df"), datakit::Write2df({1.0f, 0.0f, 0.5f}));
    // Without the image there is nothing to rebuild from.
    fs::remove(dir_ + "/curve.bmp");
    // The bad cache has to be put back because the load above overwrote it; Put also clears the
    // path cache after the image's removal.
    Put("curve.2df", datakit::Write2df(samples));
    EXPECT_EQ(Vx2DFuncLoad("curve.bmp"), nullptr);
  }
}

// The cache holds 0.5 and 0.25 while the image gives 1 and 0, so the values show which one
// answered. Equal times count as fresh.
TEST_F(Func2D, TheLoaderUsesTheCacheWhileItIsNotOlderThanTheImage) {
  Put("tail.bmp", MarkedBmp(5, {0, 4}));  // image: 1, 0
  const std::vector<float> fromImage = {1.0f, 0.0f, 0.0f};
  const std::vector<float> fromCache = {0.5f, 0.25f, 0.25f};
  const struct {
    int cacheDelta;  // cache time - image time, seconds
    bool cacheUsed;
  } cases[] = {{0, true}, {5, true}, {-1, false}};
  for (const auto& c : cases) {
    // Written anew each round, since a round with a stale cache replaces it with the image's
    // samples.
    Put("tail.2df", datakit::Write2df({0.5f, 0.25f}));
    Stamp("tail.bmp", 0);
    Stamp("tail.2df", c.cacheDelta);
    Vx2DFunc* t = Vx2DFuncLoad("tail.bmp");
    ASSERT_NE(t, nullptr) << c.cacheDelta;
    EXPECT_EQ(Values(t), c.cacheUsed ? fromCache : fromImage) << c.cacheDelta;
    Vx2DFuncRelease(t);
    // A stale cache was written again from the image.
    EXPECT_EQ(Read(dir_ + "/tail.2df"),
              c.cacheUsed ? datakit::Write2df({0.5f, 0.25f}) : datakit::Write2df({1.0f, 0.0f}));
  }
  // Without a cache the image is read and the cache written beside it; without the image the
  // cache alone answers.
  fs::remove(dir_ + "/tail.2df");
  Vx2DFunc* t = Vx2DFuncLoad("tail.bmp");
  ASSERT_NE(t, nullptr);
  Vx2DFuncRelease(t);
  EXPECT_EQ(Read(dir_ + "/tail.2df"), datakit::Write2df({1.0f, 0.0f}));
  fs::remove(dir_ + "/tail.bmp");
  // Files removed directly do not pass through Put, so the path cache is cleared by hand before
  // the lookup.
  plat::PathCacheClear();
  t = Vx2DFuncLoad("tail.bmp");
  ASSERT_NE(t, nullptr);
  // These are the image's values although the image is gone: they come from the cache the previous
  // load wrote.
  EXPECT_EQ(Values(t), fromImage);
  Vx2DFuncRelease(t);
  fs::remove(dir_ + "/tail.2df");
  plat::PathCacheClear();
  EXPECT_EQ(Vx2DFuncLoad("tail.bmp"), nullptr);
  // With neither file left, the message names the image that was asked for, not its cache.
  EXPECT_TRUE(Logged("cant open tail.bmp"));
}

// The dot in "DATA.D\\tailform" belongs to the folder. Taken for an extension, it would turn the
// cache's name into DATA.2df, which the last check looks for in the working directory.
TEST_F(Func2D, NamesWithoutAnExtensionGiveNothing) {
  for (const char* name : {"tailform", "DATA.D\\tailform", ""}) {
    plat::LogCaptureBegin();
    EXPECT_EQ(Vx2DFuncLoad(name), nullptr) << name;
    EXPECT_TRUE(plat::LogCaptured().empty()) << name;
  }
  EXPECT_FALSE(fs::exists("DATA.2df"));
}

TEST_F(Func2D, AnImageInAnArchiveKeepsItsCacheInTheWritableFolder) {
  // The archive's folder exists only in the archive: nothing can be written beside the image.
  datakit::ZipWriter z;
  z.AddFile("PACK/tail.bmp", MarkedBmp(3, {0, 2, 1}));
  datakit::Bytes zip;
  z.Build(&zip);
  std::string archive = Put("PACK.ZIP", zip);
  VxZip* mounted = nullptr;
  ASSERT_EQ(VxZipOpen(archive.c_str(), &mounted), 1);
  std::string home = dir_ + "/xdg";
  ASSERT_TRUE(fs::create_directory(home));
  // Set after SetUp cleared it and before the load that needs it; TearDown puts the old value
  // back.
  setenv("XDG_DATA_HOME", home.c_str(), 1);
  std::string image = plat::SystemToEnginePath(dir_) + "\\PACK\\tail.bmp";
  const std::vector<float> expected = {1.0f, 0.0f, 0.5f, 0.5f};
  Vx2DFunc* t = Vx2DFuncLoad(image.c_str());
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(Values(t), expected);
  Vx2DFuncRelease(t);
  std::vector<fs::path> caches;
  // The test made the home folder alone, so the brx2 folder inside it is the loader's doing.
  for (const auto& e : fs::directory_iterator(home + "/brx2")) caches.push_back(e.path());
  ASSERT_EQ(caches.size(), 1u);
  EXPECT_EQ(caches[0].extension(), ".2df");
  // The name starts with the image's stem and a dash; what follows the dash is left open here.
  EXPECT_EQ(caches[0].filename().string().rfind("tail-", 0), 0u);
  EXPECT_EQ(Read(caches[0].string()), datakit::Write2df({1.0f, 0.0f, 0.5f}));
  EXPECT_FALSE(Logged("cant create"));
  // Read back from there first: a changed cache (same age as now) answers.
  datakit::WriteFileBytes(caches[0].string(), datakit::Write2df({0.125f}));
  // No column of a 3-row image can give 0.125, so this value proves the cache was read.
  t = Vx2DFuncLoad(image.c_str());
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(Values(t), (std::vector<float>{0.125f, 0.125f}));
  Vx2DFuncRelease(t);
  // Closed before TearDown compares the heap with its baseline.
  VxZipClose(&mounted);
}

TEST_F(Func2D, BRX2HomeTakesTheCacheEvenWhenTheImageFolderIsWritable) {
  std::string home = dir_ + "/home";
  ASSERT_TRUE(fs::create_directory(home));
  setenv("BRX2_HOME", home.c_str(), 1);
  Put("wave.bmp", MarkedBmp(2, {0}));
  Vx2DFunc* t = Vx2DFuncLoad("wave.bmp");
  ASSERT_NE(t, nullptr);
  Vx2DFuncRelease(t);
  EXPECT_FALSE(fs::exists(dir_ + "/wave.2df"));
  // The distance to the end iterator counts the entries directly in the folder.
  EXPECT_EQ(std::distance(fs::directory_iterator(home), fs::directory_iterator()), 1);
}

// With 4 samples, x is scaled by 4 and the neighbours are blended: 0.375 gives 1.5, halfway
// between 1.0 and 0.5, so 0.75. At 0.875 the position is 3.5 and the upper neighbour is the
// repeated last value. The arguments of 1e30 would not fit an integer index, so clamping must come
// before the conversion.
TEST_F(Func2D, LookupsInterpolateAndClamp) {
  Vx2DFunc* t =
      Vx2DFuncReadCache(Put("l.2df", datakit::Write2df({0.0f, 1.0f, 0.5f, 0.25f})).c_str());
  ASSERT_NE(t, nullptr);
  const struct {
    float x, value;
  } cases[] = {
      {0.0f, 0.0f},  {0.125f, 0.5f}, {0.25f, 1.0f}, {0.375f, 0.75f}, {0.875f, 0.25f},
      {1.0f, 0.25f}, {-0.5f, 0.0f},  {7.0f, 0.25f}, {-1e30f, 0.0f},  {1e30f, 0.25f},
  };
  for (const auto& c : cases) EXPECT_FLOAT_EQ(Vx2DFuncGetValue(t, c.x), c.value) << c.x;
  // NaN has no place in the table and answers as the start does.
  EXPECT_FLOAT_EQ(Vx2DFuncGetValue(t, std::nanf("")), 0.0f);
  Vx2DFuncRelease(t);
  // One sample: flat.
  t = Vx2DFuncReadCache(Put("one.2df", datakit::Write2df({0.75f})).c_str());
  ASSERT_NE(t, nullptr);
  for (float x : {0.0f, 0.5f, 0.999f, 1.0f}) EXPECT_FLOAT_EQ(Vx2DFuncGetValue(t, x), 0.75f) << x;
  Vx2DFuncRelease(t);
}

// A second open succeeds without needing a second close: one close is enough to make reading fail.
TEST_F(Func2D, ThePoolOpensOnce) {
  EXPECT_EQ(Vx2DFuncSystemOpen(), 1);
  Vx2DFunc* t = Vx2DFuncReadCache(Put("p.2df", datakit::Write2df({0.5f})).c_str());
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(std::string(t->tag, 4), "Jx%F");
  EXPECT_EQ(Vx2DFuncRelease(t), 1);
  Vx2DFuncSystemClose();
  EXPECT_EQ(Vx2DFuncReadCache("p.2df"), nullptr);
  // Opened again so that TearDown closes an open system, as in the other tests.
  EXPECT_EQ(Vx2DFuncSystemOpen(), 1);
}

}  // namespace
