// Shared set-up of the fuzz targets: the engine core, the image modules, user data and tables
// opened once per process with the file read buffers on, and a scratch folder for targets
// that must go through a real file. Also the checks run on every image a reader
// returns, so that a reader handing back an unsound image is caught where it is used.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/graphics/vximage.h"

namespace fuzz {

// Opens the engine on first use; aborts when it cannot (nothing could be tested).
void EngineOpen();

// The scratch folder as an engine path ("\tmp\brx2-fuzz-XXXXXX\"), created on first use and
// removed at exit.
const std::string& ScratchFolder();
// Writes bytes to a file of the scratch folder; its engine path, or "" when it failed.
std::string WriteScratchFile(const char* name, const uint8_t* data, size_t size);

// What the game does with a loaded image: alpha classification, conversion to the texture
// formats, the image chunk written and read back, saving in every format, mip levels.
void ExerciseImage(VxImage* image);

}  // namespace fuzz

// Every target defines the libFuzzer entry point; the replay driver calls the same one.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
