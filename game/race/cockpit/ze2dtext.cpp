/*
 * Builds a font for each table entry in use and prints texts with the font found by number.
 * Opening again closes first, so the fonts are rebuilt; a print before the first open, or for an
 * unknown number, draws nothing and still returns 1.
 */
#include "game/race/cockpit/ze2dtext.h"

#include "engine/core/vxcommon.h"
#include "engine/graphics/vxclump.h"
#include "engine/toolkits/text/vx25dfont.h"

namespace {

constexpr uint32_t kWhite = 0xFFFFFFFF;

Ze2DTextEntry gTable[] = {
    {1, "ZeSFont.ob", nullptr},
};
constexpr uint32_t kTableSize = sizeof(gTable) / sizeof(gTable[0]);

struct {
  int opened = 0;
  uint32_t count = 0;
} g;

// Unbuilt entries are skipped, so a failed open can call this with the table partly filled.
void Release() {
  for (Ze2DTextEntry& e : gTable)
    if (e.built) Vx25FontDestroy(&e.built);
}

}  // namespace

int Ze2DTextSystemOpen() {
  if (g.opened) Ze2DTextSystemClose();
  g.count = 1;
  for (uint32_t i = 0; i < g.count && i < kTableSize; ++i) {
    Ze2DTextEntry& e = gTable[i];
    VxClump* clump = VxClumpLoad(e.file);
    if (!clump) {
      VxErrorReport("2D texts: the font '%s' cannot be loaded", e.file);
      Release();
      return 0;
    }
    e.built = Vx25FontCreate(clump);
    // The clump serves as the source for the font and is destroyed whether or not one was made.
    VxClumpDestroy(&clump);
    if (!e.built) {
      VxErrorReport("2D texts: no font can be made of '%s'", e.file);
      Release();
      return 0;
    }
  }
  g.opened = 1;
  return 1;
}

int Ze2DTextSystemClose() {
  if (!g.opened) return 1;
  Release();
  g.opened = 0;
  return 1;
}

Ze2DTextEntry* Ze2DTextFind(uint32_t font) {
  for (uint32_t i = 0; i < g.count && i < kTableSize; ++i)
    if (gTable[i].font == font) return &gTable[i];
  return nullptr;
}

int Ze2DTextDraw(const char* text, const float* position, const float* scale, uint32_t flags,
                 uint32_t font) {
  const Ze2DTextEntry* e = Ze2DTextFind(font);
  if (!e || !e->built || !text || !position) return 1;
  const Vx25TextPrintDesc desc{e->built, text, position, scale, kWhite, flags};
  Vx25TextPrint(&desc);
  return 1;
}
