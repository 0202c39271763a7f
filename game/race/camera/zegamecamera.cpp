// Stand-in until the race camera is built: a plain camera object 50 that the attach puts 4
// units above the course's first way point, looking at the next; a test may set the attach's
// answer and a camera of its own.
#include "game/race/camera/zegamecamera.h"

#include "engine/toolkits/paths/vxwaypoint.h"
#include "game/shell/zecourse.h"
#include "game/shell/zeworld.h"

namespace {
int gAttach = 1;
VxCameraObject* gTestCamera = nullptr;
VxCameraObject* gCreated = nullptr;
constexpr float kAbovePath = 4.0f;
}  // namespace

void ZeGameCameraStandInSetAttach(int result) { gAttach = result; }
void ZeGameCameraStandInSetCamera(VxCameraObject* camera) { gTestCamera = camera; }
VxCameraObject* ZeGameCameraGet() { return gTestCamera ? gTestCamera : gCreated; }

int ZeGameCameraCreate() {
  ZeGameCameraDestroy();
  gCreated = VxCameraObjectCreate(VxCameraObjectGetTypeId(), nullptr);
  if (!gCreated) return 0;
  gCreated->id = zeWORLD_CAMERA_ID;
  return 1;
}

int ZeGameCameraDestroy() {
  // The world teardown may have destroyed camera 50 already.
  if (gCreated && VxCameraObjectFind(zeWORLD_CAMERA_ID) == gCreated)
    VxObjectDestroy(&gCreated->header);
  gCreated = nullptr;
  return 1;
}

int ZeGameCameraAttachToPlayer() {
  if (!gAttach) return 0;
  VxCameraObject* camera = ZeGameCameraGet();
  const VxWayPoint* first = ZeCourseDescriptionGetFirstWaypoint();
  if (!camera || !first) return 1;
  VxCameraTransform t{};
  t.size = sizeof t;
  t.command = vxCAMERA_SET_POSITION;
  t.position = first->position;
  t.position.y += kAbovePath;
  VxObjectSend(&camera->header, vxOBJMSG_CAMERA_TRANSFORM, t.command,
               reinterpret_cast<uintptr_t>(&t));
  const VxWayPoint* next = first->next ? first->next : first;
  t.command = vxCAMERA_SET_AT;
  t.vector =
      VxVector{next->position.x - first->position.x, 0.0f, next->position.z - first->position.z};
  if (t.vector.x != 0.0f || t.vector.z != 0.0f)
    VxObjectSend(&camera->header, vxOBJMSG_CAMERA_TRANSFORM, t.command,
                 reinterpret_cast<uintptr_t>(&t));
  return 1;
}
