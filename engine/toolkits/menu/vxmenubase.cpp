// The widget base class: creation from a scene object, attributes, linking into the widget
// hierarchy and the appear and disappear animations, and the registry of the library's
// classes.
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "engine/core/vxcommon.h"
#include "engine/core/vxtimer.h"
#include "engine/graphics/vxdrvman.h"
#include "engine/graphics/vxframe.h"
#include "engine/graphics/vxgeometry.h"
#include "engine/graphics/vxgraphics.h"
#include "engine/graphics/vxhld.h"
#include "engine/graphics/vxhldriver.h"
#include "engine/graphics/vxmaterial.h"
#include "engine/runtime/anim/vxanim.h"
#include "engine/runtime/objects/vxworldobj.h"
#include "engine/toolkits/menu/vxmenu.h"
#include "engine/toolkits/menu/vxmenugroup.h"
#include "engine/toolkits/menu/vxmenumesh.h"
#include "engine/toolkits/menu/vxmenusnd.h"

namespace {

// Turns scene objects into menu widgets and drives them by messages: CREATE takes over a clump and
// reads its attributes, LINK hangs the widget under a group or frame, and SHOW or HIDE starts an
// animation that UPDATE advances. The widgets share a ring for lookup by name and a load list for
// one frame at a time. That list has an order of use: Begin, creation of the widgets, Link, then
// End. A widget that has finished hiding tells its parent with ANIM_DONE.
struct State {
  uint32_t baseType = 0;
  bool registered = false;
  // The head points at itself, which is the empty ring, so a lookup ends at once even before
  // VxMenuBaseRegister has run.
  VxObjectLink all{&all, &all};  // every live widget, newest first
  // Borrowed pointers, valid up to loadCount. DESTROY takes a dying widget out, so the link pass
  // can't reach it.
  MenuBase* load[vxMENU_LOAD_LIST_MAX] = {};
  uint32_t loadCount = 0;
  // Set from Begin to End and during the link pass. While it is null a LINK message does nothing.
  MenuFrame* linking = nullptr;
  bool loadOverflowReported = false;
} g;

// The link sits inside the widget, so taking off the offset of that field gives the widget. Don't
// pass the list head, which lies in no widget.
MenuBase* FromAll(VxObjectLink* link) {
  return reinterpret_cast<MenuBase*>(reinterpret_cast<uint8_t*>(link) -
                                     offsetof(MenuBase, widgets));
}

// Opacity belongs to the material, so other meshes that share the material change with it.
void SetOpacity(MenuBase* w, float opacity) {
  VxMenuForAllMeshes(w->clump, [opacity](VxMesh* m) {
    if (m->material) VxMaterialSetOpacity(m->material, opacity);
  });
}

// Reports the end of hiding but not of appearing, with the widget's address as the first argument
// so that the parent knows which child is done. The state is set first: the parent finds the
// widget already HIDDEN.
void Finish(MenuBase* w, uint32_t state) {
  w->state = state;
  if (state == vxMENU_STATE_HIDDEN && w->parent)
    VxObjectSend(&w->parent->header, vxMENUMSG_ANIM_DONE, reinterpret_cast<uintptr_t>(w), 0);
}

// Takes y and z from the saved matrix rather than the current one, so repeated calls can't drift.
void PlaceX(MenuBase* w, float x) {
  VxFrame* root = w->clump->root;
  root->model.pos = {x, w->savedModel.pos.y, w->savedModel.pos.z};
  root->model.flags = 0;
  root->model.changed = 1;
  VxFrameInvalidate(root);
  VxClumpUpdate(w->clump);
}

// Works out the pose from the time since stateTime instead of adding steps, so a late or skipped
// update doesn't alter the path. Fade, slide and NONE last 500 timer units; the length of a scale
// depends on AppearSpeed.
void Animate(MenuBase* w) {
  if (w->state != vxMENU_STATE_APPEARING && w->state != vxMENU_STATE_DISAPPEARING) return;
  const bool appearing = w->state == vxMENU_STATE_APPEARING;
  // The difference stays right when the timer wraps: from 0xFFFFFF00 to 0x00000100 it is 512. A
  // start time ahead of now gives a negative value, which fade and slide clamp to 0.
  const float e = float(int32_t(VxTimerGetTime() - w->stateTime));
  const bool hasClump = w->clump && w->clump->root;
  switch (w->appearType) {
    case vxMENU_APPEAR_FADE: {
      const float t = e * 0.002f;
      if (t >= 1.0f) {
        // Full opacity comes back after a disappear too. The HIDDEN state is what stops the
        // drawing, and the materials are then ready for an appear of another type.
        SetOpacity(w, 1.0f);
        Finish(w, appearing ? vxMENU_STATE_SHOWN : vxMENU_STATE_HIDDEN);
      } else {
        const float p = t > 0.0f ? t : 0.0f;
        // At 125 units t is 0.25: an appearing widget gets opacity 0.25, a disappearing one 0.75.
        SetOpacity(w, appearing ? p : 1.0f - p);
      }
      break;
    }
    case vxMENU_APPEAR_SLIDE: {
      float t = e * 0.002f;
      if (t < 0.0f) t = 0.0f;
      if (t >= 1.0f) {
        if (hasClump) PlaceX(w, w->savedModel.pos.x);
        Finish(w, appearing ? vxMENU_STATE_SHOWN : vxMENU_STATE_HIDDEN);
      } else if (hasClump) {
        // With a slideDistance of 10 and t at 0.25, an appearing widget stands 7.5 from its saved
        // x and a disappearing one 2.5.
        PlaceX(w, w->savedModel.pos.x + (appearing ? 1.0f - t : t) * w->slideDistance);
      }
      break;
    }
    case vxMENU_APPEAR_SCALE: {
      // An AppearSpeed of 2 takes f from 0 to 1 in 500 units, a speed of 1 in 1000.
      float f = e * 0.001f * w->AppearSpeed;
      if (!appearing) f = 1.0f - f;
      VxFrame* root = hasClump ? w->clump->root : nullptr;
      if (root) {
        // Starts again from the saved matrix, because the scale is combined with what is there.
        // Without this the scales of successive updates would multiply.
        root->model = w->savedModel;
        VxFrameInvalidate(root);
      }
      if (appearing) {
        // Keeps the scale off zero, which would flatten the matrix. The negated test also catches
        // a NaN.
        if (!(f >= 0.01f)) f = 0.01f;
        if (f >= 1.0f) {
          w->state = vxMENU_STATE_SHOWN;
        } else if (root) {
          const float s[3] = {f, f, 1.0f};
          VxMatrixScale(&root->model, s, vxCOMBINE_PRE);
        }
      } else {
        if (root) {
          const float s[3] = {f, f, 1.0f};
          VxMatrixScale(&root->model, s, vxCOMBINE_PRE);
        }
        // Hiding ends at the size an appear starts from: with a speed of 2 that is after about 495
        // units.
        if (!(f > 0.01f)) Finish(w, vxMENU_STATE_HIDDEN);
      }
      if (hasClump) VxClumpUpdate(w->clump);
      break;
    }
    case vxMENU_APPEAR_NONE:
      // Nothing moves, but the state still waits 500 units, as long as a fade, so the widget goes
      // together with fading neighbours.
      if (e >= 500.0f) Finish(w, appearing ? vxMENU_STATE_SHOWN : vxMENU_STATE_HIDDEN);
      break;
    default:
      break;
  }
}

// Draws during both animations as well as when shown. Hidden is a separate switch from the scene
// and wins over the state.
void Render(MenuBase* w) {
  if (!w->clump || w->Hidden || w->state == vxMENU_STATE_HIDDEN) return;
  VxHLDriver* driver = VxDriverManagerGetCurrentDriver();
  uint32_t off = 0, on = 1;
  const bool unfiltered = !w->TextureFiltered && driver;
  if (unfiltered) VxHLDSetRenderState(driver, vxRS_FILTERING, &off);
  VxClumpRender(w->clump);
  // Filtering is switched on for whatever is drawn next, not put back to an earlier value.
  if (unfiltered) VxHLDSetRenderState(driver, vxRS_FILTERING, &on);
}

// A null sibling.next means the widget is in no list. Taking it out first lets it change parents
// without its one link ending up in two rings.
void JoinList(VxObjectLink* head, MenuBase* w) {
  if (w->sibling.next) VxObjectListRemove(&w->sibling);
  VxObjectListInsertHead(head, &w->sibling);
}

// Joins the first group in the load list whose ID equals ParentID, and otherwise the frame being
// linked. The whole list is searched, so a group may have been created before or after its
// members.
void Link(MenuBase* w) {
  MenuFrame* frame = g.linking;
  if (!frame) return;
  if (std::strncmp(w->ParentID, "EMPTY", vxMENU_NAME_SIZE) != 0) {
    for (uint32_t i = 0; i < g.loadCount; ++i) {
      MenuBase* c = g.load[i];
      if (c == w || std::strncmp(c->ID, w->ParentID, vxMENU_NAME_SIZE) != 0) continue;
      // A widget of another class with the same ID is passed over, since the cast below holds for
      // groups alone.
      if (!VxMenuGroupGetType() || !VxObjectIsOfType(&c->header, VxMenuGroupGetType())) continue;
      VxMenuGroupJoin(reinterpret_cast<MenuGroup*>(c), w);
      return;
    }
    // No group of that name in the frame: the widget stays with its frame, so that it still
    // appears and disappears with it.
  }
  JoinList(&frame->members, w);
  w->parent = &frame->base;
  // ParentID now names the real parent, also when the widget had asked for a group that wasn't
  // found.
  VxMenuCopyName(w->ParentID, frame->base.ID);
}

// The clump comes in a and the scene record in b. A clump without a root is not taken over:
// w->clump stays null, and DESTROY then leaves that clump alone.
void Create(MenuBase* w, uintptr_t a, uintptr_t b) {
  auto* clump = reinterpret_cast<VxClump*>(a);
  w->clump = nullptr;
  if (clump && clump->root) {
    // The update comes before the bounds are copied, so the box fits the current placement.
    // Buttons later project this box to get their screen rectangle.
    VxClumpUpdate(clump);
    w->clump = clump;
    w->boxMax = clump->bounds.max;
    w->boxMin = clump->bounds.min;
  }
  w->primarySound = w->secondarySound = nullptr;
  VxMenuCopyName(w->ID, "EMPTY");
  VxMenuCopyName(w->ParentID, "EMPTY");
  w->parent = nullptr;
  w->Hidden = 0;
  w->TextureFiltered = 1;
  w->state = vxMENU_STATE_HIDDEN;
  w->stepPending = w->stepMessage = 0;
  w->AppearTypeFrame = w->AppearTypeGroup = w->appearType = vxMENU_APPEAR_NONE;
  // Null links mean "in no list", which JoinList and DESTROY test before they remove anything.
  w->sibling.next = w->sibling.prev = nullptr;
  VxObjectListInsertHead(&g.all, &w->widgets);
  // A widget past the limit is still in the ring and can be found by name, but the link pass
  // doesn't reach it.
  if (g.loadCount < vxMENU_LOAD_LIST_MAX) {
    g.load[g.loadCount++] = w;
  } else if (!g.loadOverflowReported) {
    g.loadOverflowReported = true;
    VxErrorReport("Menu frame: more than %u widgets, the rest are not linked",
                  vxMENU_LOAD_LIST_MAX);
  }
  const auto* record = reinterpret_cast<const VxWorldObjectRecord*>(b);
  if (record && record->userData) {
    // Must start zeroed: the reader adds bits to the mask and leaves the fields of absent keys
    // alone.
    VxMenuBaseDesc desc{};
    VxMenuBaseReadAttributes(record->userData, &desc);
    VxMenuBaseSetAttributes(w, &desc);
  }
}

bool Contains(const char* upper, const char* word) { return std::strstr(upper, word) != nullptr; }

void Upper(char* s) {
  for (; *s; ++s) *s = char(std::toupper(uint8_t(*s)));
}

// Tests an upper-case copy, and the last match wins: NO beats SCALE, which beats XRIGHT. "xRight"
// gives a slide, and a value with none of these words a fade.
uint32_t AppearType(const char* value) {
  char v[vxUSERDATA_LINE_SIZE];
  std::snprintf(v, sizeof v, "%s", value);
  Upper(v);
  uint32_t type = vxMENU_APPEAR_FADE;
  if (Contains(v, "XRIGHT")) type = vxMENU_APPEAR_SLIDE;
  if (Contains(v, "SCALE")) type = vxMENU_APPEAR_SCALE;
  if (Contains(v, "NO")) type = vxMENU_APPEAR_NONE;
  return type;
}

}  // namespace

// Fills in the keys that are present and sets their mask bits. The result is 1 even when no key
// was found, so callers must look at the mask.
int VxMenuBaseReadAttributes(const VxUserData* userData, VxMenuBaseDesc* desc) {
  if (!userData || !desc) return 0;
  char v[vxUSERDATA_LINE_SIZE];
  if (VxUserDataFind(userData, "ID", v)) {
    desc->mask |= vxMENUBASE_ID;
    VxMenuCopyName(desc->ID, v);
  }
  if (VxUserDataFind(userData, "ParentID", v)) {
    desc->mask |= vxMENUBASE_PARENT_ID;
    VxMenuCopyName(desc->ParentID, v);
  }
  // Both sounds share one mask bit. If just one key is present the other name stays empty, and
  // VxMenuBaseSetAttributes skips it.
  if (VxUserDataFind(userData, "PrimarySound", v)) {
    desc->mask |= vxMENUBASE_SOUNDS;
    std::snprintf(desc->PrimarySound, sizeof desc->PrimarySound, "%s", v);
  }
  if (VxUserDataFind(userData, "SecondarySound", v)) {
    desc->mask |= vxMENUBASE_SOUNDS;
    std::snprintf(desc->SecondarySound, sizeof desc->SecondarySound, "%s", v);
  }
  if (VxUserDataFind(userData, "RenderPriority", v)) {
    desc->mask |= vxMENUBASE_RENDER_PRIORITY;
    desc->RenderPriority = int32_t(std::strtol(v, nullptr, 10));
  }
  if (VxUserDataFind(userData, "Hidden", v)) {
    desc->mask |= vxMENUBASE_HIDDEN;
    Upper(v);
    // These words may stand anywhere in the value. TextureFiltered below compares the whole value
    // instead, and stays on for anything but OFF and FALSE.
    desc->Hidden = (Contains(v, "TRUE") || Contains(v, "ON") || Contains(v, "1")) ? 1 : 0;
  }
  if (VxUserDataFind(userData, "AppearTypeFrame", v)) {
    desc->mask |= vxMENUBASE_APPEAR_TYPES;
    desc->AppearTypeFrame = AppearType(v);
    // One mask bit covers both types, so a missing group type needs a value here. A group type
    // without a frame type is not read.
    desc->AppearTypeGroup =
        VxUserDataFind(userData, "AppearTypeGroup", v) ? AppearType(v) : vxMENU_APPEAR_FADE;
  }
  if (VxUserDataFind(userData, "AppearSpeed", v)) {
    float f = 0.0f;
    // Text that isn't a number leaves the mask bit clear.
    if (std::sscanf(v, "%f", &f) == 1) {
      desc->mask |= vxMENUBASE_APPEAR_SPEED;
      desc->AppearSpeed = f;
    }
  }
  if (VxUserDataFind(userData, "TextureFiltered", v)) {
    desc->mask |= vxMENUBASE_TEXTURE_FILTERED;
    Upper(v);
    desc->TextureFiltered = (std::strcmp(v, "OFF") == 0 || std::strcmp(v, "FALSE") == 0) ? 0 : 1;
  }
  return 1;
}

// Applies the fields whose mask bits are set, then takes the root's current matrix as the rest
// pose for slide and scale. Call it while the widget is at rest: in the middle of an animation the
// moved pose would become the rest pose.
int VxMenuBaseSetAttributes(MenuBase* w, const VxMenuBaseDesc* d) {
  if (!w || !d) return 0;
  if (d->mask & vxMENUBASE_ID) VxMenuCopyName(w->ID, d->ID);
  if (d->mask & vxMENUBASE_PARENT_ID) VxMenuCopyName(w->ParentID, d->ParentID);
  if (d->mask & vxMENUBASE_SOUNDS) {
    if (d->PrimarySound[0]) w->primarySound = VxMenuSoundFind(d->PrimarySound);
    if (d->SecondarySound[0]) w->secondarySound = VxMenuSoundFind(d->SecondarySound);
  }
  const bool hasRoot = w->clump && w->clump->root;
  if ((d->mask & vxMENUBASE_RENDER_PRIORITY) && hasRoot) {
    // A negative priority wraps round: -1 becomes 4294967295.
    const uint32_t priority = uint32_t(d->RenderPriority);
    VxMenuForAllMeshes(w->clump, [priority](VxMesh* m) {
      m->renderPriority = priority;
      m->priorityCallback = nullptr;
    });
  }
  if (d->mask & vxMENUBASE_HIDDEN) w->Hidden = d->Hidden;
  if (d->mask & vxMENUBASE_APPEAR_TYPES) {
    // An unknown type never ends its disappear, so the frame switch or group step waiting
    // for it would stay pending for ever: the widget keeps the type it had.
    const uint32_t asked[2] = {d->AppearTypeFrame, d->AppearTypeGroup};
    uint32_t* field[2] = {&w->AppearTypeFrame, &w->AppearTypeGroup};
    for (int i = 0; i < 2; ++i) {
      if (asked[i] <= vxMENU_APPEAR_NONE)
        *field[i] = asked[i];
      else
        VxErrorReport("Menu widget %s: appear type %u is not 0..3; kept %u", w->ID, asked[i],
                      *field[i]);
    }
  }
  if (hasRoot) {
    w->savedModel = w->clump->root->model;
    w->savedModel.changed = 1;
  }
  // Cleared on each call, so a description without the speed bit drops an earlier speed, while the
  // other attributes keep their values.
  w->AppearSpeed = 0.0f;
  w->slideDistance = 0.0f;
  if (d->mask & vxMENUBASE_APPEAR_SPEED) {
    w->AppearSpeed = d->AppearSpeed;
    // The way covered at this speed in the 500 units of a slide: 0.02 gives 10.
    w->slideDistance = d->AppearSpeed * 500.0f;
  }
  if (d->mask & vxMENUBASE_TEXTURE_FILTERED) w->TextureFiltered = d->TextureFiltered;
  return 1;
}

uint32_t VxMenuBaseHandler(VxObject* object, uint32_t message, uintptr_t a, uintptr_t b) {
  auto* w = reinterpret_cast<MenuBase*>(object);
  if (!w) return 0;
  switch (message) {
    case vxOBJMSG_CREATE:
      Create(w, a, b);
      return 0;
    case vxOBJMSG_UPDATE:
      Animate(w);
      return 0;
    case vxOBJMSG_RENDER:
      Render(w);
      return 0;
    case vxOBJMSG_DESTROY:
      if (w->widgets.next) VxObjectListRemove(&w->widgets);
      w->widgets.next = w->widgets.prev = nullptr;
      if (w->sibling.next) VxObjectListRemove(&w->sibling);
      w->sibling.next = w->sibling.prev = nullptr;
      // The last entry fills the gap, so the order of the list is not kept.
      for (uint32_t i = 0; i < g.loadCount; ++i)
        if (g.load[i] == w) g.load[i] = g.load[--g.loadCount];
      if (w->clump) {
        // The animation is released while the clump it belongs to still exists.
        VxAnSetClumpRelease(w->clump);
        VxClumpDestroy(&w->clump);
      }
      return 0;
    case vxOBJMSG_PREPARE_RENDER:
      if (w->clump && w->clump->root)
        VxClumpForAllFrames(
            w->clump,
            [](VxFrame* f, void*, void*) -> int {
              VxFrameSendMessage(f, 17, nullptr, nullptr);
              return vxWALK_CONTINUE;
            },
            nullptr, nullptr);
      return 0;
    case vxMENUMSG_SHOW:
      // A repeated SHOW must not restart the clock. One that comes during a disappear starts the
      // appear from its beginning.
      if (w->state == vxMENU_STATE_APPEARING) return 0;
      w->state = vxMENU_STATE_APPEARING;
      w->appearType = a ? w->AppearTypeGroup : w->AppearTypeFrame;
      w->stateTime = VxTimerGetTime();
      // Puts the widget in its starting pose at once. Otherwise a render before the next update
      // would show it at full size or opacity for a moment. HIDE needs no such step, as it starts
      // from the shown pose.
      VxObjectSend(object, vxOBJMSG_UPDATE, 0, 0);
      return 0;
    case vxMENUMSG_HIDE:
      if (w->state == vxMENU_STATE_DISAPPEARING) return 0;
      w->state = vxMENU_STATE_DISAPPEARING;
      w->appearType = a ? w->AppearTypeGroup : w->AppearTypeFrame;
      w->stateTime = VxTimerGetTime();
      return 0;
    case vxMENUMSG_LINK:
      Link(w);
      return 0;
    default:
      return 0;
  }
}

uint32_t VxMenuBaseGetType() { return g.baseType; }

// The comparison is case-sensitive and the ring runs from the newest widget, so of several with
// one ID the last created is returned.
MenuBase* VxMenuFindWidget(const char* name) {
  if (!name) return nullptr;
  for (VxObjectLink* l = g.all.next; l != &g.all; l = l->next) {
    MenuBase* w = FromAll(l);
    if (VxMenuNameEqual(w->ID, name)) return w;
  }
  return nullptr;
}

// Writes the full vxMENU_NAME_SIZE bytes whatever the length of the input: longer names are cut,
// the rest is zeroed, and a null input gives an empty name. So the result is terminated and keeps
// no old bytes.
void VxMenuCopyName(char* out, const char* in) {
  size_t n = 0;
  if (in)
    while (n < vxMENU_NAME_SIZE - 1 && in[n]) ++n;
  if (n) std::memcpy(out, in, n);
  std::memset(out + n, 0, vxMENU_NAME_SIZE - n);
}

// Null equals nothing, not even another null.
int VxMenuNameEqual(const char* a, const char* b) {
  return (a && b && std::strncmp(a, b, vxMENU_NAME_SIZE) == 0) ? 1 : 0;
}

// Points on the edges count as inside. The test expects top to be no greater than bottom, so y
// grows downwards.
int VxMenuPointInRect(const VxMenuPoint* p, const VxMenuRect* r) {
  return (p && r && r->left <= p->x && p->x <= r->right && r->top <= p->y && p->y <= r->bottom) ? 1
                                                                                                : 0;
}

// One missing edge is enough to make the rectangle unplaced.
int VxMenuRectPlaced(const VxMenuRect* r) {
  return r && r->left != vxMENU_NO_RECT && r->top != vxMENU_NO_RECT &&
                 r->right != vxMENU_NO_RECT && r->bottom != vxMENU_NO_RECT
             ? 1
             : 0;
}

uint32_t VxMenuLoadListCount() { return g.loadCount; }
MenuBase* VxMenuLoadListGet(uint32_t i) { return i < g.loadCount ? g.load[i] : nullptr; }
MenuFrame* VxMenuLoadListFrame() { return g.linking; }
// Forgets the widgets of the last list without destroying them.
void VxMenuLoadListBegin(MenuFrame* frame) {
  g.loadCount = 0;
  g.loadOverflowReported = false;
  g.linking = frame;
}
void VxMenuLoadListEnd() {
  g.linking = nullptr;
  g.loadCount = 0;
}

// Registers a class with the library's flags and pool size, under its base and with its name
// for the scene loader's "Type" key (none for an empty name).
int VxMenuRegisterClass(uint32_t* type, VxObjectHandler handler, uint32_t size, uint32_t base,
                        const char* name) {
  // The first call yields the type id that the other two need, so it has to come first.
  if (!VxObjectRegisterType(type, handler, size, vxMENU_TYPE_FLAGS, 10)) return 0;
  if (base != VxObjectGetRootTypeId() && !VxObjectSetBaseType(*type, base)) return 0;
  if (name && *name && !VxUserDataRegisterType(int32_t(*type), name)) return 0;
  return 1;
}

int VxMenuBaseRegister() {
  if (!VxMenuRegisterClass(&g.baseType, VxMenuBaseHandler, sizeof(MenuBase),
                           VxObjectGetRootTypeId(), "MenuBase"))
    return 0;
  // Empties the ring without visiting its widgets, so this has to run before widgets are created.
  VxObjectListInit(&g.all);
  g.loadCount = 0;
  g.linking = nullptr;
  return 1;
}

// Run this once the frame's widgets exist, since they look for their groups in the list. The list
// stays readable afterwards until End or the next Begin.
void VxMenuLoadListLink(MenuFrame* frame) {
  g.linking = frame;
  // Links made during the pass do not change the list: it is read by index.
  for (uint32_t i = 0; i < g.loadCount; ++i) VxObjectSend(&g.load[i]->header, vxMENUMSG_LINK, 0, 0);
  g.linking = nullptr;
}
