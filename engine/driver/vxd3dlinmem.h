// The driver's linear memory manager: one block taken at device start and handed out from
// the front like a stack, so that the records of a frame, freed in reverse order, cost a
// pointer bump each. A request the block cannot hold is served from the C heap, and the
// first such fallback after a set-up is said once in the log. One manager per process, so
// one device is open at a time.
#pragma once
#include <cstddef>
#include <cstdint>

// The block size a device start asks for: 1 MB per 4 bytes of pointer, since the records
// that live in it grow with the pointer width.
constexpr uint32_t vxD3D_LINEAR_MEMORY_SIZE = 0x100000u * uint32_t(sizeof(void*) / 4);
constexpr uint32_t vxD3D_LINEAR_TAG = 0x206D656D;  // "mem "

// Set-up flags: take the block at the first allocation instead of at once.
enum : uint32_t { vxD3D_LINEAR_DEFER_BLOCK = 1 };

struct VxD3dLinearMemorySetup {
  uint32_t size;
  uint32_t flags;
};

struct VxD3dLinearMemoryStats {
  uint32_t blockSize;
  uint32_t blockBytesInUse;  // live blocks of the block, with their headers
  uint32_t heapBytesInUse;   // blocks from the C heap, with their headers
  uint32_t usedPart;         // from the block's start to its next free byte
  uint32_t peakUsedPart;
};

int VxD3dLinearMemoryInit(const VxD3dLinearMemorySetup* setup);
int VxD3dLinearMemoryRelease();
int VxD3dLinearMemoryIsSetUp();

// The two trailing words are passed through and not used.
void* VxD3dLinearAlloc(uint32_t size, uint32_t word1 = 0, uint32_t word2 = 0);
void VxD3dLinearFree(void* p);
void* VxD3dLinearResize(void* p, uint32_t size, uint32_t word1 = 0, uint32_t word2 = 0);

VxD3dLinearMemoryStats VxD3dLinearMemoryGetStats();

// What a request of n bytes takes from the block: the header and n rounded up so that
// every block stays aligned for any record.
size_t VxD3dLinearBlockCost(uint32_t n);
// Whether the pointer was served from the C heap (0 for the block or an unknown pointer).
int VxD3dLinearIsHeapBlock(const void* p);
