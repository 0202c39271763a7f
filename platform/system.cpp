#include "platform/system.h"

#include <unistd.h>

#include <climits>
#include <cstdlib>

namespace plat {
namespace {
int g_headlessOverride = -1;
}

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

bool IsHeadless() {
  if (g_headlessOverride >= 0) return g_headlessOverride != 0;
  const char* v = std::getenv("BRX2_HEADLESS");
  return v && *v && std::string(v) != "0";
}

void SetHeadless(bool headless) { g_headlessOverride = headless ? 1 : 0; }

}  // namespace plat
