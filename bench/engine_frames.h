// Whole engine frames for brx2-render-bench: a sector world with moving objects written by
// the data kit into a scratch folder, the skeleton opened over the viewer's engine, and
// frames of the skeleton's process and the camera objects' render timed together.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "tools/sceneview/sceneview.h"

namespace enginebench {

struct Size {
  uint32_t width, height;
};

// Runs frames frames at each size over a world of objects moving objects and prints a line a
// size; the last frame goes to png when it is not empty. The process's exit code.
int Run(sceneview::Settings settings, const std::vector<Size>& sizes, uint32_t frames,
        uint32_t objects, const std::string& png);

}  // namespace enginebench
