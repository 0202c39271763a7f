#include "game/race/course/zefog.h"

#include <cmath>

#include "engine/core/vxcommon.h"
#include "engine/core/vxtable.h"

namespace {

ZeFogParams gFog{};
uint32_t gOpen = 0;

// The section's row with one use held, or 0.
int FindSection(const char* name, VxTable** table, int32_t* row) {
  VxTableKey key{0, name};
  *table = nullptr;
  return VxTableFindSection(1, &key, table, row) == 1 && *table;
}

uint32_t Channel(int32_t v) { return v < 0 ? 0u : v > 255 ? 255u : uint32_t(v); }

}  // namespace

int ZeFogLoad() {
  VxTable* table = nullptr;
  int32_t row = 0;
  if (FindSection("Fog Color", &table, &row)) {
    int32_t rgb[3] = {0, 0, 0};
    for (int k = 0; k < 3; ++k) VxTableGetInt32(table, row, k + 1, &rgb[k]);
    VxTableRelease(table);
    gFog.colour = 0xFF000000u | Channel(rgb[0]) << 16 | Channel(rgb[1]) << 8 | Channel(rgb[2]);
  }
  if (FindSection("Fog Range", &table, &row)) {
    float range[2] = {gFog.start, gFog.end};
    VxTableGetFloat(table, row, 1, &range[0]);
    VxTableGetFloat(table, row, 2, &range[1]);
    VxTableRelease(table);
    gFog.start = range[0];
    gFog.end = range[1];
  }
  gFog.mode = 3;
  // The end is the world camera's far plane: none (no range on a first course) or one not
  // beyond the start would leave nothing to see.
  if (!(std::isfinite(gFog.start) && std::isfinite(gFog.end) && gFog.end > 0.0f &&
        gFog.end > gFog.start)) {
    VxErrorReport("Fog Range missing: 500 to 1000 used");
    gFog.start = zeFOG_FALLBACK_START;
    gFog.end = zeFOG_FALLBACK_END;
  }
  gOpen = 1;
  return 1;
}

int ZeFogClose() {
  if (gOpen) gOpen = 0;
  return 1;
}

uint32_t ZeFogIsOpen() { return gOpen; }

ZeFogParams* ZeFogGetParams() { return &gFog; }

void ZeFogReset() {
  gFog = ZeFogParams{};
  gOpen = 0;
}
