// Zip archives: the bytes saved as an archive file, mounted, every folder listed through the
// file layer, every entry opened, read, sought, sized and timed through the engine's files
// and streams (archive first), then unmounted.
#include <string>
#include <vector>

#include "engine/core/vxfile.h"
#include "engine/core/vxlowfile.h"
#include "engine/core/vxstream.h"
#include "engine/core/vxzip.h"
#include "fuzz/harness.h"

namespace {

// Serves twice: as the cap on the paths kept from one listing and as the budget of entries for the
// whole walk.
constexpr int kMaxPaths = 2048;  // a listing that long says nothing more
constexpr int kMaxDepth = 12;

int Collect(const char* path, void* a, void*) {
  auto* paths = static_cast<std::vector<std::string>*>(a);
  if (paths->size() < kMaxPaths) paths->push_back(path);
  return 1;
}

// Reads the same entry through both layers, first as a file with uneven read sizes and seeks, then
// as a stream in fixed blocks.
void ReadEntry(const std::string& path) {
  if (VxFile* f = VxFileOpen(path.c_str(), vxFILE_READ)) {
    int32_t size = VxFileGetSize(f);
    uint8_t buffer[1024];
    // Sizes run 1, 4, 13, 40, 121, 364, then 1093 % 1024 = 69, so reads start at unaligned offsets
    // and stay below the buffer size.
    uint32_t step = 1;
    for (int i = 0; i < 64 && VxFileTell(f) < size; ++i, step = step * 3 + 1)
      if (!VxFileRead(f, buffer, step % sizeof buffer)) break;
    VxFileSeek(f, -3, 2);
    VxFileRead(f, buffer, 3);
    VxFileSeek(f, 1, 0);
    VxFileRead(f, buffer, 1);
    VxFileTime times[3];
    VxFileGetTimes(f, &times[0], &times[1], &times[2]);
    VxFileClose(f);
  }
  // The stream open takes a mutable pointer, hence a terminated copy of the path.
  std::vector<char> name(path.begin(), path.end());
  name.push_back(0);
  if (VxStream* s = VxStreamOpen(vxSTREAM_FILENAME, vxSTREAM_READ, name.data())) {
    uint8_t buffer[4096];
    for (int i = 0; i < 64 && VxStreamRead(s, buffer, sizeof buffer); ++i) {
    }
    VxStreamClose(s, nullptr);
  }
}

// Goes depth first, finishing each listing before it descends. The budget is shared by pointer, so
// it bounds the whole tree and not each folder; a folder at depth 12 is still listed, but its
// subfolders are not entered.
void Walk(const std::string& folder, int depth, int* budget) {
  std::vector<std::string> paths;
  VxFileForAllInFolder(folder.c_str(), "*", Collect, &paths, nullptr);
  for (const auto& p : paths) {
    if ((*budget)-- <= 0) return;
    int32_t attributes = VxFileGetAttributes(p.c_str());
    if (attributes == vxZIP_ATTR_FOLDER) {
      if (depth < kMaxDepth) Walk(p, depth + 1, budget);
    } else if (attributes == vxZIP_ATTR_FILE) {
      ReadEntry(p);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::EngineOpen();
  std::string path = fuzz::WriteScratchFile("DATA.ZIP", data, size);
  if (path.empty()) return 0;
  VxLowFileSetArchiveFirst(1);
  VxZip* zip = nullptr;
  if (!VxZipOpen(path.c_str(), &zip)) return 0;
  int budget = kMaxPaths;
  std::string folder = zip->folder;
  // Only the local copy loses its trailing separator; the lookups below append their names to the
  // unchanged zip->folder.
  if (!folder.empty() && folder.back() == '\\') folder.pop_back();
  Walk(folder, 0, &budget);
  // Looked up whatever the archive holds: an empty name, a lone separator, a trailing separator,
  // mixed case and forward slashes.
  static const char* const kNames[] = {"", "\\", "a", "A\\", "LEVELS\\X\\Y.CSV", "levels/x"};
  for (const char* n : kNames) {
    std::string full = zip->folder + std::string(n);
    VxZipGetAttributes(full.c_str());
    VxZipFile* f = nullptr;
    if (VxZipEntryOpen(full.c_str(), &f)) VxZipEntryClose(&f);
  }
  VxZipClose(&zip);
  return 0;
}
