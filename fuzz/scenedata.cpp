#include "fuzz/scenedata.h"

#include <cstdio>
#include <cstdlib>
#include <utility>

#include "engine/core/vxmem.h"

#include "engine/core/vxbio.h"
#include "engine/core/vxpath.h"
#include "engine/core/vxstream.h"
#include "engine/graphics/vxclump.h"
#include "engine/graphics/vxframe.h"
#include "engine/graphics/vxgeometry.h"
#include "engine/graphics/vxlight.h"
#include "engine/graphics/vxmaterial.h"
#include "engine/graphics/vxtexture.h"
#include "fuzz/harness.h"
#include "platform/files.h"
#include "tools/datakit/imagewriters.h"

namespace fuzz {
namespace {

uint32_t g_tmpDepth = 0;
bool g_modulesOpen = false;
bool g_keepOpen = false;
const SceneLayer* g_layer = nullptr;
uint32_t g_featureCount = 0;
// Pool elements handed out while the scene modules stood empty, and the description every
// pool block unit carries (the pools' blocks are found among the heap units by it).
uint32_t g_emptyElements = 0;
const char* g_blockDescription = nullptr;

uint32_t TmpDepth() {
  const MemTempArray* t = VxMemTmpGetState();
  return t ? t->count : 0;
}

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "fuzz: %s\n", what);
  std::abort();
}

Bytes Bmp24(uint32_t side, uint32_t seed, bool topDown = false) {
  return datakit::WriteBmp24(side, side, Pattern(side * side * 3, seed), topDown);
}

// Every file of the texture set: a plain bitmap, one with a mask file, ".img" with mip levels,
// TIFF with alpha, and a palette bitmap with numbered level files.
std::vector<std::pair<std::string, Bytes>> TextureFiles() {
  const uint32_t f565[5] = {16, 0, 0xF800, 0x07E0, 0x001F};
  std::vector<uint32_t> palette = {0x000000, 0x3060A0, 0x80C040, 0xFFFFFF};
  auto indices = [](uint32_t side) {
    Bytes b(side * side);
    for (size_t i = 0; i < b.size(); ++i) b[i] = uint8_t((i + i / side) % 4);
    return b;
  };
  return {
      {"water.bmp", Bmp24(8, 40)},
      {"leaf.bmp", Bmp24(4, 41)},
      {"leaf.bmm", Bmp24(4, 42, true)},
      {"stone.img",
       datakit::WriteImg(8, 8, f565,
                         {Pattern(8 * 8 * 2, 43), Pattern(4 * 4 * 2, 44), Pattern(2 * 2 * 2, 45)})},
      {"sky.tif", datakit::WriteTiff(4, 4, 4, Pattern(4 * 4 * 4, 46))},
      {"tile.bmp", datakit::WriteBmp8(8, 8, palette, indices(8))},
      {"tile01.bmp", datakit::WriteBmp8(4, 4, palette, indices(4))},
      {"tile02.bmp", datakit::WriteBmp8(2, 2, palette, indices(2))},
  };
}

// The frame registry opens its kinds, lights among them, and the light module registers its
// material feature with the materials open.
void OpenModules() {
  if (!VxMaterialSystemOpen() || !VxGeometrySystemOpen() || !VxFrameSystemOpen() ||
      !VxClumpSystemOpen())
    Fail("the scene modules do not open");
  uint32_t light;
  if (!VxLightGetFeatureIndex(&light)) Fail("the light feature is not registered");
}

void CloseModules() {
  VxClumpSystemClose();
  VxFrameSystemClose();
  VxGeometrySystemClose();
  VxMaterialSystemClose();
}

// Elements handed out by every pool of the process: what the modules hold (frames of every
// kind, geometry, clumps, lights, materials, images).
uint32_t PoolElements() {
  uint32_t n = 0;
  VxMemForAllUnits(
      [](const VxMemUnit* unit, void* count) {
        if (unit->description == g_blockDescription)
          *static_cast<uint32_t*>(count) +=
              reinterpret_cast<const VxMemBlock*>(unit + 1)->usedCount;
        return 2;
      },
      &n);
  return n;
}

}  // namespace

Bytes Pattern(size_t n, uint32_t seed) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = uint8_t((i * 37 + seed * 11) ^ (i >> 3));
  return b;
}

const std::vector<std::string>& SceneTextureNames() {
  static const std::vector<std::string> names = {"water.bmp", "leaf.bmp", "stone.img", "sky.tif",
                                                 "tile.bmp"};
  return names;
}

void SceneFolderOpen() {
  static bool open = false;
  if (open) return;
  EngineOpen();
  for (const auto& [name, bytes] : TextureFiles())
    if (WriteScratchFile(name.c_str(), bytes.data(), bytes.size()).empty())
      Fail("the texture files cannot be written");
  plat::PathCacheClear();
  if (!VxTextureSystemOpen()) Fail("the scene modules do not open");
  VxMemManager* probe = VX_MEM_MANAGER_CREATE(16, 1, "fuzz probe");
  const VxMemUnit* block = probe ? VxMemGetUnit(probe->blocks.next) : nullptr;
  if (!block) Fail("the pool blocks cannot be told apart");
  g_blockDescription = block->description;
  VxMemManagerDestroy(probe);
  // One open and close first, so that the chunk registry has grown for every id before the
  // heap units are counted.
  OpenModules();
  CloseModules();
  open = true;
  // Registered after the engine's own, so they run first.
  std::atexit([] { VxTextureSystemClose(); });
  std::atexit([] {
    if (!g_modulesOpen) return;
    if (g_layer) g_layer->close();
    CloseModules();
  });
}

int WriteChunkBack(uint32_t id, void* object, void* argument) {
  VxStream* w = VxStreamOpen(vxSTREAM_MEMORY, vxSTREAM_WRITE, nullptr);
  if (!w) return 0;
  int ok = VxBioWriteChunk(w, id, object, argument);
  VxStreamMemory m{};
  VxStreamClose(w, &m);
  if (m.data) VxMemFree(m.data);
  return ok;
}

namespace {

// Opening and closing the scene modules was most of the cost of a small input, so where the
// target allows it they stay open from one input to the next as long as an input leaves them
// as it found them: empty (every pool back to the elements it had handed out when they were
// opened), with the material features and the ambient light they open with. Anything else
// closes them, and the next input opens them anew.
void SceneOpen() {
  if (!g_modulesOpen) {
    OpenModules();
    if (g_layer) g_layer->open();
    g_modulesOpen = true;
    g_emptyElements = PoolElements();
    g_featureCount = VxMaterialGetFeatureCount();
  }
  VxLightSetAmbient(0);
  g_tmpDepth = TmpDepth();
}

void SceneClose() {
  // The layer first: what the input left in it may hold clumps and materials, which closing
  // it frees.
  const bool settled = !g_layer || !g_layer->settled || g_layer->settled();
  if (g_layer && !settled) g_layer->close();
  // Whatever loaded, and any other clump the input left in the list.
  while (VxClump* c = VxClumpGetFirst()) {
    c->animationSet = nullptr;  // no animation module here
    VxClumpDestroy(&c);
  }
  // Closing the modules frees what is left of theirs, so a reference the input lost is
  // looked for first: textures outlive the input (their module stays open) and would pile up.
  uint32_t materials = 0, textures = 0;
  VxMaterialForAll([](VxMaterial*, void* n, void*) { return ++*static_cast<uint32_t*>(n), 2; },
                   &materials, nullptr);
  VxTextureForAll([](VxTexture*, void* n, void*) { return ++*static_cast<uint32_t*>(n), 0; },
                  &textures, nullptr);
  if (materials || textures) Fail("the input left materials or textures alive");
  if (!g_keepOpen || !settled || PoolElements() != g_emptyElements ||
      VxMaterialGetFeatureCount() != g_featureCount) {
    if (g_layer && settled) g_layer->close();
    CloseModules();
    g_modulesOpen = false;
  }
  // A block left on the temporary stack stays there for good: after a few dozen the stack
  // refuses every request and every later load fails.
  if (TmpDepth() != g_tmpDepth) Fail("the input left blocks on the temporary stack");
}

}  // namespace

void SceneKeepModulesOpen(const SceneLayer* layer) {
  g_keepOpen = true;
  g_layer = layer;
}

void SceneRun(void (*body)(const uint8_t* data, size_t size), const uint8_t* data, size_t size) {
  SceneFolderOpen();
  // The pools of the modules that stay open (images, textures, the scene modules while the
  // inputs leave them empty) keep what they grew to, so
  // more heap units after an input are not yet a leak; the same input run again grows no
  // pool further, while a leak grows the heap again.
  for (int run = 0; run < 2; ++run) {
    uint32_t units = VxMemGetUnitCount();
    SceneOpen();
    body(data, size);
    SceneClose();
    if (VxMemGetUnitCount() <= units) return;
  }
  Fail("the input leaves heap units behind each time it runs");
}

void SceneRunAsFile(const char* name, void (*body)(const uint8_t* data, size_t size),
                    const uint8_t* data, size_t size) {
  SceneFolderOpen();
  if (size > 0x100000) return;
  if (WriteScratchFile(name, data, size).empty()) return;
  plat::PathCacheClear();
  SceneRun(body, data, size);
}

}  // namespace fuzz
