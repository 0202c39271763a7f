// Font scene files: clump files whose letters are frames named "LETTER x" or "CODE n". A 3D
// font's letters are solid blocks standing on the base line (y = 0) with their left side at
// x = 0; a 2.5D font's letters are textured quads cut from one atlas, each listed bottom-left,
// bottom-right, top-right, top-left in a clump space whose y grows upwards. Written from the
// layouts alone, with switches for the odd frames the font builders must cope with.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/datakit/clumpwriter.h"
#include "tools/datakit/imagewriters.h"

namespace datakit {

// The game's 3D font and its one material.
constexpr const char* kFont3DTitle = "ZE3DFONT";
constexpr const char* kFont3DMaterial = "font3d";
// The menu's 2.5D font, its shared material and the atlas texture the demo writes.
constexpr const char* kMenuFontTitle = "menufont";
constexpr const char* kMenuFontMaterial = "menufont";
constexpr const char* kMenuFontTexture = "menufont";
constexpr uint32_t kMenuFontCaret = 240;  // "CODE 240"
// Atlas: 16 x 16 cells of kMenuFontCell pixels, cell (code % 16, code / 16).
constexpr uint32_t kMenuFontCell = 16;

// One letter block of a 3D font.
struct Font3DGlyph {
  std::string frame;  // "LETTER A", "CODE 97" ...
  std::array<float, 3> min = {0, 0, 0};
  std::array<float, 3> max = {1, 1, 0.2f};
  std::string material = kFont3DMaterial;
  uint32_t kind = 2;  // another kind writes the frame without geometry
};

// One letter quad of a 2.5D font: the corners bottom-left, bottom-right, top-right, top-left
// (x, y) with their (u, v), listed from the corner `first` on, and the frame's placement.
struct Font25Glyph {
  std::string frame;
  std::array<std::array<float, 2>, 4> corners = {};
  std::array<std::array<float, 2>, 4> uvs = {};
  uint32_t first = 0;  // 0..3: which corner the mesh lists first
  std::array<float, 3> place = {0, 0, 0};
  std::string material = kMenuFontMaterial;
  uint32_t vertices = 4;  // fewer writes a cut quad (for damaged fonts)
  uint32_t kind = 2;
};

// A font file: one clump under a base root "font", one child frame a glyph, in order; one
// material a distinct name (the texture given for the 2.5D ones, none when empty).
ClumpFileData Font3DClumpFile(const std::vector<Font3DGlyph>& glyphs);
ClumpFileData Font25ClumpFile(const std::vector<Font25Glyph>& glyphs,
                              const std::string& texture = "");

// The game's 3D font: "LETTER A".."LETTER Z", "LETTER 0".."LETTER 9", "CODE 32" and
// "CODE 97".."CODE 122"; capitals and digits 1 high, lower case 0.7, widths from the table
// Font3DWidth gives.
std::vector<Font3DGlyph> ZeFont3DGlyphs();
float Font3DWidth(uint8_t code);

// The menu font: letters, digits, "CODE 32" and the caret "CODE 240", each a quad of the
// width Font25Width gives and height 16, placed on a sheet in atlas order.
std::vector<Font25Glyph> MenuFont25Glyphs();
float Font25Width(uint8_t code);
// A quad of the size at the atlas cell of the code, listed from corner `first`.
Font25Glyph Font25Quad(const std::string& frame, uint8_t code, float width, float height,
                       uint32_t first = 0);
// The atlas bitmap: every letter and digit of the menu font drawn light in its cell from 5 x 7
// dots (the caret a light block), black elsewhere.
Bytes MenuFontAtlasBmp();

// Writes "ZE3DFONT.ob", "menufont.ob" and "menufont.bmp" into the folder (with its slash).
bool WriteFontFiles(const std::string& dir);

}  // namespace datakit
