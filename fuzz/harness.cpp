#include "fuzz/harness.h"

#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "engine/core/vxcommon.h"
#include "engine/core/vxlowfile.h"
#include "engine/core/vxmem.h"
#include "engine/core/vxpath.h"
#include "engine/core/vxtable.h"
#include "engine/core/vxuserdata.h"
#include "engine/graphics/vxgfile.h"

namespace fuzz {
namespace {

std::string g_systemFolder;  // with a trailing "/"
std::string g_engineFolder;  // with a trailing "\"

void RemoveScratch() {
  if (g_systemFolder.empty()) return;
  std::error_code ec;
  std::filesystem::remove_all(g_systemFolder, ec);
}

void CloseEngine() {
  VxTableSystemClose();
  VxUserDataSystemClose();
  VxGFileDataStreamSystemClose();
  VxImageSystemClose();
  VxCommonClose();
}

int WriteToBuffer(void* context, const void* data, uint32_t size) {
  return VxByteBufferAppend(static_cast<VxByteBuffer*>(context), data, size);
}

}  // namespace

void EngineOpen() {
  static bool open = false;
  if (open) return;
  VxCommonConfig config{1};
  if (!VxCommonOpen(&config) || !VxImageSystemOpen() || !VxGFileDataStreamSystemOpen() ||
      !VxUserDataSystemOpen() || !VxTableSystemOpen() || !VxTableListOpen() ||
      !VxUserDataRegisterType(7, "boat") || !VxUserDataRegisterType(9, "BUOY")) {
    std::fprintf(stderr, "fuzz: the engine does not open\n");
    std::abort();
  }
  // Absolute names are read from the program's own folders only: the scratch folder is one.
  if (!VxPathAdd(ScratchFolder().c_str(), vxPATH_APPEND_LAST)) {
    std::fprintf(stderr, "fuzz: the scratch folder cannot be searched\n");
    std::abort();
  }
  open = true;
  std::atexit(CloseEngine);
  // The memory module remembers the last few thousand freed blocks (to name a double free);
  // fill that history now, so that inputs allocate and free in balance and libFuzzer's
  // per-input leak check only runs on a real leak.
  for (int i = 0; i < 5000; ++i) VxMemFree(VX_MEM_ALLOCATE(16, "fuzz warm-up"));
}

const std::string& ScratchFolder() {
  if (g_engineFolder.empty()) {
    // Inputs are rewritten to files for every run: a memory-backed folder keeps that off the
    // disk (on ext4, truncating a file with data forces a flush at close).
    const char* base = std::getenv("TMPDIR");
    if (!base || !*base) base = access("/dev/shm", W_OK | X_OK) == 0 ? "/dev/shm" : "/tmp";
    std::string pattern = std::string(base) + "/brx2-fuzz-XXXXXX";
    std::string buffer = pattern;
    if (!mkdtemp(buffer.data())) {
      std::perror("fuzz: mkdtemp");
      std::abort();
    }
    g_systemFolder = buffer + "/";
    g_engineFolder = g_systemFolder;
    for (char& c : g_engineFolder)
      if (c == '/') c = '\\';
    std::atexit(RemoveScratch);
  }
  return g_engineFolder;
}

std::string WriteScratchFile(const char* name, const uint8_t* data, size_t size) {
  ScratchFolder();
  std::string path = g_systemFolder + name;
  // A new file rather than the old one truncated, which would write the old data out first.
  std::remove(path.c_str());
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return "";
  bool ok = size == 0 || std::fwrite(data, 1, size, f) == size;
  ok = std::fclose(f) == 0 && ok;
  return ok ? g_engineFolder + name : "";
}

void ExerciseImage(VxImage* image) {
  if (!image) return;
  int32_t alphaClass;
  VxImageClassifyAlpha(image, &alphaClass);

  static const uint32_t kTargets[] = {vxPIXFMT_565, vxPIXFMT_1555, vxPIXFMT_4444, vxPIXFMT_8888,
                                      vxPIXFMT_PAL8};
  for (uint32_t index : kTargets) {
    VxPixelFormat format;
    VxPixelFormatGetStandard(index, &format);
    for (uint32_t flags = 0; flags < 2; ++flags) {
      VxImage* copy = nullptr;
      if (VxImageConvertCopy(image, &copy, &format, flags)) VxImageDestroy(&copy);
    }
  }

  VxByteBuffer chunk{};
  VxByteWriter writer{&chunk, WriteToBuffer};
  uint32_t chunkSize = 0;
  VxImageChunkSize(image, &chunkSize);
  if (VxImageChunkWrite(image, &writer)) {
    VxMemoryCursor cursor{chunk.data, chunk.size, 0};
    VxByteReader reader = VxMemoryCursorReader(&cursor);
    VxImage* back = nullptr;
    if (VxImageChunkRead(&reader, &back)) VxImageDestroy(&back);
  }
  VxByteBufferFree(&chunk);

  static const char* const kExtensions[] = {".bmp", ".img", ".dds", ".tif"};
  for (const char* extension : kExtensions) {
    VxByteBuffer saved[vxIMAGE_MAX_LEVELS] = {};
    VxByteWriter writers[vxIMAGE_MAX_LEVELS];
    for (uint32_t i = 0; i < vxIMAGE_MAX_LEVELS; ++i)
      writers[i] = VxByteWriter{&saved[i], WriteToBuffer};
    VxImageSaveLevelsAs(vxIMAGE_MAX_LEVELS, writers, image, extension);
    for (auto& b : saved) VxByteBufferFree(&b);
  }

  VxImage* mipped = nullptr;
  VxPixelFormat own = image->format;
  if (VxImageConvertCopy(image, &mipped, &own, 0)) {
    VxImageBuildMipLevels(mipped, vxIMAGE_MAX_LEVELS);
    VxImageHalve(mipped);
    VxImageDestroy(&mipped);
  }
}

}  // namespace fuzz
