#include "engine/runtime/objects/vxcollobj.h"

#include <strings.h>
#include <cmath>
#include <cstring>
#include <string>

#include "engine/core/vxmem.h"
#include "engine/core/vxuserdata.h"

namespace {

uint32_t g_collType = 0;

bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The own model of the user data: a single sphere of the radius at the origin, placed with
// the clump's root matrix. 2 when the model cannot be allocated; 0 when the data name none.
int MakeModel(CollObject* c, const VxUserData* u) {
  char name[vxUSERDATA_LINE_SIZE];
  if (!VxUserDataFind(u, "CollModel", name)) return 0;
  // Trailing blanks of a hand-edited line do not change the name.
  for (size_t n = std::strlen(name); n > 0 && (name[n - 1] == ' ' || name[n - 1] == '\t');)
    name[--n] = 0;
  if (strcasecmp(name, "Cylinder") != 0) return 0;
  float radius = VxUserDataGetFloat(u, "Radius", NAN);
  if (std::isnan(radius)) return 0;
  if (radius < 0.0f) radius = 0.0f;
  auto* model = static_cast<VxColModel*>(VX_MEM_ALLOCATE(sizeof(VxColModel), "Collision model"));
  if (!model) return 2;
  const float origin[3] = {0, 0, 0};
  VxColModelCreateSphere(origin, radius, model);
  VxClump* clump = c->world.clump;
  VxMatrix identity;
  VxMatrixSetIdentity(&identity);
  VxColModelSetMatrix(model, clump && clump->root ? &clump->root->model : &identity);
  c->model = model;
  return 1;
}

}  // namespace

int VxCollObjectSystemOpen() {
  if (!VxObjectRegisterType(&g_collType, VxCollObjectHandler, sizeof(CollObject), 0x4108, 10))
    return 0;
  VxObjectSetBaseType(g_collType, VxWorldObjectGetTypeId());
  VxUserDataRegisterType(int32_t(g_collType), "CollObject");
  return 1;
}

uint32_t VxCollObjectGetTypeId() { return g_collType; }

uint32_t VxCollObjectParseFlags(const char* text) {
  if (!text) return 0;
  static const struct {
    const char* word;
    uint32_t flag;
  } kWords[] = {{"Disable", vxCOLLFLAG_DISABLED},
                {"CollModel", vxCOLLFLAG_OWN_MODEL},
                {"Clump", vxCOLLFLAG_CLUMP}};
  uint32_t flags = 0;
  for (const char* p = text; *p;) {
    if (!IsLetter(*p)) {
      ++p;
      continue;
    }
    const char* start = p;
    while (IsLetter(*p)) ++p;
    size_t n = size_t(p - start);
    for (const auto& w : kWords)
      if (std::char_traits<char>::length(w.word) == n && strncasecmp(start, w.word, n) == 0)
        flags |= w.flag;
  }
  return flags;
}

// Ordinary messages go on to the world object by the answer 1; system messages reach it
// first.
uint32_t VxCollObjectHandler(VxObject* object, uint32_t message, uintptr_t, uintptr_t arg2) {
  auto* c = reinterpret_cast<CollObject*>(object);
  if (!c) return 1;
  switch (message) {
    case vxOBJMSG_CREATE: {
      c->collFlags = vxCOLLFLAG_DISABLED;
      c->model = nullptr;
      const auto* record = reinterpret_cast<const VxWorldObjectRecord*>(arg2);
      const VxUserData* u = record ? record->userData : nullptr;
      char value[vxUSERDATA_LINE_SIZE];
      if (!u || u->lineCount <= 0 || !VxUserDataFind(u, "CollFlags", value)) return 1;
      uint32_t words = VxCollObjectParseFlags(value);
      if (!(words & (vxCOLLFLAG_OWN_MODEL | vxCOLLFLAG_CLUMP))) return 1;
      uint32_t flags = words & vxCOLLFLAG_CLUMP;
      if (words & vxCOLLFLAG_OWN_MODEL) {
        int made = MakeModel(c, u);
        if (made == 2) return vxOBJECT_CREATE_FAILED;
        if (made == 1) flags |= vxCOLLFLAG_OWN_MODEL;
      }
      c->collFlags = flags | (words & vxCOLLFLAG_DISABLED);
      return 1;
    }
    case vxOBJMSG_DESTROY:
      // The own model goes whether or not the clump is the shape too.
      if ((c->collFlags & vxCOLLFLAG_OWN_MODEL) && c->model) {
        VxColModelDestroy(c->model);
        VxMemFree(c->model);
        c->model = nullptr;
      }
      return 1;
    default:
      return 1;
  }
}
