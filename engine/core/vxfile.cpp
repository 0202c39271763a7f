/*
 * Takes file records from a pool, links them in a list and forwards transfers to the low-level
 * file layer once a record passes Valid. VxFileSystemOpen has to run first, because without the
 * pool no record can be taken; the close shuts the listed files before it destroys the pool. Reads
 * by name are resolved through the path search, and folder walks merge the disk and archive
 * listings. Failed opens, reads and writes leave their reason in the shared last-error code.
 */
#include "engine/core/vxfile.h"

#include <cstring>

#include "engine/core/vxcommon.h"
#include "engine/core/vxmem.h"
#include "engine/core/vxzip.h"

namespace {

// The module's state in one record: open starts from these values and close puts them back.
struct FileState {
  VxMemManager* pool = nullptr;  // set while the module is open
  VxFile* first = nullptr;
  // Counts files whose low-level open succeeded; a record still being opened is in the list but
  // not counted.
  int count = 0;
};
FileState g;

// Both tests matter: TakeRecord sets the magic before there is a low-level handle, so a
// half-opened record is refused.
bool Valid(const VxFile* f) { return f && f->magic == vxFILE_MAGIC && f->low; }

// Leaves the low-level handle and g.count alone. Failed opens come here with no handle and before
// counting; VxFileClose handles both itself.
void Unlink(VxFile* f) {
  if (f->prev)
    f->prev->next = f->next;
  else
    g.first = f->next;
  if (f->next) f->next->prev = f->prev;
  f->magic = 0;
  VxMemManagerFree(g.pool, f);
}

// The record is linked at the head at once, with low still null, so the caller must either fill
// low or call Unlink.
VxFile* TakeRecord() {
  auto* f = g.pool ? static_cast<VxFile*>(VxMemManagerAllocate(g.pool)) : nullptr;
  if (!f) return nullptr;
  f->magic = vxFILE_MAGIC;
  f->mode = 0;
  f->low = nullptr;
  f->prev = nullptr;
  f->next = g.first;
  if (g.first) g.first->prev = f;
  g.first = f;
  return f;
}

// State of one folder walk over the two listings.
struct Walk {
  VxFolderCallback callback;
  void* a;
  void* b;
  bool archivesFirst;
  bool stopped;
};

int FromDisk(const char* path, void* w, void*) {
  auto* walk = static_cast<Walk*>(w);
  if (walk->stopped) return 0;
  // Listed already from the archive.
  if (walk->archivesFirst && VxZipExists(path)) return 1;
  // The flag outlives this listing, so a stop in the first one also keeps VxFileForAllInFolder
  // from starting the second.
  if (walk->callback(path, walk->a, walk->b) == 0) walk->stopped = true;
  return walk->stopped ? 0 : 1;
}

int FromArchive(const char* path, void* w, void*) {
  auto* walk = static_cast<Walk*>(w);
  if (walk->stopped) return 0;
  // Listed already from the disk.
  if (!walk->archivesFirst && plat::PathExists(path)) return 1;
  if (walk->callback(path, walk->a, walk->b) == 0) walk->stopped = true;
  return walk->stopped ? 0 : 1;
}

}  // namespace

int VxFileSystemOpen() {
  // The pool pointer doubles as the open mark. Below, each failure closes what was opened before
  // it, in reverse order.
  if (g.pool) return 1;
  if (!VxPathSystemOpen()) return 0;
  if (!VxLowFileSystemOpen()) {
    VxPathSystemClose();
    return 0;
  }
  g.pool = VX_MEM_MANAGER_CREATE(sizeof(VxFile), 2, "File structures");
  if (!g.pool) {
    VxLowFileSystemClose();
    VxPathSystemClose();
    return 0;
  }
  g.first = nullptr;
  g.count = 0;
  return 1;
}

int VxFileSystemClose() {
  if (!g.pool) return 1;
  // Files left open would keep their system handles: close them with the pool.
  while (g.first) VxFileClose(g.first);
  // The files had to go first, since Unlink returns their records to this pool.
  VxMemManagerDestroy(g.pool);
  g = FileState{};
  VxLowFileSystemClose();
  VxPathSystemClose();
  return 1;
}

namespace {

VxFile* Open(const char* name, int32_t mode, bool search) {
  if (!name || mode < vxFILE_READ || mode > vxFILE_READWRITE) {
    VxErrorSetCode(vxERR_FILE_OPEN);
    return nullptr;
  }
  // From here on every failure has to Unlink the record, or it would stay in the list without a
  // handle.
  VxFile* f = TakeRecord();
  if (!f) {
    VxErrorSetCode(vxERR_FILE_NO_RECORD);
    return nullptr;
  }
  char path[vxPATH_MAX];
  const char* use = name;
  // Reads go through the search, which also refuses names that climb out with "..".
  if (mode == vxFILE_READ && search) {
    if (!VxPathFindFile(name, path)) {
      Unlink(f);
      VxErrorSetCode(vxERR_FILE_OPEN);
      return nullptr;
    }
    use = path;
  }
  uint32_t access = 0, share = 0;
  plat::FileCreation creation = plat::FileCreation::kOpenExisting;
  switch (mode) {
    case vxFILE_READ:
      access = plat::kFileAccessRead;
      share = plat::kFileShareRead;
      break;
    case vxFILE_WRITE:
      access = plat::kFileAccessWrite;
      share = plat::kFileShareWrite;
      creation = plat::FileCreation::kCreateAlways;
      break;
    // vxFILE_READWRITE lands here and asks for kOpenAlways, where plain writing asks for
    // kCreateAlways.
    default:
      access = plat::kFileAccessRead | plat::kFileAccessWrite;
      share = plat::kFileShareRead | plat::kFileShareWrite;
      creation = plat::FileCreation::kOpenAlways;
      break;
  }
  f->low = VxLowFileOpen(use, access, share, 1, int32_t(creation));
  if (!f->low) {
    Unlink(f);
    VxErrorSetCode(vxERR_FILE_OPEN);
    return nullptr;
  }
  f->mode = mode;
  ++g.count;
  return f;
}

}  // namespace

VxFile* VxFileOpen(const char* name, int32_t mode) { return Open(name, mode, true); }

// Uses the path exactly as given, without the search and its ".." check, so the caller must have
// resolved it already.
VxFile* VxFileOpenPath(const char* path) { return Open(path, vxFILE_READ, false); }

VxFile* VxFileCreate(const char* path) {
  VxFile* f = path ? TakeRecord() : nullptr;
  if (!f) {
    VxErrorSetCode(vxERR_FILE_CREATE);
    return nullptr;
  }
  f->low = VxLowFileOpen(path, plat::kFileAccessRead | plat::kFileAccessWrite, 0, 1,
                         int32_t(plat::FileCreation::kCreateAlways));
  if (!f->low) {
    Unlink(f);
    VxErrorSetCode(vxERR_FILE_CREATE);
    return nullptr;
  }
  // The handle has read access too, but this mode makes VxFileRead refuse the file.
  f->mode = vxFILE_WRITE;
  ++g.count;
  return f;
}

// All or nothing: asking for 100 bytes with 60 left returns 0 and sets the error, though the
// buffer may be partly filled. A size of 0 returns 0 even on success, so only the error code tells
// the two apart.
uint32_t VxFileRead(VxFile* f, void* buffer, uint32_t size) {
  uint32_t count = 0;
  if (!Valid(f) || !(f->mode & vxFILE_READ) || !VxLowFileRead(f->low, buffer, size, &count) ||
      count != size) {
    VxErrorSetCode(vxERR_FILE_SHORT_READ);
    return 0;
  }
  return size;
}

uint32_t VxFileWrite(VxFile* f, const void* buffer, uint32_t size) {
  uint32_t count = 0;
  if (!Valid(f) || !(f->mode & vxFILE_WRITE) || !VxLowFileWrite(f->low, buffer, size, &count) ||
      count != size) {
    VxErrorSetCode(vxERR_FILE_SHORT_WRITE);
    return 0;
  }
  return size;
}

int32_t VxFileSeek(VxFile* f, int32_t offset, int32_t origin) {
  if (!Valid(f)) return -1;
  int64_t p = VxLowFileSeek(f->low, offset, origin);
  // Positions are reported in 32 bits; one above INT32_MAX comes back as -1 like a failure.
  return (p < 0 || p > INT32_MAX) ? -1 : int32_t(p);
}

int32_t VxFileTell(VxFile* f) { return VxFileSeek(f, 0, 1); }

int32_t VxFileGetSize(VxFile* f) {
  if (!Valid(f)) return -1;
  int64_t size = VxLowFileGetSize(f->low);
  return (size < 0 || size > INT32_MAX) ? -1 : int32_t(size);
}

int VxFileClose(VxFile* f) {
  if (!Valid(f)) return 0;
  VxLowFileClose(f->low);
  // The handle is dropped before Unlink, because the record belongs to the pool again afterwards.
  f->low = nullptr;
  Unlink(f);
  --g.count;
  return 1;
}

int VxFileGetCount() { return g.count; }

int VxFileDelete(const char* name) {
  char path[vxPATH_MAX];
  // The file deleted is the one the search finds, which need not be the literal name.
  if (!VxPathFindFile(name, path)) return 0;
  return VxLowFileDelete(path);
}

int VxFileExists(const char* name) { return VxPathFileExistsInPaths(name); }

int32_t VxFileGetAttributes(const char* path) { return VxLowFileGetAttributes(path); }

void VxFilePackTime(const plat::FileTime& time, VxFileTime* packed) {
  if (!packed) return;
  plat::CalendarTime c = plat::FileTimeToCalendar(time);
  // Two values share a word, the larger unit in the high byte: 5 min 30 s is 5 x 256 + 30 = 1310.
  packed->minuteSecond = uint16_t(c.minute * 256 + c.second);
  packed->hour = uint16_t(c.hour);
  packed->monthDay = uint16_t(c.month * 256 + c.day);
  packed->year = uint16_t(c.year);
}

int VxFileGetTimes(VxFile* f, VxFileTime* created, VxFileTime* accessed, VxFileTime* written) {
  plat::FileTime t[3];
  VxFileTime* out[3] = {created, accessed, written};
  // On failure t holds nothing usable, so the loop zeroes the requested outputs instead; null
  // outputs are skipped one by one.
  bool ok = Valid(f) && VxLowFileGetTimes(f->low, &t[0], &t[1], &t[2]);
  for (int i = 0; i < 3; ++i) {
    if (!out[i]) continue;
    if (ok)
      VxFilePackTime(t[i], out[i]);
    else
      *out[i] = VxFileTime{};
  }
  return ok ? 1 : 0;
}

// Returns 1 in every case, even for a refused folder or a stopped walk, so a caller that needs to
// know must record it through a or b.
int VxFileForAllInFolder(const char* folder, const char* pattern, VxFolderCallback callback,
                         void* a, void* b) {
  if (!folder || !pattern || !callback) return 1;
  char base[vxPATH_MAX];
  size_t n = strlen(folder);
  bool slash = n > 0 && folder[n - 1] != '\\';
  // The length with any added backslash must leave a byte for the terminator. An empty folder gets
  // no backslash and stays empty.
  if (n + (slash ? 1 : 0) >= size_t(vxPATH_MAX)) {
    VxErrorReport("VxFileForAllInFolder: folder too long '%.64s...'", folder);
    return 1;
  }
  memcpy(base, folder, n);
  if (slash) base[n++] = '\\';
  base[n] = '\0';
  Walk walk{callback, a, b, VxLowFileGetArchiveFirst() != 0, false};
  // The source listed first reports a path found in both, and the other callback skips it, so the
  // order here must match archivesFirst.
  if (walk.archivesFirst) {
    VxZipForAllInFolder(base, pattern, FromArchive, &walk, nullptr);
    if (!walk.stopped) VxLowFileForAllInFolder(base, pattern, FromDisk, &walk, nullptr);
  } else {
    VxLowFileForAllInFolder(base, pattern, FromDisk, &walk, nullptr);
    if (!walk.stopped) VxZipForAllInFolder(base, pattern, FromArchive, &walk, nullptr);
  }
  return 1;
}
