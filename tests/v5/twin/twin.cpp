// A small shared library built like the platform libraries (v5core inside, C exports only),
// loaded twice over by the registry test to show that each library has its own registry, and
// that both see the program's window, events and log through the one platform layer.
#include <thread>

#include "platform/window.h"
#include "v5/core/v5client.h"
#include "v5/core/v5memstream.h"
#include "v5/core/v5winos.h"

namespace {
V5Result NoObject(const V5GUID&, const V5GUID&, void** out) {
  *out = nullptr;
  return CLASS_E_CLASSNOTAVAILABLE;
}

IVxWin32* g_window = nullptr;  // this library's window object while attached

IVxOS* Os() {
  void* os = nullptr;
  if (!g_window || g_window->QueryInterface(IID_IVxOS, &os) < 0) return nullptr;
  static_cast<IVxOS*>(os)->Release();  // the window object holds the count
  return static_cast<IVxOS*>(os);
}
}  // namespace

V5_EXPORT int V5TwinOpen() {
  if (V5COMOpen() < 0) return -1;
  V5SystemRegisterComponents(V5GetCOM());
  return V5MemoryAcquire() < 0 ? -1 : 0;
}

V5_EXPORT void V5TwinClose() {
  if (g_window) g_window->Release();
  g_window = nullptr;
  V5MemoryRelease();
  V5COMClose();
}

V5_EXPORT void* V5TwinRegistry() { return V5GetCOM(); }

V5_EXPORT uint32_t V5TwinMemoryUses() { return V5MemoryUseCount(); }

V5_EXPORT int V5TwinCountClasses() {
  int n = 0;
  V5GUID cls = V5_GUID_NULL;
  while (V5NextClassOfCategory(CATID_VxVexa5, &cls) >= 0) ++n;
  return n;
}

// Registers one extra class in this library's registry only.
V5_EXPORT int V5TwinRegisterExtra() {
  static constexpr V5GUID kExtra = V5GuidLiteral("{6B1D3A52-0F4C-4E39-9A63-2C1B7E5D8F10}");
  return V5GetCOM()->Register(0, NoObject, kExtra, 0, nullptr, 0, nullptr, "Twin extra",
                              "Twin.Extra", "Twin.Extra.1");
}

// The music library's open, from the window object on: the program window's class name and
// title handed to this library's window object, which is then attached to that window.
V5_EXPORT int V5TwinAttach(void* instance, void* window) {
  void* object = nullptr;
  if (g_window || V5CreateInstance(CLSID_VxWinOS, nullptr, 0, IID_IVxWin32, &object) < 0) return -1;
  g_window = static_cast<IVxWin32*>(object);
  g_window->SetWindowClassName(plat::WindowClassName().c_str());
  g_window->SetWindowTitle(plat::WindowTitle().c_str());
  return g_window->Attach(instance, window) < 0 ? -1 : 0;
}

V5_EXPORT void* V5TwinWindow() { return g_window ? g_window->GetWindow() : nullptr; }

V5_EXPORT int V5TwinErrorBox(const char* text) {
  IVxOS* os = Os();
  return os && os->ErrorBox(text) >= 0 ? 0 : -1;
}

V5_EXPORT int V5TwinDebugOutput(const char* text) {
  IVxOS* os = Os();
  return os && os->DebugOutput(text) >= 0 ? 0 : -1;
}

// The library's pump; 1 once it has met the quit.
V5_EXPORT int V5TwinPump() {
  IVxOS* os = Os();
  if (!os) return -1;
  os->Update();
  return os->IsQuitRequested();
}

// The foreground test as a player's timer makes it: on a thread of the library's own.
V5_EXPORT int V5TwinForegroundOnThread() {
  void* window = V5TwinWindow();
  int answer = -1;
  std::thread timer([&] { answer = plat::WindowIsForeground(window) ? 1 : 0; });
  timer.join();
  return answer;
}
