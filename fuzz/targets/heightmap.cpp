// Height maps: the bytes written to the scratch folder and loaded by name with the registered
// image formats, as the game loads a course's height map, without and with the wrap row and
// column; every sample of the grid is read, a second load of the name in another case shares
// the map, and the maps are released and the module closed.
#include <cstdint>

#include "engine/runtime/world/vxheightmap.h"
#include "fuzz/harness.h"
#include "fuzz/scenedata.h"

namespace {

volatile uint32_t g_sum;

void ReadAll(const VxHeightMap* m) {
  uint64_t w = uint64_t(m->width) + (m->wrap ? 1 : 0), h = uint64_t(m->height) + (m->wrap ? 1 : 0);
  uint32_t sum = 0;
  for (uint64_t i = 0; i < w * h; ++i) sum += m->heights[i];
  g_sum = sum;
}

void Load(const uint8_t*, size_t) {
  for (uint32_t wrap = 0; wrap < 2; ++wrap) {
    VxHeightMap* m = VxHeightMapLoad("FUZZ.MAP", wrap);
    if (!m) continue;
    ReadAll(m);
    VxHeightMap* again = VxHeightMapLoad("fuzz.map", 1 - wrap);
    if (again != m || m->refCount != 2 || m->wrap != wrap) __builtin_trap();
    VxHeightMapRelease(&again);
    VxHeightMapRelease(&m);
    if (m || VxHeightMapGetCount() != 0) __builtin_trap();
  }
}

const fuzz::SceneLayer kHeightMaps{
    [] {
      if (!VxHeightMapSystemOpen()) __builtin_trap();
    },
    [] { VxHeightMapSystemClose(); }, [] { return VxHeightMapGetCount() == 0; }};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::SceneKeepModulesOpen(&kHeightMaps);
  fuzz::SceneRunAsFile("FUZZ.MAP", Load, data, size);
  return 0;
}
