/*
 * Mounts uncompressed zip archives and serves their entries as read-only files, as if each archive
 * were unpacked into the folder it lies in. Opening an archive reads its directory into an entry
 * list, adds folders that file paths imply, and builds a hash index over the names. A path lookup
 * goes through the mounted archives, oldest first, strips the archive's folder and asks that
 * index. Open entries sit in one shared list, so closing an archive can cut them off from the
 * entries it frees.
 */
#include "engine/core/vxzip.h"

#include <cstring>
#include <new>
#include <string>
#include <unordered_set>

#include "engine/core/vxbytes.h"
#include "engine/core/vxcommon.h"

namespace {

// The first four bytes of the end record and of a central directory record, read as little-endian
// numbers.
constexpr uint32_t kEndSignature = 0x06054b50;
constexpr uint32_t kCentralSignature = 0x02014b50;
// The sizes of the fixed parts only. Names, extra fields and comments follow them with lengths of
// their own.
constexpr uint32_t kEndSize = 22;
constexpr uint32_t kCentralSize = 46;
constexpr uint32_t kLocalSize = 30;
constexpr uint16_t kFlagEncrypted = 1;  // general-purpose flag bit 0

// The module's state in one record: open starts from these values and close puts them back.
struct ZipState {
  bool open = false;
  // Consulted by VxZipGetAttributes alone; finding and opening entries ignore it.
  bool lookups = false;
  int mode = 2;
  VxZip* first = nullptr;  // mounted archives, oldest first
  VxZip* last = nullptr;
  VxZipFile* files = nullptr;  // every open entry
};
ZipState g;

// Names compare ignoring case, "/" standing for "\".
char Key(char c) {
  if (c == '/') return '\\';
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
}

// The rest of text after prefix, or null when prefix does not begin it.
const char* AfterPrefix(const char* text, const char* prefix) {
  // A text shorter than the prefix fails at its terminator, so nothing is read past its end. An
  // empty prefix begins every text.
  for (; *prefix; ++prefix, ++text)
    if (Key(*text) != Key(*prefix)) return nullptr;
  return text;
}

// Equal ignoring case; "name" ignores one trailing separator of "rel".
bool SameName(const char* rel, const char* name) {
  for (; *name; ++name, ++rel)
    if (Key(*rel) != Key(*name)) return false;
  return *rel == 0 || (Key(*rel) == '\\' && rel[1] == 0);
}

bool HasSeparator(const char* s) {
  for (; *s; ++s)
    if (*s == '\\' || *s == '/') return true;
  return false;
}

// The order of this list decides which of two entries with the same name a lookup returns: the one
// appended first.
void Append(VxZip* zip, VxZipEntry* e) {
  e->next = nullptr;
  e->prev = zip->last;
  if (zip->last)
    zip->last->next = e;
  else
    zip->first = e;
  zip->last = e;
}

// Frees what a (possibly half-built) archive holds, and the record.
void Destroy(VxZip* zip) {
  // Open handles outlive the archive. Clearing their entry makes later reads and seeks fail
  // instead of following a pointer into memory freed below.
  for (VxZipFile* f = g.files; f; f = f->next)
    if (f->entry && f->entry->archive == zip) f->entry = nullptr;
  if (zip->file) plat::FileClose(zip->file);
  if (zip->folderPool) VxMemManagerDestroy(zip->folderPool);
  if (zip->entryArray) VxMemFree(zip->entryArray);
  if (zip->index) VxMemFree(zip->index);
  VxMemFree(zip);
}

// Fewer bytes than asked for count as a failure, so callers can use the whole buffer after true.
bool ReadAt(VxZip* zip, uint64_t offset, uint8_t* buffer, uint32_t size, const char* path) {
  if (plat::FileSeek(zip->file, static_cast<int64_t>(offset), plat::SeekOrigin::kBegin) !=
      static_cast<int64_t>(offset)) {
    VxErrorReport("can't seek zip file '%s'", path);
    return false;
  }
  uint32_t n = 0;
  if (!plat::FileRead(zip->file, buffer, size, &n) || n != size) {
    VxErrorReport("can't read zip file '%s'", path);
    return false;
  }
  return true;
}

std::string UpperName(const char* name) {
  std::string s;
  for (; *name; ++name) s += Key(*name);
  return s;
}

// Adds the folder entries that the files' paths need and the archive does not hold.
bool BuildFolders(VxZip* zip) {
  // The set and the strings may throw when memory runs out; the exception is turned into a plain
  // failure here.
  try {
    std::unordered_set<std::string> folders;
    for (VxZipEntry* e = zip->first; e; e = e->next)
      if (e->attribute == vxZIP_ATTR_FOLDER) folders.insert(UpperName(e->name));
    for (uint32_t i = 0; i < zip->entryCount; ++i) {
      const VxZipEntry& file = zip->entryArray[i];
      if (file.attribute != vxZIP_ATTR_FILE) continue;
      std::string name = file.name;
      // Cuts the path back one separator at a time: "a\b\c.txt" asks for "a\b" and then "a", and
      // stops at the first folder already known. A separator at position 0 ends the loop, so no
      // folder with an empty name arises.
      for (size_t cut = name.rfind('\\'); cut != std::string::npos && cut > 0;
           cut = name.rfind('\\')) {
        name.resize(cut);
        if (!folders.insert(UpperName(name.c_str())).second) break;
        // Reaching the folder limit fails just as an exhausted pool does, and the whole archive is
        // then refused.
        void* slot = zip->folderCount < vxZIP_MAX_FOLDER_ENTRIES
                         ? VxMemManagerAllocate(zip->folderPool)
                         : nullptr;
        if (!slot) {
          VxErrorReport("out of mem (can't create folder list)");
          return false;
        }
        VxZipEntry* folder = static_cast<VxZipEntry*>(slot);
        std::memset(folder, 0, sizeof *folder);
        // The folder name is a shortened entry name, so it fits the same field with its
        // terminator.
        std::memcpy(folder->name, name.c_str(), name.size() + 1);
        folder->attribute = vxZIP_ATTR_FOLDER;
        folder->archive = zip;
        // The outer loop walks the entry array, not this list, so appending does not disturb it.
        Append(zip, folder);
        ++zip->folderCount;
      }
    }
  } catch (const std::bad_alloc&) {
    VxErrorReport("out of mem (can't create folder list)");
    return false;
  }
  return true;
}

// Reads the central directory into the archive; false after reporting the reason.
bool ReadDirectory(VxZip* zip, const char* path) {
  const int64_t size = plat::FileGetSize(zip->file);
  if (size < static_cast<int64_t>(kEndSize)) {
    VxErrorReport("can't seek zip file '%s'", path);
    return false;
  }
  zip->fileSize = static_cast<uint64_t>(size);
  // The end record is expected in the very last 22 bytes, so an archive with a trailing comment is
  // refused by the signature test.
  const uint64_t endAt = zip->fileSize - kEndSize;  // the directory lies before this
  uint8_t rec[kCentralSize];
  if (!ReadAt(zip, endAt, rec, kEndSize, path)) return false;
  if (VxLoadU32(rec) != kEndSignature) {
    VxErrorReport("invalid zip file '%s'", path);
    return false;
  }
  const uint32_t count = VxLoadU16(rec + 10);
  zip->entryCount = count;
  uint64_t at = VxLoadU32(rec + 16);
  // Checked before allocating, so a false count cannot claim memory for records the file has no
  // room for: 100 entries need at least 4600 bytes ahead of the end record. The 64-bit product
  // cannot wrap.
  if (uint64_t(count) * kCentralSize > endAt) {
    VxErrorReport("invalid zip file '%s'", path);
    return false;
  }
  if (count > 0) {
    zip->entryArray = static_cast<VxZipEntry*>(
        VX_MEM_ALLOCATE(count * uint32_t(sizeof(VxZipEntry)), "VxZipEntry[]"));
    if (!zip->entryArray) {
      VxErrorReport("out of memory (can't open zip '%s')", path);
      return false;
    }
    std::memset(zip->entryArray, 0, count * sizeof(VxZipEntry));
  }
  for (uint32_t i = 0; i < count; ++i) {
    if (at + kCentralSize > endAt) {
      VxErrorReport("can't read zip file '%s'", path);
      return false;
    }
    if (!ReadAt(zip, at, rec, kCentralSize, path)) return false;
    if (VxLoadU32(rec) != kCentralSignature) {
      VxErrorReport("invalid zip file '%s'", path);
      return false;
    }
    // Method 0 means stored. Reads copy bytes straight from the archive, so any other method has
    // to be refused.
    if (VxLoadU16(rec + 10) != 0) {
      VxErrorReport("compressed zip files not supported ('%s')", path);
      return false;
    }
    // An encrypted entry is stored but its bytes are not the file's.
    if (VxLoadU16(rec + 8) & kFlagEncrypted) {
      VxErrorReport("invalid zip file '%s'", path);
      return false;
    }
    const uint32_t nameLength = VxLoadU16(rec + 28);
    // Leaves room for the terminator written after the name.
    if (nameLength >= vxZIP_NAME_LENGTH) {
      VxErrorReport("zip entry filename too long ('%s')", path);
      return false;
    }
    // The record is followed by its name, extra field and comment. With a 9-character name and
    // nothing else, the next record starts 55 bytes on.
    const uint64_t next =
        at + kCentralSize + nameLength + VxLoadU16(rec + 30) + VxLoadU16(rec + 32);
    if (next > endAt) {
      VxErrorReport("can't read zip file '%s'", path);
      return false;
    }
    VxZipEntry* e = &zip->entryArray[i];
    if (!ReadAt(zip, at + kCentralSize, reinterpret_cast<uint8_t*>(e->name), nameLength, path))
      return false;
    e->name[nameLength] = 0;
    uint32_t length = nameLength;
    for (uint32_t k = 0; k < length; ++k)
      if (e->name[k] == '/') e->name[k] = '\\';
    e->attribute = vxZIP_ATTR_FILE;
    // A trailing separator marks a folder and is dropped: "data/" is kept as the folder "data".
    if (length > 0 && e->name[length - 1] == '\\') {
      e->name[--length] = 0;
      e->attribute = vxZIP_ATTR_FOLDER;
    }
    // An empty name or one cut short by a NUL would stand for another path.
    if (length == 0 || std::strlen(e->name) != length) {
      VxErrorReport("invalid zip file '%s'", path);
      return false;
    }
    e->time = VxLoadU16(rec + 12);
    e->date = VxLoadU16(rec + 14);
    // The compressed size, which for a stored entry is the number of bytes to read.
    e->size = VxLoadU32(rec + 20);
    e->archive = zip;
    const uint64_t local = VxLoadU32(rec + 42);
    if (local + kLocalSize > zip->fileSize) {
      VxErrorReport("can't read zip file '%s'", path);
      return false;
    }
    uint8_t head[kLocalSize];
    if (!ReadAt(zip, local, head, kLocalSize, path)) return false;
    if (VxLoadU16(head + 6) & kFlagEncrypted) {
      VxErrorReport("invalid zip file '%s'", path);
      return false;
    }
    // The local header's own name and extra lengths count here, since its extra field can differ
    // from the central one. A header at 0 with a 9-byte name and 28 extra bytes puts the data at
    // 67.
    e->dataOffset = local + kLocalSize + VxLoadU16(head + 26) + VxLoadU16(head + 28);
    // Reads later rely on this check: an entry's data lies wholly inside the archive.
    if (e->dataOffset + e->size > zip->fileSize) {
      VxErrorReport("invalid zip file '%s'", path);
      return false;
    }
    Append(zip, e);
    at = next;
  }
  return true;
}

// FNV-1a over the name as lookups compare it (case ignored, "/" as "\\").
uint32_t FoldedHash(const char* name, size_t length) {
  uint32_t h = 2166136261u;
  for (size_t i = 0; i < length; ++i) h = (h ^ uint8_t(Key(name[i]))) * 16777619u;
  return h;
}

// Takes the first string by length, so a lookup can leave off a trailing separator without making
// a copy.
bool SameFolded(const char* a, size_t length, const char* name) {
  for (size_t i = 0; i < length; ++i, ++name)
    if (!*name || Key(a[i]) != Key(*name)) return false;
  return *name == 0;
}

// The name index: every entry's folded name once, for the first entry in list order that
// has it, so that a lookup answers what a walk of the list would. An archive without an index
// (its memory could not be had) is walked instead.
void BuildIndex(VxZip* zip) {
  uint64_t count = 0;
  for (VxZipEntry* e = zip->first; e; e = e->next) ++count;
  // The table size is a power of two, so that the mask can replace a division, and at least twice
  // the entry count: 20 entries get 64 slots. At least half the slots stay empty, which is what
  // ends a probe.
  uint64_t slots = 16;
  while (slots < 2 * count) slots *= 2;
  if (slots * sizeof(VxZipIndexSlot) > 0xFFFFFFFFu) return;
  auto* index = static_cast<VxZipIndexSlot*>(
      VX_MEM_ALLOCATE(uint32_t(slots * sizeof(VxZipIndexSlot)), "VxZip name index"));
  if (!index) return;
  std::memset(index, 0, size_t(slots) * sizeof(VxZipIndexSlot));
  const uint32_t mask = uint32_t(slots - 1);
  // The position in the list, kept so that two index hits can be ranked as a walk of the list
  // would rank them.
  uint32_t order = 0;
  for (VxZipEntry* e = zip->first; e; e = e->next, ++order) {
    const size_t length = std::strlen(e->name);
    for (uint32_t i = FoldedHash(e->name, length) & mask;; i = (i + 1) & mask) {
      if (!index[i].entry) {
        index[i] = {e, order};
        break;
      }
      if (SameFolded(e->name, length, index[i].entry->name)) break;  // an earlier one holds it
    }
  }
  zip->index = index;
  zip->indexMask = mask;
}

// Probes from the hashed slot until it meets the name or an empty slot. It needs the same folding
// and mask as the build, and an index that exists.
const VxZipIndexSlot* Lookup(const VxZip* zip, const char* name, size_t length) {
  for (uint32_t i = FoldedHash(name, length) & zip->indexMask;; i = (i + 1) & zip->indexMask) {
    const VxZipIndexSlot* slot = &zip->index[i];
    if (!slot->entry) return nullptr;
    if (SameFolded(name, length, slot->entry->name)) return slot;
  }
}

// The first entry in list order whose name is rel, or rel without one trailing separator.
VxZipEntry* FindInArchive(VxZip* zip, const char* rel) {
  if (!zip->index) {
    for (VxZipEntry* e = zip->first; e; e = e->next)
      if (SameName(rel, e->name)) return e;
    return nullptr;
  }
  const size_t length = std::strlen(rel);
  const VxZipIndexSlot* whole = Lookup(zip, rel, length);
  // A path ending in a separator may name an entry either way: "data\" is tried as it stands and
  // as "data". When both exist, the one earlier in the list wins.
  const VxZipIndexSlot* cut =
      length > 0 && Key(rel[length - 1]) == '\\' ? Lookup(zip, rel, length - 1) : nullptr;
  if (whole && cut) return whole->order < cut->order ? whole->entry : cut->entry;
  return whole ? whole->entry : cut ? cut->entry : nullptr;
}

// False for a null handle and for one whose archive has been closed.
bool Live(const VxZipFile* f) { return f && f->entry; }

}  // namespace

int VxZipSystemOpen() {
  if (g.open) return 1;
  g = ZipState{};
  g.lookups = true;
  g.open = true;
  return 1;
}

int VxZipSystemClose() {
  if (!g.open) return 1;
  // Archives go first, which detaches the handles still open; the loop then frees those too. A
  // handle kept by a caller is invalid after this.
  VxZipCloseAll();
  while (g.files) {
    VxZipFile* f = g.files;
    VxZipEntryClose(&f);
  }
  g = ZipState{};
  return 1;
}

int VxZipEnable() {
  g.lookups = true;
  return 1;
}

int VxZipDisable() {
  g.lookups = false;
  return 1;
}

int VxZipSetMode(int mode) {
  // Other values are ignored, yet the result is still 1.
  if (mode == 1 || mode == 2) g.mode = mode;
  return 1;
}

int VxZipGetMode() { return g.mode; }

int VxZipOpen(const char* path, VxZip** out) {
  if (!path) return 0;
  VxZip* zip = static_cast<VxZip*>(VX_MEM_ALLOCATE(sizeof(VxZip), "VxZip"));
  if (zip) {
    std::memset(zip, 0, sizeof *zip);
    zip->folderPool = VX_MEM_MANAGER_CREATE(sizeof(VxZipEntry), 15, "VxZipEntry[]");
  }
  if (!zip || !zip->folderPool) {
    VxErrorReport("out of memory (can't open zip file '%s')", path);
    if (zip) Destroy(zip);
    return 0;
  }
  const size_t length = std::strlen(path);
  // A path too long is left unopened and takes the error below. The limit also bounds the copy of
  // its folder part.
  if (length < vxZIP_NAME_LENGTH)
    zip->file = plat::FileOpen(path, plat::kFileAccessRead, plat::kFileShareRead,
                               plat::FileCreation::kOpenExisting);
  if (!zip->file) {
    VxErrorReport("can't open zip file: '%s'", path);
    Destroy(zip);
    return 0;
  }
  // Keeps the folder with its final separator: "C:\game\data.zip" gives "C:\game\". A bare
  // "data.zip" gives an empty folder, which then begins every path.
  size_t cut = 0;
  for (size_t i = 0; i < length; ++i)
    if (path[i] == '\\' || path[i] == '/') cut = i + 1;
  std::memcpy(zip->folder, path, cut);
  zip->folder[cut] = 0;

  if (!ReadDirectory(zip, path)) {
    Destroy(zip);
    return 0;
  }
  if (!BuildFolders(zip)) {
    VxErrorReport("can't build folder list ('%s')'", path);
    Destroy(zip);
    return 0;
  }
  // Built after the folders are in the list, since it must cover them as well. It cannot fail the
  // open; without it lookups walk the list.
  BuildIndex(zip);
  zip->prev = g.last;
  if (g.last)
    g.last->next = zip;
  else
    g.first = zip;
  g.last = zip;
  if (out) *out = zip;
  return 1;
}

int VxZipClose(VxZip** zipp) {
  if (!zipp || !*zipp) return 0;
  VxZip* zip = *zipp;
  // The pointer is looked up among the mounted archives before it is followed, so one that is not
  // mounted just gives 0.
  VxZip* z = g.first;
  while (z && z != zip) z = z->next;
  if (!z) return 0;
  if (zip->prev)
    zip->prev->next = zip->next;
  else
    g.first = zip->next;
  if (zip->next)
    zip->next->prev = zip->prev;
  else
    g.last = zip->prev;
  Destroy(zip);
  *zipp = nullptr;
  return 1;
}

int VxZipCloseAll() {
  while (g.first) {
    VxZip* z = g.first;
    VxZipClose(&z);
  }
  return 1;
}

// An archive whose folder begins the path but which lacks the entry does not end the search. With
// the folder "C:\game\", the path "c:/game/tex/a.tga" is looked up as "tex/a.tga".
VxZipEntry* VxZipFindEntry(const char* path) {
  if (!path) return nullptr;
  for (VxZip* zip = g.first; zip; zip = zip->next) {
    const char* rel = AfterPrefix(path, zip->folder);
    if (!rel) continue;
    if (VxZipEntry* e = FindInArchive(zip, rel)) return e;
  }
  return nullptr;
}

int VxZipExists(const char* path) { return VxZipFindEntry(path) ? 1 : 0; }

int32_t VxZipGetAttributes(const char* path) {
  if (!g.lookups) return -1;
  VxZipEntry* e = VxZipFindEntry(path);
  return e ? e->attribute : -1;
}

int VxZipEntryOpen(const char* path, VxZipFile** out) {
  if (!out) return 0;
  *out = nullptr;
  VxZipEntry* e = VxZipFindEntry(path);
  // Folders can be found but not opened.
  if (!e || e->attribute != vxZIP_ATTR_FILE) return 0;
  VxZipFile* f = static_cast<VxZipFile*>(VX_MEM_ALLOCATE(sizeof(VxZipFile), "VxZipFile"));
  if (!f) return 0;
  f->entry = e;
  f->position = 0;
  f->prev = nullptr;
  f->next = g.files;
  if (g.files) g.files->prev = f;
  g.files = f;
  *out = f;
  return 1;
}

int VxZipEntryClose(VxZipFile** filep) {
  if (!filep || !*filep) return 0;
  VxZipFile* f = *filep;
  // Touches only the handle's own links, so it also works after the archive has been closed.
  if (f->prev)
    f->prev->next = f->next;
  else
    g.files = f->next;
  if (f->next) f->next->prev = f->prev;
  VxMemFree(f);
  *filep = nullptr;
  return 1;
}

int VxZipEntryRead(VxZipFile* f, void* buffer, uint32_t size, uint32_t* count) {
  if (count) *count = 0;
  if (!Live(f)) return 0;
  const VxZipEntry* e = f->entry;
  // Cannot wrap, since reading and seeking keep the position within the size. At position 90 of
  // 100, a request for 64 bytes is cut to 10.
  uint32_t left = e->size - f->position;
  if (size > left) size = left;
  const int64_t at = static_cast<int64_t>(e->dataOffset + f->position);
  // All entries of an archive share one file handle, so its position has to be set before each
  // read.
  if (plat::FileSeek(e->archive->file, at, plat::SeekOrigin::kBegin) != at) return 0;
  uint32_t n = 0;
  int ok = plat::FileRead(e->archive->file, buffer, size, &n) ? 1 : 0;
  f->position += n;
  if (count) *count = n;
  return ok;
}

// Entries are read-only: writing fails with a count of 0.
int VxZipEntryWrite(VxZipFile*, const void*, uint32_t, uint32_t* count) {
  if (count) *count = 0;
  return 0;
}

// Origins 0, 1 and 2 count from the start, the position and the end. A target past the end stops
// at the size, while one before the start leaves the position alone: in a 100-byte entry, origin 2
// with -10 gives 90 and with 20 gives 100. The high part is only an output, set to 0.
uint32_t VxZipEntrySeek(VxZipFile* f, int32_t offset, int32_t* high, int origin) {
  if (high) *high = 0;
  if (!Live(f)) return 0xFFFFFFFFu;
  int64_t base;
  switch (origin) {
    case 0:
      base = 0;
      break;
    case 1:
      base = f->position;
      break;
    case 2:
      base = f->entry->size;
      break;
    default:
      return f->position;
  }
  int64_t target = base + offset;
  if (target >= 0)
    f->position = target > f->entry->size ? f->entry->size : static_cast<uint32_t>(target);
  return f->position;
}

uint32_t VxZipEntryGetSize(VxZipFile* f, uint32_t* high) {
  if (high) *high = 0;
  return Live(f) ? f->entry->size : 0xFFFFFFFFu;
}

int VxZipEntryGetTimes(VxZipFile* f, plat::FileTime* created, plat::FileTime* accessed,
                       plat::FileTime* written) {
  if (!Live(f)) return 0;
  // An entry carries a single time stamp, which serves for all three times.
  plat::FileTime t = VxZipDosTimeToFileTime(f->entry->date, f->entry->time);
  if (created) *created = t;
  if (accessed) *accessed = t;
  if (written) *written = t;
  return 1;
}

int VxZipForAllInFolder(const char* folder, const char* pattern, VxFolderCallback callback, void* a,
                        void* b) {
  if (!folder || !pattern || !callback) return 1;
  std::string dir = folder;
  if (dir.empty() || (dir.back() != '\\' && dir.back() != '/')) dir += '\\';
  for (VxZip* zip = g.first; zip; zip = zip->next) {
    // What remains is the folder as the entries spell it: for an archive in "C:\game\", the folder
    // "C:\game\tex" leaves "tex\". Folders that do not contain the archive's own folder are
    // skipped.
    const char* rel = AfterPrefix(dir.c_str(), zip->folder);
    if (!rel) continue;
    char* buffer = static_cast<char*>(
        MEM_ALLOCATE_TMP(vxZIP_NAME_LENGTH, "_vxZipForAllInFolder temp storage"));
    if (!buffer) {
      VxErrorReport("out of temporary memory");
      continue;
    }
    const size_t folderLength = std::strlen(zip->folder);
    for (VxZipEntry* e = zip->first; e; e = e->next) {
      const char* rest = AfterPrefix(e->name, rel);
      if (!rest || !*rest || HasSeparator(rest) || !plat::NameMatchesPattern(rest, pattern))
        continue;
      const size_t nameLength = std::strlen(e->name);
      if (folderLength + nameLength >= vxZIP_NAME_LENGTH) {
        VxErrorReport("zip entry path too long ('%s%s')", zip->folder, e->name);
        continue;
      }
      std::memcpy(buffer, zip->folder, folderLength);
      std::memcpy(buffer + folderLength, e->name, nameLength + 1);
      // A name held twice (in one archive, or in two over one folder) opens the first
      // holder only: the others are not passed again.
      if (VxZipFindEntry(buffer) != e) continue;
      // The buffer is overwritten for the next entry, so a callback that keeps the path must copy
      // it. It must not close this archive either, because the loop goes on from the entry.
      callback(buffer, a, b);
    }
    MemFreeTmp(buffer);
  }
  return 1;
}

// Unpacks the DOS bit fields: 7 bits of years from 1980, 4 of month and 5 of day; then 5 of hour,
// 6 of minute and 5 of seconds in steps of two. The time 0x6C30 gives 13:33:32.
plat::FileTime VxZipDosTimeToFileTime(uint16_t date, uint16_t time) {
  plat::CalendarTime c;
  c.year = 1980 + (date >> 9);
  c.month = (date >> 5) & 15;
  c.day = date & 31;
  c.hour = time >> 11;
  c.minute = (time >> 5) & 63;
  c.second = (time & 31) * 2;
  // The fields can hold more than a calendar allows, such as month 0 or 62 seconds; such a stamp
  // is replaced whole by a default one in 1980.
  if (c.month < 1 || c.month > 12 || c.day < 1 || c.hour > 23 || c.minute > 59 || c.second > 59) {
    c = plat::CalendarTime();
    c.year = 1980;
  }
  return plat::CalendarToFileTime(c);
}
