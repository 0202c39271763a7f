// Component catalogues ("components.ini"): the bytes written to a scratch folder and read by
// the downloader over a file URL, every entry's texts read back, and the catalogue read once
// more, which must give the same entries. Nothing is downloaded: a catalogue may name any
// local file.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz/v5module.h"
#include "v5/core/v5client.h"
#include "v5/core/v5download.h"

namespace {

// The scratch folder of the process, made once.
const std::string& Folder() {
  static std::string folder = [] {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/brx2-catalogue-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back(0);
    if (!mkdtemp(name.data())) std::abort();
    return std::string(name.data());
  }();
  return folder;
}

// Takes the scratch folder away at exit.
void RemoveFolder() {
  std::remove((Folder() + "/components.ini").c_str());
  rmdir(Folder().c_str());
}

std::vector<std::string> Texts(IVxDownloader* d) {
  std::vector<std::string> texts;
  char buffer[600];
  for (uint32_t i = 0; i < 100000; ++i) {
    if (d->GetEntryText(V5_DOWNLOADER_TEXT_NAME, i, buffer, sizeof buffer) < 0) break;
    texts.push_back(buffer);
    if (d->GetEntryText(V5_DOWNLOADER_TEXT_URL, i, buffer, sizeof buffer) < 0) __builtin_trap();
    texts.push_back(buffer);
  }
  return texts;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::V5Open();
  if (size > 1 << 20) return 0;
  // The folder first, so that it outlives the clean-up registered after it.
  std::string path = Folder() + "/components.ini";
  static bool cleanup = std::atexit(RemoveFolder) == 0;
  (void)cleanup;
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) std::abort();
  if (size) std::fwrite(data, 1, size, f);
  std::fclose(f);

  fuzz::V5HeapBalance balance;
  IVxDownloader* d = nullptr;
  if (V5CreateInstance(CLSID_VxStdDownloader, nullptr, 0, IID_IVxDownloader,
                       reinterpret_cast<void**>(&d)) < 0 ||
      !d)
    __builtin_trap();
  std::string base = "file://" + Folder() + "/";
  if (d->ReadCatalogue(base.c_str()) >= 0) {
    std::vector<std::string> first = Texts(d);
    if (d->ReadCatalogue(base.c_str()) < 0 || Texts(d) != first) __builtin_trap();
  }
  d->Release();
  return 0;
}
