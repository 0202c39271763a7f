#include "game/shell/zemain.h"

#include <cstring>
#include <string>

#include "platform/system.h"

int ZeMainGetProgramFolder(char* buffer, uint32_t size) {
  if (!buffer || size == 0) return 0;
  const std::string folder = plat::GameFolder();
  if (folder.size() >= size) {
    buffer[0] = 0;
    return 0;
  }
  std::memcpy(buffer, folder.c_str(), folder.size() + 1);
  return 1;
}

void* ZeMainGetInstance() { return reinterpret_cast<void*>(&ZeMainGetInstance); }
