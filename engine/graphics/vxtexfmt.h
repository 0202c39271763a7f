// Texture format choice: per driver, the texture pixel formats the device accepts, sorted
// into four alpha groups and ranked by a preference score, searched for an exact format or
// walked best first for an image of a given kind; and the blend probe every device start
// runs, which checks the minimum stage operations and fills the default stage blocks.
#pragma once
#include <cstdint>

#include "engine/graphics/vxhldriver.h"

constexpr uint32_t vxFORMAT_TABLE_CAPACITY = 64;
constexpr uint32_t vxFORMAT_NONE = 4;

struct VxFormatEntry {
  VxFormatEntry* next;
  int32_t score;
  VxPixelFormat format;
};

struct VxFormatTable {
  uint32_t valid;
  uint32_t count;
  VxFormatEntry entries[vxFORMAT_TABLE_CAPACITY];
  VxFormatEntry* groups[4];  // each sorted by score, high first
  uint32_t wantGroup;        // vxFORMAT_NONE when no search runs
  uint32_t orderPosition;
  VxFormatEntry* current;
  uint32_t mode;
};

// Search modes: 1 the best of the first non-empty group, 2 all of it, 3 all groups in order.
enum : uint32_t { vxFORMAT_SEARCH_BEST = 1, vxFORMAT_SEARCH_GROUP = 2, vxFORMAT_SEARCH_ALL = 3 };

uint32_t VxPixelFormatAlphaGroup(const VxPixelFormat* format);
int32_t VxPixelFormatScore(const VxPixelFormat* format, uint32_t depthPreference);
// The search mode HL state 2 asks for.
uint32_t VxFormatSearchMode(const VxHLDriver* driver);

int VxFormatTableEnsure(VxHLDriver* driver);
void VxFormatTableFree(VxHLDriver* driver);
void VxFormatTableForget(VxHLDriver* driver);
void VxHLDInvalidateFormats(VxHLDriver* driver);

int VxFormatFindExact(VxHLDriver* driver, const VxPixelFormat* format, uint32_t mode);
int VxFormatFirst(VxHLDriver* driver, uint32_t group, uint32_t mode, VxPixelFormat* out);
int VxFormatNext(VxHLDriver* driver, VxPixelFormat* out);

int VxHLDProbeBlending(VxHLDriver* driver);
