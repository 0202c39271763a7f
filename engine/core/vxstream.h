// Streams: one read/write/seek interface over a file the caller opened, a file the stream
// opens by name, and a block of memory that grows in 4 KB steps. Loaders and the chunked
// file layer read and write through it.
#pragma once
#include <cstdint>

#include "engine/core/vxfile.h"

enum : int32_t { vxSTREAM_FILE = 0, vxSTREAM_FILENAME = 1, vxSTREAM_MEMORY = 2 };
enum : int32_t {
  vxSTREAM_READ = 0,
  vxSTREAM_WRITE = 1,
  vxSTREAM_APPEND = 2,
  vxSTREAM_READWRITE = 3
};

constexpr uint32_t vxSTREAM_MEMORY_STEP = 4096;

// Memory handed to a memory stream at open, and handed back at close.
struct VxStreamMemory {
  void* data;
  uint32_t length;
};

struct VxStream {
  int32_t kind;
  int32_t access;
  char name[vxPATH_MAX];  // kind 1 only
  uint32_t position;      // memory: read/write position, bytes valid, bytes allocated
  uint32_t length;
  uint32_t capacity;
  uint8_t* data;
  bool ownsData;         // memory the stream allocated (a caller's block is never reallocated)
  VxFile* file;          // kinds 0 and 1
  int32_t filePosition;  // kinds 0 and 1: the position after the last transfer
};

int VxStreamSystemOpen();
int VxStreamSystemClose();

// kind 0: data is an open VxFile*; kind 1: data is a file name (access 0 reads through the
// search folders, 1 creates or truncates, 2 appends, 3 reads and writes); kind 2: data is a
// VxStreamMemory* (access 0 or 3 over the caller's block, 1 a new empty block, data may be
// null; 2 appends to the caller's block). Null on failure.
VxStream* VxStreamOpen(int32_t kind, int32_t access, void* data);
// Closes the file (kind 0 closes the caller's file too). A memory stream opened for anything
// but reading hands {data, position} to out when given (the caller then frees the data with
// VxMemFree when it is not its own block), else frees what the stream allocated. 1.
int VxStreamClose(VxStream* stream, VxStreamMemory* out);
// 1 when the read ran: files need every byte; memory copies what is left up to size and
// answers 1 even when fewer were left. 0 on a short file read or a stream not opened for
// reading.
int VxStreamRead(VxStream* stream, void* buffer, uint32_t size);
// 1 when every byte went (size 0 always); 0 for a stream opened for reading, a short file
// write, or memory that cannot grow.
int VxStreamWrite(VxStream* stream, const void* buffer, uint32_t size);
// Origin 0 start, 1 current, 2 end (end + offset, for files and memory alike); memory clamps
// the result to [0, length]. 1, or 0 on failure.
int VxStreamSeek(VxStream* stream, int32_t offset, int32_t origin);
int VxStreamTell(VxStream* stream, uint32_t* position);
// Copies the name (kind 1; empty for the others) into a vxPATH_MAX buffer; 1.
int VxStreamGetName(VxStream* stream, char* text);
