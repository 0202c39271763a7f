/*
 * Draws the arrow at a set share of the screen width, whatever the camera's projection, and fades
 * it by the game clock. ZeArrowSystemOpen adds the element, which needs the cockpit object to
 * exist already; the cockpit then calls the handler here to create, draw, reset and destroy it.
 * ZeArrowShow and ZeArrowSetDirection just record what is wanted in the static record, and Render
 * turns that into a pose and an opacity at the next drawn frame.
 */
#include "game/race/cockpit/zearrow.h"

#include <cmath>
#include <cstring>

#include "engine/core/vxcommon.h"
#include "engine/core/vxmem.h"
#include "engine/graphics/vxcamera.h"
#include "engine/graphics/vxclump.h"
#include "engine/graphics/vxdrvman.h"
#include "engine/graphics/vxframe.h"
#include "engine/graphics/vxgeometry.h"
#include "engine/graphics/vxmaterial.h"
#include "game/race/cockpit/zecockpit.h"
#include "game/shell/zetime.h"

namespace {

constexpr const char* kArrowFile = "arrow.ob";
constexpr float kRadiusPixels = 70.0f;   // on a 640-wide screen
constexpr float kCentreHeight = 120.0f;  // of 480, from the top
constexpr float kPitch = 0.43633232f;    // 25 degrees
constexpr float kFadePerMs = 0.0005f;    // a whole fade in 2 s
constexpr float kFadeInBase = 0.1f;
constexpr float kFadeInDelta = 0.9f;
constexpr uint32_t kLightingOnce = 2;

struct ArrowElement {
  ZeCockpitElement header;
  ZeArrowState s;
};

ArrowElement gArrow{};
int gCreated = 0;
ZeCockpitElement* gElement = nullptr;

// Notes the materials that fades will change and moves the meshes to the arrow's priority. No
// geometry or no meshes still succeeds, with nothing to fade; 0 means the array could not be
// allocated. No references are taken, so Release frees just the array.
int Collect(VxGeometry* g) {
  ZeArrowState& s = gArrow.s;
  if (!g || g->meshCount == 0) return 1;
  s.materials = static_cast<VxMaterial**>(
      VX_MEM_ALLOCATE(g->meshCount * uint32_t(sizeof(VxMaterial*)), "Arrow materials"));
  if (!s.materials) return 0;
  for (uint32_t i = 0; i < g->meshCount; ++i) {
    s.materials[i] = g->meshes[i].material;
    g->meshes[i].renderPriority = zeRENDERPRIORITY_COCKPIT_ARROW;
  }
  s.materialCount = g->meshCount;
  return 1;
}

void Release() {
  ZeArrowState& s = gArrow.s;
  if (s.materials) VxMemFree(s.materials);
  s.materials = nullptr;
  s.materialCount = 0;
  if (s.clump) VxClumpDestroy(&s.clump);
  s.clump = nullptr;
  gCreated = 0;
}

ZeCockpitElement* Create() {
  if (gCreated) return nullptr;  // one arrow
  ZeArrowState& s = gArrow.s;
  s = ZeArrowState{};
  // Gives Render a non-zero direction to aim along before the first ZeArrowSetDirection.
  s.direction = {0, 0, 1};
  s.clump = VxClumpLoad(kArrowFile);
  if (!s.clump) {
    VxErrorReport("Cockpit arrow: '%s' cannot be loaded", kArrowFile);
    return nullptr;
  }
  VxClumpSetLightingMode(s.clump, kLightingOnce, 0);
  VxClumpUpdate(s.clump);
  VxFrame* root = s.clump->root;
  VxGeometry* g = root && root->kind == vxFRAME_KIND_GEOMETRY
                      ? reinterpret_cast<VxGeometryFrame*>(root)->geometry
                      : nullptr;
  if (!Collect(g)) {
    Release();
    return nullptr;
  }
  gCreated = 1;
  return &gArrow.header;
}

float Opacity() {
  const ZeArrowState& s = gArrow.s;
  return s.materialCount && s.materials[0] ? s.materials[0]->opacity : 0.0f;
}

void SetOpacity(float opacity) {
  const ZeArrowState& s = gArrow.s;
  for (uint32_t i = 0; i < s.materialCount; ++i)
    if (s.materials[i]) VxMaterialSetOpacity(s.materials[i], opacity);
}

VxVector Scaled(const VxVector& v, float k) { return {v.x * k, v.y * k, v.z * k}; }
VxVector Sum(const VxVector& a, const VxVector& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }

uintptr_t Render() {
  ZeArrowState& s = gArrow.s;
  if ((!s.on && !s.fading) || !s.clump || !s.clump->root) return 1;
  VxFrame* camera = VxCameraGetActive();
  const VxCameraData* data = camera ? VxCameraGetData(camera) : nullptr;
  if (!data) return 1;
  const float W = float(VxDriverManagerGetScreenWidth()),
              H = float(VxDriverManagerGetScreenHeight());
  const float n = data->nearDist, f = data->projectionScale, vh = data->viewport[3];
  const float r = kRadiusPixels * W / 640.0f;
  const float R = s.clump->bounds.radius;
  if (!(R > 0.0f) || !(f > r) || !(vh > 0.0f)) return 1;
  // Solved so that the bounding sphere's front touches the near plane and its radius covers r
  // pixels. With n = 1, f = 570, r = 70 and R = 2, scale is 70 / (500 * 2) = 0.07 and d is 1.14;
  // 570 * 0.14 / 1.14 gives 70 again.
  const float scale = n * r / ((f - r) * R);
  const float d = scale * R + n;
  // Pixels to world units at distance d: with vh and H both 480, the centre lies (240 - 120) / 240
  // = 0.5 of the half height above the middle.
  const float v = ((vh * 0.5f - kCentreHeight * H / 480.0f) / (vh * 0.5f)) * data->halfHeight * d;

  const VxMatrix& w = camera->world;
  VxMatrix& m = s.clump->root->world;
  VxMatrixSetIdentity(&m);
  m.pos = Sum(w.pos, Sum(Scaled(w.up, v), Scaled(w.at, d)));
  m.flags = 0;
  VxMatrixSetAt(&m, &s.direction);
  const float c = std::cos(kPitch), sn = std::sin(kPitch);
  // Tips at away from up by the pitch. Both axes are worked out from the unturned m before either
  // is stored.
  const VxVector up = Sum(Scaled(m.up, c), Scaled(m.at, sn));
  const VxVector at = Sum(Scaled(m.at, c), Scaled(m.up, -sn));
  m.up = Scaled(up, scale);
  m.at = Scaled(at, scale);
  m.right = Scaled(m.right, scale);
  m.flags = 0;
  m.changed = 1;

  // 500 ms into a fade-in, k is 0.25 and the opacity 0.1 + 0.9 * 0.25 = 0.325. When k reaches 1
  // the final value is still set and drawn; after a fade-out, the next call returns at the top.
  if (s.fading) {
    float k = float(ZeTimeGetTime() - s.fadeStart) * kFadePerMs;
    if (k >= 1.0f) {
      k = 1.0f;
      s.fading = 0;
    }
    SetOpacity(s.fadeBase + s.fadeDelta * k);
  }
  VxClumpRender(s.clump);
  return 1;
}

}  // namespace

uintptr_t _ZeArrowCallBack(ZeCockpitElement*, uint32_t message, void*, uint32_t) {
  switch (message) {
    case zeCPTMSG_CREATE:
      return reinterpret_cast<uintptr_t>(Create());
    case zeCPTMSG_DESTROY:
      Release();
      return 1;
    case zeCPTMSG_RENDER:
      return Render();
    case zeCPTMSG_RESET:
      gArrow.s.on = 0;
      gArrow.s.fading = 0;
      return 1;
    default:
      return 1;
  }
}

int ZeArrowShow(uint32_t show, uint32_t fade) {
  ZeArrowState& s = gArrow.s;
  if (s.on) {
    if (show == 1) return 1;
    if (fade == 1) {
      s.fading = 1;
      s.fadeStart = ZeTimeGetTime();
      s.on = 0;
      // Starts from the present opacity, so hiding during a fade-in does not jump: from 0.325 the
      // delta is -0.325, still spread over the full 2 s.
      s.fadeBase = Opacity();
      s.fadeDelta = -s.fadeBase;
    } else {
      s.on = 0;
      s.fading = 0;
    }
    return 1;
  }
  if (show == 0) return 1;
  s.on = 1;
  if (fade == 1) {
    s.fading = 1;
    s.fadeStart = ZeTimeGetTime();
    s.fadeBase = kFadeInBase;
    s.fadeDelta = kFadeInDelta;
  } else {
    s.fading = 0;
  }
  return 1;
}

int ZeArrowSetDirection(const VxVector* direction) {
  if (!direction) return 1;
  const float len =
      direction->x * direction->x + direction->y * direction->y + direction->z * direction->z;
  // A vanished or broken direction keeps the last one: no NaN in the arrow's pose.
  if (std::isfinite(len) && len > 0.0f) gArrow.s.direction = *direction;
  return 1;
}

int ZeArrowSystemOpen() {
  // gElement keeps its old value when the cockpit removes every element itself, so gCreated, which
  // Release clears, has to agree.
  if (gElement && gCreated) return 1;
  ZeCockpitElementDesc desc{};
  desc.type = zeCPT_ARROW;
  gElement = ZeCockpitAddElement(&desc);
  return gElement ? 1 : 0;
}

int ZeArrowSystemClose() {
  // The cockpit's uninitialise may have taken the element already.
  if (gElement && gCreated) ZeCockpitRemoveElement(&gElement);
  gElement = nullptr;
  return 1;
}

const ZeArrowState* ZeArrowGetState() { return &gArrow.s; }
