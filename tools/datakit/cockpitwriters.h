// The cockpit's models. Gauges: clump files whose geometry frames are the segments of an indicator,
// named by their number, each a small square on an arc, in the "default" look but for the
// one frame that carries the lit look. Written from a list of frame names, so that a test can
// add names that are no segment numbers or leave a look out.
#pragma once
#include <string>
#include <vector>

#include "tools/datakit/clumpwriter.h"

namespace datakit {

struct GaugeLayout {
  std::string root = "gauge";       // the root frame's name
  std::vector<std::string> frames;  // geometry frames in order ("0".."9")
  std::string litLook;              // the material of the last frame ("" : "default" too)
  bool defaultLook = true;          // false: the other frames take the lit look as well
  uint32_t litColour = 0x20E020;
};

// Ten segments "0".."9", the last in the lit look "<name>_lit".
GaugeLayout CockpitGauge(const std::string& name, uint32_t litColour = 0x20E020);
ClumpFileData GaugeClumpFile(const GaugeLayout& layout);

// The cockpit arrow: a flat arrow along +z in the XZ plane, 2 long, in the double-sided
// material "arrow", so that it shows from above and below as the arrow pitches.
ClumpFileData CockpitArrowClumpFile();

// Writes "smeter.ob", "accel.ob" and "arrow.ob" into the folder (with or without its slash).
bool WriteCockpitModels(const std::string& folder);

}  // namespace datakit
