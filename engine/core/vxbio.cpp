/*
 * Keeps a registry of chunk callbacks and moves chunks between objects and streams through it. A
 * write asks the size callback for the payload length, puts out the header and then runs the write
 * callback; a read checks the header and hands the stream to the read callback. The callbacks sit
 * in three linked lists of pool records, one list per direction, so the system has to be open
 * before chunks can be registered, read or written. Where modules share an id, they have to
 * unregister newest first.
 */
#include "engine/core/vxbio.h"
#include "engine/core/vxcommon.h"

#include <cstring>

#include "engine/core/vxbytes.h"
#include "engine/core/vxmem.h"
#include "engine/core/vxstring.h"

namespace {

// The direction constants 0 to 2 index lists, and the records in them belong to pool. Closing
// resets everything here except progress, so an installed progress callback outlives a close and
// reopen.
struct Registry {
  int opened = 0;
  VxMemManager* pool = nullptr;
  VxBioCallback* lists[3] = {nullptr, nullptr, nullptr};
  VxBioProgressFunction progress = nullptr;
} g_bio;

VxMemManager* NewRegistryPool() {
  return VX_MEM_MANAGER_CREATE(sizeof(VxBioCallback), 12, "Memory manager for bin file callbacks");
}

// Reads exactly size bytes. A memory stream answers a short read with success, which would
// let a search run on for ever at its end; here it is a failure, and the stream is left at
// its end.
int ReadExact(VxStream* s, void* buffer, uint32_t size) {
  if (!s) return 0;
  // Testing position > length first keeps the unsigned subtraction from wrapping to a huge
  // remainder. With length 10 and position 8, a request for 4 bytes finds 2 left and fails.
  if (s->kind == vxSTREAM_MEMORY && (s->position > s->length || s->length - s->position < size)) {
    VxStreamSeek(s, 0, 2);
    return 0;
  }
  return VxStreamRead(s, buffer, size);
}

int ReadU32(VxStream* s, uint32_t* v) {
  uint8_t b[4];
  // Stored only once all four bytes have arrived, so a failed read leaves the caller's value
  // alone.
  if (!ReadExact(s, b, 4)) return 0;
  *v = VxLoadU32(b);
  return 1;
}

int WriteU32(VxStream* s, uint32_t v) { return VxStreamWriteU32(s, v); }

// Chunk 19: one word.
int32_t WordRead(void* target, void* object, void*) {
  return object && ReadU32(static_cast<VxStream*>(target), static_cast<uint32_t*>(object));
}
int32_t WordWrite(void* target, void* object, void*) {
  return object && WriteU32(static_cast<VxStream*>(target), *static_cast<uint32_t*>(object));
}
int32_t WordSize(void* target, void*, void*) {
  *static_cast<uint32_t*>(target) = 4;
  return 1;
}

// Chunk 17: the file header pair.
int32_t PairRead(void* target, void* object, void*) {
  auto* s = static_cast<VxStream*>(target);
  auto* w = static_cast<uint32_t*>(object);
  return w && ReadU32(s, &w[0]) && ReadU32(s, &w[1]);
}
int32_t PairWrite(void* target, void* object, void*) {
  auto* s = static_cast<VxStream*>(target);
  auto* w = static_cast<uint32_t*>(object);
  return w && WriteU32(s, w[0]) && WriteU32(s, w[1]);
}
int32_t PairSize(void* target, void*, void*) {
  *static_cast<uint32_t*>(target) = 8;
  return 1;
}

// Chunk 0: a raw 16-byte record.
int32_t RawRead(void* target, void* object, void*) {
  return object && ReadExact(static_cast<VxStream*>(target), object, 16);
}
int32_t RawWrite(void* target, void* object, void*) {
  return object && VxStreamWrite(static_cast<VxStream*>(target), object, 16);
}
int32_t RawSize(void* target, void*, void*) {
  *static_cast<uint32_t*>(target) = 16;
  return 1;
}

// Chunk 1: a matrix, four rows of three floats.
bool IsOne(float f) { return VxFloatBits(f) == VxFloatBits(1.0f); }

int32_t MatrixRead(void* target, void* object, void*) {
  auto* s = static_cast<VxStream*>(target);
  auto* m = static_cast<VxMatrix*>(object);
  if (!m) return 0;
  // The matrix is made a valid identity before the stream is touched, so a short read leaves
  // usable contents. The flags stay 0 until the rows are known, which is allowed: only a set bit
  // makes a promise.
  m->right = {1, 0, 0};
  m->up = {0, 1, 0};
  m->at = {0, 0, 1};
  m->pos = {0, 0, 0};
  m->flags = 0;
  m->changed = 1;
  m->reserved[0] = 0;
  m->reserved[1] = 255;
  uint8_t b[48];
  if (!ReadExact(s, b, sizeof b)) return 0;
  VxVector* rows[4] = {&m->right, &m->up, &m->at, &m->pos};
  for (int r = 0; r < 4; ++r) {
    rows[r]->x = VxLoadF32(b + r * 12);
    rows[r]->y = VxLoadF32(b + r * 12 + 4);
    rows[r]->z = VxLoadF32(b + r * 12 + 8);
  }
  // Both flags come from the values just read, as the file holds none. The comparison with 0 also
  // accepts -0, while a NaN leaves the bit clear.
  if (m->pos.x == 0 && m->pos.y == 0 && m->pos.z == 0) m->flags |= 2;
  // The test is exact: a diagonal of 0.999999 leaves the bit clear, and callers then do the full
  // rotation.
  if (IsOne(m->right.x) && m->right.y == 0 && m->right.z == 0 && m->up.x == 0 && IsOne(m->up.y) &&
      m->up.z == 0 && m->at.x == 0 && m->at.y == 0 && IsOne(m->at.z))
    m->flags |= 1;
  return 1;
}
int32_t MatrixWrite(void* target, void* object, void*) {
  auto* m = static_cast<const VxMatrix*>(object);
  if (!m) return 0;
  // Only the twelve floats are stored; flags, changed and reserved stay out of the file and are
  // set again by MatrixRead.
  uint8_t b[48];
  const VxVector* rows[4] = {&m->right, &m->up, &m->at, &m->pos};
  for (int r = 0; r < 4; ++r) {
    VxStoreF32(b + r * 12, rows[r]->x);
    VxStoreF32(b + r * 12 + 4, rows[r]->y);
    VxStoreF32(b + r * 12 + 8, rows[r]->z);
  }
  return VxStreamWrite(static_cast<VxStream*>(target), b, sizeof b);
}
int32_t MatrixSize(void* target, void*, void*) {
  *static_cast<uint32_t*>(target) = 48;
  return 1;
}

// Chunk 8: a string. The text length for writing, bounded by the argument when given.
uint32_t TextLength(const char* text, void* argument) {
  if (!argument) return uint32_t(std::strlen(text));
  uint32_t cap = *static_cast<uint32_t*>(argument);
  // The cap counts the terminator: with a cap of 5, "abcdefg" gives 4. strnlen looks at no more
  // than cap - 1 bytes, so a capped text needs no terminator within them.
  return cap ? uint32_t(strnlen(text, cap - 1)) : 0;
}

int32_t StringWrite(void* target, void* object, void* argument) {
  auto* s = static_cast<VxStream*>(target);
  const char* text = static_cast<const char*>(object);
  if (!text) return 0;
  uint32_t n = TextLength(text, argument);
  // The stored length is n + 1, so this limit keeps it at or below vxBIO_STRING_MAX_LENGTH, the
  // largest length StringRead accepts.
  if (n >= vxBIO_STRING_MAX_LENGTH) return 0;
  static const char kZero = 0;
  return WriteU32(s, n + 1) && WriteU32(s, vxBIO_TEXT_8BIT) && VxStreamWrite(s, text, n) &&
         VxStreamWrite(s, &kZero, 1);
}
int32_t StringSize(void* target, void* object, void* argument) {
  const char* text = static_cast<const char*>(object);
  if (!text) return 0;
  uint32_t n = TextLength(text, argument);
  // Refusal and length must match StringWrite exactly, because the header is written from this
  // result. The payload is two words, n characters and a terminator: "abc" gives 3 + 9 = 12, and a
  // chunk of 20 bytes.
  if (n >= vxBIO_STRING_MAX_LENGTH) return 0;
  *static_cast<uint32_t*>(target) = n + 9;
  return 1;
}
int32_t StringRead(void* target, void* object, void* argument) {
  auto* s = static_cast<VxStream*>(target);
  char* out = static_cast<char*>(object);
  uint32_t cap = argument ? *static_cast<uint32_t*>(argument) : vxBIO_STRING_DEFAULT_SIZE;
  // A destination of 0 bytes is refused here because out[0] is written further down whatever the
  // text length.
  if (!out || !cap) return 0;
  uint32_t length, encoding;
  if (!ReadU32(s, &length) || !ReadU32(s, &encoding)) return 0;
  // The length comes from the file: refuse what no text of ours can be, before the byte
  // count (doubled for UTF-16) is even formed.
  if (length > vxBIO_STRING_MAX_LENGTH) return 0;
  uint32_t count = encoding == vxBIO_TEXT_8BIT    ? length
                   : encoding == vxBIO_TEXT_UTF16 ? 2 * length
                                                  : 0;
  uint8_t* bytes = nullptr;
  if (count) {
    // The two spare bytes hold a terminator for either encoding: one 0 byte for 8-bit text, a
    // whole 0 unit for UTF-16.
    bytes = static_cast<uint8_t*>(MEM_ALLOCATE_TMP(count + 2, "BIO string chunk"));
    if (!bytes) return 0;
    if (!ReadExact(s, bytes, count)) {
      MemFreeTmp(bytes);
      return 0;
    }
    bytes[count] = bytes[count + 1] = 0;
  }
  std::memset(out, 0, length < cap ? length : cap);
  // Needed for a stored length of 0, where the memset above clears nothing.
  out[0] = 0;
  if (encoding == vxBIO_TEXT_8BIT) {
    VxStringCopyN(out, reinterpret_cast<const char*>(bytes), cap);
  } else if (encoding == vxBIO_TEXT_UTF16 && bytes) {
    // Little-endian units, put together in place; the text ends at its first 0 unit (the
    // buffer carries one more).
    for (uint32_t i = 0; i <= length; ++i) {
      char16_t c = char16_t(VxLoadU16(bytes + 2 * i));
      std::memcpy(bytes + 2 * i, &c, 2);
    }
    VxStringWideToMulti(reinterpret_cast<const char16_t*>(bytes), out, cap);
  }
  if (bytes) MemFreeTmp(bytes);
  return 1;
}

struct BaseChunk {
  uint32_t id;
  VxBioFunction size, write, read;
};
const BaseChunk kBaseChunks[] = {
    {vxCHUNK_STRING, StringSize, StringWrite, StringRead},
    {vxCHUNK_MATRIX, MatrixSize, MatrixWrite, MatrixRead},
    {vxCHUNK_RAW16, RawSize, RawWrite, RawRead},
    {vxCHUNK_HEADER, PairSize, PairWrite, PairRead},
    {vxCHUNK_WORD, WordSize, WordWrite, WordRead},
};

// Guards the index into g_bio.lists, which has just three entries.
bool ValidDirection(int32_t d) { return d >= vxBIO_READ && d <= vxBIO_SIZE; }

}  // namespace

int VxBioSystemOpen() {
  if (g_bio.opened) return 1;
  g_bio.pool = NewRegistryPool();
  if (!g_bio.pool) return 0;
  // Must be set before the loop, since VxBioRegisterChunk refuses to work on a closed registry.
  // Opens are not counted: a second one returns 1 at once, and a single close ends them all.
  g_bio.opened = 1;
  for (const BaseChunk& c : kBaseChunks) {
    if (!VxBioRegisterChunk(vxBIO_SIZE, c.id, c.size) ||
        !VxBioRegisterChunk(vxBIO_WRITE, c.id, c.write) ||
        !VxBioRegisterChunk(vxBIO_READ, c.id, c.read)) {
      // Closing also undoes a half-finished registration; for the chunks not yet registered,
      // VxBioUnregisterChunk finds no record and returns 0.
      VxBioSystemClose();
      return 0;
    }
  }
  return 1;
}

int VxBioSystemClose() {
  if (!g_bio.opened) return 1;
  for (const BaseChunk& c : kBaseChunks) {
    VxBioUnregisterChunk(vxBIO_SIZE, c.id, c.size);
    VxBioUnregisterChunk(vxBIO_WRITE, c.id, c.write);
    VxBioUnregisterChunk(vxBIO_READ, c.id, c.read);
  }
  // Records other modules left behind go with the pool.
  VxMemManagerDestroy(g_bio.pool);
  // The lists point into the destroyed pool, so they are cleared along with it. The pool pointer
  // has to be read after the loop above, because each unregistration may have swapped the pool in
  // Compact.
  g_bio.pool = nullptr;
  for (auto& l : g_bio.lists) l = nullptr;
  g_bio.opened = 0;
  return 1;
}

int VxBioRegisterChunk(int32_t direction, uint32_t id, VxBioFunction function) {
  if (!g_bio.opened || !ValidDirection(direction) || !function) return 0;
  auto* r = static_cast<VxBioCallback*>(VxMemManagerAllocate(g_bio.pool));
  if (!r) return 0;
  // New records go to the head and duplicates of an id are accepted. The search runs from the
  // head, so a new record hides older ones of its id until it is removed.
  VxBioCallback*& head = g_bio.lists[direction];
  r->function = function;
  r->id = id;
  r->prev = nullptr;
  r->next = head;
  if (head) head->prev = r;
  head = r;
  return 1;
}

namespace {

// A pool keeps its blocks until it goes, so the registry moves its records into a new pool
// once they fit in fewer blocks: the blocks the modules' registrations added while they were
// open are given back when they close. Without room for the new pool nothing moves.
void Compact() {
  VxMemManager* old = g_bio.pool;
  uint32_t per = old->elementsPerBlock;
  // The division rounds up to the blocks the remaining records need. With 12 per block, 2 blocks
  // and 12 records left, (12 + 11) / 12 = 1 is below 2 and the records move; with 13 left it is 2
  // and they stay.
  if (old->blockCount <= 1 || (old->allocated + per - 1) / per >= old->blockCount) return;
  VxMemManager* fresh = NewRegistryPool();
  if (!fresh) return;
  VxBioCallback* lists[3] = {};
  for (int d = 0; d < 3; ++d) {
    VxBioCallback* tail = nullptr;
    // Appending at the tail keeps the order, and with it which record of an id is found first. The
    // old lists are only read here, so a failed allocation can drop the new pool and leave the
    // registry as it was.
    for (VxBioCallback* r = g_bio.lists[d]; r; r = r->next) {
      auto* c = static_cast<VxBioCallback*>(VxMemManagerAllocate(fresh));
      if (!c) {
        VxMemManagerDestroy(fresh);
        return;
      }
      *c = VxBioCallback{nullptr, tail, r->function, r->id};
      (tail ? tail->next : lists[d]) = c;
      tail = c;
    }
  }
  for (int d = 0; d < 3; ++d) g_bio.lists[d] = lists[d];
  g_bio.pool = fresh;
  VxMemManagerDestroy(old);
}

}  // namespace

int VxBioUnregisterChunk(int32_t direction, uint32_t id, VxBioFunction function) {
  VxBioCallback* r = VxBioFindCallback(direction, id);
  // Only the first record of an id is considered. If a newer one with another function hides the
  // caller's record, nothing is removed and the result is 0.
  if (!r || r->function != function) return 0;
  if (r->prev)
    r->prev->next = r->next;
  else
    g_bio.lists[direction] = r->next;
  if (r->next) r->next->prev = r->prev;
  VxMemManagerFree(g_bio.pool, r);
  // This may move all records, so a pointer obtained from VxBioFindCallback must not be kept
  // across an unregistration.
  Compact();
  return 1;
}

VxBioCallback* VxBioFindCallback(int32_t direction, uint32_t id) {
  if (!g_bio.opened || !ValidDirection(direction)) return nullptr;
  for (VxBioCallback* r = g_bio.lists[direction]; r; r = r->next)
    if (r->id == id) return r;
  return nullptr;
}

int VxBioReadLong(VxStream* stream, uint32_t* word) { return word && ReadU32(stream, word); }
int VxBioReadChunkId(VxStream* stream, uint32_t* id) { return id && ReadU32(stream, id); }

int VxBioWriteChunkHeader(VxStream* stream, uint32_t id, uint32_t size) {
  uint8_t b[8];
  VxStoreU32(b, id);
  VxStoreU32(b + 4, size);
  return VxStreamWrite(stream, b, 8);
}

int VxBioSkipChunk(VxStream* stream) {
  uint32_t size;
  if (!ReadU32(stream, &size)) return 0;
  // A size below the header would move backwards (and a search would never end).
  if (size < vxBIO_HEADER_SIZE || size - 8 > 0x7FFFFFFFu) return 0;
  uint32_t payload = size - 8;
  // The size word was just read, so position is not past length and the subtraction cannot wrap.
  // Only memory streams are measured here; for other kinds the seek decides.
  if (stream->kind == vxSTREAM_MEMORY && stream->length - stream->position < payload) {
    VxStreamSeek(stream, 0, 2);
    return 0;
  }
  return VxStreamSeek(stream, int32_t(payload), 1);
}

int VxBioFindChunk(VxStream* stream, uint32_t id) {
  for (;;) {
    uint32_t found;
    if (!ReadU32(stream, &found)) return 0;
    // Steps back over the id so that VxBioReadChunk can read the whole header. Other chunks are
    // skipped with their payload, so nested chunks are not found, and each skip moves at least 8
    // bytes on.
    if (found == id) return VxStreamSeek(stream, -4, 1);
    if (!VxBioSkipChunk(stream)) return 0;
  }
}

int VxBioReadChunk(VxStream* stream, uint32_t id, void* object, void* argument) {
  // Looked up before anything is read: without a reader for the id, the stream does not move.
  VxBioCallback* r = VxBioFindCallback(vxBIO_READ, id);
  if (!r) return 0;
  uint32_t headerId, size;
  if (!ReadU32(stream, &headerId) || !ReadU32(stream, &size)) return 0;
  if (headerId != id || size < vxBIO_HEADER_SIZE) return 0;
  // The reader is not told the size and the stream is not aligned to the chunk's end afterwards,
  // so the callback itself must consume the whole payload.
  return r->function(stream, object, argument) > 0 ? 1 : 0;
}

int VxBioGetChunkSize(uint32_t* size, uint32_t id, void* object, void* argument) {
  VxBioCallback* r = VxBioFindCallback(vxBIO_SIZE, id);
  if (!r || !size) return 0;
  uint32_t payload = 0;
  if (!r->function(&payload, object, argument)) return 0;
  // A payload above 0xFFFFFFF7 would wrap when the 8 header bytes are added.
  if (payload > 0xFFFFFFFFu - 8) return 0;
  *size = payload + 8;
  return 1;
}

int VxBioWriteChunk(VxStream* stream, uint32_t id, void* object, void* argument) {
  uint32_t size;
  if (!VxBioGetChunkSize(&size, id, object, argument)) return 0;
  // The header goes out before the payload and is not patched later, so the write callback must
  // produce exactly the bytes its size callback announced.
  if (!VxBioWriteChunkHeader(stream, id, size)) return 0;
  VxBioCallback* w = VxBioFindCallback(vxBIO_WRITE, id);
  if (!w) return 0;
  return w->function(stream, object, argument) ? 1 : 0;
}

int VxBioSetProgressCallback(VxBioProgressFunction function) {
  g_bio.progress = function;
  return 1;
}

int VxBioGetProgressCallback(VxBioProgressFunction* function) {
  if (function) *function = g_bio.progress;
  return 1;
}

void VxBioProgress() {
  if (g_bio.progress) g_bio.progress();
}

int VxBioReadString(VxStream* stream, char* text, uint32_t size) {
  // The reader gets the address of the local size, which is enough because it is used only during
  // this call.
  return VxBioReadChunk(stream, vxCHUNK_STRING, text, &size);
}

int VxBioWriteString(VxStream* stream, const char* text) {
  return VxBioWriteChunk(stream, vxCHUNK_STRING, const_cast<char*>(text), nullptr);
}
