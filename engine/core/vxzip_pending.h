// TEMPORARY until the archive module lands.
#pragma once
#include <cstdint>
#include "platform/files.h"
struct VxZipEntry;
int VxZipExists(const char* path);
int32_t VxZipGetAttributes(const char* path);
// The open handle is the VxZipEntry itself, whereas vxzip.h gives each open a VxZipFile with its
// own position. A caller's handle type must therefore match the header it includes, for every call
// taking one.
int VxZipEntryOpen(const char* path, VxZipEntry** entry);
int VxZipEntryRead(VxZipEntry* entry, void* buffer, uint32_t size, uint32_t* count);
int32_t VxZipEntrySeek(VxZipEntry* entry, int32_t offset, int32_t* high, int32_t origin);
uint32_t VxZipEntryGetSize(VxZipEntry* entry, uint32_t* high);
int VxZipEntryGetTimes(VxZipEntry* entry, plat::FileTime* c, plat::FileTime* a, plat::FileTime* w);
int VxZipForAllInFolder(const char* folder, const char* pattern, int (*cb)(const char*, void*, void*), void* a, void* b);
