// Rotating menu widgets.
#include "engine/toolkits/menu/vxmenurot.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "engine/core/vxmem.h"
#include "engine/core/vxtimer.h"
#include "engine/graphics/vxcamera.h"
#include "engine/graphics/vxframe.h"
#include "engine/graphics/vxgeometry.h"
#include "engine/graphics/vxhld.h"
#include "engine/graphics/vxmaterial.h"
#include "engine/graphics/vxtexture.h"
#include "engine/runtime/objects/vxworldobj.h"
#include "engine/toolkits/menu/vxmenumesh.h"

namespace {

// Spins a widget by turning the root frame of its clump a little on every update, by elapsed time
// times angular speed, and can draw an environment overlay over it. The object messages drive it
// in order: create reads the user data and builds the overlay materials, post-load prepares
// normals and bounds, update turns and fades, render draws, destroy takes back what was lent to
// the clump. A widget without the overlay does only the turning. The registered type number is the
// one value shared between widgets.
struct State {
  uint32_t type = 0;
} g;

VxVector Sub(const VxVector& a, const VxVector& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
float Dot(const VxVector& a, const VxVector& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// The material "menvNN" with the texture of that name in slot 0, or null.
VxMaterial* EnvironmentMaterial(uint32_t index) {
  // Channel 1 gives "menv01". The longest 32-bit index has ten digits, which with the prefix and
  // the end mark still fits in 16 bytes.
  char name[16];
  std::snprintf(name, sizeof name, "menv%02u", index);
  VxTexture* t = nullptr;
  // A texture found is someone else's, so it gets a reference here; one just read comes with its
  // own. Both ways one reference is held, and VxTextureDestroy below gives it back.
  if (!VxTextureFind(name, &t) || !t) {
    t = VxTextureRead(name);
    if (!t) return nullptr;
  } else {
    VxTextureAddRef(t);
  }
  VxMaterial* m = VxMaterialCreate();
  if (m) {
    VxMaterialSetName(m, name);
    VxMaterialSetTexture(m, 0, t);
    VxMaterialSetOpacity(m, 1.0f);
  }
  VxTextureDestroy(&t);
  return m;
}

// Null entries are skipped, so a set broken off halfway can be released too.
void ReleaseEnvironment(MenuRotated* r) {
  for (VxMaterial*& m : r->env.materials)
    if (m) VxMaterialDestroy(&m);
  r->environment = 0;
}

// All or nothing: when one channel's material can't be made, those before it are released and the
// widget spins without an overlay.
void MakeEnvironment(MenuRotated* r) {
  r->environment = 1;
  for (uint32_t c = 0; c < vxCHANENV_CHANNELS; ++c) {
    r->env.materials[c] = EnvironmentMaterial(c);
    if (!r->env.materials[c]) {
      ReleaseEnvironment(r);
      return;
    }
  }
  r->env.alphaFactor = 1.0f;
  r->env.alpha = 1.0f;
  r->env.colour = 0xFFFFFFFFu;
  r->env.changed = 1;
}

void Create(MenuRotated* r, uintptr_t record) {
  r->angularSpeed = vxMENUROT_DEFAULT_SPEED;
  r->environment = 0;
  r->env = VxChanEnvRecord{};
  r->normals = nullptr;
  r->normalCount = 0;
  const auto* rec = reinterpret_cast<const VxWorldObjectRecord*>(record);
  const VxUserData* ud = rec ? rec->userData : nullptr;
  char v[vxUSERDATA_LINE_SIZE];
  float around = 0.0f;
  // "4000" gives 6.2832 / 4000 = 0.00157 radians per millisecond. Text that doesn't start with a
  // number leaves the default speed.
  if (ud && VxUserDataFind(ud, "AroundTime", v) && std::sscanf(v, "%f", &around) == 1) {
    // A time of 0 (or one too small to give a finite speed) would spin the matrix to NaN.
    const float speed = vxTWO_PI / around;
    if (std::isfinite(speed)) r->angularSpeed = speed;
  }
  // The direction sets only the sign, so it has to come after the speed is known. Other text keeps
  // the sign that "AroundTime" gave.
  if (ud && VxUserDataFind(ud, "RotationDirection", v)) {
    if (std::strcmp(v, "CW") == 0)
      r->angularSpeed = -std::fabs(r->angularSpeed);
    else if (std::strcmp(v, "CCW") == 0)
      r->angularSpeed = std::fabs(r->angularSpeed);
  }
  if (ud && VxUserDataFind(ud, "Environment", v) && std::strcmp(v, "TRUE") == 0) MakeEnvironment(r);
  // Counts the first step from now; from 0 it would turn by the whole engine time.
  r->lastUpdate = VxTimerGetTime();
}

// Both passes of GiveTriangleNormals use this one test, so the second never hands out more than
// the first counted.
bool Lacks(const VxMesh* m) { return !m->triangleNormals && m->triangleCount && m->triangles; }

// Meshes without triangle normals get theirs from one heap unit of the widget's, which it
// takes back before the clump goes.
void GiveTriangleNormals(MenuRotated* r) {
  VxClump* clump = r->base.clump;
  if (r->normals || !clump || !clump->root) return;
  // A geometry hung in two frames is counted twice but served once, which leaves the block too
  // large, never too small.
  uint64_t total = 0;
  VxMenuForAllMeshes(clump, [&total](VxMesh* m) {
    if (Lacks(m)) total += m->triangleCount;
  });
  // The sum is kept in 64 bits so that this limit is checked before the size is narrowed for the
  // allocator.
  if (!total || total * sizeof(VxVector) > 0x7FFFFFFFu) return;
  auto* block =
      static_cast<VxVector*>(VX_MEM_ALLOCATE(uint32_t(total * sizeof(VxVector)), "Vertices"));
  if (!block) return;
  r->normals = block;
  r->normalCount = uint32_t(total);
  VxVector* next = block;
  VxMenuForAllMeshes(clump, [&next](VxMesh* m) {
    if (!Lacks(m)) return;
    for (uint32_t t = 0; t < m->triangleCount; ++t) {
      const uint16_t* i = m->triangles + 3 * size_t{t};
      // A missing position array or an index past the vertices gets the up vector instead of a
      // read out of bounds.
      if (!m->positions || i[0] >= m->vertexCount || i[1] >= m->vertexCount ||
          i[2] >= m->vertexCount) {
        next[t] = {0.0f, 1.0f, 0.0f};
        continue;
      }
      next[t] =
          VxMenuRotatedTriangleNormal(m->positions[i[0]], m->positions[i[1]], m->positions[i[2]]);
    }
    // Each mesh points at its own slice: with 10 and then 4 triangles, the slices are entries 0 to
    // 9 and 10 to 13.
    m->triangleNormals = next;
    m->flags |= vxMESH_TRIANGLE_NORMALS;
    next += m->triangleCount;
  });
}

// The widget's normals are known by their address inside the block, so meshes that came with their
// own keep them. The pointers are cleared before the block is freed, and a second call does
// nothing.
void TakeBackTriangleNormals(MenuRotated* r) {
  if (!r->normals) return;
  const auto lo = reinterpret_cast<uintptr_t>(r->normals);
  const auto hi = reinterpret_cast<uintptr_t>(r->normals + r->normalCount);
  VxMenuForAllMeshes(r->base.clump, [lo, hi](VxMesh* m) {
    const auto p = reinterpret_cast<uintptr_t>(m->triangleNormals);
    if (p >= lo && p < hi) {
      m->triangleNormals = nullptr;
      m->flags &= ~uint32_t(vxMESH_TRIANGLE_NORMALS);
    }
  });
  VxMemFree(r->normals);
  r->normals = nullptr;
  r->normalCount = 0;
}

// The clump must not be null; both callers check it first.
void TakeSphere(MenuRotated* r) {
  r->env.radius = r->base.clump->bounds.radius;
  r->env.centre = r->base.clump->bounds.centre;
}

void PostLoad(MenuRotated* r) {
  if (!r->environment || !r->base.clump || !r->base.clump->root) return;
  VxClumpUpdate(r->base.clump);
  GiveTriangleNormals(r);
  TakeSphere(r);
}

void Update(MenuRotated* r) {
  MenuBase* w = &r->base;
  if (w->state == vxMENU_STATE_HIDDEN) return;
  const uint32_t now = VxTimerGetTime();
  if (r->environment && w->appearType == vxMENU_APPEAR_FADE) {
    // A fade lasts 500 ms: after 400 ms an appearing widget has alpha 0.8 and a disappearing one
    // 0.2. The unsigned difference stays right when the timer wraps.
    const float t = float(int32_t(now - w->stateTime)) * 0.002f;
    float alpha = w->state == vxMENU_STATE_SHOWN       ? 1.0f
                  : w->state == vxMENU_STATE_APPEARING ? t
                                                       : 1.0f - t;
    if (!(alpha > 0.0f)) alpha = 0.0f;
    if (alpha > 1.0f) alpha = 1.0f;
    VxChanEnvSetAlpha(&r->env, alpha);
  }
  if (w->clump && w->clump->root) {
    VxFrame* root = w->clump->root;
    // A step of 16 ms at the default speed is 0.05 radians, about 2.9 degrees. The turn adds to
    // the matrix already there, so only the time since the last step counts.
    const float angle = float(int32_t(now - r->lastUpdate)) * r->angularSpeed;
    VxMatrixRotateY(&root->model, angle, vxCOMBINE_PRE);
    root->model.changed = 1;
    // The new model matrix reaches the world matrices below the root through the invalidation and
    // the update.
    VxFrameInvalidate(root);
    VxClumpUpdate(w->clump);
  }
  r->lastUpdate = now;
}

// The overlay goes with the clump: not over a widget that is hidden or not drawn.
void Render(MenuRotated* r) {
  const MenuBase* w = &r->base;
  if (!r->environment || !w->clump || !w->clump->root || w->Hidden ||
      w->state == vxMENU_STATE_HIDDEN)
    return;
  // The sphere is read again for each draw, as updates may have changed the bounds since
  // post-load.
  TakeSphere(r);
  VxChanEnvRender(r->base.clump, &r->env, VxCameraGetActive());
}

}  // namespace

// For (0,0,0), (1,0,0), (0,1,0) the result is (0,0,1); swapping the last two points flips it.
VxVector VxMenuRotatedTriangleNormal(const VxVector& a, const VxVector& b, const VxVector& c) {
  const VxVector e1 = Sub(b, a), e2 = Sub(c, a);
  VxVector n{e1.y * e2.z - e1.z * e2.y, e1.z * e2.x - e1.x * e2.z, e1.x * e2.y - e1.y * e2.x};
  VxVector out{0.0f, 1.0f, 0.0f};
  if (Dot(n, n) >= vxMENUROT_DEGENERATE) {
    VxVectorNormalizeExact(&n, &out);
    return out;
  }
  // Degenerate: a vector perpendicular to the first edge that has a length.
  VxVector edge{0.0f, 0.0f, 1.0f};
  if (Dot(e1, e1) >= vxMENUROT_DEGENERATE)
    edge = e1;
  else if (Dot(e2, e2) >= vxMENUROT_DEGENERATE)
    edge = e2;
  // A level edge is already perpendicular to the up vector, and dividing by its y would fail. With
  // no usable edge, the default one ends here too.
  if (std::fabs(edge.y) <= vxMENUROT_DEGENERATE) return out;
  // Edge (0,2,4) gives (0,-2,1), and their dot product is -4 + 4 = 0.
  const VxVector p{0.0f, -edge.z / edge.y, 1.0f};
  VxVectorNormalizeExact(&p, &out);
  return out;
}

uint32_t VxMenuRotatedHandler(VxObject* object, uint32_t message, uintptr_t a, uintptr_t b) {
  auto* r = reinterpret_cast<MenuRotated*>(object);
  if (!r) return 1;
  (void)a;
  switch (message) {
    case vxOBJMSG_CREATE:
      Create(r, b);
      return 0;
    case vxOBJMSG_POST_LOAD:
      PostLoad(r);
      return 0;
    case vxOBJMSG_UPDATE:
      Update(r);
      return 0;
    case vxOBJMSG_RENDER:
      Render(r);
      return 1;
    case vxOBJMSG_PREPARE_RENDER:
      // The overlay's materials belong to the widget and not to its meshes, so their textures are
      // loaded here.
      if (r->environment)
        for (VxMaterial* m : r->env.materials)
          if (m) VxHLDLoadMaterialTextures(m);
      return 1;
    case vxOBJMSG_DESTROY:
      // Before the base destroys the clump that holds the normals.
      TakeBackTriangleNormals(r);
      ReleaseEnvironment(r);
      return 1;
    default:
      return 1;
  }
}

uint32_t VxMenuRotatedGetType() { return g.type; }

int VxMenuRotatedRegister(uint32_t base) {
  return VxMenuRegisterClass(&g.type, VxMenuRotatedHandler, sizeof(MenuRotated), base,
                             "MenuRotated");
}
