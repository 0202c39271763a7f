// The platform library's list of units, kept in a unit of its own so that a module that
// registers a different list (the image library) does not pull it in.
#include "v5/core/v5archive.h"
#include "v5/core/v5client.h"
#include "v5/core/v5cpuid.h"
#include "v5/core/v5debugcom.h"
#include "v5/core/v5dict.h"
#include "v5/core/v5dlist.h"
#include "v5/core/v5download.h"
#include "v5/core/v5hash.h"
#include "v5/core/v5maths.h"
#include "v5/core/v5memory.h"
#include "v5/core/v5memstream.h"
#include "v5/core/v5objhash.h"
#include "v5/core/v5osext.h"
#include "v5/core/v5property.h"
#include "v5/core/v5stdin.h"
#include "v5/core/v5storage.h"
#include "v5/core/v5syncstream.h"
#include "v5/core/v5terminal.h"
#include "v5/core/v5url.h"
#include "v5/core/v5winos.h"

namespace {
// In registration order; since every registration goes to the head of the registry, the
// last ones here come first in every enumeration. Units join the list in this order as they
// are built: Dictionary, File, HTTP, StandardInput, Prop, Terminal, Archive, Downloader,
// DoublelyLinkedList, URL, FifoStream, MemoryStream, SyncStream, COMHash, COMArray, Int,
// Real, String, Pointer, ObjHash, Maths, Memory, DebugCOM, CPUID, WinOS, Storage,
// Win32Registry, Win32AppManager, Win32OSExt.
V5Result (*const kUnits[])(IVxCOM*) = {
    V5RegisterDictionary,
    V5RegisterFile,
    V5RegisterHTTP,
    V5RegisterStandardInput,
    V5RegisterProp,
    V5RegisterTerminal,
    V5RegisterArchive,
    V5RegisterDownloader,
    V5RegisterDoublelyLinkedList,
    V5RegisterURL,
    V5RegisterFifoStream,
    V5RegisterMemoryStream,
    V5RegisterSyncStream,
    V5RegisterCOMHash,
    V5RegisterCOMArray,
    V5RegisterInt,
    V5RegisterReal,
    V5RegisterString,
    V5RegisterPointer,
    V5RegisterObjHash,
    V5RegisterMaths,
    V5RegisterMemory,
    V5RegisterDebugCOM,
    V5RegisterCPUID,
    V5RegisterWinOS,
    V5RegisterStorage,
    V5RegisterWin32Registry,
    V5RegisterWin32AppManager,
    V5RegisterWin32OSExt,
};
}  // namespace

V5Result V5SystemRegisterComponents(IVxCOM* registry) {
  for (auto* unit : kUnits) unit(registry);
  return 0;
}
