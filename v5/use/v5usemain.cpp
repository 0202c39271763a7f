// The library's load and unload: the attach steps when the library is loaded, the detach
// steps when it is unloaded. Runs from the loader, before the library's own static objects are
// destroyed. A failed attach leaves the library loaded with every export failing, which the
// caller sees at its first call.
#include "v5/use/v5use.h"

namespace {
__attribute__((constructor)) void V5UseLoad() { V5UseAttach(nullptr); }
__attribute__((destructor)) void V5UseUnload() { V5UseDetach(); }
}  // namespace
