// The platform's file system (IVxStorage): files named by platform paths opened as byte
// streams (IVxStream), and renaming, removing, making folders, listing and describing files.
// One class answers two class ids (CLSID_VxWin32Storage and CLSID_VxStdStorage). Paths go
// through V5PathToNative and reach the system with slashes; text mode is binary here. The
// same object has a second face, IVxFileSystem: new temporary files and the file moves the
// component downloader makes.
#pragma once
#include <cstdint>

#include "v5/core/v5stream.h"

inline constexpr V5GUID IID_IVxStorage = V5GuidLiteral("{37BB45B5-7FA8-11D1-9B80-00A0C933BDC4}");
inline constexpr V5GUID CLSID_VxWin32Storage =
    V5GuidLiteral("{6AB656EA-8766-11D3-86DA-00C04F7963BA}");
inline constexpr V5GUID CLSID_VxStdStorage =
    V5GuidLiteral("{37BB45B2-7FA8-11D1-9B80-00A0C933BDC4}");

// Nothing matches an enumeration pattern.
inline constexpr V5Result V5_E_NOMATCH = static_cast<V5Result>(0x80280001u);

// Open access.
constexpr uint32_t V5_STORAGE_READ = 1;
constexpr uint32_t V5_STORAGE_WRITE = 2;  // creates or empties
constexpr uint32_t V5_STORAGE_APPEND = 3;
constexpr uint32_t V5_STORAGE_READWRITE = 4;  // an existing file
// Open kind.
constexpr uint32_t V5_STORAGE_BINARY = 1;
constexpr uint32_t V5_STORAGE_TEXT = 2;

// Kinds given to the enumeration callback, and by Stat.
constexpr uint32_t V5_STORAGE_KIND_OTHER = 0;
constexpr uint32_t V5_STORAGE_KIND_FILE = 1;  // Stat only; enumeration reports 0 for files
constexpr uint32_t V5_STORAGE_KIND_FOLDER = 2;

// The longest path a storage call takes, terminator included.
constexpr uint32_t V5_STORAGE_PATH_SIZE = 4096;

struct V5StorageStat {
  uint32_t kind;  // V5_STORAGE_KIND_*
  uint64_t size;  // bytes, regular files only
};

// The file stream's own interface, asked of a stream that Open made: an IVxStream whose
// Close flushes and closes the file at once and says whether everything written reached it
// (a full disk shows here, since writes are buffered); every later call fails. Without it,
// the last release closes the file and nobody learns how that went.
inline constexpr V5GUID IID_IVxFileStream = V5GuidLiteral("{C7143E93-C841-5F7F-AE42-8E24732A8660}");
struct IVxFileStream : IVxStream {
  virtual V5Result Close() = 0;

 protected:
  ~IVxFileStream() = default;
};

// Called once per match with the bare name in platform form; a negative result stops.
using V5StorageEnumCallback = V5Result (*)(const char* name, uint32_t kind, void* user);

struct IVxStorage : IUnknown {
  // A stream with a count of 1 in *out, or a failure and null.
  virtual V5Result Open(const char* path, uint32_t access, uint32_t kind, IVxStream** out) = 0;
  // Fails when the new name exists already.
  virtual V5Result Rename(const char* oldPath, const char* newPath) = 0;
  // A file, or an empty folder.
  virtual V5Result Remove(const char* path) = 0;
  virtual V5Result MakeDirectory(const char* path) = 0;
  virtual V5Result Unsupported7(void* a, void* b) = 0;  // V5_E_FAIL
  virtual V5Result Unsupported8(void* a, void* b) = 0;  // V5_E_FAIL
  // The pattern's last part may hold * and ?; matching ignores letter case, and names come
  // in case-insensitive order. The result is the last callback's.
  virtual V5Result Enumerate(const char* pattern, V5StorageEnumCallback callback, void* user) = 0;
  virtual V5Result Stat(const char* path, V5StorageStat* out) = 0;

 protected:
  ~IVxStorage() = default;
};

// A file is in use and cannot be removed or replaced (never reported on this system).
inline constexpr V5Result V5_E_FILEBUSY = static_cast<V5Result>(0x8004032Bu);

inline constexpr V5GUID IID_IVxFileSystem = V5GuidLiteral("{C8C1CEE3-94D7-11D2-8C30-00A0C933BE34}");

// The file operations of a download, on platform paths. Slots 3 to 6, in this order.
struct IVxFileSystem : IUnknown {
  // On entry buffer holds a folder (empty: the current folder); on return the path of a new,
  // empty file made there under a name of its own ("~v5" + six characters + ".tmp", which no
  // downloaded name can take), readable and writable by the user only. V5_E_FAIL when the
  // path does not fit size or the file cannot be made.
  virtual V5Result MakeTempFile(char* buffer, uint32_t size) = 0;
  // Regular files and links only (a folder gives V5_E_FAIL); V5_E_FILEBUSY when the file is in
  // use.
  virtual V5Result RemoveFile(const char* path) = 0;
  // As IVxStorage::Rename: never replaces an existing file.
  virtual V5Result RenameFile(const char* oldPath, const char* newPath) = 0;
  virtual V5Result MakeFolder(const char* path) = 0;
  // Slot 7: moves a file onto newPath, replacing a file there in one step, so newPath names
  // the old file or the new one, never neither; V5_E_FILEBUSY when the file there is in use.
  virtual V5Result ReplaceFile(const char* oldPath, const char* newPath) = 0;

 protected:
  ~IVxFileSystem() = default;
};

// Unit "Storage".
V5Result V5RegisterStorage(IVxCOM* registry);
V5Result V5StorageGetClassObject(const V5GUID& classId, const V5GUID& iid, void** out);
