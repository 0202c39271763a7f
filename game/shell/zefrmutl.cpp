/*
 * Helpers that find menu widgets by ID, build new ones from a template's attributes, and alter the
 * clumps they show. Lookups that find nothing are skipped or answered with 0. Retexturing combines
 * several parts: a search-folder object guards the read, a frame walk finds the geometry, and a
 * copied material goes in through a geometry edit.
 */
#include "game/shell/zefrmutl.h"

#include <cstdio>
#include <cstring>

#include "engine/core/vxpath.h"
#include "engine/graphics/vxframe.h"
#include "engine/graphics/vxgeometry.h"
#include "engine/graphics/vxmaterial.h"
#include "engine/graphics/vxtexture.h"
#include "engine/runtime/objects/vxworldobj.h"
#include "engine/toolkits/menu/vxmenubutton.h"

void ZeFrameSetHidden(const char* id, bool hidden) {
  MenuBase* w = VxMenuFindWidget(id);
  if (!w) return;
  // Only the change from hidden to visible clears the highlight; showing a button that is already
  // visible leaves it as it is.
  if (!hidden && w->Hidden && VxObjectIsOfType(&w->header, VxMenuButtonGetType()))
    reinterpret_cast<MenuButton*>(w)->highlighted = 0;
  w->Hidden = hidden ? 1 : 0;
}

void ZeFrameSend(const char* id, uint32_t message, uintptr_t a, uintptr_t b) {
  if (MenuBase* w = VxMenuFindWidget(id)) VxObjectSend(&w->header, message, a, b);
}

VxMenuBaseDesc ZeFrameItemDesc(const MenuBase* t, const char* id, const char* parentId,
                               uint32_t hidden) {
  VxMenuBaseDesc d{};
  d.mask = vxMENUBASE_ID | vxMENUBASE_PARENT_ID | vxMENUBASE_HIDDEN | vxMENUBASE_APPEAR_TYPES |
           vxMENUBASE_APPEAR_SPEED;
  VxMenuCopyName(d.ID, id);
  VxMenuCopyName(d.ParentID, parentId);
  d.Hidden = hidden;
  d.AppearTypeFrame = t->AppearTypeFrame;
  d.AppearTypeGroup = t->AppearTypeGroup;
  d.AppearSpeed = t->AppearSpeed;
  return d;
}

MenuBase* ZeFrameCreateWidget(uint32_t type, VxClump* clump, const VxMenuBaseDesc& desc) {
  auto* w =
      reinterpret_cast<MenuBase*>(VxObjectCreate(type, reinterpret_cast<uintptr_t>(clump), 0));
  if (!w) {
    // The clump is used up on failure too, so the caller must not destroy it again after a null
    // result.
    if (clump) VxClumpDestroy(&clump);
    return nullptr;
  }
  VxMenuBaseSetAttributes(w, &desc);
  return w;
}

int ZeFrameUserValue(uintptr_t record, const char* key, char* out, uint32_t size) {
  const auto* r = reinterpret_cast<const VxWorldObjectRecord*>(record);
  char v[vxUSERDATA_LINE_SIZE];
  if (!r || !r->userData || !VxUserDataFind(r->userData, key, v)) return 0;
  std::snprintf(out, size, "%s", v);
  return 1;
}

namespace {

int FirstGeometry(VxFrame* f, void* a, void*) {
  auto** out = static_cast<VxGeometry**>(a);
  // The walk is not stopped at a hit. The test on *out makes later frames do nothing, so the first
  // geometry that has a mesh wins and empty ones are passed over.
  if (*out || f->kind != vxFRAME_KIND_GEOMETRY) return vxWALK_CONTINUE;
  VxGeometry* geo = reinterpret_cast<VxGeometryFrame*>(f)->geometry;
  if (geo && geo->meshCount) *out = geo;
  return vxWALK_CONTINUE;
}

}  // namespace

int ZeFrameSetFirstTexture(VxClump* clump, const char* folder, const char* name) {
  if (!clump || !clump->root) return 0;
  VxGeometry* geo = nullptr;
  VxClumpForAllFrames(clump, FirstGeometry, &geo, nullptr);
  if (!geo) return 0;
  VxTexture* texture = nullptr;
  {
    // The inner scope takes the folder off the search path right after the read, before any of the
    // returns below.
    ZeFrameSearchFolder path(folder);
    texture = VxTextureRead(name);
  }
  if (!texture) return 0;
  // The copy keeps the other items' pictures: clones and copies share their materials.
  VxMaterial* material =
      geo->meshes[0].material ? VxMaterialCopy(geo->meshes[0].material) : nullptr;
  int ok = 0;
  if (material && VxMaterialSetTexture(material, 0, texture) && VxGeometryEditBegin(geo)) {
    // Each successful begin or select is closed by its own end, even when setting the material
    // fails; ok then stays 0.
    if (VxGeometryEditSelectMesh(0)) {
      ok = VxGeometryEditSetMaterial(material);
      VxGeometryEditEndMesh(0);
    }
    VxGeometryEditEnd(geo);
  }
  if (material) VxMaterialDestroy(&material);
  VxTextureDestroy(&texture);
  return ok;
}

int ZeFrameRehang(VxClump* clump, const VxMatrix& model) {
  if (!clump || !clump->root) return 0;
  VxFrame* root = VxFrameCreate(vxFRAME_KIND_BASE, nullptr, nullptr);
  if (!root) return 0;
  root->clump = clump;
  root->model = model;
  root->model.changed = 1;
  // The old root must be hung under the new frame before clump->root is replaced; in the other
  // order the frame would become its own child.
  VxFrameAddChild(root, clump->root);
  clump->root = root;
  VxFrameInvalidate(root);
  VxClumpUpdate(clump);
  return 1;
}

ZeFrameSearchFolder::ZeFrameSearchFolder(const char* folder, const char* sub) {
  path_[0] = 0;
  if (!folder || !*folder) return;
  const int n = std::snprintf(path_, sizeof path_, "%s%s", folder, sub ? sub : "");
  // snprintf returns the length it wanted, so a cut path shows here: 259 characters fit, 260 do
  // not. A cut path is never added, as it would name another folder.
  if (n < 0 || size_t(n) >= sizeof path_) return;
  // The destructor removes the path only if this add returned 1, so a failed add takes nothing off
  // the list.
  added_ = VxPathAdd(path_, vxPATH_INSERT_FIRST) == 1;
}

ZeFrameSearchFolder::~ZeFrameSearchFolder() {
  if (added_) VxPathRemove(path_);
}

void ZeFrameCopyText(char* out, uint32_t size, const char* in) {
  // size must be at least 1, because size - 1 is unsigned. With size 4, "abcdef" becomes "abc".
  const size_t n = in ? strnlen(in, size - 1) : 0;
  if (n) std::memcpy(out, in, n);
  out[n] = 0;
}
