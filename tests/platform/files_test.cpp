/*
 * Exercises the file layer against a real temporary folder: path lookup that ignores case,
 * opening, reading and writing, attributes, times, listings, replacing files, and the choice of
 * the writable and game folders. The tests prepare files through direct system calls or the folder
 * helper, act through the layer with backslash paths, then check the result on disk or by reading
 * it back. The path cache, the current folder, the environment and the game folder belong to the
 * whole process, so tests that touch them clear or restore them.
 */
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <future>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/system.h"
#include "tests/support/tempfolder.h"

namespace {

// A fresh temporary folder; paths are given to the layer as engine text below it.
class Files : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(folder_.Make("files"));
    root_ = folder_.path();
    // The cache outlives a single test, so it is emptied to keep names from an earlier folder out
    // of this one.
    plat::PathCacheClear();
  }
  void TearDown() override { ASSERT_TRUE(folder_.Remove()); }
  // Engine text for a path below the root, written with slashes here for readability.
  std::string E(const std::string& rel) const { return folder_.EnginePath(rel); }
  // The system path, in the exact case given; used to prepare and inspect files without going
  // through the layer.
  std::string S(const std::string& rel) const { return folder_.File(rel); }
  // Makes one level only, so parents have to be made first.
  void MakeDir(const std::string& rel) { ASSERT_EQ(mkdir(S(rel).c_str(), 0755), 0) << rel; }
  void MakeFile(const std::string& rel, const std::string& text) {
    ASSERT_TRUE(folder_.Put(rel, text)) << rel;
  }
  // Reads a whole file through the layer in one call. A failed open gives a marker text instead of
  // "", so it can't be mistaken for an empty file.
  std::string ReadAll(const std::string& enginePath) {
    plat::File* f = plat::FileOpen(enginePath, plat::kFileAccessRead, plat::kFileShareRead,
                                   plat::FileCreation::kOpenExisting);
    if (!f) return "<cannot open>";
    std::string out(static_cast<size_t>(plat::FileGetSize(f)), '\0');
    uint32_t n = 0;
    EXPECT_TRUE(plat::FileRead(f, out.data(), static_cast<uint32_t>(out.size()), &n));
    EXPECT_EQ(n, out.size());
    plat::FileClose(f);
    return out;
  }
  // Lists a folder straight from the disk, bypassing the layer and its cache, so a stray name such
  // as "sub\x.bin" would show. Names are sorted by bytes, because readdir promises no order; upper
  // case therefore comes first.
  std::vector<std::string> DiskNames(const std::string& rel) {
    std::vector<std::string> names;
    DIR* d = opendir(S(rel).c_str());
    // When the folder can't be opened, e is null at once and the list stays empty.
    while (dirent* e = d ? readdir(d) : nullptr)
      if (std::strcmp(e->d_name, ".") && std::strcmp(e->d_name, "..")) names.push_back(e->d_name);
    if (d) closedir(d);
    std::sort(names.begin(), names.end());
    return names;
  }
  TempFolder folder_;
  std::string root_;
};

TEST_F(Files, BackslashPathsInAnyCaseResolveToTheNamesOnDisk) {
  MakeDir("DATA");
  MakeDir("DATA/MENU");
  MakeDir("DATA/MENU/COM");
  MakeFile("DATA/MENU/COM/logo.ob", "logo");
  std::string sys;
  for (const char* rel :
       {"data\\menu\\com\\LOGO.OB", "Data\\\\Menu/com\\logo.ob", "DATA\\MENU\\COM\\logo.ob"}) {
    SCOPED_TRACE(rel);
    // The three spellings vary the case, double a backslash and mix in a forward slash; all must
    // lead to the same name on disk.
    ASSERT_TRUE(plat::PathResolve(plat::SystemToEnginePath(root_) + "\\" + rel, &sys));
    EXPECT_EQ(sys, S("DATA/MENU/COM/logo.ob"));
    EXPECT_EQ(ReadAll(plat::SystemToEnginePath(root_) + "\\" + rel), "logo");
  }
  // A folder path with its trailing backslash resolves too.
  ASSERT_TRUE(plat::PathResolve(E("data\\menu\\"), &sys));
  EXPECT_EQ(sys, S("DATA/MENU"));

  EXPECT_FALSE(plat::PathResolve(E("data\\menu\\none\\logo.ob"), &sys));
  // A well-formed path whose middle folder is missing counts as not found, unlike the malformed
  // paths below.
  EXPECT_EQ(plat::FileLastError(), plat::FileError::kNotFound);
  // Drive letters are refused in both forms, with a folder after the colon and without.
  for (const char* bad : {"", "C:\\DATA\\x", "c:x"}) {
    EXPECT_FALSE(plat::PathResolve(bad, &sys)) << bad;
    EXPECT_EQ(plat::FileLastError(), plat::FileError::kBadPath) << bad;
  }
  // The explicit length of 5 keeps the zero byte inside the string. Such a path has to be refused,
  // since a system call would stop at the zero and see only "DA".
  EXPECT_FALSE(plat::PathResolve(std::string("DA\0TA", 5), &sys));
}

// Relative paths resolve from the current folder, like the program's "DATA\..." names.
TEST_F(Files, RelativePathsResolveFromTheCurrentFolder) {
  MakeDir("Data");
  MakeFile("Data/Boat.csv", "b");
  char old[4096];
  ASSERT_NE(getcwd(old, sizeof old), nullptr);
  ASSERT_EQ(chdir(root_.c_str()), 0);
  std::string sys;
  // Results are only collected while the current folder is changed; it is put back before they are
  // checked, so a mismatch can't leave other tests in the wrong folder.
  bool ok = plat::PathResolve("DATA\\BOAT.CSV", &sys);
  std::string content = ReadAll("data\\boat.csv");
  ASSERT_EQ(chdir(old), 0);
  EXPECT_TRUE(ok);
  // A relative path stays relative: only the case of its parts is corrected.
  EXPECT_EQ(sys, "Data/Boat.csv");
  EXPECT_EQ(content, "b");
}

TEST_F(Files, CreatingReusesAnyCaseAndNeverMakesABackslashName) {
  MakeDir("Data");
  MakeFile("Data/players.bin", "old");
  // The name differs from the one on disk only in case, so the existing file is emptied and no
  // second one appears.
  plat::File* f = plat::FileOpen(E("DATA\\PLAYERS.BIN"), plat::kFileAccessWrite, 0,
                                 plat::FileCreation::kCreateAlways);
  ASSERT_NE(f, nullptr);
  ASSERT_TRUE(plat::FileWrite(f, "new!", 4, nullptr));
  plat::FileClose(f);
  f = plat::FileOpen(E("data\\Menu.bin"), plat::kFileAccessWrite, 0,
                     plat::FileCreation::kCreateNew);
  ASSERT_NE(f, nullptr);
  plat::FileClose(f);
  // Exactly two names: players.bin kept its case, and the new file took the case it was asked for.
  EXPECT_EQ(DiskNames("Data"), (std::vector<std::string>{"Menu.bin", "players.bin"}));
  EXPECT_EQ(ReadAll(E("data\\players.bin")), "new!");

  // A missing folder fails the create instead of making "sub\x.bin".
  EXPECT_EQ(plat::FileOpen(E("data\\sub\\x.bin"), plat::kFileAccessWrite, 0,
                           plat::FileCreation::kCreateAlways),
            nullptr);
  EXPECT_EQ(plat::FileLastError(), plat::FileError::kNotFound);
  EXPECT_EQ(DiskNames("Data"), (std::vector<std::string>{"Menu.bin", "players.bin"}));
  EXPECT_EQ(DiskNames(""), (std::vector<std::string>{"Data"}));

  EXPECT_TRUE(plat::FolderCreate(E("data\\Sub")));
  // The folder made just above as "Sub" is found under any case, so this create must fail.
  EXPECT_FALSE(plat::FolderCreate(E("DATA\\SUB")));
  EXPECT_EQ(plat::FileLastError(), plat::FileError::kExists);
  EXPECT_EQ(plat::PathGetAttributes(E("data\\sub")), plat::kFileAttrFolder);
}

TEST_F(Files, ExactNameWinsThenFirstInListingOrderAndTheCacheFollowsTheDisk) {
  MakeFile("a.txt", "lower");
  // Two names that differ only in case need a case-sensitive file system, as is usual on Linux.
  MakeFile("A.TXT", "upper");
  EXPECT_EQ(ReadAll(E("a.txt")), "lower");
  EXPECT_EQ(ReadAll(E("A.TXT")), "upper");
  // Neither file has this exact name, so the first in byte order wins: 'A' is 65 and 'a' is 97.
  EXPECT_EQ(ReadAll(E("a.Txt")), "upper");  // byte order among names equal but for case

  MakeFile("x.txt", "one");
  EXPECT_EQ(ReadAll(E("X.TXT")), "one");  // now cached
  // The file is swapped by a direct system call, which the layer is not told about. The remembered
  // x.txt no longer exists, so the next read has to look at the disk again.
  ASSERT_EQ(unlink(S("x.txt").c_str()), 0);
  MakeFile("X.txt", "two");
  EXPECT_EQ(ReadAll(E("X.TXT")), "two");
  ASSERT_EQ(unlink(S("X.txt").c_str()), 0);
  EXPECT_FALSE(plat::PathExists(E("X.TXT")));
}

// One row of the creation table. With exists set, the file holds "abc" before the open; error is
// compared only when the open is expected to fail.
struct CreationCase {
  plat::FileCreation creation;
  uint32_t access;
  bool exists;
  bool opens;
  plat::FileError error;
  const char* content;  // what the file holds after opening (null: no file)
};

// Runs each creation mode with the file present or absent. A refused open must leave things as
// they were: an existing file keeps "abc" and a missing one is not made. Truncating with read
// access alone is refused too.
TEST_F(Files, CreationRules) {
  using C = plat::FileCreation;
  const uint32_t R = plat::kFileAccessRead, W = plat::kFileAccessWrite;
  const CreationCase cases[] = {
      {C::kCreateNew, W, false, true, plat::FileError::kNone, ""},
      {C::kCreateNew, W, true, false, plat::FileError::kExists, "abc"},
      {C::kCreateAlways, W, true, true, plat::FileError::kNone, ""},
      {C::kCreateAlways, W, false, true, plat::FileError::kNone, ""},
      {C::kOpenExisting, R, true, true, plat::FileError::kNone, "abc"},
      {C::kOpenExisting, R, false, false, plat::FileError::kNotFound, nullptr},
      {C::kOpenAlways, R | W, true, true, plat::FileError::kNone, "abc"},
      {C::kOpenAlways, R | W, false, true, plat::FileError::kNone, ""},
      {C::kTruncateExisting, W, true, true, plat::FileError::kNone, ""},
      {C::kTruncateExisting, W, false, false, plat::FileError::kNotFound, nullptr},
      {C::kTruncateExisting, R, true, false, plat::FileError::kAccess, "abc"},
  };
  int i = 0;
  for (const CreationCase& c : cases) {
    SCOPED_TRACE(i);
    // Each row has its own file name, so no row sees what another left behind.
    std::string rel = "f" + std::to_string(i++) + ".bin";
    if (c.exists) MakeFile(rel, "abc");
    plat::File* f = plat::FileOpen(E(rel), c.access, 0, c.creation);
    EXPECT_EQ(f != nullptr, c.opens);
    if (!c.opens) {
      EXPECT_EQ(plat::FileLastError(), c.error);
    }
    if (f) {
      EXPECT_EQ(plat::FileGetAccess(f), c.access);
    }
    // In rows where the open fails, this closes a null file.
    plat::FileClose(f);
    if (c.content) {
      EXPECT_EQ(ReadAll(E(rel)), c.content);
    } else {
      EXPECT_FALSE(plat::PathExists(E(rel)));
    }
  }
  MakeDir("folder");
  // A folder gives its own error, so callers can tell it from a missing file.
  EXPECT_EQ(plat::FileOpen(E("FOLDER"), plat::kFileAccessRead, 0, C::kOpenExisting), nullptr);
  EXPECT_EQ(plat::FileLastError(), plat::FileError::kIsFolder);
}

TEST_F(Files, ReadWriteSeekAndSize) {
  plat::File* f = plat::FileOpen(E("rw.bin"), plat::kFileAccessRead | plat::kFileAccessWrite, 0,
                                 plat::FileCreation::kCreateAlways);
  ASSERT_NE(f, nullptr);
  uint32_t n = 0;
  ASSERT_TRUE(plat::FileWrite(f, "0123456789", 10, &n));
  EXPECT_EQ(n, 10u);
  EXPECT_EQ(plat::FileGetSize(f), 10);

  // The rows share one handle and run in order, each starting where the last one stopped: 3, then
  // 3 + 2 = 5, then 10 - 1 = 9. A seek to before the start returns -1 and leaves the position
  // alone, so the three refused rows stay at 10.
  struct SeekCase {
    int64_t offset;
    plat::SeekOrigin origin;
    int64_t result, position;
  } seeks[] = {
      {3, plat::SeekOrigin::kBegin, 3, 3},       {2, plat::SeekOrigin::kCurrent, 5, 5},
      {-1, plat::SeekOrigin::kEnd, 9, 9},        {0, plat::SeekOrigin::kEnd, 10, 10},
      {-11, plat::SeekOrigin::kEnd, -1, 10},     {-1, plat::SeekOrigin::kBegin, -1, 10},
      {-20, plat::SeekOrigin::kCurrent, -1, 10}, {4, plat::SeekOrigin::kBegin, 4, 4},
  };
  for (const SeekCase& s : seeks) {
    SCOPED_TRACE(s.offset);
    EXPECT_EQ(plat::FileSeek(f, s.offset, s.origin), s.result);
    EXPECT_EQ(plat::FileTell(f), s.position);
  }
  char buf[16] = {};
  // The last seek left the position at 4, so 6 of the 10 bytes remain. The zero-filled buffer ends
  // the text for the string comparison.
  ASSERT_TRUE(plat::FileRead(f, buf, 16, &n));  // short only at the end
  EXPECT_EQ(n, 6u);
  EXPECT_STREQ(buf, "456789");
  ASSERT_TRUE(plat::FileRead(f, buf, 4, &n));
  // Reading at the end is a success with 0 bytes, not an error.
  EXPECT_EQ(n, 0u);

  // Past the end: the gap reads back as zeros.
  EXPECT_EQ(plat::FileSeek(f, 12, plat::SeekOrigin::kBegin), 12);
  ASSERT_TRUE(plat::FileWrite(f, "Z", 1, nullptr));
  // One byte written at offset 12 makes 13: ten old bytes, two zeros and the Z.
  EXPECT_EQ(plat::FileGetSize(f), 13);
  plat::FileClose(f);
  EXPECT_EQ(ReadAll(E("rw.bin")), std::string("0123456789\0\0Z", 13));

  // Handles keep to their access.
  f = plat::FileOpen(E("rw.bin"), plat::kFileAccessRead, 0, plat::FileCreation::kOpenExisting);
  // Preset to a value the call can't produce, so that the check proves a refused write sets the
  // count to 0.
  n = 99;
  EXPECT_FALSE(plat::FileWrite(f, "x", 1, &n));
  EXPECT_EQ(n, 0u);
  EXPECT_EQ(plat::FileLastError(), plat::FileError::kAccess);
  plat::FileClose(f);
  f = plat::FileOpen(E("rw.bin"), plat::kFileAccessWrite, 0, plat::FileCreation::kOpenExisting);
  EXPECT_FALSE(plat::FileRead(f, buf, 1, &n));
  EXPECT_EQ(plat::FileLastError(), plat::FileError::kAccess);
  plat::FileClose(f);
}

TEST_F(Files, AttributesReadOnlyAndDelete) {
  MakeDir("Dir");
  MakeFile("plain.txt", "p");
  MakeFile(".hidden", "h");
  MakeFile("locked.txt", "l");
  ASSERT_EQ(chmod(S("locked.txt").c_str(), 0444), 0);
  // These compare whole values, not single bits: a hidden file, for one, reports hidden without
  // normal beside it.
  EXPECT_EQ(plat::PathGetAttributes(E("DIR")), plat::kFileAttrFolder);
  EXPECT_EQ(plat::PathGetAttributes(E("PLAIN.TXT")), plat::kFileAttrNormal);
  EXPECT_EQ(plat::PathGetAttributes(E(".HIDDEN")), plat::kFileAttrHidden);
  EXPECT_EQ(plat::PathGetAttributes(E("locked.txt")), plat::kFileAttrReadOnly);
  EXPECT_EQ(plat::PathGetAttributes(E("missing")), plat::kFileAttrInvalid);

  // Read-only holds whoever runs the tests (root included), as the attribute promises.
  EXPECT_EQ(
      plat::FileOpen(E("locked.txt"), plat::kFileAccessWrite, 0, plat::FileCreation::kOpenExisting),
      nullptr);
  EXPECT_EQ(plat::FileLastError(), plat::FileError::kAccess);
  // On POSIX systems, deleting depends on the rights of the folder and not of the file, so the
  // layer has to refuse this by itself.
  EXPECT_FALSE(plat::FileDelete(E("locked.txt")));
  EXPECT_EQ(plat::FileLastError(), plat::FileError::kAccess);
  EXPECT_EQ(ReadAll(E("locked.txt")), "l");

  EXPECT_FALSE(plat::FileDelete(E("dir")));
  // Refused as a folder even though it is empty.
  EXPECT_EQ(plat::FileLastError(), plat::FileError::kIsFolder);
  EXPECT_FALSE(plat::FileDelete(E("nothing.txt")));
  EXPECT_EQ(plat::FileLastError(), plat::FileError::kNotFound);
  EXPECT_TRUE(plat::FileDelete(E("Plain.TXT")));
  EXPECT_FALSE(plat::PathExists(E("plain.txt")));
}

// A named pipe among the data (a system entry in a listing) opens without waiting for its
// other end: read, it has nothing; written with no reader, the open fails.
TEST_F(Files, NamedPipesOpenWithoutWaiting) {
  ASSERT_EQ(mkfifo(S("pipe.wav").c_str(), 0644), 0);
  EXPECT_EQ(plat::PathGetAttributes(E("PIPE.WAV")), plat::kFileAttrSystem);
  // Runs on a thread of its own, because a plain open of a pipe waits for the other end and would
  // hang the test.
  auto opens = std::async(std::launch::async, [this] {
    plat::File* f = plat::FileOpen(E("PIPE.WAV"), plat::kFileAccessRead, plat::kFileShareRead,
                                   plat::FileCreation::kOpenExisting);
    EXPECT_NE(f, nullptr);
    char buffer[16];
    uint32_t n = 99;
    EXPECT_TRUE(plat::FileRead(f, buffer, sizeof buffer, &n));
    // With no writer at the other end, the read succeeds with 0 bytes, as at the end of a file.
    EXPECT_EQ(n, 0u);
    EXPECT_TRUE(plat::FileClose(f));
    plat::File* w = plat::FileOpen(E("pipe.wav"), plat::kFileAccessWrite, 0,
                                   plat::FileCreation::kOpenExisting);
    EXPECT_EQ(w, nullptr);
    plat::FileClose(w);
  });
  // The future from std::async waits for its thread when it is destroyed, so merely failing here
  // would hang as well; a stuck open has to be released first.
  if (opens.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
    // Let a waiting open go: one end of each kind, for as long as it takes.
    for (int i = 0; i < 100 && opens.wait_for(std::chrono::milliseconds(50)) !=
                                    std::future_status::ready; ++i) {
      // A write end frees a waiting reader, and a read end frees a waiting writer. Both are opened
      // non-blocking, so this loop can't get stuck itself.
      int w = open(S("pipe.wav").c_str(), O_WRONLY | O_NONBLOCK);
      int r = open(S("pipe.wav").c_str(), O_RDONLY | O_NONBLOCK);
      if (w >= 0) close(w);
      if (r >= 0) close(r);
    }
    FAIL() << "opening a named pipe waited for its other end";
  }
}

TEST_F(Files, TimesAndCalendar) {
  MakeFile("t.bin", "t");
  // 2001-02-03 04:05:06 UTC
  const int64_t when = 981173106;
  // The first entry is the access time, the second the modification time. They lie a minute apart,
  // so swapped results would show.
  struct timespec ts[2] = {{when - 60, 0}, {when, 500000000}};
  ASSERT_EQ(utimensat(AT_FDCWD, S("t.bin").c_str(), ts, 0), 0);
  plat::File* f =
      plat::FileOpen(E("T.BIN"), plat::kFileAccessRead, 0, plat::FileCreation::kOpenExisting);
  ASSERT_NE(f, nullptr);
  plat::FileTime created, accessed, written;
  ASSERT_TRUE(plat::FileGetTimes(f, &created, &accessed, &written));
  // Each of the three results is optional.
  EXPECT_TRUE(plat::FileGetTimes(f, nullptr, nullptr, nullptr));
  plat::FileClose(f);
  EXPECT_EQ(written.seconds, when);
  EXPECT_EQ(written.nanoseconds, 500000000u);
  EXPECT_EQ(accessed.seconds, when - 60);
  // utimensat can't set a creation time, so only a plausible value is asked for.
  EXPECT_GT(created.seconds, 0);

  plat::CalendarTime c = plat::FileTimeToCalendar(written);
  EXPECT_EQ(c.year, 2001);
  EXPECT_EQ(c.month, 2);
  EXPECT_EQ(c.day, 3);
  EXPECT_EQ(c.hour, 4);
  EXPECT_EQ(c.minute, 5);
  EXPECT_EQ(c.second, 6);
  // Half a second, given above as 500000000 nanoseconds.
  EXPECT_EQ(c.millisecond, 500);
  EXPECT_EQ(c.dayOfWeek, 6);  // a Saturday
  EXPECT_EQ(plat::CalendarToFileTime(c).seconds, when);
  // Only year and month are set. The expected value is midnight UTC on 1 January 2000, so the
  // other fields must start out as the first day and hour zero.
  plat::CalendarTime odd;
  odd.year = 1999;
  odd.month = 13;  // normalised into January 2000
  EXPECT_EQ(plat::CalendarToFileTime(odd).seconds, 946684800);
}

TEST_F(Files, ListingIsSortedIgnoringCaseAndFiltered) {
  MakeDir("Data");
  MakeFile("Data/b.csv", "bb");
  MakeFile("Data/A.CSV", "a");
  MakeFile("Data/c.txt", "c");
  MakeFile("Data/noext", "n");
  MakeDir("Data/sub.csv");
  MakeFile("Data/sub.csv/deep.csv", "d");
  // Joins the listed names into one text, in list order, with a slash after each folder, so one
  // comparison covers the filter, the order and the kind of entry.
  auto names = [&](const std::string& pattern) {
    std::vector<plat::FolderEntry> list;
    EXPECT_TRUE(plat::FolderList(E("DATA"), pattern, &list));
    std::string out;
    for (auto& e : list) out += e.name + (e.attributes & plat::kFileAttrFolder ? "/ " : " ");
    return out;
  };
  // Folders pass through the filter like files, but their contents are not listed: deep.csv stays
  // out.
  EXPECT_EQ(names("*.csv"), "A.CSV b.csv sub.csv/ ");
  EXPECT_EQ(names("*"), "A.CSV b.csv c.txt noext sub.csv/ ");
  EXPECT_EQ(names("*.*"), "A.CSV b.csv c.txt noext sub.csv/ ");
  EXPECT_EQ(names("*."), "noext ");
  EXPECT_EQ(names("?.CSV"), "A.CSV b.csv ");

  std::vector<plat::FolderEntry> list;
  ASSERT_TRUE(plat::FolderList(E("data\\"), "B.CSV", &list));
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].size, 2u);
  EXPECT_EQ(list[0].attributes, plat::kFileAttrNormal);
  EXPECT_FALSE(plat::FolderList(E("nodata"), "*", &list));
  // The list still held b.csv from the call before, so a failed listing has to clear it.
  EXPECT_TRUE(list.empty());
}

TEST(FileNames, WildcardTable) {
  struct Case {
    const char* name;
    const char* pattern;
    bool match;
  } cases[] = {
      {"boat.csv", "*.csv", true},
      {"BOAT.CSV", "*.csv", true},
      {"boat.csv.bak", "*.csv", false},
      {"boat.csv", "*", true},
      {"boat", "*.*", true},
      {"a.b.c", "*.*", true},
      {"readme", "readme.*", true},
      {"readme.txt", "readme.*", true},
      {"readmex", "readme.*", false},
      {"noext", "*.", true},
      {"has.ext", "*.", false},
      {"abc", "a?c", true},
      {"ac", "a?c", false},
      {"a.txt", "a??.txt", true},
      {"abc.txt", "a??.txt", true},
      {"abcd.txt", "a??.txt", false},
      {"a", "a?", true},
      {"logo01.ob", "logo*.ob", true},
      {"logo.ob", "logo*.ob", true},
      {"x", "", false},
      {"", "*", true},
      {"mn_a", "MN_*", true},
      {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaab", "*a*a*a*a*a*a*a*a*a*a*a*c", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(plat::NameMatchesPattern(c.name, c.pattern), c.match) << c.name << " ~ " << c.pattern;
  // By plain bytes "BANANA" would come first, as capitals sort before small letters.
  EXPECT_LT(plat::NameCompareNoCase("apple", "BANANA"), 0);
  EXPECT_EQ(plat::NameCompareNoCase("Logo.OB", "logo.ob"), 0);
  EXPECT_GT(plat::NameCompareNoCase("abc", "AB"), 0);
}

// The one writable folder: BRX2_HOME wins when set and not empty; XDG_DATA_HOME counts only
// when absolute; HOME is the fallback; a relative HOME names nothing. With make, the whole
// path is created.
TEST_F(Files, WritableFolderFollowsHomeThenXdgThenUserHome) {
  const char* names[] = {"BRX2_HOME", "XDG_DATA_HOME", "HOME"};
  std::string saved[3];
  // Tells an unset variable from an empty one, so that each can be restored as it was.
  bool had[3];
  for (int i = 0; i < 3; ++i) {
    const char* v = std::getenv(names[i]);
    had[i] = v != nullptr;
    saved[i] = v ? v : "";
  }
  // Recognised by its address and not its text, so table rows must use this very pointer.
  const char* kUnset = "<unset>";
  struct Case {
    const char* home;
    const char* xdg;
    const char* user;
    std::string want;  // below the root; "" for none
    bool homeSet;
  } cases[] = {
      {"@/h", "@/x", "@/u", "h", true},
      {"@/h/", kUnset, kUnset, "h", true},
      {"", "@/x", "@/u", "x/brx2", false},
      {kUnset, "@/x", "@/u", "x/brx2", false},
      {kUnset, "@/x/", "@/u", "x/brx2", false},
      {kUnset, "rel/x", "@/u", "u/.local/share/brx2", false},
      {kUnset, "", "@/u", "u/.local/share/brx2", false},
      {kUnset, kUnset, "@/u", "u/.local/share/brx2", false},
      {kUnset, kUnset, "rel/u", "", false},
      {kUnset, kUnset, kUnset, "", false},
  };
  auto put = [&](const char* name, const char* value) {
    if (value == kUnset) {
      unsetenv(name);
      return;
    }
    std::string v = value;
    // "@/" stands for the temporary folder: "@/h" becomes the root followed by "/h". Values
    // without it, such as "rel/x", are set as they are.
    if (v.rfind("@/", 0) == 0) v = root_ + v.substr(1);
    setenv(name, v.c_str(), 1);
  };
  int n = 0;
  for (const Case& c : cases) {
    const std::string tag = std::to_string(n++);
    put("BRX2_HOME", c.home);
    put("XDG_DATA_HOME", c.xdg);
    put("HOME", c.user);
    const std::string want = c.want.empty() ? "" : root_ + "/" + c.want;
    EXPECT_EQ(plat::HomeIsSet(), c.homeSet) << tag;
    EXPECT_EQ(plat::WritableFolder(false), want) << tag;
    if (!want.empty()) {
      struct stat st;
      // Asking without make may only name the folder, not create it.
      EXPECT_NE(stat(want.c_str(), &st), 0) << tag << ": made without make";
    }
    EXPECT_EQ(plat::WritableFolder(true), want) << tag;
    if (!want.empty()) {
      struct stat st;
      EXPECT_TRUE(stat(want.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) << tag;
      // Starts the next row with an empty folder: the first two rows both want "h", and a leftover
      // one would fail the check that nothing was made. The root is read again because the new
      // folder may have another path.
      ASSERT_TRUE(folder_.Remove() && folder_.Make("files")) << tag;
      root_ = folder_.path();
    }
  }
  // A file where the folder should be: nothing to write into.
  setenv("BRX2_HOME", (root_ + "/file").c_str(), 1);
  MakeFile("file", "x");
  // The last row left the other two variables unset, so BRX2_HOME alone decides here.
  EXPECT_EQ(plat::WritableFolder(true), "");
  for (int i = 0; i < 3; ++i) {
    if (had[i]) setenv(names[i], saved[i].c_str(), 1);
    else unsetenv(names[i]);
  }
}

}  // namespace

namespace {

// A file moved onto another name: the target's bytes are the source's and the source is gone,
// a name in another case is reused; folders and read-only targets are refused, both files kept.
TEST_F(Files, ReplaceMovesAFileOverAnother) {
  MakeDir("dir");
  MakeFile("target.ini", "old");
  MakeFile("locked.ini", "locked");
  // A POSIX rename would replace even a read-only target, so the refusal has to come from the
  // layer.
  ASSERT_EQ(chmod(S("locked.ini").c_str(), 0444), 0);
  struct Case {
    const char* from;
    const char* to;
    bool ok;
    plat::FileError error;
    const char* onDisk;  // the target's name on disk afterwards
  } cases[] = {
      {"new.tmp", "TARGET.INI", true, plat::FileError::kNone, "target.ini"},
      {"new.tmp", "fresh.ini", true, plat::FileError::kNone, "fresh.ini"},
      {"missing.tmp", "target.ini", false, plat::FileError::kNotFound, "target.ini"},
      {"new.tmp", "dir", false, plat::FileError::kIsFolder, nullptr},
      {"dir", "other.ini", false, plat::FileError::kIsFolder, nullptr},
      {"new.tmp", "locked.ini", false, plat::FileError::kAccess, "locked.ini"},
      {"new.tmp", "nofolder/x.ini", false, plat::FileError::kNotFound, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.from) + " -> " + c.to);
    // A successful move uses up the source, so it is written again for each row that needs it.
    if (std::string(c.from) == "new.tmp") MakeFile("new.tmp", "new");
    // Taken for each row, since earlier rows change the files: by the third, target.ini already
    // holds "new".
    std::string before = c.onDisk ? folder_.ReadText(c.onDisk) : "";
    EXPECT_EQ(plat::FileReplace(E(c.from), E(c.to)), c.ok);
    if (c.ok) {
      EXPECT_EQ(folder_.ReadText(c.onDisk), "new");
      EXPECT_FALSE(folder_.Exists(c.from));
      continue;
    }
    EXPECT_EQ(plat::FileLastError(), c.error);
    if (c.onDisk) {
      EXPECT_EQ(folder_.ReadText(c.onDisk), before);
    }
    // A refused move must leave the source whole, or the new contents would be lost.
    if (std::string(c.from) == "new.tmp") {
      EXPECT_EQ(folder_.ReadText("new.tmp"), "new");
    }
  }
  // The refused rows left nothing behind, neither other.ini nor nofolder; new.tmp remains from the
  // last row.
  std::vector<std::string> expected = {"dir", "fresh.ini", "locked.ini", "new.tmp", "target.ini"};
  EXPECT_EQ(DiskNames(""), expected);
}

// The game folder is the program folder until named; a named one ends in a backslash, a
// relative one is taken against the current folder.
TEST(GameFolder, ProgramFolderUnlessSet) {
  EXPECT_EQ(plat::GameFolder(), plat::ProgramFolder());
  plat::SetGameFolder("\\data\\game");
  EXPECT_EQ(plat::GameFolder(), "\\data\\game\\");
  plat::SetGameFolder("/data/other/");
  // Forward slashes are turned round, and a slash already at the end is not doubled.
  EXPECT_EQ(plat::GameFolder(), "\\data\\other\\");
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  plat::SetGameFolder("demo");
  EXPECT_EQ(plat::GameFolder(), plat::SystemToEnginePath(std::string(cwd) + "/demo/"));
  EXPECT_EQ(plat::ProgramFolder().back(), '\\');
  // An empty name brings back the program folder, which also undoes the setting for tests that run
  // later.
  plat::SetGameFolder("");
  EXPECT_EQ(plat::GameFolder(), plat::ProgramFolder());
}

}  // namespace
