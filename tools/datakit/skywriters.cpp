/*
 * Turns sky and lens flare settings into text: a CSV table for the sky and "Key=value" lines for
 * the flare. Both format their float fields through Num, while fields that are already strings
 * pass through unchanged, so a caller can supply text that is no number.
 */
#include "tools/datakit/skywriters.h"

#include <algorithm>
#include <cstdio>

namespace datakit {

namespace {

// %g keeps six significant digits and drops trailing zeros: 0.1f gives "0.1" and 2.0f gives "2".
std::string Num(float v) {
  char b[64];
  std::snprintf(b, sizeof b, "%g", double(v));
  return b;
}

// Commas stand between values only, so one value has none and an empty list gives an empty string.
std::string List(const std::vector<float>& values) {
  std::string s;
  for (size_t i = 0; i < values.size(); ++i) {
    if (i) s += ',';
    s += Num(values[i]);
  }
  return s;
}

}  // namespace

std::string SkySinTable(const SkySinData& d, CsvOptions options) {
  // Every row as wide as the widest, as a spreadsheet exports it (the table takes its width
  // from the first line).
  CsvWriter w(options);
  w.Row({"[SkySin section]", "", "", ""});
  const std::vector<std::pair<std::string, std::vector<std::string>>> rows = {
      {"SkyTextureName", {d.texture}},
      {"SkyReflectionTextureName", {d.reflectionTexture}},
      {"SkyOpacity", {Num(d.opacity)}},
      {"SkyColor", {Num(d.colour[0]), Num(d.colour[1]), Num(d.colour[2])}},
      {"SkySpecular", {Num(d.specular[0]), Num(d.specular[1]), Num(d.specular[2])}},
      {"SkySideInMeters", {Num(d.side)}},
      {"SkyNumberSegments", {d.segments}},
      {"SkyMaxTexCoord", {Num(d.maxTexCoord)}},
      {"SkyMinHeight", {Num(d.minHeight)}},
      {"SkyMaxHeight", {Num(d.maxHeight)}},
      {"SkyTextureSpeed", {Num(d.textureSpeed)}},
  };
  for (const auto& [key, values] : rows) {
    // The omit list is checked first, so a key that is also in d.cells is still left out.
    if (std::find(d.omit.begin(), d.omit.end(), key) != d.omit.end()) continue;
    std::vector<std::string> cells{key};
    auto it = d.cells.find(key);
    // An entry in d.cells replaces all the values of its row, not single cells.
    const std::vector<std::string>& v = it != d.cells.end() ? it->second : values;
    cells.insert(cells.end(), v.begin(), v.end());
    while (cells.size() < 4) cells.push_back("");
    // Short rows have been padded to four cells by now: SkyOpacity gets two blanks, SkyColor none.
    w.Row(cells);
  }
  return w.Text();
}

std::vector<std::string> LensFlareUserData(const LensFlareData& d) {
  std::vector<std::string> lines;
  if (!d.type.empty()) lines.push_back("Type=" + d.type);
  if (!d.maxDistanceStart.empty()) lines.push_back("MaxDistanceStart=" + d.maxDistanceStart);
  if (!d.maxDistanceEnd.empty()) lines.push_back("MaxDistanceEnd=" + d.maxDistanceEnd);
  // The size goes out only with a texture; without one, haloSide is ignored. The glare lines below
  // depend on their texture likewise.
  if (!d.haloTexture.empty()) {
    lines.push_back("HaloTexture=" + d.haloTexture);
    lines.push_back("HaloSide=" + d.haloSide);
  }
  if (!d.glareTexture.empty()) {
    lines.push_back("GlareTexture=" + d.glareTexture);
    lines.push_back("GlarePosition=" + List(d.positions));
    lines.push_back("GlareSide=" + List(d.sides));
    lines.push_back("GlareTexSide=" + d.texSide);
    lines.push_back("GlareTexU=" + List(d.us));
    lines.push_back("GlareTexV=" + List(d.vs));
  }
  if (lines.size() > 14) lines.resize(14);
  return lines;
}

}  // namespace datakit
