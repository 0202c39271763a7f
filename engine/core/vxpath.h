// Search folders: an ordered list of folders in which a bare file name is looked up, on disk
// or in a mounted archive. Names that come from data are relative: the search refuses a name
// with a ".." component and a bare name in an absolute form.
#pragma once
#include <cstdint>

constexpr int vxPATH_MAX = 260;  // path buffers hold at most 259 characters and the terminator

// Positions of VxPathAdd.
enum : int32_t { vxPATH_REPLACE_ALL = 0, vxPATH_INSERT_FIRST = 1, vxPATH_APPEND_LAST = 2 };

int VxPathSystemOpen();
int VxPathSystemClose();

// Registers a folder (at most 259 characters); 1, or 0 for an overlong text or bad position.
int VxPathAdd(const char* text, int32_t position);
// Removes the first folder whose name equals the text, ignoring case and a trailing
// backslash on either side; 1 when one was removed.
int VxPathRemove(const char* text);
int VxPathRemoveAll();
// Calls callback(folder text, a, b) for each folder in search order. The callback may rewrite
// the text in place (up to 259 characters); a folder it empties is removed. The walk stops
// after a callback that returns 1. Returns 1.
int VxPathForAll(int (*callback)(char* text, void* a, void* b), void* a, void* b);
// Number of registered folders.
int VxPathGetCount();

// Resolves a name into a full path (out buffer of vxPATH_MAX characters): a name with a
// folder is copied as it is; a bare name is joined to each search folder in turn until one
// exists. 1 found, 0 not found, refused or too long.
int VxPathFindFile(const char* name, char* outPath);
// 1 when the name exists: as given when it has a folder, else in some search folder.
int VxPathFileExistsInPaths(const char* name);
// 1 when the name contains a backslash.
int VxPathHasFolder(const char* name);
// 1 when a full path exists on disk or in a mounted archive.
int VxPathFileExists(const char* path);
