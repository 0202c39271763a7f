/*
 * Keeps copies of the caller's data in a doubly linked ring, one allocation per element with the
 * links in front of the data. Callers hold the address of the data, and NodeOf and ElementOf step
 * back and forth over the header, so Remove and Next need no search. An empty list is the sentinel
 * pointing at itself, which spares the link code any test for null neighbours. Add and Sort both
 * link nodes through LinkFront, so the newest element comes first.
 */
#include "v5/core/v5dlist.h"

#include <cstdlib>
#include <cstring>

#include "v5/core/v5client.h"
#include "v5/core/v5unknown.h"

namespace {

// With 8-byte pointers and a maximum alignment of 16, kHeader is (16 + 15) & ~15 = 16; with 4-byte
// pointers it is (8 + 15) & ~15 = 16 as well.
struct Node {
  Node* next;
  Node* prev;
};
// The element's bytes follow the links at an address fit for any type.
constexpr size_t kHeader =
    (sizeof(Node) + alignof(std::max_align_t) - 1) & ~(alignof(std::max_align_t) - 1);

Node* NodeOf(void* element) {
  return reinterpret_cast<Node*>(static_cast<uint8_t*>(element) - kHeader);
}
void* ElementOf(Node* node) { return reinterpret_cast<uint8_t*>(node) + kHeader; }

class CVxStdDoublelyLinkedList final
    : public V5RefCounted<CVxStdDoublelyLinkedList, V5Face<IVxList, IID_IVxList>> {
 public:
  CVxStdDoublelyLinkedList() { sentinel_.next = sentinel_.prev = &sentinel_; }
  ~CVxStdDoublelyLinkedList() { Clear(); }

  V5Result Add(const void* data, uint32_t length) override {
    if (!data && length) return V5_E_FAIL;
    if (count_ == UINT32_MAX) return V5_E_OUTOFMEMORY;
    auto* node = static_cast<Node*>(V5MemoryAlloc(kHeader + size_t(length)));
    if (!node) return V5_E_OUTOFMEMORY;
    if (length) std::memcpy(ElementOf(node), data, length);
    LinkFront(node);
    ++count_;
    return 0;
  }

  // The element's address is dead afterwards, so a caller walking the list must fetch Next before
  // removing.
  void Remove(void* element) override {
    if (!element || count_ == 0) return;
    Node* node = NodeOf(element);
    node->prev->next = node->next;
    node->next->prev = node->prev;
    --count_;
    V5MemoryFree(node);
  }

  void* First() override { return count_ ? ElementOf(sentinel_.next) : nullptr; }

  void* Next(void* element) override {
    if (!element) return nullptr;
    Node* next = NodeOf(element)->next;
    return next == &sentinel_ ? nullptr : ElementOf(next);
  }

  uint32_t GetCount() override { return count_; }

  void* GetAt(uint32_t index) override {
    if (index >= count_) return nullptr;
    Node* node = sentinel_.next;
    for (uint32_t i = 0; i < index; ++i) node = node->next;
    return ElementOf(node);
  }

  void* Find(V5ListMatchFunction match, void* user) override {
    if (!match) return nullptr;
    // match must leave its element in the list, because n->next is read after it returns.
    for (Node* n = sentinel_.next; n != &sentinel_; n = n->next)
      if (match(ElementOf(n), user) == 0) return ElementOf(n);
    return nullptr;
  }

  V5Result Clear() override {
    Node* n = sentinel_.next;
    while (n != &sentinel_) {
      // The link has to be read before the node holding it is freed.
      Node* next = n->next;
      V5MemoryFree(n);
      n = next;
    }
    sentinel_.next = sentinel_.prev = &sentinel_;
    count_ = 0;
    return 0;
  }

  V5Result Sort(V5ListCompareFunction compare) override {
    if (!compare) return V5_E_FAIL;
    if (count_ < 2) return 0;
    auto** order = static_cast<void**>(V5MemoryAlloc(size_t(count_) * sizeof(void*)));
    if (!order) return V5_E_OUTOFMEMORY;
    uint32_t i = 0;
    for (Node* n = sentinel_.next; n != &sentinel_; n = n->next) order[i++] = ElementOf(n);
    // Only the array of pointers is sorted. Elements that compare equal may end up in either
    // order, since qsort is not stable.
    std::qsort(order, count_, sizeof(void*), compare);
    sentinel_.next = sentinel_.prev = &sentinel_;
    // Linking runs from last to first because each node goes in front: sorted a, b, c are linked
    // as c, b, a and then read a, b, c.
    for (uint32_t k = count_; k-- > 0;) LinkFront(NodeOf(order[k]));
    V5MemoryFree(order);
    return 0;
  }

 private:
  void LinkFront(Node* node) {
    node->prev = &sentinel_;
    node->next = sentinel_.next;
    sentinel_.next->prev = node;
    sentinel_.next = node;
  }

  Node sentinel_;
  uint32_t count_ = 0;
};

const V5ClassEntry kListClasses[] = {
    {&CLSID_VxStdDoublelyLinkedList, 0, nullptr, 0, nullptr, V5Create<CVxStdDoublelyLinkedList>,
     "Standard Doublely Linked List - Vexa", "Vexa.DoublelyLinkedList.1", "Vexa.DoublelyLinkedList",
     nullptr},
};

}  // namespace

V5Result V5DoublelyLinkedListGetClassObject(const V5GUID& classId, const V5GUID& iid, void** out) {
  return V5GetClassObjectFromTable(kListClasses, classId, iid, out);
}

V5Result V5RegisterDoublelyLinkedList(IVxCOM* registry) {
  return V5RegisterClassTable(kListClasses, V5DoublelyLinkedListGetClassObject, registry);
}
