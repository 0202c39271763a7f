/*
 * Tests the component downloader from catalogue to installed file: it lists and filters catalogue
 * entries, fetches files and keeps just those whose name, length and SHA-256 are acceptable. The
 * fixture builds a served folder and a private home under one temporary directory and installs a
 * registry whose recorded versions the tests control. Index and class downloads work on the
 * entries left by the last successful ReadCatalogue, so that call comes first; a category download
 * reads its own catalogue. Later tests put in a storage class that reports files in use, or serve
 * the same content over loopback HTTP. Checks compare the full listing of the components folder,
 * so a leftover temporary file is a failure.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "net_fixture.h"
#include "os_fixture.h"
#include "platform/log.h"
#include "tools/datakit/iniwriter.h"
#include "v5/core/v5download.h"
#include "v5/core/v5property.h"
#include "v5/core/v5storage.h"
#include "v5/core/v5url.h"

namespace {

namespace fs = std::filesystem;

// Published SHA-256 test vectors.
const std::string kAbc = "abc";
// Lower-case digits here and upper-case ones in the next digest, so both spellings of a hash have
// to verify.
const char* kAbcSha = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
// 56 bytes long: with the padding byte and the 8-byte length that makes 65, one more than a
// 64-byte block holds, so the hash has to run over a second block.
const std::string kTwoBlocks = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
const char* kTwoBlocksSha = "248D6A61D20638B8E5C026930C3E6039A33CE45964FF2167F6ECEDD419DB06C1";
// A million bytes are exactly 15625 blocks of 64, which leaves the padding a block of its own. The
// size also makes a download go well beyond a small buffer.
const std::string kMillion(1000000, 'a');
const char* kMillionSha = "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0";

const V5GUID kClassA = V5GuidLiteral("{0A000000-0000-4000-8000-00000000000A}");
const V5GUID kClassB = V5GuidLiteral("{0B000000-0000-4000-8000-00000000000B}");
const V5GUID kClassC = V5GuidLiteral("{0C000000-0000-4000-8000-00000000000C}");
const V5GUID kClassD = V5GuidLiteral("{0D000000-0000-4000-8000-00000000000D}");
const V5GUID kCategory = V5GuidLiteral("{CA000000-0000-4000-8000-0000000000CA}");

// Used both for the class column of a catalogue and for the registry keys below, so the two agree
// on the spelling of a class.
std::string GuidText(const V5GUID& g) {
  char text[V5_GUID_TEXT_SIZE];
  V5GUIDToString(g, text, sizeof text);
  return text;
}

// A registry that keeps class properties and counts external registrations, over the
// standard one.
class PropertyCOM final : public IVxCOM {
 public:
  // The wrapped registry is borrowed and must outlive this object. AddRef and Release go straight
  // to it, so the wrapper has no count of its own and whoever created it deletes it.
  // QueryInterface also answers from the inner object, which means a pointer obtained that way
  // bypasses the properties kept here.
  explicit PropertyCOM(IVxCOM* inner) : inner_(inner) {}
  std::map<std::string, std::string> properties;
  int externals = 0;

  static std::string Key(const V5GUID& cls, const char* section, const char* key) {
    return GuidText(cls) + "/" + section + "/" + key;
  }
  // The class text appears twice in the key, once as the class and once as the section, because a
  // version is recorded in a section named after the class itself.
  void SetVersion(const V5GUID& cls, const char* value) {
    properties[Key(cls, GuidText(cls).c_str(), "Version")] = value;
  }

  V5Result QueryInterface(const V5GUID& iid, void** out) override {
    return inner_->QueryInterface(iid, out);
  }
  uint32_t AddRef() override { return inner_->AddRef(); }
  uint32_t Release() override { return inner_->Release(); }
  V5Result Register(uint32_t r, V5ClassObjectFunction f, const V5GUID& c, uint32_t ic,
                    const V5CategoryEntry* i, uint32_t rc, const V5CategoryEntry* rq, const char* n,
                    const char* vi, const char* p) override {
    return inner_->Register(r, f, c, ic, i, rc, rq, n, vi, p);
  }
  V5Result UnRegister(const V5GUID& c) override { return inner_->UnRegister(c); }
  V5Result RegisterExternal(const char* t) override {
    ++externals;
    return inner_->RegisterExternal(t);
  }
  V5Result EnumCategoryClasses(const V5GUID& cat, V5GUID* c) override {
    return inner_->EnumCategoryClasses(cat, c);
  }
  V5Result EnumRequiredCategories(const V5GUID& c, V5GUID* cat) override {
    return inner_->EnumRequiredCategories(c, cat);
  }
  V5Result GetFriendlyName(const V5GUID& c, char* b, uint32_t n) override {
    return inner_->GetFriendlyName(c, b, n);
  }
  V5Result GetVersion(const V5GUID& c, char* b, uint32_t n) override {
    return inner_->GetVersion(c, b, n);
  }
  V5Result FindByFriendlyName(const char* n, V5GUID* c) override {
    return inner_->FindByFriendlyName(n, c);
  }
  V5Result GetClassProperty(const V5GUID& c, const char* s, const char* k, char* b,
                            uint32_t n) override {
    auto it = properties.find(Key(c, s, k));
    // The size must cover the terminator: the value "1" needs a buffer of at least 2 bytes. On
    // failure the buffer is left untouched.
    if (it == properties.end() || it->second.size() + 1 > n) return V5_E_FAIL;
    std::memcpy(b, it->second.c_str(), it->second.size() + 1);
    return 0;
  }
  V5Result SetClassProperty(const V5GUID& c, const char* s, const char* k, const char* v) override {
    properties[Key(c, s, k)] = v;
    return 0;
  }
  V5Result CreateClassObject(const V5GUID& c, IUnknown* o, uint32_t x, const V5GUID& i,
                             void** out) override {
    return inner_->CreateClassObject(c, o, x, i, out);
  }
  V5Result Reserved() override { return 0; }

 private:
  IVxCOM* inner_;
};

class Download : public V5NetModule {
 protected:
  // The registry and BRX2_HOME are in place before the downloader is created, so nothing it does
  // can reach the user's real components folder. The standard registry is remembered first,
  // because teardown has to put it back.
  void SetUp() override {
    V5NetModule::SetUp();
    ASSERT_FALSE(temp_.path().empty());
    standard_ = V5GetCOM();
    com_ = new PropertyCOM(standard_);
    ASSERT_EQ(V5SetCOM(nullptr), 0);
    ASSERT_EQ(V5SetCOM(com_), 0);
    home_.emplace("BRX2_HOME", (temp_ / "home").c_str());
    fs::create_directories(temp_ / "srv");
    base_ = "file://" + temp_.path() + "/srv/";
    downloader_ = Create<IVxDownloader>(CLSID_VxStdDownloader, IID_IVxDownloader);
    ASSERT_NE(downloader_, nullptr);
  }
  // The order matters: the downloader goes first, while the registry it was created under is still
  // installed. The wrapper is deleted only once the standard registry is back, so the global
  // pointer never refers to freed memory.
  void TearDown() override {
    if (downloader_) {
      EXPECT_EQ(downloader_->Release(), 0u);
    }
    EXPECT_EQ(com_->externals, 0);  // nothing downloaded is ever registered
    V5SetCOM(nullptr);
    V5SetCOM(standard_);
    delete com_;
    home_.reset();
    V5NetModule::TearDown();
  }

  // A file the catalogue can point at, under the served folder.
  void Serve(const std::string& name, const std::string& bytes) {
    // Makes the parent folder as well, so a name may contain subfolders.
    fs::create_directories(fs::path(temp_ / ("srv/" + name)).parent_path());
    std::ofstream(temp_ / ("srv/" + name), std::ios::binary) << bytes;
  }
  // Writes the entries as an ini file in the served folder. The default name is the one
  // ReadCatalogue appends to the folder URL it is given.
  void Catalogue(const std::vector<datakit::ComponentsIniEntry>& entries,
                 const std::string& name = "components.ini") {
    ASSERT_TRUE(datakit::ComponentsIni(entries).Save(temp_ / ("srv/" + name)));
  }

  std::string Components() const { return temp_ / "home/components"; }
  // Every file and folder under the components folder, relative to it.
  std::set<std::string> Listing() const {
    std::set<std::string> names;
    std::error_code ec;
    if (!fs::exists(Components())) return names;
    for (const auto& e : fs::recursive_directory_iterator(Components(), ec))
      names.insert(fs::relative(e.path(), Components()).string());
    return names;
  }
  // Reads in binary mode for an exact comparison; a file that is missing yields an empty string.
  std::string Installed(const std::string& name) const {
    std::ifstream in(Components() + "/" + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  // In the selector, 0x10 asks for an entry's name and 0x20 for its full URL. Index 0 is the entry
  // read last.
  std::string Text(uint32_t selector, uint32_t index) {
    char buffer[600] = {};
    EXPECT_EQ(downloader_->GetEntryText(selector, index, buffer, sizeof buffer), 0);
    return buffer;
  }
  // The interface offers no count, so this asks for names until one is refused. The limit of 100
  // keeps a list that never ends from hanging the test.
  uint32_t Count() {
    uint32_t n = 0;
    char buffer[600];
    while (n < 100 &&
           downloader_->GetEntryText(V5_DOWNLOADER_TEXT_NAME, n, buffer, sizeof buffer) == 0)
      ++n;
    return n;
  }

  TempFolder temp_;
  std::optional<EnvOverride> home_;
  IVxCOM* standard_ = nullptr;
  PropertyCOM* com_ = nullptr;
  std::string base_;
  IVxDownloader* downloader_ = nullptr;
};

TEST_F(Download, CatalogueEntriesTheirTextsAndAReadThatReplacesThem) {
  // Four sections give three entries: NoUrl is dropped for its empty URL. A missing hash, as in
  // Second, or a missing class, as in Third, does not keep an entry out of the list.
  Catalogue({
      {"First", GuidText(kClassA), "a.bin", 3, kAbcSha, 2},
      {"NoUrl", GuidText(kClassB), "", 3, kAbcSha, 2},
      {"Second", GuidText(kClassB), "sub/b.bin"},
      {"Third", "", "http://elsewhere.example/x/c.bin?v=1"},
  });
  ASSERT_EQ(downloader_->ReadCatalogue(base_.c_str()), 0);
  EXPECT_EQ(Count(), 3u);
  // The last section read comes first; relative URLs are taken against the catalogue's folder.
  EXPECT_EQ(Text(0x10, 0), "Third");
  EXPECT_EQ(Text(0x20, 0), "http://elsewhere.example/x/c.bin?v=1");
  EXPECT_EQ(Text(0x10, 1), "Second");
  EXPECT_EQ(Text(0x20, 1), base_ + "sub/b.bin");
  EXPECT_EQ(Text(0x1F, 2), "First");  // only bits 4 to 7 choose
  EXPECT_EQ(Text(0x20, 2), base_ + "a.bin");

  char buffer[64];
  EXPECT_EQ(downloader_->GetEntryText(0x10, 3, buffer, sizeof buffer), V5_E_ENDOFLIST);
  // None of these has a known value in bits 4 to 7. 0x100 is refused like 0x00, since masking with
  // 0xF0 leaves 0 for both.
  for (uint32_t selector : {0x00u, 0x30u, 0xF0u, 0x100u})
    EXPECT_EQ(downloader_->GetEntryText(selector, 0, buffer, sizeof buffer), V5_E_BADSELECTOR)
        << selector;
  // Five letters and the terminator need 6 bytes, so 5 is the largest size that must fail.
  EXPECT_EQ(downloader_->GetEntryText(0x10, 0, buffer, 5), V5_E_BUFFERTOOSMALL);  // "Third"
  EXPECT_EQ(downloader_->GetEntryText(0x10, 0, buffer, 6), 0);
  EXPECT_STREQ(buffer, "Third");

  // A second catalogue leaves only its own entries; one without usable sections leaves none.
  fs::create_directories(temp_ / "srv/two");
  Catalogue({{"Other", "", "o.bin"}}, "two/components.ini");
  ASSERT_EQ(downloader_->ReadCatalogue((base_ + "two/").c_str()), 0);
  EXPECT_EQ(Count(), 1u);
  EXPECT_EQ(Text(0x20, 0), base_ + "two/o.bin");
  // A catalogue that cannot be opened changes nothing.
  EXPECT_EQ(downloader_->ReadCatalogue((base_ + "missing/").c_str()), V5_E_FAIL);
  EXPECT_EQ(Count(), 1u);
  Catalogue({{"NoUrl", GuidText(kClassA)}}, "two/components.ini");
  ASSERT_EQ(downloader_->ReadCatalogue((base_ + "two/").c_str()), 0);
  EXPECT_EQ(Count(), 0u);
  EXPECT_EQ(downloader_->DownloadByClass(kClassA), V5_E_FAIL);  // an empty list
}

TEST_F(Download, FiltersCountByTheRecordedVersions) {
  Serve("a.bin", kAbc);
  Serve("b.bin", kTwoBlocks);
  Serve("c.bin", kMillion);
  // Class A gets no recorded version. It therefore counts as not installed and also compares as
  // version 0, which makes it older than its entry.
  com_->SetVersion(kClassB, "1");
  com_->SetVersion(kClassC, "2");
  Catalogue({
      {"A", GuidText(kClassA), "a.bin", 3, kAbcSha},                                    // 0 < 1
      {"B", GuidText(kClassB), "b.bin", int64_t(kTwoBlocks.size()), kTwoBlocksSha, 3},  // 1 < 3
      {"C", GuidText(kClassC), "c.bin", int64_t(kMillion.size()), kMillionSha, 2},      // 2 = 2
  });
  ASSERT_EQ(downloader_->ReadCatalogue(base_.c_str()), 0);
  auto before = com_->properties;

  // The index counts only the entries the filter lets through, in list order C, B, A. For the
  // older ones, C is skipped because 2 = 2, so B has index 0, A has index 1 and index 2 is past
  // the end. 0xF7 keeps 7 in its low 4 bits, which names no filter and so selects all; 0x12 keeps
  // 2 and acts as the older filter.
  struct Case {
    uint32_t filter, index;
    V5Result result;
    const char* file;  // the file the download installs
  } cases[] = {
      {V5_DOWNLOADER_NOT_INSTALLED, 0, 0, "a.bin"},
      {V5_DOWNLOADER_NOT_INSTALLED, 1, V5_E_ENDOFLIST, nullptr},
      {V5_DOWNLOADER_OLDER, 0, 0, "b.bin"},  // C is last read, so first, but not older
      {V5_DOWNLOADER_OLDER, 1, 0, "a.bin"},
      {V5_DOWNLOADER_OLDER, 2, V5_E_ENDOFLIST, nullptr},
      {V5_DOWNLOADER_CURRENT, 0, 0, "c.bin"},
      {V5_DOWNLOADER_CURRENT, 1, V5_E_ENDOFLIST, nullptr},
      {V5_DOWNLOADER_ALL, 0, 0, "c.bin"},
      {0xF7, 2, 0, "a.bin"},  // unknown filters select all
      {V5_DOWNLOADER_ALL, 3, V5_E_ENDOFLIST, nullptr},
      {0x12, 0, 0, "b.bin"},  // only the low 4 bits count
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.filter << " " << c.index);
    // Starting without the folder means the listing shows this case's file alone, and the
    // downloader has to create the folder again each time.
    fs::remove_all(Components());
    EXPECT_EQ(downloader_->DownloadByIndex(c.filter, c.index), c.result);
    if (c.file) {
      EXPECT_EQ(Listing(), std::set<std::string>{c.file});
    } else {
      EXPECT_TRUE(Listing().empty());
    }
  }
  EXPECT_EQ(Installed("b.bin"), kTwoBlocks);
  // A verified download records no version (the file is not installed as a class).
  EXPECT_EQ(com_->properties, before);

  fs::remove_all(Components());
  // A download by class does not look at versions: C is already current and is fetched all the
  // same. D is in no entry, so there is nothing to fetch.
  EXPECT_EQ(downloader_->DownloadByClass(kClassC), 0);
  EXPECT_EQ(Installed("c.bin"), kMillion);
  EXPECT_EQ(downloader_->DownloadByClass(kClassD), V5_E_FAIL);
}

TEST_F(Download, OnlyAVerifiedFileUnderAPlainNameIsKept) {
  // The oddly named files are really put in the served folder, so a refusal below cannot be blamed
  // on a file that was never served. Backslashes, colons and percent signs are ordinary characters
  // in a POSIX file name.
  Serve("good.bin", kTwoBlocks);
  Serve("x.bin?v=2", kAbc);  // a file URL's query is part of the name it opens
  Serve("..\\up.bin", kAbc);
  Serve("c:\\drive.bin", kAbc);
  Serve("%2e%2e%2fenc.bin", kAbc);
  Serve(".hidden", kAbc);
  const int64_t n = int64_t(kTwoBlocks.size());
  // The right hash with one digit changed: the whole digest is compared, first byte to last.
  auto changed = [](size_t digit) {
    std::string sha = kTwoBlocksSha;
    sha[digit] = sha[digit] == '0' ? '1' : '0';
    return sha;
  };
  // A file is kept only if its name, its length and its hash all hold, and each failing row breaks
  // at least one of them. The text of 63 digits ends in the middle of a byte; the one of 62 digits
  // is 31 whole bytes, still one short. The true length is 56, so 55 and 57 test both sides of it,
  // and 99999999999 does not fit in 32 bits. A null in the last field means the folder must stay
  // empty.
  struct Case {
    std::string url;
    int64_t length;
    std::string sha;
    V5Result result;
    const char* kept;
  } cases[] = {
      {"good.bin", n, kTwoBlocksSha, 0, "good.bin"},
      {"good.bin", n, std::string(kTwoBlocksSha).substr(0, 63), V5_E_FAIL, nullptr},
      {"good.bin", n, "", V5_E_FAIL, nullptr},              // no hash
      {"good.bin", n, kAbcSha, V5_E_FAIL, nullptr},         // the wrong hash
      {"good.bin", n, changed(0), V5_E_FAIL, nullptr},
      {"good.bin", n, changed(32), V5_E_FAIL, nullptr},
      {"good.bin", n, changed(62), V5_E_FAIL, nullptr},
      {"good.bin", n, changed(63), V5_E_FAIL, nullptr},     // the last byte's low digit
      {"good.bin", n, std::string(kTwoBlocksSha).substr(0, 62), V5_E_FAIL, nullptr},
      {"good.bin", -1, kTwoBlocksSha, V5_E_FAIL, nullptr},  // no length
      {"good.bin", 0, kTwoBlocksSha, V5_E_FAIL, nullptr},
      {"good.bin", n - 1, kTwoBlocksSha, V5_E_FAIL, nullptr},  // longer than told
      {"good.bin", n + 1, kTwoBlocksSha, V5_E_FAIL, nullptr},  // shorter than told
      {"good.bin", 99999999999, kTwoBlocksSha, V5_E_FAIL, nullptr},
      {"x.bin?v=2", 3, kAbcSha, 0, "x.bin"},
      {"..\\up.bin", 3, kAbcSha, V5_E_FAIL, nullptr},
      {"c:\\drive.bin", 3, kAbcSha, V5_E_FAIL, nullptr},
      {"%2e%2e%2fenc.bin", 3, kAbcSha, V5_E_FAIL, nullptr},
      {".hidden", 3, kAbcSha, V5_E_FAIL, nullptr},
      {"missing.bin", 3, kAbcSha, V5_E_FAIL, nullptr},
      {"folder/", 3, kAbcSha, V5_E_FAIL, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url + " " + std::to_string(c.length) + " " + c.sha);
    fs::remove_all(Components());
    Catalogue({{"Component", GuidText(kClassA), c.url, c.length, c.sha}});
    ASSERT_EQ(downloader_->ReadCatalogue(base_.c_str()), 0);
    // Even an entry that can never be installed is listed: length, hash and name are judged at the
    // download, not when the catalogue is read.
    ASSERT_EQ(Count(), 1u);
    EXPECT_EQ(downloader_->DownloadByIndex(0, 0), c.result);
    if (c.kept) {
      EXPECT_EQ(Listing(), std::set<std::string>{c.kept});
    } else {
      EXPECT_TRUE(Listing().empty());  // no temporary file either
    }
  }
  // A verified download replaces the file of its name.
  Catalogue({{"Component", GuidText(kClassA), "good.bin", n, kTwoBlocksSha}});
  ASSERT_EQ(downloader_->ReadCatalogue(base_.c_str()), 0);
  std::ofstream(Components() + "/good.bin") << "old";
  EXPECT_EQ(downloader_->DownloadByIndex(0, 0), 0);
  EXPECT_EQ(Installed("good.bin"), kTwoBlocks);
  // A folder in the way stays, and the download fails without leaving anything.
  fs::remove(Components() + "/good.bin");
  fs::create_directories(Components() + "/good.bin");
  EXPECT_EQ(downloader_->DownloadByIndex(0, 0), V5_E_FAIL);
  EXPECT_EQ(Listing(), std::set<std::string>{"good.bin"});
}

// Memory running out at any step of a read or a download fails it cleanly: no entry half
// made, no temporary file left, and the next attempt works.
TEST_F(Download, MemoryRunningOutFailsCleanly) {
  // Only a.bin is served. The other two entries exist to give the catalogue read more to allocate,
  // and their files are never requested.
  Serve("a.bin", kAbc);
  Catalogue({{"A", GuidText(kClassA), "a.bin", 3, kAbcSha},
             {"B", GuidText(kClassB), "b.bin", 3, kAbcSha},
             {"C", GuidText(kClassC), "c.bin", 3, kAbcSha}});
  int failed = 0;
  // Each round moves the injected failure one allocation further on, so the error strikes at a
  // different step of the read every time. Rounds that end before their allocation is reached
  // succeed.
  for (uint32_t n = 1; n <= 60; ++n) {
    V5HeapInjectFailure(n);
    V5Result r = downloader_->ReadCatalogue(base_.c_str());
    // Injection is switched off before anything is checked, because Count calls the downloader too
    // and must not run into the failure itself.
    V5HeapInjectFailure(0);
    if (r < 0) ++failed;
    // Just an upper limit: an interrupted read may leave fewer entries, but never duplicates
    // beyond the three in the catalogue.
    EXPECT_LE(Count(), 3u);
  }
  // Without this the loop could pass although no injected failure ever reached the code.
  EXPECT_GT(failed, 0);
  ASSERT_EQ(downloader_->ReadCatalogue(base_.c_str()), 0);
  ASSERT_EQ(Count(), 3u);
  failed = 0;
  for (uint32_t n = 1; n <= 60; ++n) {
    fs::remove_all(Components());
    V5HeapInjectFailure(n);
    V5Result r = downloader_->DownloadByClass(kClassA);
    V5HeapInjectFailure(0);
    // The outcome must be all or nothing: an error leaves an empty folder, and success leaves
    // exactly the one file under its final name.
    if (r < 0) {
      ++failed;
      EXPECT_TRUE(Listing().empty()) << n;
    } else {
      EXPECT_EQ(Listing(), std::set<std::string>{"a.bin"}) << n;
    }
  }
  EXPECT_GT(failed, 0);
  EXPECT_EQ(downloader_->DownloadByClass(kClassA), 0);
}

TEST(DownloadNames, OnlyBareNamesOfSafeCharacters) {
  // The limit is 255 bytes, the longest file name common file systems take, so 255 passes and 256
  // does not. A dot is refused only in front, which covers ".", ".." and hidden files while
  // "libplugin.so" passes. Separators of both kinds, drive colons, percent escapes, query marks,
  // spaces and bytes outside ASCII are refused wherever they stand.
  struct Case {
    std::string name;
    bool safe;
  } cases[] = {
      {"libplugin.so", true},
      {"A-b_c.9", true},
      {"x", true},
      {std::string(255, 'n'), true},
      {"", false},
      {"../x", false},
      {"..", false},
      {".", false},
      {".hidden", false},
      {"/etc/x", false},
      {"a/b", false},
      {"a\\b", false},
      {"c:\\x", false},
      {"c:x", false},
      {"x y", false},
      {"x%2f", false},
      {"x?y", false},
      {std::string(256, 'n'), false},
      {"\xc3\xa9t\xc3\xa9", false},
      {"~v5abcdef.tmp", false},
  };
  for (const Case& c : cases) EXPECT_EQ(V5DownloaderIsSafeName(c.name.c_str()), c.safe) << c.name;
  // A null name is answered with false and must not be dereferenced.
  EXPECT_FALSE(V5DownloaderIsSafeName(nullptr));
}

TEST(DownloadFolder, TheWritableFolderOfTheGame) {
  TempFolder temp;
  // BRX2_HOME wins and is used directly; next comes XDG_DATA_HOME and last HOME with .local/share,
  // both with a brx2 folder added. An empty BRX2_HOME counts as unset, a relative XDG_DATA_HOME is
  // passed over, and a trailing slash is not doubled. With none of the three there is no folder to
  // return.
  struct Case {
    const char* home;  // BRX2_HOME
    const char* data;  // XDG_DATA_HOME
    const char* user;  // HOME
    std::string folder;
  } cases[] = {
      {"h", "d", "u", temp / "h/components"},
      {"h/", nullptr, nullptr, temp / "h/components"},
      {"", "d", "u", temp / "d/brx2/components"},
      {nullptr, nullptr, "u", temp / "u/.local/share/brx2/components"},
      {nullptr, "relative", "u", temp / "u/.local/share/brx2/components"},
      {nullptr, nullptr, nullptr, ""},
  };
  for (const Case& c : cases) {
    // Turns the short names of the table into paths under the temporary folder, so "h" becomes
    // temp/h. A name starting with 'r' is passed on as it is, to give the one relative path; null
    // and empty both come out empty.
    auto in = [&](const char* p) -> std::string {
      return !p ? std::string() : (!*p ? std::string() : p[0] == 'r' ? p : temp / p);
    };
    std::string home = in(c.home), data = in(c.data), user = in(c.user);
    // Null is handed on separately from the empty string, because a variable that is unset and one
    // that is set to nothing are different cases in the table.
    EnvOverride h("BRX2_HOME", c.home ? home.c_str() : nullptr);
    EnvOverride d("XDG_DATA_HOME", c.data ? data.c_str() : nullptr);
    EnvOverride u("HOME", c.user ? user.c_str() : nullptr);
    char buffer[4096];
    V5Result r = V5DownloaderFolder(buffer, sizeof buffer);
    SCOPED_TRACE(c.folder);
    if (c.folder.empty()) {
      EXPECT_EQ(r, V5_E_FAIL);
      continue;
    }
    ASSERT_EQ(r, 0);
    EXPECT_EQ(std::string(buffer), c.folder);
    EXPECT_TRUE(fs::is_directory(c.folder));
    // The folder's length without its terminator is one byte too small, so the call must fail
    // rather than return a path cut short.
    EXPECT_EQ(V5DownloaderFolder(buffer, uint32_t(c.folder.size())), V5_E_FAIL);
  }
}

// ---- the file-system face of the storage component ---------------------------------------

class FileSystemFace : public V5NetModule {
 protected:
  void SetUp() override {
    V5NetModule::SetUp();
    // Asks the storage class for its second interface straight away, which shows that creation is
    // not tied to IVxStorage.
    fs_ = Create<IVxFileSystem>(CLSID_VxStdStorage, IID_IVxFileSystem);
    ASSERT_NE(fs_, nullptr);
  }
  void TearDown() override {
    if (fs_) {
      EXPECT_EQ(fs_->Release(), 0u);
    }
    V5NetModule::TearDown();
  }
  IVxFileSystem* fs_ = nullptr;
  TempFolder temp_;
};

TEST_F(FileSystemFace, TemporaryFilesRemovesAndMoves) {
  // Both faces are one object.
  IVxStorage* storage = nullptr;
  // Going from one interface to the other and back must end at the same pointer. Both references
  // gained on the way are released again, otherwise the Release in teardown would not reach zero.
  ASSERT_EQ(fs_->QueryInterface(IID_IVxStorage, reinterpret_cast<void**>(&storage)), 0);
  IVxFileSystem* again = nullptr;
  ASSERT_EQ(storage->QueryInterface(IID_IVxFileSystem, reinterpret_cast<void**>(&again)), 0);
  EXPECT_EQ(again, fs_);
  again->Release();
  storage->Release();

  char a[4096], b[4096];
  // The buffer works in both directions: it holds the folder on entry and the path of the new file
  // on return. The two folders differ only in a trailing slash, which must make no difference.
  std::snprintf(a, sizeof a, "%s", temp_.path().c_str());
  std::snprintf(b, sizeof b, "%s/", temp_.path().c_str());
  ASSERT_EQ(fs_->MakeTempFile(a, sizeof a), 0);
  ASSERT_EQ(fs_->MakeTempFile(b, sizeof b), 0);
  EXPECT_NE(std::string(a), std::string(b));
  for (const char* made : {a, b}) {
    fs::path p(made);
    EXPECT_EQ(p.parent_path(), fs::path(temp_.path()));
    EXPECT_EQ(p.filename().string().substr(0, 3), "~v5");
    EXPECT_EQ(p.extension(), ".tmp");
    EXPECT_EQ(fs::file_size(p), 0u);
    // A temporary name is never acceptable as a download name, so no catalogue entry can aim at a
    // temporary file.
    EXPECT_FALSE(V5DownloaderIsSafeName(p.filename().c_str()));
  }
  // Too small a buffer, a missing folder: nothing made.
  char small[8] = "/tmp";
  EXPECT_EQ(fs_->MakeTempFile(small, sizeof small), V5_E_FAIL);
  std::string missing = temp_ / "none";
  char m[4096];
  std::snprintf(m, sizeof m, "%s", missing.c_str());
  EXPECT_EQ(fs_->MakeTempFile(m, sizeof m), V5_E_FAIL);
  EXPECT_EQ(fs_->MakeTempFile(nullptr, 10), V5_E_FAIL);

  // Moves never replace; removing takes files only.
  std::string target = temp_ / "target";
  EXPECT_EQ(fs_->RenameFile(a, target.c_str()), 0);
  // The first move has taken the name, so this one is refused, and its source has to survive the
  // refusal.
  EXPECT_EQ(fs_->RenameFile(b, target.c_str()), V5_E_FAIL);
  EXPECT_TRUE(fs::exists(b));
  std::string folder = temp_ / "folder";
  EXPECT_EQ(fs_->MakeFolder(folder.c_str()), 0);
  // A folder that already exists is reported as a failure, not as a success.
  EXPECT_EQ(fs_->MakeFolder(folder.c_str()), V5_E_FAIL);
  EXPECT_EQ(fs_->RemoveFile(folder.c_str()), V5_E_FAIL);
  EXPECT_TRUE(fs::is_directory(folder));
  // A replacing move puts the new file in the old one's place; never over or from a folder.
  {
    // The stream is closed by the end of this block, so the three bytes are on disk before the
    // file is moved and its size is checked.
    std::ofstream(b) << "new";
  }
  EXPECT_EQ(fs_->ReplaceFile(b, target.c_str()), 0);
  EXPECT_FALSE(fs::exists(b));
  EXPECT_EQ(fs::file_size(target), 3u);
  EXPECT_EQ(fs_->ReplaceFile(target.c_str(), folder.c_str()), V5_E_FAIL);
  EXPECT_EQ(fs_->ReplaceFile(folder.c_str(), (temp_ / "moved").c_str()), V5_E_FAIL);
  EXPECT_TRUE(fs::is_directory(folder));
  EXPECT_EQ(fs_->ReplaceFile(b, (temp_ / "moved").c_str()), V5_E_FAIL);  // gone already
  EXPECT_EQ(fs_->RemoveFile(target.c_str()), 0);
  EXPECT_EQ(fs_->RemoveFile(target.c_str()), V5_E_FAIL);
}

// ---- a file in use -------------------------------------------------------------------------

// The storage class with a file system that reports the names in busy as in use, and fails
// each move onto a name in stuck; everything else goes to the real storage.
std::set<std::string> g_busy;
std::set<std::string> g_stuck;
// The changing calls in the order they were made, with shortened paths. These are globals because
// the storage object is created through the class table, so the test never holds a pointer to it.
std::vector<std::string> g_calls;

class BusyStorage final : public IVxStorage, public IVxFileSystem {
 public:
  // The real storage is created under another class id. The id this class is registered for would
  // lead back to this constructor without end. Both interface pointers carry a reference, and the
  // destructor gives both back.
  BusyStorage() {
    V5CreateInstance(CLSID_VxWin32Storage, nullptr, 0, IID_IVxStorage,
                     reinterpret_cast<void**>(&storage_));
    storage_->QueryInterface(IID_IVxFileSystem, reinterpret_cast<void**>(&fs_));
  }
  ~BusyStorage() {
    fs_->Release();
    storage_->Release();
  }
  V5Result QueryInterface(const V5GUID& iid, void** out) override {
    // The two bases lie at different addresses, so each pointer is cast to its own base before it
    // becomes a `void*`. IUnknown always comes from the IVxStorage side, which gives the object a
    // single identity.
    if (iid == IID_IUnknown || iid == IID_IVxStorage) {
      *out = static_cast<IVxStorage*>(this);
    } else if (iid == IID_IVxFileSystem) {
      *out = static_cast<IVxFileSystem*>(this);
    } else {
      *out = nullptr;
      return V5_E_NOINTERFACE;
    }
    AddRef();
    return 0;
  }
  uint32_t AddRef() override { return ++refs_; }
  // The count is copied first because the member no longer exists after the delete.
  uint32_t Release() override {
    uint32_t c = --refs_;
    if (c == 0) delete this;
    return c;
  }
  V5Result Open(const char* p, uint32_t a, uint32_t k, IVxStream** out) override {
    return storage_->Open(p, a, k, out);
  }
  V5Result Rename(const char* a, const char* b) override { return storage_->Rename(a, b); }
  V5Result Remove(const char* p) override { return storage_->Remove(p); }
  V5Result MakeDirectory(const char* p) override { return storage_->MakeDirectory(p); }
  V5Result Unsupported7(void*, void*) override { return V5_E_FAIL; }
  V5Result Unsupported8(void*, void*) override { return V5_E_FAIL; }
  V5Result Enumerate(const char* p, V5StorageEnumCallback c, void* u) override {
    return storage_->Enumerate(p, c, u);
  }
  V5Result Stat(const char* p, V5StorageStat* out) override { return storage_->Stat(p, out); }

  V5Result MakeTempFile(char* buffer, uint32_t size) override {
    return fs_->MakeTempFile(buffer, size);
  }
  V5Result RemoveFile(const char* p) override {
    std::string name = Short(p);
    g_calls.push_back("remove " + name);
    // A busy file is reported without being touched, so it is still there afterwards, as a file
    // held open elsewhere would be.
    return g_busy.count(name) ? V5_E_FILEBUSY : fs_->RemoveFile(p);
  }
  V5Result RenameFile(const char* a, const char* b) override {
    g_calls.push_back("rename " + Short(a) + " " + Short(b));
    if (g_stuck.count(Short(b))) return V5_E_FAIL;
    return fs_->RenameFile(a, b);
  }
  V5Result ReplaceFile(const char* a, const char* b) override {
    std::string name = Short(b);
    g_calls.push_back("replace " + Short(a) + " " + name);
    // Stuck is tested before busy, so a name in both sets fails outright instead of being reported
    // as in use. The call has been logged by then, which lets the tests see attempts that failed.
    if (g_stuck.count(name)) return V5_E_FAIL;
    if (g_busy.count(name)) return V5_E_FILEBUSY;
    return fs_->ReplaceFile(a, b);
  }
  V5Result MakeFolder(const char* p) override {
    g_calls.push_back("folder " + Short(p));
    return fs_->MakeFolder(p);
  }

 private:
  // The path from the components folder on; temporary names as "~tmp".
  static std::string Short(const char* path) {
    // "/components/" has 12 characters, so ".../home/components/pending/p.bin" becomes
    // "pending/p.bin". A path outside that folder becomes "?". Temporary names differ from run to
    // run and are therefore reduced to one fixed word, or the expected call lists could not be
    // written down.
    std::string p(path);
    size_t at = p.find("/components/");
    p = at == std::string::npos ? "?" : p.substr(at + 12);
    if (p.rfind("~v5", 0) == 0) p = "~tmp";
    return p;
  }
  IVxStorage* storage_ = nullptr;
  IVxFileSystem* fs_ = nullptr;
  uint32_t refs_ = 1;
};

V5Result CreateBusyStorage(IUnknown* outer, IUnknown** out) {
  *out = nullptr;
  // The class cannot be part of an outer object. Otherwise the caller receives the reference the
  // object starts with, so no AddRef is needed here.
  if (outer) return V5_E_NOAGGREGATION;
  *out = static_cast<IVxStorage*>(new BusyStorage());
  return 0;
}
const V5ClassEntry kBusyStorage[] = {{&CLSID_VxStdStorage, 0, nullptr, 0, nullptr,
                                      CreateBusyStorage, "busy", "busy.1", "busy", nullptr}};
V5Result BusyClassObject(const V5GUID& c, const V5GUID& i, void** out) {
  return V5GetClassObjectFromTable(kBusyStorage, 1, c, i, out);
}

TEST_F(Download, AFileInUseWaitsInThePendingFolder) {
  // From here on, creating the standard storage class gives a BusyStorage. This has to come before
  // the downloads, whose file operations the test records.
  ASSERT_EQ(V5RegisterClassTable(kBusyStorage, 1, BusyClassObject, V5GetCOM()), 0);
  Serve("p.bin", kAbc);
  Catalogue({{"P", GuidText(kClassA), "p.bin", 3, kAbcSha}});
  ASSERT_EQ(downloader_->ReadCatalogue(base_.c_str()), 0);
  // An installed copy is there each time; the new file replaces it in one move, and a move
  // that fails leaves it.
  struct Case {
    std::set<std::string> busy;
    std::set<std::string> stuck;
    std::vector<std::string> calls;
    std::set<std::string> listing;
    std::string installed;
  } cases[] = {
      {{}, {}, {"replace ~tmp p.bin"}, {"p.bin"}, kAbc},
      {{"p.bin"},
       {},
       {"replace ~tmp p.bin", "folder pending", "replace ~tmp pending/p.bin"},
       {"p.bin", "pending", "pending/p.bin"},
       "old"},
      {{"p.bin", "pending/p.bin"},
       {},
       {"replace ~tmp p.bin", "folder pending", "replace ~tmp pending/p.bin", "remove ~tmp"},
       {"p.bin", "pending"},
       "old"},
      {{}, {"p.bin"}, {"replace ~tmp p.bin", "remove ~tmp"}, {"p.bin"}, "old"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.calls.back());
    fs::remove_all(Components());
    fs::create_directories(Components());
    std::ofstream(Components() + "/p.bin") << "old";
    g_busy = c.busy;
    g_stuck = c.stuck;
    g_calls.clear();
    // Success is reported only if the new content is in place; a file left waiting in the pending
    // folder still counts as a failed download.
    EXPECT_EQ(downloader_->DownloadByIndex(0, 0), c.installed == kAbc ? 0 : V5_E_FAIL);
    EXPECT_EQ(g_calls, c.calls);
    EXPECT_EQ(Listing(), c.listing);
    EXPECT_EQ(Installed("p.bin"), c.installed);
  }
  // The sets outlive the test, so they are emptied for whatever runs next in the same process.
  g_busy.clear();
  g_stuck.clear();
}

// ---- categories and the network ------------------------------------------------------------

TEST_F(Download, ACategoryDownloadsEachOfItsEntries) {
  Serve("a.bin", kAbc);
  Serve("b.bin", kTwoBlocks);
  Catalogue({{"Held", GuidText(kClassC), "held.bin"}});
  ASSERT_EQ(downloader_->ReadCatalogue(base_.c_str()), 0);
  // The catalogue of a category is named after its id. The middle entry has a hash that does not
  // fit its file: it must be skipped without stopping the entries around it, and the call as a
  // whole still succeeds.
  Catalogue({{"A", GuidText(kClassA), "a.bin", 3, kAbcSha},
             {"Bad", GuidText(kClassC), "a.bin", 3, kTwoBlocksSha},
             {"B", GuidText(kClassB), "b.bin", int64_t(kTwoBlocks.size()), kTwoBlocksSha}},
            GuidText(kCategory) + ".ini");
  EXPECT_EQ(downloader_->DownloadCategory(base_.c_str(), kCategory), 0);
  EXPECT_EQ(Listing(), (std::set<std::string>{"a.bin", "b.bin"}));
  EXPECT_EQ(Installed("b.bin"), kTwoBlocks);
  EXPECT_EQ(Count(), 1u);  // the held entries stay
  EXPECT_EQ(Text(0x10, 0), "Held");
  // A class id serves as a category here, and no catalogue of that name has been written.
  EXPECT_EQ(downloader_->DownloadCategory(base_.c_str(), kClassA), V5_E_FAIL);  // no catalogue
}

// A body to the close, with its length, or in chunks of at most 100 bytes.
enum class Framing { kToClose, kLength, kChunks };
std::string Response(const std::string& body, Framing framing) {
  // With kToClose no header tells the length, so the reader knows the end only by the connection
  // closing.
  std::string head = "HTTP/1.1 200 OK\r\n";
  if (framing == Framing::kLength)
    head += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  if (framing != Framing::kChunks) return head + "\r\n" + body;
  std::string chunks;
  for (size_t at = 0; at < body.size(); at += 100) {
    const std::string part = body.substr(at, 100);
    char size[16];
    // Chunk sizes are written in hexadecimal: a body of 250 bytes goes out as chunks marked 64, 64
    // and 32, for 100, 100 and 50 bytes. A chunk of size 0 ends the body.
    std::snprintf(size, sizeof size, "%zx", part.size());
    chunks += std::string(size) + "\r\n" + part + "\r\n";
  }
  return head + "Transfer-Encoding: chunked\r\n\r\n" + chunks + "0\r\n\r\n";
}

TEST_F(Download, CatalogueAndFilesOverALoopbackServer) {
  // Three kinds of URL are mixed: relative to the catalogue's folder, starting at the root of the
  // server, and a complete file URL.
  std::string catalogue =
      datakit::ComponentsIni(
          {{"A", GuidText(kClassA), "a.bin", 3, kAbcSha},
           {"B", GuidText(kClassB), "/other/b.bin", int64_t(kTwoBlocks.size()), kTwoBlocksSha},
           {"C", GuidText(kClassC), "c.bin", 3, kAbcSha},
           // A server's catalogue may not send the downloader to local
           // files, however well it knows them.
           {"D", GuidText(kClassD), "file://" + temp_.path() + "/srv/d.bin", 3, kAbcSha}})
          .Text();
  // The local file exists with the right length and hash, so the failure of D below comes from
  // where its URL points and not from its content.
  Serve("d.bin", kAbc);
  for (Framing framing : {Framing::kToClose, Framing::kLength, Framing::kChunks}) {
    SCOPED_TRACE(static_cast<int>(framing));
    fs::remove_all(Components());
    // The catalogue ends where the server closes the connection (or at its length); then
    // the files, the last one longer than its catalogue says.
    LoopbackServer server({Response(catalogue, framing), Response(kAbc, framing),
                           Response(kTwoBlocks, framing), Response(kAbc + "x", framing)});
    std::string base = "http://127.0.0.1:" + std::to_string(server.port()) + "/Vexa5/win32/";
    ASSERT_EQ(downloader_->ReadCatalogue(base.c_str()), 0);
    ASSERT_EQ(Count(), 4u);
    // The list runs backwards, so A, read first, is at index 3 and B at index 2. B's leading slash
    // drops the catalogue's folder and keeps the host and port.
    EXPECT_EQ(Text(0x20, 3), base + "a.bin");
    EXPECT_EQ(Text(0x20, 2), "http://127.0.0.1:" + std::to_string(server.port()) + "/other/b.bin");
    EXPECT_EQ(downloader_->DownloadByClass(kClassA), 0);
    EXPECT_EQ(downloader_->DownloadByClass(kClassB), 0);
    EXPECT_EQ(downloader_->DownloadByClass(kClassC), V5_E_FAIL);
    EXPECT_EQ(downloader_->DownloadByClass(kClassD), V5_E_FAIL);
    std::vector<std::string> requests = server.Join();
    ASSERT_EQ(requests.size(), 4u);
    // The request line alone, up to the first carriage return. Requests are in order of arrival: 0
    // is the catalogue and 2 is B.
    auto line = [&](size_t i) { return requests[i].substr(0, requests[i].find('\r')); };
    EXPECT_EQ(line(0), "GET /Vexa5/win32/components.ini HTTP/1.1");
    EXPECT_EQ(line(2), "GET /other/b.bin HTTP/1.1");
    EXPECT_EQ(Listing(), (std::set<std::string>{"a.bin", "b.bin"}));
    EXPECT_EQ(Installed("a.bin"), kAbc);
    EXPECT_EQ(Installed("b.bin"), kTwoBlocks);
  }
  // A server that answers with an error status, and one that closes before the length it
  // announced, after whole sections: neither catalogue is read.
  ASSERT_NE(catalogue.find("[C]"), std::string::npos);
  // The cut falls just before a section header, so sections A and B are complete and the text
  // parses well. Only the announced length shows that something is missing.
  const std::string cut = catalogue.substr(0, catalogue.find("[C]"));
  for (const std::string& response :
       {std::string("HTTP/1.1 404 Not Found\r\n\r\n"),
        "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(catalogue.size()) + "\r\n\r\n" +
            cut}) {
    LoopbackServer server({response});
    std::string base = "http://127.0.0.1:" + std::to_string(server.port()) + "/";
    plat::LogCaptureBegin();
    EXPECT_EQ(downloader_->ReadCatalogue(base.c_str()), V5_E_FAIL);
    plat::LogCaptureEnd();
    // The four entries from the last round above are still held, so a failed read does not clear
    // the list.
    EXPECT_EQ(Count(), 4u);
    EXPECT_EQ(server.Join().size(), 1u);
  }
}

}  // namespace
