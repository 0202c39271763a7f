#include "engine/runtime/anim/vxanim.h"

#include <strings.h>

#include <cmath>
#include <cstring>
#include <initializer_list>

#include "engine/core/vxbio.h"
#include "engine/core/vxbytes.h"
#include "engine/core/vxcommon.h"
#include "engine/core/vxmem.h"
#include "engine/core/vxpath.h"
#include "engine/core/vxstream.h"
#include "engine/core/vxstring.h"
#include "engine/core/vxtable.h"
#include "engine/core/vxtimer.h"
#include "engine/runtime/anim/vxanimctl.h"
#include "engine/runtime/anim/vxskin.h"
#include "engine/runtime/objects/vxworldobj.h"

namespace {

// A chunk 21 payload larger than this is refused before anything is allocated.
constexpr uint32_t kMaxTracksPayload = 64u << 20;

struct AnimState {
  bool opened = false;
  uint32_t setType = 0;
  VxClumpRuntimeHooks clumpHooks{};  // what was installed before the open
};
AnimState g;

// ---- little-endian fields ------------------------------------------------------------------

// Exactly size bytes (a memory stream answers a short read with success).
bool ReadExact(VxStream* s, void* buffer, uint32_t size) {
  if (!size) return true;
  int64_t left = VxStreamBytesLeft(s);
  if (left >= 0 && uint64_t(left) < size) return false;
  return VxStreamRead(s, buffer, size) == 1;
}

bool WriteWords(VxStream* s, const uint32_t* words, uint32_t n) {
  uint8_t b[64];
  while (n) {
    uint32_t k = n < 16 ? n : 16;
    for (uint32_t i = 0; i < k; ++i) VxStoreU32(b + 4 * i, words[i]);
    if (!VxStreamWrite(s, b, 4 * k)) return false;
    words += k;
    n -= k;
  }
  return true;
}

uint32_t Bits(float f) {
  uint32_t w;
  std::memcpy(&w, &f, 4);
  return w;
}

// ---- chunk 21 payload, parsed from its bytes -----------------------------------------------

struct Cursor {
  const uint8_t* p;
  uint32_t left;
  bool Take(uint32_t n, const uint8_t** out) {
    if (left < n) return false;
    *out = p;
    p += n;
    left -= n;
    return true;
  }
  bool U32(uint32_t* v) {
    const uint8_t* b;
    if (!Take(4, &b)) return false;
    *v = VxLoadU32(b);
    return true;
  }
  bool F32(float* v) {
    const uint8_t* b;
    if (!Take(4, &b)) return false;
    *v = VxLoadF32(b);
    return true;
  }
  // A nested chunk of the id; its payload.
  bool Chunk(uint32_t id, Cursor* payload) {
    uint32_t got, size;
    if (!U32(&got) || !U32(&size) || got != id || size < vxBIO_HEADER_SIZE) return false;
    const uint8_t* b;
    if (!Take(size - vxBIO_HEADER_SIZE, &b)) return false;
    *payload = Cursor{b, size - vxBIO_HEADER_SIZE};
    return true;
  }
};

// A value that is not a finite number would pose the frame, and all that hangs below it, at
// NaN: the record is refused as damage.
bool Finite(std::initializer_list<float> values, const char* what) {
  for (float f : values)
    if (!std::isfinite(f)) {
      VxErrorReport("Anim: a %s value is not a finite number", what);
      return false;
    }
  return true;
}

bool ReadVector(Cursor& c, VxVector* v, const char* what) {
  return c.F32(&v->x) && c.F32(&v->y) && c.F32(&v->z) && Finite({v->x, v->y, v->z}, what);
}

bool ReadQuat(Cursor& c, VxQuat* q) {
  Cursor raw{};
  return c.Chunk(vxCHUNK_RAW16, &raw) && raw.F32(&q->x) && raw.F32(&q->y) && raw.F32(&q->z) &&
         raw.F32(&q->w) && Finite({q->x, q->y, q->z, q->w}, "rotation");
}

template <typename Track>
bool ReadTrackHead(Cursor& c, Track* t, uint32_t keyBytes, const char* what) {
  if (!c.U32(&t->start) || !c.U32(&t->duration) || !c.U32(&t->keyCount) || !c.F32(&t->keysPerMs))
    return false;
  // The rate is read only between two keys of a track that lasts.
  if (t->keyCount > 1 && t->duration && !Finite({t->keysPerMs}, what)) return false;
  // Every key takes keyBytes of what is left of the chunk: a count beyond that is damage.
  if (t->keyCount > c.left / keyBytes) {
    VxErrorReport("Anim: %s key count %u exceeds its chunk", what, t->keyCount);
    return false;
  }
  return true;
}

template <typename Key>
Key* AllocKeys(uint32_t count, const char* description) {
  if (!count) return nullptr;
  return static_cast<Key*>(VX_MEM_ALLOCATE(uint32_t(count * sizeof(Key)), description));
}

bool ParseTracks(Cursor& c, VxAnimSequenceSource* r) {
  Cursor name{};
  if (!c.Chunk(vxCHUNK_STRING, &name)) return false;
  uint32_t length, encoding;
  if (!name.U32(&length) || !name.U32(&encoding)) return false;
  if (encoding == vxBIO_TEXT_8BIT) {
    const uint8_t* text;
    uint32_t n = length < name.left ? length : name.left;
    if (!name.Take(n, &text)) return false;
    uint32_t k = 0;
    while (k < n && k < vxFRAME_NAME_SIZE - 1 && text[k]) {
      r->name[k] = char(text[k]);
      ++k;
    }
    r->name[k] = 0;
  } else if (encoding == vxBIO_TEXT_UTF16) {
    // Frame names are 8-bit; units above 255 cannot name one.
    uint32_t k = 0;
    for (uint32_t i = 0; i < length && name.left >= 2 && k < vxFRAME_NAME_SIZE - 1; ++i) {
      const uint8_t* u;
      name.Take(2, &u);
      uint32_t unit = VxLoadU16(u);
      if (!unit) break;
      r->name[k++] = unit < 256 ? char(unit) : '?';
    }
    r->name[k] = 0;
  } else {
    return false;
  }

  if (!ReadTrackHead(c, &r->position, 12, "position")) return false;
  r->position.keys = AllocKeys<VxVector>(r->position.keyCount, "anim seq positions");
  if (r->position.keyCount && !r->position.keys) return false;
  for (uint32_t i = 0; i < r->position.keyCount; ++i)
    if (!ReadVector(c, &r->position.keys[i], "position")) return false;
  if (!ReadVector(c, &r->position.standard, "position")) return false;

  if (!ReadTrackHead(c, &r->rotation, 24, "rotation")) return false;
  r->rotation.keys = AllocKeys<VxQuat>(r->rotation.keyCount, "anim seq rotations");
  if (r->rotation.keyCount && !r->rotation.keys) return false;
  for (uint32_t i = 0; i < r->rotation.keyCount; ++i)
    if (!ReadQuat(c, &r->rotation.keys[i])) return false;
  VxQuat& d = r->rotation.standard;
  if (!ReadQuat(c, &d)) return false;
  for (float* f : {&d.x, &d.y, &d.z, &d.w})
    if (*f < 1e-7f && *f > -1e-7f) *f = 0.0f;

  if (!ReadTrackHead(c, &r->scale, 12, "scale")) return false;
  r->scale.keys = AllocKeys<VxVector>(r->scale.keyCount, "anim seq scale");
  if (r->scale.keyCount && !r->scale.keys) return false;
  for (uint32_t i = 0; i < r->scale.keyCount; ++i)
    if (!ReadVector(c, &r->scale.keys[i], "scale")) return false;
  return ReadVector(c, &r->scale.standard, "scale");
}

// ---- sets and tables -----------------------------------------------------------------------

VxAnimSet* SetOf(VxClump* c) { return c ? static_cast<VxAnimSet*>(c->animationSet) : nullptr; }

template <typename Visit>
void ForOwnFrames(VxClump* clump, Visit visit) {
  struct Ctx {
    VxClump* clump;
    Visit* visit;
  } ctx{clump, &visit};
  VxClumpForAllFrames(
      clump,
      [](VxFrame* f, void* a, void*) {
        auto* x = static_cast<Ctx*>(a);
        if (f->clump == x->clump) (*x->visit)(f);
        return int(vxWALK_CONTINUE);
      },
      &ctx, nullptr);
}

VxAnimSourceTable* SourcesOf(const VxFrame* f) {
  return static_cast<VxAnimSourceTable*>(f->animSources);
}

VxAnimSourceTable* NewSourceTable(uint32_t n) {
  uint64_t bytes = sizeof(VxAnimSourceTable) + uint64_t(n) * sizeof(VxAnimSequenceSource*) +
                   uint64_t(n) * sizeof(VxAnimSequenceSource);
  auto* t = static_cast<VxAnimSourceTable*>(
      VX_MEM_ALLOCATE(uint32_t(bytes), "Anim: sequence sources holder info + seq sources"));
  if (!t) return nullptr;
  std::memset(t, 0, size_t(bytes));
  t->refCount = 1;
  t->count = n;
  return t;
}

// Where record k of the table lives.
VxAnimSequenceSource* SlotOf(VxAnimSourceTable* t, uint32_t k) {
  auto* records = reinterpret_cast<VxAnimSequenceSource*>(
      reinterpret_cast<uint8_t*>(t) + sizeof(VxAnimSourceTable) +
      size_t(t->count) * sizeof(VxAnimSequenceSource*));
  return records + k;
}

void FreeSourceTable(VxAnimSourceTable* t) {
  for (uint32_t k = 0; k < t->count; ++k)
    if (t->records[k]) VxAnRecordFree(t->records[k]);
  VxMemFree(t);
}

void DropRecord(VxAnimSourceTable* t, uint32_t k) {
  if (k < t->count && t->records[k]) {
    VxAnRecordFree(t->records[k]);
    t->records[k] = nullptr;
  }
}

bool Empty(const VxAnimSourceTable* t) {
  for (uint32_t k = 0; k < t->count; ++k)
    if (t->records[k]) return false;
  return true;
}

VxAnimSequenceTable* NewSequenceTable(uint32_t n) {
  uint64_t bytes = sizeof(VxAnimSequenceTable) + uint64_t(n) * sizeof(VxAnimSequenceTop);
  auto* t = static_cast<VxAnimSequenceTable*>(
      VX_MEM_ALLOCATE(uint32_t(bytes), "Anim: sequence tops holder info + seq tops"));
  if (!t) return nullptr;
  std::memset(t, 0, size_t(bytes));
  t->refCount = 1;
  t->capacity = n;
  return t;
}

void CopyPlayingState(VxAnimSet* to, const VxAnimSet* from) {
  to->root = from->root;
  to->sequenceCount = from->sequenceCount;
  to->table = from->table;
  if (to->table) ++to->table->refCount;
  to->startTime = from->startTime;
  to->flags = from->flags;
  to->current = from->current;
  to->seconds = from->seconds;
  to->ms = from->ms;
  to->next = from->next;
  to->once = from->once;
  to->blendCount = from->blendCount;
  std::memcpy(to->blend, from->blend, sizeof to->blend);
  to->blendSignature = from->blendSignature;
}

void TakeOffLists(VxClump* clump) {
  ForOwnFrames(clump, [](VxFrame* f) {
    if (f->animController) VxObjectRemoveFromUpdateList(static_cast<VxObject*>(f->animController));
  });
  struct Walk {
    static void Off(VxAnimSet* s) {
      for (; s; s = s->nextSibling) {
        VxObjectRemoveFromUpdateList(&s->header);
        Off(s->firstChild);
      }
    }
  };
  if (VxAnimSet* set = SetOf(clump)) {
    VxObjectRemoveFromUpdateList(&set->header);
    Walk::Off(set->firstChild);
  }
}

// The clump's own animation: controllers, source tables and its set tree.
void ReleaseOwn(VxClump* clump) {
  if (!SetOf(clump)) return;
  TakeOffLists(clump);
  ForOwnFrames(clump, [](VxFrame* f) { VxAnSetFrameRelease(f); });
  VxAnSetDestroyTree(SetOf(clump));
  clump->animationSet = nullptr;
}

void ReleaseAttachedBelow(VxClump* clump, int depth) {
  if (depth > 64) return;
  VxClumpForAllFrames(
      clump,
      [](VxFrame* f, void* a, void* d) {
        auto* self = static_cast<VxClump*>(a);
        VxClump* other = f->clump;
        if (other && other != self && other->root == f) {
          ReleaseAttachedBelow(other, int(reinterpret_cast<intptr_t>(d)) + 1);
          ReleaseOwn(other);
        }
        return int(vxWALK_CONTINUE);
      },
      clump, reinterpret_cast<void*>(intptr_t(depth)));
}

// Inserts the "DetRoot" frame above the clump's root unless it is one already.
bool InsertDetRoot(VxClump* clump, int32_t keep) {
  VxFrame* old = clump->root;
  if (VxAnIsDetRoot(old)) return true;
  VxFrame* det = VxFrameCreate(vxFRAME_KIND_BASE, nullptr, nullptr);
  if (!det) return false;
  // "DetRoot~" and the old name, cut to 29 characters.
  char name[vxFRAME_NAME_SIZE] = {};
  size_t n = std::strlen(vxANIM_DETROOT);
  std::memcpy(name, vxANIM_DETROOT, n);
  name[n++] = '~';
  for (size_t i = 0; old->name[i] && n < 29; ++i) name[n++] = old->name[i];
  name[n] = 0;
  VxFrameSetName(det, name);
  // The new frame takes the old root's place, also under a frame of another clump.
  if (VxFrame* parent = old->parent) {
    for (VxFrame** link = &parent->firstChild; *link; link = &(*link)->nextSibling)
      if (*link == old) {
        *link = det;
        break;
      }
    det->parent = parent;
    det->nextSibling = old->nextSibling;
  }
  old->parent = nullptr;
  old->nextSibling = nullptr;
  det->clump = clump;
  VxFrameAddChild(det, old);
  if (keep) {
    det->model = old->model;
    det->model.changed = 1;
    VxMatrixSetIdentity(&old->model);
  }
  clump->root = det;
  VxFrameInvalidate(det);
  return true;
}

bool CellIs(VxTable* t, int32_t row, int32_t col, const char* text, char* out = nullptr,
            size_t size = 0) {
  char cell[vxTABLE_MAXCHARS + 1] = {};
  if (VxTableGetString(t, row, col, cell, sizeof cell) != 1) return false;
  if (out) VxStringCopyN(out, cell, size);
  return !text || strcasecmp(cell, text) == 0;
}

// The name of an animation file: ".ab" added when it has no extension, then resolved.
bool FindAnimFile(const char* fileName, char* found) {
  char name[vxPATH_MAX];
  size_t n = std::strlen(fileName);
  char ext[vxPATH_MAX];
  bool addExt = !VxStringGetExtension(fileName, ext, sizeof ext) && !ext[0];
  if (n + (addExt ? 3 : 0) >= size_t(vxPATH_MAX)) {
    VxErrorReport("Anim: file name \"%.64s...\" is too long", fileName);
    return false;
  }
  std::memcpy(name, fileName, n + 1);
  if (addExt) std::memcpy(name + n, ".ab", 4);
  if (!VxPathFindFile(name, found)) {
    VxErrorReport("Anim: can't find animation file '%s'", name);
    return false;
  }
  return true;
}

// Stores a record read for sequence k in the clump's frame of its name; false: dropped.
bool StoreRecord(VxClump* clump, VxAnimSequenceSource* record, uint32_t k) {
  if (VxNameCompare(record->name, "Dummy")) return false;
  VxFrame* found = nullptr;
  ForOwnFrames(clump, [&](VxFrame* f) {
    if (!found && !VxAnIsDetRoot(f) && VxNameCompare(f->name, record->name)) found = f;
  });
  VxAnimSourceTable* t = found ? SourcesOf(found) : nullptr;
  if (!t || k >= t->count) return false;
  DropRecord(t, k);
  VxAnimSequenceSource* slot = SlotOf(t, k);
  *slot = *record;
  t->records[k] = slot;
  return true;
}

}  // namespace

// ---- open and close ------------------------------------------------------------------------

int VxAnSetSystemOpen() {
  if (g.opened) return 1;
  if (!VxTimerOpen() || !VxAnSkelSystemOpen()) return 0;
  if (!VxObjectRegisterType(&g.setType, VxAnimSetHandler, sizeof(VxAnimSet), 0x20208, 10) ||
      !VxAnimControllerRegister()) {
    VxAnSkelSystemClose();
    return 0;
  }
  struct {
    uint32_t id;
    VxBioFunction size, write, read;
  } chunks[] = {
      {vxANIM_TOP_CHUNK_ID, VxAnTopChunkSize, VxAnTopChunkWrite, VxAnTopChunkRead},
      {vxANIM_TRACKS_CHUNK_ID, VxAnTracksChunkSize, VxAnTracksChunkWrite, VxAnTracksChunkRead}};
  for (auto& c : chunks)
    if (!VxBioRegisterChunk(vxBIO_SIZE, c.id, c.size) ||
        !VxBioRegisterChunk(vxBIO_WRITE, c.id, c.write) ||
        !VxBioRegisterChunk(vxBIO_READ, c.id, c.read)) {
      // Undo what went in, so a failed open leaves nothing for a close that will not run.
      for (auto& u : chunks) {
        VxBioUnregisterChunk(vxBIO_SIZE, u.id, u.size);
        VxBioUnregisterChunk(vxBIO_WRITE, u.id, u.write);
        VxBioUnregisterChunk(vxBIO_READ, u.id, u.read);
      }
      VxAnSkelSystemClose();
      return 0;
    }
  g.clumpHooks = *VxClumpGetRuntimeHooks();
  VxClumpRuntimeHooks hooks = g.clumpHooks;
  hooks.animSetClumpCopy = VxAnSetClumpCopy;
  hooks.animSkelClumpCopy = VxAnSkelClumpCopy;
  hooks.animSetDetach = VxAnSetClumpRelease;
  hooks.loadAnimation = VxAnSkelLoadAnimation;
  hooks.loadSkin = VxAnSkelLoadSkin;
  VxClumpSetRuntimeHooks(&hooks);
  VxFrameRuntimeHooks frameHooks{VxAnSetFrameRelease, VxAnSetFrameCopy};
  VxFrameSetRuntimeHooks(&frameHooks);
  VxWorldObjectSetAnimationRelease(VxAnSetClumpRelease);
  g.opened = true;
  return 1;
}

int VxAnSetSystemClose() {
  if (!g.opened) return 1;
  // Clumps still animated let go of their sets and controllers while those exist.
  for (VxClump* c = VxClumpGetFirst(); c; c = c->next) ReleaseOwn(c);
  VxWorldObjectSetAnimationRelease(nullptr);
  VxFrameSetRuntimeHooks(nullptr);
  VxClumpRuntimeHooks hooks = *VxClumpGetRuntimeHooks();
  hooks.animSetClumpCopy = g.clumpHooks.animSetClumpCopy;
  hooks.animSkelClumpCopy = g.clumpHooks.animSkelClumpCopy;
  hooks.animSetDetach = g.clumpHooks.animSetDetach;
  hooks.loadAnimation = g.clumpHooks.loadAnimation;
  hooks.loadSkin = g.clumpHooks.loadSkin;
  VxClumpSetRuntimeHooks(&hooks);
  VxBioUnregisterChunk(vxBIO_SIZE, vxANIM_TOP_CHUNK_ID, VxAnTopChunkSize);
  VxBioUnregisterChunk(vxBIO_WRITE, vxANIM_TOP_CHUNK_ID, VxAnTopChunkWrite);
  VxBioUnregisterChunk(vxBIO_READ, vxANIM_TOP_CHUNK_ID, VxAnTopChunkRead);
  VxBioUnregisterChunk(vxBIO_SIZE, vxANIM_TRACKS_CHUNK_ID, VxAnTracksChunkSize);
  VxBioUnregisterChunk(vxBIO_WRITE, vxANIM_TRACKS_CHUNK_ID, VxAnTracksChunkWrite);
  VxBioUnregisterChunk(vxBIO_READ, vxANIM_TRACKS_CHUNK_ID, VxAnTracksChunkRead);
  VxAnSkelSystemClose();
  g.opened = false;
  return 1;
}

uint32_t VxAnSetGetTypeId() { return g.setType; }

// ---- shared helpers ------------------------------------------------------------------------

bool VxAnIsDetRoot(const VxFrame* frame) {
  return frame && VxNameCompare(frame->name, vxANIM_DETROOT);
}

VxAnimSet* VxAnSetCreate(VxFrame* root) {
  auto* s =
      reinterpret_cast<VxAnimSet*>(VxObjectCreate(g.setType, reinterpret_cast<uintptr_t>(root), 0));
  return s;
}

void VxAnSetDestroyTree(VxAnimSet* set) {
  if (!set) return;
  while (set->firstChild) VxAnSetDestroyTree(set->firstChild);
  VxObjectDestroy(&set->header);
}

void VxAnSequenceTableRelease(VxAnimSequenceTable* table) {
  if (table && --table->refCount <= 0) VxMemFree(table);
}

void VxAnRecordFree(VxAnimSequenceSource* r) {
  if (!r) return;
  if (r->position.keys) VxMemFree(r->position.keys);
  if (r->rotation.keys) VxMemFree(r->rotation.keys);
  if (r->scale.keys) VxMemFree(r->scale.keys);
  r->position.keys = nullptr;
  r->rotation.keys = nullptr;
  r->scale.keys = nullptr;
}

void VxAnSourcesRelease(VxFrame* frame) {
  VxAnimSourceTable* t = frame ? SourcesOf(frame) : nullptr;
  if (!t) return;
  frame->animSources = nullptr;
  if (--t->refCount <= 0) FreeSourceTable(t);
}

// ---- the set object ------------------------------------------------------------------------

uint32_t VxAnimSetHandler(VxObject* object, uint32_t message, uintptr_t arg1, uintptr_t) {
  auto* s = reinterpret_cast<VxAnimSet*>(object);
  switch (message) {
    case vxOBJMSG_CREATE: {
      s->root = reinterpret_cast<VxFrame*>(arg1);
      s->flags = vxANIMSET_SWITCH_DUE;
      s->next = s->once = vxANIM_NONE;
      s->startTime = s->ms = vxANIM_UNSET_WORD;
      std::memcpy(&s->seconds, &vxANIM_UNSET_FLOAT, 4);
      for (VxAnimBlendEntry& e : s->blend) {
        e.sequence = e.timeMs = vxANIM_UNSET_WORD;
        std::memcpy(&e.a, &vxANIM_UNSET_FLOAT, 4);
        std::memcpy(&e.weight, &vxANIM_UNSET_FLOAT, 4);
        std::memcpy(&e.b, &vxANIM_UNSET_FLOAT, 4);
      }
      s->blendSignature = vxANIM_UNSET_WORD;
      std::memcpy(s->tag, "ANIM", 4);
      return 0;
    }
    case vxOBJMSG_UPDATE:
      VxAnSetStep(s, false);
      return 0;
    case vxOBJMSG_DESTROY:
      // Out of the tree, children orphaned, one reference of the tops dropped; a clump that
      // still names the set forgets it.
      if (s->parent) {
        for (VxAnimSet** link = &s->parent->firstChild; *link; link = &(*link)->nextSibling)
          if (*link == s) {
            *link = s->nextSibling;
            break;
          }
      }
      for (VxAnimSet* c = s->firstChild; c;) {
        VxAnimSet* next = c->nextSibling;
        c->parent = c->nextSibling = nullptr;
        c = next;
      }
      s->firstChild = nullptr;
      s->parent = s->nextSibling = nullptr;
      VxAnSequenceTableRelease(s->table);
      s->table = nullptr;
      if (s->root && s->root->clump && s->root->clump->animationSet == s)
        s->root->clump->animationSet = nullptr;
      return 0;
    default:
      return message >= vxOBJMSG_SYSTEM ? 0 : 1;
  }
}

void VxAnSetStep(VxAnimSet* s, bool clearHold) {
  if (s->flags & vxANIMSET_BLENDED) {
    s->flags &= ~vxANIMSET_WRAPPED;
    uint32_t signature = 0x1111;
    for (uint32_t i = 0; i < s->blendCount && i < vxANIM_MAX_BLEND; ++i)
      signature += Bits(s->blend[i].a) + Bits(s->blend[i].weight);
    if (signature != s->blendSignature || clearHold) {
      s->blendSignature = signature;
      s->flags &= ~vxANIMSET_HELD;
    } else {
      s->flags |= vxANIMSET_HELD;
    }
    return;
  }
  if (!s->table || s->current >= s->sequenceCount) return;
  uint32_t now = VxTimerGetTime();
  float previous = s->seconds;
  auto take = [&]() {
    uint32_t duration = s->table->tops[s->current].duration;
    uint32_t elapsed = now - s->startTime;
    uint32_t t;
    if (s->flags & vxANIMSET_LOOPING) {
      // A sequence of no length stays at its start.
      t = duration ? elapsed % duration : 0;
      if (previous - 0.009f > float(t) / 1000.0f)
        s->flags |= vxANIMSET_END;
      else
        s->flags &= ~vxANIMSET_END;
    } else {
      s->flags &= ~vxANIMSET_END;
      uint32_t last = duration ? duration - 1 : 0;
      t = elapsed;
      if (elapsed > last) {
        t = last;
        s->flags |= vxANIMSET_END;
      }
    }
    s->ms = t;
    s->seconds = float(t) * 0.001f;
  };
  take();
  if (s->flags & vxANIMSET_END)
    s->flags |= vxANIMSET_SWITCH_DUE;
  else
    s->flags &= ~vxANIMSET_SWITCH_DUE;
  if ((s->flags & vxANIMSET_SWITCH_DUE) && s->next != vxANIM_NONE && s->next < s->sequenceCount) {
    s->flags &= ~vxANIMSET_SWITCH_DUE;
    s->current = s->next;
    s->next = vxANIM_NONE;
    if (s->once)
      s->flags &= ~vxANIMSET_LOOPING;
    else
      s->flags |= vxANIMSET_LOOPING;
    s->startTime = now;
    previous = 0.0f;
    take();
  } else if ((s->flags & vxANIMSET_END) && (s->flags & vxANIMSET_LOOPING)) {
    s->flags |= vxANIMSET_WRAPPED;
  } else {
    s->flags &= ~vxANIMSET_WRAPPED;
  }
  float now_s = s->seconds;
  if (!clearHold && previous <= now_s && now_s < previous + 0.009f) {
    s->flags |= vxANIMSET_HELD;
    s->seconds = previous;
  } else {
    s->flags &= ~vxANIMSET_HELD;
  }
}

// ---- loading -------------------------------------------------------------------------------

int VxAnSkelLoadAnimation(const char* name, VxClump* clump, int32_t keep) {
  if (!g.opened || !name || !clump || !clump->root) return 0;
  // A reload starts afresh under the same "DetRoot" frame.
  ReleaseOwn(clump);
  if (!InsertDetRoot(clump, keep)) return 0;
  VxAnimSet* set = VxAnSetCreate(clump->root);
  if (!set) return 0;
  clump->animationSet = set;

  VxTableKey key{1, name};
  VxTable* table = nullptr;
  int32_t row = -1;
  bool found = VxTableFindSection(1, &key, &table, &row) == 1;
  while (found && !CellIs(table, row, 0, "Anim"))
    found = VxTableFindNextSection(1, &key, &table, &row) == 1;
  if (!found) {
    VxErrorReport("Anim: animation '%s' not in the tables", name);
    if (table) VxTableRelease(table);
    return 0;
  }
  int32_t n = 0;
  int ok = 0;
  if (!CellIs(table, row + 1, 0, "SeqCount") || VxTableGetInt32(table, row + 1, 1, &n) != 1) {
    VxErrorReport("Anim: animation '%s' has no \"SeqCount\" row", name);
  } else if (n < 1 || uint32_t(n) > vxANIM_MAX_SEQUENCES) {
    VxErrorReport("Anim: animation '%s': %d sequences refused (1 to %u)", name, n,
                  vxANIM_MAX_SEQUENCES);
  } else if (!(set->table = NewSequenceTable(uint32_t(n)))) {
    VxErrorReport("Anim: no memory for %d sequences", n);
  } else {
    ok = 1;
    ForOwnFrames(clump, [&](VxFrame* f) {
      if (!ok || VxAnIsDetRoot(f)) return;
      VxAnSourcesRelease(f);
      if (!(f->animSources = NewSourceTable(uint32_t(n)))) ok = 0;
    });
    if (!ok) {
      VxErrorReport("Anim: no memory for the frames' sequences");
      ForOwnFrames(clump, [](VxFrame* f) { VxAnSourcesRelease(f); });
      VxAnSequenceTableRelease(set->table);
      set->table = nullptr;
    }
  }
  for (int32_t k = 0; ok && k < n; ++k) {
    char file[vxTABLE_MAXCHARS + 1] = {};
    if (!CellIs(table, row + 2 + k, 0, "Sequence", file, sizeof file)) {
      VxErrorReport("Anim: animation '%s' lacks \"Sequence\" row %d", name, k);
      ok = 0;
    } else if (!VxTableGetString(table, row + 2 + k, 1, file, sizeof file) ||
               !VxAnSetLoadSequence(clump, file)) {
      ok = 0;
    }
  }
  VxTableRelease(table);
  // Frames that got no record at all keep no table (and so get no controller).
  ForOwnFrames(clump, [](VxFrame* f) {
    VxAnimSourceTable* t = SourcesOf(f);
    if (t && Empty(t)) VxAnSourcesRelease(f);
  });
  return ok ? VxAnimSetPlay(clump, 0, 0, vxANIMPLAY_NOW) : 0;
}

int VxAnSetLoadSequence(VxClump* clump, const char* fileName) {
  VxAnimSet* set = SetOf(clump);
  if (!g.opened || !set || !set->table || !fileName) return 0;
  VxAnimSequenceTable* table = set->table;
  uint32_t k = table->loaded;
  if (k >= table->capacity) {
    VxErrorReport("Anim: '%s' is more than the %u sequences prepared", fileName, table->capacity);
    return 0;
  }
  char path[vxPATH_MAX];
  if (!FindAnimFile(fileName, path)) return 0;
  VxStream* s = VxStreamOpen(vxSTREAM_FILENAME, vxSTREAM_READ, path);
  if (!s) {
    VxErrorReport("Anim: can't open '%s'", fileName);
    return 0;
  }
  uint32_t header[2] = {};
  VxAnimSequenceTop top{};
  if (VxBioReadChunk(s, vxCHUNK_HEADER, header, nullptr) != 1 || header[0] != vxBIO_FILE_MAGIC ||
      header[1] != 0x3F800000u || !VxBioFindChunk(s, vxANIM_TOP_CHUNK_ID) ||
      VxBioReadChunk(s, vxANIM_TOP_CHUNK_ID, &top, nullptr) != 1) {
    VxErrorReport("Anim: '%s' is not an animation file", fileName);
    VxStreamClose(s, nullptr);
    return 0;
  }
  int ok = 1;
  uint32_t records = 0;
  while (VxBioFindChunk(s, vxANIM_TRACKS_CHUNK_ID)) {
    VxAnimSequenceSource r{};
    if (VxBioReadChunk(s, vxANIM_TRACKS_CHUNK_ID, &r, nullptr) != 1) {
      VxErrorReport("Anim: '%s': damaged frame record", fileName);
      ok = 0;
      break;
    }
    if (StoreRecord(clump, &r, k))
      ++records;
    else
      VxAnRecordFree(&r);
    VxBioProgress();
  }
  VxStreamClose(s, nullptr);
  if (!ok) {
    // Nothing of a damaged sequence stays.
    ForOwnFrames(clump, [k](VxFrame* f) {
      if (VxAnimSourceTable* t = SourcesOf(f)) DropRecord(t, k);
    });
    return 0;
  }
  top.transition = 0;
  top.from = top.to = vxANIM_NONE;
  table->tops[k] = top;
  table->loaded = k + 1;
  set->sequenceCount = table->loaded;
  return 1;
}

// ---- release, stop and copy ----------------------------------------------------------------

int VxAnSetClumpRelease(VxClump* clump) {
  if (!clump) return 1;
  ReleaseAttachedBelow(clump, 0);
  ReleaseOwn(clump);
  return 1;
}

void VxAnSetClumpStop(VxClump* clump) {
  if (clump) TakeOffLists(clump);
}

int VxAnSetFrameRelease(VxFrame* frame) {
  if (!frame) return 1;
  if (frame->animController) VxObjectDestroy(static_cast<VxObject*>(frame->animController));
  frame->animController = nullptr;
  if (!VxAnIsDetRoot(frame)) VxAnSourcesRelease(frame);
  return 1;
}

int VxAnSetClumpCopy(VxClump* source, VxClump* copy) {
  VxAnimSet* from = SetOf(source);
  if (!from || !copy) return 1;
  VxAnimSet* set = VxAnSetCreate(from->root);
  if (!set) return 0;
  CopyPlayingState(set, from);
  copy->animationSet = set;
  return 1;
}

int VxAnSetFrameCopy(VxFrame* source, VxFrame* copy) {
  if (!source || !copy) return 1;
  copy->animController = nullptr;
  copy->animSources = nullptr;
  VxAnimSourceTable* t = SourcesOf(source);
  if (!t || VxAnIsDetRoot(source)) return 1;
  ++t->refCount;
  copy->animSources = t;
  return 1;
}

// Used by the skin module for child sets of copies.
VxAnimSet* VxAnSetCopyChild(VxAnimSet* parent, const VxAnimSet* from, VxFrame* root);
VxAnimSet* VxAnSetCopyChild(VxAnimSet* parent, const VxAnimSet* from, VxFrame* root) {
  VxAnimSet* set = VxAnSetCreate(root);
  if (!set) return nullptr;
  CopyPlayingState(set, from);
  set->root = root;
  set->parent = parent;
  set->nextSibling = parent->firstChild;
  parent->firstChild = set;
  return set;
}

// ---- chunk 20 ------------------------------------------------------------------------------

int32_t VxAnTopChunkSize(void* target, void*, void*) {
  if (!target) return 0;
  *static_cast<uint32_t*>(target) = 12;
  return 1;
}

int32_t VxAnTopChunkWrite(void* target, void* object, void*) {
  auto* top = static_cast<VxAnimSequenceTop*>(object);
  if (!target || !top) return 0;
  uint32_t w[3] = {top->word0, top->word1, top->duration};
  return WriteWords(static_cast<VxStream*>(target), w, 3);
}

int32_t VxAnTopChunkRead(void* target, void* object, void*) {
  auto* s = static_cast<VxStream*>(target);
  auto* top = static_cast<VxAnimSequenceTop*>(object);
  uint8_t b[12];
  if (!s || !top || !ReadExact(s, b, 12)) return 0;
  top->word0 = VxLoadU32(b);
  top->word1 = VxLoadU32(b + 4);
  top->duration = VxLoadU32(b + 8);
  top->transition = 0;
  top->from = top->to = vxANIM_NONE;
  return 1;
}

// ---- chunk 21 ------------------------------------------------------------------------------

int32_t VxAnTracksChunkSize(void* target, void* object, void*) {
  auto* r = static_cast<VxAnimSequenceSource*>(object);
  if (!target || !r) return 0;
  uint32_t name = 0;
  if (!VxBioGetChunkSize(&name, vxCHUNK_STRING, r->name, nullptr)) return 0;
  uint64_t size = name + (uint64_t(r->rotation.keyCount) + 1) * 24 +
                  (uint64_t(r->position.keyCount) + r->scale.keyCount + 6) * 12;
  if (size > 0xFFFFFFF0u) return 0;
  *static_cast<uint32_t*>(target) = uint32_t(size);
  return 1;
}

int32_t VxAnTracksChunkWrite(void* target, void* object, void*) {
  auto* s = static_cast<VxStream*>(target);
  auto* r = static_cast<VxAnimSequenceSource*>(object);
  if (!s || !r || !VxBioWriteChunk(s, vxCHUNK_STRING, r->name, nullptr)) return 0;
  auto head = [&](uint32_t start, uint32_t duration, uint32_t count, float perMs) {
    uint32_t w[4] = {start, duration, count, Bits(perMs)};
    return WriteWords(s, w, 4);
  };
  auto vec = [&](const VxVector& v) {
    uint32_t w[3] = {Bits(v.x), Bits(v.y), Bits(v.z)};
    return WriteWords(s, w, 3);
  };
  auto quat = [&](const VxQuat& q) {
    uint8_t raw[16];
    VxStoreF32(raw, q.x);
    VxStoreF32(raw + 4, q.y);
    VxStoreF32(raw + 8, q.z);
    VxStoreF32(raw + 12, q.w);
    return VxBioWriteChunk(s, vxCHUNK_RAW16, raw, nullptr) == 1;
  };
  const VxAnimTrack3& p = r->position;
  if (!head(p.start, p.duration, p.keyCount, p.keysPerMs)) return 0;
  for (uint32_t i = 0; i < p.keyCount; ++i)
    if (!p.keys || !vec(p.keys[i])) return 0;
  if (!vec(p.standard)) return 0;
  const VxAnimTrackQ& q = r->rotation;
  if (!head(q.start, q.duration, q.keyCount, q.keysPerMs)) return 0;
  for (uint32_t i = 0; i < q.keyCount; ++i)
    if (!q.keys || !quat(q.keys[i])) return 0;
  if (!quat(q.standard)) return 0;
  const VxAnimTrack3& c = r->scale;
  if (!head(c.start, c.duration, c.keyCount, c.keysPerMs)) return 0;
  for (uint32_t i = 0; i < c.keyCount; ++i)
    if (!c.keys || !vec(c.keys[i])) return 0;
  return vec(c.standard);
}

int32_t VxAnTracksChunkRead(void* target, void* object, void*) {
  auto* s = static_cast<VxStream*>(target);
  auto* r = static_cast<VxAnimSequenceSource*>(object);
  if (!s || !r) return 0;
  std::memset(r, 0, sizeof *r);
  // The header was read: its size bounds everything the payload may hold.
  uint8_t b[4];
  if (!VxStreamSeek(s, -4, 1) || !ReadExact(s, b, 4)) return 0;
  uint32_t size = VxLoadU32(b);
  if (size < vxBIO_HEADER_SIZE) return 0;
  uint32_t payload = size - vxBIO_HEADER_SIZE;
  int64_t left = VxStreamBytesLeft(s);
  if (payload > kMaxTracksPayload || (left >= 0 && uint64_t(left) < payload)) {
    VxErrorReport("Anim: frame record of %u bytes refused", payload);
    return 0;
  }
  auto* bytes = static_cast<uint8_t*>(VX_MEM_ALLOCATE(payload ? payload : 1, "Anim: frame record"));
  if (!bytes) return 0;
  bool ok = ReadExact(s, bytes, payload);
  if (ok) {
    Cursor c{bytes, payload};
    ok = ParseTracks(c, r);
  }
  VxMemFree(bytes);
  if (!ok) {
    VxAnRecordFree(r);
    return 0;
  }
  return 1;
}
