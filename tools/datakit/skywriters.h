// Course data of the sky and the lens flares: the rows of the table section
// "[SkySin section]" (any row may be left out, and a raw value may replace a row's cells for
// malformed tables), and the user-data lines of a "LensFlare" scene node.
#pragma once
#include <map>
#include <string>
#include <vector>

#include "tools/datakit/csvwriter.h"

namespace datakit {

struct SkySinData {
  std::string texture = "sky.bmp";
  std::string reflectionTexture;  // empty: the main texture
  float opacity = 1.0f;
  float colour[3] = {1.0f, 1.0f, 1.0f};
  float specular[3] = {0.0f, 0.0f, 0.0f};
  float side = 1000.0f;
  std::string segments = "4";  // text, so tests can write any integer
  float maxTexCoord = 4.0f;
  float minHeight = 50.0f;
  float maxHeight = 150.0f;
  float textureSpeed = 0.0f;
  std::vector<std::string> omit;                          // keys whose rows are left out
  std::map<std::string, std::vector<std::string>> cells;  // keys whose value cells replace ours
};

// The section row, then one row per key: "Key;value[;value;value]", all rows four cells wide
// (wider when a replaced row has more).
std::string SkySinTable(const SkySinData& data, CsvOptions options = CsvOptions());

struct LensFlareData {
  std::string haloTexture;  // empty: no "HaloTexture" line
  std::string haloSide = "64";
  std::string glareTexture;  // empty: no "GlareTexture" line
  std::vector<float> positions, sides, us, vs;
  std::string texSide = "0.25";
  std::string maxDistanceStart;  // empty: the line is left out
  std::string maxDistanceEnd;
  std::string type = "LensFlare";
};

// "Type=LensFlare" and the parameter lines, at most 14 (the node's limit); lists joined by ",".
std::vector<std::string> LensFlareUserData(const LensFlareData& data);

}  // namespace datakit
