#include "engine/core/vxpath.h"

#include <unistd.h>

#include <cstring>

#include "engine/core/vxcommon.h"
#include "engine/core/vxlowfile.h"
#include "engine/core/vxmem.h"
#include "platform/system.h"

namespace {

struct PathEntry {
  PathEntry* next;
  PathEntry* prev;
  uint32_t length;
  char text[vxPATH_MAX];
};

// The module's state in one record: open starts from these values and close puts them back.
struct PathState {
  VxMemManager* pool = nullptr;  // set while the module is open
  PathEntry* first = nullptr;
  PathEntry* last = nullptr;
  int count = 0;
};
PathState g;

char Upper(char c) { return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c; }

// Length of a folder text without its trailing backslashes.
size_t TrimmedLength(const char* text) {
  size_t n = strlen(text);
  while (n > 0 && text[n - 1] == '\\') --n;
  return n;
}

bool SameFolder(const char* a, const char* b) {
  size_t na = TrimmedLength(a), nb = TrimmedLength(b);
  if (na != nb) return false;
  for (size_t i = 0; i < na; ++i)
    if (Upper(a[i]) != Upper(b[i])) return false;
  return true;
}

void Unlink(PathEntry* e) {
  (e->prev ? e->prev->next : g.first) = e->next;
  (e->next ? e->next->prev : g.last) = e->prev;
  VxMemManagerFree(g.pool, e);
  --g.count;
}

bool Absolute(const char* name) {
  return name[0] == '\\' || name[0] == '/' || (name[0] && name[1] == ':');
}

bool Separator(char c) { return c == '\\' || c == '/'; }

// True when name lies below folder (letter case and the kind of separator aside).
bool Below(const char* folder, const char* name) {
  size_t n = strlen(folder);
  while (n > 0 && Separator(folder[n - 1])) --n;
  if (n == 0) return false;
  for (size_t i = 0; i < n; ++i) {
    if (Separator(folder[i]) ? !Separator(name[i]) : Upper(folder[i]) != Upper(name[i]))
      return false;
  }
  return Separator(name[n]) && name[n + 1];
}

// An absolute name is one of the program's own when it lies in a search folder, the current
// folder (the game runs in its program folder) or the program folder.
bool InOwnFolders(const char* name) {
  for (const PathEntry* e = g.first; e; e = e->next)
    if (Absolute(e->text) && Below(e->text, name)) return true;
  char cwd[4096];
  if (getcwd(cwd, sizeof cwd) && Below(plat::SystemToEnginePath(cwd).c_str(), name)) return true;
  return Below(plat::ProgramFolder().c_str(), name);
}

// A name from data must stay below the folders it is searched in: no ".." component
// anywhere, and no absolute form outside the program's own folders.
bool Refused(const char* name, bool bare) {
  if (Absolute(name) && (bare || !InOwnFolders(name))) return true;
  const char* p = name;
  while (*p) {
    const char* end = p;
    while (*end && *end != '\\' && *end != '/') ++end;
    if (end - p == 2 && p[0] == '.' && p[1] == '.') return true;
    p = *end ? end + 1 : end;
  }
  return false;
}

// Joins folder and name into out; false when the result would not fit.
bool Join(const PathEntry* folder, const char* name, size_t nameLength, char* out) {
  size_t n = folder->length;
  bool slash = n > 0 && folder->text[n - 1] != '\\';
  if (n + (slash ? 1 : 0) + nameLength >= size_t(vxPATH_MAX)) return false;
  memcpy(out, folder->text, n);
  if (slash) out[n++] = '\\';
  memcpy(out + n, name, nameLength + 1);
  return true;
}

// The search shared by VxPathFindFile and VxPathFileExistsInPaths.
int Search(const char* caller, const char* name, char* outPath) {
  if (!name || !name[0]) return 0;
  bool bare = !VxPathHasFolder(name);
  if (Refused(name, bare)) {
    VxErrorReport("%s: refused name '%s' (names must be relative, without '..')", caller, name);
    return 0;
  }
  size_t length = strlen(name);
  if (length >= size_t(vxPATH_MAX)) {
    VxErrorReport("%s: name too long '%.64s...'", caller, name);
    return 0;
  }
  if (!bare) {
    if (outPath) {
      memcpy(outPath, name, length + 1);
      return 1;
    }
    return VxPathFileExists(name);
  }
  char buffer[vxPATH_MAX];
  for (PathEntry* e = g.first; e; e = e->next) {
    if (!Join(e, name, length, buffer)) {
      VxErrorReport("%s: path too long for '%s' in folder '%.64s'", caller, name, e->text);
      continue;
    }
    if (VxPathFileExists(buffer)) {
      if (outPath) memcpy(outPath, buffer, strlen(buffer) + 1);
      return 1;
    }
  }
  return 0;
}

}  // namespace

int VxPathSystemOpen() {
  if (g.pool) return 1;
  g = PathState{};
  g.pool = VX_MEM_MANAGER_CREATE(sizeof(PathEntry), 4, "Path structures");
  return g.pool ? 1 : 0;
}

int VxPathSystemClose() {
  if (!g.pool) return 1;
  while (g.first) {
    VxErrorReport("Undestroyed path : %s", g.first->text);
    Unlink(g.first);
  }
  VxMemManagerDestroy(g.pool);
  g = PathState{};
  return 1;
}

int VxPathAdd(const char* text, int32_t position) {
  if (!g.pool || !text) return 0;
  size_t length = strlen(text);
  if (length >= size_t(vxPATH_MAX)) return 0;
  if (position != vxPATH_REPLACE_ALL && position != vxPATH_INSERT_FIRST &&
      position != vxPATH_APPEND_LAST)
    return 0;
  if (position == vxPATH_REPLACE_ALL) VxPathRemoveAll();
  auto* e = static_cast<PathEntry*>(VxMemManagerAllocate(g.pool));
  if (!e) return 0;
  e->length = uint32_t(length);
  memcpy(e->text, text, length + 1);
  if (position == vxPATH_INSERT_FIRST) {
    e->prev = nullptr;
    e->next = g.first;
    (g.first ? g.first->prev : g.last) = e;
    g.first = e;
  } else {
    e->next = nullptr;
    e->prev = g.last;
    (g.last ? g.last->next : g.first) = e;
    g.last = e;
  }
  ++g.count;
  return 1;
}

int VxPathRemove(const char* text) {
  if (!g.pool || !text) return 0;
  for (PathEntry* e = g.first; e; e = e->next) {
    if (SameFolder(e->text, text)) {
      Unlink(e);
      return 1;
    }
  }
  return 0;
}

int VxPathRemoveAll() {
  while (g.first) Unlink(g.first);
  return 1;
}

int VxPathForAll(int (*callback)(char* text, void* a, void* b), void* a, void* b) {
  if (!callback) return 1;
  PathEntry* e = g.first;
  while (e) {
    PathEntry* next = e->next;
    int result = callback(e->text, a, b);
    e->text[vxPATH_MAX - 1] = '\0';  // a callback that wrote too far is cut, not trusted
    e->length = uint32_t(strlen(e->text));
    if (e->length == 0) Unlink(e);
    if (result == 1) break;
    e = next;
  }
  return 1;
}

int VxPathGetCount() { return g.count; }

int VxPathFindFile(const char* name, char* outPath) {
  if (!outPath) return 0;
  return Search("VxPathFindFile", name, outPath);
}

int VxPathFileExistsInPaths(const char* name) {
  return Search("VxPathFileExistsInPaths", name, nullptr);
}

int VxPathHasFolder(const char* name) { return (name && strchr(name, '\\')) ? 1 : 0; }

int VxPathFileExists(const char* path) { return VxLowFileExists(path); }
