// 3D text: a frame of the application kind "3D text" that holds a string in a 3D font, lays
// its letters out in a row along +x or a column along -y (starting at, centred on or ending
// at the frame's origin) and draws each letter geometry at its offset with the text's own
// scale, opacity, render priority and, on request, without the depth test. Create one with
// VxFrameCreate(Vx3DTextGetFrameType(), text, font); it holds a font reference until it is
// destroyed.
#pragma once
#include <cstdint>

#include "engine/core/vxalgebra.h"
#include "engine/graphics/vxframe.h"
#include "engine/graphics/vxgeometry.h"
#include "engine/toolkits/text/vx3dfont.h"

// Layout flags. Of the axes 16 wins over 32; of the alignments 1 over 2 over 4.
enum : uint32_t {
  vx3DTEXT_START = 1,
  vx3DTEXT_CENTRE = 2,
  vx3DTEXT_END = 4,
  vx3DTEXT_ROW = 16,
  vx3DTEXT_COLUMN = 32,
  vx3DTEXT_NO_DEPTH_TEST = 0x100,
};
constexpr uint32_t vx3DTEXT_DEFAULT_FLAGS = vx3DTEXT_ROW | vx3DTEXT_CENTRE;
constexpr uint32_t vx3DTEXT_DEFAULT_PRIORITY = 32767;

struct Vx3DText {
  VxFrame frame;   // name "3D text"
  char* text;      // own copy
  Vx3DFont* font;  // one reference, or null
  uint32_t renderPriority;
  uint32_t flags;
  float opacity;
  VxMatrix scale;
  uint32_t length;
  VxGeometry** letters;   // per character: the font's letter (one reference) or null
  float (*boxes)[6];      // per character: {max[3], min[3]} of its letter, else the mean box
  float (*positions)[3];  // per character: offset in the text's own space
  float box[6];           // {max[3], min[3]} of all letters in place; zero for no letter
};

// Opens the font module and registers the frame kind; 1, or 0 when either fails.
int Vx3DTextSystemStart();
// Closes the font module (the frame kind stays registered); 1.
int Vx3DTextSystemStop();
uint32_t Vx3DTextGetFrameType();

// Each answers 0 for a frame that is not a 3D text.
int Vx3DTextSetFlags(VxFrame* text, uint32_t flags);  // lays the letters out again
int Vx3DTextSetOpacity(VxFrame* text, float opacity);
int Vx3DTextSetScale(VxFrame* text, const float scale[3]);

intptr_t Vx3DTextFrameHandler(VxFrame* frame, uint32_t message, void* a, void* b);
