/*
 * Checks chunked binary streams from both ends: bytes built by the data kit's writer, or by hand
 * as 32-bit words, are read by the engine, and what the engine writes is compared byte for byte.
 * The fixture turns a byte list into a read stream in memory or on disk, and collects whatever a
 * lambda writes into a memory stream. Several tests run the same bytes through both kinds of
 * stream, which must behave alike. The chunk registry belongs to the open core and is shared
 * state, so a test that registers an id also removes it again.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/vxbio.h"
#include "engine/core/vxmem.h"
#include "engine/core/vxstream.h"
#include "tests/core/file_fixture.h"
#include "tools/datakit/chunkwriter.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Holds the storage behind a read stream. A test closes one stream before it opens the next,
// because a second call to Open overwrites the name or the bytes that the first stream was opened
// with.
class Bio : public CoreFolder {
 protected:
  // A read stream over the bytes: in memory, or from a file in the temporary folder.
  VxStream* Open(const Bytes& bytes, bool file) {
    if (file) {
      FILE* f = std::fopen(S("chunks.bin").c_str(), "wb");
      EXPECT_NE(f, nullptr);
      // An empty list still leaves an empty file behind, so the empty-stream case works for files
      // too.
      if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
      std::fclose(f);
      name_ = E("chunks.bin");
      return VxStreamOpen(vxSTREAM_FILENAME, vxSTREAM_READ, name_.data());
    }
    // The bytes go into members, not locals, because the stream is opened on their address and is
    // used after this function has returned.
    copy_ = bytes;
    mem_ = {copy_.data(), uint32_t(copy_.size())};
    return VxStreamOpen(vxSTREAM_MEMORY, vxSTREAM_READ, &mem_);
  }
  static uint32_t Tell(VxStream* s) {
    uint32_t p = 0;
    VxStreamTell(s, &p);
    return p;
  }
  // Everything written into a fresh memory stream by the function.
  template <typename F>
  static Bytes Written(F write) {
    VxStream* s = VxStreamOpen(vxSTREAM_MEMORY, vxSTREAM_WRITE, nullptr);
    EXPECT_NE(s, nullptr);
    write(s);
    VxStreamMemory out{};
    // Closing the write stream hands its buffer to the caller through out. From here on the buffer
    // has to be released with VxMemFree, which is done once the bytes are copied.
    VxStreamClose(s, &out);
    auto* p = static_cast<uint8_t*>(out.data);
    Bytes b(p, p + out.length);
    VxMemFree(out.data);
    return b;
  }

  std::string name_;
  Bytes copy_;
  VxStreamMemory mem_{};
};

// Builds chunks by hand: a chunk starts with its id and its size, and the size includes these 8
// bytes. Words({40, 8}) is therefore a complete chunk with an empty payload.
Bytes Words(std::initializer_list<uint32_t> words) {
  datakit::ChunkWriter w;
  for (uint32_t v : words) w.U32(v);
  return w.Data();
}

TEST_F(Bio, StringChunkBytesAndSizes) {
  Bytes engine = Written([](VxStream* s) { EXPECT_EQ(VxBioWriteString(s, "abc"), 1); });
  // Id 8, size 20, length 4, encoding 1. The length counts the terminating zero, so the size is 8
  // for the header, 8 for length and encoding, and 4 for the characters.
  Bytes expect = Words({8, 20, 4, 1});
  expect.insert(expect.end(), {'a', 'b', 'c', 0});
  EXPECT_EQ(engine, expect);
  datakit::ChunkWriter w;
  w.String("abc");
  EXPECT_EQ(w.Data(), expect);

  uint32_t size = 0;
  VxMatrix m{};
  EXPECT_EQ(VxBioGetChunkSize(&size, vxCHUNK_MATRIX, &m, nullptr), 1);
  // The 8 header bytes plus twelve floats: four rows of three, 48 bytes. The flags of the matrix
  // have no place in the chunk.
  EXPECT_EQ(size, 56u);
  char text[] = "hello";
  EXPECT_EQ(VxBioGetChunkSize(&size, vxCHUNK_STRING, text, nullptr), 1);
  // Five characters, 9 for the terminator with the length and encoding words, and 8 for the
  // header: 22 in all.
  EXPECT_EQ(size, 5u + 9 + 8);
  // No size callback is registered for this id, so the call reports failure.
  EXPECT_EQ(VxBioGetChunkSize(&size, 12345, text, nullptr), 0);
}

// A file from the data kit, read chunk by chunk and written back by the engine, comes out
// byte for byte the same.
TEST_F(Bio, DatakitFileRoundTrips) {
  // Neither an identity rotation nor a zero position, so the flags computed on reading have to
  // come out as 0.
  const float rows[4][3] = {{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}, {1.5f, -2, 3.25f}};
  const uint8_t raw[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 255};
  datakit::ChunkWriter w;
  w.FileHeader();
  w.Word(7);
  w.Matrix(rows);
  w.String("Type=buoy");
  w.Raw16(raw);
  w.String("");
  for (bool file : {false, true}) {
    SCOPED_TRACE(file ? "file" : "memory");
    VxStream* s = Open(w.Data(), file);
    ASSERT_NE(s, nullptr);
    uint32_t header[2] = {}, word = 0;
    VxMatrix m{};
    uint8_t rec[16] = {};
    char t1[64], t2[64];
    ASSERT_EQ(VxBioReadChunk(s, vxCHUNK_HEADER, header, nullptr), 1);
    ASSERT_EQ(VxBioReadChunk(s, vxCHUNK_WORD, &word, nullptr), 1);
    ASSERT_EQ(VxBioReadChunk(s, vxCHUNK_MATRIX, &m, nullptr), 1);
    ASSERT_EQ(VxBioReadString(s, t1, sizeof t1), 1);
    ASSERT_EQ(VxBioReadChunk(s, vxCHUNK_RAW16, rec, nullptr), 1);
    ASSERT_EQ(VxBioReadString(s, t2, sizeof t2), 1);
    uint32_t id;
    // Failing here also proves that the readers before it consumed their chunks exactly, with no
    // bytes left over.
    EXPECT_EQ(VxBioReadChunkId(s, &id), 0);  // end of the stream
    VxStreamClose(s, nullptr);
    EXPECT_EQ(header[0], vxBIO_FILE_MAGIC);
    float version;
    // The second header word carries the bits of a float, so they are copied rather than
    // converted.
    std::memcpy(&version, &header[1], 4);
    EXPECT_EQ(version, 1.0f);
    EXPECT_EQ(m.flags, 0);
    EXPECT_EQ(m.pos.z, 3.25f);
    EXPECT_STREQ(t1, "Type=buoy");
    EXPECT_STREQ(t2, "");

    Bytes back = Written([&](VxStream* o) {
      EXPECT_EQ(VxBioWriteChunk(o, vxCHUNK_HEADER, header, nullptr), 1);
      EXPECT_EQ(VxBioWriteChunk(o, vxCHUNK_WORD, &word, nullptr), 1);
      EXPECT_EQ(VxBioWriteChunk(o, vxCHUNK_MATRIX, &m, nullptr), 1);
      EXPECT_EQ(VxBioWriteString(o, t1), 1);
      EXPECT_EQ(VxBioWriteChunk(o, vxCHUNK_RAW16, rec, nullptr), 1);
      EXPECT_EQ(VxBioWriteString(o, t2), 1);
    });
    EXPECT_EQ(back, w.Data());
  }
}

// The flags are derived from the values read: 1 is set when the three rotation rows are exactly
// the identity, 2 when the position is exactly zero, and 3 means both. The comparison has no
// tolerance, so the next float above 1 already clears the first bit.
TEST_F(Bio, MatrixFlagsFollowTheRowsRead) {
  struct Case {
    const char* name;
    float rows[4][3];
    uint8_t flags;
  };
  const Case cases[] = {
      {"identity at the origin", {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0}}, 3},
      {"negative zeros count as zero", {{1, -0.0f, 0}, {0, 1, 0}, {0, 0, 1}, {-0.0f, 0, -0.0f}}, 3},
      {"moved", {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 2, 0}}, 1},
      {"turned", {{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}, {0, 0, 0}}, 2},
      {"almost one is not one",
       {{std::nextafter(1.0f, 2.0f), 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 1}},
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    datakit::ChunkWriter w;
    w.Matrix(c.rows);
    VxStream* s = Open(w.Data(), false);
    VxMatrix m;
    // Filled with a pattern so that the fields checked below pass only if the reader really sets
    // them.
    std::memset(&m, 0xCD, sizeof m);
    ASSERT_EQ(VxBioReadChunk(s, vxCHUNK_MATRIX, &m, nullptr), 1);
    VxStreamClose(s, nullptr);
    EXPECT_EQ(m.flags, c.flags);
    EXPECT_EQ(m.changed, 1);
    EXPECT_EQ(m.reserved[0], 0);
    EXPECT_EQ(m.reserved[1], 255);
  }
}

// ReaderA and ReaderB leave a letter in the object to show which one was called. The object must
// be an int, and neither touches the stream, so they suit chunks with an empty payload.
int32_t ReaderA(void*, void* object, void*) {
  *static_cast<int*>(object) = 'A';
  return 1;
}
int32_t ReaderB(void*, void* object, void*) {
  *static_cast<int*>(object) = 'B';
  return 1;
}

// Records with the same id stack up: a lookup finds the latest one, and removing it brings the
// earlier one back. Unregistering compares the function with the record found first and refuses
// when they differ, instead of searching deeper.
TEST_F(Bio, NewestRegistrationWinsAndUnregisterChecksTheFunction) {
  ASSERT_EQ(VxBioRegisterChunk(vxBIO_READ, 40, ReaderA), 1);
  ASSERT_EQ(VxBioRegisterChunk(vxBIO_READ, 40, ReaderB), 1);
  EXPECT_EQ(VxBioFindCallback(vxBIO_READ, 40)->function, ReaderB);
  EXPECT_EQ(VxBioFindCallback(vxBIO_WRITE, 40), nullptr);
  // 3 is none of the accepted directions, so nothing is registered.
  EXPECT_EQ(VxBioRegisterChunk(3, 40, ReaderA), 0);

  Bytes b = Words({40, 8});
  VxStream* s = Open(b, false);
  int got = 0;
  EXPECT_EQ(VxBioReadChunk(s, 40, &got, nullptr), 1);
  EXPECT_EQ(got, 'B');
  VxStreamClose(s, nullptr);

  EXPECT_EQ(VxBioUnregisterChunk(vxBIO_READ, 40, ReaderA), 0);  // the first record is B's
  EXPECT_EQ(VxBioUnregisterChunk(vxBIO_READ, 40, ReaderB), 1);
  EXPECT_EQ(VxBioFindCallback(vxBIO_READ, 40)->function, ReaderA);
  EXPECT_EQ(VxBioUnregisterChunk(vxBIO_READ, 40, ReaderA), 1);
  EXPECT_EQ(VxBioFindCallback(vxBIO_READ, 40), nullptr);

  VxBioProgressFunction f = nullptr;
  EXPECT_EQ(VxBioSetProgressCallback([] {}), 1);
  EXPECT_EQ(VxBioGetProgressCallback(&f), 1);
  EXPECT_NE(f, nullptr);
  // Cleared so that the lambda does not stay installed after this test.
  VxBioSetProgressCallback(nullptr);
}

// Registrations of modules that open and close again leave no heap units behind, and the
// records that stay keep their order.
TEST_F(Bio, RegistryGivesBackWhatClosedModulesTook) {
  // The baseline is taken before the first registration. Forty records then go between the two for
  // id 40, so removing them takes them out of the middle of the list.
  uint32_t units = VxMemGetUnitCount();
  ASSERT_EQ(VxBioRegisterChunk(vxBIO_READ, 40, ReaderA), 1);
  for (uint32_t id = 100; id < 140; ++id) ASSERT_EQ(VxBioRegisterChunk(vxBIO_READ, id, ReaderB), 1);
  ASSERT_EQ(VxBioRegisterChunk(vxBIO_READ, 40, ReaderB), 1);
  EXPECT_GT(VxMemGetUnitCount(), units);
  for (uint32_t id = 100; id < 140; ++id)
    ASSERT_EQ(VxBioUnregisterChunk(vxBIO_READ, id, ReaderB), 1);
  // The two records for id 40 are still registered here, so the count can match only if they fit
  // in the units that were already in use.
  EXPECT_EQ(VxMemGetUnitCount(), units);
  EXPECT_EQ(VxBioFindCallback(vxBIO_READ, 40)->function, ReaderB);
  EXPECT_EQ(VxBioUnregisterChunk(vxBIO_READ, 40, ReaderB), 1);
  EXPECT_EQ(VxBioFindCallback(vxBIO_READ, 40)->function, ReaderA);
  EXPECT_EQ(VxBioUnregisterChunk(vxBIO_READ, 40, ReaderA), 1);
  // These are the ids of the raw, matrix, string, header and word chunks. Their own records must
  // survive the growing and shrinking in all three directions.
  for (uint32_t id : {0u, 1u, 8u, 17u, 19u})
    for (int d : {vxBIO_READ, vxBIO_WRITE, vxBIO_SIZE})
      EXPECT_NE(VxBioFindCallback(d, id), nullptr) << id << " " << d;
}

TEST_F(Bio, RegistryBelongsToTheOpenCore) {
  // With the core closed even the standard string reader is gone and registering fails. Opening
  // the core again must restore the standard records without further calls.
  VxCommonClose();
  EXPECT_EQ(VxBioRegisterChunk(vxBIO_READ, 40, ReaderA), 0);
  EXPECT_EQ(VxBioFindCallback(vxBIO_READ, vxCHUNK_STRING), nullptr);
  VxCommonConfig config{0};
  ASSERT_EQ(VxCommonOpen(&config), 1);
  for (uint32_t id : {0u, 1u, 8u, 17u, 19u})
    for (int d : {vxBIO_READ, vxBIO_WRITE, vxBIO_SIZE})
      EXPECT_NE(VxBioFindCallback(d, id), nullptr) << id << " " << d;
}

// The chunk with id 30 takes 8 + 12 = 20 bytes, the word chunk runs from 20 to 32 and the string
// chunk starts at 32. The positions below follow from this layout.
TEST_F(Bio, FindAndReadPositions) {
  datakit::ChunkWriter w;
  w.Begin(30);  // a chunk whose payload nests the id searched: skipped whole
  w.Word(5);
  w.End();
  w.Word(9);
  w.String("x");
  for (bool file : {false, true}) {
    SCOPED_TRACE(file ? "file" : "memory");
    VxStream* s = Open(w.Data(), file);
    ASSERT_EQ(VxBioFindChunk(s, vxCHUNK_WORD), 1);
    // A successful search stops at the start of the chunk's header, not behind it, so that a read
    // can follow directly.
    EXPECT_EQ(Tell(s), 20u);
    // No reader for the id: nothing is consumed.
    EXPECT_EQ(VxBioReadChunk(s, 77, nullptr, nullptr), 0);
    EXPECT_EQ(Tell(s), 20u);
    // Another id next: its header is consumed.
    char text[8];
    EXPECT_EQ(VxBioReadString(s, text, sizeof text), 0);
    // The word chunk's header took 8 bytes, from 20 to 28. The stream now stands inside that
    // chunk, so the test seeks back before it searches again.
    EXPECT_EQ(Tell(s), 28u);
    VxStreamSeek(s, 20, 0);
    EXPECT_EQ(VxBioFindChunk(s, vxCHUNK_STRING), 1);
    EXPECT_EQ(VxBioFindChunk(s, vxCHUNK_STRING), 1);  // already there
    EXPECT_EQ(VxBioReadString(s, text, sizeof text), 1);
    EXPECT_STREQ(text, "x");
    VxStreamSeek(s, 0, 0);
    EXPECT_EQ(VxBioFindChunk(s, 55), 0);  // absent: the end of the stream ends the search
    VxStreamClose(s, nullptr);
  }
}

// UTF-16 text is converted to one byte per character as in Windows-1252, where the euro sign
// U+20AC becomes 0x80.
TEST_F(Bio, WideStringsConvert) {
  datakit::ChunkWriter w;
  w.WideString(u"Gr\u00FC\u00DFe \u20AC");
  VxStream* s = Open(w.Data(), false);
  char text[64];
  ASSERT_EQ(VxBioReadString(s, text, sizeof text), 1);
  VxStreamClose(s, nullptr);
  // The literal is split because a hex escape takes in every hex digit that follows: the e after
  // DF would become part of the number.
  EXPECT_STREQ(text,
               "Gr\xFC\xDF"
               "e \x80");
}

// Damaged data on both kinds of stream: a clear failure (or a clipped text), never a read
// past the data or a search without end.
TEST_F(Bio, HostileChunks) {
  struct Case {
    const char* name;
    Bytes bytes;
    uint32_t id;  // read with this id (0xFFFFFFFF: search for an absent id instead)
    int result;
  };
  // The size and the length are passed separately from the characters, so a case can claim more
  // text than the bytes hold.
  auto string = [](uint32_t length, uint32_t encoding, const std::string& chars, uint32_t size) {
    Bytes b = Words({8, size, length, encoding});
    b.insert(b.end(), chars.begin(), chars.end());
    return b;
  };
  // A search that trusted a size of 4 would step into the middle of the header, and one that
  // trusted 0 would never move on.
  Bytes sizeBelow8 = Words({30, 4, 19, 12, 5});
  // In the UTF-16 case 0x80000002 characters take 0x100000004 bytes, which is just 4 in 32 bits
  // and would look harmless. In the 8-bit case, adding the 16 bytes of header, length and encoding
  // to 0xFFFFFFF0 wraps to 0.
  const Case cases[] = {
      {"size below the header, searched", sizeBelow8, 0xFFFFFFFF, 0},
      {"size zero, searched", Words({30, 0, 30, 0}), 0xFFFFFFFF, 0},
      {"size below the header, read", Words({19, 3, 5}), vxCHUNK_WORD, 0},
      {"size past the end, searched", Words({30, 1000, 1}), 0xFFFFFFFF, 0},
      {"truncated word", Bytes{19, 0, 0, 0, 12, 0, 0, 0, 5, 0}, vxCHUNK_WORD, 0},
      {"truncated header pair", Words({17, 16, vxBIO_FILE_MAGIC}), vxCHUNK_HEADER, 0},
      {"truncated matrix", Words({1, 56, 0, 0, 0}), vxCHUNK_MATRIX, 0},
      {"truncated raw record", Words({0, 24, 1, 2}), vxCHUNK_RAW16, 0},
      {"truncated header", Bytes{8, 0, 0, 0, 20}, vxCHUNK_STRING, 0},
      {"truncated string", string(40, 1, "abc", 49), vxCHUNK_STRING, 0},
      {"UTF-16 length that doubles past 32 bits", string(0x80000002u, 2, "ab", 12), vxCHUNK_STRING,
       0},
      {"huge 8-bit length", string(0xFFFFFFF0u, 1, "ab", 12), vxCHUNK_STRING, 0},
      {"empty stream", Bytes{}, 0xFFFFFFFF, 0},
  };
  for (bool file : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (file ? " (file)" : " (memory)"));
      VxStream* s = Open(c.bytes, file);
      ASSERT_NE(s, nullptr);
      char text[8] = "guard!";
      uint8_t object[64] = {};
      // The marker value selects a search for id 55, which none of the cases contains. Strings go
      // through the call that knows the size of the destination, and the other ids through their
      // registered reader.
      int r = c.id == 0xFFFFFFFF       ? VxBioFindChunk(s, 55)
              : c.id == vxCHUNK_STRING ? VxBioReadString(s, text, sizeof text)
                                       : VxBioReadChunk(s, c.id, object, nullptr);
      EXPECT_EQ(r, c.result);
      VxStreamClose(s, nullptr);
    }
  }
}

TEST_F(Bio, OverlongStringIsClippedToTheDestination) {
  std::string longText(100, 'q');
  datakit::ChunkWriter w;
  w.String(longText);
  w.WideString(std::u16string(100, u'w'));
  w.Word(3);
  for (bool file : {false, true}) {
    SCOPED_TRACE(file ? "file" : "memory");
    VxStream* s = Open(w.Data(), file);
    char text[10];
    std::memset(text, 'x', sizeof text);
    // The call is told 8 although the array has 10, so seven characters and the terminator fit and
    // text[8] must keep its fill.
    ASSERT_EQ(VxBioReadString(s, text, 8), 1);
    EXPECT_STREQ(text, "qqqqqqq");
    EXPECT_EQ(text[8], 'x');
    ASSERT_EQ(VxBioReadString(s, text, 8), 1);
    EXPECT_STREQ(text, "wwwwwww");
    uint32_t word = 0;
    EXPECT_EQ(VxBioReadChunk(s, vxCHUNK_WORD, &word, nullptr), 1);  // the whole text was consumed
    EXPECT_EQ(word, 3u);
    VxStreamClose(s, nullptr);
  }
}

TEST_F(Bio, UnknownEncodingGivesAnEmptyText) {
  // Size 16 leaves no room for characters, the length claims 5, and 7 is neither of the encodings
  // used above, 1 and 2. The read still succeeds, and the old text must be replaced by an empty
  // one.
  Bytes b = Words({8, 16, 5, 7});
  VxStream* s = Open(b, false);
  char text[8] = "full";
  EXPECT_EQ(VxBioReadString(s, text, sizeof text), 1);
  EXPECT_STREQ(text, "");
  VxStreamClose(s, nullptr);
}

}  // namespace
