/*
 * Keeps the list of camera objects, works out what each active camera sees and draws the cameras
 * one scene at a time. An update sets the visible list aside, has the landscape refill it, and
 * compares the two through one mark bit on the objects to send leave and enter messages. Rendering
 * sorts the active cameras by priority and sends each a fixed sequence of messages. Handlers may
 * remove objects in the middle of all this, so running walks and set-aside lists are chained from
 * the module state, where removals can reach and correct them.
 */
#include "engine/runtime/objects/vxcameraobj.h"

#include <cstring>
#include <deque>
#include <new>
#include <vector>

#include "engine/core/vxcommon.h"
#include "engine/graphics/vxcamera.h"
#include "engine/graphics/vxhld.h"
#include "engine/runtime/objects/vxlandscape.h"
#include "engine/runtime/objects/vxworldobj.h"

namespace {

// The object lists take their nodes from this pool, and only the sector lists use a camera's own
// pool. A node has to go back to the pool it came from, so the two kinds must not be mixed.
constexpr int32_t kSharedPool = 0;
constexpr uint32_t kNodesPerBlock = 100;

// A walk over a list of nodes: the next link to visit. Nodes taken out of a list move the
// cursors over it, so a render or a message may remove any object from the list it is in.
struct NodeCursor {
  // Equals the list head once nothing is left to visit.
  VxLListLink* next;
  NodeCursor* outer;
};

// A visible set taken aside during a camera's update; it is scrubbed like the live lists.
// Its objects are kept in items (a removed one leaves a null) when that could be had, and
// its nodes then wait in spare for the new set, so that a frame takes no node per object.
struct OldSet {
  VxCameraObject* camera;
  VxLListHead* head;
  OldSet* outer;
  // Null means the array could not be had; the objects are then still in the nodes under head, and
  // spare is empty.
  std::vector<VxObject*>* items;
  VxLListHead spare;
};

// The cursors and oldSets chains point at local variables of running functions, innermost first,
// so each entry must be unhooked before its function returns.
struct CameraState {
  bool opened = false;
  uint32_t type = 0;
  VxObjectLink cameras{};
  NodeCursor* cursors = nullptr;
  OldSet* oldSets = nullptr;
  // Room for the old sets' objects, one array a nesting depth, kept from frame to frame (a
  // deque: an outer update's array stays where it is while a deeper one is added).
  std::deque<std::vector<VxObject*>> items;
};
CameraState g;

// The cast relies on header being the first member of VxCameraObject.
VxCameraObject* AsCamera(VxObject* o) { return reinterpret_cast<VxCameraObject*>(o); }

VxCameraObject* CameraOfLink(VxObjectLink* l) { return AsCamera(VxObjectFromLink(l)); }

// Climbs the base types from type until it meets base, an unknown type or type 0. The count limits
// the climb, so a chain of bases that loops still ends with false.
bool Derives(uint32_t type, uint32_t base) {
  for (uint32_t t = type, n = 0; n <= VxObjectGetTypeCount(); ++n) {
    const VxObjectType* rec = VxObjectGetType(t);
    if (!rec) return false;
    if (t == base) return true;
    if (t == 0) return false;
    t = rec->base;
  }
  return false;
}

void RemoveNode(VxLListNode* node, int32_t pool) {
  // Cursors are moved on before the unlinking, while the node's next link can still be read. A
  // nested walk may have several cursors waiting on the same node, so the whole chain is checked.
  for (NodeCursor* c = g.cursors; c; c = c->outer)
    if (c->next == &node->link) c->next = node->link.next;
  VxLListRemove(node);
  VxLListFreeNode(pool, node);
}

template <typename Visit>
void WalkNodes(VxLListHead* head, Visit visit) {
  NodeCursor c{head->next, g.cursors};
  g.cursors = &c;
  while (c.next != head) {
    VxLListLink* cur = c.next;
    // Stepping on before the visit lets the visitor free the current node. Nodes it inserts at the
    // head lie behind the cursor and are not visited in this walk.
    c.next = cur->next;
    visit(VxLListNodeOf(cur));
  }
  g.cursors = c.outer;
}

int RemoveNodesOf(VxLListHead* head, VxObject* object) {
  int removed = 0;
  for (VxLListLink* l = head->next; l != head;) {
    VxLListLink* next = l->next;
    VxLListNode* node = VxLListNodeOf(l);
    if (node->payload == object) {
      RemoveNode(node, kSharedPool);
      ++removed;
    }
    l = next;
  }
  return removed;
}

// Freeing through RemoveNode carries any cursor over this list along to the head, which ends that
// walk.
void FreeAllNodes(VxLListHead* head) {
  while (head->next != head) RemoveNode(VxLListNodeOf(head->next), kSharedPool);
}

// Prefers a node from spare and allocates only when there is none. Spare nodes must belong to the
// same pool as the nodes of the target list, since they are later freed there. Returns 0, with the
// list unchanged, when no node can be had.
int LinkAtHead(VxLListHead* head, void* payload, int32_t pool, VxLListHead* spare = nullptr) {
  VxLListNode* node = nullptr;
  if (spare && spare->next != spare) {
    node = VxLListNodeOf(spare->next);
    VxLListRemove(node);
  } else {
    node = VxLListAllocNode(pool);
  }
  if (!node) return 0;
  node->payload = payload;
  return VxLListInsertHead(head, node);
}

void SendToList(VxCameraObject* c, VxLListHead* head) {
  WalkNodes(head, [c](VxLListNode* n) {
    VxObjectSend(static_cast<VxObject*>(n->payload), vxOBJMSG_RENDER,
                 reinterpret_cast<uintptr_t>(c), 0);
  });
}

// Hands the whole chain over by relinking its two ends, whatever its length; the target head may
// be uninitialised. An empty list needs its own case, because its links point at the old head
// itself and copying them would tie the new head to it.
void MoveList(VxLListHead* from, VxLListHead* to) {
  if (from->next == from) {
    VxLListHeadInit(to);
    return;
  }
  to->next = from->next;
  to->prev = from->prev;
  to->next->prev = to;
  to->prev->next = to;
  VxLListHeadInit(from);
}

// The command argument decides which union member is read; the command field of the record is not
// consulted. Returns 1 when applied and 0 for a missing record or frame or an unknown command,
// which the handler turns round into its answers 0 and 1.
int Transform(VxCameraObject* c, uint32_t command, const VxCameraTransform* r) {
  if (!r || !c->frame) return 0;
  VxFrame* f = c->frame;
  switch (command) {
    case vxCAMERA_SET_POSITION:
      return VxFrameSetPosition(f, &r->position);
    case vxCAMERA_SET_MATRIX:
      f->model = r->matrix;
      // The assignment has just copied the caller's changed field too, so it is set afterwards.
      f->model.changed = 1;
      return 1;
    case vxCAMERA_ROTATE_X:
      VxMatrixRotateX(&f->model, r->rotate.angle, r->rotate.combine);
      return 1;
    case vxCAMERA_ROTATE_Y:
      VxMatrixRotateY(&f->model, r->rotate.angle, r->rotate.combine);
      return 1;
    case vxCAMERA_ROTATE_Z:
      VxMatrixRotateZ(&f->model, r->rotate.angle, r->rotate.combine);
      return 1;
    case vxCAMERA_SET_RIGHT:
      VxMatrixSetRight(&f->model, &r->vector);
      return 1;
    case vxCAMERA_SET_UP:
      VxMatrixSetUp(&f->model, &r->vector);
      return 1;
    case vxCAMERA_SET_AT:
      VxMatrixSetAt(&f->model, &r->vector);
      return 1;
    default:
      return 0;
  }
}

// Serves both the destroy message and a creation that failed halfway, so it accepts missing parts
// and leaves the fields empty. The sector nodes go with the camera's own pool, which is why that
// list is only reset. Once a clump exists it has the frame as its root, so the frame is destroyed
// by itself only when there is no clump.
void ReleaseParts(VxCameraObject* c) {
  FreeAllNodes(&c->visible);
  FreeAllNodes(&c->preWorld);
  FreeAllNodes(&c->postWorld);
  FreeAllNodes(&c->postSelf);
  VxLListHeadInit(&c->sectors);
  if (c->nodePool >= 0) VxLListDestroyManager(&c->nodePool);
  c->nodePool = -1;
  if (c->clump)
    VxClumpDestroy(&c->clump);
  else if (c->frame)
    VxFrameDestroy(&c->frame);
  c->clump = nullptr;
  c->frame = nullptr;
}

uint32_t Create(VxCameraObject* c, const VxMatrix* matrix) {
  // Everything ReleaseParts looks at gets an empty value first, so that it can be called from any
  // later failure.
  for (VxLListHead* h : {&c->preWorld, &c->postWorld, &c->postSelf, &c->visible, &c->sectors})
    VxLListHeadInit(h);
  c->nodePool = -1;
  c->clump = nullptr;
  c->frame = nullptr;
  // What was made before a failing step is given back, since no destroy message follows.
  if (!VxLListCreateManager(kNodesPerBlock, &c->nodePool)) {
    c->nodePool = -1;
    return vxOBJECT_CREATE_FAILED;
  }
  c->frame = VxFrameCreate(vxFRAME_KIND_CAMERA, nullptr, nullptr);
  if (!c->frame) {
    ReleaseParts(c);
    return vxOBJECT_CREATE_FAILED;
  }
  if (matrix) {
    VxCameraTransform t{};
    t.size = sizeof t;
    t.command = vxCAMERA_SET_MATRIX;
    t.matrix = *matrix;
    // The starting matrix takes the same path as a transform message, so the frame is marked
    // changed here too.
    Transform(c, vxCAMERA_SET_MATRIX, &t);
  }
  c->user = 0;
  c->priority = vxCAMERAOBJ_DEFAULT_PRIORITY;
  c->clump = VxClumpCreate();
  if (!c->clump) {
    ReleaseParts(c);
    return vxOBJECT_CREATE_FAILED;
  }
  c->clump->root = c->frame;
  c->frame->clump = c->clump;
  VxCameraData* d = VxCameraDataCreate();
  if (!d || !VxCameraSetData(c->frame, d)) {
    VxCameraDataRelease(&d);
    ReleaseParts(c);
    return vxOBJECT_CREATE_FAILED;
  }
  // The local pointer is given up on success as well as on failure; the defaults below are written
  // through the pointer the frame returns.
  VxCameraDataRelease(&d);
  VxCameraData* data = VxCameraGetData(c->frame);
  data->nearDist = 0.1f;
  data->farDist = 10000.0f;
  data->mirror = 0;
  return 1;
}

uint32_t SetViewport(VxCameraObject* c, const VxCameraViewport* v) {
  VxCameraData* d = c->frame ? VxCameraGetData(c->frame) : nullptr;
  if (!d || !v) return 0;
  // The width is the divisor for halfHeight below.
  if (v->width == 0) {
    VxErrorReport("Camera: viewport of width 0 refused");
    return 0;
  }
  d->viewport[0] = float(v->x);
  d->viewport[1] = float(v->y);
  d->viewport[2] = float(v->width);
  d->viewport[3] = float(v->height);
  d->halfWidth = 0.5f;
  // Both halves are measured in viewport widths: 640 by 480 gives 0.5 and 0.5 * 480 / 640 = 0.375.
  d->halfHeight = 0.5f * float(v->height) / float(v->width);
  return 0;
}

// The old set's objects in an array, its nodes moved to the spare list; false (nothing
// moved) when the array could not be had.
bool SpareOldSet(OldSet& set, int depth) {
  try {
    if (g.items.size() <= size_t(depth)) g.items.resize(size_t(depth) + 1);
    std::vector<VxObject*>& items = g.items[size_t(depth)];
    // Clearing keeps the capacity, so a steady scene soon stops allocating here.
    items.clear();
    for (VxLListLink* l = set.head->next; l != set.head; l = l->next)
      items.push_back(static_cast<VxObject*>(VxLListNodeOf(l)->payload));
    set.items = &items;
  } catch (const std::bad_alloc&) {
    return false;
  }
  // Reached only when every object is in the array; after a failure the old list is still whole
  // and items stays null.
  MoveList(set.head, &set.spare);
  return true;
}

// An object in both sets gets no message. With old set A, B and new set B, C, collecting marks B
// and C; the old pass sends leave to A and clears B's mark, and the last pass finds only C marked
// and sends it enter. All marks in the new set are then clear again, which the next camera needs,
// as the bit is shared by all cameras. An inactive camera returns 1 and keeps its old set.
uint32_t Update(VxCameraObject* c) {
  if (!c->active) return 1;
  VxLListHead old;
  MoveList(&c->visible, &old);
  OldSet entry{c, &old, g.oldSets, nullptr, {}};
  VxLListHeadInit(&entry.spare);
  int depth = 0;
  // Counts the updates already under way, so a nested one uses a different array from those
  // outside it.
  for (OldSet* s = g.oldSets; s; s = s->outer) ++depth;
  SpareOldSet(entry, depth);
  g.oldSets = &entry;
  // The sector nodes are all released at once, and the head is then reset because it still points
  // at them.
  VxLListFreeAllNodes(c->nodePool);
  VxLListHeadInit(&c->sectors);
  VxCameraObjectCollectVisible(c, VxLandscapeGet());
  // Nodes are left over when fewer objects are seen than before: with 5 old and 3 new, 2 return to
  // the pool here. With 7 new, the last 2 were allocated instead.
  while (entry.spare.next != &entry.spare) {
    VxLListNode* n = VxLListNodeOf(entry.spare.next);
    VxLListRemove(n);
    VxLListFreeNode(kSharedPool, n);
  }
  auto leave = [c](VxObject* o) {
    if (o->flags & vxOBJECT_CAMERA_MARK)
      o->flags &= ~vxOBJECT_CAMERA_MARK;
    else
      VxObjectSend(o, vxOBJMSG_CAMERA_LEAVE, reinterpret_cast<uintptr_t>(c), 0);
  };
  if (entry.items) {
    // By index: a message may add to the arrays of deeper updates, never to this one.
    std::vector<VxObject*>& items = *entry.items;
    for (size_t i = 0; i < items.size(); ++i) {
      VxObject* o = items[i];
      if (!o) continue;
      // The entry is emptied before the message goes out, so the set no longer refers to an object
      // its own handler may destroy.
      items[i] = nullptr;
      leave(o);
    }
  } else {
    WalkNodes(&old, [&leave](VxLListNode* n) {
      auto* o = static_cast<VxObject*>(n->payload);
      RemoveNode(n, kSharedPool);
      leave(o);
    });
  }
  // The entry and its list are locals of this call and have been emptied, so they leave the chain
  // before the enter messages.
  g.oldSets = entry.outer;
  WalkNodes(&c->visible, [c](VxLListNode* n) {
    auto* o = static_cast<VxObject*>(n->payload);
    if (!(o->flags & vxOBJECT_CAMERA_MARK)) return;
    o->flags &= ~vxOBJECT_CAMERA_MARK;
    VxObjectSend(o, vxOBJMSG_CAMERA_ENTER, reinterpret_cast<uintptr_t>(c), 0);
  });
  return 0;
}

// Takes object out of an old set.
void ScrubOldSet(OldSet* s, VxObject* object) {
  if (s->items) {
    for (VxObject*& o : *s->items)
      if (o == object) o = nullptr;
  } else {
    RemoveNodesOf(s->head, object);
  }
}

// Compares addresses without reading through c, so it can be asked about a camera that has been
// destroyed.
bool Listed(VxCameraObject* c) {
  for (VxObjectLink* l = g.cameras.next; l != &g.cameras; l = l->next)
    if (CameraOfLink(l) == c) return true;
  return false;
}

void RemoveFromAllHook(VxObject* object) { VxCameraObjectRemoveFromAll(object); }

VxObjectRuntimeHooks Hooks() {
  VxObjectRuntimeHooks h{};
  h.updateCameras = VxCameraObjectUpdateAll;
  h.removeFromCameras = RemoveFromAllHook;
  return h;
}

}  // namespace

int VxCameraObjectSystemOpen() {
  if (g.opened) return 1;
  VxObjectListInit(&g.cameras);
  if (!VxObjectRegisterType(&g.type, VxCameraObjectHandler, sizeof(VxCameraObject), 0x10000, 10))
    return 0;
  // The hooks are installed only once the type is registered, so a failed open leaves none behind.
  VxObjectRuntimeHooks h = Hooks();
  VxObjectSetRuntimeHooks(&h);
  g.cursors = nullptr;
  g.oldSets = nullptr;
  g.opened = true;
  return 1;
}

void VxCameraObjectSystemClose() {
  if (!g.opened) return;
  // Camera objects are the object runtime's: once it has closed, their pool is gone with them.
  while (g.cameras.next != &g.cameras && VxObjectSystemIsOpen())
    VxObjectDestroy(VxObjectFromLink(g.cameras.next));
  // If the object runtime closed first, the loop did not run and the head may still point at links
  // that are gone.
  VxObjectListInit(&g.cameras);
  VxObjectRuntimeHooks h = Hooks();
  VxObjectClearRuntimeHooks(&h);
  g.opened = false;
}

uint32_t VxCameraObjectGetTypeId() { return g.type; }

uint32_t VxCameraObjectHandler(VxObject* object, uint32_t message, uintptr_t arg1, uintptr_t arg2) {
  VxCameraObject* c = AsCamera(object);
  if (!c) return 1;
  switch (message) {
    case vxOBJMSG_CREATE:
      return Create(c, reinterpret_cast<const VxMatrix*>(arg1));
    case vxOBJMSG_RENDER:
      if (c->clump) {
        VxClumpUpdate(c->clump);
        VxClumpRender(c->clump);
      }
      return 0;
    case vxOBJMSG_DESTROY:
      ReleaseParts(c);
      return 1;
    case vxOBJMSG_CAMERA_TRANSFORM:
      return Transform(c, uint32_t(arg1), reinterpret_cast<const VxCameraTransform*>(arg2)) ? 0 : 1;
    case vxOBJMSG_CAMERA_SET_VIEWPORT:
      return SetViewport(c, reinterpret_cast<const VxCameraViewport*>(arg1));
    case vxOBJMSG_CAMERA_PRE_WORLD:
      SendToList(c, &c->preWorld);
      return 0;
    case vxOBJMSG_CAMERA_POST_WORLD:
      SendToList(c, &c->postWorld);
      return 0;
    case vxOBJMSG_CAMERA_POST_SELF:
      SendToList(c, &c->postSelf);
      return 0;
    case vxOBJMSG_UPDATE:
      return Update(c);
    default:
      return 1;
  }
}

VxCameraObject* VxCameraObjectCreate(uint32_t type, const VxMatrix* initialMatrix) {
  if (!g.opened || !Derives(type, g.type)) return nullptr;
  VxObject* o = VxObjectCreate(type, reinterpret_cast<uintptr_t>(initialMatrix), 0);
  if (!o) return nullptr;
  // The object's one link in the global list is reused for the camera list, so a camera is in one
  // or the other, never both. Inserting at the head puts the newest camera first.
  VxObjectListRemove(&o->all);
  VxObjectListInsertHead(&g.cameras, &o->all);
  AsCamera(o)->active = 0;
  return AsCamera(o);
}

void VxCameraObjectSetActive(VxCameraObject* camera, uint32_t on) {
  if (camera) camera->active = on ? 1 : 0;
}

VxCameraObject* VxCameraObjectGetFirst() {
  if (!g.opened || g.cameras.next == &g.cameras) return nullptr;
  return CameraOfLink(g.cameras.next);
}

VxCameraObject* VxCameraObjectGetNext(VxCameraObject* camera) {
  if (!g.opened || !camera || !camera->header.all.next || camera->header.all.next == &g.cameras)
    return nullptr;
  return CameraOfLink(camera->header.all.next);
}

// When several cameras share an id, the first in list order is returned.
VxCameraObject* VxCameraObjectFind(uint32_t id) {
  for (VxCameraObject* c = VxCameraObjectGetFirst(); c; c = VxCameraObjectGetNext(c))
    if (c->id == id) return c;
  return nullptr;
}

// The frame's camera update goes first, so the landscape collects for the current view. Without a
// landscape nothing is added, and an update then sends leave to all objects it saw before.
int VxCameraObjectCollectVisible(VxCameraObject* camera, VxObject* landscape) {
  if (!camera || !camera->frame) return 0;
  VxFrameSendMessage(camera->frame, vxFRAMEMSG_CAMERA_UPDATE, nullptr, nullptr);
  if (landscape)
    VxObjectSend(landscape, vxOBJMSG_LANDSCAPE_COLLECT, reinterpret_cast<uintptr_t>(camera), 0);
  return 1;
}

// The mark keeps an object reported from several sectors down to one node. It is set only after
// the node is linked; otherwise a failed allocation would make the update treat the object as
// still visible.
int VxCameraObjectAddVisible(VxCameraObject* camera, VxObject* object) {
  if (!camera || !object || (object->flags & vxOBJECT_CAMERA_MARK)) return 0;
  // The camera's own update, if one is collecting, has the old set's nodes to hand.
  VxLListHead* spare = nullptr;
  for (OldSet* s = g.oldSets; s && !spare; s = s->outer)
    if (s->camera == camera && s->items) spare = &s->spare;
  if (!LinkAtHead(&camera->visible, object, kSharedPool, spare)) return 0;
  object->flags |= vxOBJECT_CAMERA_MARK;
  return 1;
}

int VxCameraObjectAddVisibleSector(VxCameraObject* camera, void* sector) {
  if (!camera || !sector || camera->nodePool < 0) return 0;
  return LinkAtHead(&camera->sectors, sector, camera->nodePool);
}

// Duplicates are not checked: an object added twice gets two render messages per pass, and one
// removal takes out both nodes.
int VxCameraObjectAddObject(VxCameraObject* camera, VxObject* object) {
  if (!VxObjectCameraListsEnabled() || !camera || !object) return 0;
  return LinkAtHead(&camera->postWorld, object, kSharedPool);
}

int VxCameraObjectRemoveObject(VxCameraObject* camera, VxObject* object) {
  if (!VxObjectCameraListsEnabled() || !camera || !object) return 0;
  RemoveNodesOf(&camera->postWorld, object);
  RemoveNodesOf(&camera->visible, object);
  // An object removed during an update is also struck from the set awaiting leave messages, so it
  // receives none from that update.
  for (OldSet* s = g.oldSets; s; s = s->outer)
    if (s->camera == camera) ScrubOldSet(s, object);
  return 1;
}

void VxCameraObjectRemoveFromAll(VxObject* object) {
  if (!g.opened || !object) return;
  // All lists, whether camera lists are on or not: a destroyed object must not stay listed.
  for (VxObjectLink* l = g.cameras.next; l != &g.cameras; l = l->next) {
    VxCameraObject* c = CameraOfLink(l);
    for (VxLListHead* h : {&c->preWorld, &c->postWorld, &c->postSelf, &c->visible})
      RemoveNodesOf(h, object);
  }
  for (OldSet* s = g.oldSets; s; s = s->outer) ScrubOldSet(s, object);
}

void VxCameraObjectUpdateAll() {
  if (!g.opened) return;
  VxObjectListWalk(
      &g.cameras,
      [](VxObjectLink* l, void*) {
        VxObjectSend(VxObjectFromLink(l), vxOBJMSG_UPDATE, 0, 0);
        return 1;
      },
      nullptr);
}

void VxCameraObjectRenderAll(VxHLDriver* driver, uint32_t sceneFlags) {
  // The array is filled in list order before sorting, so with 33 active cameras the last one in
  // the list is dropped even if its priority value is the lowest.
  VxCameraObject* list[vxCAMERAOBJ_MAX_RENDERED];
  uint32_t n = 0;
  if (g.opened) {
    for (VxCameraObject* c = VxCameraObjectGetFirst(); c && n < vxCAMERAOBJ_MAX_RENDERED;
         c = VxCameraObjectGetNext(c))
      if (c->active) list[n++] = c;
  }
  // Stable: a later camera moves before an earlier one only for a lower priority.
  for (uint32_t i = 1; i < n; ++i)
    for (uint32_t j = i; j > 0 && list[j]->priority < list[j - 1]->priority; --j) {
      VxCameraObject* t = list[j];
      list[j] = list[j - 1];
      list[j - 1] = t;
    }
  for (uint32_t i = 0; i < n; ++i) {
    VxCameraObject* c = list[i];
    // A camera destroyed while an earlier one drew is not drawn.
    if (!Listed(c)) continue;
    // Bit 2 goes to every scene, bit 1 only to the first in the order and bit 4 only to the last.
    // With sceneFlags 7, three cameras get 3, 2 and 6, while a single camera gets 7.
    uint32_t flags = sceneFlags & 2;
    if (i == 0) flags |= sceneFlags & 1;
    if (i == n - 1) flags |= sceneFlags & 4;
    // A scene that did not begin is skipped whole, without a matching end call.
    if (!VxHLDBeginScene(driver, nullptr, flags)) continue;
    VxFrameSendMessage(c->frame, vxFRAMEMSG_CAMERA_UPDATE, nullptr, nullptr);
    VxCameraActivate(c->frame);
    VxObjectSend(&c->header, vxOBJMSG_CAMERA_PRE_WORLD, 0, 0);
    // The landscape is looked up again for each camera, since handlers run in between may have
    // destroyed or replaced it.
    if (VxObject* landscape = VxLandscapeGet()) VxObjectSend(landscape, vxOBJMSG_RENDER, 0, 0);
    VxObjectSend(&c->header, vxOBJMSG_CAMERA_POST_WORLD, 0, 0);
    VxObjectSend(&c->header, vxOBJMSG_RENDER, 0, 0);
    VxObjectSend(&c->header, vxOBJMSG_CAMERA_POST_SELF, 0, 0);
    VxCameraDeactivate();
    VxHLDEndScene(driver);
  }
  VxMovedClumpsReset();
}
