/*
 * Tests the file storage and the streams it opens against real files in a temporary folder. Each
 * test starts with a storage object made by class id; the helpers read and write files directly
 * with the standard library, so the result of a storage call is checked independently of the code
 * under test. The cases cover open modes, short reads, seeking, flushing on close, folder
 * operations and wildcard enumeration.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "store_fixture.h"

namespace {

class Storage : public V5StoreModule {
 protected:
  void SetUp() override {
    V5StoreModule::SetUp();
    // Without a folder the paths would point elsewhere, so the test stops before it touches a
    // file.
    ASSERT_FALSE(dir_.path().empty());
    storage_ = Create<IVxStorage>(CLSID_VxStdStorage, IID_IVxStorage);
    ASSERT_NE(storage_, nullptr);
  }
  void TearDown() override {
    // Released before the base class takes the module down, and skipped if SetUp failed before
    // creating it.
    if (storage_) storage_->Release();
    V5StoreModule::TearDown();
  }

  static void WriteFile(const std::string& path, const std::string& bytes) {
    // The temporary stream is destroyed at the end of the statement, which closes the file, so the
    // bytes are there for the next call.
    std::ofstream(path, std::ios::binary) << bytes;
  }
  static std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  static bool Exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
  }
  // The pointer starts at a dummy object, not at null, so a failed Open that forgets to clear it
  // is caught. On success the caller owns the stream and has to release it.
  IVxStream* Open(const std::string& path, uint32_t access, uint32_t kind = V5_STORAGE_BINARY,
                  V5Result expected = 0) {
    IVxStream* s = &dummy_;
    EXPECT_EQ(storage_->Open(path.c_str(), access, kind, &s), expected) << path;
    if (expected < 0) {
      EXPECT_EQ(s, nullptr);
    }
    return s;
  }

  // Collects what Enumerate reports.
  struct Listing {
    std::vector<std::string> names;
    std::vector<uint32_t> kinds;
    // The default is out of reach, so a listing normally runs to its end.
    size_t stopAfter = SIZE_MAX;
    // Static because Enumerate takes a plain function; the listing itself travels through the user
    // pointer.
    static V5Result Add(const char* name, uint32_t kind, void* user) {
      auto* l = static_cast<Listing*>(user);
      l->names.push_back(name);
      l->kinds.push_back(kind);
      // The name is stored before the test, so stopAfter 2 ends with two names in the list.
      return l->names.size() >= l->stopAfter ? V5_E_FAIL : 0;
    }
  };

  // Never used as a stream: only to see that a failed Open clears its out pointer.
  struct : IVxStream {
    V5Result QueryInterface(const V5GUID&, void**) override { return V5_E_FAIL; }
    uint32_t AddRef() override { return 1; }
    uint32_t Release() override { return 1; }
    V5Result Read(void*, uint32_t, uint32_t*) override { return V5_E_FAIL; }
    V5Result Write(const void*, uint32_t, uint32_t*) override { return V5_E_FAIL; }
    V5Result Seek(int32_t, uint32_t, uint32_t*) override { return V5_E_FAIL; }
  } dummy_;

  TempFolder dir_{"v5"};
  IVxStorage* storage_ = nullptr;
};

TEST_F(Storage, ReadPastTheEndCarriesItsCount) {
  WriteFile(dir_ / "four.bin", "abcd");
  IVxStream* s = Open(dir_ / "four.bin", V5_STORAGE_READ);
  ASSERT_NE(s, nullptr);
  char buffer[10] = {};
  // Starts at a value no read here returns, so the count must have been written by the call.
  uint32_t got = 99;
  // Ten bytes are asked for and four exist: the call reports the end and still delivers the four,
  // so a caller must look at the count and not at the result alone.
  EXPECT_EQ(s->Read(buffer, 10, &got), V5_E_ENDOFSTREAM);
  EXPECT_EQ(got, 4u);
  EXPECT_EQ(std::string(buffer, got), "abcd");
  EXPECT_EQ(s->Read(buffer, 1, &got), V5_E_ENDOFSTREAM);
  EXPECT_EQ(got, 0u);
  EXPECT_EQ(s->Read(buffer, 0, &got), 0);
  EXPECT_EQ(s->Read(nullptr, 1, &got), V5_E_FAIL);
  // The last release closes the file: it can be removed and is gone.
  EXPECT_EQ(s->Release(), 0u);
  EXPECT_EQ(storage_->Remove((dir_ / "four.bin").c_str()), 0);
  EXPECT_FALSE(Exists(dir_ / "four.bin"));
}

TEST_F(Storage, AccessModesCreateAppendAndUpdate) {
  const std::string path = dir_ / "f.txt";
  // Reading and updating need an existing file and must not create one; writing creates it, or
  // empties it if it is there.
  Open(path, V5_STORAGE_READ, V5_STORAGE_BINARY, V5_E_FAIL);  // missing
  Open(path, V5_STORAGE_READWRITE, V5_STORAGE_BINARY, V5_E_FAIL);
  EXPECT_FALSE(Exists(path));

  IVxStream* s = Open(path, V5_STORAGE_WRITE, V5_STORAGE_TEXT);  // creates
  ASSERT_NE(s, nullptr);
  uint32_t written = 0;
  EXPECT_EQ(s->Write("one\r\n", 5, &written), 0);
  EXPECT_EQ(written, 5u);
  s->Release();
  EXPECT_EQ(ReadFile(path), "one\r\n");  // text mode writes the bytes as given

  s = Open(path, V5_STORAGE_APPEND);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->Write("two", 3, nullptr), 0);
  s->Release();
  EXPECT_EQ(ReadFile(path), "one\r\ntwo");

  // Read and write alternate on one stream without a seek in between.
  s = Open(path, V5_STORAGE_READWRITE);
  ASSERT_NE(s, nullptr);
  char buffer[3];
  // Reads and writes share one position. The read takes "one", the write replaces the two line-end
  // bytes at offsets 3 and 4, and the next read starts at 5 with "two".
  EXPECT_EQ(s->Read(buffer, 3, nullptr), 0);
  EXPECT_EQ(s->Write("!!", 2, nullptr), 0);
  EXPECT_EQ(s->Read(buffer, 3, nullptr), 0);
  EXPECT_EQ(std::string(buffer, 3), "two");
  s->Release();
  EXPECT_EQ(ReadFile(path), "one!!two");

  s = Open(path, V5_STORAGE_WRITE);  // empties
  ASSERT_NE(s, nullptr);
  s->Release();
  EXPECT_EQ(ReadFile(path), "");
}

TEST_F(Storage, OpenRefusesWhatTheModeTableLacks) {
  // The pairs vary the access (0, 5, 0xFFFFFFFF) and the kind (0, 3). A refused pair must also
  // leave no file behind.
  struct Case {
    uint32_t access, kind;
  } cases[] = {{0, 1}, {5, 1}, {2, 0}, {2, 3}, {0xFFFFFFFF, 2}};
  for (const Case& c : cases) {
    Open(dir_ / "never", c.access, c.kind, V5_E_FAIL);
    EXPECT_FALSE(Exists(dir_ / "never")) << c.access << "/" << c.kind;
  }
  // Nor is a folder a file, or a drive path a place on this system.
  Open(dir_.path(), V5_STORAGE_READ, V5_STORAGE_BINARY, V5_E_FAIL);
  Open("/dev/drive-c/x.ini", V5_STORAGE_READ, V5_STORAGE_BINARY, V5_E_FAIL);
  Open("", V5_STORAGE_READ, V5_STORAGE_BINARY, V5_E_FAIL);
  EXPECT_EQ(storage_->Open(nullptr, 1, 1, nullptr), V5_E_FAIL);
  // Without memory for the stream nothing is opened or created.
  V5HeapInjectFailure(1);
  Open(dir_ / "never", V5_STORAGE_WRITE, V5_STORAGE_BINARY, V5_E_OUTOFMEMORY);
  V5HeapInjectFailure(0);
  // This access mode creates a missing file, so its absence shows that the failed allocation came
  // before the file was touched.
  EXPECT_FALSE(Exists(dir_ / "never"));
}

// A file stream's Close reports what the last release cannot: whether the buffered bytes
// reached the file.
TEST_F(Storage, FileStreamCloseReportsTheFinalFlush) {
  IVxStream* s = Open(dir_ / "c.bin", V5_STORAGE_WRITE);
  ASSERT_NE(s, nullptr);
  // The query returns a second reference to the same object, which is why the releases below count
  // 1 and then 0.
  IVxFileStream* f = nullptr;
  ASSERT_EQ(s->QueryInterface(IID_IVxFileStream, reinterpret_cast<void**>(&f)), 0);
  ASSERT_EQ(s->Write("abc", 3, nullptr), 0);
  EXPECT_EQ(f->Close(), 0);
  EXPECT_EQ(ReadFile(dir_ / "c.bin"), "abc");
  // Closed: every call fails, a second Close too.
  char c;
  EXPECT_EQ(s->Write("d", 1, nullptr), V5_E_FAIL);
  EXPECT_EQ(s->Read(&c, 1, nullptr), V5_E_FAIL);
  EXPECT_EQ(s->Seek(0, V5_SEEK_SET, nullptr), V5_E_FAIL);
  EXPECT_EQ(f->Close(), V5_E_FAIL);
  EXPECT_EQ(f->Release(), 1u);
  EXPECT_EQ(s->Release(), 0u);

  // On Linux this device fails each write with a full-disk error. Three bytes fit in the buffer,
  // so Write succeeds and the error first appears when Close flushes. Systems without the device
  // skip this part.
  if (Exists("/dev/full")) {
    s = Open("/dev/full", V5_STORAGE_WRITE);
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(s->QueryInterface(IID_IVxFileStream, reinterpret_cast<void**>(&f)), 0);
    EXPECT_EQ(s->Write("abc", 3, nullptr), 0);  // buffered
    EXPECT_EQ(f->Close(), V5_E_FAIL);
    f->Release();
    s->Release();
  }
}

TEST_F(Storage, SeekReportsPositionsAndRefusesBadOrigins) {
  WriteFile(dir_ / "s.bin", "0123456789");
  IVxStream* s = Open(dir_ / "s.bin", V5_STORAGE_READ);
  ASSERT_NE(s, nullptr);
  uint32_t pos = 0;
  EXPECT_EQ(s->Seek(0, V5_SEEK_END, &pos), 0);
  EXPECT_EQ(pos, 10u);
  // Reset so that the 10 must come from the next call. A seek by 0 from the current place serves
  // to ask for the position.
  pos = 0;
  EXPECT_EQ(s->Seek(0, V5_SEEK_CUR, &pos), 0);
  EXPECT_EQ(pos, 10u);
  EXPECT_EQ(s->Seek(3, V5_SEEK_SET, &pos), 0);
  EXPECT_EQ(pos, 3u);
  EXPECT_EQ(s->Seek(-1, V5_SEEK_CUR, &pos), 0);
  EXPECT_EQ(pos, 2u);
  char c = 0;
  EXPECT_EQ(s->Read(&c, 1, nullptr), 0);
  EXPECT_EQ(c, '2');
  // Ten less twenty lies before the start of the file. The next two calls show that 0 and 4 are
  // not origins, so a forgotten argument of 0 is refused and not taken as the start.
  EXPECT_EQ(s->Seek(-20, V5_SEEK_END, &pos), V5_E_FAIL);
  EXPECT_EQ(s->Seek(0, 0, &pos), V5_E_FAIL);
  EXPECT_EQ(s->Seek(0, 4, &pos), V5_E_FAIL);
  // A seek after the end of file clears it: reading works again.
  char all[10];
  EXPECT_EQ(s->Read(all, 10, nullptr), V5_E_ENDOFSTREAM);
  EXPECT_EQ(s->Seek(0, V5_SEEK_SET, nullptr), 0);
  EXPECT_EQ(s->Read(all, 10, nullptr), 0);
  s->Release();
}

TEST_F(Storage, FoldersRemoveRenameAndStat) {
  const std::string sub = dir_ / "sub";
  EXPECT_EQ(storage_->MakeDirectory(sub.c_str()), 0);
  EXPECT_EQ(storage_->MakeDirectory(sub.c_str()), V5_E_FAIL);  // exists
  // The parent folder is missing, and MakeDirectory does not create the levels in between.
  EXPECT_EQ(storage_->MakeDirectory((dir_ / "no/deeper").c_str()), V5_E_FAIL);
  WriteFile(sub + "/a.txt", "hello");

  V5StorageStat st{9, 9};
  EXPECT_EQ(storage_->Stat(sub.c_str(), &st), 0);
  EXPECT_EQ(st.kind, V5_STORAGE_KIND_FOLDER);
  EXPECT_EQ(storage_->Stat((sub + "/a.txt").c_str(), &st), 0);
  EXPECT_EQ(st.kind, V5_STORAGE_KIND_FILE);
  EXPECT_EQ(st.size, 5u);
  // A device is neither file nor folder. The size must be overwritten with 0, as the structure
  // still holds 5 from the call before.
  EXPECT_EQ(storage_->Stat("/dev/null", &st), 0);
  EXPECT_EQ(st.kind, V5_STORAGE_KIND_OTHER);
  EXPECT_EQ(st.size, 0u);
  EXPECT_EQ(storage_->Stat((dir_ / "missing").c_str(), &st), V5_E_FAIL);
  EXPECT_EQ(storage_->Stat(sub.c_str(), nullptr), V5_E_FAIL);

  EXPECT_EQ(storage_->Remove(sub.c_str()), V5_E_FAIL);  // not empty
  EXPECT_TRUE(Exists(sub + "/a.txt"));

  // Rename never replaces: both files stay as they were.
  WriteFile(sub + "/b.txt", "other");
  EXPECT_EQ(storage_->Rename((sub + "/a.txt").c_str(), (sub + "/b.txt").c_str()), V5_E_FAIL);
  EXPECT_EQ(ReadFile(sub + "/a.txt"), "hello");
  EXPECT_EQ(ReadFile(sub + "/b.txt"), "other");
  EXPECT_EQ(storage_->Rename((sub + "/a.txt").c_str(), (sub + "/c.txt").c_str()), 0);
  EXPECT_EQ(ReadFile(sub + "/c.txt"), "hello");
  // The file was renamed to c.txt just above, so the source no longer exists.
  EXPECT_EQ(storage_->Rename((sub + "/a.txt").c_str(), (sub + "/d.txt").c_str()), V5_E_FAIL);

  // Backslashes work as separators too (a native path).
  std::string native = sub + "\\c.txt";
  EXPECT_EQ(storage_->Remove(native.c_str()), 0);
  EXPECT_EQ(storage_->Remove((sub + "/b.txt").c_str()), 0);
  EXPECT_EQ(storage_->Remove((sub + "/b.txt").c_str()), V5_E_FAIL);
  EXPECT_EQ(storage_->Remove(sub.c_str()), 0);
  EXPECT_FALSE(Exists(sub));

  EXPECT_EQ(storage_->Unsupported7(nullptr, nullptr), V5_E_FAIL);
  EXPECT_EQ(storage_->Unsupported8(nullptr, nullptr), V5_E_FAIL);
}

TEST_F(Storage, EnumerateGivesBareNamesInOrder) {
  ASSERT_EQ(storage_->MakeDirectory((dir_ / "Data").c_str()), 0);
  WriteFile(dir_ / "b.ini", "");
  WriteFile(dir_ / "A.INI", "");
  WriteFile(dir_ / "c.txt", "");
  WriteFile(dir_ / "noext", "");

  // Matching and sorting ignore case: "*.ini" finds A.INI, and Data comes after c.txt, where a
  // plain byte order would put it before b.ini. As under DOS, "*.*" also matches a name without a
  // dot.
  struct Case {
    const char* pattern;
    std::vector<std::string> names;
  } cases[] = {
      {"*.ini", {"A.INI", "b.ini"}},
      {"*", {"A.INI", "b.ini", "c.txt", "Data", "noext"}},
      {"*.*", {"A.INI", "b.ini", "c.txt", "Data", "noext"}},
      {"?.txt", {"c.txt"}},
      {"DATA", {"Data"}},
  };
  for (const Case& c : cases) {
    Listing l;
    EXPECT_EQ(storage_->Enumerate((dir_ / c.pattern).c_str(), Listing::Add, &l), 0) << c.pattern;
    EXPECT_EQ(l.names, c.names) << c.pattern;
  }

  Listing l;
  // The fourth entry is the Data folder; the files around it report 0.
  ASSERT_EQ(storage_->Enumerate((dir_ / "*").c_str(), Listing::Add, &l), 0);
  EXPECT_EQ(l.kinds, (std::vector<uint32_t>{0, 0, 0, V5_STORAGE_KIND_FOLDER, 0}));

  // A negative callback result stops the walk and is the result.
  Listing stop;
  stop.stopAfter = 2;
  EXPECT_EQ(storage_->Enumerate((dir_ / "*").c_str(), Listing::Add, &stop), V5_E_FAIL);
  EXPECT_EQ(stop.names.size(), 2u);

  // A pattern without a match and a folder that does not exist give the same code, and the
  // callback is not run for either.
  Listing none;
  EXPECT_EQ(storage_->Enumerate((dir_ / "*.wav").c_str(), Listing::Add, &none), V5_E_NOMATCH);
  EXPECT_EQ(storage_->Enumerate((dir_ / "gone/*").c_str(), Listing::Add, &none), V5_E_NOMATCH);
  EXPECT_TRUE(none.names.empty());
}

TEST_F(Storage, BothClassIdsMakeTheStorage) {
  for (const V5GUID* cls : {&CLSID_VxWin32Storage, &CLSID_VxStdStorage}) {
    IVxStorage* s = Create<IVxStorage>(*cls, IID_IVxStorage);
    ASSERT_NE(s, nullptr);
    IVxStream* none = nullptr;
    EXPECT_EQ(s->QueryInterface(IID_IVxStream, reinterpret_cast<void**>(&none)), V5_E_NOINTERFACE);
    // A count of 0 while the fixture still holds its own storage shows that each creation makes a
    // separate object.
    EXPECT_EQ(s->Release(), 0u);
  }
  char version[8];
  // The version is what "Vexa.Storage.1" has beyond "Vexa.Storage".
  ASSERT_EQ(V5GetCOM()->GetVersion(CLSID_VxWin32Storage, version, sizeof version), 0);
  EXPECT_STREQ(version, ".1");
}

}  // namespace
