/*
 * Keeps the one game camera in gCamera and runs it through the targeted mode. ZeGameCameraCreate
 * makes it without an active mode, ZeGameCameraAttachToPlayer sets the target and activates, and
 * ZeGameCameraUpdate then places it and hands its frame to the sound listener.
 */
#include "game/race/camera/zegamecamera.h"

#include "engine/core/vxcommon.h"
#include "engine/runtime/sound/vxllsound.h"
#include "game/race/boat/zeplayer.h"
#include "game/race/camera/zecamera.h"

namespace {
ZeCameraObject* gCamera = nullptr;
constexpr uint32_t kGameCameraId = 50;
}  // namespace

int ZeGameCameraCreate() {
  ZeGameCameraDestroy();
  gCamera = ZeCameraCreate(nullptr);
  if (!gCamera) {
    VxErrorReport("Game camera: can not create the camera");
    return 0;
  }
  gCamera->camera.id = kGameCameraId;
  if (!ZeCameraAddMode(gCamera, zeCAMMODE_TARGETED)) {
    ZeCameraDestroy(&gCamera);
    return 0;
  }
  return 1;
}

// Searches the live camera list by address before destroying, so a stale pointer is compared but
// not followed.
int ZeGameCameraDestroy() {
  // The world teardown may have destroyed the camera already.
  if (gCamera)
    for (VxCameraObject* c = VxCameraObjectGetFirst(); c; c = VxCameraObjectGetNext(c))
      if (c == &gCamera->camera) {
        ZeCameraDestroy(&gCamera);
        break;
      }
  gCamera = nullptr;
  return 1;
}

int ZeGameCameraAttachToPlayer() {
  if (!gCamera) {
    VxErrorReport("Game camera: no game camera to attach");
    return 0;
  }
  // The camera list is newest first: another camera 50 would stand in front of this one.
  if (VxCameraObjectFind(kGameCameraId) != &gCamera->camera) {
    VxErrorReport("camera 50 is not the game camera");
    return 0;
  }
  // The target goes in before the activation, which lays the tail behind it.
  ZeCamTrgSetTarget(ZeCameraFindMode(gCamera, zeCAMMODE_TARGETED), ZePlayerGetObject(0));
  return ZeCameraSetMode(gCamera, zeCAMMODE_TARGETED);
}

VxCameraObject* ZeGameCameraGet() { return gCamera ? &gCamera->camera : nullptr; }
ZeCameraObject* ZeGameCameraGetObject() { return gCamera; }
VxFrame* ZeGameCameraGetFrame() { return gCamera ? gCamera->camera.frame : nullptr; }

int ZeGameCameraUpdate() {
  // Until the attach there is no current mode, so neither the camera nor the listener is moved.
  if (!gCamera || !gCamera->current) return 1;
  gCamera->current->handler(gCamera->current, zeCAMMSG_PLACE, 0, 0);
  if (const VxFrame* f = gCamera->camera.frame) {
    VxLLSndListenerSetPosition(&f->model.pos);
    VxLLSndListenerSetOrientation(&f->model.at, &f->model.up);
  }
  return 1;
}
