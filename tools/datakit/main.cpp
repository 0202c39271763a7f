// brx2-datakit: writes data files the engine reads. "demo <folder>" writes the demo data.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "tools/datakit/demowriters.h"

namespace {

int Usage() {
  std::fprintf(stderr, "usage: brx2-datakit demo <folder>\n");
  return 2;
}

// The folder and its parents, like mkdir -p.
bool MakeFolders(const std::string& path) {
  for (size_t at = 1; at <= path.size(); ++at) {
    if (at < path.size() && path[at] != '/') continue;
    const std::string part = path.substr(0, at);
    if (mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) return false;
  }
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 || std::strcmp(argv[1], "demo") != 0) return Usage();
  const std::string folder = argv[2];
  if (!MakeFolders(folder)) {
    std::fprintf(stderr, "brx2-datakit: cannot make the folder %s\n", folder.c_str());
    return 1;
  }
  if (!datakit::WriteDemoFolder(folder)) {
    std::fprintf(stderr, "brx2-datakit: cannot write the demo data into %s\n", folder.c_str());
    return 1;
  }
  std::printf("demo data written to %s\n", folder.c_str());
  return 0;
}
