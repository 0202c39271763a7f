/*
 * Keeps a registry of message-handling types, the objects made from them, and the lists through
 * which those objects are walked and updated. Creation takes memory from a type's pool, sends the
 * create message from the root down, and links the object into the global list once it is
 * accepted; destruction unlinks first and sends its message afterwards. All of this works on one
 * shared state, and the stack of walks in it lets callbacks remove objects in mid-walk. Opening
 * must come before registration and creation, and closing destroys the remaining objects while
 * their types still exist.
 */
#include "engine/runtime/objects/vxobject.h"

#include <cstring>

#include "engine/core/vxcommon.h"
#include "engine/core/vxmem.h"
#include "engine/graphics/vxmaterial.h"
#include "engine/runtime/objects/vxcollobj.h"
#include "engine/runtime/objects/vxworldobj.h"

namespace {

constexpr uint32_t kRegistryStep = 10;
constexpr uint32_t kDeferralLimit = 1000;

// A walk in progress over one list: the next link to visit and the last one to visit. Links
// that leave a list move the cursors of the walks over it, so a callback may remove any
// object; links added at the head or the tail fall outside [next, last].
struct Walk {
  // The list's own link, which ends the walk: a cursor equal to it means nothing is left to visit.
  VxObjectLink* head;
  VxObjectLink* next;
  VxObjectLink* last;
  Walk* outer;
};

struct ObjectState {
  bool opened = false;
  bool cameraLists = false;
  VxObjectType* types = nullptr;
  uint32_t count = 0;
  uint32_t capacity = 0;
  VxObjectLink global{};
  // Heads of update lists 0 and 1; a frame runs all of list 0 before it starts list 1.
  VxObjectLink updates[2]{};
  // The innermost walk, linked to the outer ones through outer. Unlink adjusts all of them, so
  // nested walks over the same list stay valid.
  Walk* walks = nullptr;
  VxObjectRuntimeHooks hooks{};
};
ObjectState g;

// Ends every chain of base types. Its answer of 0 differs from 1, so an ordinary message that
// reaches the root stops there.
uint32_t RootHandler(VxObject*, uint32_t, uintptr_t, uintptr_t) { return 0; }

VxObjectType* TypeOf(uint32_t id) { return id < g.count ? &g.types[id] : nullptr; }

VxObject* FromUpdateLink(VxObjectLink* link) {
  return reinterpret_cast<VxObject*>(reinterpret_cast<uint8_t*>(link) - offsetof(VxObject, update));
}

// Links from head to tail; the walk's record stays on the walk stack while visit runs.
template <typename Visit>
int WalkList(VxObjectLink* head, Visit visit) {
  // A head that is still zeroed counts as an empty list, and a walk over it answers 1 like a
  // completed one.
  if (!head || !head->next) return 1;
  Walk w{head, head->next, head->prev, g.walks};
  g.walks = &w;
  int result = 1;
  while (w.next != head) {
    VxObjectLink* cur = w.next;
    // Advanced before visit runs, so the visited link may be removed. After the last link the
    // cursor jumps to the head, even if something was appended behind it meanwhile.
    w.next = cur == w.last ? head : cur->next;
    if (!visit(cur)) {
      result = 0;
      break;
    }
  }
  // Runs after an early stop too; otherwise the stack would keep pointing at a record whose stack
  // frame is gone.
  g.walks = w.outer;
  return result;
}

// Steps from a type towards the root; at most the type count, so a loop made by a corrupt
// record cannot hang.
int ChainLength(uint32_t type) {
  // The root counts as one step. With type 3 based on 1 and 1 based on 0, t goes 3, 1, 0 and the
  // result is 3.
  int n = 1;
  for (uint32_t t = type; t != 0 && uint32_t(n) <= g.count; ++n) t = g.types[t].base;
  return n;
}

uint32_t Ancestor(uint32_t type, int steps) {
  for (; steps > 0 && type != 0; --steps) type = g.types[type].base;
  return type;
}

// For ordinary messages the answer 1 means "pass it on to the base type", and any other answer
// ends the delivery and is returned. System messages reach each level of the chain unless an
// answer above 1 cuts them short.
uint32_t Deliver(VxObject* o, uint32_t message, uintptr_t a, uintptr_t b) {
  if (message < vxOBJMSG_SYSTEM) {
    uint32_t t = o->type;
    for (uint32_t guard = 0; guard <= g.count; ++guard) {
      // Copied first: a handler may register a type, which can move the registry.
      VxObjectType type = g.types[t];
      uint32_t r = type.handler(o, message, a, b);
      if (r != 1) return r;
      if (t == 0) return 0;
      t = type.base;
    }
    return 0;
  }
  // Root first (its answer does not count), then each more derived type.
  int depth = ChainLength(o->type);
  g.types[0].handler(o, message, a, b);
  uint32_t r = 0;
  // Records link only towards the base, so each level is found by climbing again from the object's
  // type. For the chain 3, 1, 0 the depth is 3: level 1 gives type 1, then level 0 gives type 3.
  // An object of the root type skips the loop and gets 0.
  for (int level = depth - 2; level >= 0; --level) {
    uint32_t t = Ancestor(o->type, level);
    r = g.types[t].handler(o, message, a, b);
    // Any answer above 1 becomes 2, which equals vxOBJECT_CREATE_FAILED, so one refusing base type
    // is enough and more derived handlers are not called.
    if (r > 1) return 2;
  }
  return r;
}

// The pools go before the registry because their pointers live in its records. With the count at
// 0, TypeOf then answers null for every id.
void FreeTypes() {
  for (uint32_t i = 0; i < g.count; ++i) {
    if (g.types[i].pool) VxMemManagerDestroy(g.types[i].pool);
    g.types[i].pool = nullptr;
  }
  if (g.types) VxMemFree(g.types);
  g.types = nullptr;
  g.count = g.capacity = 0;
}

// Ensures room for one more record, in steps of ten. If the reallocation fails the old registry
// stays in use; if it succeeds the array may have moved, so pointers into it must not be held
// across a registration.
bool Grow() {
  if (g.count < g.capacity) return true;
  uint32_t capacity = g.capacity + kRegistryStep;
  auto* types = static_cast<VxObjectType*>(VxMemReallocate(g.types, capacity * sizeof(VxObjectType),
                                                           "reg type struct", __FILE__, __LINE__));
  if (!types) return false;
  g.types = types;
  g.capacity = capacity;
  return true;
}

// The link must be in a list, since both neighbours are written. Take a walk over A, B, C that is
// visiting A: removing B moves next to C, and removing C moves last back to B. If the removed link
// is both next and last, next becomes the head and the walk ends.
void Unlink(VxObjectLink* link) {
  for (Walk* w = g.walks; w; w = w->outer) {
    if (w->next == link)
      w->next = link == w->last ? w->head : link->next;
    else if (w->last == link)
      w->last = link->prev;
  }
  link->prev->next = link->next;
  link->next->prev = link->prev;
  // Null neighbours mark the link as being in no list, which the callers test before they unlink
  // or insert.
  link->next = link->prev = nullptr;
}

void Destroy(VxObject* o) {
  uint32_t type = o->type;
  // Unlinked before the message goes out, so a handler that calls VxObjectDestroy on the same
  // object finds a null link and returns at once.
  Unlink(&o->all);
  if (o->update.next) Unlink(&o->update);
  if (g.hooks.removeFromCameras) g.hooks.removeFromCameras(o);
  if (!TypeOf(type)) return;
  // The object's own type first, towards the root while handlers pass it on.
  Deliver(o, vxOBJMSG_DESTROY, 0, 0);
  // The pool is looked up by id after the handlers have run, since they may have moved the
  // registry. A type without a pool gets no free here: its memory belongs to its handler.
  if (VxMemManager* pool = g.types[type].pool) VxMemManagerFree(pool, o);
}

// A refused object gets no destroy message, but the memory goes back to the pool: whatever
// the create handlers linked it into must let go of it first.
void Refused(VxObject* o) {
  // Normally the object is not in the global list yet, because creation links it only after the
  // handlers accept; the test covers a handler that linked it itself.
  if (o->all.next) Unlink(&o->all);
  if (o->update.next) Unlink(&o->update);
  if (g.hooks.removeFromCameras) g.hooks.removeFromCameras(o);
  VxWorldObjectRefused(o);
}

// The global list with the answers of the object walks: 2 goes on, 3 stops with 0, any other
// answer stops with 1.
template <typename Callback>
int ForAll(Callback callback) {
  int result = 1;
  WalkList(&g.global, [&](VxObjectLink* l) {
    uint32_t r = callback(VxObjectFromLink(l));
    if (r == 2) return 1;
    result = r == 3 ? 0 : 1;
    return 0;
  });
  return result;
}

}  // namespace

// ---- lists ---------------------------------------------------------------------------------

void VxObjectListInit(VxObjectLink* head) { head->next = head->prev = head; }

// The old first link must be redirected before head->next is overwritten, or it could no longer be
// reached. The link must not be in a list already.
void VxObjectListInsertHead(VxObjectLink* head, VxObjectLink* link) {
  link->next = head->next;
  link->prev = head;
  head->next->prev = link;
  head->next = link;
}

void VxObjectListInsertTail(VxObjectLink* head, VxObjectLink* link) {
  link->prev = head->prev;
  link->next = head;
  head->prev->next = link;
  head->prev = link;
}

// A null link or one in no list is ignored, so removing twice does nothing the second time.
void VxObjectListRemove(VxObjectLink* link) {
  if (link && link->next) Unlink(link);
}

int VxObjectListWalk(VxObjectLink* head, int (*visit)(VxObjectLink* link, void* user), void* user) {
  if (!visit) return 0;
  return WalkList(head, [&](VxObjectLink* l) { return visit(l, user); });
}

VxObjectLink* VxObjectGetGlobalList() { return &g.global; }

// ---- open and close ------------------------------------------------------------------------

int VxObjectSystemOpen() {
  if (g.opened) return 1;
  g.types = static_cast<VxObjectType*>(
      VX_MEM_ALLOCATE(kRegistryStep * sizeof(VxObjectType), "type reg struct"));
  if (!g.types) return 0;
  g.capacity = kRegistryStep;
  // The root record is written directly, so the first registered type gets id 1.
  g.count = 1;
  g.types[0] = VxObjectType{0, 0, 0, RootHandler, 0, nullptr};
  VxObjectListInit(&g.global);
  VxObjectListInit(&g.updates[0]);
  VxObjectListInit(&g.updates[1]);
  g.walks = nullptr;
  g.cameraLists = true;
  // Must be set before the two calls below, because VxObjectRegisterType refuses while the system
  // is closed. It also lets the close undo a partial open.
  g.opened = true;
  if (!VxWorldObjectSystemOpen() || !VxCollObjectSystemOpen()) {
    VxObjectSystemClose();
    return 0;
  }
  return 1;
}

void VxObjectSystemClose() {
  if (!g.opened) return;
  g.cameraLists = false;
  // Objects go while the registry still stands, as their destroy messages need the handlers and
  // their memory goes back to the pools.
  if (g.global.next != &g.global) VxObjectDestroyAll();
  FreeTypes();
  g.opened = false;
}

int VxObjectSystemIsOpen() { return g.opened ? 1 : 0; }

int VxObjectCameraListsEnabled() { return g.cameraLists ? 1 : 0; }

void VxObjectSetRuntimeHooks(const VxObjectRuntimeHooks* h) {
  // Null fields leave the installed hooks alone, so several modules can each plug in their own
  // part.
  if (!h) return;
  if (h->updateCameras) g.hooks.updateCameras = h->updateCameras;
  if (h->removeFromCameras) g.hooks.removeFromCameras = h->removeFromCameras;
  if (h->movedClumpsUpdate) g.hooks.movedClumpsUpdate = h->movedClumpsUpdate;
  if (h->destroyAllBegin) g.hooks.destroyAllBegin = h->destroyAllBegin;
  if (h->destroyAllEnd) g.hooks.destroyAllEnd = h->destroyAllEnd;
}

void VxObjectClearRuntimeHooks(const VxObjectRuntimeHooks* h) {
  if (!h) return;
  // A hook is removed only while it is still the installed one; a module that closes does not take
  // out a replacement set after it.
  auto clear = [](auto& installed, auto given) {
    if (given && installed == given) installed = nullptr;
  };
  clear(g.hooks.updateCameras, h->updateCameras);
  clear(g.hooks.removeFromCameras, h->removeFromCameras);
  clear(g.hooks.movedClumpsUpdate, h->movedClumpsUpdate);
  clear(g.hooks.destroyAllBegin, h->destroyAllBegin);
  clear(g.hooks.destroyAllEnd, h->destroyAllEnd);
}

// ---- types ---------------------------------------------------------------------------------

int VxObjectRegisterType(uint32_t* typeId, VxObjectHandler handler, uint32_t objectSize,
                         uint32_t typeFlags, uint32_t objectsPerBlock) {
  if (!g.opened) return 0;
  if (!handler) {
    VxErrorReport("Object: type without a handler");
    return 0;
  }
  bool pooled = objectSize != 0 && !(typeFlags & vxOBJTYPEF_SELF_ALLOCATED);
  if (pooled && objectSize < sizeof(VxObject)) {
    VxErrorReport("Object: type size %u is smaller than the object header", objectSize);
    return 0;
  }
  if (!Grow()) return 0;
  // The id is the index in the registry, and base 0 is the root. The record is stored and counted
  // only after its pool exists, so a failed pool leaves no half-made type behind.
  VxObjectType t{g.count, 0, typeFlags, handler, pooled ? objectSize : 0, nullptr};
  if (pooled) {
    t.pool = VX_MEM_MANAGER_CREATE(objectSize, objectsPerBlock, "Obj Managers");
    if (!t.pool) return 0;
  }
  g.types[g.count] = t;
  if (typeId) *typeId = g.count;
  ++g.count;
  return 1;
}

int VxObjectSetBaseType(uint32_t type, uint32_t baseType) {
  if (type == 0 || !TypeOf(type) || !TypeOf(baseType)) {
    VxErrorReport("Object: no type %u or base type %u", type, baseType);
    return 0;
  }
  // Climbs from the new base looking for the type. If 3 is based on 2, basing 2 on 3 visits 3,
  // then 2, and is refused; basing a type on itself is refused at the first step.
  for (uint32_t t = baseType, guard = 0; t != 0 && guard <= g.count; t = g.types[t].base, ++guard) {
    if (t == type) {
      VxErrorReport("Object: type %u cannot derive from its own descendant %u", type, baseType);
      return 0;
    }
  }
  g.types[type].base = baseType;
  return 1;
}

uint32_t VxObjectGetRootTypeId() { return 0; }

const VxObjectType* VxObjectGetType(uint32_t type) { return TypeOf(type); }

uint32_t VxObjectGetTypeCount() { return g.count; }

int VxObjectIsOfType(const VxObject* object, uint32_t type) {
  if (!object || !TypeOf(object->type)) return 0;
  uint32_t t = object->type;
  for (uint32_t guard = 0; guard <= g.count; ++guard) {
    // Compared before the root test, so asking for type 0 answers 1 for an object of any type
    // whose chain reaches the root.
    if (t == type) return 1;
    if (t == 0) return 0;
    t = g.types[t].base;
  }
  return 0;
}

// ---- objects -------------------------------------------------------------------------------

uint32_t VxObjectSend(VxObject* object, uint32_t message, uintptr_t arg1, uintptr_t arg2) {
  if (!object || !TypeOf(object->type)) return 0;
  return Deliver(object, message, arg1, arg2);
}

VxObject* VxObjectCreate(uint32_t type, uintptr_t arg1, uintptr_t arg2) {
  VxObjectType* t = TypeOf(type);
  if (!g.opened || !t) return nullptr;
  VxObject* o = nullptr;
  if (t->pool) {
    o = static_cast<VxObject*>(VxMemManagerAllocate(t->pool));
    if (!o) return nullptr;
    // Zeroed links mean "in no list", and the create handlers rely on that state.
    std::memset(o, 0, t->size);
    o->type = type;
    o->flags = t->flags;
    if (Deliver(o, vxOBJMSG_CREATE, arg1, arg2) == vxOBJECT_CREATE_FAILED) {
      VxErrorReport("Object: Can't create");
      Refused(o);
      // The registry may have grown during the handlers.
      VxMemManagerFree(g.types[type].pool, o);
      return nullptr;
    }
  } else {
    // A type without a pool gets a null object, and arg2 carries the address where the handler
    // stores the one it made, so the caller's arg2 is not passed. Only the type's own handler is
    // called, not its base types.
    uint32_t r = t->handler(nullptr, vxOBJMSG_CREATE, arg1, reinterpret_cast<uintptr_t>(&o));
    if (!o || r == vxOBJECT_CREATE_FAILED) return nullptr;
    o->type = type;
    o->flags = g.types[type].flags;
    o->update.next = o->update.prev = nullptr;
  }
  // Linked after the create handlers have accepted, so walks of the global list do not meet a
  // half-made object.
  VxObjectListInsertHead(&g.global, &o->all);
  if (o->flags & vxOBJTYPEF_UPDATE_ALWAYS) VxObjectAddToUpdateList(o, vxOBJUPDATE_LAST_OF_1);
  return o;
}

void VxObjectDestroy(VxObject* object) {
  // An object in no list is being destroyed already (or was never made by this module).
  if (!g.opened || !object || !object->all.next) return;
  Destroy(object);
}

void VxObjectDestroyAll() {
  if (!g.opened) return;
  if (g.hooks.destroyAllBegin) g.hooks.destroyAllBegin();
  uint32_t deferrals = 0;
  bool defer = true;
  // Starts again from the head each time, since a destroy handler may remove other objects as
  // well.
  while (g.global.next != &g.global) {
    VxObjectLink* head = g.global.next;
    VxObject* o = VxObjectFromLink(head);
    if (defer && (o->flags & vxOBJTYPEF_DESTROY_LAST)) {
      Unlink(head);
      VxObjectListInsertTail(&g.global, head);
      // Objects flagged to go last are moved to the tail, and each destruction resets the count.
      // After 1001 deferrals in a row deferring is switched off for good, so the loop ends when
      // only such objects remain.
      if (++deferrals > kDeferralLimit) defer = false;
      continue;
    }
    Destroy(o);
    deferrals = 0;
  }
  if (g.hooks.destroyAllEnd) g.hooks.destroyAllEnd();
}

uint32_t VxObjectGetCount() {
  uint32_t n = 0;
  if (!g.opened) return 0;
  for (VxObjectLink* l = g.global.next; l != &g.global; l = l->next) ++n;
  return n;
}

int VxObjectForAll(uint32_t (*callback)(VxObject* object, void* user), void* user) {
  if (!g.opened || !callback) return 0;
  return ForAll([&](VxObject* o) { return callback(o, user); });
}

int VxObjectForAllEx(uint32_t (*callback)(VxObject* object, void* a, void* b), void* a, void* b) {
  if (!g.opened || !callback) return 0;
  return ForAll([&](VxObject* o) { return callback(o, a, b); });
}

// ---- update lists --------------------------------------------------------------------------

int VxObjectAddToUpdateList(VxObject* object, uint32_t mode) {
  if (!g.opened || !object) return 0;
  if (object->update.next) {
    VxErrorReport("Object: already in an update list");
    return 0;
  }
  // Mode 3 gives list 1 and the tail; mode 2 gives list 1 and the head; mode 1 gives list 0 and
  // the tail.
  VxObjectLink* head = &g.updates[(mode >> 1) & 1];
  if (mode & 1)
    VxObjectListInsertTail(head, &object->update);
  else
    VxObjectListInsertHead(head, &object->update);
  return 1;
}

int VxObjectRemoveFromUpdateList(VxObject* object) {
  if (!object || !object->update.next) return 0;
  Unlink(&object->update);
  return 1;
}

uint32_t VxObjectGetUpdateList(uint32_t list, VxObject** out, uint32_t max) {
  if (!g.opened || list > 1) return 0;
  uint32_t n = 0;
  // Counts past max as well: with five objects and max 3, three are written and 5 is returned. A
  // null out only counts.
  for (VxObjectLink* l = g.updates[list].next; l != &g.updates[list]; l = l->next, ++n)
    if (out && n < max) out[n] = FromUpdateLink(l);
  return n;
}

void VxObjectUpdateAll() {
  if (!g.opened) return;
  if (g.hooks.updateCameras) g.hooks.updateCameras();
  VxMaterialUpdateFeatures();
  for (VxObjectLink& head : g.updates) {
    // An object added to list 1 while list 0 runs is still updated in this frame; one added to the
    // list being walked waits for the next. The handlers' answers are ignored.
    WalkList(&head, [](VxObjectLink* l) {
      VxObjectSend(FromUpdateLink(l), vxOBJMSG_UPDATE, 0, 0);
      return 1;
    });
  }
  if (g.hooks.movedClumpsUpdate) g.hooks.movedClumpsUpdate();
}
