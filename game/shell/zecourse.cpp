// Stand-in for the course and character scan (see the header).
#include "game/shell/zecourse.h"

#include <strings.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "game/shell/zecoursekey.h"
#include "game/shell/zegmprg.h"
#include "game/shell/zemain.h"
#include "platform/files.h"

namespace {

std::vector<ZeCourseDescription*> g_courses;
std::vector<ZeCharacterDescription*> g_characters;

std::string Below(const char* folder) {
  char program[512];
  if (!ZeMainGetProgramFolder(program, sizeof program)) return {};
  return std::string(program) + folder;
}

bool HasFile(const std::string& path) {
  return plat::PathGetAttributes(path) != plat::kFileAttrInvalid &&
         !(plat::PathGetAttributes(path) & plat::kFileAttrFolder);
}

template <class T>
void Insert(std::vector<T*>* list, T* r) {
  size_t at = 0;
  while (at < list->size() && (*list)[at]->sortKey <= r->sortKey) ++at;
  list->insert(list->begin() + long(at), r);
}

}  // namespace

int ZeCourseDescriptionSystemOpen() {
  ZeCourseDescriptionSystemClose();
  const std::string levels = Below("DATA\\LEVELS");
  std::vector<plat::FolderEntry> entries;
  plat::FolderList(levels, "*", &entries);
  for (const plat::FolderEntry& e : entries) {
    if (!(e.attributes & plat::kFileAttrFolder)) continue;
    const std::string name = e.name.substr(0, e.name.find('.'));
    for (uint32_t reverse = 0; reverse < 2; ++reverse) {
      const std::string ob = levels + "\\" + e.name + (reverse ? "\\REVERSE" : "\\STRAIGHT") +
                             "\\COM\\" + name + ".ob";
      if (!HasFile(ob)) continue;
      auto* r = new ZeCourseDescription{};
      r->reverse = reverse;
      std::snprintf(r->name, sizeof r->name, "%s", name.c_str());
      ZeCourseKeyMake(r->name, int(reverse), r->key, sizeof r->key);
      std::snprintf(r->folder, sizeof r->folder, "%s\\%s", levels.c_str(), e.name.c_str());
      r->sortKey = ZeGmPrgCourseOrder(r->key);
      Insert(&g_courses, r);
    }
  }
  return 1;
}

void ZeCourseDescriptionSystemClose() {
  for (ZeCourseDescription* r : g_courses) delete r;
  g_courses.clear();
}

int ZeCourseDescriptionForEach(int (*callback)(ZeCourseDescription*, void*, void*), void* a,
                               void* b) {
  for (ZeCourseDescription* r : g_courses) {
    const int v = callback(r, a, b);
    if (v == 1) return 1;
    if (v == 3) return 0;
  }
  return 1;
}

ZeCourseDescription* ZeCourseDescriptionFind(const char* key) {
  for (ZeCourseDescription* r : g_courses)
    if (key && std::strcmp(r->key, key) == 0) return r;
  return nullptr;
}

void ZeCourseDescriptionGetName(char* out) {
  std::snprintf(out, zeCOURSE_NAME_SIZE, "%s", ZeGameGetSetup()->course.name);
}
uint32_t ZeCourseDescriptionIsReverse() { return ZeGameGetSetup()->course.reverse; }
int32_t ZeCourseDescriptionGetTimeLimit() { return ZeGameGetSetup()->course.timeLimit; }

int ZeCharacterDescriptionSystemOpen() {
  ZeCharacterDescriptionSystemClose();
  const std::string folder = Below("DATA\\CHARACTR");
  std::vector<plat::FolderEntry> entries;
  plat::FolderList(folder, "*", &entries);
  for (const plat::FolderEntry& e : entries) {
    if (!(e.attributes & plat::kFileAttrFolder)) continue;
    const std::string name = e.name.substr(0, e.name.find('.'));
    if (!HasFile(folder + "\\" + e.name + "\\COM\\" + name + ".ob")) continue;
    auto* r = new ZeCharacterDescription{};
    std::snprintf(r->name, sizeof r->name, "%s", name.c_str());
    std::snprintf(r->folder, sizeof r->folder, "%s\\%s", folder.c_str(), e.name.c_str());
    r->sortKey = ZeGmPrgCharacterOrder(r->name);
    Insert(&g_characters, r);
  }
  return 1;
}

void ZeCharacterDescriptionSystemClose() {
  for (ZeCharacterDescription* r : g_characters) delete r;
  g_characters.clear();
}

int ZeCharacterDescriptionForEach(int (*callback)(ZeCharacterDescription*, void*, void*),
                                  void* a, void* b) {
  for (ZeCharacterDescription* r : g_characters) {
    const int v = callback(r, a, b);
    if (v == 1) return 1;
    if (v == 3) return 0;
  }
  return 1;
}

ZeCharacterDescription* ZeCharacterDescriptionFind(const char* name) {
  for (ZeCharacterDescription* r : g_characters)
    if (name && std::strcmp(r->name, name) == 0) return r;
  return nullptr;
}
