/*
 * Two byte streams held in memory, the buffer helpers under them, and the class tables through
 * which both are created. The memory stream moves one position over a contiguous array and
 * overwrites or extends it there; the FIFO appends at a tail index and consumes at a head index,
 * both wrapping round a ring. A new stream has no buffer until its first Write allocates one. The
 * FIFO refuses to read or write while its seek offset is nonzero, so a caller that seeks to the
 * end to learn the length must seek back to 0 first.
 */
#include "v5/core/v5memstream.h"

#include <algorithm>
#include <cstring>

#include "v5/core/v5client.h"
#include "v5/core/v5unknown.h"

// ---- byte buffer -------------------------------------------------------------------------

void V5ByteBufferClear(V5ByteBuffer* buffer) {
  if (buffer->data) V5MemoryFree(buffer->data);
  buffer->data = nullptr;
  buffer->capacity = 0;
}

V5Result V5ByteBufferSetCapacity(V5ByteBuffer* buffer, uint32_t capacity) {
  auto* data = static_cast<uint8_t*>(V5MemoryAlloc(capacity));
  if (!data) return V5_E_OUTOFMEMORY;
  if (buffer->data) V5MemoryFree(buffer->data);
  buffer->data = data;
  buffer->capacity = capacity;
  return 0;
}

V5Result V5ByteBufferResize(V5ByteBuffer* buffer, uint32_t capacity) {
  auto* data = static_cast<uint8_t*>(V5MemoryAlloc(capacity));
  if (!data) return V5_E_OUTOFMEMORY;
  if (buffer->data) {
    // The smaller capacity bounds the copy: growing 100 to 150 copies 100 bytes, shrinking 100 to
    // 40 copies 40. Bytes beyond the old capacity are not initialised here.
    std::memcpy(data, buffer->data, std::min(buffer->capacity, capacity));
    V5MemoryFree(buffer->data);
  }
  buffer->data = data;
  buffer->capacity = capacity;
  return 0;
}

namespace {

// Resolves a seek against the base of its origin; false for an unknown origin.
bool SeekBase(uint32_t origin, uint32_t current, uint32_t end, int64_t* base) {
  switch (origin) {
    case V5_SEEK_SET:
      *base = 0;
      return true;
    case V5_SEEK_CUR:
      *base = current;
      return true;
    case V5_SEEK_END:
      *base = end;
      return true;
    default:
      return false;
  }
}

// ---- memory stream -----------------------------------------------------------------------

class CVxMemoryStream final
    : public V5RefCounted<CVxMemoryStream, V5Face<IVxStream, IID_IVxStream>> {
 public:
  ~CVxMemoryStream() { V5ByteBufferClear(&buffer_); }

  V5Result Read(void* buffer, uint32_t count, uint32_t* read) override {
    if (read) *read = 0;
    if (count == 0) return 0;
    if (!buffer) return V5_E_FAIL;
    // The subtraction cannot wrap, because Seek and Write both keep position_ at or below size_.
    // With size 10, position 7 and count 5, n is 3.
    uint32_t n = std::min(count, size_ - position_);
    if (n) std::memcpy(buffer, buffer_.data + position_, n);
    position_ += n;
    if (read) *read = n;
    // A short read still delivers its bytes, so a caller has to look at the read count even on
    // V5_E_ENDOFSTREAM. Reading exactly what is left returns 0.
    return n < count ? V5_E_ENDOFSTREAM : 0;
  }

  V5Result Write(const void* buffer, uint32_t count, uint32_t* written) override {
    if (written) *written = 0;
    if (count == 0) return 0;
    if (!buffer) return V5_E_FAIL;
    // Summed in 64 bits: a 32-bit sum could wrap and pass the capacity check below.
    uint64_t end = uint64_t(position_) + count;
    if (end > UINT32_MAX) return V5_E_OUTOFMEMORY;
    if (end > buffer_.capacity) {
      // Half the old capacity is added as slack so that a run of small writes does not copy the
      // content each time. With capacity 100, position 90 and 20 bytes, end is 110 and the buffer
      // grows to 160.
      uint64_t grown = std::min<uint64_t>(end + buffer_.capacity / 2, UINT32_MAX);
      V5Result r = V5ByteBufferResize(&buffer_, static_cast<uint32_t>(grown));
      if (r < 0) return r;
    }
    std::memcpy(buffer_.data + position_, buffer, count);
    position_ = static_cast<uint32_t>(end);
    // Overwriting inside the content leaves the size alone; only a write that ends past it extends
    // it.
    if (position_ > size_) size_ = position_;
    if (written) *written = count;
    return 0;
  }

  V5Result Seek(int32_t offset, uint32_t origin, uint32_t* position) override {
    int64_t base;
    if (!SeekBase(origin, position_, size_, &base)) return V5_E_FAIL;
    int64_t target = base + offset;
    // Anything outside the content, a negative target too, lands at the end.
    position_ = (target < 0 || target > size_) ? size_ : static_cast<uint32_t>(target);
    if (position) *position = position_;
    return 0;
  }

 private:
  V5ByteBuffer buffer_;
  uint32_t position_ = 0;
  uint32_t size_ = 0;  // highest position written
};

// ---- FIFO stream -------------------------------------------------------------------------

class CVxFifoStream final
    : public V5RefCounted<CVxFifoStream, V5Face<IVxFifoStream, IID_IVxFifoStream>,
                          V5Face<IVxStream, IID_IVxStream>> {
 public:
  ~CVxFifoStream() { V5ByteBufferClear(&ring_); }

  uint32_t GetCount() override {
    // When wrapped, the count is the part up to the ring's end plus the part before the tail:
    // capacity 110, head 100, tail 5 gives 10 + 5 = 15. Equal indices mean empty, which is why
    // Write must never fill the last free byte.
    return tail_ >= head_ ? tail_ - head_ : ring_.capacity - head_ + tail_;
  }
  V5Result Clear() override {
    tail_ = head_;
    return 0;
  }
  V5Result SetLimit(uint32_t bytes) override {
    // Bytes already stored stay even if they exceed the new limit; only later writes are checked
    // against it.
    limit_ = bytes;
    return 0;
  }
  uint32_t GetLimit() override { return limit_; }

  V5Result Read(void* buffer, uint32_t count, uint32_t* read) override {
    if (read) *read = 0;
    if (count == 0) return 0;
    if (seek_ != 0 || !buffer) return V5_E_FAIL;
    uint32_t n = std::min(count, GetCount());
    // The copy may take two pieces. With capacity 110, head 100 and n 15, 10 bytes come from the
    // end and 5 from the start, and the head becomes 115 % 110 = 5.
    uint32_t first = std::min(n, ring_.capacity - head_);
    auto* out = static_cast<uint8_t*>(buffer);
    if (first) std::memcpy(out, ring_.data + head_, first);
    if (n > first) std::memcpy(out + first, ring_.data, n - first);
    // The test on n also avoids a modulo by zero when no ring has been allocated yet.
    if (n) head_ = static_cast<uint32_t>((uint64_t(head_) + n) % ring_.capacity);
    if (read) *read = n;
    // Unlike the memory stream, a short or empty read is a success here; only the read count shows
    // it.
    return 0;
  }

  V5Result Write(const void* buffer, uint32_t count, uint32_t* written) override {
    if (written) *written = 0;
    if (count == 0) return 0;
    if (seek_ != 0 || !buffer) return V5_E_FAIL;
    // A write is stored whole or not at all. With limit 10 and 6 bytes stored, 3 more are accepted
    // and 4 are refused.
    uint64_t stored = GetCount();
    // The limit holds for every write, not only for those that make the ring grow.
    if (limit_ != 0 && stored + count + 1 > limit_) return V5_E_FAIL;
    // Signed on purpose: a ring not yet allocated gives -1, which an unsigned type would turn into
    // a huge amount of free space.
    int64_t freeSpace = int64_t(ring_.capacity) - int64_t(stored) - 1;
    if (freeSpace < int64_t(count)) {
      V5Result r = Grow(stored + count + 1);
      if (r < 0) return r;
    }
    uint32_t first = std::min(count, ring_.capacity - tail_);
    auto* in = static_cast<const uint8_t*>(buffer);
    std::memcpy(ring_.data + tail_, in, first);
    if (count > first) std::memcpy(ring_.data, in + first, count - first);
    tail_ = static_cast<uint32_t>((uint64_t(tail_) + count) % ring_.capacity);
    if (written) *written = count;
    return 0;
  }

  V5Result Seek(int32_t offset, uint32_t origin, uint32_t* position) override {
    int64_t base;
    uint32_t stored = GetCount();
    if (!SeekBase(origin, seek_, stored, &base)) return V5_E_FAIL;
    int64_t target = base + offset;
    // Before the start is an error, not the end.
    if (target < 0) return V5_E_FAIL;
    // Only the offset moves; no stored byte is skipped or dropped. Seeking to the end with offset
    // 0 therefore reports the stored count.
    seek_ = target > stored ? stored : static_cast<uint32_t>(target);
    if (position) *position = seek_;
    return 0;
  }

 private:
  // A ring of need + V5_FIFO_GROWTH bytes with the stored bytes in the same order.
  V5Result Grow(uint64_t need) {
    uint64_t capacity64 = need + V5_FIFO_GROWTH;
    if (capacity64 > UINT32_MAX) return V5_E_OUTOFMEMORY;
    uint32_t capacity = static_cast<uint32_t>(capacity64);
    auto* data = static_cast<uint8_t*>(V5MemoryAlloc(capacity));
    if (!data) return V5_E_OUTOFMEMORY;
    uint32_t old = ring_.capacity;
    if (tail_ < head_) {
      // Wrapped: the part from the head to the old end moves to the new end.
      uint32_t growth = capacity - old;
      // With capacity 110, head 100 and tail 5, a write of 100 needs 116 and gets 216. Growth is
      // 106, so the 10 head bytes land at 206 to 215 and still run on into the 5 at the start.
      std::memcpy(data + head_ + growth, ring_.data + head_, old - head_);
      std::memcpy(data, ring_.data, tail_);
      head_ += growth;
    } else if (tail_ > head_) {
      // Unwrapped bytes keep their offsets, so neither index changes.
      std::memcpy(data + head_, ring_.data + head_, tail_ - head_);
    }
    if (ring_.data) V5MemoryFree(ring_.data);
    ring_.data = data;
    ring_.capacity = capacity;
    return 0;
  }

  V5ByteBuffer ring_;
  uint32_t head_ = 0;
  uint32_t tail_ = 0;
  uint32_t limit_ = 0;
  uint32_t seek_ = 0;
};

const V5ClassEntry kFifoClasses[] = {
    {&CLSID_VxFifoStream, 0, nullptr, 0, nullptr, V5Create<CVxFifoStream>, "FifoStream - Vexa",
     "Vexa.FifoStream.5.1", "Vexa.FifoStream", nullptr},
};
const V5ClassEntry kMemoryStreamClasses[] = {
    {&CLSID_VxMemoryStream, 0, nullptr, 0, nullptr, V5Create<CVxMemoryStream>,
     "MemoryStream - Vexa", "Vexa.MemoryStream.5.1", "Vexa.MemoryStream", nullptr},
};

}  // namespace

V5Result V5FifoStreamGetClassObject(const V5GUID& classId, const V5GUID& iid, void** out) {
  return V5GetClassObjectFromTable(kFifoClasses, classId, iid, out);
}

V5Result V5RegisterFifoStream(IVxCOM* registry) {
  return V5RegisterClassTable(kFifoClasses, V5FifoStreamGetClassObject, registry);
}

V5Result V5MemoryStreamGetClassObject(const V5GUID& classId, const V5GUID& iid, void** out) {
  return V5GetClassObjectFromTable(kMemoryStreamClasses, classId, iid, out);
}

V5Result V5RegisterMemoryStream(IVxCOM* registry) {
  return V5RegisterClassTable(kMemoryStreamClasses, V5MemoryStreamGetClassObject, registry);
}
