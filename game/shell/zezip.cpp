/*
 * Looks for DATA\DATA.ZIP under the program folder, mounts it when it is there, and keeps its
 * handle and a mounted flag until the close.
 */
#include "game/shell/zezip.h"

#include <string>

#include "engine/core/vxfile.h"
#include "engine/core/vxzip.h"
#include "game/shell/zemain.h"
#include "game/shell/zesetup.h"

namespace {

struct {
  VxZip* zip;
  int opened;
} g;

}  // namespace

int ZeZipSystemOpen() {
  g.opened = 0;
  VxZipEnable();
  char program[zeFOLDER_SIZE];
  if (!ZeMainGetProgramFolder(program, sizeof program)) return 0;
  const std::string path = std::string(program) + "DATA\\DATA.ZIP";
  const int32_t attributes = VxFileGetAttributes(path.c_str());
  // No such path, or a folder of that name (bit 16), counts as having no archive, which is a
  // success.
  if (attributes == -1 || (attributes & 16)) return 1;
  if (VxZipOpen(path.c_str(), &g.zip) != 1) {
    g.zip = nullptr;
    return 0;
  }
  VxZipSetMode(1);
  g.opened = 1;
  return 1;
}

void ZeZipSystemClose() {
  g.opened = 0;
  if (g.zip) VxZipClose(&g.zip);
  g.zip = nullptr;
  VxZipDisable();
}

int ZeZipIsOpen() { return g.opened; }
