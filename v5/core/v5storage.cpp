/*
 * Carries out file work on platform paths with C library and POSIX calls. CVxWin32Storage turns
 * each path it is given into a system path with SystemPath before it touches the disk, and keeps
 * no state of its own between calls. Open attaches a C FILE to a CVxFileStream, which owns it
 * until Close or the destructor closes it. The IVxFileSystem methods sit on the same object, and
 * RenameFile and MakeFolder simply forward to the IVxStorage ones.
 */
#include "v5/core/v5storage.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "v5/core/v5client.h"
#include "v5/core/v5text.h"
#include "v5/core/v5unknown.h"

namespace {

// A platform path as the system takes it: through the native form, then with slashes. A drive
// path has no meaning here and is refused.
V5Result SystemPath(const char* path, char* out) {
  if (!path || !*path) return V5_E_FAIL;
  V5Result r = V5PathToNative(path, out, V5_STORAGE_PATH_SIZE);
  if (r < 0) return r;
  V5StrReplaceChar(out, '\\', '/');
  // Tested on the converted text, so a drive letter that is still there, as in "c:/x", is caught
  // here; out[1] can be read, as a letter in out[0] has at least the terminator after it.
  if (((out[0] >= 'a' && out[0] <= 'z') || (out[0] >= 'A' && out[0] <= 'Z')) && out[1] == ':')
    return V5_E_FAIL;
  return *out ? 0 : V5_E_FAIL;
}

// The runtime library mode of an access and kind; text is binary on this system.
const char* OpenMode(uint32_t access, uint32_t kind) {
  if (kind != V5_STORAGE_BINARY && kind != V5_STORAGE_TEXT) return nullptr;
  switch (access) {
    case V5_STORAGE_READ:
      return "rb";
    case V5_STORAGE_WRITE:
      return "wb";
    case V5_STORAGE_APPEND:
      return "ab";
    case V5_STORAGE_READWRITE:
      return "r+b";
    default:
      return nullptr;
  }
}

class CVxFileStream final
    : public V5RefCounted<CVxFileStream, V5Face<IVxFileStream, IID_IVxStream, IID_IVxFileStream>> {
 public:
  V5Result Close() override {
    if (!file_) return V5_E_FAIL;
    // ferror also reports a write that failed earlier, which a successful flush would hide.
    bool ok = std::fflush(file_) == 0 && !std::ferror(file_);
    // fclose ends the FILE even when it fails, so file_ is cleared in both cases.
    ok = std::fclose(file_) == 0 && ok;
    file_ = nullptr;
    return ok ? 0 : V5_E_FAIL;
  }

  CVxFileStream(FILE* file, const char* path, uint32_t access, uint32_t kind)
      : access_(access), kind_(kind), file_(file) {
    std::snprintf(path_, sizeof path_, "%s", path);
  }
  ~CVxFileStream() {
    if (file_) std::fclose(file_);
  }
  // Takes over a file for a stream that has none; Open builds the stream first and calls this once
  // the file is open.
  void Attach(FILE* file) { file_ = file; }

  V5Result Read(void* buffer, uint32_t count, uint32_t* read) override {
    if (read) *read = 0;
    if (!file_) return V5_E_FAIL;
    if (count == 0) return 0;
    if (!buffer) return V5_E_FAIL;
    Turn(Direction::kRead);
    size_t n = std::fread(buffer, 1, count, file_);
    if (read) *read = static_cast<uint32_t>(n);
    // A short read still hands over its bytes: 10 left and a count of 16 give *read = 10 and
    // V5_E_ENDOFSTREAM.
    if (n == count) return 0;
    if (std::ferror(file_)) return V5_E_FAIL;
    if (std::feof(file_)) return V5_E_ENDOFSTREAM;
    return V5_E_FAIL;
  }

  V5Result Write(const void* buffer, uint32_t count, uint32_t* written) override {
    if (written) *written = 0;
    if (!file_) return V5_E_FAIL;
    if (count == 0) return 0;
    if (!buffer) return V5_E_FAIL;
    Turn(Direction::kWrite);
    size_t n = std::fwrite(buffer, 1, count, file_);
    if (written) *written = static_cast<uint32_t>(n);
    return n == count ? 0 : V5_E_FAIL;
  }

  V5Result Seek(int32_t offset, uint32_t origin, uint32_t* position) override {
    if (!file_) return V5_E_FAIL;
    int whence;
    switch (origin) {
      case V5_SEEK_SET:
        whence = SEEK_SET;
        break;
      case V5_SEEK_CUR:
        whence = SEEK_CUR;
        break;
      case V5_SEEK_END:
        whence = SEEK_END;
        break;
      default:
        return V5_E_FAIL;
    }
    if (std::fseek(file_, offset, whence) != 0) return V5_E_FAIL;
    // fseek is itself the positioning call Turn would make, so either direction may follow.
    last_ = Direction::kNone;
    if (position) {
      long at = std::ftell(file_);
      // A position the interface cannot carry is as much a failure as a negative one.
      if (at < 0 || static_cast<unsigned long>(at) > UINT32_MAX) return V5_E_FAIL;
      *position = static_cast<uint32_t>(at);
    }
    return 0;
  }

 private:
  enum class Direction { kNone, kRead, kWrite };

  // The runtime library needs a positioning call between a read and a write on one file.
  void Turn(Direction next) {
    // Moving by 0 leaves the position as it is; the first transfer and repeats in one direction
    // need no call.
    if (last_ != Direction::kNone && last_ != next) std::fseek(file_, 0, SEEK_CUR);
    last_ = next;
  }

  char path_[V5_STORAGE_PATH_SIZE];
  uint32_t access_;
  uint32_t kind_;
  // Null until Attach and again after Close; the transfer methods fail while it is null.
  FILE* file_;
  Direction last_ = Direction::kNone;
};

// Windows-style wildcard match, ignoring ASCII letter case: * any run, ? any one character.
bool WildMatch(const char* pattern, const char* name) {
  auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; };
  // star marks the last '*' met and resume the place in the name where its run ends for now. On a
  // mismatch the run grows by one character and matching restarts after the star: for "*.txt" and
  // "a.b.txt" the first dot matches, 't' against 'b' fails, and the run grows to "a.b" before the
  // rest fits.
  const char* star = nullptr;
  const char* resume = nullptr;
  while (*name) {
    // Tested before the literal case, or a '*' in the name would use up the pattern's star as a
    // plain character.
    if (*pattern == '*') {
      star = pattern++;
      resume = name;
    } else if (*pattern == '?' || (*pattern && lower(*pattern) == lower(*name))) {
      ++pattern;
      ++name;
    } else if (star) {
      pattern = star + 1;
      name = ++resume;
    } else {
      return false;
    }
  }
  while (*pattern == '*') ++pattern;
  return *pattern == 0;
}

int CompareNoCase(const std::string& a, const std::string& b) {
  size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    // Unsigned bytes put non-ASCII characters after the ASCII ones.
    unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y - 'A' + 'a');
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

class CVxWin32Storage final
    : public V5RefCounted<CVxWin32Storage, V5Face<IVxStorage, IID_IVxStorage>,
                          V5Face<IVxFileSystem, IID_IVxFileSystem>> {
 public:
  V5Result Open(const char* path, uint32_t access, uint32_t kind, IVxStream** out) override {
    if (!out) return V5_E_FAIL;
    *out = nullptr;
    char native[V5_STORAGE_PATH_SIZE];
    V5Result r = SystemPath(path, native);
    if (r < 0) return r;
    const char* mode = OpenMode(access, kind);
    if (!mode) return V5_E_FAIL;
    // The stream comes before fopen, so a failure to create it cannot leave a file that "wb" has
    // already emptied.
    CVxFileStream* stream = nullptr;
    r = V5CreateComponent(nullptr, &stream, nullptr, native, access, kind);
    if (r < 0) return r;
    FILE* file = std::fopen(native, mode);
    struct stat st;
    // A folder opens for reading here, but it is no file.
    if (file && (fstat(fileno(file), &st) != 0 || S_ISDIR(st.st_mode))) {
      std::fclose(file);
      file = nullptr;
    }
    if (!file) {
      stream->Release();
      return V5_E_FAIL;
    }
    stream->Attach(file);
    *out = stream;
    return 0;
  }

  V5Result Rename(const char* oldPath, const char* newPath) override {
    char from[V5_STORAGE_PATH_SIZE], to[V5_STORAGE_PATH_SIZE];
    V5Result r = SystemPath(oldPath, from);
    if (r < 0) return r;
    r = SystemPath(newPath, to);
    if (r < 0) return r;
    if (renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS) return V5_E_FAIL;
    // File systems without the no-replace flag: look first.
    struct stat st;
    // lstat sees a dangling link as a taken name, and an error other than ENOENT leaves the
    // question open, so both refuse.
    if (lstat(to, &st) == 0 || errno != ENOENT) return V5_E_FAIL;
    return std::rename(from, to) == 0 ? 0 : V5_E_FAIL;
  }

  V5Result Remove(const char* path) override {
    char native[V5_STORAGE_PATH_SIZE];
    V5Result r = SystemPath(path, native);
    if (r < 0) return r;
    struct stat st;
    if (lstat(native, &st) != 0) return V5_E_FAIL;
    if (S_ISDIR(st.st_mode)) return rmdir(native) == 0 ? 0 : V5_E_FAIL;
    // A link goes as a file (the link, not what it names).
    if (S_ISREG(st.st_mode) || S_ISLNK(st.st_mode)) return unlink(native) == 0 ? 0 : V5_E_FAIL;
    return V5_E_FAIL;
  }

  V5Result MakeDirectory(const char* path) override {
    char native[V5_STORAGE_PATH_SIZE];
    V5Result r = SystemPath(path, native);
    if (r < 0) return r;
    // The umask narrows the mode, and a missing parent folder makes the call fail.
    return mkdir(native, 0777) == 0 ? 0 : V5_E_FAIL;
  }

  V5Result Unsupported7(void*, void*) override { return V5_E_FAIL; }
  V5Result Unsupported8(void*, void*) override { return V5_E_FAIL; }

  V5Result Enumerate(const char* pattern, V5StorageEnumCallback callback, void* user) override {
    char native[V5_STORAGE_PATH_SIZE];
    V5Result r = SystemPath(pattern, native);
    if (r < 0) return r;
    if (!callback) return V5_E_FAIL;
    std::string folder, mask;
    if (const char* slash = std::strrchr(native, '/')) {
      folder.assign(native, static_cast<size_t>(slash + 1 - native));
      mask = slash + 1;
    } else {
      folder = "./";
      mask = native;
    }
    // "*.*" means every name, with or without a dot.
    if (mask == "*.*") mask = "*";
    if (mask.empty()) return V5_E_NOMATCH;

    struct Match {
      std::string name;
      uint32_t kind;
    };
    // Collected first, so that names can be sorted and the folder is closed before a callback runs
    // and perhaps changes it.
    std::vector<Match> matches;
    DIR* dir = opendir(folder.c_str());
    if (!dir) return V5_E_NOMATCH;
    while (dirent* entry = readdir(dir)) {
      if (!std::strcmp(entry->d_name, ".") || !std::strcmp(entry->d_name, "..")) continue;
      if (!WildMatch(mask.c_str(), entry->d_name)) continue;
      struct stat st;
      std::string full = folder + entry->d_name;
      // stat follows links, so a link to a folder counts as a folder, and a link to nothing as
      // other.
      uint32_t kind = (stat(full.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) ? V5_STORAGE_KIND_FOLDER
                                                                            : V5_STORAGE_KIND_OTHER;
      matches.push_back({entry->d_name, kind});
    }
    closedir(dir);
    if (matches.empty()) return V5_E_NOMATCH;
    std::sort(matches.begin(), matches.end(), [](const Match& a, const Match& b) {
      int c = CompareNoCase(a.name, b.name);
      // Names equal but for case fall back to byte order, so the order does not hang on readdir.
      return c != 0 ? c < 0 : a.name < b.name;
    });

    r = 0;
    for (const Match& m : matches) {
      char name[V5_STORAGE_PATH_SIZE];
      // A name that cannot be converted is left out and the result set to 0, so its failure does
      // not become the call's.
      if (V5PathFromNative(m.name.c_str(), name, sizeof name) < 0) {
        r = 0;
        continue;
      }
      r = callback(name, m.kind, user);
      if (r < 0) break;
    }
    return r;
  }

  V5Result Stat(const char* path, V5StorageStat* out) override {
    if (!out) return V5_E_FAIL;
    char native[V5_STORAGE_PATH_SIZE];
    V5Result r = SystemPath(path, native);
    if (r < 0) return r;
    struct stat st;
    // Follows links, so the target is described; Remove looks at the link itself.
    if (stat(native, &st) != 0) return V5_E_FAIL;
    if (S_ISDIR(st.st_mode)) {
      *out = {V5_STORAGE_KIND_FOLDER, 0};
    } else if (S_ISREG(st.st_mode)) {
      *out = {V5_STORAGE_KIND_FILE, static_cast<uint64_t>(st.st_size)};
    } else {
      *out = {V5_STORAGE_KIND_OTHER, 0};
    }
    return 0;
  }

  // ---- IVxFileSystem -----------------------------------------------------------------------

  V5Result MakeTempFile(char* buffer, uint32_t size) override {
    if (!buffer || size == 0) return V5_E_FAIL;
    char native[V5_STORAGE_PATH_SIZE];
    if (buffer[0]) {
      // The terminator must lie within size before the buffer is read as a string.
      if (std::memchr(buffer, 0, size) == nullptr) return V5_E_FAIL;
      V5Result r = SystemPath(buffer, native);
      if (r < 0) return r;
    } else {
      std::strcpy(native, ".");
    }
    std::string path = native;
    if (path.back() != '/') path += '/';
    path += "~v5XXXXXX.tmp";
    // Checked before the file is made, so a buffer too small leaves no stray file; >= keeps a byte
    // for the terminator.
    if (path.size() >= size) return V5_E_FAIL;
    std::vector<char> name(path.begin(), path.end());
    name.push_back(0);
    // The 4 is the length of ".tmp", the part after the X's that stays; the call fills in the X's
    // within name and creates the file in one step.
    int fd = mkostemps(name.data(), 4, O_CLOEXEC);
    if (fd < 0) return V5_E_FAIL;
    close(fd);
    std::memcpy(buffer, name.data(), name.size());
    return 0;
  }

  V5Result RemoveFile(const char* path) override {
    char native[V5_STORAGE_PATH_SIZE];
    V5Result r = SystemPath(path, native);
    if (r < 0) return r;
    struct stat st;
    if (lstat(native, &st) != 0) return V5_E_FAIL;
    if (!S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) return V5_E_FAIL;
    return unlink(native) == 0 ? 0 : V5_E_FAIL;
  }

  V5Result RenameFile(const char* oldPath, const char* newPath) override {
    return Rename(oldPath, newPath);
  }

  V5Result MakeFolder(const char* path) override { return MakeDirectory(path); }

  // rename(2) replaces atomically within one file system; a folder is never replaced.
  V5Result ReplaceFile(const char* oldPath, const char* newPath) override {
    char from[V5_STORAGE_PATH_SIZE], to[V5_STORAGE_PATH_SIZE];
    V5Result r = SystemPath(oldPath, from);
    if (r < 0) return r;
    r = SystemPath(newPath, to);
    if (r < 0) return r;
    struct stat st;
    if (lstat(from, &st) != 0 || S_ISDIR(st.st_mode)) return V5_E_FAIL;
    // A missing target passes, since lstat fails, and the rename then just gives the file its new
    // name.
    if (lstat(to, &st) == 0 && S_ISDIR(st.st_mode)) return V5_E_FAIL;
    return std::rename(from, to) == 0 ? 0 : V5_E_FAIL;
  }
};

// Both entries create the same class under the same names; they differ in the class id alone.
const V5ClassEntry kStorageClasses[] = {
    {&CLSID_VxWin32Storage, 0, nullptr, 0, nullptr, V5Create<CVxWin32Storage>,
     "Vexa - File Storage", "Vexa.Storage.1", "Vexa.Storage", nullptr},
    {&CLSID_VxStdStorage, 0, nullptr, 0, nullptr, V5Create<CVxWin32Storage>, "Vexa - File Storage",
     "Vexa.Storage.1", "Vexa.Storage", nullptr},
};

}  // namespace

V5Result V5StorageGetClassObject(const V5GUID& classId, const V5GUID& iid, void** out) {
  return V5GetClassObjectFromTable(kStorageClasses, classId, iid, out);
}

// Pairs the table with the function that looks ids up in it, so both must use the same one.
V5Result V5RegisterStorage(IVxCOM* registry) {
  return V5RegisterClassTable(kStorageClasses, V5StorageGetClassObject, registry);
}
