// The registry wrapper and the application manager of v5osext.h.
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "v5/core/v5client.h"
#include "v5/core/v5osext.h"
#include "v5/core/v5settings.h"
#include "v5/core/v5text.h"
#include "v5/core/v5unknown.h"

namespace {

// A wrapper path: the key is the root plus everything up to the last "/", the value the rest.
void SplitPath(const char* path, std::string* key, std::string* value) {
  // An example: "Application/Foo/location" gives the key V5_REGISTRY_ROOT + "Application\Foo" and
  // the value "location". A path without a slash gives the root itself as the key and the whole
  // path as the value.
  std::string p = path;
  size_t slash = p.rfind('/');
  std::string keyPart = slash == std::string::npos ? std::string() : p.substr(0, slash);
  *value = slash == std::string::npos ? p : p.substr(slash + 1);
  // Settings keys are separated by backslashes. The value needs no such change, as the split at
  // the last slash leaves none in it.
  for (char& c : keyPart)
    if (c == '/') c = '\\';
  *key = V5_REGISTRY_ROOT + keyPart;
}

class CVxRegistry final : public V5RefCounted<CVxRegistry, V5Face<IVxRegistry, IID_IVxRegistry>> {
 public:
  // A null or empty text deletes the value instead of storing an empty one.
  V5Result WriteString(const char* path, const char* text) override {
    if (!path) return V5_E_FAIL;
    std::string key, value;
    SplitPath(path, &key, &value);
    V5Result r = text && *text ? V5SettingsSetString(key.c_str(), value.c_str(), text)
                               : V5SettingsDeleteValue(key.c_str(), value.c_str());
    // Failures of the settings layer all become V5_E_FAIL, so a caller cannot tell them apart.
    return r < 0 ? V5_E_FAIL : 0;
  }

  V5Result ReadString(const char* path, char* buffer, uint32_t size) override {
    // The buffer is emptied before anything can fail, so a caller that ignores the result still
    // finds a terminated string.
    if (buffer && size) buffer[0] = '\0';
    if (!path) return V5_E_FAIL;
    std::string key, value;
    SplitPath(path, &key, &value);
    return V5SettingsGetString(key.c_str(), value.c_str(), buffer, size) < 0 ? V5_E_FAIL : 0;
  }

  // The whole path names a key here; SplitPath is not used because there is no value part to cut
  // off.
  V5Result DeleteKey(const char* path) override {
    if (!path) return V5_E_FAIL;
    std::string key = std::string(V5_REGISTRY_ROOT) + path;
    for (char& c : key)
      if (c == '/') c = '\\';
    return V5SettingsDeleteKey(key.c_str()) < 0 ? V5_E_FAIL : 0;
  }

 private:
};

// "Running." mutexes are held until the process ends.
std::mutex g_runningLock;
// Filled by SetRunning and shared by all managers of the process, so a mark outlives the manager
// that set it. Touch it only under g_runningLock.
std::vector<void*> g_running;

// Keeps values per application through the registry wrapper, and starts programs and marks them as
// running through the OS extension. Both helpers are fetched once in Init and used by the other
// methods without a check.
class CVxAppManager final
    : public V5RefCounted<CVxAppManager, V5Face<IVxAppManager, IID_IVxAppManager>> {
 public:
  V5Result Init() {
    void* p = nullptr;
    V5Result r = V5CreateInstance(CLSID_VxOSExt, nullptr, 0, IID_IVxOSExt, &p);
    // An early return may leave one helper already held; the destructor releases whichever was
    // obtained.
    if (r < 0) return r;
    ext_ = static_cast<IVxOSExt*>(p);
    // Cleared so that the first pointer cannot be taken for the registry if the second call leaves
    // p alone.
    p = nullptr;
    r = V5CreateInstance(CLSID_VxRegistry, nullptr, 0, IID_IVxRegistry, &p);
    if (r < 0) return r;
    registry_ = static_cast<IVxRegistry*>(p);
    return ext_ && registry_ ? 0 : V5_E_FAIL;
  }
  ~CVxAppManager() {
    if (ext_) ext_->Release();
    if (registry_) registry_->Release();
  }

  V5Result SetAppValue(const char* application, const char* name, const char* text) override {
    if (!application || !name) return V5_E_FAIL;
    return registry_->WriteString(AppPath(application, name).c_str(), text);
  }
  V5Result GetAppValue(const char* application, const char* name, char* buffer,
                       uint32_t size) override {
    // Null names must be stopped before AppPath builds strings from them. ReadString is then not
    // reached, so the buffer is emptied here.
    if (!application || !name) {
      if (buffer && size) buffer[0] = '\0';
      return V5_E_FAIL;
    }
    return registry_->ReadString(AppPath(application, name).c_str(), buffer, size);
  }

  // An application counts as installed when its "location" value can be read and is not empty. A
  // null name fails inside GetAppValue and gives 0.
  int32_t IsInstalled(const char* application) override {
    char location[260];
    return GetAppValue(application, "location", location, sizeof location) >= 0 && location[0] ? 1
                                                                                               : 0;
  }

  V5Result Launch(int32_t mode, const char* application) override {
    if (!application) return V5_E_FAIL;
    // A running application counts as success and is not started again. Launch itself sets no
    // mark; that takes a call of SetRunning.
    if (IsRunning(application)) return 0;
    char location[260];
    V5Result r = GetAppValue(application, "location", location, sizeof location);
    if (r < 0) return r;
    const char* none[] = {nullptr};
    return ext_->Spawn(mode, location, none);
  }

  V5Result Uninstall(int32_t mode, const char* application) override {
    // A running application is not uninstalled.
    if (!application || IsRunning(application)) return V5_E_FAIL;
    char type[40];
    if (GetAppValue(application, "uninstalltype", type, sizeof type) < 0) return V5_E_FAIL;
    // Lowered first, so "InstallShield6" matches the comparison below.
    V5StrLower(type);
    // "installshield5" ran an uninstaller from the system folder of another platform: there
    // is none here, so it fails like an unknown type.
    if (std::strcmp(type, "installshield6") != 0) return V5_E_FAIL;
    char program[1024];
    V5Result r = GetAppValue(application, "uninstallprogram", program, sizeof program);
    if (r < 0) return r;
    const char* none[] = {nullptr};
    return ext_->Spawn(mode, program, none);
  }

  V5Result SetRunning(const char* application, int32_t flag) override {
    if (!application) return V5_E_FAIL;
    // A zero flag succeeds without clearing an earlier mark.
    if (!flag) return 0;
    void* handle = nullptr;
    V5Result r = ext_->CreateNamedMutex(RunningName(application).c_str(), &handle);
    // A mutex of that name already there means the application is marked, which callers can tell
    // from a real failure.
    if (r == V5_E_MUTEXEXISTS) return V5_S_RUNNING;
    if (r < 0) return r;
    std::lock_guard<std::mutex> hold(g_runningLock);
    g_running.push_back(handle);
    return 0;
  }

  // Probes by opening the mutex; whatever makes the opening fail counts as not running.
  int32_t IsRunning(const char* application) override {
    if (!application) return 0;
    void* handle = nullptr;
    if (ext_->OpenNamedMutex(RunningName(application).c_str(), &handle) < 0) return 0;
    // Closed at once, or the probe itself would keep the name alive after the marking process has
    // ended.
    ext_->CloseOSHandle(handle);
    return 1;
  }

  V5Result Reserved10(void*) override { return 0; }

 private:
  static std::string AppPath(const char* application, const char* name) {
    return std::string("Application/") + application + "/" + name;
  }
  // SetRunning and IsRunning must build the same name, or a mark would not be found.
  static std::string RunningName(const char* application) {
    return std::string("Running.") + application;
  }

  // Both are owned references, released by the destructor.
  IVxOSExt* ext_ = nullptr;
  IVxRegistry* registry_ = nullptr;
};

const V5ClassEntry kRegistryClasses[] = {
    {&CLSID_VxRegistry, 0, nullptr, 0, nullptr, V5Create<CVxRegistry>, "Win32Registry",
     "Vexa.Win32Registry.5.1", "Vexa.Win32Registry", nullptr},
};
const V5ClassEntry kAppManagerClasses[] = {
    {&CLSID_VxAppManager, 0, nullptr, 0, nullptr, V5Create<CVxAppManager>, "Win32AppManager",
     "Vexa.Win32AppManager.5.1", "Vexa.Win32AppManager", nullptr},
};

}  // namespace

V5Result V5Win32RegistryGetClassObject(const V5GUID& classId, const V5GUID& iid, void** out) {
  return V5GetClassObjectFromTable(kRegistryClasses, classId, iid, out);
}
V5Result V5RegisterWin32Registry(IVxCOM* registry) {
  return V5RegisterClassTable(kRegistryClasses, V5Win32RegistryGetClassObject, registry);
}
V5Result V5Win32AppManagerGetClassObject(const V5GUID& classId, const V5GUID& iid, void** out) {
  return V5GetClassObjectFromTable(kAppManagerClasses, classId, iid, out);
}
V5Result V5RegisterWin32AppManager(IVxCOM* registry) {
  return V5RegisterClassTable(kAppManagerClasses, V5Win32AppManagerGetClassObject, registry);
}
