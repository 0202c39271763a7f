/*
 * Opens the runtime modules in a fixed order, drives them once a frame and closes them again. A
 * single file-level record holds the open flag and a copy of the descriptor, and the open, the
 * close and the queries all work from it. The frame process ends its object work with a placement
 * walk, which tells world objects with freshly updated clumps which world they are in. A failed
 * open leaves the record marked open, so the caller still has to close.
 */
#include "engine/runtime/vxskeleton.h"

#include "engine/core/vxcommon.h"
#include "engine/core/vxtable.h"
#include "engine/core/vxtimer.h"
#include "engine/core/vxuserdata.h"
#include "engine/runtime/anim/vxanim.h"
#include "engine/runtime/sound/vxbksound.h"
#include "engine/runtime/objects/vxcameraobj.h"
#include "engine/runtime/sound/vxhlsound.h"
#include "engine/runtime/input/vxinput.h"
#include "engine/runtime/objects/vxlandscape.h"
#include "engine/runtime/sound/vxllsound.h"
#include "engine/runtime/world/vxpvs.h"
#include "engine/runtime/input/vxreplay.h"
#include "engine/runtime/world/vxworld.h"
#include "engine/runtime/objects/vxworldobj.h"

namespace {

// The skeleton's state in one record: open fills it and close puts it back.
struct SkeletonState {
  bool opened = false;
  VxSkeletonDesc desc{};
};
SkeletonState g;

// Each chain stops at its first failure, so a landscape type is opened only after the sectors and
// the world system it relies on. The handler passed must match that world system; kind 4 opens
// neither and takes the caller's handler.
int OpenWorldKind(const VxSkeletonDesc& d) {
  switch (d.worldKind) {
    case vxSKELETON_WORLD_SECTORS:
      return VxSectorSystemOpen() && VxSWorldSystemOpen() &&
             VxLandscapeSystemOpen(VxSWorldLandscapeHandler);
    case vxSKELETON_WORLD_PVS:
      return VxSectorSystemOpen() && VxPVSWorldSystemOpen() &&
             VxLandscapeSystemOpen(VxPVSWorldLandscapeHandler);
    case vxSKELETON_WORLD_HEIGHT_GRID:
      VxErrorReport("VxSkeletonSystemOpen: world kind 3 (height grid) is not offered");
      return 0;
    case vxSKELETON_WORLD_APPLICATION:
      return VxLandscapeSystemOpen(d.landscapeHandler);
    default:
      return 1;  // no landscape type: the world loader finds none
  }
}

// Called for each object by the placement walk. The type test has to come before the cast, since
// the walk also meets objects that are not world objects and have no clump field.
uint32_t PlaceMoved(VxObject* object, void* world) {
  if (VxObjectIsOfType(object, VxWorldObjectGetTypeId())) {
    VxClump* c = reinterpret_cast<WorldObject*>(object)->clump;
    if (c && (c->flags & vxCLUMP_HIERARCHY_UPDATED))
      VxObjectSend(object, vxOBJMSG_WORLD_MOVED, reinterpret_cast<uintptr_t>(world), 0);
  }
  return vxWALK_CONTINUE;
}

}  // namespace

int VxSkeletonSystemOpen(const VxSkeletonDesc* desc, uint32_t) {
  if (!desc) return 0;
  if (g.opened) VxSkeletonSystemClose();
  // Set before the first module opens: the close returns at once when the flag is clear, so a
  // failure halfway would otherwise leave the earlier modules open.
  g.opened = true;
  g.desc = *desc;
  const VxSkeletonDesc& d = g.desc;
  if (d.worldKind == vxSKELETON_WORLD_APPLICATION && !d.landscapeHandler) {
    VxErrorReport("VxSkeletonSystemOpen: world kind 4 needs a landscape handler");
    return 0;
  }
  if (!VxTableSystemOpen() || !VxTableListOpen() || !VxUserDataSystemOpen() || !VxTieSystemOpen() ||
      !VxObjectSystemOpen() || !VxAnSetSystemOpen())
    return 0;
  if (d.replay && !VxReplaySystemOpen()) return 0;
  if (!VxMovedClumpsOpen() || !VxCameraObjectSystemOpen() || !OpenWorldKind(d)) return 0;
  VxInputSystemOpen(d.instance, d.window);  // a machine without input still runs
  VxLLSndSystemDesc full{vxLLSNDMODE_FULL, d.soundListSize, d.window};
  if (!VxLLSndSystemOpen(&full)) {
    // The second try needs no sound device, so a machine without one still opens and the sound
    // calls made later succeed without effect.
    VxLLSndSystemDesc silent{vxLLSNDMODE_SILENT, d.soundListSize, d.window};
    if (!VxLLSndSystemOpen(&silent)) return 0;
  }
  const uint32_t objects = d.soundObjectListSize;
  if (!VxHLSndSystemOpen(&objects)) return 0;
  return VxBkSndSystemOpen(d.backgroundSoundMode) ? 1 : 0;
}

void VxSkeletonSystemClose() {
  if (!g.opened) return;
  // Not an exact mirror of the open: user data was opened third but closes first. Every close
  // below runs whatever the world kind or replay setting was, so each must accept a module that
  // was not opened.
  VxUserDataSystemClose();
  VxBkSndSystemClose();
  VxHLSndSystemClose();
  VxLLSndSystemClose();
  VxInputSystemClose();
  VxLandscapeSystemClose();  // the current landscape object first
  VxCameraObjectSystemClose();
  VxPVSWorldSystemClose();
  VxSWorldSystemClose();
  VxSectorSystemClose();
  VxMovedClumpsClose();
  VxReplaySystemClose();
  VxAnSetSystemClose();
  VxObjectSystemClose();  // destroys the objects that remain; their ties go without the sectors
  VxTieSystemClose();
  VxTableListClose();
  VxTableSystemClose();
  // Clears the flag and the descriptor together, which is what makes a second close return early.
  g = SkeletonState{};
}

int VxSkeletonIsOpen() { return g.opened ? 1 : 0; }

// Points at the record's own copy, not the caller's descriptor. The close resets that copy in
// place, so a pointer kept past it reads cleared fields.
const VxSkeletonDesc* VxSkeletonGetDesc() { return g.opened ? &g.desc : nullptr; }

int VxSkeletonProcessFrame() {
  // Without a render since the last frame (headless runs that skip drawing) the clumps that
  // frame brought up to date are still listed.
  VxMovedClumpsDropUpdated();
  // The clock, the input poll and the replay step come before the object update, and the sound
  // commit comes last so that 3D settings deferred during the frame take effect together.
  VxTimerUpdate();
  VxInputPollDevices();
  VxReplayStep();
  VxObjectUpdateAll();
  VxSkeletonUpdatePlacement();
  VxInputUpdateDevices();
  return VxLLSndCommit();
}

int VxSkeletonUpdatePlacement() {
  VxObject* landscape = VxLandscapeGet();
  // With no current landscape the walk still runs and sends 0 as the world, so handlers must
  // accept a null one.
  void* world = landscape ? reinterpret_cast<VxLandscape*>(landscape)->world : nullptr;
  VxObjectForAll(PlaceMoved, world);
  return 1;
}
