/*
 * Lets a caller ask for a number of bytes and get them all, an error or a time-out, whatever
 * pieces the wrapped stream delivers. CreateSyncStream supplies only the clock; until
 * V5_SYNC_STREAM is set, Read, Write and Seek fail. A whole Read then calls the wrapped stream
 * repeatedly, with V5StreamIdleWait between empty calls, while single reads, writes and seeks are
 * passed on in one call. The options and counts are plain fields without a lock.
 */
#include "v5/core/v5syncstream.h"

#include <chrono>
#include <new>
#include <thread>

#include "v5/core/v5client.h"
#include "v5/core/v5unknown.h"
#include "v5/core/v5winos.h"

// Sleeps for at least a millisecond, so that polling does not keep a processor busy. In a whole
// read this pause counts towards the idle time.
void V5StreamIdleWait() { std::this_thread::sleep_for(std::chrono::milliseconds(1)); }

namespace {

// Lives on the runtime heap and holds no module memory reference: it is the plumbing under
// network streams, which may outlive the components that made them.
class CVxSyncStream final
    : public V5RefCountedBase<CVxSyncStream, V5HeapDestroy, V5Face<IVxStreamExt, IID_IVxStreamExt>,
                              V5Face<IVxStream, IID_IVxStream>> {
 public:
  explicit CVxSyncStream(IVxOS* os) : os_(os) {}
  ~CVxSyncStream() {
    if (inner_) inner_->Release();
    if (os_) os_->Release();
  }

  V5Result SetOption(uint32_t option, intptr_t value) override {
    switch (option) {
      case V5_SYNC_USER:
        user_ = value;
        return 0;
      case V5_SYNC_SINGLE_READ:
        single_ = value;
        return 0;
      case V5_SYNC_TIMEOUT:
        timeout_ = value;
        return 0;
      case V5_SYNC_STREAM: {
        auto* stream = reinterpret_cast<IVxStream*>(value);
        // The new reference is taken before the old one is dropped, so setting the stream already
        // held cannot end it in between.
        if (stream) stream->AddRef();
        if (inner_) inner_->Release();
        inner_ = stream;
        // The counts and the caller's value belong to one wrapped stream and start afresh with it;
        // the time-out and the read mode stay.
        readCount_ = writeCount_ = 0;
        user_ = -1;
        return 0;
      }
      case V5_SYNC_READ_COUNT:
        readCount_ = value;
        return 0;
      case V5_SYNC_WRITE_COUNT:
        writeCount_ = value;
        return 0;
      default:
        return V5_E_FAIL;
    }
  }

  V5Result GetOption(uint32_t option, intptr_t* value) override {
    if (!value) return V5_E_FAIL;
    switch (option) {
      case V5_SYNC_USER:
        if (user_ < 0) return V5_E_FAIL;
        *value = user_;
        return 0;
      case V5_SYNC_SINGLE_READ:
        *value = single_;
        return 0;
      case V5_SYNC_TIMEOUT:
        *value = timeout_;
        return 0;
      case V5_SYNC_STREAM:
        *value = reinterpret_cast<intptr_t>(inner_);
        return 0;
      case V5_SYNC_READ_COUNT:
        *value = readCount_;
        return 0;
      case V5_SYNC_WRITE_COUNT:
        *value = writeCount_;
        return 0;
      default:
        return V5_E_FAIL;
    }
  }

  V5Result Read(void* buffer, uint32_t count, uint32_t* read) override {
    if (read) *read = 0;
    if (!inner_) return V5_E_FAIL;
    if (single_) {
      uint32_t got = 0;
      V5Result r = inner_->Read(buffer, count, &got);
      // A count larger than the request is cut down, so neither the total nor the caller's count
      // exceeds the buffer.
      if (got > count) got = count;
      readCount_ += got;
      if (read) *read = got;
      return r;
    }
    if (count == 0) return 0;
    if (!buffer) return V5_E_FAIL;
    auto* bytes = static_cast<uint8_t*>(buffer);
    uint32_t total = 0;
    V5Result r = 0;
    // The idle clock starts with the call and restarts whenever bytes arrive, so a slow but steady
    // stream may take longer than the time-out in all.
    uint32_t last = os_->GetTime();
    while (total < count) {
      uint32_t got = 0;
      r = inner_->Read(bytes + total, count - total, &got);
      if (got > count - total) got = count - total;
      readCount_ += got;
      total += got;
      if (r < 0) break;
      uint32_t now = os_->GetTime();
      if (got) {
        last = now;
        continue;
      }
      intptr_t limit = timeout_ < 0 ? 0 : timeout_;
      // The unsigned difference survives a wrap of the clock: from 0xFFFFFFF0 to 0x10 is 32 ms. A
      // negative time-out acts as 0, which gives up at the first empty read after the clock has
      // moved.
      if (intptr_t(uint32_t(now - last)) > limit) {
        r = V5_E_TIMEOUT;
        break;
      }
      V5StreamIdleWait();
    }
    // Bytes that came before an error or time-out are still reported, so the count matters even
    // when the result is negative.
    if (read) *read = total;
    return r;
  }

  V5Result Write(const void* buffer, uint32_t count, uint32_t* written) override {
    if (written) *written = 0;
    if (!inner_) return V5_E_FAIL;
    uint32_t put = 0;
    V5Result r = inner_->Write(buffer, count, &put);
    // A partial write is not continued here; the caller sees the count and sends the rest.
    if (put > count) put = count;
    writeCount_ += put;
    if (written) *written = put;
    return r;
  }

  V5Result Seek(int32_t offset, uint32_t origin, uint32_t* position) override {
    if (!inner_) return V5_E_FAIL;
    return inner_->Seek(offset, origin, position);
  }

 private:
  // Owned: the reference from CreateSyncStream is released in the destructor.
  IVxOS* os_;
  IVxStream* inner_ = nullptr;
  intptr_t user_ = -1;
  intptr_t single_ = 0;
  intptr_t timeout_ = V5_SYNC_DEFAULT_TIMEOUT;
  intptr_t readCount_ = 0;
  intptr_t writeCount_ = 0;
};

V5Result CreateSyncStream(IUnknown* outer, IUnknown** out) {
  if (!out) return V5_E_FAIL;
  *out = nullptr;
  if (outer) return V5_E_NOAGGREGATION;
  IVxOS* os = nullptr;
  V5Result r = V5CreateInstance(CLSID_VxOS, nullptr, 0, IID_IVxOS, reinterpret_cast<void**>(&os));
  if (r < 0) return r;
  // The storage must come from V5HeapAlloc because the class is destroyed through V5HeapDestroy.
  // Until the constructor has run, nothing else owns the clock, so a failed allocation releases it
  // here.
  void* memory = V5HeapAlloc(sizeof(CVxSyncStream));
  if (!memory) {
    os->Release();
    return V5_E_OUTOFMEMORY;
  }
  *out = static_cast<IVxStreamExt*>(new (memory) CVxSyncStream(os));
  return 0;
}

const V5ClassEntry kSyncStreamClasses[] = {
    {&CLSID_VxSyncStream, 0, nullptr, 0, nullptr, CreateSyncStream, "Vexa - SyncStream",
     "Vexa.SyncStream.5.1", "Vexa.SyncStream", nullptr},
};

}  // namespace

V5Result V5SyncStreamGetClassObject(const V5GUID& classId, const V5GUID& iid, void** out) {
  return V5GetClassObjectFromTable(kSyncStreamClasses, classId, iid, out);
}

V5Result V5RegisterSyncStream(IVxCOM* registry) {
  return V5RegisterClassTable(kSyncStreamClasses, V5SyncStreamGetClassObject, registry);
}
