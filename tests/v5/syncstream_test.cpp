/*
 * Tests the synchronising stream, which wraps another stream and repeats its partial reads until
 * the request is filled, the wrapped stream fails or a time-out passes. Scripted wrapped streams
 * deliver bytes in small steps, and a clock that moves when read makes the time-out testable
 * without waiting. The object under test has an option face, which sets the wrapped stream and
 * reads the counters, and a stream face, which carries the data; both share one reference count.
 * Wrapped streams are locals of a test, so they must be detached, or the object released, before
 * the test body ends.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "platform/clock.h"
#include "v5/core/v5syncstream.h"
#include "v5_fixture.h"

namespace {

// A wrapped stream owned by the test: hands out at most `step` bytes of its text a call
// (0: nothing, ever), then answers `end`; counts its calls.
class Trickle final : public IVxStream {
 public:
  Trickle(std::string text, uint32_t step, V5Result end = 0)
      : text_(std::move(text)), step_(step), end_(end) {}
  V5Result QueryInterface(const V5GUID&, void** out) override {
    *out = nullptr;
    return V5_E_NOINTERFACE;
  }
  // Counts without deleting, since the test owns the object; the tests read refs to see whether
  // the wrapper took or returned its reference.
  uint32_t AddRef() override { return ++refs; }
  uint32_t Release() override { return --refs; }
  V5Result Read(void* buffer, uint32_t count, uint32_t* read) override {
    ++calls;
    uint32_t n = std::min<uint32_t>({count, step_, uint32_t(text_.size() - at_)});
    std::memcpy(buffer, text_.data() + at_, n);
    at_ += n;
    *read = n;
    // The end code comes only from a call that delivers nothing after the text has run out; the
    // call with the last bytes still returns 0. With the default end of 0 an exhausted stream
    // stays silent for good.
    return at_ == text_.size() && n == 0 ? end_ : 0;
  }
  V5Result Write(const void*, uint32_t count, uint32_t* written) override {
    *written = count / 2;  // a partial write
    return 0;
  }
  V5Result Seek(int32_t, uint32_t, uint32_t* position) override {
    *position = 77;
    return 0;
  }
  uint32_t refs = 1;
  uint32_t calls = 0;

 private:
  std::string text_;
  uint32_t step_;
  V5Result end_;
  size_t at_ = 0;
};

// A clock that moves 7 ms each time it is read.
uint32_t SteppingClock(void* user) { return *static_cast<uint32_t*>(user) += 7; }

class SyncStream : public V5Module {
 protected:
  void SetUp() override {
    V5Module::SetUp();
    ASSERT_EQ(V5CreateInstance(CLSID_VxSyncStream, nullptr, 0, IID_IVxStreamExt,
                               reinterpret_cast<void**>(&ext_)),
              0);
    // Must come before the release below, which would otherwise drop the last reference.
    // Afterwards ext_ is borrowed and is valid only as long as stream_ holds the object.
    ASSERT_EQ(ext_->QueryInterface(IID_IVxStream, reinterpret_cast<void**>(&stream_)), 0);
    ext_->Release();  // one reference, held through the stream face
  }
  void TearDown() override {
    // The clock source may point at a local of the finished test, so it is removed before anything
    // else runs.
    plat::ClockSetSource(nullptr, nullptr);
    // Null when the test has already released the object itself.
    if (stream_) {
      EXPECT_EQ(stream_->Release(), 0u);
    }
    V5Module::TearDown();
  }
  void Wrap(IVxStream* inner) {
    // The wrapper adds a reference to the new stream and gives back the one on the stream it
    // replaces.
    ASSERT_EQ(ext_->SetOption(V5_SYNC_STREAM, reinterpret_cast<intptr_t>(inner)), 0);
  }
  intptr_t Option(uint32_t option) {
    intptr_t v = -12345;
    EXPECT_EQ(ext_->GetOption(option, &v), 0) << option;
    return v;
  }

  IVxStreamExt* ext_ = nullptr;
  IVxStream* stream_ = nullptr;
};

TEST_F(SyncStream, WholeReadsCollectPartialReadsAndCount) {
  Trickle inner("abcdefghijkl", 3);
  Wrap(&inner);
  EXPECT_EQ(inner.refs, 2u);
  char buffer[16] = {};
  uint32_t got = 0;
  ASSERT_EQ(stream_->Read(buffer, 10, &got), 0);
  EXPECT_EQ(got, 10u);
  // Steps of 3 towards 10 bytes: 3 + 3 + 3 + 1, four calls.
  EXPECT_EQ(inner.calls, 4u);
  EXPECT_EQ(std::string(buffer, 10), "abcdefghij");
  EXPECT_EQ(Option(V5_SYNC_READ_COUNT), 10);

  // Single-read mode makes one call and passes its count on.
  ASSERT_EQ(ext_->SetOption(V5_SYNC_SINGLE_READ, 1), 0);
  ASSERT_EQ(stream_->Read(buffer, 10, &got), 0);
  // The text has 12 letters and 10 are gone, so one call yields 2. It also shows that the fourth
  // call above asked for one byte only.
  EXPECT_EQ(got, 2u);
  EXPECT_EQ(inner.calls, 5u);
  EXPECT_EQ(Option(V5_SYNC_READ_COUNT), 12);

  EXPECT_EQ(stream_->Write("abcd", 4, &got), 0);
  // A partial write is not repeated, unlike a read: the wrapped stream takes 4 / 2 = 2, and 2 is
  // reported and counted.
  EXPECT_EQ(got, 2u);
  EXPECT_EQ(Option(V5_SYNC_WRITE_COUNT), 2);
  uint32_t pos = 0;
  EXPECT_EQ(stream_->Seek(0, V5_SEEK_SET, &pos), 0);
  EXPECT_EQ(pos, 77u);

  // Another wrapped stream starts the counters and the caller's value again.
  ASSERT_EQ(ext_->SetOption(V5_SYNC_USER, 5), 0);
  Trickle other("xy", 1);
  Wrap(&other);
  EXPECT_EQ(inner.refs, 1u);
  EXPECT_EQ(Option(V5_SYNC_READ_COUNT), 0);
  EXPECT_EQ(Option(V5_SYNC_WRITE_COUNT), 0);
  intptr_t v = 0;
  EXPECT_EQ(ext_->GetOption(V5_SYNC_USER, &v), V5_E_FAIL);
  EXPECT_EQ(Option(V5_SYNC_STREAM), reinterpret_cast<intptr_t>(&other));
  EXPECT_EQ(other.refs, 2u);  // reading option 4 added no reference
  // Released here while other still exists, so its returned reference can be checked; the null
  // below keeps TearDown from releasing again.
  EXPECT_EQ(stream_->Release(), 0u);
  stream_ = nullptr;
  EXPECT_EQ(other.refs, 1u);
}

TEST_F(SyncStream, SilenceTimesOutAndFailuresKeepTheBytesReceived) {
  uint32_t now = 1000;
  plat::ClockSetSource(SteppingClock, &now);
  // Set before wrapping and still in force afterwards: a new stream resets the counters and the
  // user value, not the time-out.
  ASSERT_EQ(ext_->SetOption(V5_SYNC_TIMEOUT, 50), 0);
  Trickle silent("", 0);
  Wrap(&silent);
  char buffer[8];
  uint32_t got = 9;
  EXPECT_EQ(stream_->Read(buffer, 8, &got), V5_E_TIMEOUT);
  EXPECT_EQ(got, 0u);
  // Each empty read costs one clock step: the time-out came after 50 ms of clock, not later.
  EXPECT_GE(silent.calls, 7u);
  EXPECT_LE(silent.calls, 8u);

  Trickle failing("abc", 2, V5_E_FAIL);
  Wrap(&failing);
  // The wrapped stream gives 2 bytes, then 1, then the error; the three bytes are reported along
  // with it.
  EXPECT_EQ(stream_->Read(buffer, 8, &got), V5_E_FAIL);
  EXPECT_EQ(got, 3u);
  EXPECT_EQ(Option(V5_SYNC_READ_COUNT), 3);
  EXPECT_EQ(stream_->Read(buffer, 0, &got), 0);  // nothing asked, nothing read
  // Detaches the local stream, which would be gone by the time TearDown releases the wrapper.
  Wrap(nullptr);
  EXPECT_EQ(failing.refs, 1u);
}

TEST_F(SyncStream, OptionsAndAStreamlessObject) {
  struct Case {
    uint32_t option;
    intptr_t initial;
  } cases[] = {{V5_SYNC_SINGLE_READ, 0},
               {V5_SYNC_TIMEOUT, 120000},
               {V5_SYNC_STREAM, 0},
               {V5_SYNC_READ_COUNT, 0},
               {V5_SYNC_WRITE_COUNT, 0}};
  for (const Case& c : cases) EXPECT_EQ(Option(c.option), c.initial) << c.option;
  intptr_t v = 0;
  EXPECT_EQ(ext_->GetOption(V5_SYNC_USER, &v), V5_E_FAIL);
  // Being set is kept apart from the value: before this call the option cannot be read, after it
  // the answer is 0.
  ASSERT_EQ(ext_->SetOption(V5_SYNC_USER, 0), 0);
  EXPECT_EQ(Option(V5_SYNC_USER), 0);
  EXPECT_EQ(ext_->SetOption(7, 1), V5_E_FAIL);
  EXPECT_EQ(ext_->GetOption(0, &v), V5_E_FAIL);

  char buffer[4];
  uint32_t n = 0;
  EXPECT_EQ(stream_->Read(buffer, 4, &n), V5_E_FAIL);
  EXPECT_EQ(stream_->Write(buffer, 4, &n), V5_E_FAIL);
  EXPECT_EQ(stream_->Seek(0, V5_SEEK_SET, &n), V5_E_FAIL);

  // One count for both faces.
  void* unknown = nullptr;
  ASSERT_EQ(stream_->QueryInterface(IID_IUnknown, &unknown), 0);
  EXPECT_EQ(unknown, static_cast<void*>(ext_));
  // The query added a second reference, and giving it back through the other face leaves 1.
  EXPECT_EQ(ext_->Release(), 1u);
  EXPECT_EQ(stream_->QueryInterface(IID_IVxCOM, &unknown), V5_E_NOINTERFACE);
  EXPECT_EQ(unknown, nullptr);
}

}  // namespace
