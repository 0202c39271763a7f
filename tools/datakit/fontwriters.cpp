/*
 * Builds two fonts, one of solid blocks and one of flat quads over a bitmap atlas, and writes both
 * with the atlas. A glyph description becomes a mesh, then a frame named by letter or character
 * code, and FontFile gathers the frames under one root with the materials they use. The quads and
 * the atlas painter never exchange data: they agree because both put a code at column code % 16,
 * row code / 16 and take its width from Font25Width. A change to either rule must reach both
 * sides.
 */
#include "tools/datakit/fontwriters.h"

#include <cmath>

#include "tools/datakit/geomwriter.h"

namespace datakit {

namespace {

std::string LetterName(char c) { return std::string("LETTER ") + c; }
std::string CodeName(uint32_t code) { return "CODE " + std::to_string(code); }

// A block from min to max: 8 corners, 12 triangles facing out, white, one texture channel.
MeshChunkData BlockMesh(const std::string& material, const std::array<float, 3>& lo,
                        const std::array<float, 3>& hi) {
  MeshChunkData m;
  m.material = material;
  m.channels.resize(1);
  // The bits of i choose the corner: bit 0 for x, bit 1 for y, bit 2 for z. Corner 5 is thus high
  // x, low y, high z.
  for (int i = 0; i < 8; ++i) {
    const float sx = (i & 1) ? 1.0f : -1.0f, sy = (i & 2) ? 1.0f : -1.0f,
                sz = (i & 4) ? 1.0f : -1.0f;
    m.positions.push_back(
        {(i & 1) ? hi[0] : lo[0], (i & 2) ? hi[1] : lo[1], (i & 4) ? hi[2] : lo[2]});
    m.colours.push_back(0xFFFFFFFF);
    // Corners are shared by three faces, so the normal points along the diagonal; 73 is 127
    // divided by the square root of 3, which keeps its length near 127.
    m.normals.push_back({int8_t(sx * 73), int8_t(sy * 73), int8_t(sz * 73)});
    m.channels[0].push_back({(i & 1) ? 1.0f : 0.0f, (i & 2) ? 0.0f : 1.0f});
  }
  // Corners run round each face so that the cross product of the first two edges points outwards.
  // For {0, 2, 3, 1} that is +Y crossed with +X + Y, which gives -Z, out of the low z face.
  const uint16_t faces[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4},
                                {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
  for (const auto& f : faces) {
    m.triangles.push_back({f[0], f[1], f[2]});
    m.triangles.push_back({f[0], f[2], f[3]});
  }
  // The squared diagonal of the whole block, at least as long as any triangle edge. A block of 1.2
  // x 1 x 0.2 gives 1.44 + 1 + 0.04 = 2.48.
  float edge = 0;
  for (int k = 0; k < 3; ++k) edge += (hi[k] - lo[k]) * (hi[k] - lo[k]);
  m.longestEdge = edge;
  m.meanAlpha = 255;
  return m;
}

MeshChunkData QuadMesh(const Font25Glyph& g) {
  MeshChunkData m;
  m.material = g.material;
  m.channels.resize(1);
  for (uint32_t i = 0; i < g.vertices && i < 4; ++i) {
    // Vertex order starts at corner g.first and wraps round, with positions and texture
    // coordinates taken from the same corner. With first 1 and four vertices the order is 1, 2, 3,
    // 0, so the picture is unchanged and only the numbering moves.
    const uint32_t k = (g.first + i) % 4;
    m.positions.push_back({g.corners[k][0], g.corners[k][1], 0.0f});
    m.colours.push_back(0xFFFFFFFF);
    m.normals.push_back({0, 0, -127});
    m.channels[0].push_back(g.uvs[k]);
  }
  // Three vertices make one triangle and fewer make none; such a glyph still yields a mesh, but an
  // empty one.
  if (m.positions.size() >= 4) {
    m.triangles = {{0, 1, 2}, {0, 2, 3}};
  } else if (m.positions.size() == 3) {
    m.triangles = {{0, 1, 2}};
  }
  float edge = 0;
  // Compares all pairs of corners, since which of them form an edge or diagonal depends on the
  // starting corner and the vertex count.
  for (const auto& p : m.positions)
    for (const auto& q : m.positions) {
      const float dx = p[0] - q[0], dy = p[1] - q[1];
      edge = std::fmax(edge, dx * dx + dy * dy);
    }
  m.longestEdge = edge;
  m.meanAlpha = 255;
  return m;
}

// A kind other than 2 becomes a plain frame of kind 1 and the mesh is dropped. The callers
// therefore collect a glyph's material only for kind 2.
FrameChunkData GlyphFrame(const std::string& name, uint32_t kind, const MeshChunkData& mesh) {
  FrameChunkData f;
  f.name = name;
  if (kind == 2) {
    f.kind = 2;
    f.kindData = GeometryKindData(OneMeshGeometry(mesh));
  } else {
    f.kind = 1;
  }
  return f;
}

ClumpFileData FontFile(std::vector<FrameChunkData> frames,
                       const std::vector<std::string>& materials, const std::string& texture) {
  ClumpFileData f;
  f.features.push_back(LightFeature());
  for (const auto& name : materials) {
    std::vector<std::string> textures;
    // An empty title means materials without a texture; otherwise all of them share this one.
    if (!texture.empty()) textures.push_back(texture);
    f.materials.push_back(LitMaterial(name, textures));
  }
  ClumpEntryData e;
  e.root.name = "font";
  e.root.children = std::move(frames);
  f.clumps.push_back(std::move(e));
  return f;
}

// Keeps the order of first use and adds a name once, so glyphs sharing a material do not repeat it
// in the file.
void AddName(std::vector<std::string>& names, const std::string& name) {
  for (const auto& n : names)
    if (n == name) return;
  names.push_back(name);
}

// Lower-case letters wear the capitals' shapes, so the game's lower-case texts show.
bool IsLower(uint8_t c) { return c >= 'a' && c <= 'z'; }
uint8_t Upper(uint8_t c) { return IsLower(c) ? uint8_t(c - 'a' + 'A') : c; }

bool InMenuFont(uint8_t c) {
  return (c >= 'A' && c <= 'Z') || IsLower(c) || (c >= '0' && c <= '9') || c == ' ' ||
         c == kMenuFontCaret;
}

}  // namespace

ClumpFileData Font3DClumpFile(const std::vector<Font3DGlyph>& glyphs) {
  std::vector<FrameChunkData> frames;
  std::vector<std::string> materials;
  for (const auto& g : glyphs) {
    frames.push_back(GlyphFrame(g.frame, g.kind, BlockMesh(g.material, g.min, g.max)));
    if (g.kind == 2) AddName(materials, g.material);
  }
  return FontFile(std::move(frames), materials, "");
}

ClumpFileData Font25ClumpFile(const std::vector<Font25Glyph>& glyphs, const std::string& texture) {
  std::vector<FrameChunkData> frames;
  std::vector<std::string> materials;
  for (const auto& g : glyphs) {
    FrameChunkData f = GlyphFrame(g.frame, g.kind, QuadMesh(g));
    // The quad's corners stay relative to the frame; where the glyph lies on the sheet is held in
    // the matrix alone.
    for (int k = 0; k < 3; ++k) f.matrix[3][k] = g.place[k];
    frames.push_back(std::move(f));
    if (g.kind == 2) AddName(materials, g.material);
  }
  return FontFile(std::move(frames), materials, texture);
}

// Widths in the block font's own units, where a capital is 1 high. Lower case has its own widths
// here, while Font25Width folds it to capitals.
float Font3DWidth(uint8_t c) {
  switch (c) {
    case 'I':
      return 0.4f;
    case 'M':
    case 'W':
      return 1.2f;
    case ' ':
      return 0.6f;
    case 'i':
    case 'l':
      return 0.3f;
    case 'm':
    case 'w':
      return 0.9f;
    default:
      return (c >= 'a' && c <= 'z') ? 0.6f : 0.8f;
  }
}

std::vector<Font3DGlyph> ZeFont3DGlyphs() {
  std::vector<Font3DGlyph> out;
  auto add = [&out](const std::string& frame, uint8_t code) {
    Font3DGlyph g;
    g.frame = frame;
    const float high = (code >= 'a' && code <= 'z') ? 0.7f : 1.0f;
    // Only the far corner is set, so the block grows from the glyph's default min. Lower case
    // reaches 0.7 instead of 1, and the space is a low block of 0.1 that keeps its width.
    g.max = {Font3DWidth(code), code == ' ' ? 0.1f : high, 0.2f};
    out.push_back(g);
  };
  for (char c = 'A'; c <= 'Z'; ++c) add(LetterName(c), uint8_t(c));
  for (char c = '0'; c <= '9'; ++c) add(LetterName(c), uint8_t(c));
  add(CodeName(32), ' ');
  // Lower-case letters go by code, so 'a' becomes "CODE 97".
  for (uint32_t c = 'a'; c <= 'z'; ++c) add(CodeName(c), uint8_t(c));
  return out;
}

float Font25Width(uint8_t c) {
  // Folding first gives 'i' the narrow width of 'I', matching the capital's dots that the atlas
  // paints for it.
  c = Upper(c);
  if (c == kMenuFontCaret) return 2;
  if (c == ' ') return 6;
  if (c == 'I') return 6;
  if (c == 'M' || c == 'W') return 16;
  if (c >= '0' && c <= '9') return 10;
  return 12;
}

// The width and height are pixels of the atlas as well as the quad's size, so a glyph covers just
// its own part of the cell.
Font25Glyph Font25Quad(const std::string& frame, uint8_t code, float width, float height,
                       uint32_t first) {
  Font25Glyph g;
  g.frame = frame;
  g.corners = {{{0, 0}, {width, 0}, {width, height}, {0, height}}};
  // The cell's corner as a fraction of the atlas. 'A' is 65, column 1 and row 4, so u0 is 0.0625
  // and v0 is 0.25.
  const float u0 = float(code % 16) / 16.0f, v0 = float(code / 16) / 16.0f;
  const float du = width / float(16 * kMenuFontCell), dv = height / float(16 * kMenuFontCell);
  // Quad corners start at the bottom while v grows downwards, so the first two corners take v0 +
  // dv.
  g.uvs = {{{u0, v0 + dv}, {u0 + du, v0 + dv}, {u0 + du, v0}, {u0, v0}}};
  g.first = first % 4;
  // Laid out on a sheet in atlas order, as a font artist would.
  g.place = {float(code % 16) * 20.0f, -float(code / 16) * 20.0f, 0.0f};
  return g;
}

std::vector<Font25Glyph> MenuFont25Glyphs() {
  std::vector<Font25Glyph> out;
  for (char c = 'A'; c <= 'Z'; ++c)
    out.push_back(Font25Quad(LetterName(c), uint8_t(c), Font25Width(uint8_t(c)), 16));
  for (char c = '0'; c <= '9'; ++c)
    out.push_back(Font25Quad(LetterName(c), uint8_t(c), Font25Width(uint8_t(c)), 16));
  // By code: frame names compare without regard to case, so "LETTER a" would be "LETTER A".
  for (char c = 'a'; c <= 'z'; ++c)
    out.push_back(Font25Quad(CodeName(uint8_t(c)), uint8_t(c), Font25Width(uint8_t(c)), 16));
  // The space gets a quad 6 wide although the atlas leaves its cell black.
  out.push_back(Font25Quad(CodeName(32), ' ', Font25Width(' '), 16));
  out.push_back(Font25Quad(CodeName(kMenuFontCaret), uint8_t(kMenuFontCaret),
                           Font25Width(uint8_t(kMenuFontCaret)), 16));
  return out;
}

namespace {

// The letters and digits as 5 x 7 dots, a row a byte (bit 4 the leftmost dot).
struct Dots {
  char code;
  uint8_t rows[7];
};
constexpr Dots kDots[] = {
    {'0', {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E}},
    {'1', {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E}},
    {'2', {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F}},
    {'3', {0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E}},
    {'4', {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02}},
    {'5', {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E}},
    {'6', {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E}},
    {'7', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08}},
    {'8', {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E}},
    {'9', {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C}},
    {'A', {0x0E, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}},
    {'B', {0x1E, 0x11, 0x11, 0x1E, 0x11, 0x11, 0x1E}},
    {'C', {0x0E, 0x11, 0x10, 0x10, 0x10, 0x11, 0x0E}},
    {'D', {0x1E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x1E}},
    {'E', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x1F}},
    {'F', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x10}},
    {'G', {0x0E, 0x11, 0x10, 0x17, 0x11, 0x11, 0x0F}},
    {'H', {0x11, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}},
    {'I', {0x0E, 0x04, 0x04, 0x04, 0x04, 0x04, 0x0E}},
    {'J', {0x07, 0x02, 0x02, 0x02, 0x02, 0x12, 0x0C}},
    {'K', {0x11, 0x12, 0x14, 0x18, 0x14, 0x12, 0x11}},
    {'L', {0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x1F}},
    {'M', {0x11, 0x1B, 0x15, 0x15, 0x11, 0x11, 0x11}},
    {'N', {0x11, 0x11, 0x19, 0x15, 0x13, 0x11, 0x11}},
    {'O', {0x0E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}},
    {'P', {0x1E, 0x11, 0x11, 0x1E, 0x10, 0x10, 0x10}},
    {'Q', {0x0E, 0x11, 0x11, 0x11, 0x15, 0x12, 0x0D}},
    {'R', {0x1E, 0x11, 0x11, 0x1E, 0x14, 0x12, 0x11}},
    {'S', {0x0F, 0x10, 0x10, 0x0E, 0x01, 0x01, 0x1E}},
    {'T', {0x1F, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04}},
    {'U', {0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}},
    {'V', {0x11, 0x11, 0x11, 0x11, 0x11, 0x0A, 0x04}},
    {'W', {0x11, 0x11, 0x11, 0x15, 0x15, 0x15, 0x0A}},
    {'X', {0x11, 0x11, 0x0A, 0x04, 0x0A, 0x11, 0x11}},
    {'Y', {0x11, 0x11, 0x0A, 0x04, 0x04, 0x04, 0x04}},
    {'Z', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x10, 0x1F}},
    // The cockpit font's marks: places and laps "4/4", times "01'25", the penalty "+5".
    {'/', {0x01, 0x01, 0x02, 0x04, 0x08, 0x10, 0x10}},
    {'\'', {0x04, 0x04, 0x08, 0x00, 0x00, 0x00, 0x00}},
    {'+', {0x00, 0x04, 0x04, 0x1F, 0x04, 0x04, 0x00}},
    {'!', {0x04, 0x04, 0x04, 0x04, 0x04, 0x00, 0x04}},
    {':', {0x00, 0x0C, 0x0C, 0x00, 0x0C, 0x0C, 0x00}},
    {'_', {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x1F}},
};

// Whether the pixel (x, y) of a letter's cell part w pixels wide is inked: the 5 x 7 dots
// stretched over it one pixel inside, so that letters stay apart. Codes without dots (the
// caret) are a solid block.
bool Inked(uint8_t code, uint32_t x, uint32_t y, uint32_t w) {
  // Besides the margin, this keeps the indices below in range: x - 1 is less than w - 2, so the
  // column is at most 4, and the row likewise at most 6.
  if (x < 1 || x + 1 >= w || y < 1 || y + 1 >= kMenuFontCell) return false;
  for (const Dots& d : kDots) {
    // Comparing with the capital lets lower-case codes find their shape without table entries of
    // their own.
    if (uint8_t(d.code) != Upper(code)) continue;
    // Integer scaling from pixels to dots. At width 12 there are 10 inner pixels, two for each
    // dot: x of 1 and 2 give column 0, 9 and 10 give column 4.
    const uint32_t column = (x - 1) * 5 / (w - 2), row = (y - 1) * 7 / (kMenuFontCell - 2);
    return (d.rows[row] >> (4 - column)) & 1;
  }
  return true;
}

// The marks the cockpit's font shares this atlas for (the menu font has none of them).
bool IsMark(uint8_t code) {
  for (char c : std::string("_/'+!:"))
    if (uint8_t(c) == code) return true;
  return false;
}

}  // namespace

Bytes MenuFontAtlasBmp() {
  const uint32_t side = 16 * kMenuFontCell;
  // Starts all black, so codes that are skipped and pixels without ink need no writing.
  Bytes px(size_t(side) * side * 3, 0);
  for (uint32_t code = 0; code < 256; ++code) {
    if (!(InMenuFont(uint8_t(code)) || IsMark(uint8_t(code))) || code == ' ') continue;
    const uint32_t w = uint32_t(Font25Width(uint8_t(code)));
    // The same column and row Font25Quad uses: code 65 starts at one cell across and four down. A
    // lower-case letter is painted in its own cell, not the capital's.
    const uint32_t x0 = (code % 16) * kMenuFontCell, y0 = (code / 16) * kMenuFontCell;
    for (uint32_t y = 0; y < kMenuFontCell; ++y)
      for (uint32_t x = 0; x < w && x < kMenuFontCell; ++x) {
        if (!Inked(uint8_t(code), x, y, w)) continue;
        uint8_t* p = &px[(size_t(y0 + y) * side + x0 + x) * 3];
        p[0] = p[1] = p[2] = 0xE0;
      }
  }
  return WriteBmp24(side, side, px);
}

// The folder is put straight before the file names, so it must be empty or end in a slash, as
// WriteDemoFolder passes it. Writing stops at the first failure and leaves earlier files in place.
// The atlas is saved under the same title that the quad font's materials name.
bool WriteFontFiles(const std::string& dir) {
  return WriteFileBytes(dir + kFont3DTitle + ".ob", ClumpFile(Font3DClumpFile(ZeFont3DGlyphs()))) &&
         WriteFileBytes(dir + kMenuFontTitle + ".ob",
                        ClumpFile(Font25ClumpFile(MenuFont25Glyphs(), kMenuFontTexture))) &&
         WriteFileBytes(dir + kMenuFontTexture + ".bmp", MenuFontAtlasBmp());
}

}  // namespace datakit
