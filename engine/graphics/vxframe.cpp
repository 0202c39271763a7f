/*
 * Keeps the registry of frame kinds and does the tree work (create, destroy, link, clone, save,
 * load), leaving kind-specific parts to the kind's handler through messages. VxFrameSystemOpen
 * must come first: it fills the registry that VxFrameCreate searches and registers the chunk
 * callbacks. A new frame is allocated by its handler, then gets its common header here and keeps
 * the handler pointer, so later messages need no lookup. Saving and loading recurse through the
 * chunk system: the chunk-14 callbacks ask it to process each child, and it calls them again.
 */
#include "engine/graphics/vxframe.h"

#include "engine/graphics/vxlight.h"

#include <cstring>

#include "engine/core/vxbio.h"
#include "engine/core/vxbytes.h"
#include "engine/core/vxcommon.h"
#include "engine/core/vxlist.h"
#include "engine/core/vxmem.h"
#include "engine/graphics/vxclump.h"

namespace {

struct KindEntry {
  uint32_t id;
  VxFrameHandler handler;
};

// Closing the system leaves the hooks and the renderer in place, so they may be installed before
// opening and last through a close and reopen.
struct FrameState {
  bool opened = false;
  VxList* kinds = nullptr;
  VxFrameRuntimeHooks hooks{};
  VxFrameGeometryRenderer renderer = nullptr;
  uint32_t readDepth = 0;  // nesting of chunk-14 reads in progress
};
FrameState g;

struct BaseKind {
  bool opened = false;
  VxMemManager* pool = nullptr;
} g_base;

// These entries take the first five list positions, so the first kind registered at run time gets
// id 5 + 100 = 105.
const struct {
  uint32_t id;
  VxFrameHandler handler;
} kBuiltIn[] = {
    {vxFRAME_KIND_BASE, VxBaseFrameHandler},     {vxFRAME_KIND_GEOMETRY, VxGeometryFrameHandler},
    {vxFRAME_KIND_LIGHT, VxLightFrameHandler},   {vxFRAME_KIND_CAMERA, VxCameraFrameHandler},
    {vxFRAME_KIND_SPLINE, VxSplineFrameHandler},
};

const struct {
  uint32_t id;
  VxBioFunction size, write, read;
} kChunks[] = {
    {vxFRAME_CHUNK_ID, VxFrameChunkSize, VxFrameChunkWrite, VxFrameChunkRead},
    {vxFRAME_NAME_CHUNK_ID, VxFrameNameChunkSize, VxFrameNameChunkWrite, VxFrameNameChunkRead},
};

// Returns null while the registry is closed, which is what makes VxFrameCreate fail cleanly before
// opening.
KindEntry* FindKind(uint32_t id) {
  if (!g.kinds) return nullptr;
  for (uint32_t i = 0; i < VxListGetCount(g.kinds); ++i) {
    auto* e = static_cast<KindEntry*>(VxListGet(g.kinds, i));
    if (e->id == id) return e;
  }
  return nullptr;
}

// Returns -1 when the list cannot grow, 0 when the kind's own open fails and 1 on success. With 0
// the entry stays in the list: VxFrameSystemOpen accepts that, so one kind that cannot open does
// not stop the others.
int AddKind(uint32_t id, VxFrameHandler handler) {
  auto* e = static_cast<KindEntry*>(VxListAdd(g.kinds));
  if (!e) return -1;
  e->id = id;
  e->handler = handler;
  return handler(nullptr, vxFRAMEMSG_OPEN, nullptr, nullptr) ? 1 : 0;
}

// Runs before the destroy message, because the hook is given the frame and the handler may free
// it.
void ReleaseAnimation(VxFrame* f) {
  if ((f->animController || f->animSources) && g.hooks.animFrameRelease)
    g.hooks.animFrameRelease(f);
}

// Message 3 to the frame, its following siblings and all their descendants, deepest first.
void DestroyChain(VxFrame* f) {
  while (f) {
    // Read before the destroy message, after which the frame's memory may be gone. Siblings are
    // handled by this loop, so the recursion is only as deep as the tree.
    VxFrame* next = f->nextSibling;
    if (f->firstChild) DestroyChain(f->firstChild);
    ReleaseAnimation(f);
    f->handler(f, vxFRAMEMSG_DESTROY, nullptr, nullptr);
    f = next;
  }
}

// Packs the four header bytes with the kind lowest: kind 2, state flags 2 and kind flags 1 give
// 0x01020002. ReadFrame takes the kind from the low byte.
uint32_t HeaderWord(const VxFrame* f) {
  return uint32_t(f->kind) | uint32_t(f->spareFlags) << 8 | uint32_t(f->stateFlags) << 16 |
         uint32_t(f->kindFlags) << 24;
}

int32_t ReadFrame(VxStream* s, VxFrame** out);

}  // namespace

void VxFrameSetRuntimeHooks(const VxFrameRuntimeHooks* hooks) {
  // The record is copied, so the caller need not keep its own.
  g.hooks = hooks ? *hooks : VxFrameRuntimeHooks{};
}

void VxFrameSetGeometryRenderer(VxFrameGeometryRenderer renderer) { g.renderer = renderer; }

// Opening twice is harmless: the second call succeeds without registering anything again.
int VxFrameSystemOpen() {
  if (g.opened) return 1;
  VxListDesc d{};
  d.elementSize = sizeof(KindEntry);
  g.kinds = VxListCreate(&d);
  if (!g.kinds) return 0;
  for (const auto& k : kBuiltIn) {
    if (AddKind(k.id, k.handler) < 0) {
      VxListDestroy(&g.kinds);
      return 0;
    }
  }
  for (const auto& c : kChunks) {
    VxBioRegisterChunk(vxBIO_SIZE, c.id, c.size);
    VxBioRegisterChunk(vxBIO_WRITE, c.id, c.write);
    VxBioRegisterChunk(vxBIO_READ, c.id, c.read);
  }
  g.readDepth = 0;
  g.opened = true;
  return 1;
}

int VxFrameSystemClose() {
  if (!g.opened) return 1;
  // Kinds are closed while the list still exists, in the order they were added. The base kind
  // gives up its pool here, so its frames must be destroyed before this call.
  for (uint32_t i = 0; i < VxListGetCount(g.kinds); ++i) {
    auto* e = static_cast<KindEntry*>(VxListGet(g.kinds, i));
    e->handler(nullptr, vxFRAMEMSG_CLOSE, nullptr, nullptr);
  }
  VxListDestroy(&g.kinds);
  for (const auto& c : kChunks) {
    VxBioUnregisterChunk(vxBIO_SIZE, c.id, c.size);
    VxBioUnregisterChunk(vxBIO_WRITE, c.id, c.write);
    VxBioUnregisterChunk(vxBIO_READ, c.id, c.read);
  }
  g.opened = false;
  return 1;
}

int VxFrameSystemIsOpen() { return g.opened ? 1 : 0; }

int VxFrameRegisterType(uint32_t* kindId, VxFrameHandler handler) {
  if (!g.opened || !handler) return 0;
  // The count includes entries whose open failed, so an id is not given out twice. With 155
  // entries the id is 255, the last that fits; the next one is refused.
  uint32_t id = VxListGetCount(g.kinds) + vxFRAME_RUNTIME_KIND_BASE;
  // The kind id is a byte of the frame header.
  if (id > 255) {
    VxErrorReport("Frame kind registry is full");
    return 0;
  }
  if (AddKind(id, handler) != 1) return 0;
  if (kindId) *kindId = id;
  return 1;
}

VxFrame* VxFrameCreate(uint32_t kindId, void* a, void* b) {
  KindEntry* e = FindKind(kindId);
  if (!e) return nullptr;
  // The handler must return a record that begins with a VxFrame. The fields below are written
  // after it returns, so values it puts there are lost. The name is not set here; the base handler
  // clears it with the rest of its record.
  auto* f = reinterpret_cast<VxFrame*>(e->handler(nullptr, vxFRAMEMSG_CREATE, a, b));
  if (!f) return nullptr;
  f->kind = uint8_t(kindId);
  f->spareFlags = f->stateFlags = f->kindFlags = 0;
  VxMatrixSetIdentity(&f->world);
  VxMatrixSetIdentity(&f->model);
  f->animSources = f->animController = nullptr;
  f->clump = nullptr;
  f->firstChild = f->nextSibling = f->parent = nullptr;
  f->handler = e->handler;
  return f;
}

int VxFrameDestroy(VxFrame** frame) {
  if (!frame || !*frame) return 0;
  VxFrame* f = *frame;
  if (VxFrame* p = f->parent) {
    // Walks the links rather than the frames, so removing the first child needs no special case. A
    // frame that has a parent but is not in its list, such as a fresh clone, is simply not found
    // and is destroyed all the same.
    for (VxFrame** link = &p->firstChild; *link; link = &(*link)->nextSibling) {
      if (*link == f) {
        *link = f->nextSibling;
        break;
      }
    }
  }
  ReleaseAnimation(f);
  int r = f->handler(f, vxFRAMEMSG_DESTROY, nullptr, nullptr) ? 1 : 0;
  *frame = nullptr;
  return r;
}

// Unlike VxFrameDestroy, this neither unlinks the frame from its parent nor clears the caller's
// pointer; the caller must do both where they matter.
int VxFrameDestroyTree(VxFrame* frame) {
  DestroyChain(frame);
  return 1;
}

// Appends at the end, so children keep the order in which they were added. The child must not
// still be in another parent's list, as it is not removed from there, and its own following
// siblings are cut off. Only the child takes the parent's clump; its descendants keep theirs.
int VxFrameAddChild(VxFrame* parent, VxFrame* child) {
  if (!parent || !child) return 0;
  VxFrame** link = &parent->firstChild;
  while (*link) link = &(*link)->nextSibling;
  *link = child;
  child->nextSibling = nullptr;
  child->parent = parent;
  child->clump = parent->clump;
  return 1;
}

intptr_t VxFrameSendMessage(VxFrame* frame, uint32_t message, void* a, void* b) {
  if (!frame || !frame->handler) return 0;
  return frame->handler(frame, message, a, b);
}

// Copies the sibling chain in a loop and the children by recursion. The new top frames point to
// the parent, but the parent's child list is not changed, so the caller links them. The copies
// have no clump yet.
VxFrame* VxFrameClone(VxFrame* source, VxFrame* parent, uint32_t message) {
  VxFrame* first = nullptr;
  VxFrame** link = &first;
  for (VxFrame* s = source; s; s = s->nextSibling) {
    // Created without arguments, so a kind that can be cloned must accept null for both in its
    // create message.
    VxFrame* f = VxFrameCreate(s->kind, nullptr, nullptr);
    if (!f) {
      DestroyChain(first);
      return nullptr;
    }
    f->parent = parent;
    *link = f;
    // The copy is already in the chain before its children and kind data are made, so on a later
    // failure DestroyChain(first) also frees the half-made frame.
    link = &f->nextSibling;
    if (s->firstChild) {
      // A failed inner call has freed its own chain and returned null, so nothing is freed twice
      // below.
      f->firstChild = VxFrameClone(s->firstChild, f, message);
      if (!f->firstChild) {
        DestroyChain(first);
        return nullptr;
      }
    }
    f->kind = s->kind;
    f->spareFlags = s->spareFlags;
    f->stateFlags = s->stateFlags;
    f->kindFlags = s->kindFlags;
    f->model = s->model;
    // The world matrix is still identity from creation; the mark shows that the model matrix is
    // new.
    f->model.changed = 1;
    std::memcpy(f->name, s->name, sizeof f->name);
    if (g.hooks.animFrameCopy && !g.hooks.animFrameCopy(s, f))
      VxErrorReport("Can't clone animation in frame");
    // The message goes to the source's handler with the copy as its argument, after the common
    // fields are filled in.
    if (!s->handler(s, message, f, nullptr)) {
      VxErrorReport("Can't clone specific frame data");
      DestroyChain(first);
      return nullptr;
    }
  }
  return first;
}

int VxFrameSetPosition(VxFrame* frame, const VxVector* position) {
  if (!frame || !position) return 0;
  for (VxMatrix* m : {&frame->model, &frame->world}) {
    m->pos = *position;
    // Cleared whatever the position is, even for (0, 0, 0); the flag must not stay set over a
    // position that is not zero.
    m->flags &= uint8_t(~vxMATRIX_POSITION_ZERO);
    m->changed = 1;
  }
  return 1;
}

int VxFrameInvalidate(VxFrame* frame) {
  if (!frame) return 0;
  // Only this frame is marked, not its descendants; the clumps above are marked below.
  frame->stateFlags |= vxFRAMESTATE_MOVED;
  // Up the attachment chain: a clump whose root has a parent belongs under that parent's clump.
  // Bounded, so that a cycle made by mistake cannot hang.
  VxClump* c = frame->clump;
  for (int guard = 0; c && guard < 1024; ++guard) {
    c->flags |= vxCLUMP_CHANGED;
    // If clump A's root hangs under a frame of clump B, A is marked first and then B. The walk
    // ends at a clump whose root has no parent.
    VxFrame* up = c->root ? c->root->parent : nullptr;
    c = up ? up->clump : nullptr;
  }
  return 1;
}

int VxFrameSetName(VxFrame* frame, const char* name) {
  if (!frame || !name) return 0;
  size_t n = std::strlen(name);
  // A name of 31 characters passes and fills the buffer with its terminator; one of 32 is refused.
  // VxNameCopy cuts such a name instead.
  if (n >= vxFRAME_NAME_SIZE) {
    VxErrorReport("Frame name \"%.40s\" is longer than %u characters", name, vxFRAME_NAME_SIZE - 1);
    return 0;
  }
  std::memcpy(frame->name, name, n + 1);
  return 1;
}

int VxNameCompare(const char* a, const char* b) {
  if (!a || !b) return 0;
  // Two empty names are equal, and an empty name differs from any other.
  if (!a[0] || !b[0]) return a[0] == b[0];
  if (a[0] != b[0]) return 0;
  // Starts at the second character, so a leading "~" counts as an ordinary character. For box~2
  // and box both names end at index 3 and match; for box~2 and boxes only the first ends there, so
  // they differ.
  size_t i = 1;
  for (;; ++i) {
    bool endA = !a[i] || a[i] == '~';
    bool endB = !b[i] || b[i] == '~';
    if (endA || endB) return endA && endB;
    if (a[i] != b[i]) return 0;
  }
}

int VxFrameCompareName(const VxFrame* frame, const char* name) {
  return frame ? VxNameCompare(frame->name, name) : 0;
}

int VxNameCopy(const char* name, char* buffer) {
  if (!name || !buffer) return 0;
  // Reads at most 31 characters, so the source may be longer or unterminated; the copy is
  // terminated in every case.
  size_t n = strnlen(name, vxFRAME_NAME_SIZE - 1);
  std::memcpy(buffer, name, n);
  buffer[n] = 0;
  return 1;
}

int VxNameGet(const char* name, char* buffer) { return VxNameCopy(name, buffer); }

// ---- chunk 22 ------------------------------------------------------------------------------

int32_t VxFrameNameChunkSize(void* target, void* object, void*) {
  if (!target || !object) return 0;
  uint32_t size;
  if (!VxBioGetChunkSize(&size, vxCHUNK_STRING, object, nullptr)) return 0;
  *static_cast<uint32_t*>(target) = size;
  return 1;
}

int32_t VxFrameNameChunkWrite(void* target, void* object, void*) {
  if (!target || !object) return 0;
  return VxBioWriteChunk(static_cast<VxStream*>(target), vxCHUNK_STRING, object, nullptr);
}

// Names longer than 31 characters are cut.
int32_t VxFrameNameChunkRead(void* target, void* object, void*) {
  if (!target || !object) return 0;
  // Tells the string reader the size of the name buffer, so a long name in a file cannot run past
  // it.
  uint32_t cap = vxFRAME_NAME_SIZE;
  return VxBioReadChunk(static_cast<VxStream*>(target), vxCHUNK_STRING, object, &cap) == 1;
}

// ---- chunk 14 ------------------------------------------------------------------------------

int32_t VxFrameChunkSize(void* target, void* object, void*) {
  auto* f = static_cast<VxFrame*>(object);
  if (!target || !f) return 0;
  // The header word and the child count, 4 bytes each. The sum is kept in 64 bits so that a huge
  // tree is refused at the end instead of wrapping to a small size.
  uint64_t size = 8;
  uint32_t n;
  if (!VxBioGetChunkSize(&n, vxFRAME_NAME_CHUNK_ID, f->name, nullptr)) return 0;
  size += n;
  if (!VxBioGetChunkSize(&n, vxCHUNK_MATRIX, &f->model, nullptr)) return 0;
  size += n;
  // Starts at zero because a kind without stream data, such as the base kind, answers 1 and leaves
  // it untouched.
  uint32_t kindSize = 0;
  if (!f->handler(f, vxFRAMEMSG_STREAM_SIZE, &kindSize, nullptr)) return 0;
  size += kindSize;
  for (VxFrame* c = f->firstChild; c; c = c->nextSibling) {
    if (!VxBioGetChunkSize(&n, vxFRAME_CHUNK_ID, c, nullptr)) return 0;
    size += n;
  }
  if (size > 0xFFFFFFF0u) return 0;
  *static_cast<uint32_t*>(target) = uint32_t(size);
  return 1;
}

// Writes the header word, name, child count, model matrix, kind data and then the children.
// ReadFrame reads in this order and VxFrameChunkSize adds up the same parts, so all three must
// change together.
int32_t VxFrameChunkWrite(void* target, void* object, void*) {
  auto* s = static_cast<VxStream*>(target);
  auto* f = static_cast<VxFrame*>(object);
  if (!s || !f) return 0;
  uint32_t count = 0;
  for (VxFrame* c = f->firstChild; c; c = c->nextSibling) ++count;
  if (!VxStreamWriteU32(s, HeaderWord(f)) ||
      !VxBioWriteChunk(s, vxFRAME_NAME_CHUNK_ID, f->name, nullptr) || !VxStreamWriteU32(s, count) ||
      !VxBioWriteChunk(s, vxCHUNK_MATRIX, &f->model, nullptr) ||
      !f->handler(f, vxFRAMEMSG_STREAM_WRITE, s, nullptr))
    return 0;
  for (VxFrame* c = f->firstChild; c; c = c->nextSibling)
    if (!VxBioWriteChunk(s, vxFRAME_CHUNK_ID, c, nullptr)) return 0;
  return 1;
}

int32_t VxFrameChunkRead(void* target, void* object, void*) {
  auto* s = static_cast<VxStream*>(target);
  auto** out = static_cast<VxFrame**>(object);
  if (!s || !out) return 0;
  *out = nullptr;
  // Each nested frame chunk comes back through this function, so the counter is the current depth.
  // Level 64 is read and level 65 is refused, which keeps a damaged file from exhausting the
  // stack.
  if (g.readDepth >= vxFRAME_MAX_DEPTH) {
    VxErrorReport("Frame chunk: the tree is deeper than %u frames", vxFRAME_MAX_DEPTH);
    return 0;
  }
  ++g.readDepth;
  int32_t r = ReadFrame(s, out);
  // Lowered on failure too; otherwise later reads would start at a false depth.
  --g.readDepth;
  return r;
}

namespace {

// On failure nothing is freed here: the caller gets the partly read frame through out and must
// destroy it.
int32_t ReadFrame(VxStream* s, VxFrame** out) {
  uint32_t word, count;
  if (!VxBioReadLong(s, &word)) return 0;
  VxFrame* f = VxFrameCreate(word & 0xFF, nullptr, nullptr);
  if (!f) {
    VxErrorReport("Frame chunk: unknown frame kind %u", word & 0xFF);
    return 0;
  }
  *out = f;
  if (!VxBioReadChunk(s, vxFRAME_NAME_CHUNK_ID, f->name, nullptr) || !VxBioReadLong(s, &count))
    return 0;
  // Checked before the loop, so a damaged count is refused before a child is read.
  if (count > vxFRAME_MAX_CHILDREN) {
    VxErrorReport("Frame chunk: %u children", count);
    return 0;
  }
  if (!VxBioReadChunk(s, vxCHUNK_MATRIX, &f->model, nullptr)) return 0;
  f->model.changed = 1;
  if (f->handler(f, vxFRAMEMSG_STREAM_READ, s, nullptr) != 1) return 0;
  VxFrame** link = &f->firstChild;
  for (uint32_t i = 0; i < count; ++i) {
    VxFrame* child = nullptr;
    int32_t r = VxBioReadChunk(s, vxFRAME_CHUNK_ID, &child, nullptr);
    // A child whose read failed is linked as well, so the partial tree stays whole and one
    // VxFrameDestroyTree on the top frame frees it.
    if (child) {
      child->parent = f;
      *link = child;
      link = &child->nextSibling;
    }
    if (r != 1) return 0;
  }
  return 1;
}

}  // namespace

// ---- base kind -----------------------------------------------------------------------------

intptr_t VxBaseFrameHandler(VxFrame* frame, uint32_t message, void*, void*) {
  switch (message) {
    case vxFRAMEMSG_OPEN:
      // A repeated open keeps the existing pool and the frames in it.
      if (!g_base.opened) {
        g_base.pool = VX_MEM_MANAGER_CREATE(sizeof(VxBaseFrame), 20, "Base frames list");
        if (!g_base.pool) return 0;
        g_base.opened = true;
      }
      return 1;
    case vxFRAMEMSG_CLOSE:
      if (g_base.opened) {
        VxMemManagerDestroy(g_base.pool);
        g_base.pool = nullptr;
        g_base.opened = false;
      }
      return 1;
    case vxFRAMEMSG_CREATE: {
      if (!g_base.opened) return 0;
      auto* f = static_cast<VxBaseFrame*>(VxMemManagerAllocate(g_base.pool));
      if (!f) return 0;
      // Clears the name and the tree links, which a reused pool slot could still hold from an
      // earlier frame.
      std::memset(f, 0, sizeof *f);
      return reinterpret_cast<intptr_t>(f);
    }
    case vxFRAMEMSG_DESTROY:
      return frame && g_base.opened ? VxMemManagerFree(g_base.pool, frame) : 0;
    // Messages that need no work for a plain frame count as success, so cloning, saving and
    // loading go on.
    default:
      return 1;
  }
}

// ---- geometry-kind glue shared with vxgframe.cpp -------------------------------------------

int VxFrameRenderGeometry(VxGeometry* geometry, const VxMatrix* world) {
  return g.renderer ? g.renderer(geometry, world) : 1;
}
