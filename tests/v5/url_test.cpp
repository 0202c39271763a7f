/*
 * Exercises a URL object that splits an address into scheme, host, path and resource, and the
 * streams it opens. The parsing tests feed it a run of edits and compare the four parts after each
 * one, so a refused edit must leave the earlier state in place. The stream tests set a whole URL,
 * call OpenStream, and then use the result both as a byte stream and as a transport whose parts
 * can be changed. A last test looks up the printable names of the ids involved.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "store_fixture.h"
#include "v5/core/v5idnames.h"
#include "v5/core/v5syncstream.h"
#include "v5/core/v5tcp.h"
#include "v5/core/v5url.h"

namespace {

// Gives each test its own URL object. url_ owns one reference, which must go before the base class
// tears down the module that made the object.
class Url : public V5StoreModule {
 protected:
  void SetUp() override {
    V5StoreModule::SetUp();
    url_ = Create<IVxURL>(CLSID_VxStdURL, IID_IVxURL);
    ASSERT_NE(url_, nullptr);
  }
  // The null check covers a failed set-up. A count of 0 shows that the test, and the streams it
  // opened, kept no reference to the URL.
  void TearDown() override {
    if (url_) {
      EXPECT_EQ(url_->Release(), 0u);
    }
    V5StoreModule::TearDown();
  }
  // The buffer starts as "?", so a call that fails without writing returns that mark instead of
  // stray bytes.
  std::string Part(uint32_t part) {
    char buffer[3000] = "?";
    EXPECT_EQ(url_->GetPart(part, buffer, sizeof buffer), 0) << part;
    return buffer;
  }
  // Scheme, host, path and resource joined by "|".
  std::string Parts() {
    return Part(V5_URL_SCHEME) + "|" + Part(V5_URL_HOST) + "|" + Part(V5_URL_PATH) + "|" +
           Part(V5_URL_RESOURCE);
  }

  IVxURL* url_ = nullptr;
};

TEST_F(Url, ANewUrlNamesTheComponentServer) {
  EXPECT_EQ(Part(V5_URL_WHOLE),
            std::string("http://") + V5_URL_DEFAULT_HOST + "/Vexa5/ponents.txt");
  // The reference part is the path and the resource joined, without scheme and host.
  EXPECT_EQ(Part(V5_URL_REFERENCE), "/Vexa5/ponents.txt");
  // The buffer must hold the text and its terminator.
  std::string whole = Part(V5_URL_WHOLE);
  std::string buffer(whole.size() + 1, '#');
  // The size argument counts the terminator: the text's own length is one too few.
  EXPECT_EQ(url_->GetPart(V5_URL_WHOLE, buffer.data(), uint32_t(whole.size())), V5_E_FAIL);
  EXPECT_EQ(url_->GetPart(V5_URL_WHOLE, buffer.data(), uint32_t(whole.size() + 1)), 0);
  EXPECT_EQ(url_->GetPart(7, buffer.data(), 100), V5_E_FAIL);
  EXPECT_EQ(url_->GetPart(0, buffer.data(), 100), V5_E_FAIL);
}

// An address without scheme or leading slash is relative: "other/name.bin" extends "/dir/sub/" to
// "/dir/sub/other/", while "name2.bin" replaces just the resource. Setting a part clears those
// after it: a path drops the resource, a host drops path and resource, a scheme drops the other
// three. A bare path "a/b" gains both slashes.
TEST_F(Url, ParsingAndEditingInSequence) {
  // Each step starts from the state the one before left.
  struct Step {
    uint32_t part;
    std::string text;
    V5Result result;
    const char* parts;  // scheme|host|path|resource afterwards
  } steps[] = {
      {V5_URL_WHOLE, "http://H/dir/sub/file.txt?x=1", 0, "http|H|/dir/sub/|file.txt?x=1"},
      {V5_URL_WHOLE, "other/name.bin", 0, "http|H|/dir/sub/other/|name.bin"},
      {V5_URL_WHOLE, "name2.bin", 0, "http|H|/dir/sub/other/|name2.bin"},
      {V5_URL_REFERENCE, "/top/x.y", 0, "http|H|/top/|x.y"},
      {V5_URL_WHOLE, "http://H", V5_E_FAIL, "http|H|/top/|x.y"},  // nothing after the host
      {V5_URL_WHOLE, "http://a://b/", V5_E_FAIL, "http|H|/top/|x.y"},
      {V5_URL_WHOLE, "schemes99://h/", V5_E_FAIL, "http|H|/top/|x.y"},
      {V5_URL_WHOLE, "http://" + std::string(128, 'h') + "/", V5_E_FAIL, "http|H|/top/|x.y"},
      {V5_URL_WHOLE, "/" + std::string(1024, 'p') + "/", V5_E_FAIL, "http|H|/top/|x.y"},
      {V5_URL_WHOLE, std::string(1024, 'r'), V5_E_FAIL, "http|H|/top/|x.y"},
      {V5_URL_WHOLE, "file:///dev/drive-c/data/a.bin", 0, "file||/dev/drive-c/data/|a.bin"},
      {V5_URL_WHOLE, "ftp://h.example/", 0, "ftp|h.example|/|"},
      {V5_URL_PATH, "a/b", 0, "ftp|h.example|/a/b/|"},
      {V5_URL_RESOURCE, "r.txt", 0, "ftp|h.example|/a/b/|r.txt"},
      {V5_URL_PATH, "/c/", 0, "ftp|h.example|/c/|"},
      {V5_URL_PATH, std::string(1024, 'p'), V5_E_FAIL, "ftp|h.example|/c/|"},
      {V5_URL_HOST, "k:8080", 0, "ftp|k:8080||"},
      {V5_URL_RESOURCE, "r2", 0, "ftp|k:8080||r2"},
      {V5_URL_SCHEME, "123456789", V5_E_FAIL, "ftp|k:8080||r2"},
      {V5_URL_SCHEME, "12345678", 0, "12345678|||"},
      {V5_URL_WHOLE, "rel/", 0, "12345678||rel/|"},  // appended to the empty path
      {8, "x", V5_E_FAIL, "12345678||rel/|"},
  };
  for (const Step& s : steps) {
    EXPECT_EQ(url_->SetPart(s.part, s.text.c_str()), s.result) << s.part << " " << s.text;
    // Compared after refusals as well, which catches an edit that fails halfway and leaves some
    // parts changed.
    EXPECT_EQ(Parts(), s.parts) << s.part << " " << s.text;
  }
  EXPECT_EQ(url_->SetPart(V5_URL_WHOLE, nullptr), V5_E_FAIL);
  // A joined relative path is bounded too.
  ASSERT_EQ(url_->SetPart(V5_URL_PATH, std::string(1000, 'p').c_str()), 0);
  // The path already holds 1002 characters, 1000 and two slashes. Adding 31 gives 1033, too long
  // although the new text alone is short.
  EXPECT_EQ(url_->SetPart(V5_URL_WHOLE, (std::string(30, 'q') + "/f").c_str()), V5_E_FAIL);
}

TEST_F(Url, FileUrlsReadAndWriteThroughTheStorage) {
  TempFolder temp("v5");
  // The temporary stream is destroyed at the end of the statement, so the file is written and
  // closed before the URL opens it.
  std::ofstream(temp / "a.bin", std::ios::binary) << "file body";
  ASSERT_EQ(url_->SetPart(V5_URL_WHOLE, ("file://" + temp.path() + "/a.bin").c_str()), 0);
  IVxStream* s = nullptr;
  ASSERT_EQ(url_->OpenStream(&s), 0);
  char buffer[32] = {};
  uint32_t n = 0;
  // A short read reports the end of the stream yet still delivers its bytes: 32 asked for, 9
  // given. A caller must use the count before treating the result as a failure.
  EXPECT_EQ(s->Read(buffer, sizeof buffer, &n), V5_E_ENDOFSTREAM);
  EXPECT_EQ(std::string(buffer, n), "file body");
  // "file " takes five characters, so the next four are "body". This read is filled completely and
  // returns 0.
  EXPECT_EQ(s->Seek(5, V5_SEEK_SET, &n), 0);
  EXPECT_EQ(s->Read(buffer, 4, &n), 0);
  EXPECT_EQ(std::string(buffer, 4), "body");

  // The transport face: new parts close the file; a write opens one for writing.
  IVxTP* tp = nullptr;
  ASSERT_EQ(s->QueryInterface(IID_IVxTP, reinterpret_cast<void**>(&tp)), 0);
  char part[64];
  ASSERT_EQ(tp->GetPart(V5_TP_RESOURCE, part, sizeof part), 0);
  EXPECT_STREQ(part, "a.bin");
  ASSERT_EQ(tp->SetPart(V5_TP_RESOURCE, "b.bin"), 0);
  EXPECT_EQ(s->Seek(0, V5_SEEK_SET, &n), V5_E_FAIL);  // nothing open
  ASSERT_EQ(s->Write("new", 3, &n), 0);
  ASSERT_EQ(tp->SetPart(V5_TP_PATH, "nowhere"), 0);  // closes b.bin
  ASSERT_EQ(tp->GetPart(V5_TP_PATH, part, sizeof part), 0);
  EXPECT_STREQ(part, "/nowhere/");
  EXPECT_LT(s->Read(buffer, 4, &n), 0);  // /nowhere/b.bin does not exist
  EXPECT_EQ(tp->SetPart(V5_TP_HOST, std::string(128, 'h').c_str()), V5_E_FAIL);
  EXPECT_EQ(tp->SetPart(4, "x"), V5_E_FAIL);
  tp->Release();
  // Both pointers are faces of one object with one count, so this reaches 0 just because tp was
  // released first.
  EXPECT_EQ(s->Release(), 0u);
  std::ifstream in(temp / "b.bin", std::ios::binary);
  std::stringstream written;
  // Reading the file back shows that the write went to the new resource and that the change of
  // path closed it.
  written << in.rdbuf();
  EXPECT_EQ(written.str(), "new");
}

// SetPart accepts these schemes; OpenStream is what refuses them. The comparison is
// case-sensitive, so "HTTP" and "FILE" are unknown schemes.
TEST_F(Url, SchemesAndAModuleWithoutTcp) {
  struct Case {
    const char* url;
    V5Result result;
  } cases[] = {
      {"ftp://h/x", V5_E_URL_SCHEME},
      {"HTTP://h/x", V5_E_URL_SCHEME},
      {"FILE:///x", V5_E_URL_SCHEME},
      // The platform library registers no TCP unit: the transport cannot be made.
      {"http://127.0.0.1/x", V5_E_NOTFOUND},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(url_->SetPart(V5_URL_WHOLE, c.url), 0) << c.url;
    // A non-null start value makes it visible that a failed open clears the output. The pointer is
    // not dereferenced.
    IVxStream* s = reinterpret_cast<IVxStream*>(1);
    EXPECT_EQ(url_->OpenStream(&s), c.result) << c.url;
    EXPECT_EQ(s, nullptr);
  }
  // A drive path names nothing here: the open fails at the first read.
  ASSERT_EQ(url_->SetPart(V5_URL_WHOLE, "file:///dev/drive-c/data/a.bin"), 0);
  IVxStream* s = nullptr;
  ASSERT_EQ(url_->OpenStream(&s), 0);
  char b;
  uint32_t n = 0;
  EXPECT_EQ(s->Read(&b, 1, &n), V5_E_FAIL);
  EXPECT_EQ(s->Release(), 0u);
}

TEST(UrlIds, TheNameTableAgreesWithTheNetworkIds) {
  struct Case {
    const V5GUID& id;
    const char* name;
  } cases[] = {
      {CLSID_VxStdURL, "CLSID_VxStdURL"},
      {CLSID_VxStdHTTP, "CLSID_VxStdHTTP"},
      {CLSID_VxFile, "CLSID_VxFile"},
      {CATID_VxHTTPTP, "CATID_VxHTTPTP"},
      {IID_IVxURL, "IID_IVxURL"},
      {IID_IVxTP, "IID_IVxTP"},
      {CLSID_VxStdTCP, "CLSID_VxStdTCP"},
      {IID_IVxTCP, "IID_IVxTCP"},
      {CLSID_VxSyncStream, "CLSID_VxSyncStream"},
      {IID_IVxStreamExt, "IID_IVxStreamExt"},
  };
  for (const Case& c : cases) EXPECT_STREQ(V5IdNameGetName(c.id), c.name);
}

}  // namespace
