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

// ---- Image components -------------------------------------------------------------------
// The class ids are the components' own; the interface ids, which were never given one, are
// name-based (version 5) UUIDs of the id's name in the OID namespace.
inline constexpr V5GUID CLSID_VxRasterCreate =
    V5GuidLiteral("{6324B182-775D-11D4-A615-00600860F6D7}");
inline constexpr V5GUID CLSID_VxBlitter = V5GuidLiteral("{6E8B257E-5F4A-46A9-BE92-7DB5F3616D4F}");
inline constexpr V5GUID CLSID_VxImageProcessor =
    V5GuidLiteral("{B23A14AB-F42F-47DF-90A7-9FF7D7CF2EE4}");
inline constexpr V5GUID CLSID_VxStdImageProc =
    V5GuidLiteral("{40E3DA83-D14C-11D1-9BA1-00A0C933BDC4}");
inline constexpr V5GUID CLSID_VxRasterReadWrite =
    V5GuidLiteral("{3B8319A4-0C4C-4628-8854-DFDAAAECF1D7}");
inline constexpr V5GUID IID_IVxRasterCreate =
    V5GuidLiteral("{F1A466B1-BFB8-5F91-A352-64E844D0F7CB}");
inline constexpr V5GUID IID_IVxRaster = V5GuidLiteral("{D6A26DB4-DAAE-5690-AFA1-8D6E0F15F57A}");
inline constexpr V5GUID IID_IVxBlitter = V5GuidLiteral("{9C742D25-B536-5451-815A-A45CB0602892}");
inline constexpr V5GUID IID_IVxImageProcessor =
    V5GuidLiteral("{DD4DD740-E46F-5534-8A64-AFD2C4FF25B2}");
inline constexpr V5GUID IID_IVxImageProc = V5GuidLiteral("{F36939BC-60C1-5D05-BADF-80248008FF6E}");
inline constexpr V5GUID IID_IVxRasterReadWrite =
    V5GuidLiteral("{F4800720-AFFF-5271-9249-B8C6AA6B7265}");

// ---- Archive, linked list, dictionaries ----
// IID_IVxDictionaryType was never published: it is the version-5 UUID of its name, as above.
inline constexpr V5GUID CLSID_VxStdArchiver =
    V5GuidLiteral("{998B04C5-F253-11D1-9BAA-00A0C933BDC4}");
inline constexpr V5GUID IID_IVxArchiver = V5GuidLiteral("{998B04C6-F253-11D1-9BAA-00A0C933BDC4}");
inline constexpr V5GUID IID_IVxArchive = V5GuidLiteral("{998B04C1-F253-11D1-9BAA-00A0C933BDC4}");
inline constexpr V5GUID IID_IVxObject = V5GuidLiteral("{998B04C3-F253-11D1-9BAA-00A0C933BDC4}");
inline constexpr V5GUID IID_IVxObjectCreate =
    V5GuidLiteral("{DF047101-2638-11D2-BE85-006008676C3D}");
inline constexpr V5GUID CLSID_VxStdDoublelyLinkedList =
    V5GuidLiteral("{37BB45B9-7FA8-11D1-9B80-00A0C933BDC4}");
inline constexpr V5GUID IID_IVxList = V5GuidLiteral("{57711791-7EDB-11D1-9B80-00A0C933BDC4}");
inline constexpr V5GUID CLSID_VxStdDictionary =
    V5GuidLiteral("{BABDFA83-27A7-11D2-BE85-006008676C3D}");
inline constexpr V5GUID IID_IVxDictionary = V5GuidLiteral("{46634623-1D86-11D2-BE85-006008676C3D}");
inline constexpr V5GUID CLSID_VxStdDictionaryManager =
    V5GuidLiteral("{20722141-1FC3-11D2-BE85-006008676C3D}");
inline constexpr V5GUID IID_IVxDictionaryManager =
    V5GuidLiteral("{46634624-1D86-11D2-BE85-006008676C3D}");
inline constexpr V5GUID IID_IVxDictionaryType =
    V5GuidLiteral("{78D1FA8A-5D32-5DE6-AC08-0220211BAB26}");
