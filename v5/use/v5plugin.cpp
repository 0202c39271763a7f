#include "v5/use/v5plugin.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "platform/log.h"
#include "platform/system.h"
#include "v5/core/v5client.h"
#include "v5/core/v5storage.h"

namespace {

constexpr const char* kDefaultList = "dlls.ini";

// A name from the list may only reach files inside the program folder.
bool InsideProgramFolder(const char* line) {
  if (line[0] == '/' || line[0] == '\\') return false;
  const char* part = line;
  for (const char* p = line;; ++p) {
    if (*p == '/' || *p == '\\' || *p == 0) {
      if (p - part == 2 && part[0] == '.' && part[1] == '.') return false;
      if (*p == 0) return true;
      part = p + 1;
    }
  }
}

// A library that only its owner can change, and whose owner is the user running the game or
// root: another user's file is theirs to change.
bool TrustedFile(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  if (st.st_uid != geteuid() && st.st_uid != 0) return false;
  return (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// The program folder followed by a relative name, with slashes; false when it does not fit
// a storage path.
bool JoinWithProgramFolder(const char* name, std::string* out) {
  char folder[V5_STORAGE_PATH_SIZE];
  if (V5GetProgramFolder(folder, sizeof folder) < 0) return false;
  *out = folder;
  for (const char* p = name; *p; ++p) *out += *p == '\\' ? '/' : *p;
  return out->size() < V5_STORAGE_PATH_SIZE;
}

}  // namespace

V5Result V5GetProgramFolder(char* buffer, size_t size) {
  if (!buffer || size == 0) return V5_E_FAIL;
  std::string folder = plat::EngineToSystemPath(plat::ProgramFolder());
  if (folder.empty() || folder.back() != '/') folder += '/';
  if (folder.size() >= size) {
    buffer[0] = 0;
    return V5_E_FAIL;
  }
  std::memcpy(buffer, folder.c_str(), folder.size() + 1);
  return 0;
}

V5Result V5StreamReadLine(IVxStream* stream, char* buffer, size_t size) {
  if (!stream || !buffer || size == 0) return V5_E_FAIL;
  size_t n = 0;
  for (bool first = true; n + 1 < size; first = false) {
    uint8_t byte = 0;
    uint32_t got = 0;
    V5Result r = stream->Read(&byte, 1, &got);
    if (r != 0 || got != 1) {
      if (!first) break;
      buffer[0] = 0;
      return r != 0 ? r : V5_E_ENDOFSTREAM;
    }
    if (byte == '\n') break;
    if (byte >= 32 && byte <= 128) buffer[n++] = static_cast<char>(byte);
  }
  buffer[n] = 0;
  return 0;
}

V5Result V5LoadPlugin(const char* line) {
  if (!line || !*line || !InsideProgramFolder(line)) return V5_E_ENDOFLIST;
  std::string path;
  if (!JoinWithProgramFolder(line, &path) || !TrustedFile(path)) return V5_E_ENDOFLIST;
  // Never closed: the plug-in's classes live in the registry for the rest of the process.
  void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!library) return V5_E_ENDOFLIST;
  auto setCOM = reinterpret_cast<V5PluginSetCOMFunction>(dlsym(library, "DllSetCOM"));
  if (!setCOM) return V5_E_FAIL;
  setCOM(V5GetCOM());
  auto registerServer =
      reinterpret_cast<V5PluginRegisterFunction>(dlsym(library, "DllRegisterServer"));
  if (!registerServer) return V5_E_FAIL;
  registerServer();
  return 0;
}

V5Result V5LoadPluginList(const char* list) {
  if (!list) list = kDefaultList;
  std::string path;
  if (list[0] == '/') {
    path = list;
  } else if (!JoinWithProgramFolder(list, &path)) {
    return V5_E_FAIL;
  }
  IVxStorage* storage = nullptr;
  IVxStream* stream = nullptr;
  V5Result r = V5CreateInstance(CLSID_VxStdStorage, nullptr, 0, IID_IVxStorage,
                                reinterpret_cast<void**>(&storage));
  if (r >= 0) r = storage->Open(path.c_str(), V5_STORAGE_READ, V5_STORAGE_TEXT, &stream);
  if (r < 0) {
    V5ReleaseAndClear(stream);
    V5ReleaseAndClear(storage);
    return r;
  }
  char line[V5_PLUGIN_LINE_SIZE];
  r = 0;
  while (r == 0 && V5StreamReadLine(stream, line, sizeof line) == 0) {
    if (line[0] == 0 || line[0] == ' ' || line[0] == '#') continue;
    r = V5LoadPlugin(line);
    // The warning that used to be a box: a plug-in host may have no one to click it away.
    if (r != 0) plat::LogWrite(std::string("Unable to load '") + line + "'");
  }
  V5ReleaseAndClear(stream);
  V5ReleaseAndClear(storage);
  return r;
}

V5Result V5COMSwapToDebug() {
  IVxCOM* logging = nullptr;
  V5Result r = V5CreateInstance(CLSID_VxDebugCOM, nullptr, 0, IID_IVxCOM,
                                reinterpret_cast<void**>(&logging));
  if (r < 0) return r;
  if (!logging) return V5_E_FAIL;
  // The logging registry holds the installed one and forwards to it.
  IVxCOM* installed = V5GetCOM();
  V5SetCOM(nullptr);
  installed->Release();
  V5SetCOM(logging);
  return 0;
}

V5Result V5LoadPlugins(const char* list) {
  V5Result r = V5LoadPluginList(list);
  if (r != 0) return r;
  if (V5COMSwapToDebug() < 0) return 0;
  return V5LoadPluginList(list);
}
