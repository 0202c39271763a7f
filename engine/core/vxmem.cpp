#include "engine/core/vxmem.h"

#include <cstdlib>
#include <cstring>
#include <deque>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "engine/core/vxcommon.h"

namespace {

struct MemoryState {
  int opened = 0;
  VxMemUnit units{&units, &units, nullptr, 0, 0, {}, {}, 0};
  uint32_t unitCount = 0;
  VxMemManager* pools = nullptr;  // newest first
  uint32_t poolCount = 0;
  // Live units are known by address, so a stale or foreign pointer is refused without
  // reading memory that may no longer be ours.
  std::unordered_set<const void*> live;
  // Recently freed data pointers, so a double free still names itself as one. The
  // queue keeps the order for forgetting the oldest; a stale queue entry whose generation
  // no longer matches the map is skipped.
  std::unordered_map<const void*, uint64_t> freed;
  std::deque<std::pair<const void*, uint64_t>> freedOrder;
  uint64_t generation = 0;
};

MemoryState& State() {
  static MemoryState* s = new MemoryState;  // lives past static destructors
  return *s;
}

constexpr size_t kFreedMemory = 4096;

uint32_t g_failCountdown = 0;

// True when the test hook says this heap request is the one to fail.
bool InjectedFailure() {
  if (g_failCountdown == 0) return false;
  return --g_failCountdown == 0;
}

void RememberFreed(const void* data) {
  MemoryState& s = State();
  uint64_t gen = ++s.generation;
  s.freed[data] = gen;
  s.freedOrder.emplace_back(data, gen);
  while (s.freedOrder.size() > kFreedMemory) {
    auto [ptr, g] = s.freedOrder.front();
    s.freedOrder.pop_front();
    auto it = s.freed.find(ptr);
    if (it != s.freed.end() && it->second == g) s.freed.erase(it);
  }
}

void ForgetFreed(const void* data) { State().freed.erase(data); }

VxMemUnit* UnitOf(void* data) {
  return reinterpret_cast<VxMemUnit*>(static_cast<uint8_t*>(data) - sizeof(VxMemUnit));
}
uint8_t* DataOf(VxMemUnit* unit) { return reinterpret_cast<uint8_t*>(unit) + sizeof(VxMemUnit); }

// The trailing guard may sit at any byte offset after a resize, so it is read and written
// byte by byte.
void WriteTrailer(VxMemUnit* unit) {
  uint32_t g = vxMEM_GUARD_LIVE;
  std::memcpy(DataOf(unit) + unit->size, &g, 4);
}
uint32_t ReadTrailer(VxMemUnit* unit) {
  uint32_t g;
  std::memcpy(&g, DataOf(unit) + unit->size, 4);
  return g;
}

void LinkFront(VxMemUnit* unit) {
  MemoryState& s = State();
  unit->next = s.units.next;
  unit->prev = &s.units;
  s.units.next->prev = unit;
  s.units.next = unit;
  ++s.unitCount;
}

void Unlink(VxMemUnit* unit) {
  unit->prev->next = unit->next;
  unit->next->prev = unit->prev;
  unit->next = unit->prev = nullptr;
  --State().unitCount;
}

// Base name after the last separator; the engine's sources were named with backslashes,
// ours with slashes, so both count.
void CopyBaseName(char out[16], const char* file) {
  std::memset(out, 0, 16);
  if (!file) return;
  const char* base = nullptr;
  for (const char* p = file; *p; ++p)
    if (*p == '\\' || *p == '/') base = p + 1;
  if (!base) return;
  std::strncpy(out, base, 15);
}

void SetHeader(VxMemUnit* unit, uint32_t size, const char* description, const char* file,
               uint32_t line) {
  unit->size = size;
  unit->guard = vxMEM_GUARD_LIVE;
  unit->description = description;
  unit->line = line;
  CopyBaseName(unit->file, file);
}

// Total bytes for a unit of this data size, or 0 when it would not fit in the address
// arithmetic the header uses.
size_t TotalBytes(uint64_t size) {
  uint64_t total = sizeof(VxMemUnit) + size + 4;
  if (size > 0xFFFFFFFFull || total > (uint64_t)SIZE_MAX / 2) return 0;
  return static_cast<size_t>(total);
}

}  // namespace

void VxMemInjectFailure(uint32_t countdown) { g_failCountdown = countdown; }

int VxMemorySystemOpen() {
  State().opened = 1;
  return 1;
}

int VxMemorySystemClose() {
  State().opened = 0;
  return 1;
}

void VxMemFill32(void* data, uint32_t pattern, uint32_t byteCount) {
  uint8_t bytes[4] = {uint8_t(pattern), uint8_t(pattern >> 8), uint8_t(pattern >> 16),
                      uint8_t(pattern >> 24)};
  uint8_t* p = static_cast<uint8_t*>(data);
  // Every unit is filled when allocated and again when freed: the pattern is doubled by block
  // copies rather than written a byte at a time, which dominated instrumented builds.
  if (byteCount == 0) return;
  uint32_t done = byteCount < 4 ? byteCount : 4;
  std::memcpy(p, bytes, done);
  while (done < byteCount) {
    uint32_t n = done < byteCount - done ? done : byteCount - done;
    std::memcpy(p + done, p, n);
    done += n;
  }
}

void* VxMemAllocate(uint32_t size, const char* description, const char* file, uint32_t line) {
  if (size == 0) return nullptr;
  uint64_t rounded = (uint64_t(size) + 3) & ~uint64_t(3);
  size_t total = TotalBytes(rounded);
  if (!total) return nullptr;
  void* raw = InjectedFailure() ? nullptr : std::calloc(1, total);
  if (!raw) return nullptr;
  VxMemUnit* unit = static_cast<VxMemUnit*>(raw);
  SetHeader(unit, static_cast<uint32_t>(rounded), description, file, line);
  VxMemFill32(DataOf(unit), vxMEM_PATTERN_NEW, unit->size);
  LinkFront(unit);
  WriteTrailer(unit);
  State().live.insert(DataOf(unit));
  ForgetFreed(DataOf(unit));
  return DataOf(unit);
}

void VxMemFree(void* data) {
  MemoryState& s = State();
  if (!data) return;
  if (!s.live.count(data)) {
    if (s.freed.count(data))
      VxErrorReport("_MU_FreeCheck: Memory unit already free !!!");
    else
      VxErrorReport("_MU_FreeCheck: Bad pointer or memory unit is corrupted !!!");
    return;
  }
  VxMemUnit* unit = UnitOf(data);
  if (unit->guard != vxMEM_GUARD_LIVE || ReadTrailer(unit) != vxMEM_GUARD_LIVE) {
    VxErrorReport("_MU_FreeCheck: Bad pointer or memory unit is corrupted !!!");
    return;
  }
  Unlink(unit);
  VxMemFill32(data, vxMEM_PATTERN_FREE, unit->size);
  unit->guard = vxMEM_GUARD_FREED;
  s.live.erase(data);
  RememberFreed(data);
  std::free(unit);
}

void* VxMemReallocate(void* data, uint32_t size, const char* description, const char* file,
                      uint32_t line) {
  MemoryState& s = State();
  if (!data) return VxMemAllocate(size, description, file, line);
  if (size == 0) {
    VxMemFree(data);
    return nullptr;
  }
  if (!s.live.count(data)) return nullptr;
  VxMemUnit* unit = UnitOf(data);
  if (unit->guard != vxMEM_GUARD_LIVE || ReadTrailer(unit) != vxMEM_GUARD_LIVE) return nullptr;
  size_t total = TotalBytes(size);
  if (!total) return nullptr;
  Unlink(unit);
  void* moved = InjectedFailure() ? nullptr : std::realloc(unit, total);
  if (!moved) {
    // The old block is untouched: put it back so the caller's pointer stays valid.
    LinkFront(unit);
    return nullptr;
  }
  s.live.erase(data);
  VxMemUnit* grown = static_cast<VxMemUnit*>(moved);
  SetHeader(grown, size, description, file, line);
  WriteTrailer(grown);
  LinkFront(grown);
  s.live.insert(DataOf(grown));
  ForgetFreed(DataOf(grown));
  return DataOf(grown);
}

const VxMemUnit* VxMemGetUnit(const void* data) {
  if (!data || !State().live.count(data)) return nullptr;
  return UnitOf(const_cast<void*>(data));
}

uint32_t VxMemGetUnitCount() { return State().unitCount; }

void VxMemForAllUnits(int (*callback)(const VxMemUnit*, void*), void* user) {
  MemoryState& s = State();
  for (VxMemUnit* u = s.units.next; u != &s.units;) {
    VxMemUnit* next = u->next;
    if (callback(u, user) != 2) return;
    u = next;
  }
}

// ---------------------------------------------------------------------------------------
// Element pools

namespace {

uint8_t* BlockData(VxMemBlock* block) {
  return reinterpret_cast<uint8_t*>(block) + sizeof(VxMemBlock);
}

VxMemBlock* AddBlock(VxMemManager* pool) {
  VxMemBlock* block =
      static_cast<VxMemBlock*>(VxMemAllocate(pool->blockSize, "MemMan Block", __FILE__, __LINE__));
  if (!block) return nullptr;
  block->usedFlags = static_cast<uint8_t*>(
      VxMemAllocate(pool->flagBytes, "MemMan Block Flags", __FILE__, __LINE__));
  block->addresses =
      static_cast<void**>(VxMemAllocate(uint32_t(size_t(pool->elementsPerBlock) * sizeof(void*)),
                                        "MemBlock Addr array", __FILE__, __LINE__));
  if (!block->usedFlags || !block->addresses) {
    if (block->usedFlags) VxMemFree(block->usedFlags);
    if (block->addresses) VxMemFree(block->addresses);
    VxMemFree(block);
    return nullptr;
  }
  std::memset(block->usedFlags, 0, pool->flagBytes);
  for (uint32_t i = 0; i < pool->elementsPerBlock; ++i)
    block->addresses[i] = BlockData(block) + size_t(i) * pool->elementSize;
  block->usedCount = 0;
  block->serial = pool->nextSerial++;
  block->searchFrom = 0;
  block->next = pool->blocks.next;
  block->prev = &pool->blocks;
  pool->blocks.next->prev = block;
  pool->blocks.next = block;
  ++pool->blockCount;
  pool->roomy = block;
  return block;
}

void FreeBlock(VxMemBlock* block) {
  VxMemFree(block->usedFlags);
  VxMemFree(block->addresses);
  VxMemFree(block);
}

int FindFreeSlot(const VxMemManager* pool, VxMemBlock* block) {
  for (uint32_t byte = block->searchFrom; byte < pool->flagBytes; ++byte) {
    if (block->usedFlags[byte] == 0xFF) continue;
    block->searchFrom = byte;
    for (int bit = 0; bit < 8; ++bit) {
      uint32_t slot = byte * 8 + bit;
      if (slot >= pool->elementsPerBlock) return -1;
      if (!(block->usedFlags[byte] & (1u << bit))) return int(slot);
    }
  }
  return -1;
}

// The slot of element in block, or -1 when the pointer is not one of its elements.
int SlotOf(const VxMemManager* pool, VxMemBlock* block, const void* element) {
  uintptr_t base = reinterpret_cast<uintptr_t>(block->addresses[0]);
  uintptr_t at = reinterpret_cast<uintptr_t>(element);
  if (at < base) return -1;
  uintptr_t offset = at - base;
  if (offset >= uintptr_t(pool->elementsPerBlock) * pool->elementSize) return -1;
  if (offset % pool->elementSize) return -1;
  return int(offset / pool->elementSize);
}

void* TakeSlot(VxMemManager* pool, VxMemBlock* block, uint32_t slot) {
  block->usedFlags[slot / 8] |= uint8_t(1u << (slot % 8));
  ++block->usedCount;
  ++pool->allocated;
  return block->addresses[slot];
}

}  // namespace

VxMemManager* VxMemManagerCreate(uint32_t elementSize, uint32_t elementsPerBlock, const char* file,
                                 uint32_t line, const char* description) {
  if (elementSize == 0 || elementsPerBlock == 0) return nullptr;
  uint64_t blockSize = uint64_t(elementSize) * elementsPerBlock + sizeof(VxMemBlock);
  // The address table holds a pointer per element; refuse a count whose table would not fit
  // in a unit, as the block itself is refused.
  size_t tableSize = size_t(elementsPerBlock) * sizeof(void*);
  if (blockSize > 0x7FFFFFFFull || tableSize > 0x7FFFFFFFu) return nullptr;
  VxMemManager* pool = static_cast<VxMemManager*>(
      VxMemAllocate(sizeof(VxMemManager), "MemMan Struct", __FILE__, __LINE__));
  if (!pool) return nullptr;
  pool->blockSize = uint32_t(blockSize);
  pool->elementSize = elementSize;
  pool->elementsPerBlock = elementsPerBlock;
  pool->allocated = 0;
  pool->flagBytes = (elementsPerBlock + 7) / 8;
  pool->blocks.next = pool->blocks.prev = &pool->blocks;
  pool->blockCount = 0;
  pool->nextSerial = 0;
  pool->roomy = &pool->blocks;
  pool->description = description;
  CopyBaseName(pool->file, file);
  pool->line = line;
  if (!AddBlock(pool)) {
    VxMemFree(pool);
    return nullptr;
  }
  MemoryState& s = State();
  pool->prev = nullptr;
  pool->next = s.pools;
  if (s.pools) s.pools->prev = pool;
  s.pools = pool;
  ++s.poolCount;
  return pool;
}

void* VxMemManagerAllocate(VxMemManager* pool) {
  if (!pool) return nullptr;
  // The first block in list order with a free slot, as a walk from the front would find it.
  for (VxMemBlock* b = pool->roomy; b != &pool->blocks; b = b->next) {
    if (b->usedCount == pool->elementsPerBlock) continue;
    int slot = FindFreeSlot(pool, b);
    if (slot < 0) continue;
    pool->roomy = b;
    return TakeSlot(pool, b, uint32_t(slot));
  }
  pool->roomy = &pool->blocks;
  VxMemBlock* b = AddBlock(pool);
  if (!b) return nullptr;
  if (pool->blockCount >= 200)
    VxErrorReport("VxMemManagerAllocate: too many allocated blocks:%s (%ld) \"%s\"", pool->file,
                  long(pool->line), pool->description ? pool->description : "");
  return TakeSlot(pool, b, 0);
}

int VxMemManagerFree(VxMemManager* pool, void* element) {
  if (pool && element) {
    for (VxMemBlock* b = pool->blocks.next; b != &pool->blocks; b = b->next) {
      int i = SlotOf(pool, b, element);
      if (i < 0) continue;
      uint8_t mask = uint8_t(1u << (i % 8));
      // A slot that is already clear would push the counts below the truth.
      if (!(b->usedFlags[i / 8] & mask)) break;
      b->usedFlags[i / 8] &= uint8_t(~mask);
      --b->usedCount;
      --pool->allocated;
      if (uint32_t(i / 8) < b->searchFrom) b->searchFrom = uint32_t(i / 8);
      if (pool->roomy == &pool->blocks || b->serial > pool->roomy->serial) pool->roomy = b;
      return 1;
    }
  }
  VxErrorReport("VxMemManagerFree: Attempt to free unallocated memory");
  return 0;
}

int VxMemManagerFreeAll(VxMemManager* pool) {
  if (!pool) return 0;
  for (VxMemBlock* b = pool->blocks.next; b != &pool->blocks; b = b->next) {
    std::memset(b->usedFlags, 0, pool->flagBytes);
    b->usedCount = 0;
    b->searchFrom = 0;
  }
  pool->allocated = 0;
  pool->roomy = pool->blocks.next;
  return 1;
}

int VxMemManagerForAll(VxMemManager* pool, int (*callback)(void*, void*), void* user) {
  if (!pool || !callback) return 0;
  for (VxMemBlock* b = pool->blocks.next; b != &pool->blocks;) {
    VxMemBlock* next = b->next;
    for (uint32_t i = 0; i < pool->elementsPerBlock; ++i) {
      if (!(b->usedFlags[i / 8] & (1u << (i % 8)))) continue;
      if (callback(b->addresses[i], user) != 2) return 1;
    }
    b = next;
  }
  return 1;
}

void VxMemManagerDestroy(VxMemManager* pool) {
  if (!pool || !VxMemGetUnit(pool)) return;
  for (VxMemBlock* b = pool->blocks.next; b != &pool->blocks;) {
    VxMemBlock* next = b->next;
    FreeBlock(b);
    b = next;
  }
  MemoryState& s = State();
  if (pool->prev)
    pool->prev->next = pool->next;
  else
    s.pools = pool->next;
  if (pool->next) pool->next->prev = pool->prev;
  --s.poolCount;
  VxMemFree(pool);
}

uint32_t VxMemManagerGetPoolCount() { return State().poolCount; }

// ---------------------------------------------------------------------------------------
// Temporary stack

namespace {
MemTempArray* g_tmp = nullptr;
}

int VxMemTmpSystemOpen(uint32_t arenaSize, uint32_t /*entryCount: always 32*/) {
  if (g_tmp) return 1;
  if (arenaSize <= sizeof(MemTempArray)) return 0;
  void* unit = VxMemAllocate(arenaSize, "MemTempArray buffer ", __FILE__, __LINE__);
  if (!unit) return 0;
  g_tmp = static_cast<MemTempArray*>(unit);
  std::memset(g_tmp, 0, sizeof(MemTempArray));
  // The arena starts on a 32-byte boundary so that a freed stack returns to used = 0.
  uintptr_t base = reinterpret_cast<uintptr_t>(unit);
  uintptr_t start =
      (base + sizeof(MemTempArray) + (vxMEM_TMP_ALIGN - 1)) & ~uintptr_t(vxMEM_TMP_ALIGN - 1);
  g_tmp->dataStart = reinterpret_cast<uint8_t*>(start);
  g_tmp->capacity = VxMemGetUnit(unit)->size - uint32_t(start - base);
  return 1;
}

int VxMemTmpSystemClose() {
  if (g_tmp) {
    VxMemFree(g_tmp);
    g_tmp = nullptr;
  }
  return 1;
}

void* MemAllocateTmp(uint32_t size, const char*, const char*, uint32_t) {
  if (!g_tmp) return nullptr;
  if (g_tmp->count >= uint32_t(vxMEM_NUM_ENTRIES_IN_ARRAY)) {
    VxErrorReport(
        "MemAllocateTmp: overflow, see DEBUG.LOG (or increase vxMEM_NUM_ENTRIES_IN_ARRAY)");
    return nullptr;
  }
  // Done in 64 bits: a huge size must not wrap round into a small one.
  if (uint64_t(g_tmp->used) + vxMEM_TMP_ALIGN + size >= g_tmp->capacity) return nullptr;
  uintptr_t start = reinterpret_cast<uintptr_t>(g_tmp->dataStart) + g_tmp->used;
  uintptr_t aligned = (start + (vxMEM_TMP_ALIGN - 1)) & ~uintptr_t(vxMEM_TMP_ALIGN - 1);
  g_tmp->used += size + vxMEM_TMP_ALIGN;
  MemTempEntry& e = g_tmp->entries[g_tmp->count++];
  e.inUse = 1;
  e.address = reinterpret_cast<void*>(aligned);
  e.size = size;
  return e.address;
}

int MemFreeTmp(void* data) {
  if (g_tmp && g_tmp->count > 0 && data && g_tmp->entries[g_tmp->count - 1].address == data) {
    g_tmp->used = uint32_t(static_cast<uint8_t*>(data) - g_tmp->dataStart);
    MemTempEntry& e = g_tmp->entries[--g_tmp->count];
    e.inUse = 0;
    e.address = nullptr;
    e.size = 0;
    return 1;
  }
  VxErrorReport("Stack free error : incorrect order, see DEBUG.LOG");
  return 0;
}

const MemTempArray* VxMemTmpGetState() { return g_tmp; }
