/*
 * Shows a 3D text in the world for a limited time. Creation copies the caller's record and builds
 * a clump with the text frame as its root; each update then takes the elapsed time and either
 * animates that frame or, once the time is up, lets the keep callback decide whether the object
 * goes. Scale, opacity and position are worked out afresh from the record at each update, so
 * rounding does not build up. The 3D text system must be started first, since the clump needs its
 * frame kind.
 */
#include "engine/toolkits/text/vx3dtextobj.h"

#include <cstring>

#include "engine/core/vxcommon.h"
#include "engine/core/vxtimer.h"
#include "engine/runtime/objects/vxcameraobj.h"
#include "engine/runtime/objects/vxlandscape.h"
#include "engine/toolkits/text/vx3dtext.h"

namespace {

struct State {
  bool started = false;
  uint32_t type = 0;
} g;

const char* const kNoCamera =
    "Unable to align message by camera - camera not found or tag not specifyed";

VxVector Cross(const VxVector& a, const VxVector& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// The text's matrix looks along the way to the camera, with the camera's up.
void Face(VxMatrix* m, const VxMatrix& c) {
  VxVector d;
  if (c.pos.x == m->pos.x && c.pos.y == m->pos.y && c.pos.z == m->pos.z) {
    // At the camera's own position there is no direction to normalise; the reversed camera axis is
    // used instead.
    d = {-c.at.x, -c.at.y, -c.at.z};
  } else {
    const VxVector to{c.pos.x - m->pos.x, c.pos.y - m->pos.y, c.pos.z - m->pos.z};
    VxVectorNormalize(&to, &d);
  }
  m->at = d;
  m->up = c.up;
  m->right = Cross(m->up, d);
  // The axes were just replaced, so anything the flags claimed about the old matrix no longer
  // holds.
  m->flags = 0;
  m->changed = 1;
}

// A missing camera is reported and leaves the matrix untouched; both callers carry on without the
// turn.
bool FaceCamera(uint32_t id, VxMatrix* m) {
  VxCameraObject* camera = VxCameraObjectFind(id);
  if (!camera || !camera->frame) {
    VxErrorReport("%s", kNoCamera);
    return false;
  }
  Face(m, camera->frame->world);
  return true;
}

VxClump* BuildClump(Vx3DTextObject* o) {
  Vx3DTextObjectDesc& d = o->desc;
  VxClump* clump = VxClumpCreate();
  if (!clump) return nullptr;
  VxFrame* frame = VxFrameCreate(Vx3DTextGetFrameType(), d.text, d.font);
  if (!frame) {
    VxClumpDestroy(&clump);
    return nullptr;
  }
  clump->root = frame;
  frame->clump = clump;
  Vx3DTextSetScale(frame, d.startScale);
  Vx3DTextSetOpacity(frame, d.startOpacity);
  Vx3DTextSetFlags(frame, d.layoutFlags);
  // The turn goes into the stored placement, before the frame takes its copy. Without a camera the
  // caller's own orientation is used.
  if (d.flags & vx3DTEXTOBJ_FACE_AT_CREATE) FaceCamera(d.cameraId, &d.placement);
  frame->model = d.placement;
  frame->model.flags = 0;
  frame->model.changed = 1;
  return clump;
}

struct Fade {
  float scale[3];
  float opacity;
};

int FadeFrame(VxFrame* frame, void* a, void*) {
  if (frame->kind == Vx3DTextGetFrameType()) {
    const auto* f = static_cast<const Fade*>(a);
    Vx3DTextSetOpacity(frame, f->opacity);
    Vx3DTextSetScale(frame, f->scale);
  }
  return vxWALK_CONTINUE;
}

void Animate(Vx3DTextObject* o, uint32_t elapsed) {
  VxClump* clump = o->base.clump;
  if (!clump || !clump->root) return;
  const Vx3DTextObjectDesc& d = o->desc;
  // A duration of 0 holds the end setting once any time has passed.
  const float f = d.duration ? float(elapsed) / float(d.duration) : (elapsed ? 1.0f : 0.0f);
  // Equal start and end settings need no walk over the frames, as BuildClump has already applied
  // the start values.
  bool fades = d.startOpacity != d.endOpacity;
  for (int k = 0; k < 3; ++k) fades = fades || d.startScale[k] != d.endScale[k];
  if (fades) {
    Fade fade;
    for (int k = 0; k < 3; ++k)
      fade.scale[k] = d.startScale[k] + (d.endScale[k] - d.startScale[k]) * f;
    fade.opacity = d.startOpacity + (d.endOpacity - d.startOpacity) * f;
    VxClumpForAllFrames(clump, FadeFrame, &fade, nullptr);
  }
  VxMatrix& model = clump->root->model;
  if (d.velocity[0] != 0.0f || d.velocity[1] != 0.0f || d.velocity[2] != 0.0f) {
    // Milliseconds to seconds: a velocity of 2 puts the text 1 unit from its start after 500 ms.
    const float t = float(elapsed) * 0.001f;
    model.pos = {d.placement.pos.x + d.velocity[0] * t, d.placement.pos.y + d.velocity[1] * t,
                 d.placement.pos.z + d.velocity[2] * t};
    model.changed = 1;
    // The text has left its start, so a flag claiming a zero translation would be wrong.
    model.flags &= uint8_t(~vxMATRIX_POSITION_ZERO);
  }
  // Comes after the drift, because the direction to the camera depends on the new position.
  if (d.flags & vx3DTEXTOBJ_FACE_ALWAYS) FaceCamera(d.cameraId, &model);
  VxClumpMarkMoved(clump);
}

}  // namespace

int Vx3DTextObjectSystemStart() {
  // The stored id counts only while the registry still lists this handler under it; otherwise the
  // type is registered again.
  if (g.started) {
    const VxObjectType* t = VxObjectGetType(g.type);
    if (t && t->handler == Vx3DTextObjectHandler) return 1;
  }
  uint32_t type = 0;
  if (!VxObjectRegisterType(&type, Vx3DTextObjectHandler, uint32_t(sizeof(Vx3DTextObject)),
                            vxOBJTYPEF_UPDATE_ALWAYS | vxOBJTYPEF_CAMERA_RENDER, 10) ||
      !VxObjectSetBaseType(type, VxWorldObjectGetTypeId()))
    return 0;
  g.type = type;
  g.started = true;
  return 1;
}

uint32_t Vx3DTextObjectGetTypeId() { return g.type; }

uint32_t Vx3DTextObjectHandler(VxObject* object, uint32_t message, uintptr_t arg1, uintptr_t) {
  auto* o = reinterpret_cast<Vx3DTextObject*>(object);
  if (!o) return 1;
  switch (message) {
    case vxOBJMSG_CREATE: {
      // The world object took the first argument for its clump: it is the record here.
      o->base.clump = nullptr;
      const auto* desc = reinterpret_cast<const Vx3DTextObjectDesc*>(arg1);
      if (desc)
        o->desc = *desc;
      else
        std::memset(&o->desc, 0, sizeof o->desc);
      // Cuts an unterminated text to 63 characters before the frame measures it.
      o->desc.text[vx3DTEXTOBJ_TEXT_SIZE - 1] = 0;
      o->startTime = VxTimerGetTime();
      o->base.clump = desc ? BuildClump(o) : nullptr;
      if (o->base.clump) {
        // The update comes before the landscape is asked to place the object, so that the clump's
        // matrices and bounds are current by then.
        VxClumpUpdate(o->base.clump);
        if (VxObject* landscape = VxLandscapeGet())
          VxObjectSend(landscape, vxOBJMSG_LANDSCAPE_PLACE, reinterpret_cast<uintptr_t>(o), 0);
      }
      return 1;
    }
    case vxOBJMSG_RENDER:
      if (o->base.clump) VxClumpRender(o->base.clump);
      return 0;
    case vxOBJMSG_UPDATE: {
      // Unsigned subtraction survives a wrap of the timer: a start of 0xFFFFFFF0 and a time of
      // 0x10 give 32.
      const uint32_t elapsed = VxTimerGetTime() - o->startTime;
      // The limit is inclusive, so an update that falls exactly on the duration shows the end
      // setting.
      if (elapsed <= o->desc.duration) {
        Animate(o, elapsed);
        return 1;
      }
      if (o->desc.keep && o->desc.keep(object, o->desc.a, o->desc.b) != 1) {
        Animate(o, elapsed);
        return 1;
      }
      // The object must not be touched after this call.
      VxObjectDestroy(object);
      return 0;
    }
    default:
      return 1;
  }
}
