#include "v5/core/v5namedmutex.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

namespace {

// Open handles; a handle is its slot index + 1.
constexpr int kMaxHandles = 256;
struct Slot {
  int fd = -1;
  bool owned = false;
};
std::mutex g_lock;
Slot g_slots[kMaxHandles];

// The one byte every handle locks.
struct flock FirstByte(short type) {
  struct flock fl {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = 0;
  fl.l_len = 1;
  return fl;
}

bool LockByte(int fd, short type) {
  struct flock fl = FirstByte(type);
  for (;;) {
    if (fcntl(fd, F_OFD_SETLK, &fl) == 0) return true;
    if (errno != EINTR) return false;
  }
}

// A folder of ours: made when missing, refused when it is someone else's or reachable by
// others.
bool PrivateFolder(const std::string& path) {
  if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat st;
  if (lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  return st.st_uid == geteuid() && (st.st_mode & 077) == 0;
}

bool LockFolder(std::string* out) {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime && runtime[0] == '/') {
    *out = std::string(runtime) + "/brx2-mutex";
  } else {
    const char* tmp = std::getenv("TMPDIR");
    std::string base = tmp && tmp[0] == '/' ? tmp : "/tmp";
    *out = base + "/brx2-mutex-" + std::to_string(geteuid());
  }
  return PrivateFolder(*out);
}

// The lock file of a name: letters, digits, '.', '-' and '_' as they are, other bytes as %XX.
bool LockFile(const char* name, std::string* out) {
  if (!name || !*name || std::strlen(name) > V5_MUTEX_NAME_MAX) return false;
  std::string folder;
  if (!LockFolder(&folder)) return false;
  static const char kHex[] = "0123456789ABCDEF";
  std::string file;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(name); *p; ++p) {
    unsigned char c = *p;
    bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                 c == '-' || c == '_' ||
                 (c == '.' && p != reinterpret_cast<const unsigned char*>(name));
    if (plain) {
      file += static_cast<char>(c);
    } else {
      file += '%';
      file += kHex[c >> 4];
      file += kHex[c & 15];
    }
  }
  // A long name is cut and told apart by a hash of the whole name.
  if (file.size() > 200) {
    uint64_t h = 1469598103934665603ull;
    for (const char* p = name; *p; ++p) h = (h ^ static_cast<unsigned char>(*p)) * 1099511628211ull;
    static const char kDigits[] = "0123456789abcdef";
    std::string tail = "~";
    for (int i = 60; i >= 0; i -= 4) tail += kDigits[(h >> i) & 15];
    file = file.substr(0, 180) + tail;
  }
  *out = folder + "/" + file + ".lock";
  return true;
}

int OpenLockFile(const std::string& path) {
  return open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
}

// Holds a shared lock on the file; a creator holds its exclusive lock only for a moment, so
// a refusal is tried again a bounded number of times.
bool ShareLock(int fd) {
  for (int i = 0; i < 1000; ++i) {
    if (LockByte(fd, F_RDLCK)) return true;
    if (errno != EAGAIN && errno != EACCES) return false;
    sched_yield();
  }
  return false;
}

V5Result Store(int fd, bool owned, void** handle) {
  std::lock_guard<std::mutex> hold(g_lock);
  for (int i = 0; i < kMaxHandles; ++i) {
    if (g_slots[i].fd < 0) {
      g_slots[i].fd = fd;
      g_slots[i].owned = owned;
      *handle = reinterpret_cast<void*>(static_cast<uintptr_t>(i + 1));
      return 0;
    }
  }
  close(fd);
  return V5_E_FAIL;
}

Slot* SlotOf(void* handle) {
  uintptr_t i = reinterpret_cast<uintptr_t>(handle);
  if (i == 0 || i > kMaxHandles || g_slots[i - 1].fd < 0) return nullptr;
  return &g_slots[i - 1];
}

// 1: exists (fd keeps no lock), 0: none (fd keeps the exclusive lock), -1: failure. Only a
// creator probes this way.
int Probe(int fd) {
  if (LockByte(fd, F_WRLCK)) return 0;
  return errno == EAGAIN || errno == EACCES ? 1 : -1;
}

// 1 when another handle holds a lock on the file (the mutex exists, or is being made), 0
// when none does, -1 on failure. Asks without taking a lock, so that a check never makes a
// concurrent creator believe the mutex exists.
int Held(int fd) {
  struct flock fl = FirstByte(F_WRLCK);
  for (;;) {
    if (fcntl(fd, F_OFD_GETLK, &fl) == 0) return fl.l_type == F_UNLCK ? 0 : 1;
    if (errno != EINTR) return -1;
  }
}

// The existing lock file of a name, opened; -1 when there is none.
int OpenExisting(const char* name) {
  std::string path;
  if (!LockFile(name, &path)) return -1;
  return open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
}

}  // namespace

V5Result V5NamedMutexCreate(const char* name, void** handle) {
  if (!handle) return V5_E_FAIL;
  *handle = nullptr;
  std::string path;
  if (!LockFile(name, &path)) return V5_E_FAIL;
  int fd = OpenLockFile(path);
  if (fd < 0) return V5_E_FAIL;
  int state = Probe(fd);
  if (state != 0) {
    close(fd);
    return state > 0 ? V5_E_MUTEXEXISTS : V5_E_FAIL;
  }
  // Turning the exclusive lock into a shared one is atomic: no other creator gets in between.
  if (!LockByte(fd, F_RDLCK)) {
    close(fd);
    return V5_E_FAIL;
  }
  return Store(fd, true, handle);
}

V5Result V5NamedMutexOpen(const char* name, void** handle) {
  if (!handle) return V5_E_FAIL;
  *handle = nullptr;
  int fd = OpenExisting(name);
  if (fd < 0) return V5_E_FAIL;
  // Join only a mutex that exists; when its last handle went between the look and the
  // join, ours would be the only one, and it is given up again.
  if (Held(fd) != 1 || !ShareLock(fd) || Held(fd) != 1) {
    close(fd);
    return V5_E_FAIL;
  }
  return Store(fd, false, handle);
}

V5Result V5NamedMutexRelease(void* handle) {
  std::lock_guard<std::mutex> hold(g_lock);
  Slot* s = SlotOf(handle);
  if (!s) return V5_E_FAIL;
  s->owned = false;
  return 0;
}

V5Result V5NamedMutexClose(void* handle) {
  std::lock_guard<std::mutex> hold(g_lock);
  Slot* s = SlotOf(handle);
  if (!s) return V5_E_FAIL;
  close(s->fd);
  s->fd = -1;
  s->owned = false;
  return 0;
}

bool V5NamedMutexExists(const char* name) {
  int fd = OpenExisting(name);
  if (fd < 0) return false;
  bool exists = Held(fd) == 1;
  close(fd);
  return exists;
}
