// Growable arrays of fixed-size elements (VxList), circular doubly linked lists whose nodes
// come from shared node managers (VxLList), and a predicate search over any circular list
// whose records start with their next pointer.
#pragma once
#include <cstddef>
#include <cstdint>

// Descriptor flags: which optional fields of VxListDesc are given.
constexpr uint32_t vxLISTDESC_USERWORD = 1;
constexpr uint32_t vxLISTDESC_CAPACITY = 4;
constexpr uint32_t vxLISTDESC_GROWSTEP = 8;

constexpr uint32_t vxLIST_DEFAULT_CAPACITY = 10;
constexpr uint32_t vxLIST_DEFAULT_GROWSTEP = 50;

struct VxListDesc {
  uint32_t flags;
  uint32_t userWord;
  uint32_t elementSize;
  uint32_t initialCapacity;
  uint32_t growStep;
};

struct VxList {
  uint8_t* data;  // heap unit "slist data"
  uint32_t userWord;
  uint32_t count;
  uint32_t capacity;
  uint32_t elementSize;
  uint32_t growStep;  // 0: the list never grows
};

int VxListSystemOpen();
int VxListSystemClose();

VxList* VxListCreate(const VxListDesc* desc);
int VxListDestroy(VxList** list);
// Slots handed out are not cleared; their addresses stay valid until the list grows.
void* VxListAdd(VxList* list);
void* VxListAddMany(VxList* list, uint32_t n);
void* VxListGet(const VxList* list, uint32_t index);
void* VxListGetArray(const VxList* list);
uint32_t VxListGetCount(const VxList* list);
int VxListTruncate(VxList* list, uint32_t n);
int VxListClear(VxList* list);
// Frees the record and gives the array (a heap unit) to the caller; null for an empty list.
void* VxListDetachArray(VxList* list);

// Linked lists. The head's first/last and a node's next/prev point at link parts: the
// neighbour's VxLListLink or the head itself. An empty head points to itself.
struct VxLListLink {
  VxLListLink* next;
  VxLListLink* prev;
};
using VxLListHead = VxLListLink;  // {first, last}

struct VxLListNode {
  void* payload;
  VxLListLink link;
};

inline void VxLListHeadInit(VxLListHead* head) { head->next = head->prev = head; }
inline VxLListNode* VxLListNodeOf(VxLListLink* link) {
  return reinterpret_cast<VxLListNode*>(reinterpret_cast<uint8_t*>(link) -
                                        offsetof(VxLListNode, link));
}

constexpr int vxLLIST_MANAGERS_AT_OPEN = 3;
constexpr uint32_t vxLLIST_NODES_PER_BLOCK = 1024;

int VxLListSystemOpen();
int VxLListSystemClose();
int VxLListCreateManager(uint32_t nodesPerBlock, int32_t* outIndex);
int VxLListDestroyManager(int32_t* index);
// Number of manager entries (in use or not); for checks.
int32_t VxLListGetManagerCount();
VxLListNode* VxLListAllocNode(int32_t manager);
int VxLListFreeNode(int32_t manager, VxLListNode* node);
int VxLListFreeAllNodes(int32_t manager);
int VxLListInsertHead(VxLListHead* head, VxLListNode* node);
// 0 (and a message) for a node that is in no list.
int VxLListRemove(VxLListNode* node);

// Records whose first word is their next pointer; the walk starts at head->first and ends
// back at the head. Gives the first record the predicate accepts, or null.
void* VxCircularListFind(void* head, int (*predicate)(void* record, void* key), void* key);
