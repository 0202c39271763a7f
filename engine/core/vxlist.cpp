/*
 * Hands out growable arrays and the nodes of circular linked lists, drawing on memory managers
 * that the two open calls create. An array is a pool record plus a separate heap unit that growth
 * may move, so element addresses last only until the next growth. Nodes come from numbered
 * managers in a table that grows by three entries; callers hold an index, so the table itself may
 * move. List heads belong to the callers, and inserting or removing touches links only, so a
 * removed node still has to be freed to its manager.
 */
#include "engine/core/vxlist.h"

#include "engine/core/vxcommon.h"
#include "engine/core/vxmem.h"

namespace {

VxMemManager* g_listPool = nullptr;

// Resizes the array to hold newCapacity elements; 0 (list unchanged) when the size does
// not fit a heap unit or the heap refuses.
int GrowTo(VxList* list, uint64_t newCapacity, const char* description) {
  uint64_t bytes = newCapacity * list->elementSize;
  if (newCapacity > UINT32_MAX || bytes > UINT32_MAX || bytes == 0) return 0;
  void* grown =
      VxMemReallocate(list->data, static_cast<uint32_t>(bytes), description, __FILE__, __LINE__);
  if (!grown) return 0;
  list->data = static_cast<uint8_t*>(grown);
  list->capacity = static_cast<uint32_t>(newCapacity);
  return 1;
}

// A free entry keeps its pool for the next user. The pool is null when it could not be made while
// the table grew.
struct ManagerEntry {
  uint32_t inUse;
  VxMemManager* pool;
};

// The linked lists' state in one record: open makes the first managers and close puts it
// back.
struct LListState {
  ManagerEntry* managers = nullptr;  // set while the linked lists are open
  int32_t count = 0;
};
LListState g_llist;

VxMemManager* CreateNodePool(uint32_t nodesPerBlock) {
  return VX_MEM_MANAGER_CREATE(sizeof(VxLListNode), nodesPerBlock, "LList Mem Manager");
}

VxMemManager* PoolOf(int32_t manager) {
  if (!g_llist.managers || manager < 0 || manager >= g_llist.count) return nullptr;
  return g_llist.managers[manager].pool;
}

}  // namespace

int VxListSystemOpen() {
  if (g_listPool) return 1;
  g_listPool = VX_MEM_MANAGER_CREATE(sizeof(VxList), 50, "SList structure memory");
  return g_listPool != nullptr;
}

// The element arrays are heap units of their own and are not freed here, so lists are to be
// destroyed first.
int VxListSystemClose() {
  if (g_listPool) VxMemManagerDestroy(g_listPool);
  g_listPool = nullptr;
  return 1;
}

VxList* VxListCreate(const VxListDesc* desc) {
  VxList* list =
      (g_listPool && desc) ? static_cast<VxList*>(VxMemManagerAllocate(g_listPool)) : nullptr;
  if (!list) {
    VxErrorReport("Unable to create simple list");
    return nullptr;
  }
  list->count = 0;
  list->elementSize = desc->elementSize;
  list->capacity =
      (desc->flags & vxLISTDESC_CAPACITY) ? desc->initialCapacity : vxLIST_DEFAULT_CAPACITY;
  list->growStep = (desc->flags & vxLISTDESC_GROWSTEP) ? desc->growStep : vxLIST_DEFAULT_GROWSTEP;
  list->userWord = (desc->flags & vxLISTDESC_USERWORD) ? desc->userWord : 0;
  uint64_t bytes = uint64_t{list->capacity} * list->elementSize;
  list->data =
      (bytes && bytes <= UINT32_MAX)
          ? static_cast<uint8_t*>(VX_MEM_ALLOCATE(static_cast<uint32_t>(bytes), "slist data"))
          : nullptr;
  // Also reached when the capacity or the element size is 0, so a list that gets created has
  // storage for at least one element.
  if (!list->data) {
    VxErrorReport("Unable to create simple list");
    VxMemManagerFree(g_listPool, list);
    return nullptr;
  }
  return list;
}

int VxListDestroy(VxList** list) {
  if (!list || !*list) return 1;
  VxList* l = *list;
  if (l->data && l->capacity) VxMemFree(l->data);
  if (g_listPool) VxMemManagerFree(g_listPool, l);
  *list = nullptr;
  return 1;
}

void* VxListAdd(VxList* list) {
  if (!list) return nullptr;
  if (list->count >= list->capacity) {
    if (!list->growStep) return nullptr;
    if (!GrowTo(list, uint64_t{list->capacity} + list->growStep, "reallocate forsimple list"))
      return nullptr;
  }
  return list->data + size_t{list->count++} * list->elementSize;
}

void* VxListAddMany(VxList* list, uint32_t n) {
  if (!list) return nullptr;
  int64_t need = int64_t{list->count} + n - list->capacity;
  if (need > 0) {
    if (!list->growStep) return nullptr;
    // The division plus one always covers the need. With 8 of 10 slots used, 60 wanted and a step
    // of 50, need is 58 and two steps give a capacity of 110; a need of exactly 50 takes two steps
    // as well.
    uint64_t steps = static_cast<uint64_t>(need) / list->growStep + 1;
    if (!GrowTo(list, list->capacity + steps * list->growStep, "reallocate for simple list"))
      return nullptr;
  }
  void* first = list->data + size_t{list->count} * list->elementSize;
  list->count += n;
  return first;
}

void* VxListGet(const VxList* list, uint32_t index) {
  if (!list || index >= list->count) return nullptr;
  return list->data + size_t{index} * list->elementSize;
}

void* VxListGetArray(const VxList* list) { return (list && list->count) ? list->data : nullptr; }

uint32_t VxListGetCount(const VxList* list) { return list ? list->count : 0; }

int VxListTruncate(VxList* list, uint32_t n) {
  if (list && n < list->count) list->count = n;
  return 1;
}

int VxListClear(VxList* list) {
  if (list) list->count = 0;
  return 1;
}

void* VxListDetachArray(VxList* list) {
  if (!list) return nullptr;
  void* data = list->data;
  // An empty list has nothing to hand over, so its storage is freed here; otherwise the caller
  // must free it. The list pointer is dead after either case.
  if (!list->count) {
    if (data && list->capacity) VxMemFree(data);
    data = nullptr;
  }
  if (g_listPool) VxMemManagerFree(g_listPool, list);
  return data;
}

int VxLListSystemOpen() {
  if (g_llist.managers) return 1;
  g_llist.managers = static_cast<ManagerEntry*>(
      VX_MEM_ALLOCATE(sizeof(ManagerEntry) * vxLLIST_MANAGERS_AT_OPEN, "LList manager array"));
  if (!g_llist.managers) return 0;
  g_llist.count = vxLLIST_MANAGERS_AT_OPEN;
  for (int32_t i = 0; i < g_llist.count; ++i) {
    g_llist.managers[i].inUse = 0;
    g_llist.managers[i].pool = CreateNodePool(vxLLIST_NODES_PER_BLOCK);
    if (!g_llist.managers[i].pool) {
      VxLListSystemClose();
      return 0;
    }
  }
  // Entry 0 is taken from the start, so VxLListCreateManager does not hand it out while it stays
  // marked.
  g_llist.managers[0].inUse = 1;
  return 1;
}

int VxLListSystemClose() {
  if (!g_llist.managers) return 1;
  for (int32_t i = 0; i < g_llist.count; ++i)
    if (g_llist.managers[i].pool) VxMemManagerDestroy(g_llist.managers[i].pool);
  VxMemFree(g_llist.managers);
  g_llist = LListState{};
  return 1;
}

int VxLListCreateManager(uint32_t nodesPerBlock, int32_t* outIndex) {
  if (!g_llist.managers || !outIndex) return 0;
  // A free entry is reused before the table grows. If it still has a pool, that pool stays as it
  // was made and nodesPerBlock has no effect.
  for (int32_t i = 0; i < g_llist.count; ++i) {
    ManagerEntry& e = g_llist.managers[i];
    if (e.inUse) continue;
    // An entry whose pool could not be made when the array grew gets one now.
    if (!e.pool && !(e.pool = CreateNodePool(nodesPerBlock))) continue;
    e.inUse = 1;
    *outIndex = i;
    return 1;
  }
  int32_t first = g_llist.count;
  auto* grown = static_cast<ManagerEntry*>(
      VxMemReallocate(g_llist.managers, sizeof(ManagerEntry) * (first + vxLLIST_MANAGERS_AT_OPEN),
                      "VxLList manager array", __FILE__, __LINE__));
  if (!grown) {
    VxErrorReport("Error reallocating memory managers for linked lists");
    return 0;
  }
  g_llist.managers = grown;
  g_llist.count = first + vxLLIST_MANAGERS_AT_OPEN;
  for (int32_t i = first; i < g_llist.count; ++i) {
    g_llist.managers[i].inUse = 0;
    g_llist.managers[i].pool = CreateNodePool(nodesPerBlock);
  }
  // Only the entry about to be handed out must have its pool now; for the others the search above
  // tries again later.
  if (!g_llist.managers[first].pool) {
    VxErrorReport("Error reallocating memory managers for linked lists");
    return 0;
  }
  g_llist.managers[first].inUse = 1;
  *outIndex = first;
  return 1;
}

int VxLListDestroyManager(int32_t* index) {
  if (!index) return 0;
  VxMemManager* pool = PoolOf(*index);
  if (!pool || !g_llist.managers[*index].inUse) return 0;
  // The nodes go all at once while the pool is kept, so lists that still link them must not be
  // walked afterwards.
  VxMemManagerFreeAll(pool);
  g_llist.managers[*index].inUse = 0;
  *index = 0;
  return 1;
}

int32_t VxLListGetManagerCount() { return g_llist.count; }

VxLListNode* VxLListAllocNode(int32_t manager) {
  VxMemManager* pool = PoolOf(manager);
  auto* node = pool ? static_cast<VxLListNode*>(VxMemManagerAllocate(pool)) : nullptr;
  if (!node) return nullptr;
  node->payload = nullptr;
  // Null links mark a node that is in no list, which is what VxLListRemove tests.
  node->link.next = node->link.prev = nullptr;
  return node;
}

int VxLListFreeNode(int32_t manager, VxLListNode* node) {
  VxMemManager* pool = PoolOf(manager);
  return (pool && node) ? VxMemManagerFree(pool, node) : 0;
}

int VxLListFreeAllNodes(int32_t manager) {
  VxMemManager* pool = PoolOf(manager);
  return pool ? VxMemManagerFreeAll(pool) : 0;
}

int VxLListInsertHead(VxLListHead* head, VxLListNode* node) {
  if (!head || !node) return 0;
  VxLListLink* link = &node->link;
  link->next = head->next;
  link->prev = head;
  // The head must have been initialised to point at itself, and the node must not be in a list
  // yet. In an empty list head->next is the head, so this line also sets the head's last link.
  head->next->prev = link;
  head->next = link;
  return 1;
}

int VxLListRemove(VxLListNode* node) {
  if (!node) return 0;
  VxLListLink* link = &node->link;
  if (!link->next || !link->prev) {
    // Never inserted, or removed already: its neighbours are not ours to touch.
    VxErrorReport("VxLListRemove: node is not in a list");
    return 0;
  }
  // With a single node both neighbours are the head, which ends up pointing at itself again, the
  // empty state.
  link->prev->next = link->next;
  link->next->prev = link->prev;
  link->next = link->prev = nullptr;
  return 1;
}

void* VxCircularListFind(void* head, int (*predicate)(void* record, void* key), void* key) {
  if (!head || !predicate) return nullptr;
  void* record = *static_cast<void**>(head);
  // The next pointer is read after the predicate returns, so a predicate that refuses a record
  // must leave it and its link in place. For a VxLListHead the records passed are link parts, from
  // which VxLListNodeOf gets the node.
  while (record && record != head) {
    if (predicate(record, key)) return record;
    record = *static_cast<void**>(record);
  }
  return nullptr;
}
