#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "store_fixture.h"
#include "tools/datakit/iniwriter.h"
#include "v5/core/v5memstream.h"
#include "v5/core/v5tcp.h"

namespace {

class Property : public V5StoreModule {
 protected:
  void SetUp() override {
    V5StoreModule::SetUp();
    prop_ = Create<IVxProperty>(CLSID_VxProperty, IID_IVxProperty);
    ASSERT_NE(prop_, nullptr);
  }
  void TearDown() override {
    if (prop_) prop_->Release();
    V5StoreModule::TearDown();
  }

  V5Result LoadText(const std::string& text, IVxProperty* into = nullptr) {
    IVxStream* s = nullptr;
    EXPECT_EQ(V5StreamFromString(text.c_str(), &s), 0);
    V5Result r = (into ? into : prop_)->Load(s);
    s->Release();
    return r;
  }
  std::string SaveText(IVxProperty* from = nullptr) {
    IVxStream* s = nullptr;
    EXPECT_EQ(V5CreateInstance(CLSID_VxMemoryStream, nullptr, 0, IID_IVxStream,
                               reinterpret_cast<void**>(&s)),
              0);
    EXPECT_EQ((from ? from : prop_)->Save(s), 0);
    EXPECT_EQ(s->Seek(0, V5_SEEK_SET, nullptr), 0);
    char* text = nullptr;
    EXPECT_EQ(V5StreamToString(s, &text), 0);
    std::string out = text ? text : "";
    V5MemoryFree(text);
    s->Release();
    return out;
  }
  std::string Value(const char* key) {
    char buffer[600] = {};
    V5Result r = prop_->GetValue(key, buffer, sizeof buffer);
    return r < 0 ? "<fail>" : buffer;
  }
  std::string SectionName() {
    char name[V5_PROPERTY_NAME_SIZE];
    EXPECT_EQ(prop_->GetSectionName(name), 0);
    return name;
  }
  // The key names of the current section in order, the empty-named one included.
  std::vector<std::string> Keys() {
    std::vector<std::string> keys;
    char name[V5_PROPERTY_NAME_SIZE];
    for (V5Result r = prop_->MoveKey(name, nullptr, V5_PROPERTY_FIRST); r == 0;
         r = prop_->MoveKey(name, nullptr, V5_PROPERTY_NEXT))
      keys.push_back(name);
    return keys;
  }

  IVxProperty* prop_ = nullptr;
};

TEST_F(Property, LoadsAndSavesTheExample) {
  ASSERT_EQ(LoadText("a=1\n[s]\nk = v w \n# note\n[s]\nx"), 0);
  EXPECT_EQ(SectionName(), "s");  // the last section read stays current
  EXPECT_EQ(Value("k"), "v w");
  EXPECT_EQ(Value("x"), "");
  EXPECT_EQ(Keys(), (std::vector<std::string>{"", "k", "x"}));
  ASSERT_EQ(prop_->MoveSection(V5_PROPERTY_FIRST), 0);
  EXPECT_EQ(SectionName(), "");
  EXPECT_EQ(Value("a"), "1");
  EXPECT_EQ(SaveText(), "a = 1\n\n[s]\nk = v w\nx\n\n");
}

TEST_F(Property, LineSyntax) {
  // CR and LF each end a line, blanks and tabs are trimmed, text after "]" is ignored, a key
  // without "=" has an empty value and a repeated key is overwritten.
  ASSERT_EQ(LoadText("\t top =\tT\r\n  [ \tsec one\t ]  trailing\r\nk1=\r\nk2 \t= a = b\t\n"
                     "bare  \n#[not]\n\n   # indented note\nk1 = again\nlast=end"),
            0);
  EXPECT_EQ(SaveText(), "top = T\n\n[sec one]\nk1 = again\nk2 = a = b\nbare\nlast = end\n\n");

  // Load adds to what is there; Clear starts again.
  ASSERT_EQ(LoadText("[sec one]\nk3=3\n[two]\n"), 0);
  EXPECT_EQ(SaveText(),
            "top = T\n\n[sec one]\nk1 = again\nk2 = a = b\nbare\nlast = end\nk3 = 3\n\n"
            "[two]\n\n");
  EXPECT_EQ(prop_->Clear(), 0);
  EXPECT_EQ(SaveText(), "\n");
  EXPECT_EQ(SectionName(), "");
}

TEST_F(Property, LengthLimits) {
  const std::string k38(38, 'k'), s39(39, 's'), v(505, 'v');
  struct Case {
    std::string text;
    V5Result expected;
  } cases[] = {
      {k38 + "=1", 0},
      {k38 + "k=1", V5_E_FAIL},
      // Counted without its trailing blanks, so that the saved "name = value" loads again.
      {k38 + " \t =1", 0},
      {k38 + "k =1", V5_E_FAIL},
      {"  " + k38, 0},  // leading blanks do not count
      {"[" + s39 + "]", 0},
      {"[" + s39 + "s]", V5_E_FAIL},
      {"[" + s39 + " ]", V5_E_FAIL},
      {"[ " + s39 + "]", 0},
      {"[open", V5_E_FAIL},
      {"k=" + v + "1234", 0},           // 511 characters
      {"k=" + v + "12345", V5_E_FAIL},  // 512
      {"k=" + v + "1234\r\n", 0},
  };
  for (const Case& c : cases) {
    IVxProperty* p = Create<IVxProperty>(CLSID_VxProperty, IID_IVxProperty);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(LoadText(c.text, p), c.expected) << c.text.size() << ": " << c.text.substr(0, 50);
    p->Release();
  }

  // A saved key of the longest name loads back.
  {
    IVxProperty* p = Create<IVxProperty>(CLSID_VxProperty, IID_IVxProperty);
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(LoadText(k38 + "=1\n[s]\n" + k38 + "=2\n", p), 0);
    const std::string saved = SaveText(p);
    EXPECT_EQ(saved, k38 + " = 1\n\n[s]\n" + k38 + " = 2\n\n");
    p->Release();
    p = Create<IVxProperty>(CLSID_VxProperty, IID_IVxProperty);
    ASSERT_EQ(LoadText(saved, p), 0);
    EXPECT_EQ(SaveText(p), saved);
    p->Release();
  }

  // What came before a bad line stays.
  EXPECT_EQ(LoadText("a=1\n[s]\nb=2\n" + std::string(600, 'x') + "\nc=3\n"), V5_E_FAIL);
  EXPECT_EQ(SaveText(), "a = 1\n\n[s]\nb = 2\n\n");

  // Names are cut to 39 characters, and equal when their first 39 are.
  const std::string long1 = std::string(39, 'n') + "-first", long2 = std::string(39, 'n') + "-x";
  ASSERT_EQ(prop_->SetValue(long1.c_str(), "v1"), 0);
  EXPECT_EQ(Value(long2.c_str()), "v1");
  ASSERT_EQ(prop_->AddSection(long1.c_str()), 0);
  EXPECT_EQ(SectionName(), std::string(39, 'n'));
  EXPECT_EQ(prop_->AddSection(long2.c_str()), V5_E_FAIL);
}

TEST_F(Property, ValuesAndKeys) {
  ASSERT_EQ(prop_->SetValue("k", "abcd"), 0);
  char buffer[8] = "xxxxxxx";
  EXPECT_EQ(prop_->GetValue("k", buffer, 4), V5_E_FAIL);
  EXPECT_STREQ(buffer, "abc");
  EXPECT_EQ(prop_->GetValue("k", buffer, 5), 0);
  EXPECT_STREQ(buffer, "abcd");
  EXPECT_EQ(prop_->GetValue("k", buffer, 0), V5_E_FAIL);
  EXPECT_EQ(prop_->GetValue("k", nullptr, 0), 0);
  EXPECT_EQ(prop_->GetValue("K", buffer, 8), V5_E_FAIL);  // case-sensitive
  EXPECT_EQ(prop_->GetValueLength("k"), 5u);
  EXPECT_EQ(prop_->GetValueLength("missing"), 0u);
  EXPECT_EQ(prop_->SetValue(nullptr, "x"), V5_E_FAIL);

  ASSERT_EQ(prop_->SetValue("a", "1"), 0);
  ASSERT_EQ(prop_->SetValue("b", "2"), 0);
  ASSERT_EQ(prop_->SetValue("c", "3"), 0);
  EXPECT_EQ(Value(nullptr), "3");  // the last key set is current

  char name[V5_PROPERTY_NAME_SIZE];
  uint32_t length = 0;
  EXPECT_EQ(prop_->MoveKey(name, &length, V5_PROPERTY_NEXT), V5_E_FAIL);  // at the end
  ASSERT_EQ(prop_->MoveKey(name, &length, V5_PROPERTY_PREVIOUS), 0);
  EXPECT_STREQ(name, "b");
  EXPECT_EQ(length, 2u);
  EXPECT_EQ(prop_->MoveKey(name, &length, 7), V5_E_FAIL);

  // Deleting moves the current key to the next one, or at the end to the first one.
  ASSERT_EQ(prop_->DeleteKey(nullptr), 0);  // b
  EXPECT_EQ(Value(nullptr), "3");
  ASSERT_EQ(prop_->DeleteKey("c"), 0);
  ASSERT_EQ(prop_->MoveKey(name, nullptr, V5_PROPERTY_NEXT), 0);
  EXPECT_STREQ(name, "k");  // from the first (empty-named) key on
  EXPECT_EQ(prop_->DeleteKey("c"), V5_E_FAIL);
  EXPECT_EQ(prop_->DeleteKey(""), V5_E_FAIL);
  ASSERT_EQ(prop_->MoveKey(nullptr, nullptr, V5_PROPERTY_FIRST), 0);
  EXPECT_EQ(prop_->DeleteKey(nullptr), V5_E_FAIL);  // the empty-named key stays
  EXPECT_EQ(Keys(), (std::vector<std::string>{"", "k", "a"}));
}

TEST_F(Property, Sections) {
  ASSERT_EQ(prop_->AddSection("s"), 0);
  EXPECT_EQ(prop_->AddSection("s"), V5_E_FAIL);
  EXPECT_EQ(prop_->AddSection(""), V5_E_FAIL);  // the unnamed section exists
  EXPECT_EQ(prop_->AddSection(nullptr), V5_E_FAIL);
  ASSERT_EQ(prop_->AddSection("t"), 0);
  ASSERT_EQ(prop_->AddSection("u"), 0);
  EXPECT_EQ(prop_->SelectSection("S"), V5_E_FAIL);
  ASSERT_EQ(prop_->SelectSection("s"), 0);
  EXPECT_EQ(prop_->RenameSection("s"), V5_E_FAIL);  // its own name
  EXPECT_EQ(prop_->RenameSection("t"), V5_E_FAIL);
  EXPECT_EQ(prop_->RenameSection(""), V5_E_FAIL);
  ASSERT_EQ(prop_->RenameSection("r"), 0);

  EXPECT_EQ(prop_->MoveSection(V5_PROPERTY_PREVIOUS), 0);
  EXPECT_EQ(SectionName(), "");
  EXPECT_EQ(prop_->MoveSection(V5_PROPERTY_PREVIOUS), V5_E_FAIL);
  EXPECT_EQ(prop_->RenameSection("x"), V5_E_FAIL);  // the unnamed section keeps its name
  EXPECT_EQ(prop_->DeleteSection(), V5_E_FAIL);
  EXPECT_EQ(prop_->MoveSection(V5_PROPERTY_LAST), 0);
  EXPECT_EQ(prop_->MoveSection(V5_PROPERTY_NEXT), V5_E_FAIL);
  EXPECT_EQ(prop_->MoveSection(4), V5_E_FAIL);

  // Deleting the last section makes the first one current; any other, its next.
  ASSERT_EQ(prop_->SetValue("k", "v"), 0);
  ASSERT_EQ(prop_->DeleteSection(), 0);  // u, with its key
  EXPECT_EQ(SectionName(), "");
  ASSERT_EQ(prop_->SelectSection("r"), 0);
  ASSERT_EQ(prop_->DeleteSection(), 0);
  EXPECT_EQ(SectionName(), "t");
  EXPECT_EQ(SaveText(), "\n[t]\n\n");
  EXPECT_EQ(prop_->GetSectionName(nullptr), V5_E_FAIL);
  EXPECT_EQ(prop_->Load(nullptr), V5_E_FAIL);
  EXPECT_EQ(prop_->Save(nullptr), V5_E_FAIL);
}

// A stream that delivers its text in pieces of one byte and then fails with a read error (or
// the failure given in end, with the last byte when lastWithEnd).
struct FailingStream final : IVxStream {
  std::string text;
  size_t at = 0;
  V5Result end = V5_E_FAIL;
  bool lastWithEnd = false;
  V5Result QueryInterface(const V5GUID&, void** out) override {
    *out = nullptr;
    return V5_E_NOINTERFACE;
  }
  uint32_t AddRef() override { return 1; }
  uint32_t Release() override { return 1; }
  V5Result Read(void* buffer, uint32_t count, uint32_t* read) override {
    *read = 0;
    if (at == text.size() || count == 0) return end;
    *static_cast<char*>(buffer) = text[at++];
    *read = 1;
    return lastWithEnd && at == text.size() ? end : 0;
  }
  V5Result Write(const void*, uint32_t, uint32_t*) override { return V5_E_FAIL; }
  V5Result Seek(int32_t, uint32_t, uint32_t*) override { return V5_E_FAIL; }
};

// Many keys and sections: lookups go by name wherever the names stand, the file order is
// kept, and the names stay findable through renames, deletions, reloads and Clear.
TEST_F(Property, ManyKeysAndSectionsKeepOrderAndLookups) {
  constexpr int kKeys = 5000, kSections = 2000;
  datakit::IniWriter ini;
  for (int i = 0; i < kKeys; ++i) ini.Key("k" + std::to_string(i), i);
  for (int i = 0; i < kSections; ++i) {
    ini.Section("s" + std::to_string(i));
    ini.Key("x", i);
  }
  const std::string text = ini.Text();
  ASSERT_EQ(LoadText(text), 0);
  EXPECT_EQ(SaveText(), text);
  // A key given again keeps its place; names equal in their first 39 characters are one.
  const std::string long39(39, 'n');
  ASSERT_EQ(LoadText("[s7]\nx=again\n"), 0);
  ASSERT_EQ(prop_->SetValue((long39 + "a").c_str(), "1"), 0);
  ASSERT_EQ(prop_->SetValue((long39 + "b").c_str(), "2"), 0);
  EXPECT_EQ(Value("x"), "again");
  EXPECT_EQ(Keys(), (std::vector<std::string>{"", "x", long39}));
  EXPECT_EQ(Value((long39 + "zzz").c_str()), "2");

  ASSERT_EQ(prop_->SelectSection(""), 0);
  for (int i = 0; i < kKeys; i += 97)
    ASSERT_EQ(Value(("k" + std::to_string(i)).c_str()), std::to_string(i)) << i;
  for (int i = 0; i < kSections; i += 89) {
    ASSERT_EQ(prop_->SelectSection(("s" + std::to_string(i)).c_str()), 0) << i;
    ASSERT_EQ(Value("x"), i == 7 ? "again" : std::to_string(i)) << i;
  }

  ASSERT_EQ(prop_->SelectSection("s5"), 0);
  ASSERT_EQ(prop_->RenameSection("renamed"), 0);
  EXPECT_EQ(prop_->SelectSection("s5"), V5_E_FAIL);
  ASSERT_EQ(prop_->SelectSection("renamed"), 0);
  EXPECT_EQ(prop_->AddSection("s5"), 0);  // the old name is free again
  ASSERT_EQ(prop_->SelectSection("s6"), 0);
  ASSERT_EQ(prop_->DeleteSection(), 0);
  EXPECT_EQ(prop_->SelectSection("s6"), V5_E_FAIL);
  ASSERT_EQ(prop_->SelectSection(""), 0);
  ASSERT_EQ(prop_->DeleteKey("k10"), 0);
  EXPECT_EQ(Value("k10"), "<fail>");
  EXPECT_EQ(Value("k11"), "11");
  ASSERT_EQ(prop_->SetValue("k10", "back"), 0);
  EXPECT_EQ(Value("k10"), "back");

  ASSERT_EQ(prop_->Clear(), 0);
  EXPECT_EQ(prop_->SelectSection("s1"), V5_E_FAIL);
  EXPECT_EQ(Value("k1"), "<fail>");
  ASSERT_EQ(LoadText(text), 0);
  EXPECT_EQ(SaveText(), text);
}

TEST_F(Property, StreamFailuresAreReturned) {
  // A read error is no end of file: the load fails, keeping the whole lines read.
  FailingStream in;
  in.text = "a=1\nb=2";
  EXPECT_EQ(prop_->Load(&in), V5_E_FAIL);
  EXPECT_EQ(SaveText(), "a = 1\n\n");
  // A network stream whose server closed the connection has ended, the bytes of its last
  // read included.
  for (bool lastWithEnd : {false, true}) {
    ASSERT_EQ(prop_->Clear(), 0);
    FailingStream closed;
    closed.text = "a=1\nb=2";
    closed.end = V5_E_TCP_CLOSED;
    closed.lastWithEnd = lastWithEnd;
    EXPECT_EQ(prop_->Load(&closed), 0);
    EXPECT_EQ(SaveText(), "a = 1\nb = 2\n\n");
  }
  ASSERT_EQ(prop_->Clear(), 0);

  // A write that fails (a FIFO refusing more than its limit) is the result of Save.
  ASSERT_EQ(prop_->SetValue("long", std::string(100, 'v').c_str()), 0);
  IVxFifoStream* fifo = Create<IVxFifoStream>(CLSID_VxFifoStream, IID_IVxFifoStream);
  ASSERT_NE(fifo, nullptr);
  fifo->SetLimit(50);
  IVxStream* out = nullptr;
  ASSERT_EQ(fifo->QueryInterface(IID_IVxStream, reinterpret_cast<void**>(&out)), 0);
  EXPECT_EQ(prop_->Save(out), V5_E_FAIL);
  out->Release();
  fifo->Release();

  // Memory running out part-way: the failure comes back and nothing is half-made.
  for (uint32_t n = 1; n <= 8; ++n) {
    IVxProperty* p = Create<IVxProperty>(CLSID_VxProperty, IID_IVxProperty);
    ASSERT_NE(p, nullptr);
    IVxStream* s = nullptr;
    ASSERT_EQ(V5StreamFromString("a=1\n[s]\nb=2\n[t]\n", &s), 0);
    V5HeapInjectFailure(n);
    V5Result r = p->Load(s);
    V5HeapInjectFailure(0);
    EXPECT_EQ(r, V5_E_OUTOFMEMORY) << n;
    s->Release();
    p->Release();
  }
}

TEST_F(Property, MusicIniRoundTripsThroughTheStorage) {
  TempFolder dir("v5");
  ASSERT_FALSE(dir.path().empty());
  datakit::IniWriter ini = datakit::MusicIni({
      {"streamed", "music/menu.wav", -1, {}},
      {"dmusic", "/abs/race.sgt", -1, {{"nReverb", "1"}, {"rReverbMix", "-3.5"}}},
      {"redbook", "", 4, {}},
  });
  const std::string expected =
      "\n[0]\ntype = streamed\nfilename = music/menu.wav\n\n"
      "[1]\ntype = dmusic\nfilename = /abs/race.sgt\nnReverb = 1\nrReverbMix = -3.5\n\n"
      "[2]\ntype = redbook\ntrack = 4\n\n";
  ASSERT_EQ(ini.Text(), expected);
  ASSERT_TRUE(ini.Save(dir / "music.ini"));

  IVxStorage* storage = Create<IVxStorage>(CLSID_VxStdStorage, IID_IVxStorage);
  ASSERT_NE(storage, nullptr);
  IVxStream* in = nullptr;
  ASSERT_EQ(storage->Open((dir / "music.ini").c_str(), V5_STORAGE_READ, V5_STORAGE_TEXT, &in), 0);
  ASSERT_EQ(prop_->Load(in), 0);
  in->Release();

  ASSERT_EQ(prop_->SelectSection("1"), 0);
  EXPECT_EQ(Value("rReverbMix"), "-3.5");
  EXPECT_EQ(prop_->SelectSection("3"), V5_E_FAIL);

  IVxStream* out = nullptr;
  ASSERT_EQ(storage->Open((dir / "saved.ini").c_str(), V5_STORAGE_WRITE, V5_STORAGE_TEXT, &out), 0);
  ASSERT_EQ(prop_->Save(out), 0);
  out->Release();
  storage->Release();
  std::ifstream saved(dir / "saved.ini", std::ios::binary);
  std::stringstream bytes;
  bytes << saved.rdbuf();
  EXPECT_EQ(bytes.str(), expected);
}

}  // namespace
