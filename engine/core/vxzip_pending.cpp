/*
 * Gives fixed answers that report no archive entry: lookups find nothing, opens, reads and time
 * queries return 0, seeks give -1, and a folder listing succeeds without calling back. Output
 * arguments stay untouched.
 */
#include "engine/core/vxzip_pending.h"
int VxZipExists(const char*) { return 0; }
int32_t VxZipGetAttributes(const char*) { return -1; }
int VxZipEntryOpen(const char*, VxZipEntry**) { return 0; }
int VxZipEntryRead(VxZipEntry*, void*, uint32_t, uint32_t*) { return 0; }
int32_t VxZipEntrySeek(VxZipEntry*, int32_t, int32_t*, int32_t) { return -1; }
uint32_t VxZipEntryGetSize(VxZipEntry*, uint32_t*) { return 0; }
int VxZipEntryGetTimes(VxZipEntry*, plat::FileTime*, plat::FileTime*, plat::FileTime*) { return 0; }
int VxZipForAllInFolder(const char*, const char*, int (*)(const char*, void*, void*), void*, void*) { return 1; }
