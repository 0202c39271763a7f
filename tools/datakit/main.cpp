// brx2-datakit: writes data files the engine reads. "demo <folder>" writes the demo data;
// "course <folder> <name> [--laps N]" writes one race course with the files every course
// shares and the demo characters, for tests.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <string>

#include "tools/datakit/demowriters.h"
#include "tools/datakit/levelwriters.h"
#include "tools/datakit/racewriters.h"

namespace {

int Usage() {
  std::fprintf(stderr,
               "usage: brx2-datakit demo <folder>\n"
               "       brx2-datakit course <folder> <name> [--laps N]\n");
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

// "course": the course under <folder>/DATA/LEVELS, the shared race files and the characters.
int WriteCourse(int argc, char** argv) {
  if (argc != 4 && argc != 6) return Usage();
  const std::string folder = argv[2], name = argv[3];
  long laps = 2;
  if (argc == 6) {
    char* end = nullptr;
    laps = std::strtol(argv[5], &end, 10);
    if (std::strcmp(argv[4], "--laps") != 0 || end == argv[5] || *end != 0 || laps < 1 ||
        laps > 99)
      return Usage();
  }
  if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..")
    return Usage();
  if (!MakeFolders(folder + "/DATA/LEVELS") ||
      !datakit::WriteRaceCourse(folder + "/DATA/LEVELS", name, int32_t(laps)) ||
      !datakit::WriteRaceCommon(folder)) {
    std::fprintf(stderr, "brx2-datakit: cannot write the course %s into %s\n", name.c_str(),
                 folder.c_str());
    return 1;
  }
  for (const char* character : datakit::kDemoCharacters)
    if (!datakit::WriteRaceCharacter(folder + "/DATA/CHARACTR", character)) {
      std::fprintf(stderr, "brx2-datakit: cannot write the characters into %s\n",
                   folder.c_str());
      return 1;
    }
  std::printf("course %s written to %s\n", name.c_str(), folder.c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2 && std::strcmp(argv[1], "course") == 0) return WriteCourse(argc, argv);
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
