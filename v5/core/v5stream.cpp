/*
 * Works on streams only through Read, Write and Seek, so any implementation of IVxStream will do.
 * V5StreamFromString and V5StreamToString hand the caller an object or text to own. The copy and
 * the two hexadecimal loops share one shape: read a piece, write what it yields, and let EndResult
 * decide whether the last read was a normal end or a failure. These loops start at both streams'
 * current positions and never rewind.
 */
#include "v5/core/v5stream.h"

#include <cstring>

#include "v5/core/v5client.h"
#include "v5/core/v5text.h"

namespace {
// A read that delivered nothing ends a copy; only a real failure is passed on, not the end
// of the stream.
V5Result EndResult(V5Result readResult) {
  return (readResult < 0 && readResult != V5_E_ENDOFSTREAM) ? readResult : 0;
}

// Seeks to a position the signed offset of one seek cannot carry (2 GiB and beyond): from
// the start, then onwards from there.
V5Result SeekTo(IVxStream* stream, uint32_t position) {
  // The furthest one signed offset can go. Position 3,000,000,000 takes two seeks: 2,147,483,647
  // from the start, then 852,516,353 onwards.
  constexpr uint32_t kStep = INT32_MAX;
  uint32_t first = position < kStep ? position : kStep;
  V5Result r = stream->Seek(static_cast<int32_t>(first), V5_SEEK_SET, nullptr);
  for (uint32_t rest = position - first; r >= 0 && rest > 0;) {
    uint32_t step = rest < kStep ? rest : kStep;
    r = stream->Seek(static_cast<int32_t>(step), V5_SEEK_CUR, nullptr);
    rest -= step;
  }
  return r;
}
}  // namespace

V5Result V5StreamFromString(const char* text, IVxStream** out) {
  if (!out) return V5_E_FAIL;
  *out = nullptr;
  if (!text) return V5_E_FAIL;
  size_t len = std::strlen(text);
  if (len > UINT32_MAX) return V5_E_FAIL;
  IVxStream* stream = nullptr;
  V5Result r = V5CreateInstance(CLSID_VxMemoryStream, nullptr, 0, IID_IVxStream,
                                reinterpret_cast<void**>(&stream));
  if (r < 0) return r;
  r = stream->Write(text, static_cast<uint32_t>(len), nullptr);
  // The write leaves the position behind the text; without this seek the first read would find
  // nothing.
  if (r >= 0) r = stream->Seek(0, V5_SEEK_SET, nullptr);
  if (r < 0) {
    stream->Release();
    return r;
  }
  *out = stream;
  return 0;
}

V5Result V5StreamToString(IVxStream* stream, char** out) {
  if (!out) return V5_E_FAIL;
  *out = nullptr;
  if (!stream) return V5_E_FAIL;
  uint32_t position = 0, end = 0;
  V5Result r = stream->Seek(0, V5_SEEK_CUR, &position);
  if (r < 0) return r;
  // The size is learnt by moving to the end, so the position has to be restored before the read.
  r = stream->Seek(0, V5_SEEK_END, &end);
  if (r < 0) return r;
  r = SeekTo(stream, position);
  if (r < 0) return r;
  // A position beyond the end counts as length 0 and gives an empty text, not a wrapped huge
  // length.
  uint32_t length = end > position ? end - position : 0;
  auto* text = static_cast<char*>(V5MemoryAlloc(size_t(length) + 1));
  if (!text) return V5_E_OUTOFMEMORY;
  uint32_t got = 0;
  r = length ? stream->Read(text, length, &got) : 0;
  // Leave the position where it was.
  V5Result back = SeekTo(stream, position);
  if (r < 0 || back < 0) {
    V5MemoryFree(text);
    return r < 0 ? r : back;
  }
  // Ends the text at the bytes received, which may be fewer than the length measured.
  text[got] = '\0';
  *out = text;
  return 0;
}

V5Result V5StreamCopy(IVxStream* destination, IVxStream* source) {
  if (!destination || !source) return V5_E_FAIL;
  uint8_t piece[1024];
  for (;;) {
    uint32_t got = 0;
    V5Result r = source->Read(piece, sizeof piece, &got);
    // The count decides, not the result: bytes delivered along with an error are still copied.
    if (got == 0) return EndResult(r);
    V5Result w = destination->Write(piece, got, nullptr);
    if (w < 0) return w;
  }
}

V5Result V5HexEncodeStream(IVxStream* destination, IVxStream* source) {
  if (!destination || !source) return V5_E_FAIL;
  uint8_t piece[512];
  char text[2 * sizeof piece + 1];
  for (;;) {
    uint32_t got = 0;
    V5Result r = source->Read(piece, sizeof piece, &got);
    for (uint32_t i = 0; i < got; ++i) V5HexFromByte(piece[i], text + 2 * i);
    if (got) {
      V5Result w = destination->Write(text, 2 * got, nullptr);
      if (w < 0) return w;
    }
    // A failing result ends the loop even if it brought bytes, but only after those were written.
    if (r < 0 || got == 0) return EndResult(r);
  }
}

V5Result V5HexDecodeStream(IVxStream* destination, IVxStream* source) {
  if (!destination || !source) return V5_E_FAIL;
  for (;;) {
    char pair[2];
    uint32_t got = 0;
    V5Result r = source->Read(pair, 2, &got);
    // From "5A4" the first pair gives the byte 0x5A; the lone "4" is dropped without an error.
    if (r < 0 || got < 2) return EndResult(r);
    uint8_t byte = V5HexToByte(pair);
    V5Result w = destination->Write(&byte, 1, nullptr);
    if (w < 0) return w;
  }
}
