/*
 * Keeps the live sound volumes on one doubly linked list, each with the sound name read from its
 * user data. Creation puts a volume at the head and destruction takes it off, so walks meet the
 * newest first. The outline test itself is left to the flat spline volume this type is based on,
 * which the search reaches by message. That type must be started before this one opens, as its id
 * is 0 until then.
 */
#include "engine/toolkits/volumes/vxvolumesnd.h"

#include <cstring>

#include "engine/core/vxmem.h"
#include "engine/core/vxuserdata.h"

namespace {

struct State {
  int open = 0;
  uint32_t type = 0;
  SoundVolume* first = nullptr;
} g;

constexpr uint32_t kPerBlock = 10;

// The first line that holds "SoundName" (with case, anywhere): the text after its first "=",
// leading spaces skipped, to the end of the line. Null without such a line or "=".
char* ReadSoundName(const VxUserData* ud) {
  if (!ud) return nullptr;
  int32_t lines = ud->lineCount < 0                      ? 0
                  : ud->lineCount > vxUSERDATA_MAX_LINES ? vxUSERDATA_MAX_LINES
                                                         : ud->lineCount;
  for (int32_t i = 0; i < lines; ++i) {
    char line[vxUSERDATA_LINE_SIZE];
    // A line that fills its whole array may have no terminator, so at most the size less one is
    // copied and ended here before the string searches run.
    size_t n = strnlen(ud->lines[i], vxUSERDATA_LINE_SIZE - 1);
    std::memcpy(line, ud->lines[i], n);
    line[n] = 0;
    if (!std::strstr(line, "SoundName")) continue;
    const char* eq = std::strchr(line, '=');
    if (!eq) return nullptr;
    const char* p = eq + 1;
    while (*p == ' ') ++p;
    // Trailing spaces stay in the name: "SoundName =  river " gives "river ".
    size_t len = std::strlen(p);
    auto* name = static_cast<char*>(VX_MEM_ALLOCATE(uint32_t(len + 1), "sound id name"));
    if (name) std::memcpy(name, p, len + 1);
    return name;
  }
  return nullptr;
}

void Unlink(SoundVolume* v) {
  if (v->prev)
    v->prev->next = v->next;
  else if (g.first == v)
    g.first = v->next;
  if (v->next) v->next->prev = v->prev;
  v->next = v->prev = nullptr;
}

}  // namespace

int VxSoundVolumeObjectSystemOpen() {
  if (g.open) return 1;
  if (!VxObjectRegisterType(&g.type, VxSoundVolumeHandler, uint32_t(sizeof(SoundVolume)),
                            vxVOLUME_TYPE_FLAGS, kPerBlock) ||
      !VxObjectSetBaseType(g.type, VxFlatSplineVolumeGetType()))
    return 0;
  VxUserDataRegisterType(int32_t(g.type), "SoundVolume");
  g.first = nullptr;
  g.open = 1;
  return 1;
}

int VxSoundVolumeObjectSystemClose() {
  g.open = 0;
  return 1;
}

uint32_t VxSoundVolumeGetType() { return g.type; }

uint32_t VxSoundVolumeHandler(VxObject* object, uint32_t message, uintptr_t, uintptr_t arg2) {
  auto* v = reinterpret_cast<SoundVolume*>(object);
  if (!v) return 1;
  switch (message) {
    case vxOBJMSG_CREATE: {
      const auto* record = reinterpret_cast<const VxWorldObjectRecord*>(arg2);
      v->soundName = ReadSoundName(record ? record->userData : nullptr);
      v->prev = nullptr;
      v->next = g.first;
      if (g.first) g.first->prev = v;
      g.first = v;
      return 1;
    }
    case vxOBJMSG_DESTROY:
      Unlink(v);
      VxMemFree(v->soundName);
      v->soundName = nullptr;
      return 1;
    default:
      return 1;
  }
}

int VxSoundVolumeForAll(uint32_t (*callback)(SoundVolume* volume, void* a, void* b), void* a,
                        void* b) {
  if (!callback) return 0;
  for (SoundVolume* v = g.first; v;) {
    // Read before the call, so the callback may destroy the volume it is given, but not the one
    // after it.
    SoundVolume* next = v->next;
    // Any answer but 2 ends the walk, and the result is still 1.
    if (callback(v, a, b) != 2) break;
    v = next;
  }
  return 1;
}

int VxSoundVolumeFind(const VxBoundingVolume* query, SoundVolume** out) {
  if (out) *out = nullptr;
  if (!query || !out) return 0;
  for (SoundVolume* v = g.first; v; v = v->next) {
    uint32_t result = 0;
    VxObjectSend(&v->volume.base.world.header, vxVOLUMEMSG_CONTAINS,
                 reinterpret_cast<uintptr_t>(query), reinterpret_cast<uintptr_t>(&result));
    // Crossing (1) counts as well as inside (2); where volumes overlap, the newest wins.
    if (result) {
      *out = v;
      return 1;
    }
  }
  return 0;
}
