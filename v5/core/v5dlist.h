// The doubly linked list component (CVxStdDoublelyLinkedList behind IVxList): a ring of byte
// blocks with a sentinel, each block a copy of the caller's data. Callers name an element by
// the address of its copied bytes, which stays the same for the element's life (sorting
// relinks the nodes, it never moves them). Every creation makes a new, independent list.
#pragma once
#include <cstdint>

#include "v5/core/v5com.h"

// Gets an element and the caller's value; 0 means "this one".
using V5ListMatchFunction = int32_t (*)(void* element, void* user);
// Gets two pointers to element pointers, as the standard sort hands them.
using V5ListCompareFunction = int (*)(const void* a, const void* b);

struct IVxList : IUnknown {
  // Copies length bytes into a new element at the front.
  virtual V5Result Add(const void* data, uint32_t length) = 0;
  // The element must belong to this list.
  virtual void Remove(void* element) = 0;
  virtual void* First() = 0;              // null when empty
  virtual void* Next(void* element) = 0;  // null after the last
  virtual uint32_t GetCount() = 0;
  virtual void* GetAt(uint32_t index) = 0;  // null from the count on
  virtual void* Find(V5ListMatchFunction match, void* user) = 0;
  virtual V5Result Clear() = 0;
  // Ascending by compare; V5_E_OUTOFMEMORY leaves the list as it was.
  virtual V5Result Sort(V5ListCompareFunction compare) = 0;

 protected:
  ~IVxList() = default;
};

// Unit "DoublelyLinkedList".
V5Result V5RegisterDoublelyLinkedList(IVxCOM* registry);
V5Result V5DoublelyLinkedListGetClassObject(const V5GUID& classId, const V5GUID& iid, void** out);
