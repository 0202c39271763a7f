/*
 * Opens the object runtime around an input and drives a loaded world the way a running game would.
 * RuntimeOpen and RuntimeClose bracket the input, and RuntimeSettled tells whether it left
 * anything behind. In between, ExerciseWorld finds the landscape, sends Look's cameras through it,
 * visits its sectors and writes its chunks back. PVSTargetWorld is independent of that state and
 * just builds file bytes.
 */
#include "fuzz/runtimedata.h"

#include <cstdio>
#include <cstdlib>

#include "engine/core/vxuserdata.h"
#include "engine/graphics/vxcamera.h"
#include "engine/runtime/objects/vxcameraobj.h"
#include "engine/runtime/objects/vxlandscape.h"
#include "engine/runtime/world/vxpvs.h"
#include "engine/runtime/world/vxworld.h"
#include "engine/runtime/objects/vxworldobj.h"
#include "fuzz/scenedata.h"
#include "tools/datakit/worldwriter.h"

namespace fuzz {
namespace {

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "fuzz: %s\n", what);
  std::abort();
}

int Count(void*, void* n, void*) {
  ++*static_cast<uint32_t*>(n);
  return 2;
}

// Looks along `at` from `eye`. `at` must be a horizontal unit vector: up stays the identity's, and
// right is worked out from it, so {1, 0, 0} gives right {0, 0, -1}.
void Look(const VxVector& eye, const VxVector& at) {
  VxMatrix m;
  VxMatrixSetIdentity(&m);
  m.at = at;
  m.right = {at.z, 0, -at.x};
  m.pos = eye;
  // The axes were written by hand, so flags left over from the identity must not stay.
  m.flags = 0;
  VxCameraObject* c = VxCameraObjectCreate(VxCameraObjectGetTypeId(), &m);
  if (!c) return;
  if (VxCameraData* d = VxCameraGetData(c->frame)) {
    d->halfWidth = d->halfHeight = 0.5f;
    d->farDist = 1000.0f;
  }
  VxCameraObjectSetActive(c, 1);
  VxClumpUpdate(c->clump);
  VxObjectSend(&c->header, vxOBJMSG_UPDATE, 0, 0);  // the collection
  if (VxObject* land = VxLandscapeGet()) {
    auto* w = static_cast<VxSWorld*>(reinterpret_cast<VxLandscape*>(land)->world);
    uint32_t n = 0;
    VxObjectSend(land, vxOBJMSG_RENDER, 0, 0);
    // The kind is checked before the cast, since passMode exists in the PVS world alone.
    if (VxPVSWorld* p =
            VxSWorldGetKind(w) == vxWORLD_KIND_PVS ? reinterpret_cast<VxPVSWorld*>(w) : nullptr) {
      p->passMode = 1;
      p->base.visitVisible(&p->base, c->frame, Count, &n, nullptr);
    }
  }
  // The camera is an object too; left alive it would make RuntimeSettled report false.
  VxObjectDestroy(&c->header);
}

}  // namespace

void RuntimeOpen() {
  // Type names are registered by every open; a fresh list keeps them from piling up.
  VxUserDataSystemClose();
  if (!VxUserDataSystemOpen() || !VxTieSystemOpen() || !VxObjectSystemOpen() ||
      !VxMovedClumpsOpen() || !VxCameraObjectSystemOpen() || !VxSectorSystemOpen() ||
      !VxPVSWorldSystemOpen() || !VxLandscapeSystemOpen(VxPVSWorldLandscapeHandler))
    Fail("the runtime modules do not open");
}

// User data stays open here; the next RuntimeOpen closes it before opening it again.
void RuntimeClose() {
  VxLandscapeSystemClose();
  VxCameraObjectSystemClose();
  VxPVSWorldSystemClose();
  VxSectorSystemClose();
  VxMovedClumpsClose();
  VxObjectSystemClose();
  VxTieSystemClose();
}

bool RuntimeSettled() {
  return VxObjectGetCount() == 0 && VxTieGetCount() == 0 && !VxLandscapeGet();
}

void ExerciseWorld() {
  VxObjectForAll(
      [](VxObject* o, void*) {
        if (VxObjectIsOfType(o, VxWorldObjectGetTypeId()))
          VxObjectSend(o, vxOBJMSG_ADD_TO_WORLD, 0, 0);
        return 2u;
      },
      nullptr);
  VxObject* land = VxLandscapeGet();
  if (!land) return;
  auto* w = static_cast<VxSWorld*>(reinterpret_cast<VxLandscape*>(land)->world);
  VxBBox b;
  VxSWorldGetBounds(w, &b);
  VxVector mid{(b.max.x + b.min.x) * 0.5f, (b.max.y + b.min.y) * 0.5f, (b.max.z + b.min.z) * 0.5f};
  Look(mid, {1, 0, 0});
  // With bounds of x -20 to 20 and z -10 to 10, this eye stands at x -120 looking in, and the next
  // at z 60 looking back.
  Look({b.min.x - 100, mid.y, mid.z}, {1, 0, 0});
  Look({mid.x, mid.y, b.max.z + 50}, {0, 0, -1});
  uint32_t n = 0;
  VxLandscapeVisit visit{Count, &n, nullptr};
  VxObjectSend(land, vxOBJMSG_LANDSCAPE_FOR_BOX, reinterpret_cast<uintptr_t>(&b),
               reinterpret_cast<uintptr_t>(&visit));
  VxObjectSend(land, vxOBJMSG_LANDSCAPE_FOR_ALL, reinterpret_cast<uintptr_t>(&visit), 0);
  WriteChunkBack(vxSECTOR_WORLD_CHUNK_ID, w);
  // The visibility chunk is written just for a PVS world whose data was loaded.
  if (VxSWorldGetKind(w) == vxWORLD_KIND_PVS && reinterpret_cast<VxPVSWorld*>(w)->loaded)
    WriteChunkBack(vxPVS_CHUNK_ID, w);
}

std::vector<uint8_t> PVSTargetWorld() {
  using datakit::SectorLeaf;
  using datakit::SectorPlane;
  auto leaf = [](uint32_t id, float x, float z) {
    return SectorLeaf(id, {x + 5, 5, z + 5, x - 5, -5, z - 5});
  };
  // A row is four leaves side by side, split at x 0, then -10 and 10: row(1, -5) puts ids 1 to 4
  // at x -15, -5, 5 and 15.
  auto row = [&](uint32_t first, float z) {
    return SectorPlane(0, 0, SectorPlane(0, -10, leaf(first, -15, z), leaf(first + 1, -5, z)),
                       SectorPlane(0, 10, leaf(first + 2, 5, z), leaf(first + 3, 15, z)));
  };
  datakit::WorldFileData f;
  datakit::WorldObjectData land;
  land.userData = {"Type=landscape"};
  land.landscape = true;
  land.world = SectorPlane(8, 0, row(1, -5), row(5, 5));
  f.objects.push_back(land);
  return datakit::WorldFile(f);
}

}  // namespace fuzz
