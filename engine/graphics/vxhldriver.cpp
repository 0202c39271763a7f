/*
 * Keeps two memory pools, one for driver records and one for private copies of their function
 * tables, and builds or frees a record from them. VxHLDriverSystemOpen must succeed before
 * VxHLDriverCreate can return a record; create then checks the table, copies it, zeroes the record
 * and asks the copied table for the driver's name. The name list and the entry lookup expand from
 * the same entry list as the table struct, which keeps all three in one order.
 */
#include "engine/graphics/vxhldriver.h"

#include <cstring>

#include "engine/core/vxmem.h"
#include "engine/graphics/vxtexfmt.h"

const char* const vxHLDriverEntryNames[vxHLDRIVER_ENTRY_COUNT] = {
#define VX_HLDRIVER_NAME(name, params) #name,
    VX_HLDRIVER_ENTRIES(VX_HLDRIVER_NAME)
#undef VX_HLDRIVER_NAME
};

namespace {

// The module's state in one record: open makes both pools and close puts it back.
struct HLDriverState {
  VxMemManager* drivers = nullptr;  // set while the module is open
  VxMemManager* tables = nullptr;   // each driver's copy of its function table
};
HLDriverState g;

}  // namespace

const void* VxHLDriverFuncTableGetEntry(const VxHLDriverFuncTable* table, uint32_t index) {
  // Each entry expands to one test that counts i up, so index 0 gives GetDriverName, 28 gives
  // PictureMoveTo, and 29 or more falls through to null.
  uint32_t i = 0;
#define VX_HLDRIVER_GET(name, params) \
  if (i++ == index) return reinterpret_cast<const void*>(table->name);
  VX_HLDRIVER_ENTRIES(VX_HLDRIVER_GET)
#undef VX_HLDRIVER_GET
  return nullptr;
}

int VxHLDriverFuncTableIsComplete(const VxHLDriverFuncTable* table) {
  if (!table) return 0;
  for (uint32_t i = 0; i < vxHLDRIVER_ENTRY_COUNT; ++i)
    if (!VxHLDriverFuncTableGetEntry(table, i)) return 0;
  return 1;
}

int VxHLDriverSystemOpen() {
  if (g.drivers) return 1;
  g.drivers = VX_MEM_MANAGER_CREATE(sizeof(VxHLDriver), 4, "HL Driver struct");
  g.tables = VX_MEM_MANAGER_CREATE(sizeof(VxHLDriverFuncTable), 4, "HL Driver func table");
  if (!g.drivers || !g.tables) {
    // Close copes with either pool missing, so it can undo a half-finished open.
    VxHLDriverSystemClose();
    return 0;
  }
  return 1;
}

int VxHLDriverSystemClose() {
  if (g.drivers) VxMemManagerDestroy(g.drivers);
  if (g.tables) VxMemManagerDestroy(g.tables);
  g = HLDriverState{};
  return 1;
}

VxHLDriver* VxHLDriverCreate(const VxHLDriverFuncTable* table, uint32_t flags, void* library,
                             void (*shutdown)()) {
  if (!g.drivers || !VxHLDriverFuncTableIsComplete(table)) return nullptr;
  auto* copy = static_cast<VxHLDriverFuncTable*>(VxMemManagerAllocate(g.tables));
  if (!copy) return nullptr;
  *copy = *table;
  auto* d = static_cast<VxHLDriver*>(VxMemManagerAllocate(g.drivers));
  if (!d) {
    VxMemManagerFree(g.tables, copy);
    return nullptr;
  }
  std::memset(d, 0, sizeof *d);
  d->tag = vxHLDRIVER_TAG;
  d->flags = flags;
  d->library = library;
  d->table = copy;
  d->shutdown = shutdown;
  char name[256] = {};
  copy->GetDriverName(name, sizeof name);
  // The zeroed record and the byte left out here keep the name terminated; longer names are cut to
  // 127 characters.
  std::memcpy(d->name, name, sizeof d->name - 1);
  return d;
}

void VxHLDriverDestroy(VxHLDriver** driver) {
  if (!driver || !*driver) return;
  VxHLDriver* d = *driver;
  *driver = nullptr;
  // This takes the record itself, so it has to run before the record goes back to its pool.
  VxFormatTableFree(d);
  if (g.tables) VxMemManagerFree(g.tables, d->table);
  if (g.drivers) VxMemManagerFree(g.drivers, d);
}
