// Low-level files: an open platform file or an entry of a mounted archive, chosen by the
// archive-first flag, with an optional 64 KB read buffer for files read from disk. The two
// read buffers live on the temporary stack and are given back in whatever order files close.
#pragma once
#include <cstdint>

#include "engine/core/vxzip.h"  // VxFolderCallback: a full path; 0 stops the walk
#include "platform/files.h"

struct VxLowFile;

int VxLowFileSystemOpen();
int VxLowFileSystemClose();

// Opens a file. access: plat::kFileAccessRead / kFileAccessWrite bits; share: plat share bits
// (recorded only); security: whether a default security record is asked for (no effect here);
// disposition: a plat::FileCreation value. With write access only the disk is used; a read-only
// open takes an archive entry first when the archive-first flag is on, else the disk first.
// Null on failure.
VxLowFile* VxLowFileOpen(const char* name, uint32_t access, uint32_t share, int32_t security,
                         int32_t disposition);
// 1 when the transfer ran (*count says how much), 0 on failure. Archive entries refuse writes.
int VxLowFileRead(VxLowFile* file, void* buffer, uint32_t size, uint32_t* count);
int VxLowFileWrite(VxLowFile* file, const void* buffer, uint32_t size, uint32_t* count);
int VxLowFileClose(VxLowFile* file);
// The size, -1 on failure.
int64_t VxLowFileGetSize(VxLowFile* file);
// Moves the position (origin 0 start, 1 current, 2 end: size + offset); the new position, or
// -1 when the target would be negative or the move failed.
int64_t VxLowFileSeek(VxLowFile* file, int64_t offset, int32_t origin);
// Creation, access and write times (each may be null); 1, or 0 on failure.
int VxLowFileGetTimes(VxLowFile* file, plat::FileTime* created, plat::FileTime* accessed,
                      plat::FileTime* written);
// 1 when the file came from an archive.
int VxLowFileIsArchiveEntry(const VxLowFile* file);

int VxLowFileDelete(const char* path);
// The disk first, then the archives.
int VxLowFileExists(const char* path);
// Attribute bits (plat::kFileAttr*) from the disk and the archives, in the order the
// archive-first flag gives; -1 when neither knows the path.
int32_t VxLowFileGetAttributes(const char* path);

void VxLowFileSetArchiveFirst(int on);
int VxLowFileGetArchiveFirst();

// Lists the disk entries of a folder that match the pattern (files and subfolders alike, in
// name order) as callback(folder + name); the folder must end with a backslash or be empty.
// 1, or 0 when a callback stopped the listing.
int VxLowFileForAllInFolder(const char* folder, const char* pattern, VxFolderCallback callback,
                            void* a, void* b);

// The two read buffers: open enables them (both free), close detaches every buffered file (it
// goes on unbuffered at its position) and gives the memory back.
int VxLfBufSystemOpen();
int VxLfBufSystemClose();
