// The plug-in loader: platform plug-in libraries listed in a text file ("dlls.ini" in the
// program folder by default), each handed the installed registry (DllSetCOM) and asked to
// register its classes (DllRegisterServer). When the whole list loaded and a logging registry
// can be made (a plug-in has registered one), it is installed in place of the registry and the
// list is loaded once more through it. Plug-ins stay loaded for the life of the process.
// Only libraries inside the program folder load: relative names without "..", regular files
// that group and others cannot write. The first plug-in that does not load stops the list with
// the log line "Unable to load 'name'".
#pragma once
#include <cstddef>
#include <cstdint>

#include "v5/core/v5stream.h"

// The exports a plug-in offers.
using V5PluginSetCOMFunction = V5Result (*)(IVxCOM* registry);
using V5PluginRegisterFunction = V5Result (*)();

// Releases a held interface and forgets it.
template <class T>
void V5ReleaseAndClear(T*& p) {
  if (p) p->Release();
  p = nullptr;
}

// Longest list line kept, and the size of a line buffer.
constexpr size_t V5_PLUGIN_LINE_CHARS = 259;
constexpr size_t V5_PLUGIN_LINE_SIZE = V5_PLUGIN_LINE_CHARS + 1;

// Loads the list (null: "dlls.ini"), then swaps to the logging registry and loads it again.
// The first pass's failure; else 0 when the swap failed; else the second pass's result.
V5Result V5LoadPlugins(const char* list);
// 0 when every listed plug-in loaded, else the first plug-in's error; the list file's own
// failure when it cannot be opened. A list path starting with "/" is used as it is, any
// other is taken from the program folder.
V5Result V5LoadPluginList(const char* list);
// One list line: 0; V5_E_ENDOFLIST when the library cannot be (or may not be) loaded;
// V5_E_FAIL when it lacks DllSetCOM or, after that has run, DllRegisterServer.
V5Result V5LoadPlugin(const char* line);
// Installs a new logging registry (CLSID_VxDebugCOM) over the installed one, which it wraps;
// the creation's failure otherwise.
V5Result V5COMSwapToDebug();
// The program's folder as a system path ending in "/"; V5_E_FAIL (and "") when it does not fit.
V5Result V5GetProgramFolder(char* buffer, size_t size);
// One line, read byte by byte: bytes 32 to 128 kept, at most size - 1 of them (the rest of a
// longer line comes as the next line), the line feed ends it. The first read's failure at
// the end of the stream (V5_E_ENDOFSTREAM when a read brings nothing); a failure after the
// first byte ends the line.
V5Result V5StreamReadLine(IVxStream* stream, char* buffer, size_t size);
