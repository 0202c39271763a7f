/*
 * Keeps the player's choices in one zero-initialised static record, reached through small getters
 * and setters or through the raw pointer, so both routes see the same storage. Mode, difficulty
 * and controls are stored as given; the detail level is range-checked because it indexes the
 * preset table. Folder paths are not stored but built on each call from the program folder.
 */
#include "game/shell/zesetup.h"

#include <cstdio>
#include <cstring>

#include "game/shell/zemain.h"

namespace {

ZeGameSetup g_setup{};

// Which options each detail level turns on (options 4 and 5 are kept but not tested).
constexpr uint32_t kPresets[zeDETAIL_LEVELS][zeDETAIL_OPTIONS] = {
    {0, 0, 1, 0, 0, 0, 0, 0, 0},
    {0, 1, 1, 1, 0, 1, 0, 1, 0},
    {1, 1, 1, 1, 0, 1, 1, 1, 1},
};
constexpr const char* kLevelNames[zeDETAIL_LEVELS] = {"low", "medium", "high"};

// A null source becomes an empty string, and a long one is cut to size - 1 characters plus the
// terminator.
void CopyName(char* out, const char* in, size_t size) {
  std::snprintf(out, size, "%s", in ? in : "");
}

int Folder(const char* below, char* buffer, uint32_t size) {
  if (!buffer || size == 0) return 0;
  char program[zeFOLDER_SIZE * 2];
  if (ZeMainGetProgramFolder(program, sizeof program)) {
    // No separator is added, so the join relies on the program folder ending in one. snprintf
    // counts without the terminator, so n equal to size already means a cut path: 8 + 5 characters
    // need a size of 14.
    int n = std::snprintf(buffer, size, "%s%s", program, below);
    if (n >= 0 && uint32_t(n) < size) return 1;
  }
  // A cut path may already stand in the buffer; emptying it keeps a caller from appending a file
  // name to half a folder.
  buffer[0] = 0;
  return 0;
}

}  // namespace

ZeGameSetup* ZeGameGetSetup() { return &g_setup; }

uint32_t ZeGameGetMode() { return g_setup.mode; }
int ZeGameSetMode(uint32_t mode) {
  g_setup.mode = mode;
  return 1;
}
uint32_t ZeGameGetDifficulty() { return g_setup.difficulty; }
int ZeGameSetDifficulty(uint32_t difficulty) {
  g_setup.difficulty = difficulty;
  return 1;
}
uint32_t ZeGameGetControls() { return g_setup.controls; }
int ZeGameSetControls(uint32_t controls) {
  g_setup.controls = controls;
  return 1;
}

int ZeGameGetDataFolder(char* buffer, uint32_t size) { return Folder("DATA\\", buffer, size); }
int ZeGameGetMusicFolder(char* buffer, uint32_t size) {
  return Folder("DATA\\MUSIC\\", buffer, size);
}
int ZeGameGetSoundsFolder(char* buffer, uint32_t size) {
  return Folder("DATA\\SOUNDS\\", buffer, size);
}

int ZeDisplaySetSettings(const char* driverName, const char* deviceName, uint32_t width,
                         uint32_t height, uint32_t depth) {
  ZeDisplaySettings& d = g_setup.display;
  CopyName(d.driverName, driverName, sizeof d.driverName);
  CopyName(d.deviceName, deviceName, sizeof d.deviceName);
  // The record holds height before width, the reverse of the parameters, so filling it by position
  // would swap them.
  d.width = width;
  d.height = height;
  d.depth = depth;
  return 1;
}

int ZeDisplaySetDevice(uint32_t driverIndex, uint32_t deviceIndex) {
  g_setup.display.driverIndex = driverIndex;
  g_setup.display.deviceIndex = deviceIndex;
  return 1;
}

int ZeDisplayGetMode(uint32_t* width, uint32_t* height, uint32_t* depth) {
  if (width) *width = g_setup.display.width;
  if (height) *height = g_setup.display.height;
  if (depth) *depth = g_setup.display.depth;
  return 1;
}

int ZeDisplaySetDetailLevel(uint32_t level) {
  if (level >= zeDETAIL_LEVELS) return 0;
  g_setup.display.detailLevel = level;
  // Copies one whole row, so option values set earlier through the pointer are lost. Level 1 turns
  // on options 1, 2, 3, 5 and 7.
  std::memcpy(g_setup.display.detailOptions, kPresets[level], sizeof kPresets[level]);
  return 1;
}

uint32_t ZeDisplayGetDetailLevel() { return g_setup.display.detailLevel; }

uint32_t ZeDisplayIsDetailOptionOn(uint32_t option) {
  return option < zeDETAIL_OPTIONS ? g_setup.display.detailOptions[option] : 0;
}

int ZeDisplayGetDetailLevelName(uint32_t level, char* text) {
  if (level >= zeDETAIL_LEVELS || !text) return 0;
  // The size of text is not passed in, so the caller must provide zeDETAIL_NAME_SIZE bytes even
  // for "low".
  CopyName(text, kLevelNames[level], zeDETAIL_NAME_SIZE);
  return 1;
}
