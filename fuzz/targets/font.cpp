// Font scene files: the bytes loaded by name as a 3D font (letters by frame name, materials,
// mean box) and laid out in texts of every character in each layout, then as a 2.5D font (the
// first quad of each letter, the batch binding) with every character printed; everything is
// released and the modules closed again.
#include <cstdint>

#include "engine/graphics/vxclump.h"
#include "engine/graphics/vximmmesh.h"
#include "engine/toolkits/text/vx25dfont.h"
#include "engine/toolkits/text/vx3dfont.h"
#include "engine/toolkits/text/vx3dtext.h"
#include "fuzz/harness.h"
#include "fuzz/scenedata.h"

namespace {

void Load(const uint8_t*, size_t) {
  char every[256];
  for (int i = 1; i < 256; ++i) every[i - 1] = char(i);
  every[255] = 0;
  Vx3DFont* font = nullptr;
  if (Vx3DFontLoad("FUZZ.OB", &font) && font) {
    Vx3DFontSetColour(font, 0xFF7F7F7F);
    Vx3DFontSetOpacity(font, 0.5f);
    for (uint32_t flags : {18u, 17u, 20u, 33u, 34u, 36u, 0u, 0x112u}) {
      VxFrame* text = VxFrameCreate(Vx3DTextGetFrameType(), every, font);
      if (!text) continue;
      Vx3DTextSetFlags(text, flags);
      float box[6] = {-3.4e38f, -3.4e38f, -3.4e38f, 3.4e38f, 3.4e38f, 3.4e38f};
      uint32_t found = 0;
      VxFrameSendMessage(text, vxFRAMEMSG_ADD_TO_BOX, box, &found);
      VxFrameDestroy(&text);
    }
    Vx3DFontRelease(&font);
  }
  if (VxClump* clump = VxClumpLoad("FUZZ.OB")) {
    Vx25Font* f = Vx25FontCreate(clump);
    VxClumpDestroy(&clump);
    if (f) {
      const float at[2] = {100, 50}, scale[2] = {2, 0.5f};
      Vx25TextBegin();
      for (uint32_t flags : {0x12u, 0x24u, 0u}) {
        const Vx25TextPrintDesc d{f, every, at, flags == 0 ? nullptr : scale, 0xFFFFFFFF, flags};
        Vx25TextPrint(&d);
        Vx25TextGetWidth(&d);
      }
      Vx25FontDestroy(&f);
    }
  }
}

// The text modules register the text frame kind with the scene modules, so they open and
// close with them; they stay open while no print batch is left bound to a material.
const fuzz::SceneLayer kText{
    [] {
      VxImmMeshSystemOpen();
      Vx3DTextSystemStart();
      Vx25TextSystemOpen(0x8081);
    },
    [] {
      Vx25TextSystemClose();
      Vx3DTextSystemStop();
      VxImmMeshSystemClose();
    },
    [] {
      for (uint32_t i = 0; i < vx25TEXT_BATCHES; ++i)
        if (const VxImmMesh* b = Vx25TextGetBatch(i); b && b->material) return false;
      return true;
    }};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::SceneKeepModulesOpen(&kText);
  fuzz::SceneRunAsFile("FUZZ.OB", Load, data, size);
  return 0;
}
