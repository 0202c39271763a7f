/*
 * Turns engine path text into system paths and does the file work on them with POSIX calls. A path
 * is split into parts, each part is matched against its folder (exactly, through the cache, or by
 * a scan), and the result goes to open, stat, rename and the like. Fail stores the reason for a
 * failure in a per-thread variable, which FileLastError reads. The resolution cache is shared
 * between threads under its own mutex. An open File carries its descriptor and the access bits
 * that FileRead and FileWrite check.
 */
#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <new>
#include <unordered_map>

namespace plat {

struct File {
  int fd;
  // Holds the engine's access bits, not the O_ flags. A handle opened with access 0 still has a
  // readable descriptor, so this field is what stops FileRead on it.
  uint32_t access;
};

namespace {

thread_local FileError t_error = FileError::kNone;

// Returns false so that a caller can record the reason and leave in one statement.
bool Fail(FileError e) {
  t_error = e;
  return false;
}

FileError FromErrno(int e) {
  switch (e) {
    case ENOENT:
    case ENOTDIR:
      return FileError::kNotFound;
    case EEXIST:
      return FileError::kExists;
    case EACCES:
    case EPERM:
    case EROFS:
    case ETXTBSY:
      return FileError::kAccess;
    case EISDIR:
      return FileError::kIsFolder;
    case ENAMETOOLONG:
    case EINVAL:
    case ELOOP:
      return FileError::kBadPath;
    default:
      return FileError::kIo;
  }
}

// Must come straight after the failed call, before anything else can change errno.
bool FailErrno() { return Fail(FromErrno(errno)); }

// Bytes outside a to z pass unchanged, so accented letters in UTF-8 names must match exactly.
char Fold(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

bool EqualNoCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (Fold(a[i]) != Fold(b[i])) return false;
  return true;
}

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// Splits engine path text into components; false for text this layer refuses.
bool SplitPath(const std::string& text, bool* absolute, std::vector<std::string>* parts) {
  parts->clear();
  if (text.empty() || text.find('\0') != std::string::npos) return Fail(FileError::kBadPath);
  // Tests only the second character, so "a:b" is refused just like "C:\x".
  if (text.size() >= 2 && text[1] == ':') return Fail(FileError::kBadPath);
  *absolute = IsSeparator(text[0]);
  std::string cur;
  for (char c : text) {
    if (IsSeparator(c)) {
      // An empty part is dropped, which makes runs of separators and a closing one harmless:
      // "\DATA//x\" gives the parts DATA and x.
      if (!cur.empty()) parts->push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  if (!cur.empty()) parts->push_back(cur);
  return true;
}

std::string Join(const std::string& base, const std::string& name) {
  // An empty base stands for the current folder; adding a slash here would turn a relative path
  // into one from the root.
  if (base.empty()) return name;
  if (base.back() == '/') return base + name;
  return base + "/" + name;
}

bool NameExists(const std::string& systemPath) {
  struct stat st;
  // lstat does not follow links, so a link whose target is gone still counts as an existing name.
  return lstat(systemPath.c_str(), &st) == 0;
}

// Resolutions found by scanning: folder (made absolute) + NUL + upper-cased name -> name.
constexpr size_t kCacheLimit = 512;
std::mutex g_cacheLock;
std::unordered_map<std::string, std::string> g_cache;

std::string CacheKey(const std::string& folder, const std::string& name) {
  std::string key;
  // A relative folder is keyed with the working folder, so an entry made before a change of folder
  // cannot answer for another place. In /game, folder DATA and name x.csv give "/game/DATA", NUL,
  // "X.CSV".
  if (folder.empty() || folder[0] != '/') {
    char cwd[PATH_MAX];
    if (getcwd(cwd, sizeof cwd)) key = cwd;
    key += "/";
  }
  key += folder;
  key += '\0';
  for (char c : name) key += Fold(c);
  return key;
}

// Finds one component in a folder: exact, then cached, then by a scan. *found gets the name
// as it is on disk.
bool ResolveComponent(const std::string& folder, const std::string& name, std::string* found) {
  // An exact name wins over one in another case, and this common case needs neither the cache nor
  // a scan.
  if (NameExists(Join(folder, name)) || name == "." || name == "..") {
    *found = name;
    return true;
  }
  std::string key = CacheKey(folder, name);
  {
    // The lock covers the lookup only and is released before the folder scan, so a slow disk does
    // not hold up other threads. Two threads may then scan for the same name, and the later one
    // simply stores its result again.
    std::lock_guard<std::mutex> hold(g_cacheLock);
    auto it = g_cache.find(key);
    if (it != g_cache.end()) {
      // A cached name may have been deleted or renamed since. If it is gone, the entry is erased
      // and the scan below looks afresh.
      if (NameExists(Join(folder, it->second))) {
        *found = it->second;
        return true;
      }
      g_cache.erase(it);
    }
  }
  DIR* dir = opendir(folder.empty() ? "." : folder.c_str());
  if (!dir) return false;
  std::string best;
  bool have = false;
  while (dirent* e = readdir(dir)) {
    std::string entry = e->d_name;
    if (!EqualNoCase(entry, name)) continue;
    // readdir promises no order, so taking the smallest name keeps the choice stable: of README
    // and ReadMe, README wins because "E" sorts before "e".
    if (!have || entry < best) best = entry;  // equal ignoring case: byte order decides
    have = true;
  }
  closedir(dir);
  if (!have) return false;
  std::lock_guard<std::mutex> hold(g_cacheLock);
  // Dropping the whole cache at the limit bounds its memory without tracking ages; the cost is
  // only some repeated scans.
  if (g_cache.size() >= kCacheLimit) g_cache.clear();
  g_cache[key] = best;
  *found = best;
  return true;
}

// Resolves the components [0, count) of the path into a system folder path.
bool ResolvePrefix(bool absolute, const std::vector<std::string>& parts, size_t count,
                   std::string* out) {
  std::string path = absolute ? "/" : "";
  for (size_t i = 0; i < count; ++i) {
    std::string found;
    if (!ResolveComponent(path, parts[i], &found)) return Fail(FileError::kNotFound);
    // The name as found on disk is appended, so the next part is looked up in a folder that really
    // exists. "data\levels" may become DATA, then DATA/Levels.
    path = Join(path, found);
  }
  *out = path;
  return true;
}

uint32_t AttributesOf(const struct stat& st, const std::string& name) {
  uint32_t a = 0;
  if (S_ISDIR(st.st_mode)) {
    a = kFileAttrFolder;
  } else if (S_ISREG(st.st_mode)) {
    if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) a = kFileAttrReadOnly;
  } else {
    a = kFileAttrSystem;
  }
  if (name.size() > 1 && name[0] == '.' && name != "..") a |= kFileAttrHidden;
  // The normal bit stands alone: a writable file named ".x" answers hidden, not hidden plus
  // normal.
  return a ? a : kFileAttrNormal;
}

std::string BaseName(const std::string& systemPath) {
  size_t slash = systemPath.rfind('/');
  return slash == std::string::npos ? systemPath : systemPath.substr(slash + 1);
}

FileTime FromTimespec(int64_t sec, uint32_t nsec) {
  FileTime t;
  t.seconds = sec;
  t.nanoseconds = nsec;
  return t;
}

// name[i..] against pattern[j..] with "*" and the "?" that may match nothing at a dot or at
// the end. Bottom-up table, so no pattern can make it take exponential time.
bool Glob(const std::string& name, const std::string& pattern) {
  const size_t n = name.size(), m = pattern.size();
  // For the pattern position j, cur[i] says whether the name from i on matches the pattern from j
  // on, and next[i] says the same for j + 1. Two rows are enough because a cell looks no further
  // than one pattern character ahead.
  std::vector<char> next(n + 1, 0), cur(n + 1, 0);
  next[n] = 1;  // empty pattern matches only the empty rest
  for (size_t j = m; j-- > 0;) {
    char p = pattern[j];
    for (size_t i = n + 1; i-- > 0;) {
      bool ok;
      if (p == '*') {
        // The star either matches nothing (next[i]) or takes one character and stays in force
        // (cur[i + 1]). The second case needs the cell to the right, which is why i runs
        // downwards.
        ok = next[i] || (i < n && cur[i + 1]);
      } else if (p == '?') {
        // With the name "a.txt" and the pattern "a?.txt", the "?" matches nothing because a dot
        // follows, so the names still agree.
        ok = (i < n && next[i + 1]) || ((i == n || name[i] == '.') && next[i]);
      } else {
        ok = i < n && Fold(name[i]) == Fold(p) && next[i + 1];
      }
      cur[i] = ok;
    }
    std::swap(cur, next);
  }
  // The last swap left the row for the whole pattern in next; an empty pattern leaves the starting
  // row there.
  return next[0];
}

}  // namespace

FileError FileLastError() { return t_error; }

CalendarTime FileTimeToCalendar(const FileTime& time) {
  CalendarTime c;
  time_t s = static_cast<time_t>(time.seconds);
  struct tm tm {};
  // A time whose year does not fit in tm makes gmtime_r fail, and the default date, 1970-01-01, is
  // returned.
  if (!gmtime_r(&s, &tm)) return c;
  c.year = tm.tm_year + 1900;
  c.month = tm.tm_mon + 1;
  c.day = tm.tm_mday;
  c.hour = tm.tm_hour;
  c.minute = tm.tm_min;
  c.second = tm.tm_sec;
  c.millisecond = static_cast<int32_t>(time.nanoseconds / 1000000u);
  c.dayOfWeek = tm.tm_wday;
  return c;
}

FileTime CalendarToFileTime(const CalendarTime& c) {
  struct tm tm {};
  tm.tm_year = c.year - 1900;
  tm.tm_mon = c.month - 1;
  tm.tm_mday = c.day;
  tm.tm_hour = c.hour;
  tm.tm_min = c.minute;
  tm.tm_sec = c.second;
  FileTime t;
  // timegm reads the fields as UTC and carries those out of range. dayOfWeek is not used, since
  // the date determines it.
  t.seconds = static_cast<int64_t>(timegm(&tm));
  int32_t ms = c.millisecond;
  // Milliseconds do not carry into the seconds: a value outside 0 to 999, such as 1500, becomes 0.
  if (ms < 0 || ms > 999) ms = 0;
  t.nanoseconds = static_cast<uint32_t>(ms) * 1000000u;
  return t;
}

bool PathResolve(const std::string& enginePath, std::string* systemPath) {
  bool absolute;
  std::vector<std::string> parts;
  if (!SplitPath(enginePath, &absolute, &parts)) return false;
  if (parts.empty() && !absolute) return Fail(FileError::kBadPath);
  return ResolvePrefix(absolute, parts, parts.size(), systemPath);
}

bool PathResolveForCreate(const std::string& enginePath, std::string* systemPath) {
  bool absolute;
  std::vector<std::string> parts;
  if (!SplitPath(enginePath, &absolute, &parts)) return false;
  // "." and ".." name folders that exist already, so neither can be the name of something new.
  if (parts.empty() || parts.back() == "." || parts.back() == "..")
    return Fail(FileError::kBadPath);
  std::string folder;
  if (!ResolvePrefix(absolute, parts, parts.size() - 1, &folder)) return false;
  std::string found;
  // A last part that is not found in any case is no failure here: it is the new name, used as
  // written.
  if (!ResolveComponent(folder, parts.back(), &found)) found = parts.back();
  *systemPath = Join(folder, found);
  return true;
}

bool PathExists(const std::string& enginePath) {
  std::string sys;
  return PathResolve(enginePath, &sys);
}

uint32_t PathGetAttributes(const std::string& enginePath) {
  std::string sys;
  if (!PathResolve(enginePath, &sys)) return kFileAttrInvalid;
  struct stat st;
  // stat follows links, so the type and size bits describe the target, while the hidden bit comes
  // from the name in the path.
  if (stat(sys.c_str(), &st) != 0) {
    FailErrno();
    return kFileAttrInvalid;
  }
  return AttributesOf(st, BaseName(sys));
}

void PathCacheClear() {
  std::lock_guard<std::mutex> hold(g_cacheLock);
  g_cache.clear();
}

File* FileOpen(const std::string& enginePath, uint32_t access, uint32_t /*share*/,
               FileCreation creation) {
  if (access & ~(kFileAccessRead | kFileAccessWrite)) {
    Fail(FileError::kAccess);
    return nullptr;
  }
  const bool write = (access & kFileAccessWrite) != 0;
  int flags = O_CLOEXEC;
  if (write)
    flags |= (access & kFileAccessRead) ? O_RDWR : O_WRONLY;
  else
    flags |= O_RDONLY;
  bool mustExist = false;
  switch (creation) {
    case FileCreation::kCreateNew:
      // O_EXCL makes the existence test and the creation one step. As the path was resolved
      // ignoring case, "X.bin" also fails with kExists when "x.bin" is there.
      flags |= O_CREAT | O_EXCL;
      break;
    case FileCreation::kCreateAlways:
      flags |= O_CREAT | O_TRUNC;
      break;
    case FileCreation::kOpenExisting:
      mustExist = true;
      break;
    case FileCreation::kOpenAlways:
      flags |= O_CREAT;
      break;
    case FileCreation::kTruncateExisting:
      flags |= O_TRUNC;
      mustExist = true;
      break;
    default:
      Fail(FileError::kBadPath);
      return nullptr;
  }
  // POSIX leaves O_TRUNC on a read-only open undefined, so kCreateAlways and kTruncateExisting
  // without write access stop before the disk is touched.
  if ((flags & O_TRUNC) && !write) {
    Fail(FileError::kAccess);
    return nullptr;
  }
  std::string sys;
  if (!(mustExist ? PathResolve(enginePath, &sys) : PathResolveForCreate(enginePath, &sys)))
    return nullptr;
  struct stat st;
  // A failed stat is no error at this point, because the file may be about to be created; open
  // reports any real trouble.
  if (stat(sys.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) {
      Fail(FileError::kIsFolder);
      return nullptr;
    }
    // The mode bits are checked here because the system lets a privileged user write to a file
    // that has no write bit.
    if (write && AttributesOf(st, "") & kFileAttrReadOnly) {
      Fail(FileError::kAccess);
      return nullptr;
    }
  }
  // Opening a named pipe blocks until its other end opens: never wait for that, and read and
  // write blocking once open, as for any file.
  int fd;
  do {
    fd = open(sys.c_str(), flags | O_NONBLOCK, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    FailErrno();
    return nullptr;
  }
  const int status = fcntl(fd, F_GETFL);
  if (status < 0 || fcntl(fd, F_SETFL, status & ~O_NONBLOCK) < 0) {
    // close can change errno, so the reason is saved first.
    const int e = errno;
    close(fd);
    Fail(FromErrno(e));
    return nullptr;
  }
  // Checked again on the descriptor, because the path may have come to name a folder since the
  // stat above, and a folder can be opened for reading.
  if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    close(fd);
    Fail(FileError::kIsFolder);
    return nullptr;
  }
  File* f = new (std::nothrow) File{fd, access};
  if (!f) {
    close(fd);
    Fail(FileError::kIo);
  }
  return f;
}

bool FileClose(File* file) {
  if (!file) return true;
  int r = close(file->fd);
  // The handle is freed even when close reports an error, so the caller must not use it or close
  // it again.
  delete file;
  return r == 0 || Fail(FileError::kIo);
}

bool FileRead(File* file, void* buffer, uint32_t size, uint32_t* count) {
  if (count) *count = 0;
  if (!file || !(file->access & kFileAccessRead)) return Fail(FileError::kAccess);
  uint8_t* p = static_cast<uint8_t*>(buffer);
  uint32_t done = 0;
  while (done < size) {
    // One read may return less than was asked, and Linux moves just under 2 GiB per call at most,
    // so the loop asks for pieces of up to 1 GiB until the size is met.
    size_t chunk = std::min<size_t>(size - done, 1u << 30);
    ssize_t r = read(file->fd, p + done, chunk);
    if (r < 0) {
      if (errno == EINTR) continue;
      // Bytes that arrived before the error are still counted, and the file position has moved
      // past them.
      if (count) *count = done;
      return FailErrno();
    }
    // Zero bytes means the end of the file: the call succeeds with a smaller count.
    if (r == 0) break;
    done += static_cast<uint32_t>(r);
  }
  if (count) *count = done;
  return true;
}

bool FileWrite(File* file, const void* buffer, uint32_t size, uint32_t* count) {
  if (count) *count = 0;
  if (!file || !(file->access & kFileAccessWrite)) return Fail(FileError::kAccess);
  const uint8_t* p = static_cast<const uint8_t*>(buffer);
  uint32_t done = 0;
  while (done < size) {
    size_t chunk = std::min<size_t>(size - done, 1u << 30);
    ssize_t r = write(file->fd, p + done, chunk);
    if (r < 0) {
      if (errno == EINTR) continue;
      if (count) *count = done;
      return FailErrno();
    }
    // Stops when the system accepts nothing, so the loop cannot spin; the return below then
    // reports the short write.
    if (r == 0) break;
    done += static_cast<uint32_t>(r);
  }
  if (count) *count = done;
  return done == size || Fail(FileError::kIo);
}

int64_t FileSeek(File* file, int64_t offset, SeekOrigin origin) {
  if (!file) {
    Fail(FileError::kAccess);
    return -1;
  }
  int64_t base;
  switch (origin) {
    case SeekOrigin::kBegin:
      base = 0;
      break;
    case SeekOrigin::kCurrent:
      base = lseek(file->fd, 0, SEEK_CUR);
      break;
    case SeekOrigin::kEnd:
      base = FileGetSize(file);
      break;
    default:
      base = -1;
  }
  int64_t target;
  // The order matters: target holds a value only once the base is known to be valid. From position
  // 10, an offset of -11 gives -1 and is refused before the file position changes.
  if (base < 0 || __builtin_add_overflow(base, offset, &target) || target < 0) {
    Fail(FileError::kIo);
    return -1;
  }
  off_t r = lseek(file->fd, static_cast<off_t>(target), SEEK_SET);
  if (r < 0) {
    FailErrno();
    return -1;
  }
  return r;
}

int64_t FileTell(File* file) {
  if (!file) return -1;
  off_t r = lseek(file->fd, 0, SEEK_CUR);
  if (r < 0) FailErrno();
  return r < 0 ? -1 : r;
}

int64_t FileGetSize(File* file) {
  struct stat st;
  if (!file || fstat(file->fd, &st) != 0) {
    Fail(FileError::kIo);
    return -1;
  }
  return st.st_size;
}

bool FileGetTimes(File* file, FileTime* created, FileTime* accessed, FileTime* written) {
  if (!file) return Fail(FileError::kAccess);
  // statx is used because plain fstat has no creation time; AT_EMPTY_PATH makes it act on the open
  // descriptor.
  struct statx sx {};
  if (statx(file->fd, "", AT_EMPTY_PATH, STATX_BTIME | STATX_ATIME | STATX_MTIME, &sx) != 0)
    return FailErrno();
  FileTime w = FromTimespec(sx.stx_mtime.tv_sec, sx.stx_mtime.tv_nsec);
  if (written) *written = w;
  if (accessed) *accessed = FromTimespec(sx.stx_atime.tv_sec, sx.stx_atime.tv_nsec);
  // The mask tells whether the file system really supplied a creation time.
  if (created)
    *created =
        (sx.stx_mask & STATX_BTIME) ? FromTimespec(sx.stx_btime.tv_sec, sx.stx_btime.tv_nsec) : w;
  return true;
}

uint32_t FileGetAccess(File* file) { return file ? file->access : 0; }

bool FileDelete(const std::string& enginePath) {
  std::string sys;
  if (!PathResolve(enginePath, &sys)) return false;
  struct stat st;
  // lstat judges a link itself, and unlink below removes the link, not its target.
  if (lstat(sys.c_str(), &st) != 0) return FailErrno();
  if (S_ISDIR(st.st_mode)) return Fail(FileError::kIsFolder);
  // unlink depends on the permissions of the folder, not of the file, so a read-only file would be
  // deleted without this test.
  if (S_ISREG(st.st_mode) && (AttributesOf(st, "") & kFileAttrReadOnly))
    return Fail(FileError::kAccess);
  return unlink(sys.c_str()) == 0 || FailErrno();
}

bool FileReplace(const std::string& fromEnginePath, const std::string& toEnginePath) {
  std::string from, to;
  if (!PathResolve(fromEnginePath, &from) || !PathResolveForCreate(toEnginePath, &to))
    return false;
  struct stat st;
  if (lstat(from.c_str(), &st) != 0) return FailErrno();
  if (S_ISDIR(st.st_mode)) return Fail(FileError::kIsFolder);
  // A missing target is fine. An existing one is tested because rename, like unlink, ignores the
  // file's own write bits.
  if (stat(to.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return Fail(FileError::kIsFolder);
    if (S_ISREG(st.st_mode) && (AttributesOf(st, "") & kFileAttrReadOnly))
      return Fail(FileError::kAccess);
  }
  // rename swaps the name in one step, so a reader finds either the old file or the new one.
  // Across file systems it fails, which is reported as kIo.
  return rename(from.c_str(), to.c_str()) == 0 || FailErrno();
}

bool FolderCreate(const std::string& enginePath) {
  std::string sys;
  if (!PathResolveForCreate(enginePath, &sys)) return false;
  // The resolved name may differ in case from the text: "Save" is refused when "save" exists,
  // where mkdir alone would make a second folder.
  if (NameExists(sys)) return Fail(FileError::kExists);
  return mkdir(sys.c_str(), 0777) == 0 || FailErrno();
}

bool FolderList(const std::string& engineFolder, const std::string& pattern,
                std::vector<FolderEntry>* entries) {
  entries->clear();
  std::string sys;
  if (!PathResolve(engineFolder, &sys)) return false;
  DIR* dir = opendir(sys.c_str());
  if (!dir) return FailErrno();
  while (dirent* e = readdir(dir)) {
    std::string name = e->d_name;
    if (name == "." || name == ".." || !NameMatchesPattern(name, pattern)) continue;
    struct stat st;
    if (stat(Join(sys, name).c_str(), &st) != 0) continue;
    FolderEntry fe;
    fe.name = name;
    fe.attributes = AttributesOf(st, name);
    fe.size = S_ISDIR(st.st_mode) ? 0 : static_cast<uint64_t>(st.st_size);
    fe.written = FromTimespec(st.st_mtim.tv_sec, static_cast<uint32_t>(st.st_mtim.tv_nsec));
    entries->push_back(std::move(fe));
  }
  closedir(dir);
  std::sort(entries->begin(), entries->end(), [](const FolderEntry& a, const FolderEntry& b) {
    int c = NameCompareNoCase(a.name, b.name);
    // The byte-order tie-break gives names that differ only in case a fixed place, so the listing
    // does not depend on the order of readdir: "A.txt" comes before "a.txt".
    return c != 0 ? c < 0 : a.name < b.name;
  });
  return true;
}

bool NameMatchesPattern(const std::string& name, const std::string& pattern) {
  if (pattern.empty()) return false;
  if (Glob(name, pattern)) return true;
  const bool noDot = name.find('.') == std::string::npos;
  const size_t m = pattern.size();
  // For "readme" and "readme.*" the full match fails for want of a dot, so the pattern is tried
  // again as "readme".
  if (noDot && m >= 2 && pattern[m - 2] == '.' && pattern[m - 1] == '*')
    return Glob(name, pattern.substr(0, m - 2));
  // "*." becomes "*" here, which accepts "readme"; "a.txt" has a dot and never gets this far.
  if (noDot && pattern[m - 1] == '.') return Glob(name, pattern.substr(0, m - 1));
  return false;
}

int NameCompareNoCase(const std::string& a, const std::string& b) {
  size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    // Compared as unsigned, so bytes from 128 up sort after ASCII whether or not char is signed.
    unsigned char x = static_cast<unsigned char>(Fold(a[i]));
    unsigned char y = static_cast<unsigned char>(Fold(b[i]));
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

std::string WritableFolder(bool make) {
  // Stops at one character, so the root "/" survives; the branches below then add their part
  // without a second slash.
  auto trimmed = [](std::string s) {
    while (s.size() > 1 && s.back() == '/') s.pop_back();
    return s;
  };
  std::string folder;
  const char* home = std::getenv("BRX2_HOME");
  const char* data = std::getenv("XDG_DATA_HOME");
  const char* user = std::getenv("HOME");
  if (home && *home) {
    folder = trimmed(home);
  } else if (data && data[0] == '/') {
    folder = trimmed(data) + (trimmed(data) == "/" ? "brx2" : "/brx2");
  } else if (user && user[0] == '/') {
    folder = trimmed(user) + (trimmed(user) == "/" ? ".local/share/brx2" : "/.local/share/brx2");
  } else {
    return {};
  }
  if (!make) return folder;
  // Creates each leading part in turn: "/home/u" tries "/home", then "/home/u". Starting at 1
  // skips the root slash. Failures of mkdir are ignored because the stat afterwards decides.
  for (size_t i = 1; i <= folder.size(); ++i) {
    if (i < folder.size() && folder[i] != '/') continue;
    mkdir(folder.substr(0, i).c_str(), 0700);  // an existing part answers EEXIST
  }
  struct stat st;
  if (stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return {};
  return folder;
}

bool HomeIsSet() {
  const char* home = std::getenv("BRX2_HOME");
  return home && *home;
}

}  // namespace plat
