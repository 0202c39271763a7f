// In-memory streams: the memory stream (a growable byte array with a position, used to turn
// text into a stream and back and to code images in memory) and the FIFO stream (a
// first-in first-out ring with an optional size limit, controlled through IVxFifoStream).
// Both keep their bytes in a V5ByteBuffer from the module memory object.
#pragma once
#include <cstdint>

#include "v5/core/v5stream.h"

// Data and capacity, both 0 when empty. Failed allocations leave the buffer as it was.
struct V5ByteBuffer {
  uint8_t* data = nullptr;
  uint32_t capacity = 0;
};
void V5ByteBufferClear(V5ByteBuffer* buffer);
V5Result V5ByteBufferSetCapacity(V5ByteBuffer* buffer, uint32_t capacity);  // drops the content
V5Result V5ByteBufferResize(V5ByteBuffer* buffer, uint32_t capacity);       // keeps the content

struct IVxFifoStream : IUnknown {
  virtual uint32_t GetCount() = 0;  // bytes stored
  virtual V5Result Clear() = 0;
  // 0 means no limit; with a limit the FIFO holds at most limit - 1 bytes (its ring, which
  // always keeps one byte free, may then grow to limit bytes).
  virtual V5Result SetLimit(uint32_t bytes) = 0;
  virtual uint32_t GetLimit() = 0;

 protected:
  ~IVxFifoStream() = default;
};

// Bytes a FIFO ring grows by beyond what a write needs.
constexpr uint32_t V5_FIFO_GROWTH = 100;

// Units "FifoStream" and "MemoryStream".
V5Result V5RegisterFifoStream(IVxCOM* registry);
V5Result V5FifoStreamGetClassObject(const V5GUID& classId, const V5GUID& iid, void** out);
V5Result V5RegisterMemoryStream(IVxCOM* registry);
V5Result V5MemoryStreamGetClassObject(const V5GUID& classId, const V5GUID& iid, void** out);
