// 3D fonts: the letters of a font are the geometries of a scene file's frames named after
// their character ("LETTER x", or "CODE n" for any code 0..255). A font keeps one reference on
// each letter geometry and on each distinct material of its letters, the mean box of its
// letters (the room a missing character takes) and the spacing factors the 3D text layout
// uses. Fonts are reference-counted and listed by the title of their file, so that a second
// load of the same file gives the font already loaded. The 2.5D text shares the naming rule.
#pragma once
#include <cstdint>

#include "engine/core/vxlist.h"
#include "engine/graphics/vxclump.h"
#include "engine/graphics/vxgeometry.h"

constexpr uint32_t vx3DFONT_NAME_SIZE = 32;  // 31 characters and the terminator
constexpr uint32_t vx3DFONT_LETTERS = 256;
constexpr float vx3DFONT_DEFAULT_SPACING = 0.25f;

struct Vx3DFont {
  char tag[4];  // "3DFT"
  uint32_t refCount;
  char name[vx3DFONT_NAME_SIZE];          // title of the file the font came from; empty until set
  VxGeometry* letters[vx3DFONT_LETTERS];  // by unsigned code; one reference each, or null
  float averageBox[6];  // {max x, y, z, min x, y, z}: the mean of the letters' boxes
  float lineSpacing;    // of the column layout
  float letterSpacing;  // of the row layout
  VxList* materials;    // VxMaterial* of every letter mesh, one reference each; may be null
  Vx3DFont* next;
  Vx3DFont* prev;
};

// The code a frame name defines: the name is upper-cased up to its first "("; "LETTER" gives
// the character 7 places after its start, else "CODE" the C integer literal (decimal, 0x hex,
// leading-0 octal) 5 places after its start. 1 with the code, 0 for a name of neither form, a
// name that ends too early, or a code outside 0..255.
int Vx3DFontGetLetterCode(const char* name, uint32_t* code);

// The pool and the empty font list; 0 when the pool cannot be made.
int Vx3DFontSystemOpen();
// Releases each listed font once; fonts still referenced give their letters and materials
// back too, since the pool goes with the close. 1.
int Vx3DFontSystemClose();
int Vx3DFontSystemIsOpen();

// A font of the clump's letter frames (visited children first; a later frame of a code
// replaces the earlier one), count 1, inserted at the head of the list. 1, with *out null when
// the pool is exhausted; 0 when the module is closed or an argument is missing.
int Vx3DFontCreate(VxClump* clump, Vx3DFont** out);
// The listed font whose name is the title (case ignored), newest first; no reference added.
// 1 when found, else 0 with *out null.
int Vx3DFontFind(const char* title, Vx3DFont** out);
// The font of the file's title when one is listed (no new reference), else a new font from
// the first clump of the file, named by the title (cut to 31 characters). 1 when *out is set;
// 0 with *out null when the file cannot be loaded.
int Vx3DFontLoad(const char* fileName, Vx3DFont** out);
// One reference less (freed at zero); always clears *font. Does nothing to a font that is no
// longer listed (the module closed under it). 1.
int Vx3DFontRelease(Vx3DFont** font);
int Vx3DFontAddRef(Vx3DFont* font);
// 1 when the font is listed (alive in the open module).
int Vx3DFontIsLive(const Vx3DFont* font);

int Vx3DFontSetLetterSpacing(Vx3DFont* font, float factor);
// Every letter geometry is never lit again and every vertex colour becomes the colour.
int Vx3DFontSetColour(Vx3DFont* font, uint32_t argb);
// Every listed material's opacity; the first listed material's (1.0 without materials).
int Vx3DFontSetOpacity(Vx3DFont* font, float opacity);
int Vx3DFontGetOpacity(const Vx3DFont* font, float* out);
