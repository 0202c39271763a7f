#include <fcntl.h>
#include <sys/stat.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "engine/core/vxfile.h"
#include "engine/core/vxpath.h"
#include "engine/core/vxzip.h"
#include "tests/core/file_fixture.h"
#include "tools/datakit/zipwriter.h"

namespace {

using FileTest = CoreFolder;

std::string Pattern(size_t size, uint32_t seed) {
  std::mt19937 gen(seed);
  std::string s(size, '\0');
  for (char& c : s) c = char(gen());
  return s;
}

TEST_F(FileTest, ModesAndLastErrorCodes) {
  MakeDir("DATA");
  MakeFile("DATA/y.bin", "0123456789");
  ASSERT_EQ(VxPathAdd("DATA", vxPATH_APPEND_LAST), 1);
  char buf[16] = {};

  VxErrorSetCode(0);
  EXPECT_EQ(VxFileOpen("nothere.bin", vxFILE_READ), nullptr);
  EXPECT_EQ(VxErrorGetCode(), vxERR_FILE_OPEN);
  VxErrorSetCode(0);
  EXPECT_EQ(VxFileOpen("y.bin", 7), nullptr);
  EXPECT_EQ(VxErrorGetCode(), vxERR_FILE_OPEN);

  // A name with a folder is not searched for.
  EXPECT_EQ(VxFileOpen("x\\y.bin", vxFILE_READ), nullptr);

  // Reading needs mode bit 1: nothing is read.
  VxFile* w = VxFileOpen("y.bin", vxFILE_WRITE);  // mode 2 names are used as given: current folder
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(ReadDisk("DATA/y.bin"), "0123456789");
  EXPECT_EQ(ReadDisk("y.bin"), "");
  EXPECT_EQ(VxFileWrite(w, "abc", 3), 3u);
  VxErrorSetCode(0);
  EXPECT_EQ(VxFileRead(w, buf, 1), 0u);
  EXPECT_EQ(VxErrorGetCode(), vxERR_FILE_SHORT_READ);
  EXPECT_EQ(VxFileTell(w), 3);
  VxFileClose(w);

  // A created file is recorded as mode 2, so reading it fails although the system allows it.
  VxFile* c = VxFileCreate("made.bin");
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(VxFileWrite(c, "xyz", 3), 3u);
  VxFileSeek(c, 0, 0);
  EXPECT_EQ(VxFileRead(c, buf, 3), 0u);
  VxFileClose(c);
  VxErrorSetCode(0);
  EXPECT_EQ(VxFileCreate("nofolder\\made.bin"), nullptr);
  EXPECT_EQ(VxErrorGetCode(), vxERR_FILE_CREATE);

  // Writing needs mode bit 2; a short read keeps the position where the system left it.
  VxFile* r = VxFileOpen("y.bin", vxFILE_READ);
  ASSERT_NE(r, nullptr);
  VxErrorSetCode(0);
  EXPECT_EQ(VxFileWrite(r, "q", 1), 0u);
  EXPECT_EQ(VxErrorGetCode(), vxERR_FILE_SHORT_WRITE);
  EXPECT_EQ(VxFileSeek(r, 8, 0), 8);
  VxErrorSetCode(0);
  EXPECT_EQ(VxFileRead(r, buf, 4), 0u);
  EXPECT_EQ(VxErrorGetCode(), vxERR_FILE_SHORT_READ);
  EXPECT_EQ(VxFileTell(r), 10);
  EXPECT_EQ(VxFileGetCount(), 1);
  VxFileClose(r);
  EXPECT_EQ(VxFileClose(r), 0);  // a closed record is refused
  EXPECT_EQ(VxFileGetCount(), 0);

  // Mode 3 creates when missing and keeps what is there.
  VxFile* rw = VxFileOpen("both.bin", vxFILE_READWRITE);
  ASSERT_NE(rw, nullptr);
  EXPECT_EQ(VxFileWrite(rw, "hello", 5), 5u);
  EXPECT_EQ(VxFileSeek(rw, -2, 2), 3);
  EXPECT_EQ(VxFileRead(rw, buf, 2), 2u);
  EXPECT_EQ(std::string(buf, 2), "lo");
  VxFileClose(rw);
  rw = VxFileOpen("both.bin", vxFILE_READWRITE);
  ASSERT_NE(rw, nullptr);
  EXPECT_EQ(VxFileGetSize(rw), 5);
  VxFileClose(rw);

  // No record left: fill the pool's block, then make its next block fail.
  VxFile* held1 = VxFileOpen("y.bin", vxFILE_READ);
  VxFile* held2 = VxFileOpen("y.bin", vxFILE_READ);
  ASSERT_TRUE(held1 && held2);
  VxMemInjectFailure(1);
  VxErrorSetCode(0);
  EXPECT_EQ(VxFileOpen("y.bin", vxFILE_READ), nullptr);
  VxMemInjectFailure(0);
  EXPECT_EQ(VxErrorGetCode(), vxERR_FILE_NO_RECORD);
  VxFileClose(held1);
  VxFileClose(held2);
  VxPathRemoveAll();
}

// A size that does not fit answers -1, never a wrapped value a caller could add to.
TEST_F(FileTest, OversizeFileAnswersMinusOne) {
  int fd = open(S("big.bin").c_str(), O_CREAT | O_WRONLY, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(ftruncate(fd, off_t(3) << 30), 0);  // sparse: costs no disk
  close(fd);
  VxFile* f = VxFileOpen(".\\big.bin", vxFILE_READ);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(VxFileGetSize(f), -1);
  VxFileClose(f);
}

TEST_F(FileTest, AttributesDeleteAndExists) {
  MakeDir("DATA");
  MakeFile("DATA/a.txt", "a");
  MakeFile("DATA/ro.txt", "r");
  chmod(S("DATA/ro.txt").c_str(), 0444);
  EXPECT_EQ(VxFileGetAttributes("data"), 16);
  EXPECT_EQ(VxFileGetAttributes("DATA\\A.TXT"), 128);
  EXPECT_EQ(VxFileGetAttributes("DATA\\ro.txt") & 1, 1);
  EXPECT_EQ(VxFileGetAttributes("DATA\\none"), -1);
  ASSERT_EQ(VxPathAdd("DATA", vxPATH_APPEND_LAST), 1);
  EXPECT_EQ(VxFileExists("A.txt"), 1);
  EXPECT_EQ(VxFileDelete("a.txt"), 1);
  EXPECT_EQ(VxFileExists("a.txt"), 0);
  EXPECT_EQ(VxFileDelete("a.txt"), 0);
  VxPathRemoveAll();
}

TEST_F(FileTest, TimesArePacked) {
  struct Case {
    int64_t seconds;
    VxFileTime packed;
  } cases[] = {
      {0, {0, 0, 1 * 256 + 1, 1970}},
      {951782399, {59 * 256 + 59, 23, 2 * 256 + 28, 2000}},  // 2000-02-28 23:59:59
      {951868800, {0, 0, 3 * 256 + 1, 2000}},                // 2000-03-01, after a leap day
      {1766060405, {20 * 256 + 5, 12, 12 * 256 + 18, 2025}}  // 12:20:05,
  };
  for (const Case& c : cases) {
    VxFileTime t{};
    VxFilePackTime(plat::FileTime{c.seconds, 0}, &t);
    EXPECT_EQ(t.minuteSecond, c.packed.minuteSecond) << c.seconds;
    EXPECT_EQ(t.hour, c.packed.hour) << c.seconds;
    EXPECT_EQ(t.monthDay, c.packed.monthDay) << c.seconds;
    EXPECT_EQ(t.year, c.packed.year) << c.seconds;
  }
  MakeFile("t.bin", "t");
  struct timespec times[2] = {{951782399, 0}, {1766060405, 0}};  // accessed, written
  ASSERT_EQ(utimensat(AT_FDCWD, S("t.bin").c_str(), times, 0), 0);
  VxFile* f = VxFileOpen(".\\T.BIN", vxFILE_READ);
  ASSERT_NE(f, nullptr);
  VxFileTime accessed{}, written{};
  EXPECT_EQ(VxFileGetTimes(f, nullptr, &accessed, &written), 1);
  EXPECT_EQ(accessed.year, 2000);
  EXPECT_EQ(accessed.monthDay, 2 * 256 + 28);
  EXPECT_EQ(written.year, 2025);
  EXPECT_EQ(written.hour, 12);
  VxFileClose(f);
}

struct Listing {
  std::vector<std::string> paths;
  size_t stopAfter = 1000;
};

int Collect(const char* path, void* a, void*) {
  auto* l = static_cast<Listing*>(a);
  l->paths.push_back(path);
  return l->paths.size() >= l->stopAfter ? 0 : 1;
}

// Files and subfolders alike, in name order, below the folder with one backslash; a
// subfolder is not entered; 0 stops the walk.
TEST_F(FileTest, FolderListing) {
  MakeDir("DATA");
  MakeDir("DATA/sub.csv");
  MakeFile("DATA/sub.csv/deep.csv", "");
  MakeFile("DATA/b.csv", "");
  MakeFile("DATA/A.CSV", "");
  MakeFile("DATA/c.txt", "");
  for (const char* folder : {"data", "data\\"}) {
    Listing l;
    EXPECT_EQ(VxFileForAllInFolder(folder, "*.csv", Collect, &l, nullptr), 1);
    EXPECT_EQ(l.paths, (std::vector<std::string>{"data\\A.CSV", "data\\b.csv", "data\\sub.csv"}));
  }
  Listing first;
  first.stopAfter = 1;
  EXPECT_EQ(VxFileForAllInFolder("DATA", "*.*", Collect, &first, nullptr), 1);
  EXPECT_EQ(first.paths, (std::vector<std::string>{"DATA\\A.CSV"}));
  Listing none;
  EXPECT_EQ(VxFileForAllInFolder("nowhere", "*", Collect, &none, nullptr), 1);
  EXPECT_TRUE(none.paths.empty());
}

// Buffered and unbuffered reads of the same file agree at every origin, across windows,
// at the end and beyond it.
TEST_F(FileTest, BufferedReadsEqualUnbufferedReads) {
  const std::string data = Pattern(3 * 65536 + 1234, 7);
  MakeFile("big.bin", data);
  VxFile* plain = VxFileOpen(".\\big.bin", vxFILE_READ);
  ASSERT_NE(plain, nullptr);
  ASSERT_EQ(VxLfBufSystemOpen(), 1);
  uint32_t tmpBefore = VxMemTmpGetState()->count;
  VxFile* buffered = VxFileOpen(".\\big.bin", vxFILE_READ);
  ASSERT_NE(buffered, nullptr);
  EXPECT_EQ(VxMemTmpGetState()->count, tmpBefore + 1);  // it really holds a buffer

  struct Step {
    int32_t offset;
    int32_t origin;
    uint32_t read;
  } steps[] = {
      {0, 1, 100},
      {65436, 0, 200},
      {-50, 1, 70000},
      {0, 2, 10},
      {-1, 2, 10},
      {-70000, 2, 65536},
      {5, 1, 1},
      {65536, 0, 65536},
      {-65537, 1, 3},
      {10, 2, 4},
      {-20, 0, 4},
      {131072, 0, 0},
      {0, 0, uint32_t(data.size())},
      {-1234, 2, 1234},
      {1, 3, 1},
  };
  std::vector<char> a(data.size() + 16), b(data.size() + 16);
  for (const Step& s : steps) {
    SCOPED_TRACE(testing::Message() << s.offset << "/" << s.origin << "/" << s.read);
    EXPECT_EQ(VxFileSeek(buffered, s.offset, s.origin), VxFileSeek(plain, s.offset, s.origin));
    EXPECT_EQ(VxFileTell(buffered), VxFileTell(plain));
    std::fill(a.begin(), a.end(), 'x');
    std::fill(b.begin(), b.end(), 'x');
    EXPECT_EQ(VxFileRead(buffered, a.data(), s.read), VxFileRead(plain, b.data(), s.read));
    EXPECT_EQ(a, b);
    EXPECT_EQ(VxFileTell(buffered), VxFileTell(plain));
  }
  EXPECT_EQ(VxFileGetSize(buffered), int32_t(data.size()));
  VxFileClose(buffered);
  VxFileClose(plain);
  EXPECT_EQ(VxMemTmpGetState()->count, tmpBefore);
}

// A core closed with folders registered, a file open and the archive mode changed opens
// again with none of it: each module starts from its initial record.
TEST_F(FileTest, ReopenedCoreStartsClean) {
  MakeFile("a.txt", "abc");
  MakeDir("DATA");
  ASSERT_EQ(VxPathAdd("DATA", vxPATH_APPEND_LAST), 1);
  ASSERT_NE(VxFileOpen(".\\a.txt", vxFILE_READ), nullptr);  // left open
  VxZipSetMode(1);
  plat::LogCaptureBegin();
  VxCommonClose();
  plat::LogCaptureEnd();
  ASSERT_EQ(VxCommonOpen(nullptr), 1);
  EXPECT_EQ(VxPathGetCount(), 0);
  EXPECT_EQ(VxFileGetCount(), 0);
  EXPECT_EQ(VxZipGetMode(), 2);
  VxFile* f = VxFileOpen(".\\a.txt", vxFILE_READ);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(VxFileGetCount(), 1);
  VxFileClose(f);
}

// Two buffered files close in any order and the stack ends empty without a complaint; a
// third file goes unbuffered; closing the buffers leaves open files readable.
TEST_F(FileTest, BuffersCloseInAnyOrder) {
  const std::string data = Pattern(70000, 3);
  MakeFile("a.bin", data);
  // The buffers as the core configuration opens them.
  VxCommonClose();
  VxCommonConfig config{1};
  ASSERT_EQ(VxCommonOpen(&config), 1);
  uint32_t base = VxMemTmpGetState()->count;
  plat::LogCaptureBegin();
  for (int round = 0; round < 2; ++round) {
    VxFile* f1 = VxFileOpen(".\\a.bin", vxFILE_READ);
    VxFile* f2 = VxFileOpen(".\\a.bin", vxFILE_READ);
    VxFile* f3 = VxFileOpen(".\\a.bin", vxFILE_READ);
    ASSERT_TRUE(f1 && f2 && f3);
    EXPECT_EQ(VxMemTmpGetState()->count, base + 2);
    char x[4], y[4];
    EXPECT_EQ(VxFileSeek(f3, 66000, 0), 66000);
    EXPECT_EQ(VxFileRead(f3, x, 4), 4u);
    EXPECT_EQ(std::string(x, 4), data.substr(66000, 4));
    VxFileClose(f1);  // out of order
    EXPECT_EQ(VxMemTmpGetState()->count, base + 2);
    // The freed slot serves the next file with the buffer it kept.
    VxFile* f4 = VxFileOpen(".\\a.bin", vxFILE_READ);
    ASSERT_NE(f4, nullptr);
    EXPECT_EQ(VxMemTmpGetState()->count, base + 2);
    EXPECT_EQ(VxFileRead(f4, y, 4), 4u);
    EXPECT_EQ(std::string(y, 4), data.substr(0, 4));
    VxFileClose(f4);
    VxFileClose(f2);
    EXPECT_EQ(VxMemTmpGetState()->count, base);
    VxFileClose(f3);
  }
  // Buffers switched off under an open file: it reads on from where it stood.
  VxFile* f = VxFileOpen(".\\a.bin", vxFILE_READ);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(VxFileSeek(f, 65530, 0), 65530);
  VxLfBufSystemClose();
  EXPECT_EQ(VxMemTmpGetState()->count, base);
  char z[10];
  EXPECT_EQ(VxFileRead(f, z, 10), 10u);
  EXPECT_EQ(std::string(z, 10), data.substr(65530, 10));
  VxFileClose(f);
  EXPECT_TRUE(plat::LogCaptureEnd().empty());
}

// With the temporary stack full a file still opens, unbuffered.
TEST_F(FileTest, FullTemporaryStackLeavesFilesUnbuffered) {
  MakeFile("a.bin", "abcdef");
  ASSERT_EQ(VxLfBufSystemOpen(), 1);
  const MemTempArray* s = VxMemTmpGetState();
  void* hog = MEM_ALLOCATE_TMP(s->capacity - s->used - 1000, "hog");
  ASSERT_NE(hog, nullptr);
  uint32_t count = s->count;
  VxFile* f = VxFileOpen(".\\a.bin", vxFILE_READ);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(s->count, count);
  char buf[6];
  EXPECT_EQ(VxFileRead(f, buf, 6), 6u);
  EXPECT_EQ(std::string(buf, 6), "abcdef");
  VxFileClose(f);
  EXPECT_EQ(MemFreeTmp(hog), 1);
}

}  // namespace

// ---- Archives mounted over the disk.

class ArchiveTest : public CoreFolder {
 protected:
  // DATA\DATA.ZIP over DATA: x.csv in both, only.csv and the folder both in the archive.
  void SetUp() override {
    CoreFolder::SetUp();
    MakeDir("DATA");
    MakeDir("DATA/LEVELS");
    MakeFile("DATA/LEVELS/x.csv", "disk");
    MakeFile("DATA/LEVELS/a.csv", "a");
    MakeFile("DATA/both", "file on disk");
    datakit::ZipWriter zip;
    zip.AddFile("LEVELS/x.csv", "zip!");
    zip.AddFile("LEVELS/only.csv", "only");
    zip.AddFile("LEVELS/sub/deep.csv", "deep");
    zip.AddFolder("both");
    ASSERT_TRUE(zip.Save(S("DATA/DATA.ZIP")));
    ASSERT_EQ(VxZipOpen("DATA\\DATA.ZIP", &zip_), 1);
  }
  void TearDown() override {
    VxZipClose(&zip_);
    CoreFolder::TearDown();
  }
  std::string ReadAll(const char* name) {
    VxFile* f = VxFileOpen(name, vxFILE_READ);
    if (!f) return "<none>";
    int32_t size = VxFileGetSize(f);
    std::string s(size_t(size > 0 ? size : 0), '\0');
    if (size > 0 && VxFileRead(f, s.data(), uint32_t(size)) != uint32_t(size)) s = "<short>";
    VxFileClose(f);
    return s;
  }
  VxZip* zip_ = nullptr;
};

TEST_F(ArchiveTest, ArchiveFirstDecidesWhereReadsComeFromWritesGoToDisk) {
  ASSERT_EQ(VxPathAdd("DATA\\LEVELS", vxPATH_APPEND_LAST), 1);
  // Disk first: the loose file wins; a name only in the archive still comes from it.
  VxZipSetMode(2);
  EXPECT_EQ(ReadAll("x.csv"), "disk");
  EXPECT_EQ(ReadAll("ONLY.CSV"), "only");
  EXPECT_EQ(ReadAll("data\\levels\\sub\\deep.csv"), "deep");
  EXPECT_EQ(VxFileGetAttributes("DATA\\both"), 128);
  EXPECT_EQ(VxFileGetAttributes("DATA\\LEVELS\\SUB"), 16);
  EXPECT_EQ(VxFileGetAttributes("DATA\\LEVELS\\nothing"), -1);

  // Archive first.
  VxZipSetMode(1);
  EXPECT_EQ(VxLowFileGetArchiveFirst(), 1);
  EXPECT_EQ(ReadAll("x.csv"), "zip!");
  EXPECT_EQ(VxFileGetAttributes("DATA\\both"), 16);
  VxFile* f = VxFileOpen("x.csv", vxFILE_READ);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(VxLowFileIsArchiveEntry(f->low), 1);
  EXPECT_EQ(VxFileSeek(f, -1, 2), 3);
  char c = 0;
  EXPECT_EQ(VxFileRead(f, &c, 1), 1u);
  EXPECT_EQ(c, '!');
  EXPECT_EQ(VxFileSeek(f, -10, 1), -1);  // below 0, like a disk file
  EXPECT_EQ(VxFileTell(f), 4);
  EXPECT_EQ(VxFileWrite(f, "w", 1), 0u);
  VxFileTime written{};
  EXPECT_EQ(VxFileGetTimes(f, nullptr, nullptr, &written), 1);
  EXPECT_EQ(written.year, 2001);
  EXPECT_EQ(written.monthDay, 2 * 256 + 3);
  EXPECT_EQ(written.minuteSecond, 5 * 256 + 6);
  VxFileClose(f);

  // Writing the same name writes the disk file; the archive is untouched.
  VxFile* w = VxFileOpen("DATA\\LEVELS\\x.csv", vxFILE_READWRITE);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(VxLowFileIsArchiveEntry(w->low), 0);
  EXPECT_EQ(VxFileWrite(w, "DISK", 4), 4u);
  VxFileClose(w);
  EXPECT_EQ(ReadDisk("DATA/LEVELS/x.csv"), "DISK");
  EXPECT_EQ(ReadAll("x.csv"), "zip!");
  w = VxFileOpen("DATA\\LEVELS\\only.csv", vxFILE_WRITE);
  ASSERT_NE(w, nullptr);
  VxFileClose(w);
  EXPECT_EQ(ReadDisk("DATA/LEVELS/only.csv"), "");
  EXPECT_EQ(ReadAll("only.csv"), "only");
  VxZipSetMode(2);
  VxPathRemoveAll();
}

// With the buffers on, a disk file is buffered and an archive entry is not.
TEST_F(ArchiveTest, OnlyDiskFilesAreBuffered) {
  ASSERT_EQ(VxLfBufSystemOpen(), 1);
  uint32_t base = VxMemTmpGetState()->count;
  VxFile* disk = VxFileOpen("DATA\\LEVELS\\x.csv", vxFILE_READ);
  VxFile* entry = VxFileOpen("DATA\\LEVELS\\only.csv", vxFILE_READ);
  ASSERT_TRUE(disk && entry);
  EXPECT_EQ(VxMemTmpGetState()->count, base + 1);
  char buf[4];
  EXPECT_EQ(VxFileRead(entry, buf, 4), 4u);
  EXPECT_EQ(std::string(buf, 4), "only");
  VxFileClose(disk);
  VxFileClose(entry);
  EXPECT_EQ(VxMemTmpGetState()->count, base);
}

// Both listings run, in the order of the flag; a name on disk and in the archive comes once;
// 0 stops the whole walk.
TEST_F(ArchiveTest, ListingCoversDiskAndArchiveOnce) {
  struct Case {
    int mode;
    size_t stopAfter;
    std::vector<std::string> expect;
  } cases[] = {
      {2,
       1000,
       {"DATA\\LEVELS\\a.csv", "DATA\\LEVELS\\x.csv", "DATA\\LEVELS\\only.csv",
        "DATA\\LEVELS\\sub"}},
      {1,
       1000,
       {"DATA\\LEVELS\\x.csv", "DATA\\LEVELS\\only.csv", "DATA\\LEVELS\\sub",
        "DATA\\LEVELS\\a.csv"}},
      {2, 3, {"DATA\\LEVELS\\a.csv", "DATA\\LEVELS\\x.csv", "DATA\\LEVELS\\only.csv"}},
      {1, 1, {"DATA\\LEVELS\\x.csv"}},
      {2, 1, {"DATA\\LEVELS\\a.csv"}},
  };
  for (const Case& c : cases) {
    VxZipSetMode(c.mode);
    Listing l;
    l.stopAfter = c.stopAfter;
    EXPECT_EQ(VxFileForAllInFolder("DATA\\LEVELS", "*", Collect, &l, nullptr), 1);
    EXPECT_EQ(l.paths, c.expect) << c.mode << "/" << c.stopAfter;
  }
  VxZipSetMode(2);
}
