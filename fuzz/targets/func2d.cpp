// Function-table caches (".2df"): the bytes parsed from a memory stream, then loaded as the
// game loads a table whose image is missing, so that the cache file alone answers; every
// table read is looked up across its range and released.
#include <string>

#include "engine/core/vxstream.h"
#include "engine/toolkits/effects/vx2dfunc.h"
#include "fuzz/harness.h"

namespace {

void Exercise(Vx2DFunc* t) {
  if (!t) return;
  for (int i = -2; i <= 18; ++i) Vx2DFuncGetValue(t, float(i) / 16.0f);
  Vx2DFuncGetValue(t, 1.0f);
  Vx2DFuncRelease(t);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::EngineOpen();
  Vx2DFuncSystemOpen();
  if (size > 0x400000) return 0;
  VxStreamMemory memory{const_cast<uint8_t*>(data), uint32_t(size)};
  if (VxStream* s = VxStreamOpen(vxSTREAM_MEMORY, vxSTREAM_READ, &memory)) {
    Exercise(Vx2DFuncReadCacheStream(s, uint32_t(size), "fuzz"));
    VxStreamClose(s, nullptr);
  }
  std::string path = fuzz::WriteScratchFile("FUZZ.2DF", data, size);
  if (!path.empty()) Exercise(Vx2DFuncLoad("FUZZ.BMP"));
  return 0;
}
