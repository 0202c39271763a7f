/*
 * Tests the text archiver: what a writing archive puts into a memory stream, what a reading
 * archive makes of given text, and what both refuse. Thing is the object that travels through it;
 * its Serialise serves both directions, and ThingFactory, found through the registered class
 * table, makes the instances a read asks for. The fixture registers that table once the module is
 * up and compares Thing::live with zero after it is down, so a lost reference shows up there.
 * Reading an object needs AllowClasses on the archive before Read.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "archive_fixture.h"
#include "v5/core/v5idnames.h"

namespace {

// A serialisable test class: instances made by class id answer IVxObjectCreate; the objects
// it makes ("Thng") hold a number and an optional link to another object.
inline constexpr V5GUID CLSID_TestThing = V5GuidLiteral("{6B1E8F30-2C4D-4E5F-8A9B-0C1D2E3F4A5B}");
constexpr uint32_t kThingTag = V5ArchiveTag("Thng");

// Counts instances and Serialise calls in statics, because a test reaches objects made by an
// archive only through the pointers it reads back.
class Thing final : public IVxObject {
 public:
  static inline int live = 0;
  static inline int serialised = 0;
  Thing() { ++live; }
  // The link is an owned reference, so releasing the head of a chain frees the whole chain, one
  // destructor inside the other.
  ~Thing() {
    if (link) link->Release();
    --live;
  }
  // Success hands out a new reference that the caller must release; an unknown id clears *out, so
  // no stale pointer is left.
  V5Result QueryInterface(const V5GUID& iid, void** out) override {
    if (iid == IID_IUnknown || iid == IID_IVxObject) {
      *out = static_cast<IVxObject*>(this);
      AddRef();
      return 0;
    }
    *out = nullptr;
    return V5_E_NOINTERFACE;
  }
  uint32_t AddRef() override { return refs_.Increment(); }
  uint32_t Release() override {
    // Kept in a local because refs_ is gone once delete has run.
    uint32_t c = refs_.Decrement();
    if (c == 0) delete this;
    return c;
  }
  // One body serves both directions. When reading, the archive has already consumed the class id
  // and tag to create the object, and its Serialise passes over these two types, so only value and
  // link are taken from the text. The order of the calls is the order in the text, and the first
  // failure stops the rest.
  V5Result Serialise(IVxArchive* a) override {
    ++serialised;
    V5GUID cls = CLSID_TestThing;
    uint32_t tag = kThingTag;
    V5Result r = a->Serialise(V5_ARCHIVE_GUID, &cls, sizeof cls);
    if (r >= 0) r = a->Serialise(V5_ARCHIVE_CHUNKID, &tag, sizeof tag);
    if (r >= 0) r = a->Serialise(V5_ARCHIVE_INT32, &value, sizeof value);
    // The recursion starts here: the archive serialises the linked object before this call
    // returns, so a chain of links nests as deep as it is long.
    if (r >= 0) r = a->Serialise(V5_ARCHIVE_OBJECT, &link, sizeof link);
    return r;
  }
  int32_t value = 0;
  // Owned: a read stores a reference here, and a test that sets it gives its own reference away.
  IUnknown* link = nullptr;

 private:
  V5RefCount refs_{1};
};

// Creating an instance of CLSID_TestThing yields this maker, not a Thing; the archive then asks it
// for objects by tag.
class ThingFactory final : public IVxObjectCreate {
 public:
  V5Result QueryInterface(const V5GUID& iid, void** out) override {
    if (iid == IID_IUnknown || iid == IID_IVxObjectCreate) {
      *out = static_cast<IVxObjectCreate*>(this);
      AddRef();
      return 0;
    }
    *out = nullptr;
    return V5_E_NOINTERFACE;
  }
  uint32_t AddRef() override { return refs_.Increment(); }
  uint32_t Release() override {
    uint32_t c = refs_.Decrement();
    if (c == 0) delete this;
    return c;
  }
  // *out is cleared before the tag is checked, so an unknown tag such as Xxxx leaves null. The new
  // Thing goes out with its initial count of 1, without a further AddRef.
  V5Result CreateObject(uint32_t tag, IUnknown** out) override {
    *out = nullptr;
    if (tag != kThingTag) return V5_E_FAIL;
    *out = static_cast<IVxObject*>(new Thing());
    return 0;
  }
  static V5Result Create(IUnknown*, IUnknown** out) {
    *out = static_cast<IVxObjectCreate*>(new ThingFactory());
    return 0;
  }

 private:
  V5RefCount refs_{1};
};

const V5ClassEntry kThingClass[] = {
    {&CLSID_TestThing, 0, nullptr, 0, nullptr, ThingFactory::Create, "Thing", "T.Thing.1",
     "T.Thing", nullptr},
};
// The 1 here and the one in SetUp must follow the length of kThingClass.
V5Result ThingClassObject(const V5GUID& c, const V5GUID& i, void** o) {
  return V5GetClassObjectFromTable(kThingClass, 1, c, i, o);
}

// The archive's spelling of CLSID_TestThing: no braces, and from the fourth group on the bytes are
// set apart by commas, so 8A9B becomes 8A,9B. It serves as expected output and as input.
const std::string kThingGuid = "6B1E8F30-2C4D-4E5F-8A,9B-0C,1D,2E,3F,4A,5B";

class ArchiveText : public ArchiveModule {
 protected:
  void SetUp() override {
    ArchiveModule::SetUp();
    // The base SetUp has to come first, since this needs the registry that V5GetCOM returns.
    ASSERT_EQ(V5RegisterClassTable(kThingClass, 1, ThingClassObject, V5GetCOM()), 0);
    Thing::serialised = 0;
  }
  void TearDown() override {
    ArchiveModule::TearDown();
    // Checked after the base has closed the module, so anything the archiver held has been let go
    // by then.
    EXPECT_EQ(Thing::live, 0);
  }
  // Reads one object from the text; the allow-list holds the test class unless told not to.
  V5Result ReadObject(const std::string& text, IUnknown** out, bool allow = true) {
    IVxStream* s = MemoryStream(text);
    IVxArchive* a = Archive(V5_ARCHIVE_READ, s);
    if (allow) {
      EXPECT_EQ(a->AllowClasses(&CLSID_TestThing, 1), 0);
    }
    V5Result r = a->Read(V5_ARCHIVE_OBJECT, out, sizeof *out);
    // Archive and stream go before the return, so an object in *out lives on the caller's
    // reference alone.
    a->Release();
    s->Release();
    return r;
  }
};

// Most values are followed by a space and a transfer ends in a line feed, so three integers in one
// Write share a line. GUIDs differ: spaces stand between them but not after the last. Floats get
// six decimals and bytes two lowercase hex digits, so 10 gives 0a.
TEST_F(ArchiveText, WritesEachValueTypeAsItsLine) {
  IVxStream* s = MemoryStream();
  IVxArchive* a = Archive(V5_ARCHIVE_WRITE, s);
  EXPECT_EQ(a->IsWriting(), 1);
  EXPECT_EQ(a->IsReading(), 0);
  int32_t five = 5;
  float oneAndHalf = 1.5f;
  char abc[] = "abc";
  uint8_t ten = 10;
  EXPECT_EQ(a->Write(V5_ARCHIVE_INT32, &five, sizeof five), 0);
  EXPECT_EQ(a->Write(V5_ARCHIVE_FLOAT, &oneAndHalf, sizeof oneAndHalf), 0);
  // A size of 0 still writes all of abc: the end of a text comes from its terminator.
  EXPECT_EQ(a->Write(V5_ARCHIVE_TEXT, abc, 0), 0);
  EXPECT_EQ(a->Write(V5_ARCHIVE_BYTE, &ten, 1), 0);
  EXPECT_EQ(Text(s), "5 \n1.500000 \n\"abc\" \n0a \n");

  IVxStream* t = MemoryStream();
  IVxArchive* b = Archive(V5_ARCHIVE_WRITE, t);
  int32_t ints[3] = {-1, 0, 2147483647};
  uint32_t tags[2] = {V5ArchiveTag("VxVx"), V5ArchiveTag("VxDm")};
  uint8_t bytes[3] = {0, 0xAB, 0xFF};
  V5GUID guids[2] = {CLSID_TestThing, IID_IVxArchive};
  float negative = -0.25f;
  EXPECT_EQ(b->Write(V5_ARCHIVE_INT32, ints, sizeof ints), 0);
  EXPECT_EQ(b->Write(V5_ARCHIVE_CHUNKID, tags, sizeof tags), 0);
  EXPECT_EQ(b->Write(V5_ARCHIVE_BYTE, bytes, sizeof bytes), 0);
  EXPECT_EQ(b->Write(V5_ARCHIVE_GUID, guids, 16), 0);
  EXPECT_EQ(b->Write(V5_ARCHIVE_GUID, guids, sizeof guids), 0);
  EXPECT_EQ(b->Write(V5_ARCHIVE_FLOAT, &negative, sizeof negative), 0);
  EXPECT_EQ(Text(t), "-1 0 2147483647 \nVxVx VxDm \n00 ab ff \n" + kThingGuid + "\n" + kThingGuid +
                         " 998B04C1-F253-11D1-9B,AA-00,A0,C9,33,BD,C4\n-0.250000 \n");

  // A token that could not be read back is refused.
  uint32_t blank = V5ArchiveTag("ab c");
  // The space in the tag would make it read back as two tokens, and the inner quote would end this
  // text early.
  char quoted[] = "say \"hi\"";
  EXPECT_EQ(b->Write(V5_ARCHIVE_CHUNKID, &blank, 4), V5_E_FAIL);
  EXPECT_EQ(b->Write(V5_ARCHIVE_TEXT, quoted, 0), V5_E_FAIL);
  EXPECT_EQ(b->Read(V5_ARCHIVE_INT32, ints, 4), V5_E_FAIL);  // a writing archive
  EXPECT_EQ(b->Write(7, ints, 4), V5_E_FAIL);
  b->Release();
  t->Release();
  a->Release();
  s->Release();
}

TEST_F(ArchiveText, ReadsTokensBackIntoEachType) {
  // Leading blanks, double spaces and line feeds all separate tokens. Each read goes on where the
  // last one stopped, so the calls below must keep the order of this text.
  IVxStream* s =
      MemoryStream("  -12\n3.25 -0.5 7 \"two words\"  ff 9 VxDm " + kThingGuid + " \"\" 1 2 3");
  IVxArchive* a = Archive(V5_ARCHIVE_READ, s);
  EXPECT_EQ(a->IsReading(), 1);
  int32_t i = 0;
  float f = 0, g = 0, h = 0;
  char text[16];
  uint8_t b[2] = {};
  uint32_t tag = 0;
  V5GUID guid{};
  EXPECT_EQ(a->Read(V5_ARCHIVE_INT32, &i, 4), 0);
  EXPECT_EQ(i, -12);
  EXPECT_EQ(a->Read(V5_ARCHIVE_FLOAT, &f, 4), 0);
  EXPECT_EQ(a->Read(V5_ARCHIVE_FLOAT, &g, 4), 0);
  // A whole number is accepted as a float: the token 7 gives 7.0.
  EXPECT_EQ(a->Read(V5_ARCHIVE_FLOAT, &h, 4), 0);
  EXPECT_EQ(f, 3.25f);
  EXPECT_EQ(g, -0.5f);
  EXPECT_EQ(h, 7.0f);
  EXPECT_EQ(a->Read(V5_ARCHIVE_TEXT, text, sizeof text), 0);
  EXPECT_STREQ(text, "two words");
  // Takes the tokens ff and 9: one hex digit is enough on reading, though writing makes two.
  EXPECT_EQ(a->Read(V5_ARCHIVE_BYTE, b, 2), 0);
  EXPECT_EQ(b[0], 0xFF);
  EXPECT_EQ(b[1], 9);
  // A reading archive's Serialise skips chunk ids and GUIDs: nothing is read.
  EXPECT_EQ(a->Serialise(V5_ARCHIVE_CHUNKID, &tag, 4), 0);
  EXPECT_EQ(tag, 0u);
  // Read does take what Serialise passed over, so VxDm is still the next token.
  EXPECT_EQ(a->Read(V5_ARCHIVE_CHUNKID, &tag, 4), 0);
  EXPECT_EQ(tag, V5ArchiveTag("VxDm"));
  EXPECT_EQ(a->Serialise(V5_ARCHIVE_GUID, &guid, 16), 0);
  EXPECT_EQ(a->Read(V5_ARCHIVE_GUID, &guid, 16), 0);
  EXPECT_EQ(guid, CLSID_TestThing);
  // Text is not among the skipped types: Serialise consumes the empty pair of quotes and leaves
  // just the terminator.
  EXPECT_EQ(a->Serialise(V5_ARCHIVE_TEXT, text, sizeof text), 0);
  EXPECT_STREQ(text, "");
  int32_t three[3] = {};
  EXPECT_EQ(a->Serialise(V5_ARCHIVE_INT32, three, sizeof three), 0);
  EXPECT_EQ(three[2], 3);
  EXPECT_EQ(a->Read(V5_ARCHIVE_INT32, &i, 4), V5_E_ENDOFSTREAM);
  EXPECT_EQ(a->Write(V5_ARCHIVE_INT32, &i, 4), V5_E_FAIL);  // a reading archive
  EXPECT_EQ(Log(), "");
  a->Release();
  s->Release();
}

TEST_F(ArchiveText, MalformedTokensFailWithTheirTexts) {
  const std::string prefix = "Vexa 5: Archiver: ";
  // The quoted text of 16 characters needs 17 bytes with its terminator, so it fails for a size of
  // 16 although the buffer below has 32: the size passed to Read is the bound.
  struct Case {
    const char* text;
    uint32_t type;
    uint32_t size;
    const char* log;  // null: nothing logged
  } cases[] = {
      {"abc ", V5_ARCHIVE_CHUNKID, 4,
       "Error: We are expecting a chunkID and what we're reding in appears not to be a "
       "ChunkID!"},
      {"VxVxx", V5_ARCHIVE_CHUNKID, 4,
       "Error: We are expecting a chunkID and what we're reding in appears not to be a "
       "ChunkID!"},
      {"1234-5678", V5_ARCHIVE_GUID, 16, "Error: We are expecting a GUID when there isn't one!"},
      // Longer than a token may be: refused rather than split into two tokens.
      {"123456789012345678901234567890123456789012345678901234567890123456789012345678901",
       V5_ARCHIVE_INT32, 4, "ERROR: Archiver read a token that is too long"},
      // A text that does not fit the reader's buffer, and one that never ends.
      {"\"0123456789abcdef\"", V5_ARCHIVE_TEXT, 16, nullptr},
      {"\"open", V5_ARCHIVE_TEXT, 16, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // The whole log is compared below, so the lines of the case before must be gone.
    ClearLog();
    IVxStream* s = MemoryStream(c.text);
    IVxArchive* a = Archive(V5_ARCHIVE_READ, s);
    char buffer[32] = {};
    EXPECT_LT(a->Read(c.type, buffer, c.size), 0);
    EXPECT_EQ(Log(), c.log ? prefix + c.log + "\n" : "");
    a->Release();
    s->Release();
  }
}

// A transfer moves size / element size elements (one for a size of 0); a size that is not a
// whole number of elements is refused, so nothing is moved past the caller's buffer.
TEST_F(ArchiveText, TransferSizesCountWholeElements) {
  // An element is 4 bytes for an integer or chunk id, 1 for a byte and 16 for a GUID. So 8 moves
  // two integers, while 6 is refused as one and a half, and a GUID size of 20 as one and a
  // quarter. Objects move as pointers, 8 bytes on a 64-bit build, so 4 is refused there.
  struct Case {
    uint32_t type;
    uint32_t size;
    const char* text;  // what a writing archive writes; null: refused
    uint32_t read;     // bytes a reading archive fills from "1 2 3 4 5 6 7 8 9"
  } cases[] = {
      {V5_ARCHIVE_INT32, 0, "16843009 \n", 4}, {V5_ARCHIVE_INT32, 2, nullptr, 0},
      {V5_ARCHIVE_INT32, 6, nullptr, 0},       {V5_ARCHIVE_INT32, 8, "16843009 16843009 \n", 8},
      {V5_ARCHIVE_CHUNKID, 3, nullptr, 0},     {V5_ARCHIVE_BYTE, 0, "01 \n", 1},
      {V5_ARCHIVE_BYTE, 3, "01 01 01 \n", 3},  {V5_ARCHIVE_OBJECT, 4, nullptr, 0},
      {V5_ARCHIVE_GUID, 8, nullptr, 0},        {V5_ARCHIVE_GUID, 20, nullptr, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "type " << c.type << " size " << c.size);
    uint8_t source[32];
    // Four bytes of 1 make 0x01010101, the 16843009 in the table, in either byte order.
    std::memset(source, 1, sizeof source);
    IVxStream* out = MemoryStream();
    IVxArchive* w = Archive(V5_ARCHIVE_WRITE, out);
    if (c.text) {
      EXPECT_EQ(w->Write(c.type, source, c.size), 0);
      EXPECT_EQ(Text(out), c.text);
    } else {
      EXPECT_EQ(w->Write(c.type, source, c.size), V5_E_FAIL);
      EXPECT_EQ(Text(out), "");
    }
    w->Release();
    out->Release();

    // Reading fills exactly the elements given, never the bytes after them.
    IVxStream* in = MemoryStream("1 2 3 4 5 6 7 8 9");
    IVxArchive* r = Archive(V5_ARCHIVE_READ, in);
    uint8_t target[32];
    // The tokens 1 to 9 cannot yield the byte 0xEE, so the filler shows how far a read went. For a
    // refused size c.read is 0 and all 32 bytes are checked.
    std::memset(target, 0xEE, sizeof target);
    EXPECT_EQ(r->Read(c.type, target, c.size), c.read ? 0 : V5_E_FAIL);
    for (uint32_t i = c.read; i < sizeof target; ++i) ASSERT_EQ(target[i], 0xEE) << i;
    r->Release();
    in->Release();
  }
}

// Objects are numbered as they are met. top gets 1, and its link makes the leaf 2 before the list
// goes on; the leaf's own link is the first NULL. The empty line ends top's link transfer, then
// the list adds NULL and REFERENCE 2. The second Write gives REFERENCE 1, so the numbers last for
// the archive, not for one call.
TEST_F(ArchiveText, AnObjectMetTwiceIsWrittenOnceThenReferenced) {
  auto* leaf = new Thing();
  leaf->value = 7;
  auto* top = new Thing();
  top->value = 1;
  top->link = static_cast<IVxObject*>(leaf);  // top owns the leaf
  IUnknown* list[3] = {static_cast<IVxObject*>(top), nullptr, static_cast<IVxObject*>(leaf)};

  IVxStream* s = MemoryStream();
  IVxArchive* a = Archive(V5_ARCHIVE_WRITE, s);
  ASSERT_EQ(a->Write(V5_ARCHIVE_OBJECT, list, sizeof list), 0);
  ASSERT_EQ(a->Write(V5_ARCHIVE_OBJECT, list, sizeof list[0]), 0);
  a->Release();
  const std::string text = Text(s);
  EXPECT_EQ(text, "OBJECT 1 " + kThingGuid + "\nThng \n1 \nOBJECT 2 " + kThingGuid +
                      "\nThng \n7 \nNULL \n\nNULL REFERENCE 2 \nREFERENCE 1 \n");
  // top and leaf are met twice each, yet serialised once each.
  EXPECT_EQ(Thing::serialised, 2);
  s->Release();
  top->Release();
  EXPECT_EQ(Thing::live, 0);

  // Read back: the same shape, and each REFERENCE is the object read before.
  IVxStream* r = MemoryStream(text);
  IVxArchive* b = Archive(V5_ARCHIVE_READ, r);
  ASSERT_EQ(b->AllowClasses(&CLSID_TestThing, 1), 0);
  IUnknown* back[3] = {};
  IUnknown* again = nullptr;
  ASSERT_EQ(b->Read(V5_ARCHIVE_OBJECT, back, sizeof back), 0);
  ASSERT_EQ(b->Read(V5_ARCHIVE_OBJECT, &again, sizeof again), 0);
  b->Release();
  r->Release();
  ASSERT_NE(back[0], nullptr);
  EXPECT_EQ(back[1], nullptr);
  EXPECT_EQ(again, back[0]);
  // The way down goes through IVxObject, the base as which CreateObject handed the Thing out.
  auto* topBack = static_cast<Thing*>(static_cast<IVxObject*>(back[0]));
  ASSERT_NE(topBack->link, nullptr);
  EXPECT_EQ(topBack->value, 1);
  EXPECT_EQ(static_cast<Thing*>(static_cast<IVxObject*>(topBack->link))->value, 7);
  EXPECT_EQ(back[2], topBack->link);
  EXPECT_EQ(Thing::live, 2);
  // back[0] and again share top, while the leaf is held by back[2] and by top's link. After the
  // loop the leaf hangs on top alone, so releasing again frees both.
  for (IUnknown* o : back)
    if (o) o->Release();
  again->Release();
  EXPECT_EQ(Thing::live, 0);  // every reference handed out was the caller's
}

TEST_F(ArchiveText, ReadingRefusesBadIndexesAndClassesNotAllowed) {
  // What follows an object's index, up to its link: class id, tag and the value 3. thing adds an
  // empty link, so a case can vary the index alone.
  const std::string head = " " + kThingGuid + " Thng 3";
  const std::string thing = head + " NULL";
  // Indexes run on from 1: a first OBJECT 2 is out of sequence, and so is an OBJECT 1 inside
  // OBJECT 1, where 2 is due. A null log means that the log is not checked, unlike in the table of
  // malformed tokens, where it means an empty log.
  struct Case {
    std::string text;
    bool allow;
    const char* log;
  } cases[] = {
      {"REFERENCE 1", true, "ERROR: Archiver read a reference to an object it has not read"},
      {"OBJECT 1" + head + " REFERENCE 2", true,
       "ERROR: Archiver read a reference to an object it has not read"},
      {"REFERENCE 0", true, "ERROR: Archiver read a reference to an object it has not read"},
      {"OBJECT 2" + thing, true, "ERROR: Archiver read an object index out of sequence"},
      {"OBJECT 2147483647" + thing, true, "ERROR: Archiver read an object index out of sequence"},
      {"OBJECT -1" + thing, true, "ERROR: Archiver read an object index out of sequence"},
      {"OBJECT 1" + thing, false,
       "ERROR: Archiver may not create objects of the class just read in"},
      {"OBJECT 1 " + kThingGuid + " Xxxx", true,
       "ERROR: Archiver could not get the component's CreateObject() finction to create an "
       "object"},
      {"OBJECT 1" + head + " OBJECT 1" + thing, true,
       "ERROR: Archiver read an object index out of sequence"},
      {"THING 1", true, nullptr},
      {"", true, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ClearLog();
    IUnknown* out = nullptr;
    EXPECT_LT(ReadObject(c.text, &out, c.allow), 0);
    EXPECT_EQ(out, nullptr);
    if (c.log) {
      EXPECT_NE(Log().find(c.log), std::string::npos) << Log();
    }
    // The case that fails at REFERENCE 2 has already created a Thing, so this also shows that a
    // half-read object is released.
    EXPECT_EQ(Thing::live, 0);
  }

  // A class that is allowed but is no serialisable class.
  IVxStream* s = MemoryStream("OBJECT 1 " + kThingGuid + " Thng");
  IVxArchive* a = Archive(V5_ARCHIVE_READ, s);
  const V5GUID other = CLSID_VxStdMemory;
  ASSERT_EQ(a->AllowClasses(&other, 1), 0);
  IUnknown* out = nullptr;
  EXPECT_EQ(a->Read(V5_ARCHIVE_OBJECT, &out, sizeof out), V5_E_FAIL);
  a->Release();
  s->Release();
}

// Each object here is the link of the one before, so reading them all would take 200 levels of
// calls. The bound stops this, and the failure travels back out through the levels entered,
// releasing their objects.
TEST_F(ArchiveText, DeepNestingIsRefusedWithoutExhaustingTheStack) {
  std::string text;
  for (int i = 1; i <= 200; ++i)
    text += "OBJECT " + std::to_string(i) + " " + kThingGuid + " Thng 0 ";
  IUnknown* out = nullptr;
  EXPECT_EQ(ReadObject(text, &out), V5_E_FAIL);
  EXPECT_NE(Log().find("nested too deep"), std::string::npos);
  EXPECT_EQ(Thing::live, 0);

  // Within the bound the chain reads.
  text.clear();
  // Makes V5_ARCHIVE_MAX_DEPTH - 1 objects; the NULL added below closes the last link.
  for (uint32_t i = 1; i < V5_ARCHIVE_MAX_DEPTH; ++i)
    text += "OBJECT " + std::to_string(i) + " " + kThingGuid + " Thng 0 ";
  ASSERT_EQ(ReadObject(text + "NULL", &out), 0);
  EXPECT_EQ(Thing::live, int(V5_ARCHIVE_MAX_DEPTH) - 1);
  out->Release();
}

TEST_F(ArchiveText, RegistrationMapKeepsPairs) {
  uint32_t key = 0x01020304;
  EXPECT_EQ(archiver_->Register(&key, 5, 50), 0);
  // The repeated pair succeeds but adds no second entry: after one Unregister the next one fails.
  EXPECT_EQ(archiver_->Register(&key, 5, 60), 0);  // left as it was
  uint32_t sameBucket = 0x04030201;
  EXPECT_EQ(archiver_->Register(&sameBucket, 5, 70), 0);
  EXPECT_EQ(archiver_->Unregister(&key, 5), 0);
  EXPECT_EQ(archiver_->Unregister(&key, 5), V5_E_FAIL);
  // The same number 5 under another key is an entry of its own and outlasts the removal under key.
  EXPECT_EQ(archiver_->Unregister(&sameBucket, 5), 0);
  EXPECT_EQ(archiver_->Unregister(&sameBucket, 6), V5_E_FAIL);
  EXPECT_EQ(archiver_->Register(nullptr, 1, 1), V5_E_FAIL);
  // One key can carry many numbers. These entries stay registered, so the fixture releases an
  // archiver that still holds them.
  for (uint32_t i = 0; i < 100; ++i) EXPECT_EQ(archiver_->Register(&key, i, i), 0);
}

TEST_F(ArchiveText, CreationUnderFailingMemory) {
  IVxStream* s = MemoryStream();
  // Allocation 1, 2, 3, ... fails until both creations get through.
  bool through = false;
  // A growing n moves the failing allocation through the first creation and then into the second,
  // which uses the fixture's archiver and so does not depend on the first. The bound of 1000 ends
  // the loop should both never succeed.
  for (uint32_t n = 1; n <= 1000 && !through; ++n) {
    SCOPED_TRACE(n);
    // Taken anew in each round with s already open, so the comparison at the end covers this
    // round's blocks alone.
    size_t before = V5HeapLiveBlocks();
    V5HeapInjectFailure(n);
    IVxArchiver* archiver = nullptr;
    V5Result r = V5CreateInstance(CLSID_VxStdArchiver, nullptr, 0, IID_IVxArchiver,
                                  reinterpret_cast<void**>(&archiver));
    IVxArchive* archive = nullptr;
    V5Result q = archiver_->CreateArchive(V5_ARCHIVE_WRITE, s, &archive);
    // Switched off before the releases, so a failure not yet used up cannot hit a later
    // allocation.
    V5HeapInjectFailure(0);
    through = r >= 0 && q >= 0;
    if (r >= 0)
      archiver->Release();
    else
      EXPECT_EQ(archiver, nullptr);
    if (q >= 0)
      archive->Release();
    else
      EXPECT_EQ(q, V5_E_OUTOFMEMORY);
    EXPECT_EQ(V5HeapLiveBlocks(), before);
  }
  EXPECT_TRUE(through);
  s->Release();
}

}  // namespace

namespace {

// Looks up each constant's value and compares the answer with the constant's own spelling, so an
// id that differs in one digit shows as a missing or foreign name. Odd spellings such as Doublely
// must match letter for letter.
TEST(ArchiveIds, AgreeWithTheIdentifierNameTable) {
  struct Case {
    const V5GUID& id;
    const char* name;
  } cases[] = {
      {CLSID_VxStdArchiver, "CLSID_VxStdArchiver"},
      {IID_IVxArchiver, "IID_IVxArchiver"},
      {IID_IVxArchive, "IID_IVxArchive"},
      {IID_IVxObject, "IID_IVxObject"},
      {IID_IVxObjectCreate, "IID_IVxObjectCreate"},
      {CLSID_VxStdDoublelyLinkedList, "CLSID_VxStdDoublelyLinkedList"},
      {IID_IVxList, "IID_IVxList"},
      {CLSID_VxStdDictionary, "CLSID_VxStdDictionary"},
      {IID_IVxDictionary, "IID_IVxDictionary"},
      {CLSID_VxStdDictionaryManager, "CLSID_VxStdDictionaryManager"},
      {IID_IVxDictionaryManager, "IID_IVxDictionaryManager"},
      {IID_IVxDictionaryType, "IID_IVxDictionaryType"},
  };
  for (const Case& c : cases) {
    const char* name = V5IdNameGetName(c.id);
    ASSERT_NE(name, nullptr) << c.name;
    EXPECT_STREQ(name, c.name);
  }
}

}  // namespace
