/*
 * Ties clumps to the object system and keeps track of where they are and when they move. A world
 * object's handler turns messages into work on its clump, while ties, each linked into one
 * object's list and one sector's list, record which sectors it touches. Moved clumps are collected
 * during the frame and processed by a hook in the object update, which refreshes matrices, then
 * inverses, then notifies frames. Ties and moved clumps each have their own open and close, and
 * all parts share one state.
 */
#include "engine/runtime/objects/vxworldobj.h"

#include <cstddef>
#include <cstring>

#include "engine/core/vxcommon.h"
#include "engine/core/vxlist.h"
#include "engine/core/vxmem.h"
#include "engine/runtime/objects/vxcameraobj.h"
#include "engine/runtime/objects/vxlandscape.h"

namespace {

// Attachment chains are short; a longer climb is a loop made by mistake.
constexpr int kChainLimit = 1024;

// Ties and moved clumps open separately; g.ties and movedOpen tell their functions whether they
// may run.
struct WorldState {
  uint32_t worldType = 0;
  int (*animationRelease)(VxClump*) = nullptr;
  // Ties.
  VxMemManager* ties = nullptr;
  // Set while all objects are being destroyed. Tie removal then only empties list heads and leaves
  // the ties to the pool.
  bool bulk = false;
  // Moved clumps.
  bool movedOpen = false;
  // Nodes whose payload is the topmost clump of an attachment chain. A clump can have two nodes if
  // it is marked again after an update.
  VxLListHead moved{};
  // Clumps waiting for a new previousInverse. vxCLUMP_INVERSE_PENDING mirrors membership, which
  // keeps a clump from being queued twice.
  VxList* inverse = nullptr;
  VxClumpRuntimeHooks clumpHooks{};  // what was installed before the open
};
WorldState g;

// A tie holds two links at different offsets, so a link from an object's list must be converted
// here and one from a sector's list by TieOfSectorLink.
VxTie* TieOfObjectLink(VxTieLink* l) {
  return reinterpret_cast<VxTie*>(reinterpret_cast<uint8_t*>(l) - offsetof(VxTie, inObject));
}
VxTie* TieOfSectorLink(VxTieLink* l) {
  return reinterpret_cast<VxTie*>(reinterpret_cast<uint8_t*>(l) - offsetof(VxTie, inSector));
}

// Gives null for a null object and for types that do not derive from the world object, so callers
// may pass any object.
WorldObject* AsWorld(VxObject* o) {
  return o && VxObjectIsOfType(o, g.worldType) ? reinterpret_cast<WorldObject*>(o) : nullptr;
}

void TiesBulkBegin() { g.bulk = true; }

// Frees all ties in one step, which is sound because the removals during bulk mode did not free
// them one by one.
void TiesBulkEnd() {
  if (g.ties) VxMemManagerFreeAll(g.ties);
  g.bulk = false;
}

// The clump above: the owner of the frame the root hangs under.
VxClump* Above(VxClump* c) {
  VxFrame* parent = c->root ? c->root->parent : nullptr;
  return parent ? parent->clump : nullptr;
}

// Follows attachments until no clump is above, or a clump is its own parent. The limit makes a
// loop end with some clump of it.
VxClump* Top(VxClump* c) {
  for (int i = 0; i < kChainLimit; ++i) {
    VxClump* up = Above(c);
    if (!up || up == c) return c;
    c = up;
  }
  return c;
}

// Returns the first node found from the head. Callers that want the clump gone from the list must
// repeat until this gives null.
VxLListNode* FindMoved(VxClump* c) {
  for (VxLListLink* l = g.moved.next; l != &g.moved; l = l->next)
    if (VxLListNodeOf(l)->payload == c) return VxLListNodeOf(l);
  return nullptr;
}

// Closes the gaps in place and keeps the order: removing A from A, B, A leaves B with a kept count
// of 1. The flag is cleared with it, so the clump can be queued again.
void DropFromInverse(VxClump* c) {
  if (!g.inverse) return;
  uint32_t n = VxListGetCount(g.inverse);
  auto** items = static_cast<VxClump**>(VxListGetArray(g.inverse));
  uint32_t kept = 0;
  for (uint32_t i = 0; i < n; ++i)
    if (items[i] != c) items[kept++] = items[i];
  VxListTruncate(g.inverse, kept);
  c->flags &= uint8_t(~vxCLUMP_INVERSE_PENDING);
}

int UnmarkHook(VxClump* c) {
  VxClumpUnmarkMoved(c);
  return 1;
}

// Notifies a frame only when its world matrix was updated and it moved. Clearing the first bit
// stops a second pass from repeating the message until the frame is updated again.
int ChangedFrame(VxFrame* f, void*, void*) {
  constexpr uint8_t both = vxFRAMESTATE_WORLD_UPDATED | vxFRAMESTATE_MOVED;
  if ((f->stateFlags & both) == both) {
    f->stateFlags &= uint8_t(~vxFRAMESTATE_WORLD_UPDATED);
    VxFrameSendMessage(f, vxFRAMEMSG_MOVED, nullptr, nullptr);
  }
  return vxWALK_CONTINUE;
}

int PrepareFrame(VxFrame* f, void* a, void* b) {
  VxFrameSendMessage(f, vxFRAMEMSG_RENDER2, a, b);
  return vxWALK_CONTINUE;
}

// Without a landscape this does nothing, and the object simply gets no sectors from here.
void Place(WorldObject* w) {
  if (VxObject* landscape = VxLandscapeGet())
    VxObjectSend(landscape, vxOBJMSG_LANDSCAPE_PLACE, reinterpret_cast<uintptr_t>(w), 0);
}

}  // namespace

// ---- world objects -------------------------------------------------------------------------

int VxWorldObjectSystemOpen() {
  // The flags include vxOBJTYPEF_CAMERA_RENDER (0x100), so world objects join the lists of cameras
  // they enter. Neither update flag is set: a plain world object is not put in an update list on
  // its own.
  if (!VxObjectRegisterType(&g.worldType, VxWorldObjectHandler, sizeof(WorldObject), 0x4108, 10))
    return 0;
  VxUserDataRegisterType(int32_t(g.worldType), "WorldObject");
  return 1;
}

uint32_t VxWorldObjectGetTypeId() { return g.worldType; }

// Called when creation is refused, before the memory returns to the pool. The clump is not
// destroyed here, only taken off the moved and inverse lists.
void VxWorldObjectRefused(VxObject* object) {
  WorldObject* w = AsWorld(object);
  if (!w) return;
  VxTieRemoveAll(object);
  VxClump* c = w->clump;
  if (!c || !g.movedOpen) return;
  if (c->flags & vxCLUMP_INVERSE_PENDING) DropFromInverse(c);
  while (VxLListNode* node = FindMoved(c)) {
    VxLListRemove(node);
    VxLListFreeNode(0, node);
  }
  // Both flags are cleared so the clump looks as if it had never been listed; VxClumpUnmarkMoved
  // instead leaves it marked as updated.
  c->flags &= uint8_t(~(vxCLUMP_MOVED_LISTED | vxCLUMP_HIERARCHY_UPDATED));
}

void VxWorldObjectSetAnimationRelease(int (*release)(VxClump* clump)) {
  g.animationRelease = release;
}

// Answers 0 in all cases: ordinary messages are not passed on to the base type, and creation is
// not refused at this level.
uint32_t VxWorldObjectHandler(VxObject* object, uint32_t message, uintptr_t arg1, uintptr_t arg2) {
  auto* w = reinterpret_cast<WorldObject*>(object);
  if (!w) return 0;
  VxClump* clump = w->clump;
  switch (message) {
    case vxOBJMSG_CREATE:
      w->clump = reinterpret_cast<VxClump*>(arg1);
      // Pool memory starts zeroed, and a null next would make the tie functions treat the list as
      // not set up.
      VxObjectListInit(&w->ties);
      return 0;
    case vxOBJMSG_RENDER:
      if (clump) VxClumpRender(clump);
      return 0;
    case vxOBJMSG_DESTROY:
      // Ties go first, since each holds a pointer to this object, whose memory is about to return
      // to the pool.
      VxTieRemoveAll(object);
      if (clump) {
        // Must run before the clump is destroyed, because the callback receives it.
        if (clump->animationSet && g.animationRelease) g.animationRelease(clump);
        VxClumpDestroy(&w->clump);
      }
      return 0;
    case vxOBJMSG_CAMERA_ENTER: {
      auto* camera = reinterpret_cast<VxCameraObject*>(arg1);
      // The link is tested because VxObjectAddToUpdateList reports an error for an object already
      // listed, as happens when a second camera starts to see it.
      if ((object->flags & vxOBJTYPEF_UPDATE_WHEN_SEEN) && !object->update.next)
        VxObjectAddToUpdateList(object, vxOBJUPDATE_LAST_OF_1);
      if (object->flags & vxOBJTYPEF_CAMERA_RENDER) VxCameraObjectAddObject(camera, object);
      return 0;
    }
    case vxOBJMSG_CAMERA_LEAVE: {
      auto* camera = reinterpret_cast<VxCameraObject*>(arg1);
      if (object->flags & vxOBJTYPEF_UPDATE_WHEN_SEEN) VxObjectRemoveFromUpdateList(object);
      if (object->flags & vxOBJTYPEF_CAMERA_RENDER) VxCameraObjectRemoveObject(camera, object);
      return 0;
    }
    case vxOBJMSG_ADD_TO_WORLD:
      // The clump is updated before the landscape is asked to place the object.
      if (clump) VxClumpUpdate(clump);
      Place(w);
      return 0;
    case vxOBJMSG_WORLD_MOVED:
      // Old ties must go before placing again: VxTieCreate does not look for an existing tie, so
      // they would stay beside the new ones.
      VxTieRemoveAll(object);
      Place(w);
      return 0;
    case vxOBJMSG_PREPARE_RENDER:
      if (clump)
        VxClumpForAllFrames(clump, PrepareFrame, reinterpret_cast<void*>(arg1),
                            reinterpret_cast<void*>(arg2));
      return 0;
    case vxOBJMSG_POST_LOAD:
      // Children before parents; the first frame that refuses ends the walk.
      if (clump &&
          !VxClumpSendMessage(clump, vxFRAMEMSG_POST_LOAD, reinterpret_cast<void*>(arg1),
                              reinterpret_cast<void*>(arg2)) &&
          arg2)
        *reinterpret_cast<uint32_t*>(arg2) = 0;
      return 0;
    default:
      return 0;
  }
}

// ---- ties ----------------------------------------------------------------------------------

int VxTieSystemOpen() {
  if (g.ties) return 1;
  g.ties = VX_MEM_MANAGER_CREATE(sizeof(VxTie), 2048, "Tie Mem Manager");
  if (!g.ties) return 0;
  g.bulk = false;
  VxObjectRuntimeHooks hooks{};
  // The object system calls these around VxObjectDestroyAll, which is how tie removal gets into
  // and out of bulk mode.
  hooks.destroyAllBegin = TiesBulkBegin;
  hooks.destroyAllEnd = TiesBulkEnd;
  VxObjectSetRuntimeHooks(&hooks);
  return 1;
}

void VxTieSystemClose() {
  if (!g.ties) return;
  VxObjectRuntimeHooks hooks{};
  hooks.destroyAllBegin = TiesBulkBegin;
  hooks.destroyAllEnd = TiesBulkEnd;
  VxObjectClearRuntimeHooks(&hooks);
  VxMemManagerDestroy(g.ties);
  g.ties = nullptr;
  g.bulk = false;
}

// Must run before the sector's first tie, since insertion follows the links of the head. The
// sector pointer is read as a VxSectorTies.
void VxTieSectorInit(void* sector) {
  if (sector) VxObjectListInit(&static_cast<VxSectorTies*>(sector)->objects);
}

// Links one new tie at the head of both lists. Pairs are not checked, so the same object and
// sector given twice make two ties.
int VxTieCreate(VxObject* object, void* sector) {
  WorldObject* w = AsWorld(object);
  if (!w || !sector || !g.ties) return 0;
  auto* t = static_cast<VxTie*>(VxMemManagerAllocate(g.ties));
  if (!t) return 0;
  t->object = object;
  t->sector = sector;
  VxObjectListInsertHead(&static_cast<VxSectorTies*>(sector)->objects, &t->inSector);
  VxObjectListInsertHead(&w->ties, &t->inObject);
  return 1;
}

int VxTieRemoveAll(VxObject* object) {
  WorldObject* w = AsWorld(object);
  if (!w || !w->ties.next) return 0;
  if (g.bulk) {
    // The sectors may be gone already; the pool is emptied in one step at the end.
    VxObjectListInit(&w->ties);
    return 1;
  }
  // Each round removes the first tie from both lists before freeing it; leaving it in the sector's
  // list would keep a link into freed memory.
  while (w->ties.next != &w->ties) {
    VxTie* t = TieOfObjectLink(w->ties.next);
    VxObjectListRemove(&t->inObject);
    VxObjectListRemove(&t->inSector);
    VxMemManagerFree(g.ties, t);
  }
  return 1;
}

// The counterpart for a sector that goes away: its objects lose these ties and keep those to other
// sectors.
int VxTieRemoveAllOfSector(void* sector) {
  if (!sector) return 0;
  VxTieLink* head = &static_cast<VxSectorTies*>(sector)->objects;
  if (!head->next) return 0;
  // In bulk mode, or with no pool, the ties themselves are not touched and the sector only forgets
  // them.
  if (g.bulk || !g.ties) {
    VxObjectListInit(head);
    return 1;
  }
  while (head->next != head) {
    VxTie* t = TieOfSectorLink(head->next);
    VxObjectListRemove(&t->inObject);
    VxObjectListRemove(&t->inSector);
    VxMemManagerFree(g.ties, t);
  }
  return 1;
}

int VxTieForAllOfObject(VxObject* object, void (*callback)(VxObject*, void*, void*), void* user) {
  WorldObject* w = AsWorld(object);
  if (!w || !callback || !w->ties.next) return 0;
  for (VxTieLink* l = w->ties.next; l != &w->ties;) {
    // Read before the callback, which may therefore remove the tie it was given. The following tie
    // must stay linked until the walk reaches it.
    VxTieLink* next = l->next;
    VxTie* t = TieOfObjectLink(l);
    callback(t->object, t->sector, user);
    l = next;
  }
  return 1;
}

int VxTieForAllOfSector(void* sector, void (*callback)(VxObject*, void*, void*), void* user) {
  if (!sector || !callback) return 0;
  VxTieLink* head = &static_cast<VxSectorTies*>(sector)->objects;
  if (!head->next) return 0;
  for (VxTieLink* l = head->next; l != head;) {
    VxTieLink* next = l->next;
    VxTie* t = TieOfSectorLink(l);
    callback(t->object, t->sector, user);
    l = next;
  }
  return 1;
}

// Counts what the pool has handed out, so during bulk mode it still includes ties already dropped
// from their lists.
uint32_t VxTieGetCount() { return g.ties ? g.ties->allocated : 0; }

// ---- attachment ----------------------------------------------------------------------------

int VxClumpAttachToFrame(VxClump* clump, VxClump* target, const char* frameName) {
  if (!clump || !clump->root || !target || !frameName) return 0;
  VxFrame* frame = VxClumpFindFrame(target, frameName);
  if (!frame) {
    VxErrorReport("Anim: requested frame '%s' not found in clump", frameName);
    return 0;
  }
  VxFrame* root = clump->root;
  // Climbs from the target frame to the top. Meeting the clump's own root means the attachment
  // would close a loop in the hierarchy.
  for (VxFrame* f = frame; f; f = f->parent) {
    if (f == root) {
      VxErrorReport("Anim: clump cannot hang under its own frame '%s'", frameName);
      return 0;
    }
  }
  // The inverse first: a failed attachment leaves the clump where it was.
  VxMatrix inverse;
  if (!VxMatrixInvert(&frame->world, &inverse)) return 0;
  if (root->parent) VxClumpDetachFromFrame(clump);
  root->nextSibling = frame->firstChild;
  frame->firstChild = root;
  root->parent = frame;
  // The new model matrix is the world matrix relative to the frame, so the clump does not jump.
  // With pure translations, a root at x 10 under a frame at x 4 gets a model x of 6.
  VxMatrixMultiply(&root->world, &inverse, &root->model);
  root->model.changed = 1;
  if (clump->flags & vxCLUMP_CHANGED) VxFrameInvalidate(root);
  return 1;
}

void VxClumpDetachFromFrame(VxClump* clump) {
  if (!clump || !clump->root || !clump->root->parent) return;
  VxFrame* root = clump->root;
  // Walks the pointers to children rather than the children, so the first child and later ones are
  // unhooked the same way.
  for (VxFrame** link = &root->parent->firstChild; *link; link = &(*link)->nextSibling) {
    if (*link == root) {
      *link = root->nextSibling;
      break;
    }
  }
  root->parent = nullptr;
  root->nextSibling = nullptr;
  // Without a parent the model matrix is the world placement, so copying it keeps the clump where
  // it stands.
  root->model = root->world;
  root->model.changed = 1;
}

// ---- moved clumps --------------------------------------------------------------------------

int VxMovedClumpsOpen() {
  if (g.movedOpen) return 1;
  VxListDesc d{};
  d.flags = vxLISTDESC_CAPACITY;
  d.elementSize = sizeof(VxClump*);
  d.initialCapacity = 64;
  g.inverse = VxListCreate(&d);
  if (!g.inverse) return 0;
  VxLListHeadInit(&g.moved);
  // A full copy serves as the base for the new set, so hooks other than the two replaced below
  // stay installed.
  g.clumpHooks = *VxClumpGetRuntimeHooks();
  VxClumpRuntimeHooks hooks = g.clumpHooks;
  hooks.unmarkMoved = UnmarkHook;
  hooks.attachToFrame = VxClumpAttachToFrame;
  VxClumpSetRuntimeHooks(&hooks);
  VxObjectRuntimeHooks objectHooks{};
  objectHooks.movedClumpsUpdate = VxMovedClumpsUpdate;
  VxObjectSetRuntimeHooks(&objectHooks);
  g.movedOpen = true;
  return 1;
}

void VxMovedClumpsClose() {
  if (!g.movedOpen) return;
  // Must run while movedOpen is still true, or it would return without freeing the nodes.
  VxMovedClumpsReset();
  uint32_t n = VxListGetCount(g.inverse);
  for (uint32_t i = 0; i < n; ++i)
    (*static_cast<VxClump**>(VxListGet(g.inverse, i)))->flags &= uint8_t(~vxCLUMP_INVERSE_PENDING);
  VxListDestroy(&g.inverse);
  // Starts from the hooks installed now and puts back only these two, so changes others made to
  // the rest since the open survive.
  VxClumpRuntimeHooks hooks = *VxClumpGetRuntimeHooks();
  hooks.unmarkMoved = g.clumpHooks.unmarkMoved;
  hooks.attachToFrame = g.clumpHooks.attachToFrame;
  VxClumpSetRuntimeHooks(&hooks);
  VxObjectRuntimeHooks objectHooks{};
  objectHooks.movedClumpsUpdate = VxMovedClumpsUpdate;
  VxObjectClearRuntimeHooks(&objectHooks);
  g.movedOpen = false;
}

// Climbs the whole chain to queue inverses but lists only the top. With C attached to B and B to
// A, marking C queues those of the three that keep an inverse and gives A the single node.
int VxClumpMarkMoved(VxClump* clump) {
  if (!g.movedOpen || !clump) return 0;
  VxClump* c = clump;
  for (int i = 0; c && i < kChainLimit; ++i) {
    // True only if the clump keeps an inverse and is not queued yet. If no slot can be had the
    // flag stays clear, so a later mark tries again.
    if ((c->flags & (vxCLUMP_KEEPS_INVERSE | vxCLUMP_INVERSE_PENDING)) == vxCLUMP_KEEPS_INVERSE) {
      auto** slot = static_cast<VxClump**>(VxListAdd(g.inverse));
      if (slot) {
        *slot = c;
        c->flags |= vxCLUMP_INVERSE_PENDING;
      }
    }
    VxClump* up = Above(c);
    if (!up || up == c) break;
    c = up;
  }
  VxClump* top = Top(clump);
  if (top->flags & vxCLUMP_MOVED_LISTED) return 1;
  VxLListNode* node = VxLListAllocNode(0);
  if (!node) return 0;
  node->payload = top;
  VxLListInsertHead(&g.moved, node);
  top->flags |= vxCLUMP_MOVED_LISTED;
  return 1;
}

void VxClumpUnmarkMoved(VxClump* clump) {
  if (!g.movedOpen || !clump) return;
  if (clump->flags & vxCLUMP_INVERSE_PENDING) DropFromInverse(clump);
  // Every node of the clump itself: one marked again after this frame's update is listed
  // twice. The clumps above it keep theirs.
  bool listed = false;
  while (VxLListNode* node = FindMoved(clump)) {
    VxLListRemove(node);
    VxLListFreeNode(0, node);
    listed = true;
  }
  if (listed || (clump->flags & vxCLUMP_MOVED_LISTED))
    clump->flags = uint8_t((clump->flags & ~vxCLUMP_MOVED_LISTED) | vxCLUMP_HIERARCHY_UPDATED);
}

// Runs in three passes, because inverses and messages need the matrices of all listed clumps to be
// current. The nodes stay until VxMovedClumpsDropUpdated or an unmarking takes them.
void VxMovedClumpsUpdate() {
  if (!g.movedOpen) return;
  for (VxLListLink* l = g.moved.next; l != &g.moved; l = l->next) {
    auto* c = static_cast<VxClump*>(VxLListNodeOf(l)->payload);
    VxClumpUpdate(c);
    // With the listed flag cleared, a clump that moves later gets a fresh node for the next
    // update.
    c->flags = uint8_t((c->flags & ~vxCLUMP_MOVED_LISTED) | vxCLUMP_HIERARCHY_UPDATED);
  }
  uint32_t n = VxListGetCount(g.inverse);
  for (uint32_t i = 0; i < n; ++i) {
    VxClump* c = *static_cast<VxClump**>(VxListGet(g.inverse, i));
    // Taken from the matrix just updated and not touched again by this function until the clump is
    // next queued, so in the next frame it describes the earlier placement.
    if (c->root) VxMatrixInvert(&c->root->world, &c->previousInverse);
    c->flags &= uint8_t(~vxCLUMP_INVERSE_PENDING);
  }
  VxListClear(g.inverse);
  for (VxLListLink* l = g.moved.next; l != &g.moved;) {
    // Read ahead because a receiver of the moved message may unmark this clump and free its node.
    VxLListLink* next = l->next;
    auto* c = static_cast<VxClump*>(VxLListNodeOf(l)->payload);
    if (c->flags & vxCLUMP_CHANGED) VxClumpForAllFrames(c, ChangedFrame, nullptr, nullptr);
    l = next;
  }
}

// Empties the moved list without updating anything. The queued inverses are left alone;
// VxMovedClumpsClose deals with them.
void VxMovedClumpsReset() {
  if (!g.movedOpen) return;
  while (g.moved.next != &g.moved) {
    VxLListNode* node = VxLListNodeOf(g.moved.next);
    auto* c = static_cast<VxClump*>(node->payload);
    c->flags &= uint8_t(~(vxCLUMP_MOVED_LISTED | vxCLUMP_HIERARCHY_UPDATED));
    VxLListRemove(node);
    VxLListFreeNode(0, node);
  }
}

void VxMovedClumpsDropUpdated() {
  if (!g.movedOpen) return;
  for (VxLListLink* l = g.moved.next; l != &g.moved;) {
    VxLListLink* next = l->next;
    VxLListNode* node = VxLListNodeOf(l);
    auto* c = static_cast<VxClump*>(node->payload);
    // A clump marked again since has a second node, which stays (its flag 2 is clear by then).
    if (c->flags & vxCLUMP_HIERARCHY_UPDATED) {
      // Clearing the flag at the first node is what spares a second one: of two nodes for the same
      // clump, the one nearer the head goes and the other waits for the next update.
      c->flags &= uint8_t(~vxCLUMP_HIERARCHY_UPDATED);
      VxLListRemove(node);
      VxLListFreeNode(0, node);
    }
    l = next;
  }
}

uint32_t VxMovedClumpsGet(VxClump** out, uint32_t max) {
  if (!g.movedOpen) return 0;
  uint32_t n = 0;
  // Gives the full count even beyond max, and a clump with two nodes appears twice.
  for (VxLListLink* l = g.moved.next; l != &g.moved; l = l->next, ++n)
    if (out && n < max) out[n] = static_cast<VxClump*>(VxLListNodeOf(l)->payload);
  return n;
}
