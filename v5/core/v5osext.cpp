/*
 * Starts programs, opens documents, makes random GUIDs and forwards named-mutex calls to the
 * V5NamedMutex functions. Paths are turned into system form by SystemPath, and OpenDocument,
 * OpenWith and Spawn end in Start, which replaces this process, waits for the child or leaves it
 * running. Children left running go on a process-wide list under a lock and are collected by later
 * starts. Init must have obtained the OS component before OpenDocument can resolve a relative
 * path.
 */
#include "v5/core/v5osext.h"

#include <spawn.h>
#include <sys/random.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "v5/core/v5client.h"
#include "v5/core/v5settings.h"
#include "v5/core/v5text.h"
#include "v5/core/v5unknown.h"
#include "v5/core/v5winos.h"

// POSIX leaves this declaration to the program; it passes the current environment on to what is
// started.
extern char** environ;

namespace {

constexpr size_t kMostArguments = 1024;

// A program or document path as the system takes it: through the native form, then with
// slashes. A drive path names nothing here.
bool SystemPath(const char* path, std::string* out) {
  if (!path || !*path) return false;
  std::vector<char> native(std::strlen(path) + 16);
  if (V5PathToNative(path, native.data(), native.size()) < 0) return false;
  V5StrReplaceChar(native.data(), '\\', '/');
  const char* p = native.data();
  // A drive prefix that survives the conversion, as in "C:/x", was not mapped to a system path.
  // For a one-letter path p[1] is the terminator, so the test stays inside the string.
  if (((p[0] >= 'a' && p[0] <= 'z') || (p[0] >= 'A' && p[0] <= 'Z')) && p[1] == ':') return false;
  *out = p;
  return !out->empty();
}

// Children started without waiting are reaped on later calls, so none stays a zombie for
// long.
std::mutex g_childLock;
std::vector<pid_t> g_children;

void ReapChildren() {
  std::lock_guard<std::mutex> hold(g_childLock);
  // A child leaves the list once it is collected here or no longer exists to wait for (ECHILD); a
  // result of 0 means it still runs. Waiting for listed pids only, not for any child, leaves the
  // children of other code alone.
  std::erase_if(g_children, [](pid_t pid) {
    int status = 0;
    pid_t r = waitpid(pid, &status, WNOHANG);
    return r == pid || (r < 0 && errno == ECHILD);
  });
}

// Starts path with argv; search looks the name up in PATH (xdg-open only).
V5Result Start(int32_t mode, const std::string& path, std::vector<char*>& argv, bool search) {
  // The exec and spawn calls need a null at the end. It is added to the caller's vector, so a
  // vector should be passed to Start only once.
  argv.push_back(nullptr);
  ReapChildren();
  if (mode == V5_SPAWN_REPLACE) {
    if (search)
      execvp(path.c_str(), argv.data());
    else
      execve(path.c_str(), argv.data(), environ);
    // Reached only when the exec failed, since a successful one does not return.
    return V5_E_FAIL;
  }
  pid_t pid = 0;
  int r = search ? posix_spawnp(&pid, path.c_str(), nullptr, nullptr, argv.data(), environ)
                 : posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv.data(), environ);
  if (r != 0) return V5_E_FAIL;
  if (mode == V5_SPAWN_WAIT) {
    int status = 0;
    // A signal can interrupt the wait, so it is repeated. The exit status is not passed on: a 0
    // from Start does not mean the program succeeded.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return 0;
  }
  // Taken only now because ReapChildren locks the same non-recursive mutex; holding it across that
  // call would deadlock.
  std::lock_guard<std::mutex> hold(g_childLock);
  g_children.push_back(pid);
  return 0;
}

// The program of a command line: up to the first blank outside double quotes, quotes removed.
std::string ProgramOf(const char* command) {
  // For the command "/opt/my app/run" %1, with its quotes, the result is /opt/my app/run; what
  // follows the blank is dropped.
  std::string program;
  bool quoted = false;
  for (const char* p = command; *p; ++p) {
    if (*p == '"') {
      quoted = !quoted;
      continue;
    }
    if (*p == ' ' && !quoted) break;
    program += *p;
  }
  return program;
}

class CVxOSExt final : public V5RefCounted<CVxOSExt, V5Face<IVxOSExt, IID_IVxOSExt>> {
 public:
  V5Result Init() {
    void* os = nullptr;
    V5Result r = V5CreateInstance(CLSID_VxOS, nullptr, 0, IID_IVxOS, &os);
    if (r < 0) return r;
    if (!os) return V5_E_FAIL;
    os_ = static_cast<IVxOS*>(os);
    return 0;
  }
  ~CVxOSExt() {
    if (os_) os_->Release();
  }

  V5Result Reserved3(void*) override { return 0; }

  V5Result OpenWith(const char* extension, const char* file) override {
    std::string document;
    if (!SystemPath(file, &document)) return V5_E_FAIL;
    // Without an extension the desktop's own opener chooses the program. With one, given without
    // its dot, two settings are read: "txt" leads to the key for .txt, whose value names a class,
    // and that class's Shell\Open\Command holds the command line.
    if (!extension) {
      std::vector<char*> argv = {const_cast<char*>("xdg-open"), document.data()};
      return Start(V5_SPAWN_NOWAIT, "xdg-open", argv, true);
    }
    char docClass[40];
    std::string key = std::string("Software\\Classes\\.") + extension;
    if (V5SettingsGetString(key.c_str(), "", docClass, sizeof docClass) < 0) return V5_E_FAIL;
    char command[1024];
    key = std::string("Software\\Classes\\") + docClass + "\\Shell\\Open\\Command";
    if (V5SettingsGetString(key.c_str(), "", command, sizeof command) < 0) return V5_E_FAIL;
    std::string program;
    if (!SystemPath(ProgramOf(command).c_str(), &program)) return V5_E_FAIL;
    // Arguments in the configured command are not used; the document is the program's single
    // argument.
    std::vector<char*> argv = {program.data(), document.data()};
    return Start(V5_SPAWN_NOWAIT, program, argv, false);
  }

  V5Result OpenDocument(const char* path) override {
    if (!path || !*path) return V5_E_FAIL;
    std::string full;
    bool drive = ((path[0] >= 'a' && path[0] <= 'z') || (path[0] >= 'A' && path[0] <= 'Z')) &&
                 path[1] == ':';
    if (path[0] == '/' || drive) {
      full = path;
    } else {
      char folder[V5_WINOS_FOLDER_SIZE];
      if (os_->GetApplicationFolder(folder, sizeof folder) < 0) return V5_E_FAIL;
      // No separator is added, so the folder text has to end with one already.
      full = std::string(folder) + path;
    }
    std::vector<char> native(full.size() + 16);
    if (V5PathToNative(full.c_str(), native.data(), native.size()) < 0) return V5_E_FAIL;
    return OpenWith(nullptr, native.data());
  }

  V5Result Spawn(int32_t mode, const char* program, const char* const* arguments) override {
    std::string path;
    if (!SystemPath(program, &path)) return V5_E_FAIL;
    // The program sees a single blank as argv[0]; the caller's arguments start at argv[1].
    std::vector<char*> argv = {const_cast<char*>(" ")};
    for (size_t i = 0; arguments && arguments[i]; ++i) {
      // Exactly 1024 arguments are accepted; a further one makes the call fail before anything is
      // started.
      if (i == kMostArguments) return V5_E_FAIL;
      argv.push_back(const_cast<char*>(arguments[i]));
    }
    return Start(mode, path, argv, false);
  }

  V5Result NewGUID(V5GUID* out) override {
    if (!out) return V5_E_FAIL;
    uint8_t b[16];
    size_t got = 0;
    // getrandom may deliver fewer bytes than asked or be interrupted, so the loop goes on until
    // all 16 are there.
    while (got < sizeof b) {
      ssize_t n = getrandom(b + got, sizeof b - got, 0);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return V5_E_FAIL;
      got += static_cast<size_t>(n);
    }
    // Only the high four bits change: 0xAB becomes 0x4B. Below, the top two bits become 10, so
    // 0xFF becomes 0xBF.
    b[6] = static_cast<uint8_t>((b[6] & 0x0F) | 0x40);  // version 4: random
    b[8] = static_cast<uint8_t>((b[8] & 0x3F) | 0x80);  // the standard variant
    // The numeric fields are assembled high byte first, which puts the version digit 4 at the
    // front of data3, where the text form of a GUID shows it.
    out->data1 = (uint32_t(b[0]) << 24) | (uint32_t(b[1]) << 16) | (uint32_t(b[2]) << 8) | b[3];
    out->data2 = static_cast<uint16_t>((b[4] << 8) | b[5]);
    out->data3 = static_cast<uint16_t>((b[6] << 8) | b[7]);
    std::memcpy(out->data4, b + 8, 8);
    return 0;
  }

  V5Result CreateNamedMutex(const char* name, void** handle) override {
    return V5NamedMutexCreate(name, handle);
  }
  V5Result OpenNamedMutex(const char* name, void** handle) override {
    return V5NamedMutexOpen(name, handle);
  }
  V5Result ReleaseNamedMutex(void* handle) override { return V5NamedMutexRelease(handle); }
  // The handle is a slot number in the mutex table, not a file descriptor, so only handles from
  // the two mutex calls above belong here.
  V5Result CloseOSHandle(void* handle) override { return V5NamedMutexClose(handle); }

 private:
  IVxOS* os_ = nullptr;
};

const V5ClassEntry kOSExtClasses[] = {
    {&CLSID_VxOSExt, 0, nullptr, 0, nullptr, V5Create<CVxOSExt>, "Win32OSExt",
     "Vexa.Win32OSExt.5.1", "Vexa.Win32OSExt", nullptr},
};

}  // namespace

V5Result V5Win32OSExtGetClassObject(const V5GUID& classId, const V5GUID& iid, void** out) {
  return V5GetClassObjectFromTable(kOSExtClasses, classId, iid, out);
}

V5Result V5RegisterWin32OSExt(IVxCOM* registry) {
  return V5RegisterClassTable(kOSExtClasses, V5Win32OSExtGetClassObject, registry);
}
