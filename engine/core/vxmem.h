// Engine memory: labelled heap units with guard words and fill patterns, fixed-size
// element pools, and the last-in first-out temporary stack for short-lived buffers.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr uint32_t vxMEM_GUARD_LIVE = 0xABCDEF;
constexpr uint32_t vxMEM_GUARD_FREED = 0x123456;
constexpr uint32_t vxMEM_PATTERN_NEW = 0x2077656E;   // "new "
constexpr uint32_t vxMEM_PATTERN_FREE = 0x65657266;  // "free"
constexpr int vxMEM_NUM_ENTRIES_IN_ARRAY = 32;
constexpr uint32_t vxMEM_TMP_ALIGN = 32;

// Header in front of every heap unit; the caller sees the data behind it.
struct VxMemUnit {
  VxMemUnit* next;
  VxMemUnit* prev;
  const char* description;  // kept by reference
  uint32_t size;            // data bytes
  uint32_t line;
  char file[16];  // base name of the allocating source file
  uint32_t reserved[3];
  uint32_t guard;  // vxMEM_GUARD_LIVE or vxMEM_GUARD_FREED, next to the data
};
static_assert(sizeof(VxMemUnit) % 16 == 0, "unit data must stay 16-byte aligned");

#define VX_MEM_ALLOCATE(size, description) VxMemAllocate((size), (description), __FILE__, __LINE__)

int VxMemorySystemOpen();
int VxMemorySystemClose();

void* VxMemAllocate(uint32_t size, const char* description, const char* file, uint32_t line);
void VxMemFree(void* data);
void* VxMemReallocate(void* data, uint32_t size, const char* description, const char* file,
                      uint32_t line);
void VxMemFill32(void* data, uint32_t pattern, uint32_t byteCount);

// The header of a live unit, or null for anything that is not one.
const VxMemUnit* VxMemGetUnit(const void* data);
// Number of live units, and a walk over them from the newest (stops when the callback
// returns anything but 2).
uint32_t VxMemGetUnitCount();
void VxMemForAllUnits(int (*callback)(const VxMemUnit* unit, void* user), void* user);

// Test hook: the countdown-th heap request from now fails as if the heap were exhausted
// (1 = the next one; 0 turns it off).
void VxMemInjectFailure(uint32_t countdown);

// Fixed-size element pools.
struct VxMemBlock {
  VxMemBlock* next;
  VxMemBlock* prev;
  uint8_t* usedFlags;  // one bit per element, set = handed out
  void** addresses;    // element i at data + i * element size
  uint32_t usedCount;
  uint32_t serial;      // grows with each new block, so list order is serial order, newest first
  uint32_t searchFrom;  // no free slot in the flag bytes before this one
  uint32_t reserved;
};
static_assert(sizeof(VxMemBlock) % 16 == 0, "pool elements must stay 16-byte aligned");

struct VxMemManager {
  VxMemManager* next;
  VxMemManager* prev;
  uint32_t blockSize;
  uint32_t elementSize;
  uint32_t elementsPerBlock;
  uint32_t allocated;
  uint32_t flagBytes;
  VxMemBlock blocks;  // list head; new blocks at the front
  uint32_t blockCount;
  const char* description;
  char file[16];
  uint32_t line;
  VxMemBlock* roomy;  // no block in front of this one has a free slot
  uint32_t nextSerial;
};

VxMemManager* VxMemManagerCreate(uint32_t elementSize, uint32_t elementsPerBlock, const char* file,
                                 uint32_t line, const char* description);
void* VxMemManagerAllocate(VxMemManager* pool);
int VxMemManagerFree(VxMemManager* pool, void* element);
int VxMemManagerFreeAll(VxMemManager* pool);
int VxMemManagerForAll(VxMemManager* pool, int (*callback)(void* element, void* user), void* user);
void VxMemManagerDestroy(VxMemManager* pool);
uint32_t VxMemManagerGetPoolCount();

#define VX_MEM_MANAGER_CREATE(size, perBlock, description) \
  VxMemManagerCreate((size), (perBlock), __FILE__, __LINE__, (description))

// The temporary stack.
struct MemTempEntry {
  uint32_t inUse;
  void* address;
  uint32_t size;
};

struct MemTempArray {
  uint32_t capacity;  // arena bytes
  uint8_t* dataStart;
  uint32_t used;
  uint32_t count;
  MemTempEntry entries[vxMEM_NUM_ENTRIES_IN_ARRAY];
};

int VxMemTmpSystemOpen(uint32_t arenaSize, uint32_t entryCount);
int VxMemTmpSystemClose();
void* MemAllocateTmp(uint32_t size, const char* description, const char* file, uint32_t line);
int MemFreeTmp(void* data);
// The stack's state (null while it is closed).
const MemTempArray* VxMemTmpGetState();

#define MEM_ALLOCATE_TMP(size, description) \
  MemAllocateTmp((size), (description), __FILE__, __LINE__)
