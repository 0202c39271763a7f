// A platform plug-in for the loader tests, built like the platform libraries (its own hidden
// framework). It keeps the registry it is handed, as plug-ins do, and counts the loader's
// calls. PLUG_LOGGING registers the logging registry (so the loader's second pass runs),
// PLUG_SABOTAGE takes the OS class out of the registry (so the library's attach fails), and
// PLUG_NO_REGISTER leaves DllRegisterServer out.
#include "v5/core/v5client.h"
#include "v5/core/v5debugcom.h"

namespace {
int g_setCalls = 0;
int g_registerCalls = 0;
}  // namespace

V5_EXPORT V5Result DllSetCOM(IVxCOM* registry) {
  ++g_setCalls;
  V5COMClose();  // the registry of an earlier pass
  if (!registry) return V5_E_FAIL;
  registry->AddRef();
  return V5SetCOM(registry);
}

#ifndef PLUG_NO_REGISTER
V5_EXPORT V5Result DllRegisterServer() {
  ++g_registerCalls;
#ifdef PLUG_LOGGING
  V5RegisterDebugCOM(V5GetCOM());
#endif
#ifdef PLUG_SABOTAGE
  V5GetCOM()->UnRegister(CLSID_VxOS);
#endif
  return 0;
}
#endif

V5_EXPORT int PlugSetCalls() { return g_setCalls; }
V5_EXPORT int PlugRegisterCalls() { return g_registerCalls; }
V5_EXPORT void* PlugRegistry() { return V5GetCOM(); }
// Gives the kept registry back, so a test ends with nothing held.
V5_EXPORT void PlugForget() { V5COMClose(); }
