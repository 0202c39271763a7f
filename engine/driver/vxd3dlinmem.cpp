/*
 * Hands out memory from one block by moving an offset, g.next, forward, and turns to malloc when a
 * request does not fit. A Header in front of the payload records size and state and links the
 * allocation into the list of its origin. Free and Resize go through Find, which turns a caller's
 * pointer back into its header or refuses it. All state sits in g without a lock, so calls must
 * not overlap, and Init has to come before the first allocation.
 */
#include "engine/driver/vxd3dlinmem.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <unordered_set>

#include "engine/driver/vxd3derror.h"
#include "platform/log.h"

namespace {

enum : uint32_t { kInUse = 1, kFromHeap = 2 };

struct alignas(16) Header {
  uint32_t tag;
  uint32_t reserved;  // payload bytes the block takes (the size rounded up)
  uint32_t flags;
  uint32_t size;
  uint32_t word1;
  Header* next;
  Header* prev;
};

constexpr size_t kAlign = 16;
static_assert(sizeof(Header) % kAlign == 0, "blocks behind the header stay aligned");

// Linked through the headers themselves, so linking needs no memory and unlinking needs no walk.
struct List {
  Header* first = nullptr;
  Header* last = nullptr;

  void Append(Header* h) {
    h->next = nullptr;
    h->prev = last;
    if (last)
      last->next = h;
    else
      first = h;
    last = h;
  }
  void Unlink(Header* h) {
    if (h->prev)
      h->prev->next = h->next;
    else
      first = h->next;
    if (h->next)
      h->next->prev = h->prev;
    else
      last = h->prev;
    h->next = h->prev = nullptr;
  }
};

struct Manager {
  uint8_t* block = nullptr;
  size_t next = 0;  // offset of the next free byte (the used part)
  List blockList;
  List heapList;
  // The heap list's headers, so a free finds its block without walking the list.
  std::unordered_set<const Header*> heapSet;
  bool fullShown = false;
  size_t blockSize = 0;
  // Falls with each free of a block, while next falls only when the tail is freed.
  size_t blockBytes = 0;
  size_t heapBytes = 0;
  size_t peak = 0;
  bool setUp = false;
};

Manager g;

// 20 becomes 32, 32 stays 32 and 0 stays 0.
size_t RoundUp(size_t n) { return (n + kAlign - 1) & ~(kAlign - 1); }
size_t Cost(uint32_t n) { return RoundUp(n) + sizeof(Header); }
// Counts the reserved bytes, not size, because a shrunk block keeps its space.
size_t CostOf(const Header* h) { return size_t(h->reserved) + sizeof(Header); }

Header* HeaderOf(void* p) {
  return reinterpret_cast<Header*>(static_cast<uint8_t*>(p) - sizeof(Header));
}
void* Payload(Header* h) { return reinterpret_cast<uint8_t*>(h) + sizeof(Header); }

bool InBlock(const void* p) {
  uintptr_t b = reinterpret_cast<uintptr_t>(p);
  uintptr_t start = reinterpret_cast<uintptr_t>(g.block);
  return g.block && b >= start + sizeof(Header) && b < start + g.blockSize;
}

bool OnHeapList(const Header* h) { return g.heapSet.count(h) != 0; }

// False when the set cannot grow (the block is then not handed out).
bool Remember(const Header* h) {
  try {
    g.heapSet.insert(h);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

// The header of a pointer we handed out and have not taken back; null otherwise. Reads
// nothing at a pointer that is not ours.
Header* Find(void* p) {
  if (!p || !g.setUp) return nullptr;
  if (InBlock(p)) {
    size_t off = static_cast<uint8_t*>(p) - g.block;
    // An offset equal to next passes: a zero-size block at the tail has its payload exactly there.
    if (off % kAlign != 0 || off > g.next) return nullptr;
    Header* h = HeaderOf(p);
    // Freeing a block leaves its tag in place, so it is the cleared flags that refuse a second
    // free.
    if (h->tag != vxD3D_LINEAR_TAG || h->flags != kInUse) return nullptr;
    return h;
  }
  Header* h = HeaderOf(p);
  return OnHeapList(h) ? h : nullptr;
}

bool TakeBlock() {
  if (g.block) return true;
  // malloc(0) may return null, which would look like a failure, so an empty block still asks for
  // one byte.
  g.block = static_cast<uint8_t*>(std::malloc(g.blockSize ? g.blockSize : 1));
  if (!g.block) {
    VxD3dReportError(vxD3DERR_OUT_OF_MEMORY, nullptr, 0);
    return false;
  }
  return true;
}

void NotePeak() {
  if (g.next > g.peak) g.peak = g.next;
}

void* AllocFromHeap(uint32_t n) {
  size_t t = Cost(n);
  if (!g.fullShown) {
    g.fullShown = true;
    // Said in the log rather than in a box: this happens in the middle of a race.
    plat::LogWrite("Linear memory manager: Linear memory manager full. Switching to malloc.");
  }
  auto* h = static_cast<Header*>(std::malloc(t));
  if (!h) {
    VxD3dReportError(vxD3DERR_OUT_OF_MEMORY, nullptr, 0);
    return nullptr;
  }
  std::memset(h, 0, sizeof(Header));
  h->tag = vxD3D_LINEAR_TAG;
  h->flags = kInUse | kFromHeap;
  h->size = n;
  h->reserved = uint32_t(t - sizeof(Header));
  // Entered in the set before the totals and the list change, so a failure has only the malloc to
  // undo.
  if (!Remember(h)) {
    std::free(h);
    VxD3dReportError(vxD3DERR_OUT_OF_MEMORY, nullptr, 0);
    return nullptr;
  }
  g.heapBytes += t;
  g.heapList.Append(h);
  return Payload(h);
}

// Drops the free blocks at the end of the block list and moves the next free byte back.
void TrimBlockList() {
  // With A, B and C in a row, freeing B leaves next alone; freeing C then drops both, and next
  // falls back to the end of A.
  while (g.blockList.last && g.blockList.last->flags == 0) {
    g.blockList.Unlink(g.blockList.last);
  }
  Header* last = g.blockList.last;
  g.next = last ? size_t(reinterpret_cast<uint8_t*>(last) - g.block) + CostOf(last) : 0;
}

void FreeHeader(Header* h) {
  if (h->flags & kFromHeap) {
    g.heapBytes -= CostOf(h);
    g.heapList.Unlink(h);
    g.heapSet.erase(h);
    h->tag = 0;
    std::free(h);
    return;
  }
  // The header stays in the list as a free gap until everything behind it is free too.
  h->flags = 0;
  g.blockBytes -= CostOf(h);
  if (h == g.blockList.last) TrimBlockList();
}

}  // namespace

int VxD3dLinearMemoryInit(const VxD3dLinearMemorySetup* setup) {
  if (!setup) return 0;
  // An earlier set-up is torn down first, so pointers handed out under it are dead after this
  // call.
  VxD3dLinearMemoryRelease();
  g = Manager{};
  g.blockSize = setup->size;
  g.setUp = true;
  if (!(setup->flags & vxD3D_LINEAR_DEFER_BLOCK) && !TakeBlock()) {
    g.setUp = false;
    return 0;
  }
  return 1;
}

int VxD3dLinearMemoryRelease() {
  if (!g.setUp) return 1;
  // Heap blocks are freed one by one, next being read before its header goes; block records vanish
  // with the block itself.
  for (Header* h = g.heapList.first; h;) {
    Header* next = h->next;
    std::free(h);
    h = next;
  }
  std::free(g.block);
  g = Manager{};
  return 1;
}

int VxD3dLinearMemoryIsSetUp() { return g.setUp ? 1 : 0; }

void* VxD3dLinearAlloc(uint32_t size, uint32_t, uint32_t) {
  if (!g.setUp) {
    VxD3dReportError(vxD3DERR_NOT_INITIALIZED, nullptr, 0);
    return nullptr;
  }
  if (!TakeBlock()) return nullptr;
  size_t t = Cost(size);
  // A request that would fill the block exactly also goes to the heap: with 80 bytes left, a cost
  // of 80 is refused. So next stays below blockSize, and even a zero-size payload has an address
  // that InBlock accepts.
  if (g.blockSize - g.next <= t) return AllocFromHeap(size);
  auto* h = reinterpret_cast<Header*>(g.block + g.next);
  // Reused space still holds old bytes; only the header is cleared, not the payload.
  std::memset(h, 0, sizeof(Header));
  h->tag = vxD3D_LINEAR_TAG;
  h->flags = kInUse;
  h->size = size;
  h->reserved = uint32_t(t - sizeof(Header));
  g.next += t;
  g.blockBytes += t;
  g.blockList.Append(h);
  NotePeak();
  return Payload(h);
}

void VxD3dLinearFree(void* p) {
  if (!p) return;
  Header* h = Find(p);
  if (!h) {
    VxD3dReportError(vxD3DERR_INVALID_PARAMS, nullptr, 0);
    return;
  }
  FreeHeader(h);
}

void* VxD3dLinearResize(void* p, uint32_t size, uint32_t w1, uint32_t w2) {
  if (!p) return VxD3dLinearAlloc(size, w1, w2);
  Header* h = Find(p);
  if (!h) {
    VxD3dReportError(vxD3DERR_INVALID_PARAMS, nullptr, 0);
    return nullptr;
  }
  // Null here means the block was freed, not that the call failed.
  if (size == 0) {
    FreeHeader(h);
    return nullptr;
  }
  if (h->flags & kFromHeap) {
    // The cost and neighbours are read, and the block unlinked, before realloc, which may free the
    // old address. The neighbours would otherwise point at it.
    size_t oldCost = CostOf(h);
    Header* prev = h->prev;
    Header* next = h->next;
    g.heapList.Unlink(h);
    // The set's node moves to the new address without a new allocation.
    auto node = g.heapSet.extract(h);
    auto* moved = static_cast<Header*>(std::realloc(h, Cost(size)));
    node.value() = moved ? moved : h;
    g.heapSet.insert(std::move(node));
    if (!moved) {
      // The old block is still whole: put it back where it was, so release still frees it.
      h->prev = prev;
      h->next = next;
      if (prev)
        prev->next = h;
      else
        g.heapList.first = h;
      if (next)
        next->prev = h;
      else
        g.heapList.last = h;
      VxD3dReportError(vxD3DERR_OUT_OF_MEMORY, nullptr, 0);
      return nullptr;
    }
    moved->size = size;
    moved->reserved = uint32_t(Cost(size) - sizeof(Header));
    g.heapBytes = g.heapBytes - oldCost + Cost(size);
    g.heapList.Append(moved);
    return Payload(moved);
  }
  if (Cost(size) <= CostOf(h)) {
    // Shrinking keeps the space; only the recorded size changes.
    h->size = size;
    return p;
  }
  size_t grow = Cost(size) - CostOf(h);
  // The tail block grows in place. From 20 to 40 bytes the reserved part goes from 32 to 48, so
  // next moves by 16. The strict comparison keeps the last byte free, as in VxD3dLinearAlloc.
  if (h == g.blockList.last && grow < g.blockSize - g.next) {
    h->size = size;
    h->reserved += uint32_t(grow);
    g.next += grow;
    g.blockBytes += grow;
    NotePeak();
    return p;
  }
  uint32_t oldSize = h->size;
  // The old block is freed only after the copy, so a failed allocation leaves it valid. The new
  // one may come from the heap.
  void* q = VxD3dLinearAlloc(size, w1, w2);
  if (!q) return nullptr;
  std::memcpy(q, p, oldSize);
  FreeHeader(HeaderOf(p));
  return q;
}

VxD3dLinearMemoryStats VxD3dLinearMemoryGetStats() {
  // The totals are size_t but the stats are 32 bits wide, so larger values stop at the maximum
  // instead of wrapping.
  auto clamp = [](size_t v) { return v > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(v); };
  return VxD3dLinearMemoryStats{clamp(g.blockSize), clamp(g.blockBytes), clamp(g.heapBytes),
                                clamp(g.next), clamp(g.peak)};
}

size_t VxD3dLinearBlockCost(uint32_t n) { return Cost(n); }

int VxD3dLinearIsHeapBlock(const void* p) {
  Header* h = Find(const_cast<void*>(p));
  return h && (h->flags & kFromHeap) ? 1 : 0;
}
