/*
 * Reads facts about the host from sysconf, /proc and the environment, and holds two process-wide
 * settings, the game folder and the headless override. Folder text leaves here with backslashes,
 * so it goes through EngineToSystemPath before a system call can use it. The instance lock lives
 * as long as its open descriptor.
 */
#include "platform/system.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <mutex>

namespace plat {
namespace {
// -1 leaves the decision to the environment; SetHeadless stores 0 or 1, which then wins.
int g_headlessOverride = -1;
std::mutex g_gameFolderLock;
std::string g_gameFolder;  // empty: the program folder
}  // namespace

uint64_t PhysicalMemoryBytes() {
  long pages = sysconf(_SC_PHYS_PAGES);
  long size = sysconf(_SC_PAGESIZE);
  if (pages <= 0 || size <= 0) return 0;
  return static_cast<uint64_t>(pages) * static_cast<uint64_t>(size);
}

std::string EngineToSystemPath(const std::string& enginePath) {
  std::string out = enginePath;
  for (char& c : out)
    if (c == '\\') c = '/';
  return out;
}

std::string SystemToEnginePath(const std::string& systemPath) {
  std::string out = systemPath;
  for (char& c : out)
    if (c == '/') c = '\\';
  return out;
}

std::string ProgramFolder() {
  char buf[PATH_MAX];
  // readlink adds no terminator, so one byte is held back for the zero stored at buf[n].
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  std::string path;
  if (n > 0) {
    buf[n] = 0;
    path = buf;
    size_t slash = path.rfind('/');
    path = slash == std::string::npos ? std::string("/") : path.substr(0, slash + 1);
  } else {
    char* cwd = getcwd(buf, sizeof buf);
    path = cwd ? std::string(cwd) + "/" : std::string("./");
  }
  return SystemToEnginePath(path);
}

std::string GameFolder() {
  std::lock_guard<std::mutex> lock(g_gameFolderLock);
  return g_gameFolder.empty() ? ProgramFolder() : g_gameFolder;
}

void SetGameFolder(const std::string& enginePath) {
  std::string folder = enginePath;
  if (!folder.empty() && folder[0] != '\\' && folder[0] != '/') {
    char buf[PATH_MAX];
    if (getcwd(buf, sizeof buf)) folder = SystemToEnginePath(buf) + "\\" + folder;
  }
  if (!folder.empty() && folder.back() != '\\' && folder.back() != '/') folder += '\\';
  std::lock_guard<std::mutex> lock(g_gameFolderLock);
  g_gameFolder = SystemToEnginePath(folder);
}

bool IsHeadless() {
  if (g_headlessOverride >= 0) return g_headlessOverride != 0;
  const char* v = std::getenv("BRX2_HEADLESS");
  return v && *v && std::string(v) != "0";
}

void SetHeadless(bool headless) { g_headlessOverride = headless ? 1 : 0; }

bool InstanceLock::Acquire(const std::string& systemPath) {
  // An earlier lock goes first, so a failed call leaves nothing held.
  Release();
  const int fd = ::open(systemPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  // LOCK_NB makes a lock held elsewhere fail at once instead of waiting.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return false;
  }
  fd_ = fd;
  return true;
}

void InstanceLock::Release() {
  if (fd_ < 0) return;
  ::flock(fd_, LOCK_UN);
  ::close(fd_);
  fd_ = -1;
}

}  // namespace plat
