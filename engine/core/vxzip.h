// Read-only zip archives of stored entries, mounted over the folder that holds them: the entry
// LEVELS/x/y.csv of DATA\DATA.ZIP is seen as the file DATA\LEVELS\x\y.csv. Entries are found
// ignoring case, opened with a read position of their own, read, sought, sized, timed and
// listed; nothing is ever written. The low-level file layer serves files from here, before or
// after the disk as the mode says.
//
// A mount reads the whole central directory once and checks every count, offset and length in
// it against the archive's size; a bad archive is refused with its message through the error
// hook and leaves nothing mounted.
#pragma once
#include <cstdint>

#include "engine/core/vxmem.h"
#include "platform/files.h"

constexpr uint32_t vxZIP_NAME_LENGTH = 260;  // names and joined paths, terminator included
constexpr int32_t vxZIP_ATTR_FOLDER = 16;
constexpr int32_t vxZIP_ATTR_FILE = 128;
constexpr uint32_t vxZIP_MAX_FOLDER_ENTRIES = 65535;  // folder entries a mount may add

struct VxZip;
struct VxZipEntry;

// A slot of an archive's name index: the first entry of one folded name and its place in the
// entry list.
struct VxZipIndexSlot {
  VxZipEntry* entry;
  uint32_t order;
};

// One entry: a file of the archive or a folder (from the archive or added for a file's path).
struct VxZipEntry {
  VxZipEntry* next;
  VxZipEntry* prev;
  char name[vxZIP_NAME_LENGTH];  // relative to the archive folder, "\" separated, no trailing "\"
  uint32_t size;                 // bytes of data (0 for folders)
  int32_t attribute;             // vxZIP_ATTR_FOLDER or vxZIP_ATTR_FILE
  uint64_t dataOffset;           // where the data begin in the archive file
  VxZip* archive;
  uint16_t time;  // stored modification time, MS-DOS form (0 for added folders)
  uint16_t date;  // stored modification date, MS-DOS form (0 for added folders)
};

// One mounted archive.
struct VxZip {
  VxZip* next;
  VxZip* prev;
  plat::File* file;
  char folder[vxZIP_NAME_LENGTH];  // the archive's path up to and including its last "\"
  VxZipEntry* first;               // entry list: the directory's entries, then added folders
  VxZipEntry* last;
  uint32_t entryCount;       // entries in the central directory
  VxZipEntry* entryArray;    // "VxZipEntry[]", null for an empty archive
  VxMemManager* folderPool;  // added folder entries
  uint32_t folderCount;
  uint64_t fileSize;
  VxZipIndexSlot* index;  // the entries by folded name, null when none could be made
  uint32_t indexMask;     // slots - 1
};

// An open entry. Every open has its own read position, so two opens of one entry read
// independently. Closing the archive detaches its open entries: they then fail every call.
struct VxZipFile {
  VxZipFile* next;
  VxZipFile* prev;
  VxZipEntry* entry;  // null once the archive is closed
  uint32_t position;
};

// The walk callback of folder listings (the file layer's listing uses the same form).
typedef int (*VxFolderCallback)(const char* path, void* a, void* b);

// Core step: empty archive list, lookups enabled, mode 2 (disk first).
int VxZipSystemOpen();
// Closes every archive and every open entry, disables lookups.
int VxZipSystemClose();

// Switch the lookup flag: with lookups disabled VxZipGetAttributes answers -1. Both 1.
int VxZipEnable();
int VxZipDisable();
// 1 serves archive entries before disk files, 2 disk files first; other values change nothing.
// Always 1. VxZipGetMode tells the low-level file layer which order is in force (1 or 2).
int VxZipSetMode(int mode);
int VxZipGetMode();

// Mounts the archive at an engine path; *zip (may be null) receives it. 1, or 0 with a message.
int VxZipOpen(const char* path, VxZip** zip);
// Unmounts and frees an archive and clears the pointer; 0 for a null or unknown archive.
int VxZipClose(VxZip** zip);
int VxZipCloseAll();

// Lookups of a full engine path: the first archive (in mounting order) whose folder begins the
// path and that holds the rest of it as an entry name, ignoring case ("\" and "/" alike; one
// trailing "\" is ignored).
VxZipEntry* VxZipFindEntry(const char* path);
int VxZipExists(const char* path);
// vxZIP_ATTR_FOLDER or vxZIP_ATTR_FILE, or -1 when no archive holds the path or lookups are
// disabled.
int32_t VxZipGetAttributes(const char* path);

// Opens a file entry (folders cannot be opened) at position 0; 1 with *file set, or 0.
int VxZipEntryOpen(const char* path, VxZipFile** file);
// Frees an open entry and clears the pointer; 1, 0 for null.
int VxZipEntryClose(VxZipFile** file);
// Reads up to size bytes at the position, clipped at the entry's end; *count (may be null)
// receives the bytes read and the position advances by them. 1 when the platform read went
// through (also for 0 bytes at the end), 0 when positioning or reading the archive failed.
int VxZipEntryRead(VxZipFile* file, void* buffer, uint32_t size, uint32_t* count);
// Always 0: archives are read-only.
int VxZipEntryWrite(VxZipFile* file, const void* buffer, uint32_t size, uint32_t* count);
// Origin 0 from the start, 1 from the position, 2 from the size. A target below 0 leaves the
// position; one beyond the size is clipped to the size; other origins change nothing. *high
// (may be null) gets 0. The position, or 0xFFFFFFFF for a detached or null file.
uint32_t VxZipEntrySeek(VxZipFile* file, int32_t offset, int32_t* high, int origin);
// The entry's size, *high (may be null) 0; 0xFFFFFFFF for a detached or null file.
uint32_t VxZipEntryGetSize(VxZipFile* file, uint32_t* high);
// All three times (each may be null) from the entry's stored date and time, taken as UTC so
// that its calendar fields come back unchanged. 1, 0 for a detached or null file.
int VxZipEntryGetTimes(VxZipFile* file, plat::FileTime* created, plat::FileTime* accessed,
                       plat::FileTime* written);

// Lists the entries, files and folders, directly inside a folder whose names match the
// pattern (plat::NameMatchesPattern): callback(archive folder + entry name, a, b) for each, in
// entry-list order, archive by archive. The callback's result does not stop the walk. A path
// that would not fit 260 characters is reported and skipped. 1.
int VxZipForAllInFolder(const char* folder, const char* pattern, VxFolderCallback callback, void* a,
                        void* b);

// Converts a stored MS-DOS date and time to a moment (UTC); an impossible date gives
// 1980-01-01 00:00:00.
plat::FileTime VxZipDosTimeToFileTime(uint16_t date, uint16_t time);
