/*
 * Binds a mesh to a skeleton and then moves its vertices with the bones. VxAnSkelLoadSkin collects
 * the bones as temporary ties, BuildShare sorts the vertices into them, and only after that are
 * the skeleton's frames converted. Later work arrives through VxSkinFrameHandler, which deforms
 * the mesh on a move, duplicates bone data on a clone and releases it on destruction. The bones of
 * one skin use a common counted block that points into the skin clump, so VxAnSkelClumpCopy must
 * run after cloning to point the new block at the new clump.
 */
#include "engine/runtime/anim/vxskin.h"

#include <cstring>

#include "engine/core/vxbounds.h"
#include "engine/core/vxcommon.h"
#include "engine/core/vxmem.h"
#include "engine/graphics/vxgeometry.h"
#include "engine/runtime/anim/vxanim.h"
#include "engine/runtime/objects/vxworldobj.h"

// Binding also reinterprets existing geometry frames in place, so a larger skin frame would write
// past the end of its block.
static_assert(sizeof(VxSkinFrame) == sizeof(VxGeometryFrame),
              "skin frames come from the geometry-frame pool");

VxAnimSet* VxAnSetCopyChild(VxAnimSet* parent, const VxAnimSet* from, VxFrame* root);

namespace {

// A bone while binding: its frame, its volume and the vertices inside.
struct RawTie {
  RawTie* next;
  VxFrame* bone;
  VxSlabVolume volume;
  uint32_t count;
  uint32_t mesh[vxSKIN_MAX_BONE_VERTICES];
  uint32_t vertex[vxSKIN_MAX_BONE_VERTICES];
  VxSkinBones* block;  // made once every bone has its vertices
};

struct SkinState {
  bool opened = false;
  uint32_t kind = 0;
  VxMemManager* ties = nullptr;
};
SkinState g;

VxSkinFrame* AsSkin(VxFrame* f) {
  // The test for a nonzero kind matters before registration, when frames of kind 0 would otherwise
  // pass for skin frames.
  return f && f->kind == g.kind && g.kind ? reinterpret_cast<VxSkinFrame*>(f) : nullptr;
}

uint64_t ShareBytes(uint32_t total) {
  return sizeof(VxSkinShare) + uint64_t(total) * sizeof(float);
}
uint64_t BonesBytes(uint32_t count) {
  return sizeof(VxSkinBones) + uint64_t(count) * sizeof(VxSkinEntry);
}

// The bones own the share block together: each drop lowers the count, and the last bone frees the
// block.
void DropBone(VxSkinBones* b) {
  if (!b) return;
  if (VxSkinShare* s = b->share) {
    if (s->bones <= 1)
      VxMemFree(s);
    else
      --s->bones;
  }
  VxMemFree(b);
}

VxVector Sub(const VxVector& a, const VxVector& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
VxVector Cross(const VxVector& a, const VxVector& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
float Dot(const VxVector& a, const VxVector& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

void Deform(VxSkinFrame* f) {
  VxSkinBones* b = f->bones;
  if (!b || !b->share || !b->share->inverseRoot) return;
  VxSkinShare* s = b->share;
  VxMatrix m;
  // Leads from bone space through world space into the space of the skin's root, where the mesh
  // positions are kept.
  VxMatrixMultiply(&f->frame.world, s->inverseRoot, &m);
  for (uint32_t i = 0; i < b->count; ++i) {
    VxSkinEntry& e = b->entries[i];
    if (e.mesh >= s->meshCount || !s->positions[e.mesh]) continue;
    VxVector& p = s->positions[e.mesh][e.vertex];
    VxVector moved;
    VxTransformPoint(&e.local, &m, &moved);
    if (e.shared) {
      float w = s->weights[s->first[e.mesh] + e.vertex];
      VxVector c{moved.x * w, moved.y * w, moved.z * w};
      // Exchanges this bone's old part for its new one and leaves the other bones' parts in place,
      // so the bones can move in any order. With x = 6 carried by three bones each part is 2; when
      // one part becomes 3, x becomes 6 - 2 + 3 = 7.
      p = {p.x - e.last.x + c.x, p.y - e.last.y + c.y, p.z - e.last.z + c.z};
      e.last = c;
    } else {
      p = moved;
    }
  }
}

// The octahedron's volume in world space; false when the mesh is not an octahedron.
bool BoneVolume(VxGeometryFrame* gf, VxSlabVolume* out) {
  VxGeometry* geo = gf->geometry;
  if (!geo || !geo->meshCount) return false;
  const VxMesh& mesh = geo->meshes[0];
  if (mesh.vertexCount != 6 || mesh.triangleCount != 8 || !mesh.positions || !mesh.triangles)
    return false;
  VxVector v[6];
  for (int i = 0; i < 6; ++i) VxTransformPoint(&mesh.positions[i], &gf->frame.world, &v[i]);
  int opposite[6];
  for (int i = 0; i < 6; ++i) {
    int sum = 0, seen = 0;
    for (uint32_t t = 0; t < 8; ++t) {
      const uint16_t* tri = mesh.triangles + 3 * t;
      if (tri[0] > 5 || tri[1] > 5 || tri[2] > 5) return false;
      if (tri[0] == i || tri[1] == i || tri[2] == i) {
        sum += tri[0] + tri[1] + tri[2];
        ++seen;
      }
    }
    // Four triangles meet at i; together they hold i four times and its four neighbours twice
    // each, so sum = 4i + 2 * (15 - i - opposite). For i = 0 with neighbours 2 to 5 the sum is 28,
    // twice is 2 and the opposite vertex is 1.
    int twice = 2 * i + 30 - sum;
    if (seen != 4 || twice < 0 || twice % 2 || twice / 2 > 5 || twice / 2 == i) return false;
    opposite[i] = twice / 2;
  }
  for (int i = 0; i < 6; ++i)
    if (opposite[opposite[i]] != i) return false;
  int a = mesh.triangles[0], b = mesh.triangles[1], c = mesh.triangles[2];
  int a2 = opposite[a], b2 = opposite[b], c2 = opposite[c];
  if (a == b || b == c || a == c || a2 == b || a2 == c || b2 == c) return false;
  // A negative triple product means the three axes are left-handed. Swapping the ends of one axis
  // gives the volume builder the same handedness whatever the mesh's winding.
  if (Dot(Cross(Sub(v[b2], v[b]), Sub(v[c2], v[c])), Sub(v[a2], v[a])) < 0) {
    int t = a;
    a = a2;
    a2 = t;
  }
  VxSlabVolumeBuild(&v[b], &v[b2], &v[c], &v[c2], &v[a], &v[a2], out);
  const float grow[3] = {1.2f, 1.2f, 1.2f};
  VxSlabVolumeScale(out, grow);
  return true;
}

// Looks at the ancestors up to and including top, not at f itself, so a dummy is told apart from
// the frames beneath it.
bool InsideDummy(const VxFrame* f, const VxFrame* top) {
  for (const VxFrame* p = f->parent; p && p != top->parent; p = p->parent)
    if (p->kind == vxFRAME_KIND_GEOMETRY && VxNameCompare(p->name, "Dummy")) return true;
  return false;
}

// Returns the ties to their pool on every way out, but not their blocks: BuildShare frees those
// when it fails, and otherwise the skin frames take them over.
struct Binding {
  VxClump* skeleton;
  RawTie* ties = nullptr;
  uint32_t bones = 0;
  VxFrame* dummies[vxSKIN_MAX_DUMMIES] = {};
  uint32_t dummyCount = 0;
  bool ok = true;
  ~Binding() {
    while (ties) {
      RawTie* n = ties->next;
      VxMemManagerFree(g.ties, ties);
      ties = n;
    }
  }
};

// Step over the skeleton's geometry frames: note the dummies, tie the bones.
int CollectBones(VxFrame* f, void* a, void*) {
  auto* b = static_cast<Binding*>(a);
  // Frames beneath a dummy are destroyed with its tree, so they must not be tied as bones or
  // listed as dummies themselves.
  if (f->kind != vxFRAME_KIND_GEOMETRY || InsideDummy(f, b->skeleton->root)) return vxWALK_CONTINUE;
  if (VxNameCompare(f->name, "Dummy")) {
    if (b->dummyCount == vxSKIN_MAX_DUMMIES) {
      VxErrorReport("Anim: skeleton has more than %u \"Dummy\" frames", vxSKIN_MAX_DUMMIES);
      b->ok = false;
      return vxWALK_STOP;
    }
    b->dummies[b->dummyCount++] = f;
    return vxWALK_CONTINUE;
  }
  auto* tie = static_cast<RawTie*>(VxMemManagerAllocate(g.ties));
  if (!tie) {
    b->ok = false;
    return vxWALK_STOP;
  }
  std::memset(tie, 0, sizeof *tie);
  tie->bone = f;
  // Linked in before the volume check, so that Binding frees the tie if the check fails.
  tie->next = b->ties;
  b->ties = tie;
  ++b->bones;
  if (!BoneVolume(reinterpret_cast<VxGeometryFrame*>(f), &tie->volume)) {
    VxErrorReport("Anim: bone '%s' is not an octahedron", f->name);
    b->ok = false;
    return vxWALK_STOP;
  }
  return vxWALK_CONTINUE;
}

// The share block and the bones' vertices; nothing of the skeleton is changed yet.
VxSkinShare* BuildShare(Binding& b, VxClump* skin) {
  auto* root = reinterpret_cast<VxGeometryFrame*>(skin->root);
  VxGeometry* geo = skin->root->kind == vxFRAME_KIND_GEOMETRY ? root->geometry : nullptr;
  if (!geo) {
    VxErrorReport("Anim: skin '%s' has no geometry at its root", skin->root->name);
    return nullptr;
  }
  if (geo->meshCount > vxSKIN_MAX_MESHES) {
    VxErrorReport("Anim: skin of %u meshes refused (%u at most)", geo->meshCount,
                  vxSKIN_MAX_MESHES);
    return nullptr;
  }
  uint64_t total = 0;
  for (uint32_t m = 0; m < geo->meshCount; ++m) total += geo->meshes[m].vertexCount;
  if (total > vxMESH_MAX_VERTICES * uint64_t(vxSKIN_MAX_MESHES)) return nullptr;
  auto* share = static_cast<VxSkinShare*>(
      VX_MEM_ALLOCATE(uint32_t(ShareBytes(uint32_t(total))), "Anim: skin share block"));
  if (!share) return nullptr;
  std::memset(share, 0, size_t(ShareBytes(uint32_t(total))));
  // Points into the skin clump instead of holding the matrix, so bones read the clump's present
  // inverse. A copied clump therefore needs this pointer set anew.
  share->inverseRoot = &skin->previousInverse;
  share->meshCount = geo->meshCount;
  share->total = uint32_t(total);
  // Meshes of 100 and 50 vertices get first values 0 and 100; a vertex's place in weights and
  // world is first[m] + v.
  for (uint32_t m = 0, at = 0; m < vxSKIN_MAX_MESHES; ++m) {
    share->first[m] = m < geo->meshCount ? at : 0xFFFFFFFFu;
    if (m < geo->meshCount) {
      share->positions[m] = geo->meshes[m].positions;
      at += geo->meshes[m].vertexCount;
    }
  }
  // World positions, and for now the weights count the bones of each vertex.
  uint32_t bytes = uint32_t(total ? total * sizeof(VxVector) : 1);
  auto* world = static_cast<VxVector*>(VX_MEM_ALLOCATE(bytes, "Anim: transformed skin - temp"));
  if (!world) {
    VxMemFree(share);
    return nullptr;
  }
  for (uint32_t m = 0; m < geo->meshCount; ++m)
    for (uint32_t v = 0; v < geo->meshes[m].vertexCount; ++v)
      VxTransformPoint(&geo->meshes[m].positions[v], &skin->root->world,
                       &world[share->first[m] + v]);
  bool ok = true;
  for (RawTie* t = b.ties; t && ok; t = t->next)
    for (uint32_t m = geo->meshCount; m-- > 0 && ok;)
      for (uint32_t v = geo->meshes[m].vertexCount; v-- > 0;) {
        if (!VxSlabVolumeContains(&world[share->first[m] + v], &t->volume)) continue;
        // A full bone fails the whole binding; a vertex left out would stay behind when the bone
        // moves.
        if (t->count == vxSKIN_MAX_BONE_VERTICES) {
          VxErrorReport("Anim: bone '%s' holds more than %u vertices", t->bone->name,
                        vxSKIN_MAX_BONE_VERTICES);
          ok = false;
          break;
        }
        t->mesh[t->count] = m;
        t->vertex[t->count++] = v;
        share->weights[share->first[m] + v] += 1.0f;
      }
  // Each bone's block: its vertices in its own space and their present contributions.
  for (RawTie* t = b.ties; t && ok; t = t->next) {
    VxMatrix inverse;
    auto* block = static_cast<VxSkinBones*>(
        VX_MEM_ALLOCATE(uint32_t(BonesBytes(t->count)), "Anim: bone block"));
    if (!block || !VxMatrixInvert(&t->bone->world, &inverse)) {
      if (block) VxMemFree(block);
      VxErrorReport("Anim: can't bind bone '%s'", t->bone->name);
      ok = false;
      break;
    }
    block->share = share;
    block->count = t->count;
    for (uint32_t i = 0; i < t->count; ++i) {
      VxSkinEntry& e = block->entries[i];
      uint32_t index = share->first[t->mesh[i]] + t->vertex[i];
      // Still a count of bones at this point, and at least 1 because this bone counted the vertex
      // itself, so the divisions below hold.
      float n = share->weights[index];
      e.shared = n > 1.0f ? 1 : 0;
      e.mesh = t->mesh[i];
      e.vertex = t->vertex[i];
      VxTransformPoint(&world[index], &inverse, &e.local);
      const VxVector& p = geo->meshes[e.mesh].positions[e.vertex];
      // The parts of the n bones add up to the present position, which Deform relies on when it
      // first takes one away.
      e.last = {p.x / n, p.y / n, p.z / n};
    }
    t->block = block;
    ++share->bones;
  }
  VxMemFree(world);
  if (!ok) {
    // Freed directly, because DropBone would release the share block along with its last bone and
    // it would then be freed again below.
    for (RawTie* t = b.ties; t; t = t->next)
      if (t->block) VxMemFree(t->block);
    VxMemFree(share);
    return nullptr;
  }
  // Turns counts into weights, 2 into 0.5, and has to wait until the blocks have read the counts.
  // A vertex in no volume gets 1, and no entry refers to it.
  for (uint32_t i = 0; i < share->total; ++i)
    share->weights[i] = share->weights[i] > 0.0f ? 1.0f / share->weights[i] : 1.0f;
  return share;
}

}  // namespace

int VxAnSkelSystemOpen() {
  if (g.opened) return 1;
  if (!VxFrameRegisterType(&g.kind, VxSkinFrameHandler)) return 0;
  g.ties = VX_MEM_MANAGER_CREATE(sizeof(RawTie), 30, "Anim: raw bone ties");
  if (!g.ties) return 0;
  // Set last, so VxAnSkelLoadSkin refuses to work until both the frame kind and the tie pool
  // exist.
  g.opened = true;
  return 1;
}

int VxAnSkelSystemClose() {
  if (!g.opened) return 1;
  VxMemManagerDestroy(g.ties);
  g.ties = nullptr;
  g.opened = false;
  return 1;
}

uint32_t VxSkinFrameGetKind() { return g.kind; }

intptr_t VxSkinFrameHandler(VxFrame* frame, uint32_t message, void* a, void*) {
  VxSkinFrame* f = AsSkin(frame);
  switch (message) {
    case vxFRAMEMSG_CREATE: {
      VxMemManager* pool = VxGeometryFrameGetPool();
      auto* n = pool ? static_cast<VxSkinFrame*>(VxMemManagerAllocate(pool)) : nullptr;
      if (n) std::memset(n, 0, sizeof *n);
      return reinterpret_cast<intptr_t>(n);
    }
    case vxFRAMEMSG_DESTROY: {
      if (!f) return 0;
      DropBone(f->bones);
      f->bones = nullptr;
      VxMemManager* pool = VxGeometryFrameGetPool();
      return pool ? VxMemManagerFree(pool, f) : 0;
    }
    // Both kinds of clone get their own entries, because the last contributions of two meshes must
    // not mix.
    case vxFRAMEMSG_CLONE_SHARE:
    case vxFRAMEMSG_CLONE_COPY: {
      VxSkinFrame* to = AsSkin(static_cast<VxFrame*>(a));
      if (!f || !to) return 0;
      if (!f->bones) return 1;
      VxSkinBones* src = f->bones;
      VxSkinShare* s = src->share;
      auto* block = static_cast<VxSkinBones*>(
          VX_MEM_ALLOCATE(uint32_t(BonesBytes(src->count)), "Anim: copied bone block"));
      if (!block) return 0;
      std::memcpy(block, src, size_t(BonesBytes(src->count)));
      block->share = nullptr;
      if (s) {
        // The first bone of a clone copies the share block; the following ones reuse it.
        if (!s->copy) {
          auto* c = static_cast<VxSkinShare*>(
              VX_MEM_ALLOCATE(uint32_t(ShareBytes(s->total)), "Anim: copied skin share block"));
          if (!c) {
            VxMemFree(block);
            return 0;
          }
          std::memcpy(c, s, size_t(ShareBytes(s->total)));
          // Pointers into the source clump are cleared, so Deform does nothing for the clone until
          // VxAnSkelClumpCopy fills them in.
          c->inverseRoot = nullptr;
          std::memset(c->positions, 0, sizeof c->positions);
          c->bones = 0;
          c->copy = nullptr;
          s->copy = c;
        }
        block->share = s->copy;
        // When the copy has as many bones as the source, it is forgotten here and the next clone
        // starts a new block. With 20 bones that happens at the 20th clone message.
        if (++s->copy->bones >= s->bones) s->copy = nullptr;
      }
      to->bones = block;
      return 1;
    }
    case vxFRAMEMSG_MOVED:
      if (f) Deform(f);
      return 1;
    case vxFRAMEMSG_STREAM_SIZE:
      if (a) *static_cast<uint32_t*>(a) = 0;
      return 1;
    default:
      return 1;
  }
}

int VxAnSkelLoadSkin(const char* skeletonFile, VxClump* skin) {
  if (!g.opened || !skeletonFile || !skin || !skin->root) return 0;
  VxClump* skel = VxClumpLoad(skeletonFile);
  if (!skel || !skel->root) {
    VxErrorReport("Anim: can't load skeleton '%s'", skeletonFile);
    if (skel) VxClumpDestroy(&skel);
    return 0;
  }
  auto fail = [&]() {
    VxAnSetClumpRelease(skel);
    VxClumpDestroy(&skel);
    return 0;
  };
  // Volumes and vertices are compared in world space, so both clumps are updated before binding.
  // The identity drops any placement stored in the skeleton's root.
  VxMatrixSetIdentity(&skel->root->model);
  VxClumpUpdate(skel);
  VxClumpUpdate(skin);
  Binding b;
  b.skeleton = skel;
  VxClumpForAllFrames(skel, CollectBones, &b, nullptr);
  if (!b.ok || !b.bones) {
    if (b.ok) VxErrorReport("Anim: skeleton '%s' has no bones", skeletonFile);
    return fail();
  }
  VxSkinShare* share = BuildShare(b, skin);
  if (!share) return fail();
  // From here on nothing fails: the bones become skin frames.
  for (RawTie* t = b.ties; t; t = t->next) {
    VxSkinBones* block = t->block;
    auto* gf = reinterpret_cast<VxGeometryFrame*>(t->bone);
    // The bones pointer takes the geometry's place in the frame, so the octahedron has to be
    // destroyed before the pointer is written.
    if (gf->geometry) VxGeometryDestroy(&gf->geometry);
    t->bone->kind = uint8_t(g.kind);
    t->bone->handler = VxSkinFrameHandler;
    reinterpret_cast<VxSkinFrame*>(t->bone)->bones = block;
    VxFrameInvalidate(t->bone);
  }
  for (uint32_t i = 0; i < b.dummyCount; ++i) {
    VxFrame* d = b.dummies[i];
    VxFrame* parent = d->parent;
    // Left in the parent's child list, the dummy would be a dangling link once its tree is
    // destroyed.
    if (parent)
      for (VxFrame** link = &parent->firstChild; *link; link = &(*link)->nextSibling)
        if (*link == d) {
          *link = d->nextSibling;
          break;
        }
    d->parent = nullptr;
    d->nextSibling = nullptr;
    VxFrameDestroyTree(d);
  }
  skin->flags |= vxCLUMP_KEEPS_INVERSE;
  VxMatrixInvert(&skin->root->world, &skin->previousInverse);
  skin->root->kindFlags |= vxFRAMEKIND_COPY_ON_CLONE;
  if (!VxClumpAttachToFrame(skel, skin, skin->root->name)) {
    // The root is where the skeleton goes; a name that finds another frame cannot be.
    VxFrameAddChild(skin->root, skel->root);
  }
  // The skin clump takes over the skeleton's set and frames.
  if (skin->animationSet && skin->animationSet != skel->animationSet) VxAnSetClumpRelease(skin);
  auto* set = static_cast<VxAnimSet*>(skel->animationSet);
  skin->animationSet = set;
  // VxAnimSetPlay looks for the set whose root is the clump's root, so the set has to follow to
  // its new root.
  if (set) set->root = skin->root;
  VxFrame* top = skel->root;
  VxClumpForAllFrames(
      skel,
      [](VxFrame* f, void* a, void* c) {
        if (f->clump == static_cast<VxClump*>(c)) f->clump = static_cast<VxClump*>(a);
        return int(vxWALK_CONTINUE);
      },
      skin, skel);
  top->clump = skin;
  // The clump is emptied before it is destroyed, since its set and frames now belong to the skin.
  skel->animationSet = nullptr;
  skel->root = nullptr;
  VxClumpDestroy(&skel);
  VxFrameInvalidate(skin->root);
  return 1;
}

int VxAnSkelClumpCopy(VxClump* source, VxClump* copy) {
  if (!source || !copy) return 1;
  auto* from = static_cast<VxAnimSet*>(source->animationSet);
  auto* set = static_cast<VxAnimSet*>(copy->animationSet);
  if (set) set->root = copy->root;
  // The skin frames are pointed at the copy also without a set: bones move by other hands too.
  copy->previousInverse = source->previousInverse;
  // The copy's bones must write into the copy's own mesh. Without geometry at the root the
  // position pointers become null, and Deform passes over those entries.
  auto* rootGeo = copy->root && copy->root->kind == vxFRAME_KIND_GEOMETRY
                      ? reinterpret_cast<VxGeometryFrame*>(copy->root)->geometry
                      : nullptr;
  struct Ctx {
    VxClump* copy;
    VxGeometry* geo;
  } ctx{copy, rootGeo};
  VxClumpForAllFrames(
      copy,
      [](VxFrame* f, void* a, void*) {
        auto* x = static_cast<Ctx*>(a);
        VxSkinFrame* s = AsSkin(f);
        if (!s || !s->bones || !s->bones->share) return int(vxWALK_CONTINUE);
        VxSkinShare* share = s->bones->share;
        share->inverseRoot = &x->copy->previousInverse;
        for (uint32_t m = 0; m < share->meshCount; ++m)
          share->positions[m] =
              x->geo && m < x->geo->meshCount ? x->geo->meshes[m].positions : nullptr;
        return int(vxWALK_CONTINUE);
      },
      &ctx, nullptr);
  if (!from || !set) return 1;
  // Child sets find their new root by frame name; a child without a root, or whose name is not
  // found, is passed on with null. The first failed copy ends the loop with 0, and children copied
  // before it stay.
  for (VxAnimSet* c = from->firstChild; c; c = c->nextSibling) {
    VxFrame* root = c->root ? VxClumpFindFrame(copy, c->root->name) : nullptr;
    if (!VxAnSetCopyChild(set, c, root)) return 0;
  }
  return 1;
}
