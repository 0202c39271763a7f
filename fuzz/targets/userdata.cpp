// User data: the bytes are the payload of one chunk 16, read through the chunk reader from a
// memory stream, then every lookup and typed getter is asked for the keys its lines carry.
#include <cstring>
#include <vector>

#include "engine/core/vxbio.h"
#include "engine/core/vxuserdata.h"
#include "fuzz/harness.h"

// Puts a well-formed chunk header in front of the input, so that every input within the size limit
// reaches the payload parser instead of failing on a wrong id or length. If the parse succeeds,
// the lookups run on the result, which is then written to a growing memory stream and read again.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::EngineOpen();
  if (size > 0x100000) return 0;
  std::vector<uint8_t> chunk(8 + size);
  uint32_t total = uint32_t(8 + size);
  // The length is little-endian and counts the header itself: a 300-byte input gives 308, or
  // 0x134, stored as 34 01 00 00.
  const uint8_t header[8] = {
      vxCHUNK_USERDATA,    0, 0, 0, uint8_t(total), uint8_t(total >> 8), uint8_t(total >> 16),
      uint8_t(total >> 24)};
  std::memcpy(chunk.data(), header, 8);
  if (size) std::memcpy(chunk.data() + 8, data, size);
  VxStreamMemory memory{chunk.data(), total};
  VxStream* s = VxStreamOpen(vxSTREAM_MEMORY, vxSTREAM_READ, &memory);
  if (!s) return 0;
  VxUserData u;
  // A non-zero fill keeps a field that the reader leaves unset from passing as a zeroed one.
  std::memset(&u, 0xA5, sizeof u);
  if (VxBioReadChunk(s, vxCHUNK_USERDATA, &u, nullptr)) {
    char value[vxUSERDATA_LINE_SIZE], key[vxUSERDATA_LINE_SIZE], text[8];
    VxUserDataGetAnim(&u, value);
    VxUserDataGetStayAnim(&u, value);
    VxUserDataGetSkelAnim(&u, value);
    VxUserDataGetType(&u);
    VxUserDataFindText(&u, "speed");
    for (int32_t i = 0; i < u.lineCount && i < vxUSERDATA_MAX_LINES; ++i) {
      VxUserDataLineKey(u.lines[i], key);
      VxUserDataFind(&u, key, value);
      VxUserDataGetInt32(&u, key, -1);
      VxUserDataGetFloat(&u, key, 0.5f);
      VxUserDataGetBool(&u, key, 1);
      VxUserDataGetString(&u, key, "none", text, sizeof text);
      VxUserDataFindType(value);
    }
    // Written back and read again, the lines must survive.
    VxStream* out = VxStreamOpen(vxSTREAM_MEMORY, vxSTREAM_WRITE, nullptr);
    if (out && VxBioWriteChunk(out, vxCHUNK_USERDATA, &u, nullptr)) {
      VxStreamMemory written{};
      VxStreamClose(out, &written);
      // Closing handed the block to written, so clearing out keeps the branch below from closing
      // the stream twice.
      out = nullptr;
      VxStreamMemory again{written.data, written.length};
      if (VxStream* in = VxStreamOpen(vxSTREAM_MEMORY, vxSTREAM_READ, &again)) {
        VxUserData back;
        if (!VxBioReadChunk(in, vxCHUNK_USERDATA, &back, nullptr)) __builtin_trap();
        VxStreamClose(in, nullptr);
      }
      VxMemFree(written.data);
    }
    // Reached with a stream only when the write failed; a partly filled block may still come back
    // and has to be freed.
    if (out) {
      VxStreamMemory written{};
      VxStreamClose(out, &written);
      if (written.data) VxMemFree(written.data);
    }
  }
  VxStreamClose(s, nullptr);
  return 0;
}
