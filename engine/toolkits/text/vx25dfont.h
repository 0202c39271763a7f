// 2.5D text: screen-space text whose letters are textured quads cut out of a scene file (the
// frames "LETTER x" / "CODE n" of the 3D fonts' naming rule, each a quad listed from any
// corner). Every letter of every string queued between a begin and a draw goes into one of 64
// shared letter batches, one batch per material, so a frame of text costs at most a few
// screen meshes whatever its length. The menu text widgets draw each of their texts at once
// (begin, print, draw with clipping); the race queues all its strings between a begin and an
// end. Positions and scales are (y, x) pairs in screen pixels, y growing downwards.
#pragma once
#include <cstdint>

#include "engine/graphics/vxclump.h"
#include "engine/graphics/vximmmesh.h"
#include "engine/graphics/vxmaterial.h"

constexpr uint32_t vx25TEXT_BATCHES = 64;
constexpr uint32_t vx25TEXT_BATCH_QUADS = 48;
constexpr uint32_t vx25FONT_LETTERS = 256;
constexpr uint32_t vx25FONT_TAG = 0x4E463532;    // "25FN"
constexpr uint32_t vx25LETTER_TAG = 0x544C3532;  // "25LT"

// Print flags: flags & 7 the horizontal alignment (other values start at x), flags & 0x70
// the vertical one (other values put the letters' bottom line on y).
enum : uint32_t {
  vx25TEXT_CENTRE = 2,     // centred on x
  vx25TEXT_END = 4,        // ending at x
  vx25TEXT_TOP = 0x10,     // y is the top of the text
  vx25TEXT_MIDDLE = 0x20,  // y is its vertical middle
};
// Draw flags as the renderer takes them: 1 clipped to the viewport (the menus), 3 unclipped.
enum : uint32_t { vx25DRAW_CLIPPED = 1, vx25DRAW_UNCLIPPED = 3 };

// A corner of a letter quad: the screen offset from corner 0 (y first) and its texture
// coordinates. Corner 0 is the start of the quad's lowest edge and is (0, 0).
struct Vx25Corner {
  float y, x, u, v;
};

struct Vx25Letter {
  uint32_t tag;          // vx25LETTER_TAG
  VxMaterial* material;  // one reference
  VxImmMesh* batch;      // the letter batch bound to the material, or null
  float advance;         // pen advance in screen units
  float height;
  Vx25Corner corners[4];
};

struct Vx25Font {
  uint32_t tag;  // vx25FONT_TAG
  Vx25Letter* letters[vx25FONT_LETTERS];
  float averageAdvance;  // of the present letters; 0 without letters
};

struct Vx25TextPrintDesc {
  Vx25Font* font;
  const char* text;       // 8-bit characters
  const float* position;  // (y, x)
  const float* scale;     // (y, x), or null for 1
  uint32_t colour;        // ARGB of every vertex of the text
  uint32_t flags;
};

// Creates the letter pools and the 64 batches, drawn at priorities renderPriority + 0..63;
// a second call answers 1 at once (also after a failed first one).
int Vx25TextSystemOpen(uint32_t renderPriority);
// Destroys the batches and the pools; letters still alive give their materials back. 1.
int Vx25TextSystemClose();
// 1 while the pools and batches exist.
int Vx25TextSystemIsOpen();

// A font of the clump's letter frames, its letters bound to batches by material; the clump
// may go afterwards. Null when the module is closed or no font record is left.
Vx25Font* Vx25FontCreate(VxClump* clump);
// Unbinds the batch of each letter's material (the letters of other fonts on it then have no
// batch), frees the font and clears *font. 1.
int Vx25FontDestroy(Vx25Font** font);
// Makes every letter material's textures resident in the current driver.
int Vx25FontLoadTextures(Vx25Font* font);

// Empties every batch. 1.
int Vx25TextBegin();
// Aligns the string and queues its letters. A letter without a batch is skipped (its advance
// still counts); a batch that is full takes its further letters into a second free batch of
// the same material, else it is drawn at once and starts again. 1, 0 for a bad record.
int Vx25TextPrint(const Vx25TextPrintDesc* desc);
// The width the string takes (advances, the mean one for a missing letter, times scale x).
float Vx25TextGetWidth(const Vx25TextPrintDesc* desc);
// Draws every batch holding letters, in batch order. 1.
int Vx25TextDraw(uint32_t renderFlags);
// Vx25TextDraw(vx25DRAW_UNCLIPPED). 1.
int Vx25TextEnd();

// The batch of the index, for checks (null while closed or out of range).
const VxImmMesh* Vx25TextGetBatch(uint32_t index);
