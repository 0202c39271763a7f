/*
 * Keeps a registry of element handlers and, for one course at a time, an object holding a circular
 * list of elements. Messages to that object are passed on through the handler each element was
 * given when added; type-wide messages go through the registry with a null element. The calls
 * nest: open, initialise, add elements, then uninitialise before close. Removal goes through
 * ZeCockpitRemoveElement, whether an owner, a draw that answers 0 or the end of the course causes
 * it.
 */
#include "game/race/cockpit/zecockpit.h"

#include <cstddef>

#include "engine/core/vxcommon.h"
#include "engine/core/vxlist.h"
#include "engine/runtime/objects/vxcameraobj.h"
#include "engine/runtime/objects/vxobject.h"
#include "game/shell/zedrvutl.h"
#include "game/shell/zegame.h"

namespace {

constexpr uint32_t kObjectTypeFlags = 0x401;  // updated every frame
constexpr uint32_t kObjectsPerBlock = 10;
constexpr uint32_t kTypeListStep = 8;

struct TypeRecord {
  uint32_t id;
  ZeCockpitHandler handler;
};

struct CockpitObject {
  VxObject header;
  uint32_t active;
  ZeCockpitLink elements;  // circular through this head
};

struct {
  int opened = 0;
  int initialised = 0;
  VxList* types = nullptr;
  uint32_t objectType = 0;
  CockpitObject* object = nullptr;
  ZeCockpitTypeWrapper wrapper = nullptr;
} g;

ZeCockpitElement* ElementOf(ZeCockpitLink* link) {
  return reinterpret_cast<ZeCockpitElement*>(reinterpret_cast<uint8_t*>(link) -
                                             offsetof(ZeCockpitElement, link));
}

TypeRecord* TypeAt(uint32_t i) { return static_cast<TypeRecord*>(VxListGet(g.types, i)); }
uint32_t TypeCount() { return g.types ? VxListGetCount(g.types) : 0; }

void SendToTypes(uint32_t message) {
  for (uint32_t i = 0; i < TypeCount(); ++i) TypeAt(i)->handler(nullptr, message, nullptr, 0);
}

// Each element of the list, the next link taken before the visit so that it may go.
template <typename Visit>
void ForEach(CockpitObject* o, Visit visit) {
  // A visit may remove its own element but not the one after it, which is already held here.
  // Elements added meanwhile go in at the front and wait for the next pass.
  ZeCockpitLink* head = &o->elements;
  for (ZeCockpitLink* l = head->next; l != head;) {
    ZeCockpitLink* next = l->next;
    visit(ElementOf(l));
    l = next;
  }
}

void Unlink(ZeCockpitElement* e) {
  if (!e->link.next) return;
  e->link.prev->next = e->link.next;
  e->link.next->prev = e->link.prev;
  e->link.next = e->link.prev = nullptr;
}

// The visit clears just its own copy of the pointer. Owners' pointers keep their old value, so
// they need another sign that the element is gone, such as the arrow's gCreated.
void RemoveAll(CockpitObject* o) {
  ForEach(o, [](ZeCockpitElement* e) { ZeCockpitRemoveElement(&e); });
}

void Render(CockpitObject* o) {
  // Leaves before the depth test is touched, so disable and restore stay paired.
  if (!o->active) return;
  ZeDrvUtlDisableDepthTest();
  ForEach(o, [](ZeCockpitElement* e) {
    if (e->visible != 1) return;
    if (e->handler(e, zeCPTMSG_RENDER, nullptr, 0) == 0) ZeCockpitRemoveElement(&e);
  });
  ZeDrvUtlRestoreDepthTest();
}

const struct {
  uint32_t id;
  ZeCockpitHandler handler;
} kTypes[] = {
    {zeCPT_TEXT, _ZeCptTxtCallBack},        {zeCPT_SPRITE, _ZeCptSprCallBack},
    {zeCPT_MOVING_TEXT, _ZeMvTextCallBack}, {zeCPT_CLUMP, _ZeCptClpCallBack},
    {zeCPT_ARROW, _ZeArrowCallBack},        {zeCPT_INDICATOR, _ZeCptIndCallBack},
};

}  // namespace

uint32_t _ZeCockpitObjectCallBack(VxObject* object, uint32_t message, uintptr_t, uintptr_t) {
  auto* o = reinterpret_cast<CockpitObject*>(object);
  if (!o) return 1;
  switch (message) {
    case vxOBJMSG_CREATE:
      o->elements.next = o->elements.prev = &o->elements;
      o->active = 1;
      return 1;
    case vxOBJMSG_UPDATE:
      ForEach(o, [](ZeCockpitElement* e) {
        // The tick follows on the same record, so a callback must not remove its own element.
        if (e->callback) e->callback(e, 0);
        e->handler(e, zeCPTMSG_TICK, nullptr, 0);
      });
      return 1;
    case vxOBJMSG_RENDER:
      Render(o);
      return 1;
    case zeMSG_PRELOAD:
      ForEach(o, [](ZeCockpitElement* e) { e->handler(e, zeCPTMSG_PRELOAD, nullptr, 0); });
      return 1;
    case zeMSG_RESET:
      ForEach(o, [](ZeCockpitElement* e) { e->handler(e, zeCPTMSG_RESET, nullptr, 0); });
      return 1;
    case vxOBJMSG_DESTROY:
      RemoveAll(o);
      if (g.object == o) g.object = nullptr;
      return 1;
    default:
      return 1;
  }
}

void ZeCockpitSetTypeWrapper(ZeCockpitTypeWrapper wrapper) { g.wrapper = wrapper; }

int ZeCockpitRegisterElementType(uint32_t type, ZeCockpitHandler handler) {
  if (!g.types || !handler) return 0;
  // Listed before it is asked to open, so a type that refuses stays in the list until the caller
  // cuts it off, as ZeCockpitSystemOpen does.
  auto* r = static_cast<TypeRecord*>(VxListAdd(g.types));
  if (!r) return 0;
  r->id = type;
  r->handler = handler;
  return handler(nullptr, zeCPTMSG_OPEN, nullptr, 0) > 0;
}

int ZeCockpitSystemOpen() {
  if (g.opened) return 1;
  const VxListDesc desc{vxLISTDESC_GROWSTEP, 0, sizeof(TypeRecord), 0, kTypeListStep};
  g.types = VxListCreate(&desc);
  if (!g.types) return 0;
  for (const auto& t : kTypes) {
    const ZeCockpitHandler h = g.wrapper ? g.wrapper(t.id, t.handler) : t.handler;
    // The count before this type joins, kept for the cut on failure. Should the third type refuse,
    // the list goes back to 2 and those two get CLOSE, the refusing one none.
    const uint32_t opened = TypeCount();
    if (!ZeCockpitRegisterElementType(t.id, h)) {
      VxErrorReport("Cockpit: element type %u does not open", t.id);
      // The types opened so far close again, so a later open starts afresh.
      VxListTruncate(g.types, opened);
      SendToTypes(zeCPTMSG_CLOSE);
      VxListDestroy(&g.types);
      return 0;
    }
  }
  if (!VxObjectRegisterType(&g.objectType, _ZeCockpitObjectCallBack, sizeof(CockpitObject),
                            kObjectTypeFlags, kObjectsPerBlock)) {
    SendToTypes(zeCPTMSG_CLOSE);
    VxListDestroy(&g.types);
    return 0;
  }
  g.opened = 1;
  return 1;
}

int ZeCockpitSystemClose() {
  if (!g.opened) return 1;
  // The course has to end first, while the registry can still carry COURSE_UNINIT to the types.
  ZeCockpitSystemUninitialize();
  SendToTypes(zeCPTMSG_CLOSE);
  VxListDestroy(&g.types);
  g.opened = 0;
  return 1;
}

int ZeCockpitSystemInitialize(VxCameraObject* camera) {
  if (!g.opened) return 0;
  if (g.initialised) ZeCockpitSystemUninitialize();
  VxObject* object = VxObjectCreate(g.objectType, 0, 0);
  if (!object) {
    VxErrorReport("Cockpit: the cockpit object cannot be created");
    return 0;
  }
  g.object = reinterpret_cast<CockpitObject*>(object);
  if (camera) VxCameraObjectAddObject(camera, object);
  // g.object is already set, so a type may add elements while handling this.
  SendToTypes(zeCPTMSG_COURSE_INIT);
  g.initialised = 1;
  return 1;
}

int ZeCockpitSystemUninitialize() {
  if (!g.initialised) return 1;
  SendToTypes(zeCPTMSG_COURSE_UNINIT);
  if (CockpitObject* o = g.object) {
    RemoveAll(o);
    g.object = nullptr;
    VxObjectDestroy(&o->header);
  }
  g.initialised = 0;
  return 1;
}

ZeCockpitElement* ZeCockpitAddElement(const ZeCockpitElementDesc* desc) {
  if (!desc || !g.object) return nullptr;
  for (uint32_t i = 0; i < TypeCount(); ++i) {
    const TypeRecord* t = TypeAt(i);
    if (t->id != desc->type) continue;
    auto* e = reinterpret_cast<ZeCockpitElement*>(
        t->handler(nullptr, zeCPTMSG_CREATE, const_cast<ZeCockpitElementDesc*>(desc), 0));
    if (!e) return nullptr;
    // The header is filled after the handler has answered, so CREATE cannot rely on it, and
    // whatever it wrote there is replaced.
    e->type = desc->type;
    e->visible = 1;
    e->y = desc->y;
    e->x = desc->x;
    e->handler = t->handler;
    e->callback = desc->callback;
    ZeCockpitLink* head = &g.object->elements;
    // On an empty list head->next is the head itself, so these stores set both its links. The old
    // first element must get its prev before head->next is overwritten.
    e->link.next = head->next;
    e->link.prev = head;
    head->next->prev = &e->link;
    head->next = &e->link;
    return e;
  }
  return nullptr;
}

int ZeCockpitRemoveElement(ZeCockpitElement** element) {
  if (!element || !*element) return 1;
  ZeCockpitElement* e = *element;
  *element = nullptr;
  // Out of the list before DESTROY, since the handler may free the record.
  Unlink(e);
  e->handler(e, zeCPTMSG_DESTROY, nullptr, 0);
  return 1;
}

int ZeCockpitShowElement(ZeCockpitElement* element, uint32_t visible) {
  if (element) element->visible = visible;
  return 1;
}

// The flag lives in the cockpit object: without one the call has no effect, and the next course's
// object starts active again.
int ZeCockpitSetActive(uint32_t active) {
  if (g.object) g.object->active = active;
  return 1;
}

VxObject* ZeCockpitGetObject() { return g.object ? &g.object->header : nullptr; }
uint32_t ZeCockpitGetObjectType() { return g.objectType; }
