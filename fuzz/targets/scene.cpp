// Clump files (".ob"): the bytes written to the scratch folder, which is on the search path,
// and loaded by name as the game loads a scene: the feature table, the texture and material
// dictionaries, the frame tree with its geometry, cameras, splines and user data, then every
// clump that loaded destroyed. The scene modules are opened and closed around each input so
// that no dictionary carries one input's state into the next.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/core/vxpath.h"
#include "engine/graphics/vxclump.h"
#include "engine/graphics/vxframe.h"
#include "engine/graphics/vxgeometry.h"
#include "engine/graphics/vxmaterial.h"
#include "engine/graphics/vxtexture.h"
#include "fuzz/harness.h"
#include "platform/files.h"

namespace {

// A stand-in "LIGHT" feature of its 16 bytes, as the scene tests use, so that the materials
// the data kit writes read.
int OpenScene() {
  return VxMaterialSystemOpen() &&
         VxMaterialRegisterFeature("LIGHT", [](uint32_t, void*, void*, uintptr_t) { return 1; },
                                   16, nullptr) &&
         VxGeometrySystemOpen() && VxFrameSystemOpen() && VxClumpSystemOpen();
}

void CloseScene() {
  VxClumpSystemClose();
  VxFrameSystemClose();
  VxGeometrySystemClose();
  VxMaterialSystemClose();
}

void CloseTextures() { VxTextureSystemClose(); }

void Open() {
  static bool open = false;
  if (open) return;
  fuzz::EngineOpen();
  if (!VxPathAdd(fuzz::ScratchFolder().c_str(), vxPATH_APPEND_LAST) || !VxTextureSystemOpen()) {
    std::fprintf(stderr, "fuzz: the scene modules do not open\n");
    std::abort();
  }
  open = true;
  // Registered after the engine's own, so it runs first.
  std::atexit(CloseTextures);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Open();
  if (size > 0x100000) return 0;
  if (fuzz::WriteScratchFile("FUZZ.OB", data, size).empty()) return 0;
  plat::PathCacheClear();
  if (!OpenScene()) {
    std::fprintf(stderr, "fuzz: the scene modules do not open\n");
    std::abort();
  }
  VxClump* clump = VxClumpLoad("FUZZ.OB");
  (void)clump;
  // Whatever loaded, the clump asked for and any other the file left in the list.
  while (VxClump* c = VxClumpGetFirst()) {
    c->animationSet = nullptr;  // no animation module here
    VxClumpDestroy(&c);
  }
  CloseScene();
  return 0;
}
