/*
 * Mounts zip archives in the engine and checks lookup, reading, seeking, listing and refusal
 * against what was packed. A fixture test builds an archive in its own temporary folder, mostly
 * with the kit's writer, mounts it with VxZipOpen and then addresses entries by paths below the
 * archive's folder. Mounts are state shared by the whole engine, so one opened without a handle
 * stays visible to later lookups until something closes it. Log capture lets a test demand silence
 * or one exact message, and a heap unit count taken before a mount shows afterwards whether
 * anything leaked.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/vxcommon.h"
#include "engine/core/vxmem.h"
#include "engine/core/vxzip.h"
#include "platform/log.h"
#include "platform/system.h"
#include "tests/support/tempfolder.h"
#include "tools/datakit/zipwriter.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Stores the low 16 bits of v little-endian, as zip headers hold them: 0x1234 becomes 34 12.
// Higher bits are dropped by the casts. The caller keeps at + 1 inside b, since operator[] checks
// nothing.
void Patch16(Bytes& b, size_t at, uint32_t v) {
  b[at] = uint8_t(v);
  b[at + 1] = uint8_t(v >> 8);
}
// Low half first, so 0x12345678 is stored as 78 56 34 12.
void Patch32(Bytes& b, size_t at, uint32_t v) {
  Patch16(b, at, v & 0xFFFF);
  Patch16(b, at + 2, v >> 16);
}

// Repeatable test data from a linear congruential generator: the same n and seed give the same
// bytes on each run, and the unsigned arithmetic wraps by definition. Seed 1 steps to 1103527590
// (0x41C67EA6), so its first byte is 0xC6.
Bytes Pattern(size_t n, uint32_t seed) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) {
    seed = seed * 1103515245u + 12345u;
    // Bits 16 to 23 are used because the low bits of such a generator repeat quickly; the lowest
    // one merely alternates.
    b[i] = uint8_t(seed >> 16);
  }
  return b;
}

class Zip : public ::testing::Test {
 protected:
  // A failed ASSERT here makes gtest skip the test body but still run TearDown. Capture starts
  // last, so lines logged by the earlier steps stay out of what a test compares.
  void SetUp() override {
    ASSERT_EQ(VxCommonOpen(nullptr), 1);
    ASSERT_TRUE(folder_.Make("zip"));
    root_ = folder_.path();
    plat::LogCaptureBegin();
  }
  // Undoes SetUp backwards, so the engine is closed before the files it may still have mounted are
  // deleted. A test may already have ended the capture itself; ending it again here has to be
  // harmless.
  void TearDown() override {
    plat::LogCaptureEnd();
    VxCommonClose();
    ASSERT_TRUE(folder_.Remove());
  }
  // Host path, for mkdir, shell commands and saving archives; the engine's calls take the spelling
  // from E instead.
  std::string S(const std::string& rel) const { return folder_.File(rel); }
  // Engine text of a path below the temporary folder ("\tmp\brx2-zip-x\DATA\DATA.ZIP").
  std::string E(const std::string& rel) const { return folder_.EnginePath(rel); }
  // The ASSERT leaves only this helper: after a failed write the calling test goes on, with the
  // failure recorded.
  void WriteBytes(const std::string& rel, const Bytes& bytes) {
    ASSERT_TRUE(folder_.Put(rel, bytes.data(), bytes.size())) << rel;
  }
  // Returns the whole content of an entry. A path that can't be opened gives the single byte '?',
  // which differs from the empty vector of an empty entry; the listing test uses this to make
  // folders visible.
  Bytes ReadEntry(const std::string& path) {
    VxZipFile* f = nullptr;
    if (!VxZipEntryOpen(path.c_str(), &f)) return Bytes{'?'};
    Bytes out(VxZipEntryGetSize(f, nullptr));
    // Read in uneven pieces so that the position bookkeeping is exercised.
    size_t done = 0;
    // Requests grow as 1, 10, 37, 118, and the last one may ask for more than is left, so the loop
    // counts on reads being clipped at the entry's end. An 8-byte entry arrives as 1 byte and then
    // 7 of the 10 requested.
    uint32_t piece = 1;
    while (done < out.size()) {
      uint32_t n = 0;
      EXPECT_EQ(VxZipEntryRead(f, out.data() + done, piece, &n), 1);
      // A read that succeeds without delivering anything would repeat for ever; leaving here lets
      // the size check below report the shortfall.
      if (n == 0) break;
      done += n;
      piece = piece * 3 + 7;
    }
    EXPECT_EQ(done, out.size());
    VxZipEntryClose(&f);
    return out;
  }
  TempFolder folder_;
  std::string root_;
};

// The digits 1 to 9 have a well-known CRC-32, so a wrong polynomial, bit order or final inversion
// shows at once.
TEST(ZipWriterCrc, StandardCheckValue) {
  const char* text = "123456789";
  EXPECT_EQ(datakit::ZipCrc32(reinterpret_cast<const uint8_t*>(text), 9), 0xCBF43926u);
  datakit::ZipTime t;
  // A default ZipTime packs to 3 February 2001, 04:05:06 or :07. DOS dates count years from 1980,
  // which gives 21, and DOS times keep seconds in steps of two, which gives 3.
  EXPECT_EQ(datakit::ZipDosDate(t), (21 << 9) | (2 << 5) | 3);
  EXPECT_EQ(datakit::ZipDosTime(t), (4 << 11) | (5 << 5) | 3);
}

// The kit's archives pass the standard tool's own check, and mount and read back exactly.
TEST_F(Zip, DatakitArchiveMountsAndReadsByteIdentically) {
  // 70000 is more than 16 bits can count, so a size or position cut to 16 bits would spoil the
  // comparison.
  const Bytes big = Pattern(70000, 7);
  datakit::ZipWriter w;
  datakit::ZipEntryOptions opt;
  // The second has to be even to come back unchanged: 44 is stored as 22, and 45 would also read
  // back as 44.
  opt.time = datakit::ZipTime{2003, 11, 30, 23, 58, 44};
  w.AddFolder("LEVELS");
  w.AddFile("LEVELS/x/y.csv", std::string("a,b\n1,2\n"), opt);
  w.AddFile("levels\\Big.bin", big);
  w.AddFile("empty.txt", Bytes{});
  // Local and central extra fields of different lengths, and an entry comment: the data begin
  // after the local header's own extra field.
  datakit::ZipEntryOptions extra;
  // The local field takes 9 bytes and the central one 4. A reader that skipped the central length
  // would start 5 bytes early and return bytes of the extra field in place of "EX".
  extra.localExtra = Bytes{0x55, 0x54, 0x05, 0x00, 0x03, 1, 2, 3, 4};
  extra.centralExtra = Bytes{0x55, 0x54, 0x00, 0x00};
  extra.comment = "note";
  w.AddFile("extra.bin", Bytes{'E', 'X'}, extra);
  ASSERT_EQ(mkdir(S("DATA").c_str(), 0755), 0);
  ASSERT_TRUE(w.Save(S("DATA/DATA.ZIP")));
  // The -t option makes unzip check each member's CRC without extracting. The result is 0 only if
  // unzip ran and found no error, so the tool must be installed where the test runs.
  std::string check = "unzip -tqq '" + S("DATA/DATA.ZIP") + "' >/dev/null";
  EXPECT_EQ(std::system(check.c_str()), 0);

  VxZip* zip = nullptr;
  ASSERT_EQ(VxZipOpen(E("DATA/DATA.ZIP").c_str(), &zip), 1) << plat::LogCaptured().size();
  // The mount folder is the folder the archive lies in, with a closing separator, so entry names
  // can be appended to it directly.
  EXPECT_STREQ(zip->folder, (E("DATA") + "\\").c_str());
  EXPECT_EQ(ReadEntry(E("DATA/LEVELS/X/Y.CSV")), Bytes({'a', ',', 'b', '\n', '1', ',', '2', '\n'}));
  EXPECT_EQ(ReadEntry(E("data/levels/big.BIN")), big);  // the prefix compares ignoring case too
  EXPECT_EQ(ReadEntry(E("DATA/empty.txt")), Bytes{});
  EXPECT_EQ(ReadEntry(E("DATA/EXTRA.BIN")), Bytes({'E', 'X'}));

  VxZipFile* f = nullptr;
  ASSERT_EQ(VxZipEntryOpen(E("DATA/LEVELS/x/y.csv").c_str(), &f), 1);
  plat::FileTime c, a, wr;
  ASSERT_EQ(VxZipEntryGetTimes(f, &c, &a, &wr), 1);
  plat::CalendarTime cal = plat::FileTimeToCalendar(wr);
  EXPECT_EQ(cal.year, 2003);
  EXPECT_EQ(cal.month, 11);
  EXPECT_EQ(cal.day, 30);
  EXPECT_EQ(cal.hour, 23);
  EXPECT_EQ(cal.minute, 58);
  EXPECT_EQ(cal.second, 44);
  // The entry carries a single DOS time, which therefore has to serve as creation and access time
  // as well.
  EXPECT_EQ(c.seconds, wr.seconds);
  EXPECT_EQ(a.seconds, wr.seconds);
  VxZipEntryClose(&f);
  EXPECT_TRUE(plat::LogCaptured().empty());
}

// Archives made by the standard tool with stored entries read back byte for byte; its local
// headers carry longer extra fields than its central directory, so the data offset must come
// from the local header.
TEST_F(Zip, StandardToolArchiveReadsByteIdentically) {
  // Paths start with "src/", four characters that the lookup loop strips with rel + 4. The sizes
  // include an empty file and 65539 bytes, just past what 16 bits can count.
  struct File {
    const char* rel;
    Bytes data;
  } files[] = {
      {"src/Menu/Com/logo.ob", Pattern(1234, 1)},
      {"src/Menu/readme.TXT", Bytes{'h', 'i'}},
      {"src/Levels/course1/Boat.csv", Pattern(65536 + 3, 2)},
      {"src/top.bin", Bytes{}},
  };
  // Parents come before children because mkdir makes one level at a time. EmptyDir holds no file,
  // so the mount can know it only from a folder entry of its own.
  for (const char* dir :
       {"src", "src/Menu", "src/Menu/Com", "src/Levels", "src/Levels/course1", "src/EmptyDir"})
    ASSERT_EQ(mkdir(S(dir).c_str(), 0755), 0);
  for (const File& f : files) WriteBytes(f.rel, f.data);
  // The -0 option stores without compressing, which the mount requires. Zipping from inside src
  // keeps "src/" out of the entry names, so they sit directly below the archive's folder.
  std::string cmd = "cd '" + S("src") + "' && /usr/bin/zip -0 -r -q ../std.zip . >/dev/null";
  ASSERT_EQ(std::system(cmd.c_str()), 0);

  ASSERT_EQ(VxZipOpen(E("std.zip").c_str(), nullptr), 1);
  for (const File& f : files) {
    std::string path = E(f.rel + 4);  // the archive's folder holds what src held
    for (char& ch : path) ch = char(std::toupper(ch));
    // Puts the engine's spelling of the root back over the upper-cased one. This works because
    // host and engine spelling differ in separators only and so have the same length.
    path.replace(0, root_.size(), E(""), 0, root_.size());  // keep the temp folder's own case
    SCOPED_TRACE(path);
    EXPECT_EQ(VxZipGetAttributes(path.c_str()), vxZIP_ATTR_FILE);
    EXPECT_EQ(ReadEntry(path), f.data);
  }
  EXPECT_EQ(VxZipGetAttributes(E("menu\\com").c_str()), vxZIP_ATTR_FOLDER);
  EXPECT_EQ(VxZipGetAttributes(E("EmptyDir").c_str()), vxZIP_ATTR_FOLDER);
  EXPECT_TRUE(plat::LogCaptured().empty());
}

// One damaged archive and the log line it must produce. The layout offsets describe the undamaged
// bytes, so make has to use them before it inserts or erases anything in front of them.
struct Refusal {
  const char* what;
  void (*make)(Bytes& b, const datakit::ZipLayout& l);  // damages a good two-entry archive
  const char* message;                                  // with %s for the path; null: mounts
};

// Entry 0 is a.txt with 5 bytes, entry 1 is dir/b.txt with 6. The layout's offset arrays follow
// this order, and the damage cases index both.
datakit::ZipWriter GoodWriter() {
  datakit::ZipWriter w;
  w.AddFile("a.txt", std::string("alpha"));
  w.AddFile("dir/b.txt", std::string("bravo!"));
  return w;
}

TEST_F(Zip, RefusedArchivesReportTheirMessageAndLeaveNothingMounted) {
  // Offsets used below: in a central header 8 is the flags, 10 the method, 20 the compressed size,
  // 28 the name length, 30 the extra length, 42 the local header's position and 46 the name. In a
  // local header 6 is the flags and 28 the extra length. In the end record 10 is the entry total,
  // 16 the directory's position and 20 the comment length.
  const Refusal cases[] = {
      {"good", [](Bytes&, const datakit::ZipLayout&) {}, nullptr},
      {"archive comment",
       [](Bytes& b, const datakit::ZipLayout& l) {
         // With its length patched and three bytes appended the archive is still well formed, but
         // the 22-byte end record is no longer the last thing in the file. The mount is expected
         // to refuse that.
         Patch16(b, l.endRecord + 20, 3);
         b.insert(b.end(), {'x', 'y', 'z'});
       },
       "invalid zip file '%s'"},
      {"deflated entry",
       [](Bytes& b, const datakit::ZipLayout& l) { Patch16(b, l.centralOffsets[1] + 10, 8); },
       "compressed zip files not supported ('%s')"},
      {"encrypted entry",
       [](Bytes& b, const datakit::ZipLayout& l) { Patch16(b, l.centralOffsets[1] + 8, 1); },
       "invalid zip file '%s'"},
      {"encrypted local header",
       [](Bytes& b, const datakit::ZipLayout& l) { Patch16(b, l.localOffsets[1] + 6, 1); },
       "invalid zip file '%s'"},
      {"truncated end", [](Bytes& b, const datakit::ZipLayout&) { b.erase(b.end() - 10, b.end()); },
       "invalid zip file '%s'"},
      {"shorter than an end record",
       [](Bytes& b, const datakit::ZipLayout&) { b.erase(b.begin() + 21, b.end()); },
       "can't seek zip file '%s'"},
      {"bad central signature",
       [](Bytes& b, const datakit::ZipLayout& l) { Patch32(b, l.centralOffsets[1], 0x12345678); },
       "invalid zip file '%s'"},
      {"central directory beyond the end",
       [](Bytes& b, const datakit::ZipLayout& l) { Patch32(b, l.endRecord + 16, 0xFFFFFF00u); },
       "can't read zip file '%s'"},
      {"central directory inside the end record",
       [](Bytes& b, const datakit::ZipLayout& l) {
         // From this start only 10 + 22 = 32 bytes are left in the file, fewer than the 46 of one
         // central header, so reading the header must come up short.
         Patch32(b, l.endRecord + 16, l.endRecord - 10);
       },
       "can't read zip file '%s'"},
      {"entry count beyond the file",
       [](Bytes& b, const datakit::ZipLayout& l) { Patch16(b, l.endRecord + 10, 0xFFFF); },
       "invalid zip file '%s'"},
      {"name running into the end record",
       [](Bytes& b, const datakit::ZipLayout& l) { Patch16(b, l.centralOffsets[1] + 28, 200); },
       "can't read zip file '%s'"},
      {"extra field running past the end",
       [](Bytes& b, const datakit::ZipLayout& l) { Patch16(b, l.centralOffsets[0] + 30, 0xFFFF); },
       "can't read zip file '%s'"},
      {"local header beyond the end",
       [](Bytes& b, const datakit::ZipLayout& l) {
         // The largest offset that stays positive in a signed 32-bit integer, far behind the end
         // of this small file.
         Patch32(b, l.centralOffsets[1] + 42, 0x7FFFFFFF);
       },
       "can't read zip file '%s'"},
      {"local extra length past the end",
       [](Bytes& b, const datakit::ZipLayout& l) { Patch16(b, l.localOffsets[1] + 28, 0xFFFF); },
       "invalid zip file '%s'"},
      {"entry size past the end",
       [](Bytes& b, const datakit::ZipLayout& l) {
         // With the local header at 0, the data begin at 30 + 5 = 35, and 35 + 0xFFFFFFF0 wraps to
         // 19 in 32 bits. A bounds check on the wrapped sum would let the entry through.
         Patch32(b, l.centralOffsets[0] + 20, 0xFFFFFFF0u);
       },
       "invalid zip file '%s'"},
      {"name with a NUL",
       [](Bytes& b, const datakit::ZipLayout& l) { b[l.centralOffsets[0] + 46] = 0; },
       "invalid zip file '%s'"},
  };
  const uint32_t units = VxMemGetUnitCount();
  for (const Refusal& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes bytes;
    datakit::ZipLayout layout;
    // Built afresh for each case, because make damages the bytes in place.
    ASSERT_TRUE(GoodWriter().Build(&bytes, &layout));
    c.make(bytes, layout);
    WriteBytes("case.zip", bytes);
    const std::string path = E("case.zip");
    // A capture of its own for each case, so log holds just the lines of this one mount.
    plat::LogCaptureBegin();
    int r = VxZipOpen(path.c_str(), nullptr);
    std::vector<std::string> log = plat::LogCaptureEnd();
    if (!c.message) {
      EXPECT_EQ(r, 1);
      EXPECT_TRUE(log.empty());
      EXPECT_EQ(ReadEntry(E("DIR/B.TXT")), Bytes({'b', 'r', 'a', 'v', 'o', '!'}));
      // No handle was taken, so closing everything is the way to unmount. Left mounted, a.txt
      // would exist in the cases that follow and the unit count would stay raised.
      VxZipCloseAll();
      continue;
    }
    EXPECT_EQ(r, 0);
    char expected[600];
    std::snprintf(expected, sizeof expected, c.message, path.c_str());
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0], expected);
    EXPECT_EQ(VxZipExists(E("a.txt").c_str()), 0);
    EXPECT_EQ(VxMemGetUnitCount(), units);
  }

  // Whole-archive refusals the kit writes directly.
  struct Written {
    const char* what;
    datakit::ZipWriter writer;
    const char* message;
  };
  std::vector<Written> written(4);
  written[0] = {"comment", GoodWriter(), "invalid zip file '%s'"};
  // Set after the assignment above, which replaces the whole row including its writer. The other
  // rows are extended in the same order.
  written[0].writer.SetComment("made by hand");
  written[1] = {"really deflated", GoodWriter(), "compressed zip files not supported ('%s')"};
  datakit::ZipEntryOptions deflated;
  // Method 8 is deflate. The earlier case only changed the number in a header, while here the
  // writer is asked for a compressed entry.
  deflated.method = 8;
  written[1].writer.AddFile("c.txt", std::string(500, 'c'), deflated);
  // This row and the next mark the limit: 259 characters and a closing NUL make 260 and mount, one
  // more character is refused with its own message.
  written[2] = {"name of 260", GoodWriter(), "zip entry filename too long ('%s')"};
  written[2].writer.AddFile(std::string(260, 'n'), std::string("x"));
  written[3] = {"name of 259", GoodWriter(), nullptr};
  written[3].writer.AddFile(std::string(259, 'n'), std::string("x"));
  for (const Written& c : written) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(c.writer.Save(S("w.zip")));
    plat::LogCaptureBegin();
    // Starts as null, and a refused mount must leave it so; a successful close has to set it back
    // to null.
    VxZip* zip = nullptr;
    int r = VxZipOpen(E("w.zip").c_str(), &zip);
    std::vector<std::string> log = plat::LogCaptureEnd();
    if (!c.message) {
      EXPECT_EQ(r, 1);
      EXPECT_EQ(VxZipClose(&zip), 1);
      EXPECT_EQ(zip, nullptr);
      continue;
    }
    char expected[600];
    std::snprintf(expected, sizeof expected, c.message, E("w.zip").c_str());
    EXPECT_EQ(r, 0);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0], expected);
    EXPECT_EQ(zip, nullptr);
  }
  plat::LogCaptureBegin();
  EXPECT_EQ(VxZipOpen(E("missing.zip").c_str(), nullptr), 0);
  EXPECT_EQ(plat::LogCaptureEnd(),
            std::vector<std::string>{"can't open zip file: '" + E("missing.zip") + "'"});
  EXPECT_EQ(VxMemGetUnitCount(), units);
}

// An archive with no entries mounts; a heap failure at any allocation of a mount is reported
// as out of memory and leaks nothing.
TEST_F(Zip, EmptyArchiveAndHeapFailures) {
  ASSERT_TRUE(datakit::ZipWriter().Save(S("empty.zip")));
  VxZip* zip = nullptr;
  ASSERT_EQ(VxZipOpen(E("empty.zip").c_str(), &zip), 1);
  // No entries is a valid mount, and listing it still reports success.
  EXPECT_EQ(zip->entryCount, 0u);
  EXPECT_EQ(VxZipForAllInFolder(
                E("").c_str(), "*", [](const char*, void*, void*) { return 1; }, nullptr, nullptr),
            1);
  VxZipClose(&zip);

  datakit::ZipWriter w = GoodWriter();
  for (int i = 0; i < 16; ++i)  // more folders than the pool's first block holds
    w.AddFile("f" + std::to_string(i) + "/deep.txt", std::string("d"));
  ASSERT_TRUE(w.Save(S("w.zip")));
  const uint32_t units = VxMemGetUnitCount();
  std::vector<std::string> seen;
  // Allocation 1, 2, 3, ... fails until the open gets through, so every allocation it makes
  // is failed once.
  bool opened = false;
  // If a mount needs k allocations, rounds 1 to k fail and round k + 1 succeeds and ends the loop.
  // The bound of 1000 stops a mount that never gets through.
  for (uint32_t n = 1; n <= 1000 && !opened; ++n) {
    SCOPED_TRACE(n);
    plat::LogCaptureBegin();
    VxMemInjectFailure(n);
    int r = VxZipOpen(E("w.zip").c_str(), &zip);
    // Disarmed at once: a successful mount has not used up the count, which would otherwise strike
    // some later allocation.
    VxMemInjectFailure(0);
    std::vector<std::string> log = plat::LogCaptureEnd();
    if (r) {
      EXPECT_TRUE(log.empty());
      VxZipClose(&zip);
      opened = true;
    } else {
      ASSERT_FALSE(log.empty());
      // A failed mount may log several lines; the last of them is kept for the checks below.
      seen.push_back(log.back());
    }
    // Holds either way: a failed mount must free what it obtained before the failure, and a
    // successful one was closed just above.
    EXPECT_EQ(VxMemGetUnitCount(), units);
  }
  EXPECT_TRUE(opened);
  const std::string p = E("w.zip");
  auto saw = [&](const std::string& m) {
    return std::find(seen.begin(), seen.end(), m) != seen.end();
  };
  // Finding these three texts shows that the failures struck at different stages of the mount,
  // each with a report of its own.
  EXPECT_TRUE(saw("out of memory (can't open zip file '" + p + "')"));
  EXPECT_TRUE(saw("out of memory (can't open zip '" + p + "')"));
  EXPECT_TRUE(saw("can't build folder list ('" + p + "')'"));
}

// The archive has no folder entries, so A, A\B and LEVELS can be known only from the paths of the
// files in them.
TEST_F(Zip, LookupsIgnoreCaseAndFoldersComeFromFilePaths) {
  datakit::ZipWriter w;
  w.AddFile("A/B/c.txt", std::string("c"));
  w.AddFile("levels/x.csv", std::string("x"));
  ASSERT_TRUE(w.Save(S("a.zip")));
  const uint32_t units = VxMemGetUnitCount();
  ASSERT_EQ(VxZipOpen(E("a.zip").c_str(), nullptr), 1);
  struct Case {
    const char* rel;
    int32_t attributes;
  } cases[] = {
      {"A", vxZIP_ATTR_FOLDER},
      {"a\\b", vxZIP_ATTR_FOLDER},
      {"A\\B\\", vxZIP_ATTR_FOLDER},
      {"A\\B\\c.txt", vxZIP_ATTR_FILE},
      {"a/b/C.TXT", vxZIP_ATTR_FILE},
      {"LEVELS\\X.CSV", vxZIP_ATTR_FILE},
      {"A\\B\\d.txt", -1},
      {"A\\B\\c.txt\\x", -1},
      {"", -1},
      {"B", -1},
  };
  for (const Case& c : cases) {
    // E("") already ends in a separator, as the plain concatenation needs. The row with an empty
    // rel asks for the archive's own folder, which is not one of its entries.
    const std::string path = E("") + c.rel;
    EXPECT_EQ(VxZipGetAttributes(path.c_str()), c.attributes) << c.rel;
    EXPECT_EQ(VxZipExists(path.c_str()), c.attributes != -1) << c.rel;
  }
  // Outside the archive's folder nothing matches, even with the right rest.
  EXPECT_EQ(VxZipExists("A\\B\\c.txt"), 0);
  // Disabling hides the mounts from the attribute lookup but not from VxZipExists, which goes on
  // answering 1.
  VxZipDisable();
  EXPECT_EQ(VxZipGetAttributes((E("") + "A").c_str()), -1);
  EXPECT_EQ(VxZipExists((E("") + "A").c_str()), 1);
  VxZipEnable();
  EXPECT_EQ(VxZipGetAttributes((E("") + "A").c_str()), vxZIP_ATTR_FOLDER);

  EXPECT_EQ(VxZipGetMode(), 2);
  VxZipSetMode(1);
  EXPECT_EQ(VxZipGetMode(), 1);
  // An unknown mode is ignored and the previous one, 1, stays in force.
  VxZipSetMode(7);
  EXPECT_EQ(VxZipGetMode(), 1);
  VxZipSetMode(2);
  EXPECT_EQ(VxZipGetMode(), 2);

  // The core close unmounts everything and frees what is still open.
  VxZipFile* open = nullptr;
  // Left open on purpose: the unit count can return to its start only if the close below frees
  // this handle too. The pointer must not be used after that.
  ASSERT_EQ(VxZipEntryOpen((E("") + "levels\\x.csv").c_str(), &open), 1);
  // Moved away from the starting value, so that the 2 read after reopening shows a reset.
  VxZipSetMode(1);
  VxZipSystemClose();
  EXPECT_EQ(VxMemGetUnitCount(), units);
  EXPECT_EQ(VxZipGetAttributes((E("") + "A").c_str()), -1);
  VxZipSystemOpen();
  EXPECT_EQ(VxZipGetMode(), 2);
  EXPECT_EQ(VxZipExists((E("") + "A").c_str()), 0);
}

// Lookups go through a hash of the folded name but answer what a walk of the entries in order
// would: the first of several names that differ only in case or separator, a name with one
// closing separator, and every member of an archive big enough for collisions.
TEST_F(Zip, IndexedLookupsKeepTheFirstMatch) {
  datakit::ZipWriter w;
  // The length of the content tells the entries apart: sizes 1 to 3 are the three spellings of
  // dup.txt, 4 and 5 the two of sub/f. The size found therefore names the entry that won.
  w.AddFile("dup.txt", std::string("1"));
  w.AddFile("DUP.TXT", std::string("22"));
  w.AddFile("Dup.Txt", std::string("333"));
  w.AddFile("sub/f", std::string("4444"));
  w.AddFile("SUB\\F", std::string("55555"));
  for (int i = 0; i < 300; ++i)
    w.AddFile("many/m" + std::to_string(i), std::string(size_t(i % 7), 'x'));
  ASSERT_TRUE(w.Save(S("d.zip")));
  ASSERT_EQ(VxZipOpen(E("d.zip").c_str(), nullptr), 1);
  struct Case {
    const char* rel;
    int64_t size;  // -1: not found
  } cases[] = {
      {"dup.txt", 1}, {"DUP.TXT", 1},     {"dUp.TxT", 1}, {"sub\\f", 4},  {"SUB/F", 4},
      {"sub/F/", 4},  {"sub\\f\\\\", -1}, {"sub\\", 0},   {"dup.tx", -1}, {"dup.txtx", -1},
  };
  // "sub/F/" drops its one closing separator and finds size 4, "sub\f\\" has one too many and
  // finds nothing, and "sub\" is the folder itself with size 0.
  for (const Case& c : cases) {
    const VxZipEntry* e = VxZipFindEntry((E("") + c.rel).c_str());
    EXPECT_EQ(e ? int64_t(e->size) : -1, c.size) << c.rel;
  }
  // Sizes run 0 to 6 and start again, so a lookup that landed on a neighbouring member would show
  // a wrong size. Empty members such as m7 must still be found, hence the null check first.
  for (int i = 0; i < 300; ++i) {
    const VxZipEntry* e = VxZipFindEntry((E("") + "MANY\\M" + std::to_string(i)).c_str());
    ASSERT_NE(e, nullptr) << i;
    EXPECT_EQ(e->size, uint32_t(i % 7)) << i;
  }
  EXPECT_EQ(VxZipGetAttributes((E("") + "Many").c_str()), vxZIP_ATTR_FOLDER);
}

TEST_F(Zip, EachOpenHasItsOwnPositionAndSeeksClip) {
  datakit::ZipWriter w;
  w.AddFile("s.bin", std::string("0123456789"));
  w.AddFolder("dir");
  ASSERT_TRUE(w.Save(S("s.zip")));
  VxZip* zip = nullptr;
  ASSERT_EQ(VxZipOpen(E("s.zip").c_str(), &zip), 1);
  const std::string path = E("S.BIN");
  VxZipFile* one = nullptr;
  VxZipFile* two = nullptr;
  ASSERT_EQ(VxZipEntryOpen(path.c_str(), &one), 1);
  ASSERT_EQ(VxZipEntryOpen(path.c_str(), &two), 1);
  // Zeroed and one byte longer than the largest read, so the text is terminated for the string
  // compares.
  char b1[4] = {}, b2[4] = {};
  uint32_t n = 0;
  EXPECT_EQ(VxZipEntryRead(one, b1, 3, &n), 1);
  EXPECT_EQ(VxZipEntryRead(two, b2, 2, &n), 1);
  EXPECT_STREQ(b1, "012");
  EXPECT_STREQ(b2, "01");
  // Continues at 3 although the other handle has read in between.
  EXPECT_EQ(VxZipEntryRead(one, b1, 3, &n), 1);
  EXPECT_STREQ(b1, "345");

  struct Seek {
    // Origin 0 counts from the start, 1 from the current position and 2 from the end. The rows
    // build on each other: 4, then 3 further gives 7. A target outside 0 to 10 ends at 10, even
    // one below zero, and the unknown origin 9 leaves the position at 2. The read after the loop
    // starts from that 2.
    int32_t offset;
    int origin;
    uint32_t position;
  } seeks[] = {
      {0, 2, 10}, {4, 0, 4},    {3, 1, 7},   {-1, 2, 9}, {50, 0, 10},
      {5, 2, 10}, {-20, 1, 10}, {-1, 0, 10}, {2, 0, 2},  {3, 9, 2},
  };
  for (const Seek& s : seeks) {
    // Preset to a nonzero value, so the check shows that the seek wrote it.
    int32_t high = 99;
    EXPECT_EQ(VxZipEntrySeek(one, s.offset, &high, s.origin), s.position)
        << s.offset << " from " << s.origin;
    EXPECT_EQ(high, 0);
  }
  uint32_t high = 5;
  EXPECT_EQ(VxZipEntryGetSize(one, &high), 10u);
  EXPECT_EQ(high, 0u);
  char rest[32] = {};
  EXPECT_EQ(VxZipEntryRead(one, rest, 32, &n), 1);  // clipped at the entry's end
  EXPECT_EQ(n, 8u);
  EXPECT_STREQ(rest, "23456789");
  // At the end a read still succeeds and reports 0 bytes; failure is a different answer.
  EXPECT_EQ(VxZipEntryRead(one, rest, 32, &n), 1);
  EXPECT_EQ(n, 0u);
  EXPECT_EQ(VxZipEntryWrite(one, "x", 1, &n), 0);

  VxZipFile* folder = nullptr;
  EXPECT_EQ(VxZipEntryOpen(E("dir").c_str(), &folder), 0);
  EXPECT_EQ(folder, nullptr);

  // Unmounting detaches what is still open instead of leaving it pointing at freed memory.
  EXPECT_EQ(VxZipClose(&zip), 1);
  // The first close set the handle to null, so there is nothing left to close.
  EXPECT_EQ(VxZipClose(&zip), 0);
  EXPECT_EQ(VxZipEntryRead(two, b2, 2, &n), 0);
  EXPECT_EQ(n, 0u);
  // Failure value of a seek on a detached handle. Detached handles still have to be closed by
  // their owner, as below.
  EXPECT_EQ(VxZipEntrySeek(two, 0, nullptr, 0), 0xFFFFFFFFu);
  EXPECT_EQ(VxZipEntryClose(&one), 1);
  EXPECT_EQ(VxZipEntryClose(&two), 1);
  EXPECT_EQ(two, nullptr);
}

// Listing callback; a is the vector the test passed as first user pointer. The path is copied into
// a string, so it need not outlive the call.
int Collect(const char* path, void* a, void*) {
  static_cast<std::vector<std::string>*>(a)->push_back(path);
  return 0;  // asks to stop; the archive listing goes on regardless
}

TEST_F(Zip, ListingGivesOneLevel) {
  datakit::ZipWriter w;
  w.AddFile("top.csv", std::string("t"));
  w.AddFile("LEVELS/x.csv", std::string("x"));
  w.AddFile("LEVELS/y.txt", std::string("y"));
  w.AddFile("LEVELS/sub/z.csv", std::string("z"));
  w.AddFile("LEVELS/sub/deeper/q.csv", std::string("q"));
  ASSERT_TRUE(w.Save(S("l.zip")));
  ASSERT_EQ(VxZipOpen(E("l.zip").c_str(), nullptr), 1);
  const std::string base = E("");
  auto list = [&](const std::string& folder, const char* pattern) {
    std::vector<std::string> got;
    EXPECT_EQ(VxZipForAllInFolder(folder.c_str(), pattern, Collect, &got, nullptr), 1);
    std::string out;
    // Cutting base.size() characters relies on listed paths starting with the archive's folder.
    // The results are joined in the order given, so the order is tested as well.
    for (auto& g : got) out += g.substr(base.size()) + " ";
    return out;
  };
  // Names come back in the archive's spelling, not the query's, with the files before the
  // subfolder. The file two levels down stays out.
  EXPECT_EQ(list(base + "levels", "*"), "LEVELS\\x.csv LEVELS\\y.txt LEVELS\\sub ");
  EXPECT_EQ(list(base + "Levels\\", "*.CSV"), "LEVELS\\x.csv ");
  // The pattern *.* also takes "deeper", which has no dot.
  EXPECT_EQ(list(base + "LEVELS\\SUB", "*.*"), "LEVELS\\sub\\z.csv LEVELS\\sub\\deeper ");
  EXPECT_EQ(list(base, "*"), "top.csv LEVELS ");
  EXPECT_EQ(list(base + "none", "*"), "");
  EXPECT_EQ(list("\\elsewhere", "*"), "");
  EXPECT_TRUE(plat::LogCaptured().empty());
  EXPECT_EQ(VxMemTmpGetState()->count, 0u);
}

// Deep archive folder: joined paths that would not fit 260 characters are reported and
// skipped, never written past the buffer.
TEST_F(Zip, ListingRefusesOverlongJoins) {
  // Four names of 45 and their separators make 184 characters. The long entry adds 104 and passes
  // 260 whatever the root is, while short.txt adds only 9.
  std::string rel;
  for (int i = 0; i < 4; ++i) {
    rel += std::string(45, char('a' + i));
    ASSERT_EQ(mkdir(S(rel).c_str(), 0755), 0);
    rel += "/";
  }
  datakit::ZipWriter w;
  w.AddFile("short.txt", std::string("s"));
  w.AddFile(std::string(100, 'L') + ".txt", std::string("l"));
  ASSERT_TRUE(w.Save(S(rel + "d.zip")));
  const std::string zipPath = E(rel + "d.zip");
  ASSERT_LT(zipPath.size(), 260u);
  ASSERT_EQ(VxZipOpen(zipPath.c_str(), nullptr), 1);
  std::vector<std::string> got;
  const std::string folder = E(rel);
  VxZipForAllInFolder(folder.c_str(), "*", Collect, &got, nullptr);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0], folder + "short.txt");
  ASSERT_EQ(plat::LogCaptured().size(), 1u);
  // Searching backwards from position 0 can match only at the very start, so this is a prefix test
  // and leaves the rest of the message open.
  EXPECT_EQ(plat::LogCaptured()[0].rfind("zip entry path too long (", 0), 0u);
}


// A name held twice (the same name or one differing in case, in one archive or in two
// mounted over one folder) is listed once, as the entry its path opens.
TEST_F(Zip, ListingPassesEachNameOnce) {
  datakit::ZipWriter first;
  // The content says which of the equal names was opened; the first one added has to win.
  first.AddFile("LEVELS/a.csv", std::string("first"));
  first.AddFile("LEVELS/a.csv", std::string("second"));
  first.AddFile("LEVELS/A.CSV", std::string("third"));
  first.AddFile("LEVELS/b.csv", std::string("b"));
  first.AddFolder("LEVELS/sub");
  first.AddFolder("levels/SUB");
  ASSERT_TRUE(first.Save(S("one.zip")));
  datakit::ZipWriter second;
  second.AddFile("b.CSV", std::string("later b"));
  second.AddFile("c.csv", std::string("c"));
  ASSERT_EQ(mkdir(S("LEVELS").c_str(), 0755), 0);
  ASSERT_TRUE(second.Save(S("LEVELS/two.zip")));
  // Both archives now supply LEVELS\b.csv, ignoring case. The one mounted first is expected to
  // answer for it, in the listing and when opened.
  ASSERT_EQ(VxZipOpen(E("one.zip").c_str(), nullptr), 1);
  ASSERT_EQ(VxZipOpen(E("LEVELS/two.zip").c_str(), nullptr), 1);
  const std::string base = E("");
  std::vector<std::string> got;
  EXPECT_EQ(VxZipForAllInFolder((base + "levels").c_str(), "*", Collect, &got, nullptr), 1);
  std::string out;
  for (auto& g : got) {
    out += g.substr(base.size()) + "=";
    Bytes data = ReadEntry(g);
    out += std::string(data.begin(), data.end()) + " ";
  }
  // The "=?" is how ReadEntry shows that sub is a folder and can't be opened. c.csv follows it
  // because the second archive is listed after the first.
  EXPECT_EQ(out, "LEVELS\\a.csv=first LEVELS\\b.csv=b LEVELS\\sub=? LEVELS\\c.csv=c ");
  EXPECT_TRUE(plat::LogCaptured().empty());
}

}  // namespace
