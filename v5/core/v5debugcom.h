// The logging registry (CVxDebugCOM behind IVxCOM): wraps the installed registry, forwards
// every operation to it, and reports duplicate registrations, unknown classes, failed
// creations and, at its last release, every class that was created, naming classes through
// the identifier-name table. Reports go to the engine log, and to "com.log" only when the
// program has named a folder for it.
#pragma once
#include <cstdint>

#include "v5/core/v5com.h"

// The folder (platform form) that gets "com.log" from the next logging registry created;
// null or empty: the engine log only. V5_E_FAIL when the name is too long.
V5Result V5DebugCOMSetLogFolder(const char* folder);

// Unit "DebugCOM": class CLSID_VxDebugCOM.
V5Result V5RegisterDebugCOM(IVxCOM* registry);
V5Result V5DebugCOMGetClassObject(const V5GUID& classId, const V5GUID& iid, void** out);
