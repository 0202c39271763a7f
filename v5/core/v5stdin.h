// The standard-input stream (CVxStdInput, "StandardInput"): the process's keyboard input as
// a byte stream, a ring of 256 bytes holding at most 255. The window procedure writes typed
// characters into it and a reader (a terminal) takes them out. One object per module: every
// creation while it lives hands out the same object with a reference added. No lock is taken.
#pragma once
#include <cstdint>

#include "v5/core/v5stream.h"

inline constexpr V5GUID CLSID_VxStdInput = V5GuidLiteral("{8D40AC98-1643-11D2-9BAF-00A0C933BDC4}");

constexpr uint32_t V5_STDIN_RING_SIZE = 256;

// Read: V5_E_FAIL when the ring empties before count bytes (those taken stay taken).
// Write: V5_E_FAIL when the ring fills before all bytes are stored (the rest is dropped).
// Seek: always V5_E_FAIL.

// Unit "StandardInput".
V5Result V5RegisterStandardInput(IVxCOM* registry);
V5Result V5StandardInputGetClassObject(const V5GUID& classId, const V5GUID& iid, void** out);
