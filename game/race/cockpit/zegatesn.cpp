// Gate-sign lamps over the cockpit's clump element. A sign is a geometry frame of "signs.ob"
// named by a positive decimal (its order); a mesh of it whose material is named 1 to 4 is the
// lamp of that slot. Lamps fill from the last slot backwards.
#include "game/race/cockpit/zegatesn.h"

#include <cstring>

#include "engine/core/vxcommon.h"
#include "engine/core/vxmem.h"
#include "engine/graphics/vxclump.h"
#include "engine/graphics/vxframe.h"
#include "engine/graphics/vxgeometry.h"
#include "engine/graphics/vxmaterial.h"
#include "game/race/cockpit/zecockpit.h"
#include "game/race/cockpit/zerndutl.h"
#include "game/race/course/zegates.h"

namespace {

// Shows missed gates as lamps on numbered signs. Building loads the clump, walks its frames into a
// list sorted by number, notes which mesh is which lamp and adds a cockpit element to draw it.
// Lamps change by swapping a mesh's material between two looks taken from the clump itself. Faults
// fill signs forward through the list and passed gates empty them backward, with g.current marking
// the sign in play. The system must be opened, which makes the record pool, before it can build.
constexpr uint32_t kLamps = 4;
// Larger than any real mesh index, so a plain test against meshCount rejects it as well.
constexpr uint32_t kNoMesh = 0xFFFFFFFFu;
constexpr uint32_t kPerBlock = 4;
constexpr float kX = 107, kY = 440, kSize = 90;  // 640 x 480 units

// index is the frame's number less one; filled runs from 0 to kLamps. The frame belongs to the
// clump, so a record must not outlive it.
struct Sign {
  int32_t index;
  uint32_t filled;
  uint32_t lampMesh[kLamps];
  VxFrame* frame;
  Sign* next;
  Sign* prev;
};

struct {
  int opened = 0;
  int initialised = 0;
  VxMemManager* pool = nullptr;
  Sign* first = nullptr;
  Sign* current = nullptr;
  VxMaterial* clear = nullptr;
  VxMaterial* full = nullptr;
  VxClump* clump = nullptr;
  ZeCockpitElement* element = nullptr;
  int failed = 0;  // a record could not be had during the walk
} g;

// A positive decimal (at most 9 digits), or 0.
int32_t Decimal(const char* s) {
  if (!s || !s[0]) return 0;
  int32_t n = 0;
  for (const char* p = s; *p; ++p) {
    // Nine digits reach at most 999999999, which fits an int32_t. "12" gives 12, while "0", "1a"
    // and a ten-digit name give 0.
    if (*p < '0' || *p > '9' || p - s >= 9) return 0;
    n = n * 10 + (*p - '0');
  }
  return n;
}

VxGeometry* GeometryOf(VxFrame* f) {
  return f && f->kind == vxFRAME_KIND_GEOMETRY ? reinterpret_cast<VxGeometryFrame*>(f)->geometry
                                               : nullptr;
}

// The first material met becomes the clear look and the next different one the full look, so the
// order of frames and meshes in the clump decides which is which.
void TakeLook(VxMaterial* m) {
  if (!m || m == g.clear || m == g.full) return;
  VxMaterial*& look = !g.clear ? g.clear : g.full;
  if (look) return;  // a third material is no look
  look = m;
  VxMaterialAddRef(m);
}

void Insert(Sign* s) {
  Sign* prev = nullptr;
  Sign* at = g.first;
  // Signs of equal number stay in the order in which they were met.
  while (at && at->index <= s->index) {
    prev = at;
    at = at->next;
  }
  s->prev = prev;
  s->next = at;
  if (at) at->prev = s;
  if (prev)
    prev->next = s;
  else
    g.first = s;
}

void SetMaterial(VxMesh& mesh, VxMaterial* look) {
  if (!look || mesh.material == look) return;
  // Reference the new look before dropping the old, so that the mesh at no time points at a freed
  // material.
  VxMaterialAddRef(look);
  VxMaterial* old = mesh.material;
  mesh.material = look;
  if (old) VxMaterialDestroy(&old);
}

void Draw(Sign* s) {
  VxGeometry* geometry = GeometryOf(s->frame);
  if (!geometry) return;
  for (uint32_t k = 0; k < kLamps; ++k) {
    const uint32_t m = s->lampMesh[k];
    if (m == kNoMesh || m >= geometry->meshCount) continue;
    // With one lamp filled, slots 0 to 2 are clear and slot 3 is full. The subtraction is
    // unsigned, so filled must not exceed kLamps.
    SetMaterial(geometry->meshes[m], k < kLamps - s->filled ? g.clear : g.full);
  }
}

void Fill(Sign* s, uint32_t filled) {
  s->filled = filled;
  Draw(s);
}

int TakeSign(VxFrame* f, void*, void*) {
  VxGeometry* geometry = GeometryOf(f);
  const int32_t number = Decimal(f->name);
  if (!geometry || number <= 0) return vxWALK_CONTINUE;  // the root, groups
  auto* s = static_cast<Sign*>(VxMemManagerAllocate(g.pool));
  if (!s) {
    // The walk's result is not looked at by ZeGateSignsBuild, so the failure is left in g.
    g.failed = 1;
    return vxWALK_ABORT;
  }
  std::memset(s, 0, sizeof *s);
  s->index = number - 1;
  s->frame = f;
  // Zero would name mesh 0, so a slot without a lamp needs its own mark.
  for (uint32_t& m : s->lampMesh) m = kNoMesh;
  for (uint32_t i = 0; i < geometry->meshCount; ++i) {
    VxMaterial* material = geometry->meshes[i].material;
    if (!material) continue;
    TakeLook(material);
    const int32_t slot = Decimal(material->name);
    if (slot >= 1 && slot <= int32_t(kLamps)) s->lampMesh[slot - 1] = i;
  }
  Insert(s);
  return vxWALK_CONTINUE;
}

void FreeSigns() {
  while (Sign* s = g.first) {
    g.first = s->next;
    VxMemManagerFree(g.pool, s);
  }
  g.current = nullptr;
}

// Also undoes a build that stopped halfway, hence the checks. The element goes first because it
// draws the clump without owning it, and the clump goes after the signs that point into it.
void ReleaseAll() {
  if (g.element) ZeCockpitRemoveElement(&g.element);
  FreeSigns();
  if (g.clear) VxMaterialDestroy(&g.clear);
  if (g.full) VxMaterialDestroy(&g.full);
  if (g.clump) VxClumpDestroy(&g.clump);
  g.initialised = 0;
}

}  // namespace

int ZeGateSignsSystemOpen() {
  if (g.opened) return 1;
  g.pool = VX_MEM_MANAGER_CREATE(sizeof(Sign), kPerBlock, "Gate buoys signs");
  if (!g.pool) return 0;
  g.opened = 1;
  return 1;
}

int ZeGateSignsSystemClose() {
  if (!g.opened) return 1;
  // Must come before the pool is destroyed, since the sign records are given back to it.
  ReleaseAll();
  VxMemManagerDestroy(g.pool);
  g.pool = nullptr;
  g.opened = 0;
  return 1;
}

int ZeGateSignsSystemInitialize() {
  // A course without active gates has no signs, and that counts as success.
  if (!ZeGatesIsActive()) return 1;
  return ZeGateSignsBuild();
}

int ZeGateSignsBuild() {
  if (!g.opened) return 0;
  if (g.initialised) ZeGateSignsSystemUninitialize();
  g.clump = VxClumpLoad("signs.ob");
  if (!g.clump) {
    VxErrorReport("Gate signs: \"signs.ob\" cannot be loaded");
    return 0;
  }
  g.initialised = 1;
  ZeClumpSetRenderPriority(g.clump, zeRENDERPRIORITY_COCKPIT);
  ZeClumpSetUnlit(g.clump);
  g.failed = 0;
  VxClumpForAllFrames(g.clump, TakeSign, nullptr, nullptr);
  if (g.failed) {
    VxErrorReport("Gate signs: no record for a sign");
    ReleaseAll();
    return 0;
  }
  if (!g.first || !g.clear || !g.full) {
    VxErrorReport("Gate signs: \"signs.ob\" has no sign or lacks its two looks");
    ReleaseAll();
    return 0;
  }
  // Filled is 0 on every record, so this sets all lamps to the clear look, whatever the clump came
  // with.
  for (Sign* s = g.first; s; s = s->next) Draw(s);
  // The course's own sign texture, when it has one.
  ZeGatesApplyDifficultyTexture(g.clump);
  g.current = g.first;
  ZeCockpitElementDesc d{};
  d.type = zeCPT_CLUMP;
  d.clump = {g.clump, kX, kY, kSize};
  g.element = ZeCockpitAddElement(&d);
  if (!g.element) {
    VxErrorReport("Gate signs: the cockpit element cannot be added");
    ReleaseAll();
    return 0;
  }
  return 1;
}

int ZeGateSignsSystemUninitialize() {
  ReleaseAll();
  return 1;
}

// Returns 0 once the current sign is the last in the list and this was not its first fill. With
// three signs, the first fault fills sign 0, the second moves to sign 1, both answering 1, and the
// third moves to sign 2 and answers 0. A partly emptied sign is refilled before moving on.
int ZeGateSignsOnFault() {
  Sign* s = g.current;
  if (!s) return 1;  // no signs on this course
  if (s->filled == 0) {
    Fill(s, kLamps);
    return 1;
  }
  Fill(s, kLamps);
  if (s->next) {
    g.current = s->next;
    Fill(g.current, kLamps);
  }
  return g.current->next ? 1 : 0;
}

// Takes one lamp away, and an emptied sign hands over to the one before it, which OnFault left
// full. On the first sign it stops at zero.
int ZeGateSignsOnGatePassed() {
  Sign* s = g.current;
  if (!s || s->filled == 0) return 1;
  Fill(s, s->filled - 1);
  if (s->filled == 0 && s->prev) g.current = s->prev;
  return 1;
}

int ZeGateSignsReset() {
  for (Sign* s = g.first; s; s = s->next) Fill(s, 0);
  g.current = g.first;
  return 1;
}

namespace {
// Counts places in the sorted list, not frame numbers, so gaps in the numbering do not matter;
// past the end it gives null.
const Sign* At(uint32_t place) {
  const Sign* s = g.first;
  for (uint32_t i = 0; s && i < place; ++i) s = s->next;
  return s;
}
}  // namespace

uint32_t ZeGateSignsGetCount() {
  uint32_t n = 0;
  for (const Sign* s = g.first; s; s = s->next) ++n;
  return n;
}

uint32_t ZeGateSignsGetFilled(uint32_t place) {
  const Sign* s = At(place);
  return s ? s->filled : 0;
}

int32_t ZeGateSignsGetCurrent() {
  int32_t i = 0;
  for (const Sign* s = g.first; s; s = s->next, ++i)
    if (s == g.current) return i;
  // Reached when nothing is built, as current is then null.
  return -1;
}

const VxMaterial* ZeGateSignsGetLampLook(uint32_t place, uint32_t slot) {
  const Sign* s = At(place);
  VxGeometry* geometry = s ? GeometryOf(s->frame) : nullptr;
  // A slot without a lamp holds kNoMesh and fails the meshCount test, giving null.
  if (!geometry || slot >= kLamps || s->lampMesh[slot] >= geometry->meshCount) return nullptr;
  return geometry->meshes[s->lampMesh[slot]].material;
}

// No reference is added for the caller, and the result is null until the signs are built.
const VxMaterial* ZeGateSignsGetLook(uint32_t filled) { return filled ? g.full : g.clear; }
