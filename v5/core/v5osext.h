// Three small system components. "Win32OSExt" (IVxOSExt): opening a document with its program,
// starting programs with an argument vector (never through a shell), new GUIDs and named
// mutexes (v5namedmutex.h). "Win32Registry" (IVxRegistry): text values under the key
// "Software\Pellmark\" of the per-user settings store (v5settings.h), named by paths with "/"
// between the parts. "Win32AppManager" (IVxAppManager): per-application records kept through
// the registry wrapper ("Application/<name>/<value>") and a running state per application
// (the named mutex "Running.<name>").
//
// Programs are named by the caller only: a program path is taken as given (platform or
// native form, relative ones from the current folder), never searched for. The one program
// found by name is "xdg-open", the desktop's document opener, which gets the document as its
// only argument. A document class registered in the store (the value "" of
// "Software\Classes\.<extension>", and of "Software\Classes\<class>\Shell\Open\Command" its
// command line) picks the program for OpenWith with an extension.
#pragma once
#include <cstdint>

#include "v5/core/v5com.h"
#include "v5/core/v5namedmutex.h"

inline constexpr V5GUID CLSID_VxOSExt = V5GuidLiteral("{CBEFCD32-75C3-11D4-870D-00C04F7963BA}");
inline constexpr V5GUID CLSID_VxAppManager =
    V5GuidLiteral("{CBEFCD35-75C3-11D4-870D-00C04F7963BA}");
inline constexpr V5GUID CLSID_VxRegistry = V5GuidLiteral("{CBEFCD38-75C3-11D4-870D-00C04F7963BA}");
// Name-based (version 5) UUIDs of the interface names in the OID name space.
inline constexpr V5GUID IID_IVxOSExt = V5GuidLiteral("{42C3B727-98A4-5C01-B959-963730738D70}");
inline constexpr V5GUID IID_IVxRegistry = V5GuidLiteral("{61ACF9A4-93B2-5E90-BC48-8743900EAD3D}");
inline constexpr V5GUID IID_IVxAppManager = V5GuidLiteral("{2AD78763-9489-51EA-BD02-08853D9C1F23}");

// A success status: the application runs already.
inline constexpr V5Result V5_S_RUNNING = 0x00050100;

// Spawn modes.
constexpr int32_t V5_SPAWN_REPLACE = 0;  // the program replaces this process
constexpr int32_t V5_SPAWN_WAIT = 1;     // wait for the program to end
constexpr int32_t V5_SPAWN_NOWAIT = 2;   // any other value: start it and return

// The registry wrapper's root key.
inline constexpr const char* V5_REGISTRY_ROOT = "Software\\Pellmark\\";

struct IVxOSExt : IUnknown {
  virtual V5Result Reserved3(void* argument) = 0;  // does nothing; 0
  // Opens the file with the program registered for the extension (given without its dot),
  // or without an extension through xdg-open; V5_E_FAIL when no program is found or it cannot
  // be started.
  virtual V5Result OpenWith(const char* extension, const char* file) = 0;
  // A relative path is taken from the application folder.
  virtual V5Result OpenDocument(const char* path) = 0;
  // arguments: a null-terminated list (or null). The program gets a single blank as its
  // first argument (argv[0]), then the list, and this process's environment.
  virtual V5Result Spawn(int32_t mode, const char* program, const char* const* arguments) = 0;
  virtual V5Result NewGUID(V5GUID* out) = 0;
  virtual V5Result CreateNamedMutex(const char* name, void** handle) = 0;
  virtual V5Result OpenNamedMutex(const char* name, void** handle) = 0;
  virtual V5Result ReleaseNamedMutex(void* handle) = 0;
  virtual V5Result CloseOSHandle(void* handle) = 0;

 protected:
  ~IVxOSExt() = default;
};

struct IVxRegistry : IUnknown {
  // A non-empty text is stored (the key made as needed); null or "" deletes the value.
  virtual V5Result WriteString(const char* path, const char* text) = 0;
  // V5_E_FAIL (buffer "") when the key or value is missing or does not fit in size bytes.
  virtual V5Result ReadString(const char* path, char* buffer, uint32_t size) = 0;
  // The whole path names the key; deleted with everything below it.
  virtual V5Result DeleteKey(const char* path) = 0;

 protected:
  ~IVxRegistry() = default;
};

struct IVxAppManager : IUnknown {
  virtual V5Result SetAppValue(const char* application, const char* name, const char* text) = 0;
  virtual V5Result GetAppValue(const char* application, const char* name, char* buffer,
                               uint32_t size) = 0;
  virtual int32_t IsInstalled(const char* application) = 0;
  // Starts the application's "location" unless it runs already (then 0, nothing started).
  virtual V5Result Launch(int32_t mode, const char* application) = 0;
  virtual V5Result Uninstall(int32_t mode, const char* application) = 0;
  // flag set: holds "Running.<application>" for the rest of the process (V5_S_RUNNING when
  // it exists already); flag clear: nothing, 0.
  virtual V5Result SetRunning(const char* application, int32_t flag) = 0;
  virtual int32_t IsRunning(const char* application) = 0;
  virtual V5Result Reserved10(void* argument) = 0;  // does nothing; 0

 protected:
  ~IVxAppManager() = default;
};

// Units "Win32OSExt", "Win32AppManager" and "Win32Registry".
V5Result V5RegisterWin32OSExt(IVxCOM* registry);
V5Result V5Win32OSExtGetClassObject(const V5GUID& classId, const V5GUID& iid, void** out);
V5Result V5RegisterWin32AppManager(IVxCOM* registry);
V5Result V5Win32AppManagerGetClassObject(const V5GUID& classId, const V5GUID& iid, void** out);
V5Result V5RegisterWin32Registry(IVxCOM* registry);
V5Result V5Win32RegistryGetClassObject(const V5GUID& classId, const V5GUID& iid, void** out);
