// The menu cache "menu.bin": the bytes written to the scratch folder and read back as stored
// names until a read fails, as the widgets of a menu read their records.
#include <cstring>
#include <string>

#include "engine/core/vxstream.h"
#include "engine/toolkits/menu/vxmenu.h"
#include "fuzz/harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::EngineOpen();
  if (size > 0x100000) return 0;
  std::string path = fuzz::WriteScratchFile("MENU.BIN", data, size);
  if (path.empty()) return 0;
  VxStream* s = VxStreamOpen(vxSTREAM_FILENAME, vxSTREAM_READ, const_cast<char*>(path.c_str()));
  if (!s) return 0;
  char name[vxMENU_NAME_SIZE + 1];
  // Every name read takes at least one byte: bounded by the input's size.
  for (size_t guard = 0; guard <= size && VxMenuReadName(s, name); ++guard) {
    if (std::strlen(name) > vxMENU_NAME_SIZE) __builtin_trap();
  }
  VxStreamClose(s, nullptr);
  return 0;
}
