/*
 * Looks after trees of frames, each under one root, from loading and cloning to updating,
 * rendering and destruction. Records come from a pool and sit on a list in the shared state g, so
 * VxClumpSystemOpen must run before a clump is created or read. Messages, searches and callbacks
 * go through Walk, which visits children before their parent and ends at the clump's own root.
 * Loading reads the header and materials, then user data and clump in pairs, and binds animations
 * last. Animation work is reached through hooks, and a step whose hook is null is skipped.
 */
#include "engine/graphics/vxclump.h"

#include <cmath>
#include <cstring>

#include "engine/core/vxbio.h"
#include "engine/core/vxcommon.h"
#include "engine/core/vxmem.h"
#include "engine/core/vxpath.h"
#include "engine/core/vxstream.h"
#include "engine/core/vxstring.h"
#include "engine/core/vxuserdata.h"
#include "engine/graphics/vxmaterial.h"

namespace {

// userData is scratch space for ReadEntry, overwritten by each entry read.
struct ClumpState {
  bool opened = false;
  VxMemManager* pool = nullptr;
  VxClump* first = nullptr;
  VxClumpRuntimeHooks hooks{};
  VxUserData userData{};
};
ClumpState g;

void Link(VxClump* c) {
  c->prev = nullptr;
  c->next = g.first;
  if (g.first) g.first->prev = c;
  g.first = c;
}

// The test against g.first makes this harmless for a clump that is not on the list: with both
// links null, nothing changes.
void Unlink(VxClump* c) {
  if (c->prev)
    c->prev->next = c->next;
  else if (g.first == c)
    g.first = c->next;
  if (c->next) c->next->prev = c->prev;
  c->next = c->prev = nullptr;
}

VxFrame* Deepest(VxFrame* f) {
  while (f->firstChild) f = f->firstChild;
  return f;
}

// The post-order walk; visit answers 1 stop with 1, 3 stop with 0, anything else go on.
template <typename Visit>
int Walk(VxClump* clump, Visit visit) {
  // A null or empty clump counts as a completed walk, so VxClumpSendMessage also answers 1 for it.
  if (!clump || !clump->root) return 1;
  VxFrame* root = clump->root;
  if (root->parent && !root->firstChild) {
    int r = visit(root);
    return r == vxWALK_ABORT ? 0 : 1;
  }
  // For a root with children A and B, where A has a child A1, the order is A1, A, B, root. The
  // walk ends at the root and does not go on to its siblings.
  VxFrame* f = Deepest(root);
  for (;;) {
    // The next frame is found before the visit, so that nothing the visit changes in the
    // links of the visited frame sends the walk astray.
    VxFrame* next = f == root ? nullptr : (f->nextSibling ? Deepest(f->nextSibling) : f->parent);
    int r = visit(f);
    if (r == vxWALK_STOP) return 1;
    if (r == vxWALK_ABORT) return 0;
    if (!next) return 1;
    f = next;
  }
}

// Goes through f and its following siblings, parents before children, since a child's world matrix
// is built on its parent's. Callers that want one tree must cut the root's sibling link first.
void UpdateWorld(VxFrame* f, bool force) {
  for (; f; f = f->nextSibling) {
    // Kept per frame: a changed frame forces its own subtree to be recomputed, but not its
    // siblings.
    bool sub = force;
    if (force || f->model.changed) {
      f->model.changed = 0;
      if (f->parent) {
        VxMatrixMultiply(&f->model, &f->parent->world, &f->world);
      } else {
        f->world = f->model;
        // The model's flag was cleared before the copy, so the world's flag has to be set by hand.
        f->world.changed = 1;
      }
      f->stateFlags |= vxFRAMESTATE_WORLD_UPDATED;
      sub = true;
    }
    if (f->firstChild) UpdateWorld(f->firstChild, sub);
  }
}

int SetClumpPointers(VxClump* c) {
  return Walk(c, [c](VxFrame* f) {
    f->clump = c;
    return vxWALK_CONTINUE;
  });
}

// The message decides how the frames are duplicated; the rest is common to clone and copy. The
// animation set is copied before the frames exist, the skeleton after they exist and point to the
// new clump.
VxClump* CloneOrCopy(VxClump* source, uint32_t message) {
  if (!source) return nullptr;
  VxClump* c = VxClumpCreate();
  if (!c) return nullptr;
  // The new clump is on none of the update lists, so it must not take over the flags that say it
  // is.
  c->flags = uint8_t(source->flags & ~(vxCLUMP_MOVED_LISTED | vxCLUMP_INVERSE_PENDING));
  c->userFlags = source->userFlags;
  bool ok = !g.hooks.animSetClumpCopy || g.hooks.animSetClumpCopy(source, c);
  if (ok && source->root) {
    // The copy's root stands alone, whatever the source hangs under.
    VxFrame* sibling = source->root->nextSibling;
    source->root->nextSibling = nullptr;
    c->root = VxFrameClone(source->root, nullptr, message);
    // The link is put back before the result is checked, so a failed clone leaves the source as it
    // was.
    source->root->nextSibling = sibling;
    if (!c->root) {
      if (message == vxFRAMEMSG_CLONE_COPY) VxErrorReport("Unable to copy clump frame");
      ok = false;
    }
  }
  if (ok) {
    SetClumpPointers(c);
    // This hook must answer above 0; a negative answer is a failure too. A missing hook counts as
    // success.
    ok = !g.hooks.animSkelClumpCopy || g.hooks.animSkelClumpCopy(source, c) > 0;
  }
  if (!ok) {
    // Nothing of a failed clone stays behind.
    if (c->animationSet && g.hooks.animSetDetach) g.hooks.animSetDetach(c);
    // VxClumpDestroy refuses a clump that still has an animation set, so the pointer is cleared
    // even without a detach hook.
    c->animationSet = nullptr;
    c->flags &= uint8_t(~vxCLUMP_MOVED_LISTED);
    VxClumpDestroy(&c);
    return nullptr;
  }
  return c;
}

// The plain attachment, used when no attachment hook is set.
int AttachUnder(VxClump* clump, VxFrame* parent) {
  if (!parent || !clump->root) return 0;
  VxFrame* root = clump->root;
  VxFrameAddChild(parent, root);
  root->clump = clump;
  return 1;
}

// Gives the buffer back when the scope ends, early returns included. Copying is barred because two
// owners would free the same block. p is null when the allocation failed.
struct TmpBuffer {
  explicit TmpBuffer(uint32_t size)
      : p(static_cast<char*>(MEM_ALLOCATE_TMP(size, "Clump file name"))) {}
  ~TmpBuffer() {
    if (p) MemFreeTmp(p);
  }
  TmpBuffer(const TmpBuffer&) = delete;
  TmpBuffer& operator=(const TmpBuffer&) = delete;
  char* p;
};

// The file of the name (".ob" added when it has no extension) on the search folders, into
// found (vxPATH_MAX characters). Its temporary buffers are all given back before the file is
// opened: the file's read buffer goes on the same stack and stays there while it is open.
bool FindClumpFile(const char* fileName, char* found) {
  size_t n = std::strlen(fileName);
  TmpBuffer name(vxPATH_MAX);
  if (!name.p) return false;
  char ext[vxPATH_MAX];
  bool addExt = !VxStringGetExtension(fileName, ext, sizeof ext) && !ext[0];
  // The sum must stay below vxPATH_MAX to leave room for the closing zero. For "tree" it is 4 + 3
  // = 7, and "tree.ob" takes 8 bytes.
  if (n + (addExt ? 3 : 0) >= size_t(vxPATH_MAX)) {
    VxErrorReport("Clump file name \"%.64s...\" is too long", fileName);
    return false;
  }
  std::memcpy(name.p, fileName, n + 1);
  if (addExt) std::memcpy(name.p + n, ".ob", 4);
  TmpBuffer path(vxPATH_MAX);
  // Both buffers are on the temporary stack: the second is freed first.
  if (!path.p || !VxPathFindFile(name.p, path.p)) return false;
  // The result is copied out because the path buffer is released on return.
  std::memcpy(found, path.p, std::strlen(path.p) + 1);
  return true;
}

// Opens the clump file and reads the header, the material dictionary and its materials.
VxStream* OpenClumpFile(const char* fileName, VxMaterialDict* dict) {
  char path[vxPATH_MAX];
  if (!fileName || !FindClumpFile(fileName, path)) return nullptr;
  VxStream* s = VxStreamOpen(vxSTREAM_FILENAME, vxSTREAM_READ, path);
  if (!s) return nullptr;
  // The version is compared by its bits, so it must match exactly.
  uint32_t header[2] = {};
  bool ok = VxBioReadChunk(s, vxCHUNK_HEADER, header, nullptr) == 1 &&
            header[0] == vxBIO_FILE_MAGIC && header[1] == VxFloatBits(vxCLUMP_FILE_VERSION);
  ok = ok && VxBioFindChunk(s, vxMATDICT_CHUNK_ID) &&
       VxBioReadChunk(s, vxMATDICT_CHUNK_ID, dict, nullptr) == 1;
  // Stops at the first material that fails. The dictionary's count says how many material chunks
  // to read.
  for (uint32_t i = 0; ok && i < dict->count; ++i) {
    dict->materials[i] = VxMaterialCreate();
    ok = dict->materials[i] &&
         VxBioReadChunk(s, vxMATERIAL_CHUNK_ID, &dict->materials[i], nullptr) == 1;
  }
  // On failure the dictionary and stream are both dealt with here, so callers just return. On
  // success both pass to the caller, with the stream ready for the first entry.
  if (!ok) {
    VxMaterialDictDestroy(dict);
    VxStreamClose(s, nullptr);
    return nullptr;
  }
  return s;
}

int ReadEntry(VxStream* s, VxClumpEntry* e) {
  *e = VxClumpEntry{};
  // The user data comes before its clump in the file, so the animation names are read first. At
  // the end of the file the search fails, and this ends VxClumpLoadAll's loop.
  if (!VxBioFindChunk(s, vxCHUNK_USERDATA) ||
      VxBioReadChunk(s, vxCHUNK_USERDATA, &g.userData, nullptr) != 1)
    return 0;
  VxUserDataGetAnim(&g.userData, e->anim);
  VxUserDataGetStayAnim(&g.userData, e->stayAnim);
  VxUserDataGetSkelAnim(&g.userData, e->skelAnim);
  // One kind is chosen even if several names are present: anim goes before stayAnim, and stayAnim
  // before skelAnim.
  e->animKind = e->anim[0]       ? vxCLUMPANIM_ANIM
                : e->stayAnim[0] ? vxCLUMPANIM_STAY
                : e->skelAnim[0] ? vxCLUMPANIM_SKEL
                                 : vxCLUMPANIM_NONE;
  if (!VxBioFindChunk(s, vxCLUMP_CHUNK_ID) ||
      VxBioReadChunk(s, vxCLUMP_CHUNK_ID, &e->clump, nullptr) != 1)
    return 0;
  return e->clump != nullptr;
}

// The hooks' answers are not looked at, so a clump whose animation fails to load is still
// returned.
void BindAnimation(const VxClumpEntry& e) {
  switch (e.animKind) {
    case vxCLUMPANIM_ANIM:
      if (g.hooks.loadAnimation) g.hooks.loadAnimation(e.anim, e.clump, 1);
      break;
    case vxCLUMPANIM_STAY:
      if (g.hooks.loadAnimation) g.hooks.loadAnimation(e.stayAnim, e.clump, 0);
      break;
    case vxCLUMPANIM_SKEL:
      if (g.hooks.loadSkin) g.hooks.loadSkin(e.skelAnim, e.clump);
      break;
    default:
      break;
  }
}

}  // namespace

// The table is copied, so the caller's need not stay alive. Null clears every hook.
void VxClumpSetRuntimeHooks(const VxClumpRuntimeHooks* hooks) {
  g.hooks = hooks ? *hooks : VxClumpRuntimeHooks{};
}

const VxClumpRuntimeHooks* VxClumpGetRuntimeHooks() { return &g.hooks; }

// Calling it again while open does nothing. The pool comes first, so if it fails no chunk handler
// is left registered.
int VxClumpSystemOpen() {
  if (g.opened) return 1;
  g.pool = VX_MEM_MANAGER_CREATE(sizeof(VxClump), 20, "clump lsit");
  if (!g.pool) return 0;
  VxBioRegisterChunk(vxBIO_SIZE, vxCLUMP_CHUNK_ID, VxClumpChunkSize);
  VxBioRegisterChunk(vxBIO_WRITE, vxCLUMP_CHUNK_ID, VxClumpChunkWrite);
  VxBioRegisterChunk(vxBIO_READ, vxCLUMP_CHUNK_ID, VxClumpChunkRead);
  g.first = nullptr;
  g.opened = true;
  return 1;
}

// Destroy the clumps first: the pool and the list go here without their frames being touched.
int VxClumpSystemClose() {
  if (!g.opened) return 1;
  VxBioUnregisterChunk(vxBIO_SIZE, vxCLUMP_CHUNK_ID, VxClumpChunkSize);
  VxBioUnregisterChunk(vxBIO_WRITE, vxCLUMP_CHUNK_ID, VxClumpChunkWrite);
  VxBioUnregisterChunk(vxBIO_READ, vxCLUMP_CHUNK_ID, VxClumpChunkRead);
  VxMemManagerDestroy(g.pool);
  g.pool = nullptr;
  g.first = nullptr;
  g.opened = false;
  return 1;
}

VxClump* VxClumpCreate() {
  if (!g.opened) return nullptr;
  auto* c = static_cast<VxClump*>(VxMemManagerAllocate(g.pool));
  if (!c) return nullptr;
  // Zeroed before linking, so a new clump has no root, no flags and no animation set.
  std::memset(c, 0, sizeof *c);
  Link(c);
  return c;
}

int VxClumpDestroy(VxClump** clump) {
  if (!clump || !*clump) return 0;
  VxClump* c = *clump;
  // The animation set must be detached first. On refusal the caller's pointer is left alone; on
  // success it is set to null.
  if (c->animationSet) return 0;
  // Listed for the moved-clump update (before or after it ran) or for an inverse refresh:
  // the lists let go of it.
  if ((c->flags & (vxCLUMP_MOVED_LISTED | vxCLUMP_HIERARCHY_UPDATED | vxCLUMP_INVERSE_PENDING)) &&
      g.hooks.unmarkMoved)
    g.hooks.unmarkMoved(c);
  if (VxFrame* root = c->root) {
    // The root's own subtree only: an attached root has siblings that belong to others.
    VxFrameDestroyTree(root->firstChild);
    // The children are gone by now, so the root must not keep a pointer to them when it is
    // destroyed itself.
    root->firstChild = nullptr;
    VxFrameDestroy(&root);
    c->root = nullptr;
  }
  Unlink(c);
  VxMemManagerFree(g.pool, c);
  *clump = nullptr;
  return 1;
}

VxClump* VxClumpGetFirst() { return g.first; }

int VxClumpRender(VxClump* clump) {
  return VxClumpSendMessage(clump, vxFRAMEMSG_RENDER, nullptr, nullptr);
}

int VxClumpForAllFrames(VxClump* clump, int (*callback)(VxFrame* frame, void* a, void* b), void* a,
                        void* b) {
  if (!callback) return 0;
  return Walk(clump, [&](VxFrame* f) { return callback(f, a, b); });
}

// A frame that answers 0 ends the walk, and the frames after it do not get the message. The result
// is 1 when no frame did so.
int VxClumpSendMessage(VxClump* clump, uint32_t message, void* a, void* b) {
  int completed = 1;
  Walk(clump, [&](VxFrame* f) {
    if (VxFrameSendMessage(f, message, a, b)) return int(vxWALK_CONTINUE);
    completed = 0;
    return int(vxWALK_ABORT);
  });
  return completed;
}

VxClump* VxClumpClone(VxClump* source) { return CloneOrCopy(source, vxFRAMEMSG_CLONE_SHARE); }
VxClump* VxClumpCopy(VxClump* source) { return CloneOrCopy(source, vxFRAMEMSG_CLONE_COPY); }

int VxClumpUpdate(VxClump* clump) {
  if (!clump) return 0;
  if (VxFrame* root = clump->root) {
    // The root alone: its siblings in an attachment belong to other clumps.
    VxFrame* sibling = root->nextSibling;
    root->nextSibling = nullptr;
    // World matrices are brought up to date before the frames are asked for their extents.
    UpdateWorld(root, false);
    root->nextSibling = sibling;
  }
  // The first three values are the maximum and the last three the minimum, started the wrong way
  // round so that real extents replace them.
  float box[6] = {-3.4e38f, -3.4e38f, -3.4e38f, 3.4e38f, 3.4e38f, 3.4e38f};
  uint32_t found = 0;
  VxClumpSendMessage(clump, vxFRAMEMSG_ADD_TO_BOX, box, &found);
  // With no extents added, the inverted limits would overflow into an infinite radius; zeros give
  // an empty box at the origin.
  if (!found) std::memset(box, 0, sizeof box);
  VxBoundingVolume& v = clump->bounds;
  v.max = {box[0], box[1], box[2]};
  v.min = {box[3], box[4], box[5]};
  v.centre = {(v.max.x + v.min.x) * 0.5f, (v.max.y + v.min.y) * 0.5f, (v.max.z + v.min.z) * 0.5f};
  VxVector d{v.max.x - v.min.x, v.max.y - v.min.y, v.max.z - v.min.z};
  // Half the box's diagonal. A box from (0, 0, 0) to (2, 4, 4) has a diagonal of 6, so the radius
  // is 3 around (1, 2, 2).
  v.radius = 0.5f * std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
  v.flags = vxBOUNDS_BUILT;
  return 1;
}

// Where several frames match, the first in walk order wins, so a child is found before its parent.
VxFrame* VxClumpFindFrame(VxClump* clump, const char* name) {
  VxFrame* found = nullptr;
  if (!name) return nullptr;
  Walk(clump, [&](VxFrame* f) {
    if (!VxNameCompare(f->name, name)) return int(vxWALK_CONTINUE);
    found = f;
    return int(vxWALK_STOP);
  });
  return found;
}

int VxClumpReplaceFrame(VxClump* clump, const char* frameName, VxClump* other) {
  if (!clump || !frameName || !other || !other->root) return 0;
  char name[vxFRAME_NAME_SIZE];
  VxNameCopy(frameName, name);
  VxFrame* f = VxClumpFindFrame(clump, name);
  // The root cannot be replaced: the clump would lose its tree, and the code below needs a parent
  // within it.
  if (!f || f == clump->root) return 0;
  // Makes f->world current, as the newcomer takes its place from it.
  VxClumpUpdate(clump);
  VxFrame* root = other->root;
  root->model = f->world;
  root->world = f->world;
  // The assignments copied the changed flag along with the matrix, so both flags are set
  // afterwards. With the model's flag clear, UpdateWorld does not recompute the world matrix just
  // given.
  root->world.changed = 1;
  root->model.changed = 0;
  VxFrame* parent = f->parent;
  char parentName[vxFRAME_NAME_SIZE];
  VxNameCopy(parent->name, parentName);
  // The replaced frame's subtree goes with it: left alone, its children would keep a parent
  // that no longer exists.
  VxFrameDestroyTree(f->firstChild);
  f->firstChild = nullptr;
  VxFrameDestroy(&f);
  // Under the parent itself: another frame may share its name up to the "~".
  int attached = g.hooks.attachUnderFrame ? g.hooks.attachUnderFrame(other, clump, parent)
                 : g.hooks.attachToFrame  ? g.hooks.attachToFrame(other, clump, parentName)
                                          : AttachUnder(other, parent);
  // By now the old frame and its subtree are gone, so 0 here does not mean that nothing changed.
  if (!attached) return 0;
  VxClumpUpdate(clump);
  return 1;
}

// ---- chunk 15 ------------------------------------------------------------------------------

int32_t VxClumpChunkSize(void* target, void* object, void*) {
  auto* c = static_cast<VxClump*>(object);
  if (!target || !c || !c->root) return 0;
  uint32_t n;
  // The sibling link is cut during the count, so that the size covers this clump's tree alone.
  VxFrame* sibling = c->root->nextSibling;
  c->root->nextSibling = nullptr;
  int ok = VxBioGetChunkSize(&n, vxFRAME_CHUNK_ID, c->root, nullptr);
  c->root->nextSibling = sibling;
  if (!ok) return 0;
  *static_cast<uint32_t*>(target) = n;
  return 1;
}

int32_t VxClumpChunkWrite(void* target, void* object, void*) {
  auto* c = static_cast<VxClump*>(object);
  if (!target || !c || !c->root) return 0;
  return VxBioWriteChunk(static_cast<VxStream*>(target), vxFRAME_CHUNK_ID, c->root, nullptr);
}

// Reached through the chunk reader once VxClumpSystemOpen has registered it; object is the address
// of a clump pointer. It stays null on failure, and a half-read clump is destroyed.
int32_t VxClumpChunkRead(void* target, void* object, void*) {
  auto** out = static_cast<VxClump**>(object);
  if (!target || !out) return 0;
  *out = nullptr;
  VxClump* c = VxClumpCreate();
  if (!c) return 0;
  if (VxBioReadChunk(static_cast<VxStream*>(target), vxFRAME_CHUNK_ID, &c->root, nullptr) != 1) {
    VxClumpDestroy(&c);
    return 0;
  }
  SetClumpPointers(c);
  *out = c;
  return 1;
}

// ---- the clump file ------------------------------------------------------------------------

VxClump* VxClumpLoad(const char* fileName) {
  VxMaterialDict dict;
  VxMaterialDictInit(&dict);
  VxStream* s = OpenClumpFile(fileName, &dict);
  if (!s) return nullptr;
  VxClumpEntry e;
  // Takes the first entry of the file; VxClumpLoadAll reads further ones.
  int ok = ReadEntry(s, &e);
  VxMaterialDictDestroy(&dict);
  VxStreamClose(s, nullptr);
  if (!ok) {
    if (e.clump) VxClumpDestroy(&e.clump);
    return nullptr;
  }
  // By now the clump stream is closed and its read buffer is off the temporary stack.
  BindAnimation(e);
  return e.clump;
}

int VxClumpLoadAll(const char* fileName, VxClump** clumps, uint32_t* count) {
  if (!clumps || !count) return 0;
  // On entry count is the number wanted, for which clumps must have room; on return it is the
  // number read.
  uint32_t want = *count;
  if (want > vxCLUMP_LOAD_MAX) {
    // The entries are held in a fixed array, so a larger request is cut down and reported.
    VxErrorReport("Clump load: %u clumps asked for, %u read at most", want, vxCLUMP_LOAD_MAX);
    want = vxCLUMP_LOAD_MAX;
  }
  *count = 0;
  VxMaterialDict dict;
  VxMaterialDictInit(&dict);
  VxStream* s = OpenClumpFile(fileName, &dict);
  if (!s) {
    VxErrorReport("Unable to open clump stream");
    return 0;
  }
  VxClumpEntry entries[vxCLUMP_LOAD_MAX];
  uint32_t n = 0;
  while (n < want) {
    VxClumpEntry& e = entries[n];
    // A failed entry ends the loading but not the call: with 5 wanted and 3 readable, count is 3
    // and the answer is 1. Whatever the failed entry had built is destroyed.
    if (!ReadEntry(s, &e)) {
      if (e.clump) VxClumpDestroy(&e.clump);
      break;
    }
    clumps[n++] = e.clump;
  }
  VxMaterialDictDestroy(&dict);
  VxStreamClose(s, nullptr);
  // Bound after the whole file is read, which is why the entries with their animation names are
  // kept until here.
  for (uint32_t i = 0; i < n; ++i) BindAnimation(entries[i]);
  *count = n;
  return 1;
}
