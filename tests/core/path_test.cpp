#include <cstring>
#include <string>
#include <vector>

#include "engine/core/vxfile.h"
#include "engine/core/vxpath.h"
#include "tests/core/file_fixture.h"

namespace {

using Paths = CoreFolder;

int Collect(char* text, void* a, void*) {
  static_cast<std::vector<std::string>*>(a)->push_back(text);
  return 0;
}

std::vector<std::string> Folders() {
  std::vector<std::string> out;
  VxPathForAll(Collect, &out, nullptr);
  return out;
}

std::string Find(const char* name) {
  char out[vxPATH_MAX];
  return VxPathFindFile(name, out) ? std::string(out) : std::string("<none>");
}

// The first folder that holds the name wins; a folder with or without its trailing backslash
// joins with exactly one.
TEST_F(Paths, FoldersAreTriedInOrderWithOneBackslash) {
  MakeDir("DATA");
  MakeDir("DATA/LEVELS");
  MakeFile("DATA/boat.csv", "d");
  ASSERT_EQ(VxPathAdd("DATA\\LEVELS", vxPATH_APPEND_LAST), 1);
  ASSERT_EQ(VxPathAdd("DATA\\", vxPATH_APPEND_LAST), 1);
  EXPECT_EQ(Find("boat.csv"), "DATA\\boat.csv");
  MakeFile("DATA/LEVELS/BOAT.CSV", "l");
  EXPECT_EQ(Find("boat.csv"), "DATA\\LEVELS\\boat.csv");
  EXPECT_EQ(VxPathFileExistsInPaths("Boat.Csv"), 1);
  EXPECT_EQ(Find("missing.csv"), "<none>");
  EXPECT_EQ(VxPathFileExistsInPaths("missing.csv"), 0);
  // A name with a folder is the caller's own: copied unchecked, tested as given.
  EXPECT_EQ(Find("x\\y.bin"), "x\\y.bin");
  EXPECT_EQ(VxPathFileExistsInPaths("x\\y.bin"), 0);
  EXPECT_EQ(VxPathFileExistsInPaths("data\\levels\\boat.csv"), 1);
  VxPathRemoveAll();
}

// Backslash names in any letter case reach the files on disk, directly and through a folder.
TEST_F(Paths, AnyCaseBackslashNamesOpen) {
  MakeDir("DATA");
  MakeDir("DATA/MENU");
  MakeDir("DATA/MENU/COM");
  MakeFile("DATA/MENU/COM/logo.ob", "clump");
  VxFile* f = VxFileOpen("data\\menu\\com\\logo.ob", vxFILE_READ);
  ASSERT_NE(f, nullptr);
  char buf[5];
  EXPECT_EQ(VxFileRead(f, buf, 5), 5u);
  EXPECT_EQ(std::string(buf, 5), "clump");
  VxFileClose(f);
  ASSERT_EQ(VxPathAdd("data\\menu\\com", vxPATH_APPEND_LAST), 1);
  f = VxFileOpen("LOGO.OB", vxFILE_READ);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(VxFileGetSize(f), 5);
  VxFileClose(f);
  EXPECT_EQ(VxFileGetAttributes((E("data") + "\\MENU").c_str()), 16);
  VxPathRemoveAll();
}

TEST_F(Paths, LengthLimits) {
  std::string t259(259, 'a'), t260(260, 'a');
  EXPECT_EQ(VxPathAdd(t260.c_str(), vxPATH_APPEND_LAST), 0);
  EXPECT_EQ(VxPathGetCount(), 0);
  ASSERT_EQ(VxPathAdd(t259.c_str(), vxPATH_APPEND_LAST), 1);
  // A join past 259 characters is skipped with a report; the next folder is still tried.
  MakeFile("ok.txt", "");
  ASSERT_EQ(VxPathAdd(E("").c_str(), vxPATH_APPEND_LAST), 1);
  plat::LogCaptureBegin();
  EXPECT_EQ(Find("ok.txt"), E("") + "ok.txt");
  auto log = plat::LogCaptureEnd();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_NE(log[0].find("too long"), std::string::npos);
  // A name with a folder that would not fit the output is refused, not cut.
  std::string longName = "a\\" + std::string(300, 'b');
  plat::LogCaptureBegin();
  EXPECT_EQ(Find(longName.c_str()), "<none>");
  EXPECT_EQ(plat::LogCaptureEnd().size(), 1u);
  VxPathRemoveAll();
}

// Names from data stay below their folders.
TEST_F(Paths, DotDotAndForeignAbsoluteNamesAreRefused) {
  MakeDir("DATA");
  MakeFile("secret.txt", "s");
  MakeFile("DATA/in.txt", "i");
  ASSERT_EQ(VxPathAdd("DATA", vxPATH_APPEND_LAST), 1);
  std::string absBare = plat::SystemToEnginePath(S("secret.txt"));
  std::string slashAbs = S("secret.txt");  // "/tmp/..." has no backslash: a bare name
  const char* refused[] = {"..\\secret.txt",  "DATA\\..\\secret.txt", "..",
                           "a/../secret.txt", slashAbs.c_str(),       "C:secret.txt",
                           "\\etc\\hostname", "C:\\etc\\hostname"};
  for (const char* name : refused) {
    plat::LogCaptureBegin();
    EXPECT_EQ(Find(name), "<none>") << name;
    EXPECT_EQ(VxPathFileExistsInPaths(name), 0) << name;
    EXPECT_EQ(VxFileOpen(name, vxFILE_READ), nullptr) << name;
    auto log = plat::LogCaptureEnd();
    ASSERT_FALSE(log.empty()) << name;
    EXPECT_NE(log[0].find("refused"), std::string::npos) << log[0];
  }
  // Absolute names in the program's own folders (here the current folder) are used as given.
  EXPECT_EQ(Find(absBare.c_str()), absBare);
  EXPECT_EQ(VxPathFileExistsInPaths(absBare.c_str()), 1);
  EXPECT_EQ(Find("in.txt"), "DATA\\in.txt");
  // Elsewhere only inside a registered folder.
  TempFolder folder("paths");
  const std::string& other = folder.path();
  ASSERT_FALSE(other.empty());
  ASSERT_TRUE(folder.Put("x.txt", ""));
  std::string outside = plat::SystemToEnginePath(other + "/x.txt");
  plat::LogCaptureBegin();
  EXPECT_EQ(Find(outside.c_str()), "<none>");
  EXPECT_EQ(plat::LogCaptureEnd().size(), 1u);
  ASSERT_EQ(VxPathAdd(plat::SystemToEnginePath(other).c_str(), vxPATH_APPEND_LAST), 1);
  EXPECT_EQ(Find(outside.c_str()), outside);
  VxFile* file = VxFileOpen(outside.c_str(), vxFILE_READ);
  EXPECT_NE(file, nullptr);
  if (file) VxFileClose(file);
  VxPathRemoveAll();
  EXPECT_TRUE(folder.Remove());
}

TEST_F(Paths, InsertPositions) {
  ASSERT_EQ(VxPathAdd("B", vxPATH_APPEND_LAST), 1);
  ASSERT_EQ(VxPathAdd("C", vxPATH_APPEND_LAST), 1);
  ASSERT_EQ(VxPathAdd("A", vxPATH_INSERT_FIRST), 1);
  EXPECT_EQ(Folders(), (std::vector<std::string>{"A", "B", "C"}));
  EXPECT_EQ(VxPathAdd("X", 3), 0);
  ASSERT_EQ(VxPathAdd("Z", vxPATH_REPLACE_ALL), 1);
  EXPECT_EQ(Folders(), (std::vector<std::string>{"Z"}));
  VxPathRemoveAll();
  EXPECT_EQ(VxPathGetCount(), 0);
}

// Whole folder names match, ignoring case and a trailing backslash; a prefix does not.
TEST_F(Paths, RemoveMatchesWholeFolderNames) {
  VxPathAdd("DATA", vxPATH_APPEND_LAST);
  VxPathAdd("DATA\\LEVELS\\", vxPATH_APPEND_LAST);
  VxPathAdd("DATA\\LEVELS", vxPATH_APPEND_LAST);
  EXPECT_EQ(VxPathRemove("DATA\\LEVELS\\X"), 0);
  EXPECT_EQ(VxPathRemove("data\\levels"), 1);
  EXPECT_EQ(Folders(), (std::vector<std::string>{"DATA", "DATA\\LEVELS"}));
  EXPECT_EQ(VxPathRemove("DAT"), 0);
  EXPECT_EQ(VxPathRemove("data\\"), 1);
  EXPECT_EQ(Folders(), (std::vector<std::string>{"DATA\\LEVELS"}));
  VxPathRemoveAll();
}

struct Rewrite {
  int calls = 0;
};

int RewriteFolders(char* text, void* a, void*) {
  auto* r = static_cast<Rewrite*>(a);
  ++r->calls;
  if (strcmp(text, "drop") == 0) text[0] = '\0';
  if (strcmp(text, "grow") == 0) strcpy(text, "GROWN\\LONGER");
  if (strcmp(text, "stop") == 0) return 1;
  return 0;
}

TEST_F(Paths, WalkRewritesRemovesAndStops) {
  for (const char* t : {"grow", "drop", "keep", "stop", "after"}) VxPathAdd(t, vxPATH_APPEND_LAST);
  Rewrite r;
  EXPECT_EQ(VxPathForAll(RewriteFolders, &r, nullptr), 1);
  EXPECT_EQ(r.calls, 4);
  EXPECT_EQ(Folders(), (std::vector<std::string>{"GROWN\\LONGER", "keep", "stop", "after"}));
  // The rewritten text joins with its new length.
  MakeDir("GROWN");
  MakeDir("GROWN/LONGER");
  MakeFile("GROWN/LONGER/f.txt", "");
  EXPECT_EQ(Find("f.txt"), "GROWN\\LONGER\\f.txt");
  VxPathRemoveAll();
}

// Folders still registered at shutdown are named in the log.
TEST_F(Paths, CloseReportsUndestroyedFolders) {
  VxPathAdd("DATA\\LEVELS", vxPATH_APPEND_LAST);
  plat::LogCaptureBegin();
  VxCommonClose();
  auto log = plat::LogCaptureEnd();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_NE(log[0].find("Undestroyed path : DATA\\LEVELS"), std::string::npos);
}

}  // namespace
