/*
 * Tests the standard input stream as a ring buffer that returns written bytes in order. Each test
 * gets the stream through Input(), and since a module has a single such object, a test must
 * release every reference or the next one would start with old bytes.
 */
#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "store_fixture.h"

namespace {

class StdInput : public V5StoreModule {
 protected:
  IVxStream* Input() { return Create<IVxStream>(CLSID_VxStdInput, IID_IVxStream); }
  // Values wrap at 256, so with first 0 element 256 is 0 again.
  static std::vector<uint8_t> Bytes(uint32_t n, uint8_t first) {
    std::vector<uint8_t> v(n);
    std::iota(v.begin(), v.end(), first);
    return v;
  }
};

TEST_F(StdInput, RingKeeps255BytesAndFailsAsItFills) {
  IVxStream* in = Input();
  ASSERT_NE(in, nullptr);
  std::vector<uint8_t> data = Bytes(300, 0);
  uint32_t written = 0;
  // A partial write fails but still reports its count: 255 of 300 bytes went in.
  EXPECT_EQ(in->Write(data.data(), 300, &written), V5_E_FAIL);
  EXPECT_EQ(written, 255u);
  EXPECT_EQ(in->Write(data.data(), 1, &written), V5_E_FAIL);  // still full
  EXPECT_EQ(written, 0u);

  std::vector<uint8_t> out(300);
  uint32_t read = 0;
  EXPECT_EQ(in->Read(out.data(), 251, &read), 0);
  EXPECT_EQ(read, 251u);
  // 255 stored less 251 read leaves 4, delivered along with the error.
  EXPECT_EQ(in->Read(out.data() + 251, 10, &read), V5_E_FAIL);  // 4 left
  EXPECT_EQ(read, 4u);
  out.resize(255);
  EXPECT_EQ(out, Bytes(255, 0));
  EXPECT_EQ(in->Read(out.data(), 1, &read), V5_E_FAIL);  // empty now
  EXPECT_EQ(read, 0u);
  EXPECT_EQ(in->Read(out.data(), 0, &read), 0);
  EXPECT_EQ(in->Seek(0, V5_SEEK_SET, nullptr), V5_E_FAIL);
  in->Release();
}

TEST_F(StdInput, PositionsWrap) {
  IVxStream* in = Input();
  ASSERT_NE(in, nullptr);
  std::vector<uint8_t> out(200);
  ASSERT_EQ(in->Write(Bytes(200, 0).data(), 200, nullptr), 0);
  ASSERT_EQ(in->Read(out.data(), 200, nullptr), 0);
  // Both positions stand at 200, so 100 more bytes pass the end and continue at the start.
  ASSERT_EQ(in->Write(Bytes(100, 7).data(), 100, nullptr), 0);  // runs over the ring's end
  out.resize(100);
  ASSERT_EQ(in->Read(out.data(), 100, nullptr), 0);
  EXPECT_EQ(out, Bytes(100, 7));
  in->Release();
}

TEST_F(StdInput, OneObjectPerModule) {
  uint32_t memoryRefs = V5MemoryUseCount();
  IVxStream* a = Input();
  IVxStream* b = Input();
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a, b);
  EXPECT_EQ(V5MemoryUseCount(), memoryRefs + 1);  // one object, one memory reference
  // Written through one pointer and read through the other after the first is released.
  ASSERT_EQ(a->Write("x", 1, nullptr), 0);
  EXPECT_EQ(a->Release(), 1u);
  char c = 0;
  EXPECT_EQ(b->Read(&c, 1, nullptr), 0);  // still the same, still alive
  EXPECT_EQ(c, 'x');
  ASSERT_EQ(b->Write("y", 1, nullptr), 0);
  EXPECT_EQ(b->Release(), 0u);
  EXPECT_EQ(V5MemoryUseCount(), memoryRefs);

  // After the last release a creation makes a new, empty ring.
  IVxStream* again = Input();
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->Read(&c, 1, nullptr), V5_E_FAIL);
  void* out = &out;
  // An outer object is refused even though the single object already exists.
  IUnknown* outer = again;
  EXPECT_EQ(V5CreateInstance(CLSID_VxStdInput, outer, 0, IID_IVxStream, &out), V5_E_NOAGGREGATION);
  again->Release();
}

}  // namespace
