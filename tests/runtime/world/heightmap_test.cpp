// Height maps: images read as 8-bit grids from the search folders, shared by base name in any
// case and by reference count, the wrap row and column, and the failures that cache nothing.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/core/vxcommon.h"
#include "engine/core/vxmem.h"
#include "engine/core/vxpath.h"
#include "engine/graphics/vximage.h"
#include "engine/runtime/world/vxheightmap.h"
#include "platform/files.h"
#include "platform/log.h"
#include "platform/system.h"
#include "tests/support/tempfolder.h"
#include "tools/datakit/heightmapwriter.h"

namespace {

// Opens the core, then images, then height maps, and closes them in reverse. The heap is counted
// between the second and third step, so the leak check covers what the height map system and the
// test allocate, not what the lower layers hold.
class HeightMaps : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = MakeTempFolder("heightmap");
    ASSERT_FALSE(dir_.empty());
    // create_directories answers true only when it made something, so this also fails if the
    // folder is left over from another run.
    ASSERT_TRUE(std::filesystem::create_directories(dir_ + "/a"));
    ASSERT_TRUE(std::filesystem::create_directories(dir_ + "/b"));
    plat::PathCacheClear();
    ASSERT_EQ(VxCommonOpen(nullptr), 1);
    ASSERT_EQ(VxImageSystemOpen(), 1);
    ASSERT_EQ(VxPathAdd(plat::SystemToEnginePath(dir_).c_str(), vxPATH_APPEND_LAST), 1);
    units_ = VxMemGetUnitCount();
    plat::LogCaptureBegin();
    ASSERT_EQ(VxHeightMapSystemOpen(), 1);
  }
  void TearDown() override {
    // Has to come before the heap comparison: the system's own memory and maps still loaded would
    // otherwise count as leaks.
    VxHeightMapSystemClose();
    EXPECT_EQ(VxMemGetUnitCount(), units_) << "heap units leaked";
    // The log is printed while the capture is still on, and only for a test that failed.
    if (HasFailure())
      for (const auto& m : plat::LogCaptured()) std::printf("log: %s\n", m.c_str());
    plat::LogCaptureEnd();
    VxImageSystemClose();
    VxCommonClose();
    EXPECT_TRUE(RemoveTempFolder(dir_));
  }
  void Put(const std::string& name, const datakit::Bytes& bytes) {
    // A failed ASSERT returns from Put alone; the calling test runs on and meets the missing file
    // itself.
    ASSERT_TRUE(datakit::WriteFileBytes(dir_ + "/" + name, bytes)) << name;
    // Lookups remembered from before the write must not answer for the new file.
    plat::PathCacheClear();
  }
  // The file's full engine name ("\tmp\brx2-heightmap-x\a\grid.bmp").
  std::string Name(const std::string& relative) const {
    std::string base = plat::SystemToEnginePath(dir_);
    // Adds the separator only if the converted folder name does not end in one already.
    if (base.empty() || base.back() != '\\') base += '\\';
    return base + relative;
  }
  // Searches everything captured since SetUp, as the capture is not restarted within a test; each
  // check in a test therefore looks for a different message.
  static bool Logged(const std::string& text) {
    for (const auto& m : plat::LogCaptured())
      if (m.find(text) != std::string::npos) return true;
    return false;
  }
  static std::vector<uint8_t> Heights(const VxHeightMap* m) {
    // width and height leave out the wrap row and column, though the samples include them: a
    // wrapped 4 x 2 map holds 5 x 3 = 15 bytes, row after row with no padding.
    uint32_t w = m->width + (m->wrap ? 1 : 0), h = m->height + (m->wrap ? 1 : 0);
    return std::vector<uint8_t>(m->heights, m->heights + w * h);
  }

  std::string dir_;
  uint32_t units_ = 0;
};

TEST_F(HeightMaps, GridsComeBackAsWrittenWithOrWithoutWrap) {
  // Two rows of four, with no value repeated, so swapped rows or columns would show.
  const datakit::Bytes p = {10, 20, 30, 40, 50, 60, 70, 80};
  Put("a/grid.bmp", datakit::WriteHeightMapBmp(4, 2, p));
  Put("a/grey24.bmp", datakit::WriteHeightMapBmp24(4, 2, p));
  Put("one.bmp", datakit::WriteHeightMapBmp(1, 1, {255}));
  VxHeightMap* plain = VxHeightMapLoad(Name("a\\grid.bmp").c_str(), 0);
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(plain->width, 4u);
  EXPECT_EQ(plain->height, 2u);
  EXPECT_EQ(plain->refCount, 1u);
  EXPECT_STREQ(plain->name, "grid.bmp");
  EXPECT_EQ(Heights(plain), p);
  // Wrap: each row followed by its first sample, then the first row again.
  VxHeightMap* wrapped = VxHeightMapLoad(Name("a\\grey24.bmp").c_str(), 1);
  ASSERT_NE(wrapped, nullptr);
  EXPECT_EQ(wrapped->width, 4u);
  EXPECT_EQ(Heights(wrapped),
            (std::vector<uint8_t>{10, 20, 30, 40, 10, 50, 60, 70, 80, 50, 10, 20, 30, 40, 10}));
  // A bare name is found in the search folders.
  VxHeightMap* one = VxHeightMapLoad("one.bmp", 1);
  ASSERT_NE(one, nullptr);
  // With a single sample, the wrap column and the wrap row both repeat it, giving 2 x 2 equal
  // bytes.
  EXPECT_EQ(Heights(one), (std::vector<uint8_t>{255, 255, 255, 255}));
  EXPECT_EQ(VxHeightMapGetCount(), 3u);
  // Release takes the address of the pointer so that it can null it when the last reference goes.
  for (VxHeightMap** m : {&plain, &wrapped, &one}) {
    EXPECT_EQ(VxHeightMapRelease(m), 1);
    EXPECT_EQ(*m, nullptr);
  }
  EXPECT_EQ(VxHeightMapGetCount(), 0u);
}

TEST_F(HeightMaps, OneBaseNameInAnyCaseIsOneMap) {
  Put("a/hills.bmp", datakit::WriteHeightMapBmp(2, 2, {1, 2, 3, 4}));
  // Same name but other heights, so the values found later tell which of the two files was read.
  Put("b/HILLS.BMP", datakit::WriteHeightMapBmp(2, 2, {9, 9, 9, 9}));
  VxHeightMap* first = VxHeightMapLoad(Name("a\\hills.bmp").c_str(), 0);
  ASSERT_NE(first, nullptr);
  // Another folder, another case, another wrap option: the first load's map.
  VxHeightMap* second = VxHeightMapLoad(Name("b\\HILLS.BMP").c_str(), 1);
  EXPECT_EQ(second, first);
  EXPECT_EQ(first->refCount, 2u);
  EXPECT_EQ(first->wrap, 0u);
  EXPECT_EQ(Heights(first), (std::vector<uint8_t>{1, 2, 3, 4}));
  // Released once: still there, and the caller's pointer is left alone.
  VxHeightMap* held = second;
  // Releases through a copy, which leaves second to compare against.
  EXPECT_EQ(VxHeightMapRelease(&held), 1);
  EXPECT_EQ(held, second);
  EXPECT_EQ(first->refCount, 1u);
  // Only first is nulled by this last release; second and held keep the old address and must not
  // be followed from here on.
  EXPECT_EQ(VxHeightMapRelease(&first), 1);
  EXPECT_EQ(first, nullptr);
  EXPECT_EQ(VxHeightMapGetCount(), 0u);
  // Closing frees a map whatever its references.
  VxHeightMap* twice = VxHeightMapLoad(Name("a\\hills.bmp").c_str(), 0);
  // There is no hills.bmp in the search folder itself, only in a and b, so the bare name can
  // succeed only by matching the map already loaded.
  ASSERT_EQ(VxHeightMapLoad("hills.bmp", 0), twice);
  EXPECT_EQ(twice->refCount, 2u);
  VxHeightMapSystemClose();
  // Back at the count taken before the system opened, with two references never released; twice
  // now points at freed memory.
  EXPECT_EQ(VxMemGetUnitCount(), units_);
  EXPECT_EQ(VxHeightMapLoad(Name("a\\hills.bmp").c_str(), 0), nullptr);  // closed
  // Opened again so that the close in TearDown finds the system as SetUp left it.
  EXPECT_EQ(VxHeightMapSystemOpen(), 1);
}

TEST_F(HeightMaps, FailuresCacheNothing) {
  // Starts with the BMP signature but ends after five bytes, so the file opens and then fails as
  // an image.
  Put("a/broken.bmp", {'B', 'M', 1, 2, 3});
  Put("a/ok.bmp", datakit::WriteHeightMapBmp(2, 1, {5, 6}));
  EXPECT_EQ(VxHeightMapLoad(Name("a\\missing.bmp").c_str(), 0), nullptr);
  EXPECT_TRUE(Logged("unable to open"));
  EXPECT_EQ(VxHeightMapLoad(Name("a\\broken.bmp").c_str(), 0), nullptr);
  EXPECT_TRUE(Logged("not a readable image"));
  // A base name beyond the cache key is refused before anything is read; 80 characters fit.
  std::string longest(80 - 4, 'x');
  Put("a/" + longest + ".bmp", datakit::WriteHeightMapBmp(2, 1, {5, 6}));
  VxHeightMap* fits = VxHeightMapLoad(Name("a\\" + longest + ".bmp").c_str(), 0);
  ASSERT_NE(fits, nullptr);
  VxHeightMapRelease(&fits);
  // The added y makes 81. No such file was written, so the length message, rather than one about
  // opening, shows that the name was refused first.
  EXPECT_EQ(VxHeightMapLoad(Name("a\\" + longest + "y.bmp").c_str(), 0), nullptr);
  EXPECT_TRUE(Logged("longer than 80 characters"));
  // Each allocation failing in turn.
  for (uint32_t n = 1; n <= 8; ++n) {
    // n picks the allocation that fails and 0 switches the failure off again, which is done right
    // after the load so that nothing later is hit. The load may still succeed when n is beyond the
    // allocations it makes, hence the release; either way no map may stay counted.
    VxMemInjectFailure(n);
    VxHeightMap* m = VxHeightMapLoad(Name("a\\ok.bmp").c_str(), 1);
    VxMemInjectFailure(0);
    if (m) VxHeightMapRelease(&m);
    EXPECT_EQ(VxHeightMapGetCount(), 0u) << n;
  }
  EXPECT_EQ(VxHeightMapGetCount(), 0u);
  EXPECT_EQ(VxHeightMapLoad(nullptr, 0), nullptr);
}

}  // namespace
