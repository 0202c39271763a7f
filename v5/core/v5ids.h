// The identifiers of the component platform, in one place: interface ids (IID_), class ids
// (CLSID_) and category ids (CATID_), each written as its braced text. Interfaces that were
// never given an id get one here, made as a name-based (version 5) UUID of the interface name,
// so that it never changes.
#pragma once
#include "v5/core/v5guid.h"

// Framework.
inline constexpr V5GUID IID_IUnknown = V5GuidLiteral("{00000000-0000-0000-C000-000000000046}");
inline constexpr V5GUID IID_IClassFactory = V5GuidLiteral("{00000001-0000-0000-C000-000000000046}");
inline constexpr V5GUID IID_IVxCOM = V5GuidLiteral("{BE06EE27-8C66-11D2-868B-00C04F7963BA}");
inline constexpr V5GUID CLSID_VxStdCOM = V5GuidLiteral("{BE06EE28-8C66-11D2-868B-00C04F7963BA}");
inline constexpr V5GUID CATID_VxVexa5 = V5GuidLiteral("{89429DF3-AC79-11D2-8C3E-00A0C933BE34}");
inline constexpr const char* V5_CATEGORY_VEXA5_DESCRIPTION = "Vexa 5";

// Memory.
inline constexpr V5GUID CLSID_VxStdMemory = V5GuidLiteral("{37BB45B6-7FA8-11D1-9B80-00A0C933BDC4}");
inline constexpr V5GUID IID_IVxMemory = V5GuidLiteral("{37BB45B8-7FA8-11D1-9B80-00A0C933BDC4}");
inline constexpr V5GUID IID_IVxFreeList = V5GuidLiteral("{37BB45B7-7FA8-11D1-9B80-00A0C933BDC4}");

// Streams.
inline constexpr V5GUID IID_IVxStream = V5GuidLiteral("{37BB45B4-7FA8-11D1-9B80-00A0C933BDC4}");
inline constexpr V5GUID CLSID_VxMemoryStream =
    V5GuidLiteral("{E2E0EEBA-C446-11D2-8699-00C04F7963BA}");
inline constexpr V5GUID CLSID_VxFifoStream =
    V5GuidLiteral("{E2E0EEBB-C446-11D2-8699-00C04F7963BA}");
inline constexpr V5GUID IID_IVxFifoStream = V5GuidLiteral("{E2E0EEB9-C446-11D2-8699-00C04F7963BA}");

// The shared operating-system objects that the client library holds for its module.
inline constexpr V5GUID CLSID_VxWinOS = V5GuidLiteral("{C91E4FBB-4BF9-11D2-8678-00C04F7963BA}");
inline constexpr V5GUID CLSID_VxOS = V5GuidLiteral("{17BBF8E1-903F-11D2-814B-00C04F7EE692}");
inline constexpr V5GUID IID_IVxOS = V5GuidLiteral("{C91E4FB9-4BF9-11D2-8678-00C04F7963BA}");
inline constexpr V5GUID IID_IVxWin32 = V5GuidLiteral("{C91E4FBA-4BF9-11D2-8678-00C04F7963BA}");

// ---- Maths, terminal and the logging registry ----
// Ids the platform never published are the version-5 UUID of the identifier's own name
// (for example "IID_IVxMaths") in the OID namespace of RFC 4122.
inline constexpr V5GUID CLSID_VxStdMaths = V5GuidLiteral("{11701CA1-DC73-11D1-9BA4-00A0C933BDC4}");
inline constexpr V5GUID IID_IVxMaths = V5GuidLiteral("{220FB5B5-6384-5851-ACD0-0A8081C79EE5}");
inline constexpr V5GUID CLSID_VxStdTerminal =
    V5GuidLiteral("{5D7ED862-3749-11D2-B863-00A0C933BE34}");
inline constexpr V5GUID IID_IVxTerminal = V5GuidLiteral("{5D7ED861-3749-11D2-B863-00A0C933BE34}");
inline constexpr V5GUID CLSID_VxDebugCOM = V5GuidLiteral("{319D8D98-7CBF-11D4-870E-00C04F7963BA}");
