/*
 * Loads a course's world, announces it to its objects, prepares the camera, backdrop and fog,
 * renders it and tears it down again. ZeWorldLoad comes first: it brings in the objects that
 * ZeWorldPostconvert then messages, and reads the near plane that ZeWorldInitializeCamera hands to
 * the camera. Table sections are held only while their values are copied out.
 */
#include "game/shell/zeworld.h"

#include <string>

#include "engine/core/vxcommon.h"
#include "engine/core/vxtable.h"
#include "engine/graphics/vxcamera.h"
#include "engine/graphics/vxdrvman.h"
#include "engine/graphics/vxgraphics.h"
#include "engine/graphics/vxlight.h"
#include "engine/runtime/objects/vxcameraobj.h"
#include "engine/runtime/objects/vxlandscape.h"
#include "engine/runtime/objects/vxobject.h"
#include "engine/runtime/world/vxpvs.h"
#include "engine/runtime/world/vxworld.h"
#include "game/race/course/zefog.h"
#include "game/race/water/zeweather.h"
#include "game/shell/zecourse.h"
#include "platform/message.h"

namespace {

struct {
  float nearPlane;
  // Read by ZeWorldLoad from the row after the near plane, then replaced by the fog's end in
  // ZeWorldInitializeCamera, so what the getter returns depends on which ran last.
  float second;
  int opened;
} g;

// The section's row, with one use held by the caller; 0 when no table has it.
int FindSection(const char* name, VxTable** table, int32_t* row) {
  VxTableKey key{0, name};
  *table = nullptr;
  return VxTableFindSection(1, &key, table, row) == 1 && *table;
}

uint32_t AddToWorld(VxObject* o, void*) {
  VxObjectSend(o, vxOBJMSG_ADD_TO_WORLD, 0, 0);
  return 2;
}

// All objects share one word, passed by pointer. A handler that writes 0 to it makes
// ZeWorldPostconvert fail.
uint32_t PostLoad(VxObject* o, void* word) {
  VxObjectSend(o, vxOBJMSG_POST_LOAD, 0, reinterpret_cast<uintptr_t>(word));
  return *static_cast<uint32_t*>(word) ? 2 : 3;
}

// Limits a colour component to 0..255 and drops the fraction: -5 gives 0, 127.9 gives 127, 300
// gives 255. The limits come before the cast, which is undefined outside the target's range.
uint32_t Channel(float value) {
  const float scaled = value / 255.0f * 255.0f;
  if (!(scaled > 0)) return 0;  // negatives and NaN
  return scaled >= 255.0f ? 255u : uint32_t(scaled);
}

}  // namespace

int ZeWorldSystemOpen() {
  g.opened = 1;
  return 1;
}

void ZeWorldSystemClose() { g.opened = 0; }

int ZeWorldLoad() {
  VxTable* table = nullptr;
  int32_t row = 0;
  if (!FindSection("World parameters", &table, &row)) {
    VxErrorReport("The course has no \"World parameters\": its world is not loaded");
    return 0;
  }
  // The values stand in column 1 of the two rows below the section's own.
  VxTableGetFloat(table, row + 1, 1, &g.nearPlane);
  VxTableGetFloat(table, row + 2, 1, &g.second);
  VxTableRelease(table);
  char name[zeCOURSE_NAME_SIZE];
  ZeCourseDescriptionGetName(name, sizeof name);
  if (VxSkeletonLoadWorld((std::string(name) + ".ob").c_str(), 1) != 1) return 0;
  // Without visibility sets the world still renders, only slower.
  VxPVSWorldLoadPVS(VxLandscapeGet(), (std::string(name) + ".pvs").c_str());
  return 1;
}

int ZeWorldPostconvert() {
  // Two separate passes: every object is sent the add message before the first one gets the
  // post-load message.
  VxObjectForAll(AddToWorld, nullptr);
  uint32_t ok = 1;
  VxObjectForAll(PostLoad, &ok);
  if (!ok) return 0;
  VxTable* table = nullptr;
  int32_t row = 0;
  // The sun colour is optional; without the section the light keeps the colour it has.
  if (FindSection("SunColor", &table, &row)) {
    float rgb[3] = {0, 0, 0};
    // Here the values stand on the section's own row, in columns 1 to 3, not below it. They are
    // packed with full alpha on top, so 255, 0, 0 becomes 0xFFFF0000.
    for (int i = 0; i < 3; ++i) VxTableGetFloat(table, row, 1 + i, &rgb[i]);
    VxTableRelease(table);
    VxLightFrame* sun = nullptr;
    if (VxLightGetSun(&sun) == 1 && sun && sun->data)
      sun->data->colour =
          0xFF000000u | Channel(rgb[0]) << 16 | Channel(rgb[1]) << 8 | Channel(rgb[2]);
  }
  return 1;
}

int ZeWorldInitializeCamera() {
  if (VxCameraObject* spare = VxCameraObjectFind(zeWORLD_SPARE_CAMERA_ID))
    VxObjectDestroy(&spare->header);
  VxCameraObject* camera = VxCameraObjectFind(zeWORLD_CAMERA_ID);
  if (!camera) {
    plat::MessageShow("Error", "No Camera in scene", plat::MessageButtons::Ok);
    return 0;
  }
  VxCameraObjectSetActive(camera, 1);
  uint32_t width = 0, height = 0, depth = 0;
  ZeDisplayGetMode(&width, &height, &depth);
  VxCameraViewport viewport{0, 0, int32_t(width), int32_t(height)};
  VxObjectSend(&camera->header, vxOBJMSG_CAMERA_SET_VIEWPORT,
               reinterpret_cast<uintptr_t>(&viewport), 0);
  const ZeFogParams* fog = ZeFogGetParams();
  g.second = fog->end;
  if (VxCameraData* data = camera->frame ? VxCameraGetData(camera->frame) : nullptr) {
    data->halfWidth = zeWORLD_HALF_WIDTH;
    // Keeps the view in the screen's proportions: 640 x 480 gives 0.75 of the half width. A width
    // of 0, as before any display settings, gives 0 instead of a division by zero.
    data->halfHeight = width ? zeWORLD_HALF_WIDTH * float(height) / float(width) : 0;
    data->nearDist = g.nearPlane;
    // The far plane sits where the fog ends, and the backdrop below takes the fog's colour, so
    // distant things fade into the background before they are cut off. Both are set even when the
    // fog itself is off.
    data->farDist = fog->end;
  }
  VxHLDriver* driver = VxDriverManagerGetCurrentDriver();
  VxBackdrop backdrop{};
  backdrop.size = vxBACKDROP_SIZE;
  backdrop.flags = vxBACKDROP_COLOUR;
  backdrop.colour = fog->colour;
  VxHLDSetBackdrop(driver, &backdrop);
  const uint32_t fogOn = ZeWeatherEffectsIsFogOn() ? 1 : 0;
  if (fogOn) {
    VxFogDesc desc{};
    desc.flags = vxFOG_COLOUR | vxFOG_RANGE;
    // The mask drops the top byte and leaves the three colour bytes.
    desc.colour = fog->colour & 0xFFFFFFu;
    desc.start = fog->start;
    desc.end = fog->end;
    VxHLDSetFog(driver, &desc);
  }
  // Sent in both cases, so that fog left on by an earlier course is switched off when this one has
  // none.
  uint32_t state = fogOn;
  VxHLDSetRenderState(driver, vxRS_FOG, &state);
  return 1;
}

void ZeWorldRender() { VxCameraObjectRenderAll(VxDriverManagerGetCurrentDriver(), 7); }

void ZeWorldResetFog() {
  uint32_t off = 0;
  VxHLDSetRenderState(VxDriverManagerGetCurrentDriver(), vxRS_FOG, &off);
}

void ZeWorldUnload() {
  // The camera is looked up by its number rather than kept, so unloading without one just skips
  // this step.
  if (VxCameraObject* camera = VxCameraObjectFind(zeWORLD_CAMERA_ID))
    VxObjectDestroy(&camera->header);
  VxLandscapeDestroy();
  VxObjectDestroyAll();
  VxLightDestroyUnattached();
}

float ZeWorldGetNearPlane() { return g.nearPlane; }
float ZeWorldGetSecondValue() { return g.second; }
