// CSV tables: the bytes parsed as a table from a memory stream, every cell read as text,
// integer, float and bool and looked up by its own text; then saved as a file and loaded into
// the registry by name, searched as a section, and the registry emptied.
#include <string>

#include "engine/core/vxmem.h"
#include "engine/core/vxtable.h"
#include "fuzz/harness.h"

namespace {

constexpr int32_t kMaxCells = 4096;

void ReadCells(VxTable* t) {
  VxTableAddRef(t);
  int32_t cells = 0;
  for (int32_t r = 0; r < t->rowCount && cells < kMaxCells; ++r) {
    for (int32_t c = 0; c <= t->columnCount && cells < kMaxCells; ++c, ++cells) {
      char text[vxTABLE_MAXCHARS + 1];
      int32_t i = 0, b = 0;
      float f = 0;
      VxTableGetString(t, r, c, text, sizeof text);
      VxTableGetInt32(t, r, c, &i);
      VxTableGetFloat(t, r, c, &f);
      VxTableGetBool(t, r, c, &b);
      if (c < t->columnCount && r < 8) {
        VxTableKey key{c, text};
        int32_t row = -1;
        if (VxTableFindRow(t, 1, &key, &row) == 1) VxTableFindNextRow(t, 1, &key, &row);
      }
    }
  }
  char text[4];
  VxTableGetString(t, -1, 0, text, sizeof text);
  VxTableGetString(t, 0, -1, text, sizeof text);
  VxTableRelease(t);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::EngineOpen();
  if (size > 0x100000) return 0;
  VxStreamMemory memory{const_cast<uint8_t*>(data), uint32_t(size)};
  if (VxStream* s = VxStreamOpen(vxSTREAM_MEMORY, vxSTREAM_READ, &memory)) {
    if (VxTable* t = VxTableReadCsv(s)) {
      ReadCells(t);
      VxTableDestroy(t);
    }
    VxStreamClose(s, nullptr);
  }
  std::string path = fuzz::WriteScratchFile("FUZZ.CSV", data, size);
  if (!path.empty() && VxTableLoadFile(path.c_str()) == 2) {
    VxTable* t = nullptr;
    int32_t row = -1;
    VxTableKey key{0, "river"};
    if (VxTableFindSection(1, &key, &t, &row) == 1) {
      VxTableFindNextSection(1, &key, &t, &row);
      if (t) VxTableRelease(t);
    }
    VxTableListDestroyAll();
  }
  return 0;
}
