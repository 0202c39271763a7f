// The race's table of 2D screen texts: the fonts of the cockpit's flat texts, each known by a
// number, built from font clumps when a course starts and released when it is unloaded, and
// the one print that queues a text in the font of a number. Prints go between the 2.5D text
// frame's begin and end (Vx25TextBegin / Vx25TextEnd), as the cockpit's text types do.
#pragma once
#include <cstdint>

struct Vx25Font;

constexpr uint32_t ze2DTEXT_NAME_SIZE = 260;

struct Ze2DTextEntry {
  uint32_t font;                  // the id texts ask for
  char file[ze2DTEXT_NAME_SIZE];  // the font clump
  Vx25Font* built;                // or null
};

// Course start-up: every entry's font built from its clump ("ZeSFont.ob" for font 1); 0 with
// a report when a clump or a font cannot be made.
int Ze2DTextSystemOpen();
// Course unload: the fonts released. 1.
int Ze2DTextSystemClose();
// Queues the text in the font of the id, white, at the (y, x) pixel position with the (y, x)
// scale pair and the 2.5D print's alignment flags. 1; a font id without entry draws nothing.
int Ze2DTextDraw(const char* text, const float* position, const float* scale, uint32_t flags,
                 uint32_t font);
// The entry of the font id among those in use, or null.
Ze2DTextEntry* Ze2DTextFind(uint32_t font);
