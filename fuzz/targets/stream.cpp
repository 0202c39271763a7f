// Files and streams: the input is both a script and the data. Memory streams over the input
// (read-only, read-write over the caller's block, write-only), file streams over a copy of
// it (opened by bare name through the search folders with read buffers, by full path for
// reading and writing, and over a file the caller opened), driven by reads, seeks, writes,
// tells and reopens from the script; names from the script go through the search.
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/vxfile.h"
#include "engine/core/vxmem.h"
#include "engine/core/vxpath.h"
#include "engine/core/vxstream.h"
#include "fuzz/harness.h"

namespace {

constexpr int kStreams = 6;
constexpr int kMaxOps = 256;

struct Script {
  const uint8_t* data;
  size_t size;
  size_t at = 0;
  bool More() const { return at < size; }
  uint8_t U8() { return at < size ? data[at++] : 0; }
  uint16_t U16() { return uint16_t(U8() | U8() << 8); }
  int32_t I32() { return int32_t(uint32_t(U16()) | uint32_t(U16()) << 16); }
};

struct Streams {
  std::vector<uint8_t> readBlock, rwBlock;
  VxStreamMemory readMemory{}, rwMemory{};
  std::string bareName = "STREAM.BIN", fullName, rwName;
  VxStream* s[kStreams] = {};

  VxStream* Open(int i) {
    switch (i) {
      case 0:
        readMemory = {readBlock.data(), uint32_t(readBlock.size())};
        return VxStreamOpen(vxSTREAM_MEMORY, vxSTREAM_READ, &readMemory);
      case 1:
        rwMemory = {rwBlock.data(), uint32_t(rwBlock.size())};
        return VxStreamOpen(vxSTREAM_MEMORY, vxSTREAM_READWRITE, &rwMemory);
      case 2:
        return VxStreamOpen(vxSTREAM_MEMORY, vxSTREAM_WRITE, nullptr);
      case 3:
        return VxStreamOpen(vxSTREAM_FILENAME, vxSTREAM_READ, bareName.data());
      case 4:
        return VxStreamOpen(vxSTREAM_FILENAME, vxSTREAM_READWRITE, rwName.data());
      default: {
        VxFile* f = VxFileOpen(fullName.c_str(), vxFILE_READ);
        VxStream* st = f ? VxStreamOpen(vxSTREAM_FILE, vxSTREAM_READ, f) : nullptr;
        if (f && !st) VxFileClose(f);
        return st;
      }
    }
  }
  void Close(int i) {
    if (!s[i]) return;
    VxStreamMemory out{};
    bool handsBack = s[i]->kind == vxSTREAM_MEMORY && s[i]->access != vxSTREAM_READ;
    VxStreamClose(s[i], handsBack ? &out : nullptr);
    // Memory the stream allocated comes back to the caller, who frees it.
    if (handsBack && out.data && out.data != rwBlock.data()) VxMemFree(out.data);
    s[i] = nullptr;
  }
};

void Check(VxStream* s) {
  uint32_t position = 0;
  if (!VxStreamTell(s, &position)) return;
  if (s->kind == vxSTREAM_MEMORY && (position > s->length || s->length > s->capacity))
    __builtin_trap();
}

void TryName(Script* script) {
  char name[vxPATH_MAX + 8];
  uint32_t length = script->U8() % 80;
  uint32_t n = 0;
  while (n < length && script->More()) name[n++] = char(script->U8());
  name[n] = 0;
  // The engine's own full paths are not data: a name from data is relative.
  if (name[0] == '\\' || name[0] == '/') return;
  char found[vxPATH_MAX];
  VxPathFindFile(name, found);
  VxFileExists(name);
  VxFileGetAttributes(name);
  if (VxFile* f = VxFileOpen(name, vxFILE_READ)) {
    uint8_t buffer[64];
    VxFileRead(f, buffer, sizeof buffer);
    VxFileClose(f);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::EngineOpen();
  if (size > 0x100000) return 0;
  Streams st;
  st.readBlock.assign(data, data + size);
  st.rwBlock.assign(data, data + size);
  st.fullName = fuzz::WriteScratchFile("STREAM.BIN", data, size);
  st.rwName = fuzz::WriteScratchFile("RW.BIN", data, size);
  if (st.fullName.empty() || st.rwName.empty()) return 0;
  for (int i = 0; i < kStreams; ++i) st.s[i] = st.Open(i);

  Script script{data, size};
  std::vector<uint8_t> buffer(8192);
  for (int op = 0; op < kMaxOps && script.More(); ++op) {
    uint8_t code = script.U8();
    int which = (code >> 4) % kStreams;
    VxStream* s = st.s[which];
    switch (code % 6) {
      case 0:
        VxStreamRead(s, buffer.data(), script.U16() % buffer.size());
        break;
      case 1: {
        int32_t offset = script.I32();
        VxStreamSeek(s, offset, script.U8() % 4);
        break;
      }
      case 2: {
        uint32_t n = script.U16() % 4096;
        if (n > size) n = uint32_t(size);
        VxStreamWrite(s, data, n);
        break;
      }
      case 3: {
        char name[vxPATH_MAX];
        if (s) VxStreamGetName(s, name);
        break;
      }
      case 4:
        TryName(&script);
        break;
      default:
        st.Close(which);
        st.s[which] = st.Open(which);
        break;
    }
    if (st.s[which]) Check(st.s[which]);
  }
  for (int i = 0; i < kStreams; ++i) st.Close(i);
  return 0;
}
