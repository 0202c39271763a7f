/*
 * Darkens the light on meshes inside a flat spline volume. Adding a volume to the world finds its
 * light by name and hangs the modifier on it with the volume's address as the argument; when
 * called for a mesh, the modifier rejects one that lies outside and otherwise has the base volume
 * write a factor for each vertex. The light keeps a bare address, so a volume has to be unhooked
 * before its memory goes.
 */
#include "engine/toolkits/volumes/vxshadowvol.h"

#include <cstring>

#include "engine/core/vxuserdata.h"

namespace {

struct State {
  int open = 0;
  uint32_t type = 0;
} g;

constexpr uint32_t kPerBlock = 10;

struct HookKey {
  VxLightModifier function;
  uintptr_t volume;
};

// Closes the gaps in place and keeps the order of the remaining entries; kept never runs ahead of
// i, so no entry is overwritten before it is read.
int RemoveFrom(VxLightFrame* light, void* a, void*) {
  const auto* key = static_cast<const HookKey*>(a);
  uint32_t kept = 0;
  for (uint32_t i = 0; i < light->modifierCount; ++i) {
    const VxLightModifierEntry& m = light->modifiers[i];
    if (m.function == key->function && m.a == key->volume) continue;
    light->modifiers[kept++] = m;
  }
  light->modifierCount = kept;
  return 2;
}

}  // namespace

void VxShadowUnhook(VxLightModifier function, const void* volume) {
  HookKey key{function, reinterpret_cast<uintptr_t>(volume)};
  // Every light is searched, so the caller need not know which one carries the volume.
  VxLightForAll(RemoveFrom, &key, nullptr);
}

int VxShadowHook(VxLightFrame* light, VxLightModifier function, const void* volume) {
  if (!light) return 0;
  auto a = reinterpret_cast<uintptr_t>(volume);
  // Adding the same volume twice leaves one entry, and the second call answers 1 like the first.
  for (uint32_t i = 0; i < light->modifierCount; ++i)
    if (light->modifiers[i].function == function && light->modifiers[i].a == a) return 1;
  return VxLightAddModifier(light, function, a, 0);
}

int VxShadowVolumeObjectSystemOpen() {
  if (g.open) return 1;
  if (!VxObjectRegisterType(&g.type, VxShadowVolumeHandler, uint32_t(sizeof(ShadowVolume)),
                            vxVOLUME_TYPE_FLAGS, kPerBlock) ||
      !VxObjectSetBaseType(g.type, VxFlatSplineVolumeGetType()))
    return 0;
  VxUserDataRegisterType(int32_t(g.type), "ShadowVolume");
  g.open = 1;
  return 1;
}

int VxShadowVolumeObjectSystemClose() {
  g.open = 0;
  return 1;
}

uint32_t VxShadowVolumeGetType() { return g.type; }

uint32_t VxShadowVolumeHandler(VxObject* object, uint32_t message, uintptr_t, uintptr_t) {
  auto* v = reinterpret_cast<ShadowVolume*>(object);
  if (!v) return 1;
  switch (message) {
    case vxOBJMSG_CREATE:
      // After the flat spline volume's: the shade reaches its min at half the distance.
      std::memset(v->lightName, 0, sizeof v->lightName);
      std::strcpy(v->lightName, "Sun");
      v->light = nullptr;
      // An edge 10 units from the centre is entered as 5, so the ramp ends 5 units inside it.
      for (uint32_t i = 0; i < v->volume.edgeCount; ++i) v->volume.centreDistances[i] *= 0.5f;
      return 1;
    case vxOBJMSG_ADD_TO_WORLD: {
      VxLightFrame* light = nullptr;
      // The light is remembered only once the hook is in place; without it the volume exists but
      // shades nothing.
      if (VxLightFind(v->lightName, &light) && light &&
          VxShadowHook(light, VxShadowVolumeLightModifier, v))
        v->light = light;
      // Not placed in the landscape: it draws nothing.
      return 0;
    }
    case vxOBJMSG_DESTROY:
      // Must happen here: an entry left behind would pass the modifier the address of a dead
      // volume.
      VxShadowUnhook(VxShadowVolumeLightModifier, v);
      v->light = nullptr;
      return 1;
    default:
      return 1;
  }
}

uint32_t VxShadowVolumeLightModifier(VxLightFrame*, const VxFeatureRenderInfo* info,
                                     uint32_t* colours, uintptr_t a, uintptr_t) {
  const auto* v = reinterpret_cast<const ShadowVolume*>(a);
  if (!v || !info || info->tag != vxFEATURE_INFO_TAG || !colours) return 0;
  if (info->vertexCount && !info->positions) return 0;
  // The sphere test spares meshes outside the volume the work for each vertex; a mesh without
  // bounds goes straight on to the shading.
  if (info->bounds && VxFlatSplineVolumeContains(&v->volume, &info->bounds->centre,
                                                 info->bounds->radius) == vxVOLUME_OUTSIDE)
    return 0;
  VxVolumeShadeRequest request{info->vertexCount,
                               info->positions ? &info->positions->x : nullptr,
                               info->positionStride,
                               info->world,
                               info->inverseWorld,
                               2,
                               colours};
  return VxFlatSplineVolumeShade(&v->volume, &request) ? 1 : 0;
}
