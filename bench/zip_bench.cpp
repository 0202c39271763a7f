// Archive member lookups: names found through the archive's folded-name index, over an archive
// of many members in folders, for the last member, a name in another case and a missing one.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "engine/core/vxcommon.h"
#include "engine/core/vxzip.h"
#include "platform/system.h"
#include "tools/datakit/zipwriter.h"

namespace {

// A written archive of count members, mounted while the scope lives.
struct MountedArchive {
  std::string dir, folder;
  VxZip* zip = nullptr;
  explicit MountedArchive(int count) {
    VxCommonOpen(nullptr);
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/brx2-zipbench-XXXXXX";
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back(0);
    if (!mkdtemp(buf.data())) return;
    dir = buf.data();
    datakit::ZipWriter w;
    for (int i = 0; i < count; ++i)
      w.AddFile("levels/l" + std::to_string(i % 16) + "/file" + std::to_string(i) + ".dat",
                std::string("x"));
    if (!w.Save(dir + "/data.zip")) return;
    folder = plat::SystemToEnginePath(dir) + "\\";
    VxZipOpen((folder + "data.zip").c_str(), &zip);
  }
  ~MountedArchive() {
    VxZipClose(&zip);
    VxCommonClose();
    std::error_code ec;
    if (!dir.empty()) std::filesystem::remove_all(dir, ec);
  }
};

void BM_ZipFindEntry(benchmark::State& state) {
  const int count = int(state.range(0));
  MountedArchive archive(count);
  if (!archive.zip) {
    state.SkipWithError("no archive");
    return;
  }
  const int last = count - 1;
  const std::string names[] = {
      archive.folder + "levels\\l" + std::to_string(last % 16) + "\\file" + std::to_string(last) +
          ".dat",
      archive.folder + "LEVELS/L3/FILE3.DAT",
      archive.folder + "levels\\l3\\missing.dat",
  };
  for (auto _ : state)
    for (const std::string& n : names) benchmark::DoNotOptimize(VxZipFindEntry(n.c_str()));
  state.SetItemsProcessed(state.iterations() * int64_t(std::size(names)));
}
BENCHMARK(BM_ZipFindEntry)->Arg(64)->Arg(4096);

}  // namespace
