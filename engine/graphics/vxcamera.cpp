/*
 * Implements the camera kind of frame: a pooled record in a linked list, plus reference-counted
 * view data that several cameras may share. VxCameraFrameHandler drives the lifetime, and its open
 * message has to come first because creation of frames and data fails without the pools. A camera
 * then needs data attached, and an update message turns the frame's world matrix and the data's
 * window sizes into the projection scale, the frustum and the inverted view matrix. Projection and
 * activation read those stored results, so a moved frame or a changed viewport shows up there
 * after the next update.
 */
#include "engine/graphics/vxcamera.h"

#include <cmath>
#include <cstring>

#include "engine/core/vxbytes.h"
#include "engine/core/vxcommon.h"
#include "engine/core/vxmem.h"
#include "engine/core/vxstream.h"
#include "engine/graphics/vxwalk.h"

namespace {

// State shared by the whole module. The list and the active camera are reset on open and close,
// while the setter survives both.
struct CameraState {
  bool opened = false;
  VxMemManager* framePool = nullptr;
  VxMemManager* dataPool = nullptr;
  VxCameraFrame* first = nullptr;
  VxFrame* active = nullptr;
  VxCameraViewSetter setter = nullptr;
};
CameraState g;

// Null for a null frame, another frame kind or a cleared tag. The cast pointer is read only after
// the first two tests pass.
VxCameraFrame* AsCamera(const VxFrame* f) {
  auto* c = reinterpret_cast<VxCameraFrame*>(const_cast<VxFrame*>(f));
  return f && f->kind == vxFRAME_KIND_CAMERA && c->tag == vxCAMERA_FRAME_TAG ? c : nullptr;
}

// A record without a predecessor moves the list head only if it is the head, so a camera left over
// from before an open message, which empties the list, does not disturb the new one.
void Unlink(VxCameraFrame* c) {
  if (c->prev)
    c->prev->next = c->next;
  else if (g.first == c)
    g.first = c->next;
  if (c->next) c->next->prev = c->prev;
  c->next = c->prev = nullptr;
}

// The 244-byte stream form, field by field.
class Bytes {
 public:
  explicit Bytes(uint8_t* p) : p_(p) {}
  void U32(uint32_t& v, bool write) {
    if (write)
      VxStoreU32(p_, v);
    else
      v = VxLoadU32(p_);
    p_ += 4;
  }
  // The float travels as its bit pattern, so no value is altered on the way.
  void F32(float& f, bool write) {
    uint32_t v;
    std::memcpy(&v, &f, 4);
    U32(v, write);
    std::memcpy(&f, &v, 4);
  }
  void Vec(VxVector& v, bool write) {
    F32(v.x, write);
    F32(v.y, write);
    F32(v.z, write);
  }
  void U8(uint8_t& b, bool write) {
    if (write)
      *p_ = b;
    else
      b = *p_;
    ++p_;
  }

 private:
  uint8_t* p_;
};

// One field order serves both directions, so writer and reader cannot drift apart. Any change here
// changes the stream form and must keep the total at vxCAMERA_DATA_STREAM_SIZE.
void Transfer(VxCameraData* d, uint8_t* bytes, bool write) {
  Bytes b(bytes);
  b.U32(d->tag, write);
  b.U32(d->refCount, write);
  b.F32(d->halfWidth, write);
  b.F32(d->halfHeight, write);
  b.F32(d->nearDist, write);
  b.F32(d->farDist, write);
  for (float& v : d->viewport) b.F32(v, write);
  b.F32(d->projectionScale, write);
  for (VxFrustumPlane& p : d->frustum.planes) {
    b.Vec(p.normal, write);
    b.F32(p.d, write);
    for (uint8_t& s : p.sign) b.U8(s, write);
    // Fills the plane up to a multiple of four bytes: written as 0, read and dropped.
    uint8_t pad = 0;
    b.U8(pad, write);
  }
  b.Vec(d->frustum.box.max, write);
  b.Vec(d->frustum.box.min, write);
  VxMatrix& m = d->view;
  b.Vec(m.right, write);
  b.Vec(m.up, write);
  b.Vec(m.at, write);
  b.Vec(m.pos, write);
  b.U8(m.flags, write);
  b.U8(m.changed, write);
  b.U8(m.reserved[0], write);
  b.U8(m.reserved[1], write);
  b.U32(d->mirror, write);
}

int Update(VxCameraFrame* c) {
  VxCameraData* d = c->data;
  if (!d) return 0;
  // Pixels per unit of x/z: a viewport 640 wide with halfWidth 0.5 gives 640 * 0.5 / 0.5 = 640. A
  // zero halfWidth keeps the previous scale instead of dividing by it.
  if (d->halfWidth != 0.0f) d->projectionScale = d->viewport[2] * 0.5f / d->halfWidth;
  VxFrustumView v{&c->frame.world, d->halfWidth, d->halfHeight, d->nearDist, d->farDist};
  VxFrustumBuild(&v, &d->frustum);
  // A singular world matrix leaves the previous view.
  VxMatrixInvert(&c->frame.world, &d->view);
  return 1;
}

// Perspective projection of a view-space point; positive x goes left of the viewport centre and
// positive y above it. With viewport {0, 0, 640, 480} and projectionScale 640, the point (1, 0.5,
// 4) has scale 160 and lands on (160, 160). The second z test protects the division when nearDist
// is zero or negative. On 0 the outputs are left untouched.
int Project(const VxCameraData* d, const VxVector& p, float* x, float* y, float* s) {
  // Written so that a z that is not a number is refused as well.
  if (!(p.z >= d->nearDist) || !(p.z > 0.0f)) return 0;
  const float scale = d->projectionScale / p.z;
  const float px = d->viewport[2] * 0.5f + d->viewport[0] - p.x * scale;
  const float py = d->viewport[3] * 0.5f + d->viewport[1] - p.y * scale;
  // Callers take the answer as a screen position: a point or camera that is not finite has none.
  if (!std::isfinite(scale) || !std::isfinite(px) || !std::isfinite(py)) return 0;
  *s = scale;
  if (x) *x = px;
  if (y) *y = py;
  return 1;
}

}  // namespace

void VxCameraSetViewSetter(VxCameraViewSetter setter) { g.setter = setter; }

// The caller owns the one reference the new data starts with. Everything else is zero, so
// projection is meaningless until the fields are set and an update has run.
VxCameraData* VxCameraDataCreate() {
  if (!g.opened) return nullptr;
  auto* d = static_cast<VxCameraData*>(VxMemManagerAllocate(g.dataPool));
  if (!d) return nullptr;
  std::memset(d, 0, sizeof *d);
  d->tag = vxCAMERA_DATA_TAG;
  d->refCount = 1;
  return d;
}

// Gives up one reference and clears the caller's pointer, even when other holders keep the data
// alive. After a close the pool is gone, so nothing is handed back to it.
int VxCameraDataRelease(VxCameraData** data) {
  if (!data || !*data) return 0;
  VxCameraData* d = *data;
  *data = nullptr;
  if (d->refCount > 1) {
    --d->refCount;
    return 1;
  }
  if (g.opened) VxMemManagerFree(g.dataPool, d);
  return 1;
}

int VxCameraSetData(VxFrame* camera, VxCameraData* data) {
  VxCameraFrame* c = AsCamera(camera);
  if (!c) return 0;
  // The new reference is taken before the old one is dropped: setting the data a camera already
  // holds goes from 1 to 2 and back to 1 instead of freeing it.
  if (data) ++data->refCount;
  VxCameraDataRelease(&c->data);
  c->data = data;
  return 1;
}

VxCameraData* VxCameraGetData(const VxFrame* camera) {
  VxCameraFrame* c = AsCamera(camera);
  return c ? c->data : nullptr;
}

intptr_t VxCameraFrameHandler(VxFrame* frame, uint32_t message, void* a, void*) {
  VxCameraFrame* c = AsCamera(frame);
  switch (message) {
    case vxFRAMEMSG_OPEN:
      if (!g.opened) {
        g.framePool = VX_MEM_MANAGER_CREATE(sizeof(VxCameraFrame), 2, "Camera structure");
        g.dataPool = VX_MEM_MANAGER_CREATE(sizeof(VxCameraData), 2, "Camera extra data");
        if (!g.framePool || !g.dataPool) {
          // Both pools or neither: a half-made pair is undone so that a later open can start over.
          if (g.framePool) VxMemManagerDestroy(g.framePool);
          if (g.dataPool) VxMemManagerDestroy(g.dataPool);
          g.framePool = g.dataPool = nullptr;
          return 0;
        }
        g.opened = true;
      }
      // A repeated open keeps the pools but still empties the list and forgets the active camera.
      g.active = nullptr;
      g.first = nullptr;
      return 1;
    case vxFRAMEMSG_CLOSE:
      if (g.opened) {
        VxMemManagerDestroy(g.framePool);
        VxMemManagerDestroy(g.dataPool);
        g.framePool = g.dataPool = nullptr;
        g.opened = false;
      }
      g.active = nullptr;
      g.first = nullptr;
      return 1;
    case vxFRAMEMSG_CREATE: {
      if (!g.opened) return 0;
      auto* n = static_cast<VxCameraFrame*>(VxMemManagerAllocate(g.framePool));
      if (!n) return 0;
      // Zeroing leaves the data pointer null, so update, projection and activation answer 0 until
      // data is attached.
      std::memset(n, 0, sizeof *n);
      n->tag = vxCAMERA_FRAME_TAG;
      std::strcpy(n->frame.name, "New Camera");
      n->next = g.first;
      if (g.first) g.first->prev = n;
      g.first = n;
      return reinterpret_cast<intptr_t>(n);
    }
    case vxFRAMEMSG_DESTROY:
      if (!c) return 0;
      Unlink(c);
      // The active pointer must not outlive the record it points to.
      if (g.active == frame) g.active = nullptr;
      VxCameraDataRelease(&c->data);
      // AsCamera takes the tag as the sign of a live camera, so it is cleared before the record
      // returns to the pool.
      c->tag = 0;
      VxMemManagerFree(g.framePool, c);
      return 1;
    case vxFRAMEMSG_RENDER:
    case vxFRAMEMSG_POST_LOAD:
    case vxFRAMEMSG_RESERVED:
      return 1;
    case vxFRAMEMSG_CLONE_SHARE:
      // The clone in a gets the same data block, not a copy: an update of either camera rewrites
      // the view and frustum both use.
      if (!c || !AsCamera(static_cast<VxFrame*>(a))) return 0;
      return VxCameraSetData(static_cast<VxFrame*>(a), c->data);
    case vxFRAMEMSG_SET_DATA:
      return VxCameraSetData(frame, static_cast<VxCameraData*>(a));
    case vxFRAMEMSG_CLONE_COPY:
      return 0;
    case vxFRAMEMSG_CAMERA_UPDATE:
      return c ? Update(c) : 0;
    case vxFRAMEMSG_STREAM_SIZE:
      if (!a) return 0;
      *static_cast<uint32_t*>(a) = vxCAMERA_DATA_STREAM_SIZE;
      return 1;
    case vxFRAMEMSG_STREAM_WRITE: {
      if (!c || !c->data || !a) return 0;
      uint8_t bytes[vxCAMERA_DATA_STREAM_SIZE];
      Transfer(c->data, bytes, true);
      return VxStreamWrite(static_cast<VxStream*>(a), bytes, sizeof bytes);
    }
    case vxFRAMEMSG_STREAM_READ: {
      if (!c || !a) return 0;
      auto* s = static_cast<VxStream*>(a);
      uint8_t bytes[vxCAMERA_DATA_STREAM_SIZE];
      // The positions around the read show how many bytes really arrived.
      uint32_t before = 0, after = 0;
      VxStreamTell(s, &before);
      if (!VxStreamRead(s, bytes, sizeof bytes)) return 0;
      // A memory stream answers 1 with fewer bytes left.
      if (VxStreamTell(s, &after) && after - before != sizeof bytes) return 0;
      VxCameraData* d = VxCameraDataCreate();
      if (!d) return 0;
      Transfer(d, bytes, false);
      // The stream's tag and count belong to the camera that was saved; the new block has this
      // camera as its single holder.
      d->tag = vxCAMERA_DATA_TAG;
      d->refCount = 1;
      // The old data is released only now, so a failed read leaves the camera as it was.
      VxCameraDataRelease(&c->data);
      c->data = d;
      return 1;
    }
    default:
      return 0;
  }
}

int VxCameraProjectPoint(const VxFrame* camera, const VxVector* world, float* x, float* y) {
  VxCameraFrame* c = AsCamera(camera);
  if (!c || !c->data || !world) return 0;
  VxVector p;
  VxTransformPoint(world, &c->data->view, &p);
  float s;
  return Project(c->data, p, x, y, &s);
}

// Takes a point already in view space and scales a size at its depth: size 2 at z 4 with
// projectionScale 640 gives 2 * 160 = 320.
int VxCameraProjectViewPoint(const VxFrame* camera, const VxVector* view, float size, float* x,
                             float* y, float* projectedSize) {
  VxCameraFrame* c = AsCamera(camera);
  if (!c || !c->data || !view) return 0;
  float s;
  if (!Project(c->data, *view, x, y, &s)) return 0;
  if (projectedSize) *projectedSize = size * s;
  return 1;
}

int VxCameraWorldToView(const VxFrame* camera, const VxVector* world, VxVector* out) {
  VxCameraFrame* c = AsCamera(camera);
  if (!c || !c->data || !world || !out) return 0;
  return VxTransformPoint(world, &c->data->view, out);
}

// Hands the setter copies of the scalar fields but pointers to the live world matrix and frustum.
// Without a setter the camera simply becomes the active one.
int VxCameraActivate(VxFrame* camera) {
  VxCameraFrame* c = AsCamera(camera);
  if (!c || !c->data) return 0;
  const VxCameraData* d = c->data;
  VxCameraView v{};
  std::memcpy(v.viewport, d->viewport, sizeof v.viewport);
  v.halfWidth = d->halfWidth;
  v.halfHeight = d->halfHeight;
  v.nearDist = d->nearDist;
  v.farDist = d->farDist;
  v.mirror = d->mirror;
  v.world = &camera->world;
  v.frustum = &d->frustum;
  // A refusal leaves the previously active camera in place.
  if (g.setter && !g.setter(&v)) return 0;
  g.active = camera;
  return 1;
}

// Only forgets the camera; the setter is not told.
int VxCameraDeactivate() {
  g.active = nullptr;
  return 1;
}

VxFrame* VxCameraGetActive() { return g.active; }

int VxCameraForAll(int (*callback)(VxFrame* camera, void* a, void* b), void* a, void* b) {
  if (!callback) return 0;
  return VxWalkFrameList(g.first, &VxCameraFrame::next,
                         [&](VxCameraFrame* c) { return callback(&c->frame, a, b); });
}

// New cameras go to the front of the list, so among equal names the newest is found. A miss stores
// null in out, while a null argument returns before out is touched.
int VxCameraFind(const char* name, VxFrame** out) {
  if (!name || !out) return 0;
  for (VxCameraFrame* c = g.first; c; c = c->next) {
    if (VxNameCompare(c->frame.name, name)) {
      *out = &c->frame;
      return 1;
    }
  }
  *out = nullptr;
  return 0;
}
