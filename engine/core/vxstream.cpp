/*
 * Gives files and memory blocks one read, write, seek and tell interface, with the stream objects
 * taken from one pool. VxStreamSystemOpen has to run first, since without the pool VxStreamOpen
 * answers null and VxStreamClose answers 0. Calls branch on the stream's kind: file streams pass
 * the request to the VxFile functions, memory streams copy bytes at their own position. Memory
 * keeps position <= length <= capacity, which the size arithmetic relies on, and writes get their
 * room from Grow.
 */
#include "engine/core/vxstream.h"

#include <cstring>

#include "engine/core/vxcommon.h"
#include "engine/core/vxmem.h"

namespace {

VxMemManager* g_pool = nullptr;

bool IsFile(const VxStream* s) { return s->kind == vxSTREAM_FILE || s->kind == vxSTREAM_FILENAME; }

bool Readable(const VxStream* s) {
  return s->access == vxSTREAM_READ || s->access == vxSTREAM_READWRITE;
}

// A failed tell keeps the last known position instead of storing a negative one.
void NoteFilePosition(VxStream* s) {
  int32_t p = VxFileTell(s->file);
  if (p >= 0) s->filePosition = p;
}

// Makes room for size bytes at the position.
bool Grow(VxStream* s, uint32_t size) {
  if (s->capacity - s->position >= size) return true;
  // The missing bytes are rounded up to whole steps: at position 4000 of a 4096 byte block, a 200
  // byte write lacks 104, so the capacity becomes 8192. The sums are 64-bit so that a total past
  // UINT32_MAX is refused instead of wrapping.
  uint64_t need = uint64_t(s->position) + size - s->capacity;
  uint64_t step = (need + vxSTREAM_MEMORY_STEP - 1) / vxSTREAM_MEMORY_STEP * vxSTREAM_MEMORY_STEP;
  uint64_t capacity = s->capacity + step;
  if (capacity > UINT32_MAX) return false;
  void* grown;
  if (s->ownsData || !s->data) {
    grown =
        VxMemReallocate(s->data, uint32_t(capacity), "VxStream memory data", __FILE__, __LINE__);
  } else {
    // The caller's block stays the caller's: continue in a copy of our own.
    grown = VX_MEM_ALLOCATE(uint32_t(capacity), "VxStream memory data");
    if (grown) memcpy(grown, s->data, s->length);
  }
  if (!grown) return false;
  s->data = static_cast<uint8_t*>(grown);
  s->capacity = uint32_t(capacity);
  s->ownsData = true;
  return true;
}

}  // namespace

int VxStreamSystemOpen() {
  if (g_pool) return 1;
  g_pool = VX_MEM_MANAGER_CREATE(sizeof(VxStream), 6, "VxStream mem man");
  return g_pool ? 1 : 0;
}

int VxStreamSystemClose() {
  if (!g_pool) return 1;
  VxMemManagerDestroy(g_pool);
  g_pool = nullptr;
  return 1;
}

VxStream* VxStreamOpen(int32_t kind, int32_t access, void* data) {
  if (!g_pool || kind < vxSTREAM_FILE || kind > vxSTREAM_MEMORY || access < vxSTREAM_READ ||
      access > vxSTREAM_READWRITE)
    return nullptr;
  if (!data && !(kind == vxSTREAM_MEMORY && access == vxSTREAM_WRITE)) return nullptr;
  // The name is copied with strcpy into a field of vxPATH_MAX bytes, terminator included, so a
  // longer one is refused before a stream is taken.
  if (kind == vxSTREAM_FILENAME && strlen(static_cast<const char*>(data)) >= size_t(vxPATH_MAX))
    return nullptr;
  auto* s = static_cast<VxStream*>(VxMemManagerAllocate(g_pool));
  if (!s) return nullptr;
  memset(s, 0, sizeof *s);
  s->kind = kind;
  s->access = access;
  switch (kind) {
    case vxSTREAM_FILE:
      s->file = static_cast<VxFile*>(data);
      NoteFilePosition(s);
      break;
    case vxSTREAM_FILENAME: {
      const char* name = static_cast<const char*>(data);
      if (access == vxSTREAM_READ)
        s->file = VxFileOpen(name, vxFILE_READ);
      else if (access == vxSTREAM_WRITE)
        s->file = VxFileCreate(name);
      else
        s->file = VxFileOpen(name, vxFILE_READWRITE);
      if (!s->file) {
        VxMemManagerFree(g_pool, s);
        return nullptr;
      }
      if (access == vxSTREAM_APPEND) VxFileSeek(s->file, 0, 2);
      strcpy(s->name, name);
      NoteFilePosition(s);
      break;
    }
    default: {
      if (access == vxSTREAM_WRITE) break;  // empty, no memory yet
      const auto* m = static_cast<const VxStreamMemory*>(data);
      if (!m->data && m->length) {
        VxMemManagerFree(g_pool, s);
        return nullptr;
      }
      s->data = static_cast<uint8_t*>(m->data);
      // Capacity equals length, so an append has no spare room: its first write moves to an owned
      // copy and the caller's block is not written.
      s->length = s->capacity = m->length;
      s->position = (access == vxSTREAM_APPEND) ? m->length : 0;
      break;
    }
  }
  return s;
}

int VxStreamClose(VxStream* s, VxStreamMemory* out) {
  if (!s || !g_pool) return 0;
  if (IsFile(s)) {
    VxFileClose(s->file);
  } else if (s->access != vxSTREAM_READ) {
    // The position, not the length, is handed back: after writing 100 bytes and seeking to 40, out
    // gets 40. The block is not freed here, even when the stream allocated it.
    if (out) {
      out->data = s->data;
      out->length = s->position;
    } else if (s->ownsData) {
      VxMemFree(s->data);
    }
  } else if (s->ownsData) {
    VxMemFree(s->data);
  }
  VxMemManagerFree(g_pool, s);
  return 1;
}

int VxStreamRead(VxStream* s, void* buffer, uint32_t size) {
  if (!s || !Readable(s)) return 0;
  if (size == 0) return 1;
  if (!buffer) return 0;
  if (IsFile(s)) {
    int ok = VxFileRead(s->file, buffer, size) == size;
    NoteFilePosition(s);
    return ok;
  }
  // Cannot wrap, as position stays at or below length; at the end n is 0 and the read still
  // succeeds.
  uint32_t n = s->length - s->position;
  if (n > size) n = size;
  if (n) memcpy(buffer, s->data + s->position, n);
  s->position += n;
  return 1;
}

int VxStreamWrite(VxStream* s, const void* buffer, uint32_t size) {
  if (!s) return 0;
  if (size == 0) return 1;
  if (s->access == vxSTREAM_READ || !buffer) return 0;
  if (IsFile(s)) {
    int ok = VxFileWrite(s->file, buffer, size) == size;
    NoteFilePosition(s);
    return ok;
  }
  if (!Grow(s, size)) return 0;
  memcpy(s->data + s->position, buffer, size);
  s->position += size;
  // Overwriting inside the data leaves the length alone; a write past the end extends it.
  if (s->position > s->length) s->length = s->position;
  return 1;
}

int VxStreamSeek(VxStream* s, int32_t offset, int32_t origin) {
  if (!s) return 0;
  if (offset == 0 && origin == 1) return 1;
  if (origin < 0 || origin > 2) return 0;
  if (IsFile(s)) {
    int32_t p = VxFileSeek(s->file, offset, origin);
    if (p < 0) return 0;
    s->filePosition = p;
    return 1;
  }
  // 64-bit sums keep a large offset from overflowing before the clamp: with length 100, offset 20
  // from the end gives 120 and lands on 100.
  int64_t base = origin == 0 ? 0 : origin == 1 ? int64_t(s->position) : int64_t(s->length);
  int64_t target = base + offset;
  if (target < 0) target = 0;
  if (target > s->length) target = s->length;
  s->position = uint32_t(target);
  return 1;
}

int VxStreamTell(VxStream* s, uint32_t* position) {
  if (!s || !position) return 0;
  if (IsFile(s)) {
    int32_t p = VxFileTell(s->file);
    if (p < 0) return 0;
    *position = uint32_t(p);
    return 1;
  }
  *position = s->position;
  return 1;
}

int VxStreamGetName(VxStream* s, char* text) {
  if (!s || !text) return 0;
  strcpy(text, s->name);
  return 1;
}
