// Files of the engine: open files with a mode, found through the search folders and served
// from disk or a mounted archive; failures set the core's last-error code. Also the packed
// file time and the folder walk over disk and archives.
#pragma once
#include <cstdint>

#include "engine/core/vxlowfile.h"
#include "engine/core/vxpath.h"

constexpr uint32_t vxFILE_MAGIC = 0x12345678;

// Modes: bit 1 reading, bit 2 writing.
enum : int32_t { vxFILE_READ = 1, vxFILE_WRITE = 2, vxFILE_READWRITE = 3 };

struct VxFile {
  uint32_t magic;  // vxFILE_MAGIC while open
  VxFile* next;
  VxFile* prev;
  int32_t mode;
  VxLowFile* low;
};

// A calendar time in four 16-bit words, as stored by callers that compare file times.
struct VxFileTime {
  uint16_t minuteSecond;  // minute * 256 + second
  uint16_t hour;
  uint16_t monthDay;  // month * 256 + day
  uint16_t year;
};

int VxFileSystemOpen();
int VxFileSystemClose();

// Opens a file. Mode 1 reads: the name goes through the search (a bare name is looked up in
// the search folders, a name with a ".." component is refused). Mode 2 creates or truncates,
// mode 3 reads and writes (created when missing); both use the name as given. Null with
// code 4 (no record left) or 3.
VxFile* VxFileOpen(const char* name, int32_t mode);
// Opens a file for reading by its name as given, without the search: a file the program
// itself wrote by that name (VxFileCreate), such as a replay.
VxFile* VxFileOpenPath(const char* path);
// Creates or truncates a file as given; mode 2 is recorded. Null with code 5.
VxFile* VxFileCreate(const char* path);
// The size when every byte was transferred, else 0 with code 7 (read) or 6 (write); the
// mode must allow the transfer.
uint32_t VxFileRead(VxFile* file, void* buffer, uint32_t size);
uint32_t VxFileWrite(VxFile* file, const void* buffer, uint32_t size);
// Origin 0 start, 1 current, 2 end (size + offset); the new position, -1 on failure.
int32_t VxFileSeek(VxFile* file, int32_t offset, int32_t origin);
int32_t VxFileTell(VxFile* file);
// The size, or -1 when it cannot be taken or does not fit in 31 bits. Test for -1 before
// doing arithmetic with it.
int32_t VxFileGetSize(VxFile* file);
int VxFileClose(VxFile* file);
// Number of open files.
int VxFileGetCount();

// Finds the name through the search folders and deletes it from disk; 0 when not found.
int VxFileDelete(const char* name);
int VxFileExists(const char* name);
// Attribute bits of a full path (read-only 1, hidden 2, system 4, folder 16, archive 32,
// normal 128, temporary 256); -1 when neither the disk nor an archive knows it.
int32_t VxFileGetAttributes(const char* path);
// Each output (may be null) receives a packed time; 1, or 0 when the times cannot be read
// (the outputs are then zero).
int VxFileGetTimes(VxFile* file, VxFileTime* created, VxFileTime* accessed, VxFileTime* written);
void VxFilePackTime(const plat::FileTime& time, VxFileTime* packed);

// Calls callback(folder + "\" + name, a, b) for every entry of the folder that matches the
// pattern, on disk and in the mounted archives (archives first when the archive-first flag is
// on). Subfolders are passed like files and not entered; a name found in both is passed once;
// a callback result of 0 ends the walk. 1.
int VxFileForAllInFolder(const char* folder, const char* pattern, VxFolderCallback callback,
                         void* a, void* b);
