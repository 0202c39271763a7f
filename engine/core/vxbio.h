// Chunked binary files. A chunk is a 32-bit id, a 32-bit size that counts the 8 header
// bytes, and a payload that may nest further chunks. Each id has read, write and size
// callbacks registered by the module that owns the record; the newest registration of an id
// wins. This module also owns the base chunks the others nest: the file header, words,
// matrices, strings and the raw 16-byte record.
#pragma once
#include <cstdint>

#include "engine/core/vxalgebra.h"
#include "engine/core/vxstream.h"

enum : int32_t { vxBIO_READ = 0, vxBIO_WRITE = 1, vxBIO_SIZE = 2 };

enum : uint32_t {
  vxCHUNK_RAW16 = 0,      // 16 raw bytes; later modules give them meaning
  vxCHUNK_MATRIX = 1,     // four rows of three floats
  vxCHUNK_STRING = 8,     // length, encoding, characters
  vxCHUNK_USERDATA = 16,  // registered by the user-data module
  vxCHUNK_HEADER = 17,    // two words: "WRLD" and the version 1.0
  vxCHUNK_TABLE = 18,     // one table of a table set (no reader of our own)
  vxCHUNK_WORD = 19,      // one word
};

constexpr uint32_t vxBIO_HEADER_SIZE = 8;
constexpr uint32_t vxBIO_FILE_MAGIC = 0x444C5257;  // "WRLD"
constexpr float vxBIO_FILE_VERSION = 1.0f;
constexpr uint32_t vxBIO_STRING_DEFAULT_SIZE = 64;     // destination size when none is given
constexpr uint32_t vxBIO_STRING_MAX_LENGTH = 0x10000;  // longer strings are refused

enum : uint32_t { vxBIO_TEXT_8BIT = 1, vxBIO_TEXT_UTF16 = 2 };

// One callback shape for the three directions: target is the VxStream* for read and write,
// and a uint32_t* receiving the payload size for size. Read: > 0 is success; write and size:
// non-zero is success. Object and argument belong to the chunk's owner.
using VxBioFunction = int32_t (*)(void* target, void* object, void* argument);
using VxBioProgressFunction = void (*)();

struct VxBioCallback {
  VxBioCallback* next;
  VxBioCallback* prev;
  VxBioFunction function;
  uint32_t id;
};

int VxBioSystemOpen();
int VxBioSystemClose();

// 1, or 0 when the registry is closed, the direction unknown or the pool exhausted.
int VxBioRegisterChunk(int32_t direction, uint32_t id, VxBioFunction function);
// Removes the first record of the direction with the id when its function is the one given.
int VxBioUnregisterChunk(int32_t direction, uint32_t id, VxBioFunction function);
VxBioCallback* VxBioFindCallback(int32_t direction, uint32_t id);

// One 32-bit word; 0 at the end of the stream (memory streams included).
int VxBioReadLong(VxStream* stream, uint32_t* word);
int VxBioReadChunkId(VxStream* stream, uint32_t* id);
int VxBioWriteChunkHeader(VxStream* stream, uint32_t id, uint32_t size);
// After an id was read: reads the size and moves to the next chunk. 0 for a size below 8 or
// a chunk that runs past the end of a memory stream.
int VxBioSkipChunk(VxStream* stream);
// Searches forward at the current nesting level; 1 with the stream at the chunk's header,
// 0 when the stream ends first or a chunk on the way is malformed.
int VxBioFindChunk(VxStream* stream, uint32_t id);
// Reads the chunk at the current position with the id's reader; 1 or 0. A header of another
// id is consumed.
int VxBioReadChunk(VxStream* stream, uint32_t id, void* object, void* argument);
// Full size of the chunk the object would make (payload + 8); 1 or 0.
int VxBioGetChunkSize(uint32_t* size, uint32_t id, void* object, void* argument);
int VxBioWriteChunk(VxStream* stream, uint32_t id, void* object, void* argument);

int VxBioSetProgressCallback(VxBioProgressFunction function);
int VxBioGetProgressCallback(VxBioProgressFunction* function);
// Calls the progress callback when one is installed.
void VxBioProgress();

// Base chunk objects and arguments:
//   17 header: uint32_t[2] (the magic word and the float bits of the version);
//   19 word:   uint32_t;
//   1 matrix:  VxMatrix (flags recomputed on read);
//   0 raw:     uint8_t[16];
//   8 string:  char*; the argument, when given, points to a uint32_t holding the size of the
//              destination (read) or the most bytes the text may take with its terminator
//              (write and size); without one the size is vxBIO_STRING_DEFAULT_SIZE for reads
//              and the text's own length for writes. Reads clip to the destination.
// Convenience forms of the string chunk with an explicit destination size.
int VxBioReadString(VxStream* stream, char* text, uint32_t size);
int VxBioWriteString(VxStream* stream, const char* text);
