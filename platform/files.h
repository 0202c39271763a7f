// Files and folders on engine path text. The engine names files as its data does, with
// backslashes and in any letter case ("DATA\LEVELS\x.csv", "\home\u\brx2\brx2.ini"); this
// layer turns such a name into a system path at the boundary and offers the handful of file
// operations the engine's file code is built on: open with an access, share and creation
// rule, read, write, seek, size, times, attributes, delete, folder creation and a sorted,
// wildcard-filtered folder listing.
//
// Path text:
//  - "\" and "/" both separate components; runs of separators count as one. A path that
//    starts with a separator is absolute (from the system root), any other is relative to
//    the current folder. A drive prefix ("C:") is refused, as is a NUL inside the text.
//  - Each component is looked up exactly first, then by a case-insensitive scan of its folder
//    (ASCII letters only). When several names in one folder differ only in case and none
//    matches exactly, the first in listing order (below) wins. Scan results are kept in a small
//    cache that is checked against the disk before use, so a deleted name is never served.
//  - "." and ".." components are passed to the system as they are; refusing them in names
//    that come from data is the caller's job.
//  - Creating reuses an existing name that matches in any case (so "DATA\Players.bin"
//    replaces "data/players.bin"), else it creates the last component as written. Because
//    both separators split, no created name ever contains a backslash.
//
// Everything here may be called from any thread; the resolution cache is locked.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace plat {

// Why the last call of this thread failed (kept per thread, cleared by no call).
enum class FileError : int {
  kNone = 0,
  kNotFound,  // a component of the path does not exist
  kExists,    // kCreateNew on an existing file
  kAccess,    // no permission, a read-only file opened for writing or deleted, wrong handle mode
  kIsFolder,  // a folder where a file is needed (or a file where a folder is needed)
  kBadPath,   // empty, a drive prefix, a NUL, or a component the system refuses
  kIo,        // any other system failure
};
FileError FileLastError();

// Access bits of an open: reading, writing or both.
enum : uint32_t { kFileAccessRead = 1, kFileAccessWrite = 2 };

// Share bits. Linux has no share modes: they are accepted and recorded only.
enum : uint32_t { kFileShareRead = 1, kFileShareWrite = 2, kFileShareDelete = 4 };

// What an open does about a file that exists or not.
enum class FileCreation : int {
  kCreateNew = 1,         // create; fail with kExists when it exists
  kCreateAlways = 2,      // create, or truncate an existing file to 0
  kOpenExisting = 3,      // open; fail with kNotFound when missing
  kOpenAlways = 4,        // open, or create when missing
  kTruncateExisting = 5,  // open and truncate to 0; needs write access; fail when missing
};

enum class SeekOrigin : int { kBegin = 0, kCurrent = 1, kEnd = 2 };

// Attribute bits as the engine knows them. A folder answers kFolder; a regular file kNormal,
// or kReadOnly when no one may write it (no write bit in its mode, whoever runs the program);
// a name that starts with "." adds kHidden; a device, socket or pipe answers kSystem.
// kArchive and kTemporary are never set by this layer.
enum : uint32_t {
  kFileAttrReadOnly = 1,
  kFileAttrHidden = 2,
  kFileAttrSystem = 4,
  kFileAttrFolder = 16,
  kFileAttrArchive = 32,
  kFileAttrNormal = 128,
  kFileAttrTemporary = 256,
  kFileAttrInvalid = 0xFFFFFFFFu,  // the path does not exist
};

// A moment in UTC: seconds since 1970-01-01 00:00:00 and the nanoseconds within.
struct FileTime {
  int64_t seconds = 0;
  uint32_t nanoseconds = 0;
};

// A broken-down UTC time; month 1-12, day 1-31, dayOfWeek 0 (Sunday) to 6.
struct CalendarTime {
  int32_t year = 1970;
  int32_t month = 1;
  int32_t day = 1;
  int32_t hour = 0;
  int32_t minute = 0;
  int32_t second = 0;
  int32_t millisecond = 0;
  int32_t dayOfWeek = 4;
};
// Conversions in UTC (no time zone ever applies). CalendarToFileTime accepts fields out of
// range and normalises them (month 13 is January of the next year).
CalendarTime FileTimeToCalendar(const FileTime& time);
FileTime CalendarToFileTime(const CalendarTime& calendar);

// Path resolution.
// The system path of an existing file or folder, with every component in its case on disk;
// false (kNotFound or kBadPath) when a component is missing.
bool PathResolve(const std::string& enginePath, std::string* systemPath);
// The system path at which a new file or folder of that name would go: the folders resolved
// as above (they must exist), the last component resolved when some case of it exists, else
// as written. False when a folder is missing or the text has no last component.
bool PathResolveForCreate(const std::string& enginePath, std::string* systemPath);
// True when the path names an existing file or folder.
bool PathExists(const std::string& enginePath);
// The attribute bits of a file or folder, kFileAttrInvalid when it does not exist.
uint32_t PathGetAttributes(const std::string& enginePath);
// Forgets every cached resolution (tests; a program that renames folders behind our back).
void PathCacheClear();

// Open files. A handle is owned by the caller and closed with FileClose.
struct File;

// Opens or creates a regular file; null on failure (FileLastError says why). Folders are
// never opened. Write access to a read-only file fails with kAccess. Share bits are ignored.
// Access 0 opens a handle that can only be asked for its size and times.
File* FileOpen(const std::string& enginePath, uint32_t access, uint32_t share,
               FileCreation creation);
// Closes the handle (null is ignored); false when the system reported an error on close.
bool FileClose(File* file);

// Reads up to size bytes at the position and advances it. *count (may be null) receives the
// bytes read, fewer than size only at the end of the file. False on a system error or a
// handle opened without read access (*count is then 0).
bool FileRead(File* file, void* buffer, uint32_t size, uint32_t* count);
// Writes size bytes at the position (extending the file) and advances it. *count receives the
// bytes written. False on a system error, a short write, or a handle without write access.
bool FileWrite(File* file, const void* buffer, uint32_t size, uint32_t* count);
// Moves the position; the new position, or -1 when the target would be negative (the
// position then stays). A target beyond the end is allowed; a later write fills the gap
// with zeros.
int64_t FileSeek(File* file, int64_t offset, SeekOrigin origin);
int64_t FileTell(File* file);
// The size in bytes, -1 on failure.
int64_t FileGetSize(File* file);
// The creation, last access and last write times (each output may be null). Where the file
// system keeps no creation time, the last write time stands in for it. False on failure.
bool FileGetTimes(File* file, FileTime* created, FileTime* accessed, FileTime* written);
// Access bits the handle was opened with.
uint32_t FileGetAccess(File* file);

// Deletes a file (never a folder). A read-only file is refused with kAccess.
bool FileDelete(const std::string& enginePath);
// Moves a file onto another name in one step, replacing a file of that name (the way a file
// is saved whole: written beside, then put in place). Both must be in one file system; a
// folder on either side is refused with kIsFolder, a read-only target with kAccess.
bool FileReplace(const std::string& fromEnginePath, const std::string& toEnginePath);
// Creates one folder (its parent must exist); false with kExists when it exists already.
bool FolderCreate(const std::string& enginePath);

// Folder listing.
struct FolderEntry {
  std::string name;     // the name on disk, no folder part
  uint32_t attributes;  // as PathGetAttributes
  uint64_t size;        // 0 for folders
  FileTime written;
};
// Lists the entries of a folder whose names match the pattern (NameMatchesPattern), files and
// subfolders alike, "." and ".." left out; sorted by name ignoring case, names that differ only
// in case in byte order. An entry that vanishes or cannot be examined during the listing is
// left out. False (and an empty list) when the folder cannot be resolved or read.
bool FolderList(const std::string& engineFolder, const std::string& pattern,
                std::vector<FolderEntry>* entries);

// Wildcard match of one name, ignoring case (ASCII letters):
//  - "*" matches any run of characters, dots included, also none;
//  - "?" matches any one character, or none at the end of the name or just before a ".";
//  - a pattern ending in ".*" also matches a name without any dot ("*.*" matches every name,
//    "readme.*" matches "readme");
//  - a pattern ending in "." (not ".*") also matches the names without any dot that match the
//    pattern's rest ("*." matches the names that have no extension);
//  - every other character matches itself.
// An empty pattern matches nothing.
bool NameMatchesPattern(const std::string& name, const std::string& pattern);

// Case-insensitive ordering of names used by the listing: negative, 0 or positive.
int NameCompareNoCase(const std::string& a, const std::string& b);

// The game's one writable folder, as a system path without a closing slash: $BRX2_HOME when
// set and not empty (taken as it is), else $XDG_DATA_HOME/brx2 when that is absolute (a
// relative or empty value is ignored, as the XDG rule says), else $HOME/.local/share/brx2 when
// $HOME is absolute; "" when none can be named. With make, the missing folders of the path are
// created (mode 0700) and "" is answered when it is not a folder afterwards.
std::string WritableFolder(bool make);
// True while $BRX2_HOME is set and not empty: every file the game writes then goes to the
// writable folder, which is read first.
bool HomeIsSet();

}  // namespace plat
