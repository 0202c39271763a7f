#include "game/shell/zeingmmn.h"

#include <strings.h>
#include <cstdio>

#include "engine/core/vxalgebra.h"
#include "engine/core/vxcommon.h"
#include "engine/core/vxmem.h"
#include "engine/core/vxpath.h"
#include "engine/core/vxtimer.h"
#include "engine/graphics/vxcamera.h"
#include "engine/graphics/vxclump.h"
#include "engine/graphics/vxdrvman.h"
#include "engine/graphics/vxframe.h"
#include "engine/graphics/vxgeometry.h"
#include "engine/graphics/vxmaterial.h"
#include "engine/graphics/vxtexture.h"
#include "engine/runtime/input/vxinput.h"
#include "engine/runtime/objects/vxcameraobj.h"
#include "engine/runtime/objects/vxobject.h"
#include "engine/runtime/objects/vxworldobj.h"
#include "game/race/camera/zegamecamera.h"
#include "game/race/cockpit/zerndutl.h"
#include "game/shell/zeapp.h"
#include "game/shell/zedrvutl.h"
#include "game/shell/zegame.h"
#include "game/shell/zeinput.h"
#include "game/shell/zesound.h"
#include "game/shell/zetime.h"

namespace {

struct KindRow {
  uint32_t kind;
  const char* model;
};
const KindRow kKinds[] = {
    {1, "InGmMn"}, {2, "InGmMnF"}, {4, "InGmMnP"}, {5, "InGmMnS"}, {6, "InGmMnN"},
    {7, "IGMSel"}, {8, "IGMBre"},  {9, "IGMTal"},  {10, "IGMHal"},
};
constexpr uint32_t kMaxKind = 10;

struct ItemRow {
  const char* name;
  uint32_t action;
  uint32_t priority;
};
const ItemRow kItems[] = {
    {"Proceed", zeINGMMN_PROCEED, 4}, {"Continue", zeINGMMN_CONTINUE, 3},
    {"Restart", zeINGMMN_RESTART, 2}, {"QuitProceed", zeINGMMN_PROCEED, 1},
    {"Quit", zeINGMMN_QUIT, 0},
};

constexpr uint32_t kTypeFlags = 1025;
constexpr uint32_t kObjectsPerBlock = 10;
constexpr uint32_t kItemsPerBlock = 4;

struct MaterialPair {
  uint32_t mesh;
  VxMaterial* normal;
  VxMaterial* highlighted;
};

struct MenuItem {
  VxFrame* frame;
  uint32_t action;
  uint32_t priority;
  MaterialPair* pairs;  // heap array
  uint32_t pairCount;
  MenuItem* next;
  MenuItem* prev;
};

struct MenuObject {
  WorldObject world;
  uint32_t kind;
  uint32_t state;
  MenuItem* first;  // list head; the last links back to null
  MenuItem* current;
  MenuItem* defaultItem;
  uint32_t chosen;
  uint32_t returnState;
  float scale;
  uint32_t animStart;
  float animFrom;
};

struct State {
  int opened = 0;
  int initialised = 0;
  uint32_t type = 0;
  VxMemManager* items = nullptr;
  MenuObject* objects[kMaxKind + 1] = {};
  MenuObject* shown = nullptr;
  bool inPlayed = false;
  bool outPlayed = false;
  uint32_t openedAt = 0;  // engine ms
};
State g;

const ItemRow* FindItem(const char* name) {
  for (const ItemRow& r : kItems)
    if (strcasecmp(r.name, name) == 0) return &r;
  return nullptr;
}

VxGeometry* GeometryOf(VxFrame* f) {
  return f && f->kind == vxFRAME_KIND_GEOMETRY ? reinterpret_cast<VxGeometryFrame*>(f)->geometry
                                               : nullptr;
}

void SetPriority(VxFrame* f, uint32_t priority) {
  VxGeometry* geo = GeometryOf(f);
  if (!geo || !VxGeometryEditBegin(geo)) return;
  for (uint32_t i = 0; i < geo->meshCount; ++i)
    if (VxGeometryEditSelectMesh(i)) {
      VxGeometryEditSetRenderPriority(priority);
      VxGeometryEditEndMesh(i);
    }
  VxGeometryEditEnd(geo);
}

void SetLook(MenuItem* item, bool highlighted) {
  VxGeometry* geo = item ? GeometryOf(item->frame) : nullptr;
  if (!geo || !item->pairCount || !VxGeometryEditBegin(geo)) return;
  for (uint32_t i = 0; i < item->pairCount; ++i) {
    const MaterialPair& p = item->pairs[i];
    if (!VxGeometryEditSelectMesh(p.mesh)) continue;
    VxGeometryEditSetMaterial(highlighted ? p.highlighted : p.normal);
    VxGeometryEditEndMesh(p.mesh);
  }
  VxGeometryEditEnd(geo);
}

// The "!" look of every textured mesh whose texture has one.
void MakePairs(MenuItem* item) {
  VxGeometry* geo = GeometryOf(item->frame);
  if (!geo || !geo->meshCount) return;
  item->pairs = static_cast<MaterialPair*>(
      VX_MEM_ALLOCATE(uint32_t(sizeof(MaterialPair) * geo->meshCount), "In game menu looks"));
  if (!item->pairs) return;
  for (uint32_t i = 0; i < geo->meshCount; ++i) {
    VxMaterial* m = geo->meshes[i].material;
    if (!m || !m->textures[0]) continue;
    char name[vxPATH_MAX];
    if (!VxTextureGetName(m->textures[0], name)) continue;
    char lit[vxPATH_MAX + 1];
    if (std::snprintf(lit, sizeof lit, "%s!", name) >= int(sizeof lit)) continue;
    VxTexture* texture = VxTextureRead(lit);
    if (!texture) continue;
    VxMaterial* copy = VxMaterialCopy(m);
    if (copy) {
      char copyName[vxMATERIAL_NAME_SIZE + 2];
      std::snprintf(copyName, sizeof copyName, "%s_!", m->name);
      VxMaterialSetName(copy, copyName);
      VxMaterialSetTexture(copy, 0, texture);
      VxMaterialAddRef(m);
      item->pairs[item->pairCount++] = MaterialPair{i, m, copy};
    }
    VxTextureDestroy(&texture);
  }
}

void ReleaseItems(MenuObject* o) {
  MenuItem* item = o->first;
  while (item) {
    MenuItem* next = item->next;
    for (uint32_t i = 0; i < item->pairCount; ++i) {
      VxMaterialDestroy(&item->pairs[i].normal);
      VxMaterialDestroy(&item->pairs[i].highlighted);
    }
    if (item->pairs) VxMemFree(item->pairs);
    if (g.items) VxMemManagerFree(g.items, item);
    item = next;
  }
  o->first = o->current = o->defaultItem = nullptr;
}

uint32_t Create(MenuObject* o) {
  VxClump* clump = o->world.clump;
  if (!clump || !clump->root || !g.items) return vxOBJECT_CREATE_FAILED;
  VxClumpUpdate(clump);
  SetPriority(clump->root, zeINGMMN_ROOT_PRIORITY);
  for (VxFrame* f = clump->root->firstChild; f; f = f->nextSibling) {
    SetPriority(f, zeINGMMN_ITEM_PRIORITY);
    const ItemRow* row = FindItem(f->name);
    if (!row) break;
    auto* item = static_cast<MenuItem*>(VxMemManagerAllocate(g.items));
    if (!item) {
      ReleaseItems(o);
      return vxOBJECT_CREATE_FAILED;
    }
    *item = MenuItem{f, row->action, row->priority, nullptr, 0, o->first, nullptr};
    if (o->first) o->first->prev = item;
    o->first = item;
    // The first of the walk wins a tie.
    if (!o->defaultItem || row->priority > o->defaultItem->priority) o->defaultItem = item;
  }
  o->state = zeINGMMN_HIDDEN;
  o->current = o->defaultItem;
  o->chosen = 0;
  for (MenuItem* item = o->first; item; item = item->next) MakePairs(item);
  SetLook(o->defaultItem, true);
  return 0;
}

MenuItem* Last(MenuObject* o) {
  MenuItem* item = o->first;
  while (item && item->next) item = item->next;
  return item;
}

void MoveTo(MenuObject* o, MenuItem* item) {
  if (!item || item == o->current) return;
  SetLook(o->current, false);
  o->current = item;
  SetLook(item, true);
  ZeSoundPlayAt("menu select", nullptr);
}

uint32_t SendToObject(VxObject* object, void* message, void* arg) {
  VxObjectSend(object, *static_cast<uint32_t*>(message), reinterpret_cast<uintptr_t>(arg), 0);
  return 2;
}

void SendToAll(uint32_t message, void* arg) { VxObjectForAllEx(SendToObject, &message, arg); }

void LeaveCamera(MenuObject* o) {
  if (VxCameraObject* camera = ZeGameCameraGet())
    VxCameraObjectRemoveObject(camera, &o->world.header);
}

void Hide(MenuObject* o) {
  o->state = zeINGMMN_HIDDEN;
  LeaveCamera(o);
  if (g.shown == o) g.shown = nullptr;
}

void ResumeAll() {
  uint32_t openedAt = g.openedAt;
  SendToAll(zeMSG_RESUME, &openedAt);
  ZeTimeResume();
}

void CarryOut(MenuObject* o) {
  Hide(o);
  switch (o->chosen) {
    case zeINGMMN_PROCEED:
      ZeGameSetReturnToCourseMenu(1);
      ZeGameSetState(ZE_GAME_STATE_CREDITS);
      break;
    case zeINGMMN_CONTINUE:
      ZeAppSetInputContext(o->returnState);
      ZeGameSetState(o->returnState);
      ZeGameResume();
      break;
    case zeINGMMN_RESTART:
      ZeGameSetState(ZE_GAME_STATE_RESTART);
      break;
    case zeINGMMN_QUIT:
      ZeGameSetReturnToCourseMenu(0);
      ZeGameSetState(ZE_GAME_STATE_CREDITS);
      break;
    default:
      break;
  }
  ResumeAll();
}

void StartClosing(MenuObject* o, const MenuItem* item, uint32_t now) {
  o->chosen = item ? item->action : 0;
  o->animStart = now;
  o->animFrom = 1.0f;
  o->state = zeINGMMN_CLOSING;
  g.outPlayed = false;
}

void ReadActions(MenuObject* o, uint32_t now) {
  for (const VxInputAction* a = VxInputGetFirstAction(); a; a = VxInputGetNextAction(a)) {
    switch (a->action) {
      case zeACTION_MENU_DEFAULT:
        StartClosing(o, o->defaultItem, now);
        return;
      case zeACTION_MENU_CURRENT:
        StartClosing(o, o->current, now);
        return;
      case zeACTION_MENU_PREVIOUS:
      case zeACTION_MENU_PREVIOUS_PAD:
        if (o->current) MoveTo(o, o->current->prev ? o->current->prev : Last(o));
        break;
      case zeACTION_MENU_NEXT:
      case zeACTION_MENU_NEXT_PAD:
        if (o->current) MoveTo(o, o->current->next ? o->current->next : o->first);
        break;
      default:
        break;
    }
  }
}

void Update(MenuObject* o) {
  const uint32_t now = VxTimerGetTime();
  switch (o->state) {
    case zeINGMMN_OPENING: {
      float f = float(now - o->animStart) * zeINGMMN_ZOOM_PER_MS + o->animFrom;
      if (f > 1.0f) {
        f = 1.0f;
        o->state = zeINGMMN_OPEN;
      }
      o->scale = f * zeINGMMN_FULL_SCALE;
      if (!g.inPlayed) {
        g.inPlayed = true;
        ZeSoundPlayAt("menu in", nullptr);
      }
      break;
    }
    case zeINGMMN_OPEN:
      ReadActions(o, now);
      break;
    case zeINGMMN_CLOSING: {
      float f = o->animFrom - float(now - o->animStart) * zeINGMMN_ZOOM_PER_MS;
      const bool done = f < zeINGMMN_MIN_ZOOM;
      if (done) f = zeINGMMN_MIN_ZOOM;
      o->scale = f * zeINGMMN_FULL_SCALE;
      if (!g.outPlayed) {
        g.outPlayed = true;
        ZeSoundPlayAt("menu out", nullptr);
      }
      if (done) CarryOut(o);
      break;
    }
    default:
      break;
  }
}

// In front of the game camera, its top left corner near the screen's; false when the camera
// is not prepared (no projection distance yet).
bool Place(MenuObject* o) {
  VxCameraObject* camera = ZeGameCameraGet();
  VxClump* clump = o->world.clump;
  if (!camera || !camera->frame || !clump || !clump->root) return false;
  const VxCameraData* data = VxCameraGetData(camera->frame);
  if (!data || !(data->projectionScale != 0.0f)) return false;
  const float W = float(VxDriverManagerGetScreenWidth());
  const float H = float(VxDriverManagerGetScreenHeight());
  const float D = data->projectionScale;
  const float d = data->nearDist + 0.1f;
  const float x = (0.046875f * W - 0.5f * data->viewport[2]) / D * d;
  const float y = (0.0625f * H - 0.5f * data->viewport[3]) / D * d;
  const float s = W * o->scale * 0.0015625f * d / D;
  const VxMatrix& cam = camera->frame->world;
  VxMatrix& m = clump->root->model;
  const VxVector r = cam.right, u = cam.up, a = cam.at, p = cam.pos;
  m.right = {-r.x, -r.y, -r.z};
  m.up = u;
  m.at = {-a.x, -a.y, -a.z};
  m.pos = {p.x + d * a.x - y * u.x - x * r.x, p.y + d * a.y - y * u.y - x * r.y,
           p.z + d * a.z - y * u.z - x * r.z};
  m.flags = 0;
  m.changed = 1;
  const float scale[3] = {s, s, s};
  VxMatrixScale(&m, scale, vxCOMBINE_PRE);
  VxFrameInvalidate(clump->root);
  VxClumpUpdate(clump);
  return true;
}

void Render(MenuObject* o) {
  if (o->state == zeINGMMN_HIDDEN || !Place(o)) return;
  ZeDrvUtlDisableDepthTest();
  VxClumpRender(o->world.clump);
  ZeDrvUtlRestoreDepthTest();
}

uint32_t Handler(VxObject* object, uint32_t message, uintptr_t, uintptr_t) {
  auto* o = reinterpret_cast<MenuObject*>(object);
  if (!o) return 1;
  switch (message) {
    case vxOBJMSG_CREATE:
      return Create(o);
    case vxOBJMSG_UPDATE:
      Update(o);
      return 0;
    case vxOBJMSG_RENDER:
      Render(o);
      return 0;
    case vxOBJMSG_DESTROY:
      ReleaseItems(o);
      if (o->kind <= kMaxKind && g.objects[o->kind] == o) g.objects[o->kind] = nullptr;
      if (g.shown == o) g.shown = nullptr;
      return 1;
    case vxOBJMSG_ADD_TO_WORLD:
      return 0;
    default:
      return 1;
  }
}

const char* NameOf(const MenuItem* item) {
  return item && item->frame ? item->frame->name : nullptr;
}

}  // namespace

int ZeInGmMenuSystemOpen() {
  if (g.opened) return 1;
  if (!VxObjectRegisterType(&g.type, Handler, sizeof(MenuObject), kTypeFlags, kObjectsPerBlock) ||
      !VxObjectSetBaseType(g.type, VxWorldObjectGetTypeId()))
    return 0;
  g.items = VX_MEM_MANAGER_CREATE(sizeof(MenuItem), kItemsPerBlock, "In game menu items");
  if (!g.items) return 0;
  g.opened = 1;
  return 1;
}

int ZeInGmMenuSystemClose() {
  if (!g.opened) return 1;
  ZeInGmMenuSystemUninitialize();
  VxMemManagerDestroy(g.items);
  g = State{};
  return 1;
}

int ZeInGmMenuSystemInitialize() {
  if (!g.opened) return 0;
  if (g.initialised) ZeInGmMenuSystemUninitialize();
  g.initialised = 1;
  for (const KindRow& k : kKinds) {
    VxClump* clump = VxClumpLoad(k.model);
    if (!clump) {
      VxErrorReport("In-game menu: cannot load the model '%s'", k.model);
      return 0;
    }
    ZeClumpSetUnlit(clump);
    VxObject* object = VxObjectCreate(g.type, reinterpret_cast<uintptr_t>(clump), 0);
    if (!object) {
      VxClumpDestroy(&clump);
      VxErrorReport("In-game menu: cannot make the menu of '%s'", k.model);
      return 0;
    }
    auto* o = reinterpret_cast<MenuObject*>(object);
    o->kind = k.kind;
    g.objects[k.kind] = o;
  }
  return 1;
}

int ZeInGmMenuSystemUninitialize() {
  // A course that goes while a menu shows must not leave the next race's clock standing.
  if (g.shown) ZeTimeResume();
  for (MenuObject*& o : g.objects)
    if (o) {
      MenuObject* gone = o;
      o = nullptr;
      VxObjectDestroy(&gone->world.header);
    }
  g.shown = nullptr;
  g.initialised = 0;
  return 1;
}

int ZeInGmMenuOpen(uint32_t kind) {
  MenuObject* o = kind <= kMaxKind ? g.objects[kind] : nullptr;
  if (!o) return 1;
  ZeTimePause();
  ZeGamePause();
  SendToAll(zeMSG_PAUSE, nullptr);
  const uint32_t now = VxTimerGetTime();
  g.openedAt = now;
  o->animStart = now;
  o->animFrom = zeINGMMN_MIN_ZOOM;
  o->state = zeINGMMN_OPENING;
  g.inPlayed = false;
  SetLook(o->current, false);
  o->current = o->defaultItem;
  SetLook(o->current, true);
  o->returnState = ZeGameGetPreviousState();
  ZeAppSetInputContext(ZE_GAME_STATE_IN_GAME_MENU);
  if (VxCameraObject* camera = ZeGameCameraGet()) VxCameraObjectAddObject(camera, &o->world.header);
  g.shown = o;
  return 1;
}

int ZeInGmMenuClose() {
  MenuObject* o = g.shown;
  if (!o) return 0;
  Hide(o);
  ResumeAll();
  return 1;
}

const char* ZeInGmMenuGetModelName(uint32_t kind) {
  for (const KindRow& k : kKinds)
    if (k.kind == kind) return k.model;
  return nullptr;
}

ZeInGmMenuInfo ZeInGmMenuGetInfo(uint32_t kind) {
  ZeInGmMenuInfo info{};
  const MenuObject* o = kind <= kMaxKind ? g.objects[kind] : nullptr;
  if (!o) return info;
  info.state = o->state;
  info.current = NameOf(o->current);
  info.defaultItem = NameOf(o->defaultItem);
  info.scale = o->scale;
  info.returnState = o->returnState;
  for (const MenuItem* item = o->first; item; item = item->next) {
    if (info.itemCount < sizeof info.items / sizeof info.items[0])
      info.items[info.itemCount] = NameOf(item);
    ++info.itemCount;
    info.highlightPairs += item->pairCount;
  }
  return info;
}

VxObject* ZeInGmMenuGetObject(uint32_t kind) {
  MenuObject* o = kind <= kMaxKind ? g.objects[kind] : nullptr;
  return o ? &o->world.header : nullptr;
}

uint32_t ZeInGmMenuGetShownKind() { return g.shown ? g.shown->kind : 0; }

VxMaterial* ZeInGmMenuGetItemMaterial(uint32_t kind, const char* item, uint32_t mesh) {
  const MenuObject* o = kind <= kMaxKind ? g.objects[kind] : nullptr;
  if (!o || !item) return nullptr;
  for (const MenuItem* i = o->first; i; i = i->next)
    if (strcasecmp(NameOf(i), item) == 0) {
      VxGeometry* geo = GeometryOf(i->frame);
      return geo && mesh < geo->meshCount ? geo->meshes[mesh].material : nullptr;
    }
  return nullptr;
}
