/*
 * Picks the pixel format a texture will have on a driver's device. The device is asked once for
 * its formats, which are filtered by depth, scored and linked into four lists by alpha group, and
 * the result stays with the driver until it is invalidated or freed. Exact lookup and the
 * first/next walk both go through that table and fall back from group to group in one fixed order.
 * The walk keeps its position in the table, so a driver has one walk at a time and starting
 * another replaces it.
 */
#include "engine/graphics/vxtexfmt.h"

#include <cstring>

#include "engine/core/vxmem.h"

namespace {

// Row is the wanted group, columns the groups to try in turn: wanting group 1 tries 1, 2, 3, then
// 0.
const uint32_t kGroupOrder[4][4] = {{0, 1, 2, 3}, {1, 2, 3, 0}, {2, 3, 1, 0}, {3, 2, 1, 0}};

uint32_t Bits(uint32_t mask) { return uint32_t(__builtin_popcount(mask)); }

uint32_t DepthClass(uint32_t bits) {
  if (bits <= 8) return 1;
  if (bits == 16) return 2;
  if (bits == 24) return 3;
  if (bits == 32) return 4;
  return 0;
}

// The first non-empty group at or after position pos of the order; 4 when none.
uint32_t NextGroup(const VxFormatTable* t, uint32_t want, uint32_t pos, uint32_t* outPos) {
  for (; pos < 4; ++pos) {
    if (t->groups[kGroupOrder[want][pos]]) {
      *outPos = pos;
      return kGroupOrder[want][pos];
    }
  }
  *outPos = vxFORMAT_NONE;
  return vxFORMAT_NONE;
}

}  // namespace

// Compares the alpha bits with the mean of the three colour widths. No alpha gives 0, 1555 gives 1
// (1 against 5), 4444 and 8888 give 2, and alpha without colour gives 3. The 0.3 margin absorbs
// means that are not whole, such as those of 565 colour.
uint32_t VxPixelFormatAlphaGroup(const VxPixelFormat* f) {
  if (!f->alphaMask) return 0;
  float a = float(Bits(f->alphaMask));
  float m = float(Bits(f->redMask) + Bits(f->greenMask) + Bits(f->blueMask)) * 0.33333334f;
  float diff = a - m;
  if (diff > -0.3f && diff < 0.3f) return 2;
  if (a >= m + 0.3f) return 3;
  return 1;
}

int32_t VxPixelFormatScore(const VxPixelFormat* f, uint32_t depthPreference) {
  static const int32_t kPreference[3][5] = {
      {1, 0, 3, 2, 1},  // 16-bit first
      {3, 0, 2, 3, 1},  // 24-bit first
      {0, 0, 1, 2, 3},  // deepest first
  };
  uint32_t row = depthPreference == 1 ? 0 : depthPreference == 2 ? 1 : 2;
  int32_t p = kPreference[row][DepthClass(f->bitsPerPixel)];
  // The depth rank counts in steps of 32 and the used bits order formats within a rank. With
  // 16-bit first, 565 scores 3 * 32 + 16 = 112 and 8888 scores 32 + 32 = 64.
  return p * 32 +
         int32_t(Bits(f->alphaMask) + Bits(f->redMask) + Bits(f->greenMask) + Bits(f->blueMask));
}

uint32_t VxFormatSearchMode(const VxHLDriver* driver) {
  uint32_t s = driver->textureSearch;
  return s == 1 ? vxFORMAT_SEARCH_BEST : s == 2 ? vxFORMAT_SEARCH_GROUP : vxFORMAT_SEARCH_ALL;
}

// An invalidated table is rebuilt in the same block, which also ends a walk in progress. A device
// that reports no formats still leaves a valid, empty table, so it is not asked again.
int VxFormatTableEnsure(VxHLDriver* driver) {
  if (!driver) return 0;
  if (driver->formats && driver->formats->valid) return 1;
  if (!driver->formats) {
    driver->formats = static_cast<VxFormatTable*>(
        VxMemAllocate(sizeof(VxFormatTable), "Pixel formats groups table", __FILE__, __LINE__));
    if (!driver->formats) return 0;
  }
  VxFormatTable* t = driver->formats;
  std::memset(t, 0, sizeof *t);
  VxPixelFormat formats[vxFORMAT_TABLE_CAPACITY] = {};
  uint32_t count = vxFORMAT_TABLE_CAPACITY;
  if (!driver->table->GetTextureFormats(driver->context, &count, formats)) count = 0;
  if (count > vxFORMAT_TABLE_CAPACITY) count = vxFORMAT_TABLE_CAPACITY;
  if (count) {
    uint32_t lo = 1024, hi = 0;
    for (uint32_t i = 0; i < count; ++i) {
      if (formats[i].bitsPerPixel < lo) lo = formats[i].bitsPerPixel;
      if (formats[i].bitsPerPixel > hi) hi = formats[i].bitsPerPixel;
    }
    uint32_t from = driver->textureBitsRange[0] > lo ? driver->textureBitsRange[0] : lo;
    uint32_t to = driver->textureBitsRange[1] < hi ? driver->textureBitsRange[1] : hi;
    // A requested range that misses the device's depths is replaced by the full range: 1 to 8
    // against formats of 16 to 32 becomes 16 to 32. The result is written back to the driver.
    if (from > to) {
      from = lo;
      to = hi;
    }
    driver->textureBitsRange[0] = from;
    driver->textureBitsRange[1] = to;
    for (uint32_t i = 0; i < count; ++i) {
      if (formats[i].bitsPerPixel < from || formats[i].bitsPerPixel > to) continue;
      VxFormatEntry* e = &t->entries[t->count++];
      e->format = formats[i];
      e->score = VxPixelFormatScore(&formats[i], driver->textureDepth);
      // Insertion goes after entries of equal score, so ties keep the device's order.
      VxFormatEntry** link = &t->groups[VxPixelFormatAlphaGroup(&formats[i])];
      while (*link && (*link)->score >= e->score) link = &(*link)->next;
      e->next = *link;
      *link = e;
    }
  }
  t->valid = 1;
  t->wantGroup = vxFORMAT_NONE;
  t->orderPosition = vxFORMAT_NONE;
  t->current = nullptr;
  return 1;
}

void VxFormatTableFree(VxHLDriver* driver) {
  if (driver && driver->formats) VxMemFree(driver->formats);
  if (driver) driver->formats = nullptr;
}

// Drops the pointer without freeing the block, unlike VxFormatTableFree.
void VxFormatTableForget(VxHLDriver* driver) {
  if (driver) driver->formats = nullptr;
}

void VxHLDInvalidateFormats(VxHLDriver* driver) {
  if (driver && driver->formats) driver->formats->valid = 0;
}

// Best mode compares just the head of the first non-empty group, group mode that whole list, and
// all mode goes on through the other groups.
int VxFormatFindExact(VxHLDriver* driver, const VxPixelFormat* format, uint32_t mode) {
  if (!VxFormatTableEnsure(driver)) return 0;
  const VxFormatTable* t = driver->formats;
  uint32_t want = VxPixelFormatAlphaGroup(format);
  for (uint32_t pos = 0; pos < 4; ++pos) {
    const VxFormatEntry* e = t->groups[kGroupOrder[want][pos]];
    if (!e) continue;
    for (; e; e = e->next) {
      if (VxPixelFormatEqual(&e->format, format)) return 1;
      if (mode == vxFORMAT_SEARCH_BEST) break;
    }
    if (mode != vxFORMAT_SEARCH_ALL) return 0;
  }
  return 0;
}

int VxFormatFirst(VxHLDriver* driver, uint32_t group, uint32_t mode, VxPixelFormat* out) {
  if (group > 3 || !VxFormatTableEnsure(driver)) return 0;
  VxFormatTable* t = driver->formats;
  t->wantGroup = group;
  t->mode = mode;
  uint32_t g = NextGroup(t, group, 0, &t->orderPosition);
  t->current = g == vxFORMAT_NONE ? nullptr : t->groups[g];
  if (!t->current) return 0;
  *out = t->current->format;
  return 1;
}

int VxFormatNext(VxHLDriver* driver, VxPixelFormat* out) {
  if (!driver || !driver->formats) return 0;
  VxFormatTable* t = driver->formats;
  if (!t->current || t->wantGroup > 3) return 0;
  if (t->mode == vxFORMAT_SEARCH_BEST) {
    t->current = nullptr;
    return 0;
  }
  t->current = t->current->next;
  if (!t->current && t->mode == vxFORMAT_SEARCH_ALL) {
    // The search resumes one past the current group's position in the order, so no group is
    // visited twice.
    uint32_t g = NextGroup(t, t->wantGroup, t->orderPosition + 1, &t->orderPosition);
    if (g != vxFORMAT_NONE) t->current = t->groups[g];
  }
  if (!t->current) return 0;
  *out = t->current->format;
  return 1;
}

int VxHLDProbeBlending(VxHLDriver* driver) {
  if (!driver) return 0;
  VxBlendCaps caps{};
  if (!driver->table->GetDriverCaps(driver->context, vxDRVCAP_BLEND, &caps, nullptr)) return 0;
  if (caps.blendModes[0] == vxSUPPORT_NONE || caps.operations[0] != vxSUPPORT_FULL ||
      caps.operations[2] != vxSUPPORT_FULL || caps.operations[3] == vxSUPPORT_NONE ||
      caps.arguments[0] != vxSUPPORT_FULL || caps.arguments[1] != vxSUPPORT_FULL)
    return 0;
  // The blocks are filled before they are validated, so they stay filled when validation fails and
  // 0 is returned.
  VxTextureStages* s = driver->defaultStages;
  std::memset(s, 0, sizeof driver->defaultStages);
  s[0].stageCount = 1;
  s[1].stageCount = 1;
  s[1].stages[0] = {2, 0, 0, 0};
  s[2].stageCount = 2;
  s[2].stages[0] = {2, 0, 0, 0};
  s[2].stages[1] = {3, 1, 1, 1};
  for (auto& block : driver->defaultStages) {
    VxStageValidation v{};
    if (!driver->table->GetDriverCaps(driver->context, vxDRVCAP_VALIDATE_STAGES, &block, &v) ||
        v.overall > 1)
      return 0;
  }
  return 1;
}
