/*
 * Turns key tracks into frame matrices. VxAnimSetPlay gives the animated frames of a clump a
 * controller object, then writes the choice of sequence into the animation sets. The controllers
 * keep no time of their own: on an update message they read sequence, milliseconds, flags and
 * blend list from their set, look up the frame's record, sample its tracks, write the model matrix
 * and mark the clump as moved. VxAnimControllerRegister must run before the first play, since it
 * fills the type id used to create controllers.
 */
#include "engine/runtime/anim/vxanimctl.h"

#include "engine/core/vxcommon.h"
#include "engine/core/vxtimer.h"
#include "engine/runtime/objects/vxworldobj.h"

namespace {

uint32_t g_controllerType = 0;

VxAnimSet* SetOf(VxClump* c) { return c ? static_cast<VxAnimSet*>(c->animationSet) : nullptr; }

VxAnimSequenceSource* RecordOf(const VxFrame* f, uint32_t sequence) {
  auto* t = static_cast<VxAnimSourceTable*>(f->animSources);
  return t && sequence < t->count ? t->records[sequence] : nullptr;
}

VxVector Lerp(const VxVector& a, const VxVector& b, float f) {
  return {(1 - f) * a.x + f * b.x, (1 - f) * a.y + f * b.y, (1 - f) * a.z + f * b.z};
}

// The keys of t and the weight between them: false outside the track's keys.
bool KeyAt(uint32_t start, uint32_t duration, uint32_t count, float perMs, uint32_t t, uint32_t* i,
           float* f) {
  // Past this test duration is above zero, so the division below holds. The end is summed in 64
  // bits because a late start plus duration could wrap.
  if (!count || t < start || uint64_t(t) >= uint64_t(start) + duration) return false;
  uint64_t into = t - start;
  // Wide: (count - 1) x (t - start) passes 32 bits for long tracks.
  uint64_t k = (uint64_t(count) - 1) * into / duration;
  if (count == 1) {
    *i = 0;
    *f = 0;
    return true;
  }
  // Keeps i + 1 a valid key for the caller. Five keys over 1000 ms at 0.004 keys per ms, read 600
  // ms after the start, give k = 4 * 600 / 1000 = 2 and f = 2.4 - 2 = 0.4.
  if (k > count - 2) k = count - 2;
  *i = uint32_t(k);
  *f = float(into) * perMs - float(k);
  return true;
}

VxAnimSet* SetOfRoot(VxAnimSet* s, const VxFrame* root, int depth) {
  for (; s && depth < 64; s = s->nextSibling) {
    if (s->root == root) return s;
    if (VxAnimSet* c = SetOfRoot(s->firstChild, root, depth + 1)) return c;
  }
  return nullptr;
}

// The set and its children, each visited once.
template <typename Visit>
void ForSetTree(VxAnimSet* set, Visit visit, int depth = 0) {
  if (!set || depth > 64) return;
  visit(set);
  for (VxAnimSet* c = set->firstChild; c; c = c->nextSibling) ForSetTree(c, visit, depth + 1);
}

// The flag is set after the copy, which would otherwise overwrite it with the source's value.
void SetModel(VxFrame* frame, const VxMatrix& m) {
  frame->model = m;
  frame->model.changed = 1;
}

// Nothing is written until each blended sequence has a record for this frame; one missing record
// leaves the matrix as it was.
void Blend(VxAnimController* c) {
  VxAnimSet* s = c->set;
  uint32_t n = s->blendCount < vxANIM_MAX_BLEND ? s->blendCount : vxANIM_MAX_BLEND;
  if (!n) return;
  VxAnimSequenceSource* records[vxANIM_MAX_BLEND];
  for (uint32_t i = 0; i < n; ++i)
    if (!(records[i] = RecordOf(c->frame, s->blend[i].sequence))) return;
  float w = s->blend[0].weight;
  uint32_t t = s->blend[0].timeMs;
  VxQuat q = VxAnimSampleQ(&records[0]->rotation, t);
  VxVector sc = VxAnimSample3(&records[0]->scale, t);
  VxVector p = VxAnimSample3(&records[0]->position, t);
  VxVector S{sc.x * w, sc.y * w, sc.z * w}, P{p.x * w, p.y * w, p.z * w};
  float W = w;
  for (uint32_t k = 1; k < n; ++k) {
    float wk = s->blend[k].weight;
    t = s->blend[k].timeMs;
    W += wk;
    VxQuat qk = VxAnimSampleQ(&records[k]->rotation, t);
    // Folding in one rotation at a time needs the new weight as a share of the total so far.
    // Weights 0.5, 0.3 and 0.2 give 0.3 / 0.8 = 0.375, then 0.2 / 1.0 = 0.2. A total near zero
    // takes 0 instead of dividing.
    VxQuaternionSlerp(&q, &qk, (W > 1e-7f || W < -1e-7f) ? wk / W : 0.0f, &q);
    sc = VxAnimSample3(&records[k]->scale, t);
    p = VxAnimSample3(&records[k]->position, t);
    // Scale and position are weighted sums, not divided by W, so weights adding up to 0.5 would
    // halve both.
    S = {S.x + sc.x * wk, S.y + sc.y * wk, S.z + sc.z * wk};
    P = {P.x + p.x * wk, P.y + p.y * wk, P.z + p.z * wk};
  }
  VxMatrix m;
  VxAnimBuildMatrix(&q, &S, &P, &m);
  SetModel(c->frame, m);
  c->applied = 0;
}

}  // namespace

namespace {

// The track's value at t: its keys interpolated inside their range, else its default.
template <typename Track, typename Value, typename Mix>
Value Sample(const Track* track, uint32_t t, Mix mix) {
  uint32_t i;
  float f;
  if (!track->keys ||
      !KeyAt(track->start, track->duration, track->keyCount, track->keysPerMs, t, &i, &f))
    return track->standard;
  // A lone key has to leave here, since mix reads keys[i + 1].
  if (track->keyCount == 1) return track->keys[0];
  return mix(track->keys[i], track->keys[i + 1], f);
}

}  // namespace

VxVector VxAnimSample3(const VxAnimTrack3* track, uint32_t t) {
  return Sample<VxAnimTrack3, VxVector>(track, t, Lerp);
}

VxQuat VxAnimSampleQ(const VxAnimTrackQ* track, uint32_t t) {
  return Sample<VxAnimTrackQ, VxQuat>(track, t, [](const VxQuat& a, const VxQuat& b, float f) {
    VxQuat q;
    VxQuaternionSlerp(&a, &b, f, &q);
    return q;
  });
}

void VxAnimBuildMatrix(const VxQuat* q, const VxVector* scale, const VxVector* position,
                       VxMatrix* out) {
  VxMatrixSetIdentity(out);
  VxQuaternionToMatrix(q, out);
  for (VxVector* row : {&out->right, &out->up, &out->at}) {
    float k = row == &out->right ? scale->x : row == &out->up ? scale->y : scale->z;
    row->x *= k;
    row->y *= k;
    row->z *= k;
  }
  out->pos = *position;
  // No flag claims what the rows or the position may not be.
  out->flags = 0;
  out->changed = 1;
}

// Uses the tracks' standard values alone, without keys or time. applied is set even when the
// sequence has no record for this frame, so the update handler does not try again on each pass
// while the set is wrapped.
void VxAnimApplyDefault(VxAnimController* c) {
  if (!c || !c->frame || !c->set) return;
  VxAnimSequenceSource* r = RecordOf(c->frame, c->set->current);
  if (r) {
    VxMatrix m;
    VxAnimBuildMatrix(&r->rotation.standard, &r->scale.standard, &r->position.standard, &m);
    SetModel(c->frame, m);
  }
  c->applied = 1;
  VxClumpMarkMoved(c->frame->clump);
}

int VxAnimControllerRegister() {
  return VxObjectRegisterType(&g_controllerType, VxAnimControllerHandler, sizeof(VxAnimController),
                              0x20208, 10);
}

uint32_t VxAnimControllerGetTypeId() { return g_controllerType; }

uint32_t VxAnimControllerHandler(VxObject* object, uint32_t message, uintptr_t arg1,
                                 uintptr_t arg2) {
  auto* c = reinterpret_cast<VxAnimController*>(object);
  switch (message) {
    case vxOBJMSG_CREATE:
      c->frame = reinterpret_cast<VxFrame*>(arg1);
      c->set = reinterpret_cast<VxAnimSet*>(arg2);
      c->applied = 0;
      return 0;
    case vxOBJMSG_DESTROY:
      // Clears the pointer only while it still names this controller. VxAnimSetPlay creates one
      // again for a frame whose pointer is null.
      if (c->frame && c->frame->animController == c) c->frame->animController = nullptr;
      return 0;
    case vxOBJMSG_UPDATE: {
      VxFrame* f = c->frame;
      VxAnimSet* s = c->set;
      if (!f || !s || !f->animSources) return 0;
      // Comes ahead of the held test, so a set that is both wrapped and held rests in its default
      // pose.
      if ((s->flags & vxANIMSET_WRAPPED) && !c->applied) VxAnimApplyDefault(c);
      if (s->flags & vxANIMSET_HELD) return 0;
      if (s->flags & vxANIMSET_BLENDED) {
        Blend(c);
      } else if (VxAnimSequenceSource* r = RecordOf(f, s->current)) {
        VxQuat q = VxAnimSampleQ(&r->rotation, s->ms);
        VxVector scale = VxAnimSample3(&r->scale, s->ms);
        VxVector pos = VxAnimSample3(&r->position, s->ms);
        VxMatrix m;
        VxAnimBuildMatrix(&q, &scale, &pos, &m);
        SetModel(f, m);
        c->applied = 0;
      }
      VxClumpMarkMoved(f->clump);
      return 0;
    }
    default:
      return message >= vxOBJMSG_SYSTEM ? 0 : 1;
  }
}

int VxAnimSetPlay(VxClump* clump, uint32_t sequence, uint32_t once, uint32_t mode) {
  VxAnimSet* top = SetOf(clump);
  if (!top || !clump->root) return 0;
  if (sequence >= top->sequenceCount || (mode != vxANIMPLAY_QUEUE && mode != vxANIMPLAY_NOW)) {
    VxErrorReport("Anim: can't play sequence %u of %u (mode %u)", sequence, top->sequenceCount,
                  mode);
    return 0;
  }
  // Clearing the flag on the top set is enough for the controllers made below, as they are bound
  // to that set.
  top->flags &= ~vxANIMSET_BLENDED;
  struct Ctx {
    VxAnimSet* set;
    bool ok;
  } ctx{top, true};
  VxClumpForAllFrames(
      clump,
      [](VxFrame* f, void* a, void* b) {
        auto* x = static_cast<Ctx*>(a);
        if (f->clump != static_cast<VxClump*>(b) || VxAnIsDetRoot(f) || !f->animSources ||
            f->animController)
          return int(vxWALK_CONTINUE);
        VxObject* o = VxObjectCreate(g_controllerType, reinterpret_cast<uintptr_t>(f),
                                     reinterpret_cast<uintptr_t>(x->set));
        if (!o) {
          x->ok = false;
          return int(vxWALK_STOP);
        }
        f->animController = o;
        VxObjectAddToUpdateList(o, vxOBJUPDATE_LAST_OF_0);
        VxAnimApplyDefault(reinterpret_cast<VxAnimController*>(o));
        return int(vxWALK_CONTINUE);
      },
      &ctx, clump);
  if (!ctx.ok) {
    VxErrorReport("Anim: can't create an animation controller");
    return 0;
  }
  // Picks the set that stands for this clump's root; the top set serves when none matches.
  VxAnimSet* set = SetOfRoot(top, clump->root, 0);
  if (!set) set = top;
  uint32_t now = VxTimerGetTime();
  ForSetTree(set, [&](VxAnimSet* s) {
    if (!s->header.update.next) VxObjectAddToUpdateList(&s->header, vxOBJUPDATE_FIRST_OF_0);
    // Queueing leaves the current sequence, its clock and its looping flag alone. Starting now
    // resets the clock and drops whatever was queued.
    if (mode == vxANIMPLAY_QUEUE) {
      s->next = sequence;
      s->once = once;
    } else {
      s->current = sequence;
      if (once)
        s->flags &= ~vxANIMSET_LOOPING;
      else
        s->flags |= vxANIMSET_LOOPING;
      s->startTime = now;
      s->seconds = 0.0f;
      s->next = vxANIM_NONE;
    }
  });
  if (mode == vxANIMPLAY_NOW) {
    // The sets step before the controllers sample; the other order would pose the frames from a
    // stale time.
    ForSetTree(set, [](VxAnimSet* s) { VxAnSetStep(s, true); });
    VxClumpForAllFrames(
        clump,
        [](VxFrame* f, void* a, void*) {
          if (f->animController && f->clump == static_cast<VxClump*>(a))
            VxObjectSend(static_cast<VxObject*>(f->animController), vxOBJMSG_UPDATE, 0, 0);
          return int(vxWALK_CONTINUE);
        },
        clump, nullptr);
  }
  return 1;
}

int VxAnimSetBlend(VxClump* clump, uint32_t on) {
  VxAnimSet* s = SetOf(clump);
  if (!s) return 1;
  if (on)
    s->flags |= vxANIMSET_BLENDED;
  else
    s->flags &= ~vxANIMSET_BLENDED;
  return 1;
}
