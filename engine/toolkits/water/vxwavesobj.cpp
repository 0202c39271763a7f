// The waves object type: the object that carries a course's water through the object
// runtime. It keeps its own copy of the settings from creation, builds the water at
// post-load, follows the camera and steps the simulation on every render, and answers the
// stale message by making the height query answer calm water until the next recentring.
#include <cstring>

#include "engine/core/vxmem.h"
#include "engine/core/vxtimer.h"
#include "engine/graphics/vxcamera.h"
#include "engine/graphics/vxgeometry.h"
#include "engine/graphics/vxlight.h"
#include "engine/graphics/vxmaterial.h"
#include "engine/graphics/vxtexture.h"
#include "engine/runtime/objects/vxcameraobj.h"
#include "engine/runtime/objects/vxobject.h"
#include "engine/toolkits/water/vxwavesdata.h"

namespace {

// Handles the runtime's messages for one kind of object and offers the public calls that reach the
// current one. Creation stores a copy of the parameters, post-load turns it into water, render
// moves and draws that water, and destroy takes it apart in turn. The public calls work through
// g.current, and the same object's data is handed to the rest of the toolkit by VxWavesSetCurrent,
// so the two have to change together. VxWavesSystemOpen must have registered the type before
// VxWavesCreate can succeed, and the object it returns has no water until post-load.
constexpr uint32_t kTypeFlags = 0x401;
constexpr uint32_t kPerBlock = 10;
constexpr uint32_t kBuildFailed = 2;

// The header has to stay first: AsWaves casts the runtime's VxObject pointer straight to this
// type.
struct WavesObject {
  VxObject header;
  VxWavesData* data;      // null until post-load
  VxWavesParams* params;  // the object's own copy
};

// current is borrowed, not owned. active holds the last answer of VxWavesUpdate and starts at 1,
// so water can be drawn before the first update.
struct State {
  uint32_t typeId;
  WavesObject* current;
  int systemOpen;
  int courseOpen;
  int updateEnabled = 1;
  int active = 1;
} g;

WavesObject* AsWaves(VxObject* o) { return reinterpret_cast<WavesObject*>(o); }

// Between creation and post-load data is still null, so the toolkit is given null here and
// PostLoad passes on the real pointer later.
void SetCurrent(WavesObject* w) {
  g.current = w;
  VxWavesSetCurrent(w ? w->data : nullptr);
}

// The water material with the texture in slot 0, and its copy for the far water.
int MakeMaterials(const VxWavesParams* p, VxWavesData* data) {
  // The local texture handle is given up on success and failure alike. On a later failure the
  // materials already made stay in data, where the caller's FreeWater finds them.
  VxTexture* texture = p->textureName ? VxTextureRead(p->textureName) : nullptr;
  if (!texture) return 0;
  data->material = VxMaterialCreate();
  if (!data->material) {
    VxTextureDestroy(&texture);
    return 0;
  }
  VxMaterialSetTexture(data->material, 0, texture);
  VxTextureDestroy(&texture);
  VxMaterialSetName(data->material, "Water material");
  VxLightSetMaterialColors(data->material, 0, 0xFFFFFF, 0);
  // Copied after the texture and colours are set, so that the far water starts with the same ones.
  data->farMaterial = VxMaterialCopy(data->material);
  if (!data->farMaterial) return 0;
  VxMaterialSetName(data->farMaterial, "Far water material");
  return 1;
}

void SetMeshMaterial(VxGeometry* geometry, VxMaterial* material) {
  if (!geometry || !VxGeometryEditBegin(geometry) || !VxGeometryEditSelectMesh(0)) return;
  VxGeometryEditSetMaterial(material);
  VxGeometryEditEndMesh(0);
  VxGeometryEditEnd(geometry);
}

// Leaves params and g.current alone, so a current object that loses its water answers height
// queries with its base level. Clearing data makes a second call harmless.
void FreeWater(WavesObject* w) {
  if (!w->data) return;
  VxWavesFreeData(w->data);
  VxMemFree(w->data);
  w->data = nullptr;
  if (g.current == w) VxWavesSetCurrent(nullptr);
}

uint32_t PostLoad(WavesObject* w) {
  // Water that is already built counts as success and is not built again.
  if (!w->params || w->data) return w->data ? 0 : kBuildFailed;
  // The camera whose list draws the water; without it nothing is built.
  VxCameraObject* camera = VxCameraObjectFind(w->params->cameraId);
  if (!camera || !VxObjectCameraListsEnabled()) return kBuildFailed;
  auto* data =
      static_cast<VxWavesData*>(VX_MEM_ALLOCATE(uint32_t(sizeof(VxWavesData)), "Waves data"));
  if (!data) return kBuildFailed;
  // A failure below hands this block over half filled, so the fields not yet reached must read as
  // zero.
  std::memset(data, 0, sizeof *data);
  w->data = data;
  VxWavesReadBasicParams(w->params);
  if (!MakeMaterials(w->params, data) || !VxWavesBuildData(w->params, data)) {
    FreeWater(w);
    return kBuildFailed;
  }
  VxMaterialSetOpacity(data->material, 1.0f);
  VxWavesVSplineSetData(data);
  if (g.current == w) VxWavesSetCurrent(data);
  // The stage filter does not apply to this message, so modifiers hear it in order until one
  // returns 0; that result is ignored here.
  VxWavesCallModifiers(&data->surface, vxWAVES_BUILT, nullptr, nullptr, 0);
  // Joining the camera's list comes last, so no later step can fail with the object already in it.
  // On failure the modifiers are told while the surface still exists, and only then is the water
  // freed.
  if (!VxWavesBuildSectors(w->params, data) || !VxWavesFindVSplines() ||
      !VxCameraObjectAddObject(camera, &w->header)) {
    VxWavesCallModifiers(&data->surface, vxWAVES_DESTROYED, nullptr, nullptr, 0);
    VxWavesVSplineFreeAll();
    FreeWater(w);
    return kBuildFailed;
  }
  return 0;
}

// With updates off or no active camera, g.active keeps its last value, so the water stays drawn or
// hidden as it was.
void Render(WavesObject* w) {
  if (!w->data) return;
  if (g.updateEnabled) {
    // Nothing to follow without a camera: the water stays as it is.
    if (const VxFrame* camera = VxCameraGetActive()) {
      uint32_t elapsed = VxTimerGetTime() - VxTimerGetPreviousTime();
      g.active = VxWavesUpdate(w->data, &camera->world.pos, elapsed);
    }
  }
  if (g.active) VxWavesDraw(w->data);
}

uint32_t VxWavesHandler(VxObject* object, uint32_t message, uintptr_t arg1, uintptr_t) {
  WavesObject* w = AsWaves(object);
  switch (message) {
    case vxOBJMSG_CREATE: {
      const auto* params = reinterpret_cast<const VxWavesParams*>(arg1);
      // Both pointers are cleared before the first failing return, so later tests of them do not
      // read leftover bytes.
      w->data = nullptr;
      w->params = nullptr;
      if (!params) return vxOBJECT_CREATE_FAILED;
      // The struct is copied by plain assignment, so a pointer inside it still refers to the
      // caller's memory.
      w->params = static_cast<VxWavesParams*>(
          VX_MEM_ALLOCATE(uint32_t(sizeof(VxWavesParams)), "Waves parameters data"));
      if (!w->params) return vxOBJECT_CREATE_FAILED;
      *w->params = *params;
      return 0;
    }
    case vxOBJMSG_POST_LOAD:
      return PostLoad(w);
    case vxOBJMSG_UPDATE:
      return 0;
    case vxOBJMSG_RENDER:
      Render(w);
      return 0;
    case vxOBJMSG_DESTROY:
      // Only built water was announced to the modifiers, so only built water is announced as
      // destroyed. The surface lies inside data, hence the call before FreeWater.
      if (w->data) {
        VxWavesCallModifiers(&w->data->surface, vxWAVES_DESTROYED, nullptr, nullptr, 0);
        VxWavesVSplineFreeAll();
      }
      FreeWater(w);
      VxMemFree(w->params);
      w->params = nullptr;
      // FreeWater resets the toolkit's pointer but not g.current, which would otherwise outlive
      // the object.
      if (g.current == w) SetCurrent(nullptr);
      return 0;
    case vxWAVESMSG_STALE:
      if (w->data) w->data->stale = 1;
      return 0;
    default:
      return 1;
  }
}

}  // namespace

// Registers the type once; a repeated call while open only resets the course flag.
int VxWavesSystemOpen() {
  if (!g.systemOpen) {
    if (!VxObjectRegisterType(&g.typeId, VxWavesHandler, uint32_t(sizeof(WavesObject)), kTypeFlags,
                              kPerBlock))
      return 0;
    g.systemOpen = 1;
  }
  g.courseOpen = 0;
  return 1;
}

int VxWavesSystemClose() {
  if (g.systemOpen) {
    g.systemOpen = 0;
    SetCurrent(nullptr);
  }
  return 1;
}

uint32_t VxWavesGetTypeId() { return g.typeId; }

// Drops all modifiers and outlines, so modifiers have to be added after this call, and before
// post-load if they are to hear that the water is built.
int VxWavesCourseOpen() {
  VxWavesModifiersReset();
  VxWavesVSplineOpen();
  g.courseOpen = 1;
  return 1;
}

int VxWavesCourseClose() {
  g.courseOpen = 0;
  return 1;
}

// The new object replaces the current one; a failed creation leaves no current object at all.
VxObject* VxWavesCreate(const VxWavesParams* params) {
  if (!g.systemOpen || !params) return nullptr;
  VxObject* o = VxObjectCreate(g.typeId, reinterpret_cast<uintptr_t>(params), 0);
  SetCurrent(o ? AsWaves(o) : nullptr);
  return o;
}

void VxWavesEnableUpdate(uint32_t on) { g.updateEnabled = on ? 1 : 0; }

VxWavesSurface* VxWavesGetSurface() {
  return g.current && g.current->data ? &g.current->data->surface : nullptr;
}

int VxWavesGetCentre(VxVector* out) {
  if (!out) return 0;
  if (!g.current || !g.current->data) {
    *out = {0.0f, 0.0f, 0.0f};
    return 0;
  }
  *out = g.current->data->centre;
  return 1;
}

// An object without water answers 1 with its base level and an upward normal, whatever the
// position: a baseLevel of 2.5 gives height 2.5. Without any object the result is 0.
int VxWavesGetHeight(const VxVector* position, float* height, VxVector* normal) {
  if (g.current && !g.current->data) {
    // Not built yet: calm water at the level it will have.
    if (height) *height = g.current->params ? g.current->params->baseLevel : 0.0f;
    if (normal) *normal = {0.0f, 1.0f, 0.0f};
    return 1;
  }
  VxWavesHeightAt(VxWavesGetCurrent(), position, height, normal);
  return VxWavesGetCurrent() ? 1 : 0;
}

// Works on copies, so the caller's materials keep their colours and opacity. Both copies must
// succeed before a mesh is touched, so near and far water change together or not at all.
int VxWavesSetMaterials(const VxMaterial* water, const VxMaterial* far) {
  if (!g.current || !g.current->data || !water || !far) return 0;
  VxMaterial* copies[2] = {VxMaterialCopy(water), VxMaterialCopy(far)};
  int ok = copies[0] && copies[1];
  for (VxMaterial*& m : copies) {
    if (!m) continue;
    VxLightSetMaterialColors(m, 0, 0, 0);
    VxMaterialSetOpacity(m, 1.0f);
  }
  if (ok) {
    VxWavesData* d = g.current->data;
    for (VxWavesSector* s = d->sectors; s; s = s->next) SetMeshMaterial(s->geometry, copies[0]);
    SetMeshMaterial(d->farWater, copies[1]);
  }
  // The meshes keep their own references.
  for (VxMaterial*& m : copies) VxMaterialDestroy(&m);
  return ok;
}
