/*
 * Reads, writes and seeks in files that live either on disk or in a mounted archive, behind one
 * kind of record. Opening decides which source serves the name, and the later calls branch on
 * that. A disk file opened for reading can also borrow one of two read windows, taken from the
 * last-in first-out temporary stack; without one it goes straight to the platform. While a window
 * is held the reader's place is windowStart + offset, not the position of the platform handle.
 * Closing the buffers uses the records of files still open, so it has to come before the record
 * pool is destroyed.
 */
#include "engine/core/vxlowfile.h"

#include <cstring>
#include <string>
#include <vector>

#include "engine/core/vxcommon.h"
#include "engine/core/vxmem.h"
#include "engine/core/vxpath.h"
#include "engine/core/vxzip.h"

constexpr uint32_t kBufferSize = 0x10000;
constexpr int kSlotCount = 2;
constexpr uint32_t kKnownAttributes = plat::kFileAttrReadOnly | plat::kFileAttrHidden |
                                      plat::kFileAttrSystem | plat::kFileAttrFolder |
                                      plat::kFileAttrArchive | plat::kFileAttrNormal |
                                      plat::kFileAttrTemporary;

struct VxLowFile {
  plat::File* handle;  // exactly one of handle and entry is set
  VxZipFile* entry;
  int slot;             // read-buffer slot, -1 when unbuffered
  int64_t windowStart;  // file offset of the buffer
  uint32_t offset;      // read offset within the window
  int64_t size;         // file size taken at attach (buffered files are read-only)
};

namespace {

struct Slot {
  uint8_t* buffer;  // kept while free when the stack cannot take it back yet
  uint32_t valid;
  bool inUse;
  VxLowFile* owner;
};

VxMemManager* g_pool = nullptr;  // the low-file records, while the module is open

// The read buffers' state in one record: their close puts it back.
struct BufferState {
  bool enabled = false;
  Slot slots[kSlotCount] = {};
};
BufferState g_buf;

bool OnTopOfTmpStack(const void* p) {
  const MemTempArray* s = VxMemTmpGetState();
  return s && s->count > 0 && s->entries[s->count - 1].address == p;
}

// The stack is last-in first-out: a buffer freed out of order stays with its slot until the
// blocks above it have gone, then goes back. Nothing is ever refused or left jammed.
void ReleaseFreeBuffers() {
  bool changed = true;
  // Freeing one buffer can uncover the other, hence the repeat. With slot 1's buffer stacked above
  // slot 0's, a free slot 0 has to wait until slot 1 is free; the first pass then frees 1 and the
  // second frees 0.
  while (changed) {
    changed = false;
    for (Slot& s : g_buf.slots) {
      if (!s.inUse && s.buffer && OnTopOfTmpStack(s.buffer)) {
        MemFreeTmp(s.buffer);
        s.buffer = nullptr;
        changed = true;
      }
    }
  }
}

// Loads the window that starts at start (empty at or beyond the end).
bool VxLfBufFill(VxLowFile* f, int64_t start) {
  Slot& s = g_buf.slots[f->slot];
  // The position is set and the window emptied before anything can fail, so after a failed read
  // the next one tries the same place again.
  f->windowStart = start;
  f->offset = 0;
  s.valid = 0;
  if (start >= f->size) return true;
  if (plat::FileSeek(f->handle, start, plat::SeekOrigin::kBegin) < 0) return false;
  uint32_t count = 0;
  if (!plat::FileRead(f->handle, s.buffer, kBufferSize, &count)) return false;
  s.valid = count;
  return true;
}

void VxLfBufDetach(VxLowFile* f) {
  if (f->slot < 0) return;
  Slot& s = g_buf.slots[f->slot];
  s.inUse = false;
  s.owner = nullptr;
  s.valid = 0;
  f->slot = -1;
  ReleaseFreeBuffers();
}

// Gives the file a window if it can. With buffering off, both slots taken or no temporary memory,
// the file keeps slot -1 and works directly on its handle.
void VxLfBufAttach(VxLowFile* f) {
  if (!g_buf.enabled || !f->handle) return;
  int index = -1;
  for (int i = 0; i < kSlotCount && index < 0; ++i)
    if (!g_buf.slots[i].inUse) index = i;
  if (index < 0) return;
  Slot& s = g_buf.slots[index];
  if (!s.buffer)
    s.buffer = static_cast<uint8_t*>(MEM_ALLOCATE_TMP(kBufferSize, "Temp file buffer"));
  if (!s.buffer) return;
  s.inUse = true;
  s.owner = f;
  f->slot = index;
  f->size = plat::FileGetSize(f->handle);
  if (f->size < 0 || !VxLfBufFill(f, 0)) {
    VxLfBufDetach(f);
    // The fill may have moved the handle, and unbuffered reading starts from wherever it stands.
    plat::FileSeek(f->handle, 0, plat::SeekOrigin::kBegin);
  }
}

int VxLfBufRead(VxLowFile* f, void* buffer, uint32_t size, uint32_t* count) {
  Slot& s = g_buf.slots[f->slot];
  uint32_t done = 0;
  while (done < size) {
    if (f->offset >= s.valid) {
      if (!VxLfBufFill(f, f->windowStart + s.valid)) {
        *count = done;
        return 0;
      }
      // An empty window means the end of the file, and the read succeeds with a short count.
      // Asking for 80000 bytes of a 70000-byte file copies 65536, then 4464, and stops here with
      // 70000.
      if (s.valid == 0) break;
    }
    uint32_t n = s.valid - f->offset;
    if (n > size - done) n = size - done;
    memcpy(static_cast<uint8_t*>(buffer) + done, s.buffer + f->offset, n);
    f->offset += n;
    done += n;
  }
  *count = done;
  return 1;
}

int64_t VxLfBufSeek(VxLowFile* f, int64_t offset, int32_t origin) {
  const Slot& s = g_buf.slots[f->slot];
  int64_t target;
  switch (origin) {
    case 0:
      target = offset;
      break;
    case 1:
      target = f->windowStart + f->offset + offset;
      break;
    case 2:
      target = f->size + offset;
      break;  // like the platform seek: from the end forwards
    default:
      return -1;
  }
  if (target < 0) return -1;
  // The window's end counts as inside: offset then equals valid, and the next read loads the
  // following window. A target past the end of the file is accepted and gives an empty window.
  if (target >= f->windowStart && target <= f->windowStart + s.valid) {
    f->offset = uint32_t(target - f->windowStart);
    return target;
  }
  return VxLfBufFill(f, target) ? target : -1;
}

bool ValidDisposition(int32_t d) {
  return d >= int32_t(plat::FileCreation::kCreateNew) &&
         d <= int32_t(plat::FileCreation::kTruncateExisting);
}

}  // namespace

int VxLowFileSystemOpen() {
  if (g_pool) return 1;
  g_pool = VX_MEM_MANAGER_CREATE(sizeof(VxLowFile), 2, "Low file structures");
  return g_pool ? 1 : 0;
}

// Files are to be closed first: once the pool is gone, VxLowFileClose returns 0 without closing
// the handle.
int VxLowFileSystemClose() {
  if (!g_pool) return 1;
  VxMemManagerDestroy(g_pool);
  g_pool = nullptr;
  return 1;
}

VxLowFile* VxLowFileOpen(const char* name, uint32_t access, uint32_t share, int32_t,
                         int32_t disposition) {
  if (!g_pool || !name || !ValidDisposition(disposition)) return nullptr;
  auto* f = static_cast<VxLowFile*>(VxMemManagerAllocate(g_pool));
  if (!f) return nullptr;
  f->handle = nullptr;
  f->entry = nullptr;
  f->slot = -1;
  f->windowStart = 0;
  f->offset = 0;
  f->size = 0;
  auto creation = plat::FileCreation(disposition);
  // Writing goes to disk only and without a window, so a record never holds buffered data that its
  // own writes could make stale.
  if (access & plat::kFileAccessWrite) {
    f->handle = plat::FileOpen(name, access, share, creation);
  } else if (VxLowFileGetArchiveFirst()) {
    if (!VxZipEntryOpen(name, &f->entry)) f->handle = plat::FileOpen(name, access, share, creation);
  } else {
    f->handle = plat::FileOpen(name, access, share, creation);
    if (f->handle)
      VxLfBufAttach(f);
    else
      VxZipEntryOpen(name, &f->entry);
  }
  if (!f->handle && !f->entry) {
    VxMemManagerFree(g_pool, f);
    return nullptr;
  }
  return f;
}

int VxLowFileRead(VxLowFile* f, void* buffer, uint32_t size, uint32_t* count) {
  uint32_t dummy = 0;
  if (!count) count = &dummy;
  *count = 0;
  if (!f || (!buffer && size)) return 0;
  if (f->entry) return VxZipEntryRead(f->entry, buffer, size, count) ? 1 : 0;
  if (f->slot >= 0) return VxLfBufRead(f, buffer, size, count);
  return plat::FileRead(f->handle, buffer, size, count) ? 1 : 0;
}

int VxLowFileWrite(VxLowFile* f, const void* buffer, uint32_t size, uint32_t* count) {
  uint32_t dummy = 0;
  if (!count) count = &dummy;
  *count = 0;
  // A file with a window is refused because its handle stands where the last fill ended, not at
  // the reader's place.
  if (!f || f->entry || f->slot >= 0 || (!buffer && size)) return 0;
  return plat::FileWrite(f->handle, buffer, size, count) ? 1 : 0;
}

int VxLowFileClose(VxLowFile* f) {
  if (!f || !g_pool) return 0;
  // The slot lets go first, since it points at this record, which is about to return to the pool.
  VxLfBufDetach(f);
  if (f->handle) plat::FileClose(f->handle);
  if (f->entry) VxZipEntryClose(&f->entry);
  VxMemManagerFree(g_pool, f);
  return 1;
}

int64_t VxLowFileGetSize(VxLowFile* f) {
  if (!f) return -1;
  if (f->entry) {
    uint32_t size = VxZipEntryGetSize(f->entry, nullptr);
    return size == 0xFFFFFFFFu ? -1 : int64_t(size);
  }
  if (f->slot >= 0) return f->size;
  return plat::FileGetSize(f->handle);
}

int64_t VxLowFileSeek(VxLowFile* f, int64_t offset, int32_t origin) {
  if (!f || origin < 0 || origin > 2) return -1;
  if (f->entry) {
    // A target below 0 fails as on disk; beyond the size the entry clips to its size.
    if (!f->entry->entry || offset < INT32_MIN || offset > INT32_MAX) return -1;
    // In an entry of 100 bytes, origin 2 with offset -101 comes to -1 and fails, while -100 comes
    // to 0, the start.
    int64_t base = origin == 0   ? 0
                   : origin == 1 ? int64_t(f->entry->position)
                                 : int64_t(f->entry->entry->size);
    if (base + offset < 0) return -1;
    uint32_t p = VxZipEntrySeek(f->entry, int32_t(offset), nullptr, origin);
    return p == 0xFFFFFFFFu ? -1 : int64_t(p);
  }
  if (f->slot >= 0) return VxLfBufSeek(f, offset, origin);
  return plat::FileSeek(f->handle, offset, plat::SeekOrigin(origin));
}

int VxLowFileGetTimes(VxLowFile* f, plat::FileTime* created, plat::FileTime* accessed,
                      plat::FileTime* written) {
  if (!f) return 0;
  if (f->entry) return VxZipEntryGetTimes(f->entry, created, accessed, written) ? 1 : 0;
  return plat::FileGetTimes(f->handle, created, accessed, written) ? 1 : 0;
}

int VxLowFileIsArchiveEntry(const VxLowFile* f) { return (f && f->entry) ? 1 : 0; }

int VxLowFileDelete(const char* path) { return (path && plat::FileDelete(path)) ? 1 : 0; }

int VxLowFileExists(const char* path) {
  if (!path || !path[0]) return 0;
  if (plat::PathExists(path)) return 1;
  return VxZipExists(path) ? 1 : 0;
}

int32_t VxLowFileGetAttributes(const char* path) {
  if (!path || !path[0]) return -1;
  // Masking to the known bits keeps a real attribute set from coming out as -1, which stands for
  // not found.
  auto disk = [&]() -> int32_t {
    uint32_t a = plat::PathGetAttributes(path);
    return a == plat::kFileAttrInvalid ? -1 : int32_t(a & kKnownAttributes);
  };
  int32_t a;
  if (VxLowFileGetArchiveFirst()) {
    a = VxZipGetAttributes(path);
    if (a == -1) a = disk();
  } else {
    a = disk();
    if (a == -1) a = VxZipGetAttributes(path);
  }
  return a;
}

// The archive module keeps the order (its mode 1 or 2), so both ways of setting it agree.
void VxLowFileSetArchiveFirst(int on) { VxZipSetMode(on ? 1 : 2); }
int VxLowFileGetArchiveFirst() { return VxZipGetMode() == 1 ? 1 : 0; }

// Lists the folder in full before the first callback. Folder and name are joined without a
// separator, so a folder that is not empty must end in one; an empty folder lists the current one
// and passes bare names. The result is 0 only when a callback ended the walk, and a folder that
// cannot be listed gives 1. The path passed is valid only during the call.
int VxLowFileForAllInFolder(const char* folder, const char* pattern, VxFolderCallback callback,
                            void* a, void* b) {
  if (!folder || !pattern || !callback) return 1;
  std::vector<plat::FolderEntry> entries;
  if (!plat::FolderList(folder[0] ? folder : ".", pattern, &entries)) return 1;
  for (const plat::FolderEntry& e : entries) {
    std::string path = std::string(folder) + e.name;
    if (path.size() >= size_t(vxPATH_MAX)) {
      VxErrorReport("VxLowFileForAllInFolder: path too long '%.64s...'", path.c_str());
      continue;
    }
    if (callback(path.c_str(), a, b) == 0) return 0;
  }
  return 1;
}

// Files already open stay unbuffered; only those opened later can get a window.
int VxLfBufSystemOpen() {
  if (g_buf.enabled) return 1;
  g_buf = BufferState{};
  g_buf.enabled = true;
  return 1;
}

int VxLfBufSystemClose() {
  if (!g_buf.enabled) return 1;
  // Files still open go on unbuffered from where their reader stood.
  for (Slot& s : g_buf.slots) {
    if (s.inUse && s.owner) {
      VxLowFile* f = s.owner;
      // The handle is ahead of the reader: after 100 bytes read from the start of a large file it
      // stands at 65536 following a full fill, so it must be moved back to 100.
      int64_t position = f->windowStart + f->offset;
      VxLfBufDetach(f);
      plat::FileSeek(f->handle, position, plat::SeekOrigin::kBegin);
    }
  }
  ReleaseFreeBuffers();
  for (Slot& s : g_buf.slots) {
    // Only when other blocks still sit above it: the stack's own close takes the arena back.
    if (s.buffer)
      VxErrorReport("VxLfBufSystemClose: read buffer still under other temporary blocks");
  }
  g_buf = BufferState{};
  return 1;
}
