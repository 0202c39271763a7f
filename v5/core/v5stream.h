// The byte-stream interface of the component platform (IVxStream: read, write, seek) and the
// client helpers over streams: text to and from a memory stream, copying, and hexadecimal
// encoding and decoding.
#pragma once
#include <cstdint>

#include "v5/core/v5com.h"

// Seek origins.
constexpr uint32_t V5_SEEK_SET = 1;
constexpr uint32_t V5_SEEK_CUR = 2;
constexpr uint32_t V5_SEEK_END = 3;

struct IVxStream : IUnknown {
  // 0 when all count bytes were read; *read (when given) says how many were.
  virtual V5Result Read(void* buffer, uint32_t count, uint32_t* read) = 0;
  // 0 when all count bytes were written.
  virtual V5Result Write(const void* buffer, uint32_t count, uint32_t* written) = 0;
  virtual V5Result Seek(int32_t offset, uint32_t origin, uint32_t* position) = 0;

 protected:
  ~IVxStream() = default;
};

// A new memory stream holding the text (without its terminator), positioned at the start.
V5Result V5StreamFromString(const char* text, IVxStream** out);
// Reads from the position to the end into a new terminated text from the module memory
// object (free it with V5MemoryFree); the position is left where it was.
V5Result V5StreamToString(IVxStream* stream, char** out);
// Copies in pieces of up to 1024 bytes until a read delivers nothing.
V5Result V5StreamCopy(IVxStream* destination, IVxStream* source);
// Each byte read becomes two upper-case hexadecimal digits; decoding turns pairs of digits
// (either case) back into bytes and stops at a lone last character.
V5Result V5HexEncodeStream(IVxStream* destination, IVxStream* source);
V5Result V5HexDecodeStream(IVxStream* destination, IVxStream* source);
