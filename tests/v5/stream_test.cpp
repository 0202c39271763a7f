/*
 * Exercises the memory stream, the byte buffer, the FIFO stream and the helpers that copy streams
 * or turn them into text and hex. The tests create their streams by class id through the fixture,
 * then write, seek and read back, checking result codes together with byte counts, since a failing
 * call still has to report what it moved. Injected heap failures show that a refused allocation
 * leaves earlier content intact. The last test chains the pieces: memory stream to FIFO, FIFO to
 * hex, hex back to bytes. Streams are reference counted and released by hand, and strings from the
 * helpers are freed with V5MemoryFree.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <numeric>
#include <string>
#include <vector>

#include "v5/core/v5memstream.h"
#include "v5/core/v5stream.h"
#include "v5_fixture.h"

namespace {

class Streams : public V5Module {
 protected:
  template <class T>
  T* Create(const V5GUID& cls, const V5GUID& iid) {
    // Starts as null because EXPECT_EQ does not stop on failure, so a caller that must not go on
    // checks the returned pointer itself.
    void* out = nullptr;
    EXPECT_EQ(V5CreateInstance(cls, nullptr, 0, iid, &out), 0);
    return static_cast<T*>(out);
  }
  IVxStream* MemoryStream() { return Create<IVxStream>(CLSID_VxMemoryStream, IID_IVxStream); }
  // A FIFO's two faces, one reference each.
  void Fifo(IVxFifoStream** control, IVxStream** stream) {
    *control = Create<IVxFifoStream>(CLSID_VxFifoStream, IID_IVxFifoStream);
    // ASSERT in a helper returns from the helper alone; the calling test runs on.
    ASSERT_NE(*control, nullptr);
    ASSERT_EQ((*control)->QueryInterface(IID_IVxStream, reinterpret_cast<void**>(stream)), 0);
  }
  static std::vector<uint8_t> Bytes(uint32_t n, uint8_t first) {
    std::vector<uint8_t> v(n);
    // The values wrap after 255, so a run longer than 256 bytes repeats itself.
    std::iota(v.begin(), v.end(), first);
    return v;
  }
};

TEST_F(Streams, MemoryStreamReadsToItsSizeAndClampsSeeks) {
  IVxStream* s = MemoryStream();
  ASSERT_NE(s, nullptr);
  // The write leaves the position at 5, behind the text, hence the seek before reading.
  ASSERT_EQ(s->Write("abcde", 5, nullptr), 0);
  uint32_t pos = 99;
  ASSERT_EQ(s->Seek(0, V5_SEEK_SET, &pos), 0);
  EXPECT_EQ(pos, 0u);
  char buffer[10] = {};
  uint32_t got = 0;
  // A short read still delivers its bytes: 10 asked, 5 copied, and the result reports the end.
  EXPECT_EQ(s->Read(buffer, 10, &got), V5_E_ENDOFSTREAM);
  EXPECT_EQ(got, 5u);
  EXPECT_EQ(std::string(buffer, got), "abcde");

  struct Case {
    int32_t offset;
    uint32_t origin;
    uint32_t expected;
  } seeks[] = {
      {2, V5_SEEK_SET, 2},  {1, V5_SEEK_CUR, 3},
      {-1, V5_SEEK_END, 4}, {-1, V5_SEEK_SET, 5},  // before the start lands at the size
      {9, V5_SEEK_SET, 5},
  };
  // The cases share one position and depend on their order: the second starts from the 2 left by
  // the first, 2 + 1 = 3. From the end, 5 - 1 = 4.
  for (const Case& c : seeks) {
    ASSERT_EQ(s->Seek(c.offset, c.origin, &pos), 0);
    EXPECT_EQ(pos, c.expected) << c.offset << "/" << c.origin;
  }
  EXPECT_EQ(s->Seek(0, 4, &pos), V5_E_FAIL);

  // Overwriting in the middle and past the end raises the size only as far as written.
  ASSERT_EQ(s->Seek(3, V5_SEEK_SET, nullptr), 0);
  // Three bytes from position 3 replace "de" and add one more, so the size goes from 5 to 6, not
  // to 8.
  ASSERT_EQ(s->Write("XYZ", 3, &got), 0);
  EXPECT_EQ(got, 3u);
  ASSERT_EQ(s->Seek(0, V5_SEEK_END, &pos), 0);
  EXPECT_EQ(pos, 6u);
  ASSERT_EQ(s->Seek(0, V5_SEEK_SET, nullptr), 0);
  // Asking for exactly the bytes left succeeds; the end is reported only when fewer arrive than
  // were asked for.
  ASSERT_EQ(s->Read(buffer, 6, &got), 0);
  EXPECT_EQ(std::string(buffer, 6), "abcXYZ");
  EXPECT_EQ(s->Release(), 0u);
}

TEST_F(Streams, ByteBufferKeepsOrDropsItsContentAndSurvivesFailedAllocations) {
  V5ByteBuffer b;
  ASSERT_EQ(V5ByteBufferResize(&b, 4), 0);
  std::memcpy(b.data, "wxyz", 4);
  ASSERT_EQ(V5ByteBufferResize(&b, 8), 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(b.data), 4), "wxyz");
  // Shrinking cuts the content to its first two bytes and, as the capacity check below shows,
  // brings the capacity down to 2.
  ASSERT_EQ(V5ByteBufferResize(&b, 2), 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(b.data), 2), "wx");
  uint8_t* kept = b.data;
  // One allocation fails and no more: the same SetCapacity call succeeds further down without the
  // injection being reset.
  V5HeapInjectFailure(1);
  EXPECT_EQ(V5ByteBufferSetCapacity(&b, 64), V5_E_OUTOFMEMORY);
  // Pointer and capacity must both be unchanged, or the buffer would describe memory it does not
  // have.
  EXPECT_EQ(b.data, kept);
  EXPECT_EQ(b.capacity, 2u);
  ASSERT_EQ(V5ByteBufferSetCapacity(&b, 64), 0);
  EXPECT_EQ(b.capacity, 64u);
  V5ByteBufferClear(&b);
  EXPECT_EQ(b.data, nullptr);
  EXPECT_EQ(b.capacity, 0u);

  // A memory stream whose growth fails keeps what it had.
  IVxStream* s = MemoryStream();
  ASSERT_EQ(s->Write("abc", 3, nullptr), 0);
  V5HeapInjectFailure(1);
  // Starts at 9 so that the zero below must come from the failing write.
  uint32_t written = 9;
  EXPECT_EQ(s->Write("defgh", 5, &written), V5_E_OUTOFMEMORY);
  EXPECT_EQ(written, 0u);
  char* text = nullptr;
  ASSERT_EQ(s->Seek(0, V5_SEEK_SET, nullptr), 0);
  // Reads from the start to the end, so part of "defgh" stored by the failed write would show up
  // behind "abc".
  ASSERT_EQ(V5StreamToString(s, &text), 0);
  EXPECT_STREQ(text, "abc");
  V5MemoryFree(text);
  s->Release();
}

TEST_F(Streams, FifoTenBytesGiveARingOf111) {
  IVxFifoStream* fifo;
  IVxStream* s;
  Fifo(&fifo, &s);
  auto data = Bytes(10, 1);
  ASSERT_EQ(s->Write(data.data(), 10, nullptr), 0);
  // With the next allocation failing, 100 more bytes still fit (111 - 10 - 1) and one more
  // does not.
  V5HeapInjectFailure(1);
  auto more = Bytes(100, 11);
  EXPECT_EQ(s->Write(more.data(), 100, nullptr), 0);
  // The ring keeps one slot free: 111 slots hold 110 bytes, and 10 + 100 fills them. Byte 111
  // needs a larger ring and so meets the injected failure.
  EXPECT_EQ(s->Write(more.data(), 1, nullptr), V5_E_OUTOFMEMORY);
  // Turns injection off so that later allocations are unaffected, even if the write above made
  // none.
  V5HeapInjectFailure(0);
  EXPECT_EQ(fifo->GetCount(), 110u);

  uint8_t out[4];
  uint32_t got = 0;
  ASSERT_EQ(s->Read(out, 4, &got), 0);
  EXPECT_EQ(got, 4u);
  EXPECT_EQ(std::vector<uint8_t>(out, out + 4), Bytes(4, 1));
  EXPECT_EQ(fifo->GetCount(), 106u);
  EXPECT_EQ(fifo->Clear(), 0);
  EXPECT_EQ(fifo->GetCount(), 0u);
  // Reading an empty FIFO is no failure.
  EXPECT_EQ(s->Read(out, 4, &got), 0);
  EXPECT_EQ(got, 0u);
  s->Release();
  EXPECT_EQ(fifo->Release(), 0u);
}

TEST_F(Streams, FifoWrapThenGrowKeepsTheOrder) {
  IVxFifoStream* fifo;
  IVxStream* s;
  Fifo(&fifo, &s);
  // The 250 values are all different, so a lost, repeated or misplaced byte breaks the comparison
  // at the end.
  std::vector<uint8_t> all = Bytes(250, 0), got(250);
  uint32_t n = 0;
  ASSERT_EQ(s->Write(all.data(), 100, nullptr), 0);        // ring of 201
  ASSERT_EQ(s->Read(got.data(), 90, &n), 0);               // head at 90
  ASSERT_EQ(s->Write(all.data() + 100, 100, nullptr), 0);  // the tail wraps round
  ASSERT_EQ(s->Write(all.data() + 200, 50, nullptr), 0);   // grows while wrapped
  // 100 written - 90 read + 100 + 50 = 160.
  EXPECT_EQ(fifo->GetCount(), 160u);
  ASSERT_EQ(s->Read(got.data() + 90, 160, &n), 0);
  EXPECT_EQ(n, 160u);
  EXPECT_EQ(got, all);
  s->Release();
  fifo->Release();
}

TEST_F(Streams, FifoLimitRefusesAndAccepts) {
  struct Case {
    uint32_t limit;
    std::vector<uint32_t> writes;
    std::vector<V5Result> results;
  } cases[] = {
      {50, {60}, {V5_E_FAIL}},               // would need a ring of 61
      {50, {40, 10, 9}, {0, V5_E_FAIL, 0}},  // at most 49 stored, ring room or not
      {0, {1000}, {0}},
  };
  // A new FIFO for each case, so the stored count starts at 0.
  for (const Case& c : cases) {
    IVxFifoStream* fifo;
    IVxStream* s;
    Fifo(&fifo, &s);
    // The limit applies to the ring including its free slot. With 50, 40 bytes fit, 10 more would
    // make 50 and are refused, and 9 more make 49 and are accepted. A limit of 0 means none.
    ASSERT_EQ(fifo->SetLimit(c.limit), 0);
    EXPECT_EQ(fifo->GetLimit(), c.limit);
    uint32_t stored = 0;
    for (size_t i = 0; i < c.writes.size(); ++i) {
      auto data = Bytes(c.writes[i], 0);
      uint32_t written = 99;
      EXPECT_EQ(s->Write(data.data(), c.writes[i], &written), c.results[i]) << c.limit << "/" << i;
      if (c.results[i] == 0) stored += c.writes[i];
      // A write is stored whole or not at all: a refused one reports 0 bytes and leaves the count
      // as it was.
      EXPECT_EQ(written, c.results[i] == 0 ? c.writes[i] : 0u);
      EXPECT_EQ(fifo->GetCount(), stored);
    }
    s->Release();
    fifo->Release();
  }
}

TEST_F(Streams, FifoSeekBlocksReadsAndWritesAndRefusesNegativeTargets) {
  IVxFifoStream* fifo;
  IVxStream* s;
  Fifo(&fifo, &s);
  ASSERT_EQ(s->Write("abcd", 4, nullptr), 0);
  uint32_t pos = 0;
  ASSERT_EQ(s->Seek(1, V5_SEEK_SET, &pos), 0);
  EXPECT_EQ(pos, 1u);
  char c[4];
  EXPECT_EQ(s->Read(c, 1, nullptr), V5_E_FAIL);
  EXPECT_EQ(s->Write("e", 1, nullptr), V5_E_FAIL);
  EXPECT_EQ(s->Seek(-2, V5_SEEK_CUR, &pos), V5_E_FAIL);  // stays at 1
  ASSERT_EQ(s->Seek(0, V5_SEEK_END, &pos), 0);
  // Four and not five: the refused "e" was not stored.
  EXPECT_EQ(pos, 4u);
  ASSERT_EQ(s->Seek(7, V5_SEEK_SET, &pos), 0);
  EXPECT_EQ(pos, 4u);  // clamped to the stored bytes
  // Origin 0 is refused while V5_SEEK_SET works, so the origin constants do not start at 0.
  EXPECT_EQ(s->Seek(0, 0, &pos), V5_E_FAIL);
  // Going back to 0 lifts the block, and the stored bytes are still there to read.
  ASSERT_EQ(s->Seek(0, V5_SEEK_SET, &pos), 0);
  uint32_t got = 0;
  ASSERT_EQ(s->Read(c, 4, &got), 0);
  EXPECT_EQ(std::string(c, got), "abcd");

  // Both faces share one count.
  EXPECT_EQ(fifo->AddRef(), 3u);
  EXPECT_EQ(s->Release(), 2u);
  EXPECT_EQ(fifo->Release(), 1u);
  void* again = nullptr;
  ASSERT_EQ(fifo->QueryInterface(IID_IUnknown, &again), 0);
  // Asking for IUnknown gives the control face, the fixed address by which COM compares objects.
  EXPECT_EQ(again, static_cast<void*>(fifo));
  static_cast<IUnknown*>(again)->Release();
  EXPECT_EQ(fifo->Release(), 0u);
}

// ---- stream helpers ----------------------------------------------------------------------

TEST_F(Streams, TextToAndFromStreams) {
  IVxStream* s = nullptr;
  // The new stream stands at its start, so it can be read without a seek.
  ASSERT_EQ(V5StreamFromString("hello world", &s), 0);
  char five[5];
  ASSERT_EQ(s->Read(five, 5, nullptr), 0);
  EXPECT_EQ(std::string(five, 5), "hello");
  char* rest = nullptr;
  // Takes the text from the current position to the end, then puts the position back.
  ASSERT_EQ(V5StreamToString(s, &rest), 0);
  EXPECT_STREQ(rest, " world");
  V5MemoryFree(rest);
  uint32_t pos = 0;
  ASSERT_EQ(s->Seek(0, V5_SEEK_CUR, &pos), 0);
  EXPECT_EQ(pos, 5u);  // left where it was
  ASSERT_EQ(s->Seek(0, V5_SEEK_END, nullptr), 0);
  ASSERT_EQ(V5StreamToString(s, &rest), 0);
  // At the end the result is an empty string, not null, and it still has to be freed.
  EXPECT_STREQ(rest, "");
  V5MemoryFree(rest);
  s->Release();

  V5HeapInjectFailure(3);  // factory, stream object, then its buffer
  EXPECT_EQ(V5StreamFromString("x", &s), V5_E_OUTOFMEMORY);
  // Until the call, s held the address of the stream released above, so null proves that a failing
  // call clears its output.
  EXPECT_EQ(s, nullptr);
}

// A stream of 3 GiB that holds no memory: byte i is 'a' + i % 26. Seeks take the signed
// offsets of the interface and refuse positions outside the stream.
class HugeStream final : public IVxStream {
 public:
  // 3221225472 lies above the largest int32 and below the largest uint32: positions can be
  // reported, but not all of them can be reached by an offset from the start.
  static constexpr uint64_t kSize = 3ull << 30;
  uint64_t position = 0;

  V5Result QueryInterface(const V5GUID&, void** out) override {
    *out = nullptr;
    return V5_E_NOINTERFACE;
  }
  // The object lives on the test's stack, so the counts are constant and nothing is deleted.
  uint32_t AddRef() override { return 1; }
  uint32_t Release() override { return 1; }
  V5Result Read(void* buffer, uint32_t count, uint32_t* read) override {
    uint64_t n = std::min<uint64_t>(count, kSize - position);
    for (uint64_t i = 0; i < n; ++i)
      static_cast<char*>(buffer)[i] = char('a' + (position + i) % 26);
    position += n;
    if (read) *read = uint32_t(n);
    return n == count ? 0 : V5_E_ENDOFSTREAM;
  }
  V5Result Write(const void*, uint32_t, uint32_t*) override { return V5_E_FAIL; }
  V5Result Seek(int32_t offset, uint32_t origin, uint32_t* at) override {
    int64_t base = origin == V5_SEEK_SET   ? 0
                   : origin == V5_SEEK_CUR ? int64_t(position)
                                           : int64_t(kSize);
    // Added in 64 bits, so a large position plus an offset cannot overflow before the range check.
    int64_t to = base + offset;
    if (to < 0 || uint64_t(to) > kSize || uint64_t(to) > UINT32_MAX) return V5_E_FAIL;
    position = uint64_t(to);
    if (at) *at = uint32_t(to);
    return 0;
  }
};

TEST_F(Streams, TextFromBeyondTwoGigabytesKeepsThePosition) {
  HugeStream s;
  // Cast to int32 for a seek from the start, this position would turn negative and be refused. A
  // seek relative to the end (-5) or to the current position can reach it.
  const uint64_t kAt = HugeStream::kSize - 5;  // past what an int32 offset reaches
  s.position = kAt;
  char* rest = nullptr;
  ASSERT_EQ(V5StreamToString(&s, &rest), 0);
  std::string expected;
  for (uint64_t i = kAt; i < HugeStream::kSize; ++i) expected += char('a' + i % 26);
  EXPECT_EQ(rest, expected);
  V5MemoryFree(rest);
  EXPECT_EQ(s.position, kAt);
}

TEST_F(Streams, CopyAndHexCodingRoundTrip) {
  std::string text;
  // The products are cut to one byte, which brings in zero bytes and values above 127 that text
  // handling could spoil. The first three, 0, 7 and 14, give the "00070E" expected below.
  for (int i = 0; i < 3000; ++i) text += static_cast<char>(i * 7);
  IVxStream* source = MemoryStream();
  ASSERT_EQ(source->Write(text.data(), static_cast<uint32_t>(text.size()), nullptr), 0);
  ASSERT_EQ(source->Seek(0, V5_SEEK_SET, nullptr), 0);

  IVxFifoStream* fifo;
  IVxStream* copy;
  Fifo(&fifo, &copy);
  ASSERT_EQ(V5StreamCopy(copy, source), 0);
  EXPECT_EQ(fifo->GetCount(), 3000u);

  IVxStream* hex = MemoryStream();
  // Encoding reads the FIFO empty; each of the 3000 bytes becomes two upper-case digits.
  ASSERT_EQ(V5HexEncodeStream(hex, copy), 0);
  ASSERT_EQ(hex->Seek(0, V5_SEEK_SET, nullptr), 0);
  char* encoded = nullptr;
  ASSERT_EQ(V5StreamToString(hex, &encoded), 0);
  ASSERT_EQ(std::strlen(encoded), 6000u);
  EXPECT_EQ(std::string(encoded, 6), "00070E");
  V5MemoryFree(encoded);

  IVxStream* back = MemoryStream();
  // No rewind is needed, because V5StreamToString left hex at its start.
  ASSERT_EQ(V5HexDecodeStream(back, hex), 0);
  ASSERT_EQ(back->Seek(0, V5_SEEK_SET, nullptr), 0);
  std::string decoded(3000, '\0');
  uint32_t got = 0;
  ASSERT_EQ(back->Read(decoded.data(), 3000, &got), 0);
  EXPECT_EQ(decoded, text);

  // Lower-case digits decode; a lone last digit is dropped.
  IVxStream* lower = nullptr;
  ASSERT_EQ(V5StreamFromString("abcdE", &lower), 0);
  IVxStream* bytes = MemoryStream();
  ASSERT_EQ(V5HexDecodeStream(bytes, lower), 0);
  ASSERT_EQ(bytes->Seek(0, V5_SEEK_SET, nullptr), 0);
  uint8_t two[3] = {};
  EXPECT_EQ(bytes->Read(two, 3, &got), V5_E_ENDOFSTREAM);
  EXPECT_EQ(got, 2u);
  EXPECT_EQ(two[0], 0xAB);
  EXPECT_EQ(two[1], 0xCD);

  // A source that fails (a FIFO sought away from 0) is reported, not taken for its end.
  ASSERT_EQ(copy->Write("zz", 2, nullptr), 0);
  ASSERT_EQ(copy->Seek(1, V5_SEEK_SET, nullptr), 0);
  EXPECT_EQ(V5StreamCopy(bytes, copy), V5_E_FAIL);
  // A write failure is passed on: the limited FIFO refuses.
  ASSERT_EQ(fifo->SetLimit(2), 0);
  // Lifts the seek block, so the failure below comes from the limit and not from the position.
  ASSERT_EQ(copy->Seek(0, V5_SEEK_SET, nullptr), 0);
  ASSERT_EQ(source->Seek(0, V5_SEEK_SET, nullptr), 0);
  EXPECT_EQ(V5StreamCopy(copy, source), V5_E_FAIL);

  for (IVxStream* st : {source, hex, back, lower, bytes, copy}) st->Release();
  fifo->Release();
}

}  // namespace
