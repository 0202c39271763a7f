// Chunk files: the bytes walked chunk by chunk, over a memory stream and over a file stream
// opened by name, each chunk read with the reader registered for its id (every base chunk,
// user data and images) into the object that reader expects, other ids skipped, then searched.
#include <cstring>
#include <string>

#include "engine/core/vxbio.h"
#include "engine/core/vxuserdata.h"
#include "engine/graphics/vximage.h"
#include "fuzz/harness.h"

namespace {

constexpr int kMaxChunks = 512;

void ReadOne(VxStream* s, uint32_t id, int turn) {
  switch (id) {
    case vxCHUNK_RAW16: {
      uint8_t raw[16];
      VxBioReadChunk(s, id, raw, nullptr);
      break;
    }
    case vxCHUNK_MATRIX: {
      VxMatrix m;
      VxBioReadChunk(s, id, &m, nullptr);
      break;
    }
    case vxCHUNK_STRING: {
      // Destinations of the default size, of the size given, and of one byte.
      static const uint32_t kSizes[] = {0, 260, 1, 2};
      char text[vxBIO_STRING_DEFAULT_SIZE + 260];
      uint32_t size = kSizes[turn % 4];
      VxBioReadChunk(s, id, text, size ? &size : nullptr);
      break;
    }
    case vxCHUNK_USERDATA: {
      VxUserData u;
      if (VxBioReadChunk(s, id, &u, nullptr)) {
        char value[vxUSERDATA_LINE_SIZE];
        VxUserDataFind(&u, "Type", value);
        VxUserDataGetType(&u);
      }
      break;
    }
    case vxIMAGE_CHUNK_ID: {
      VxImage* image = nullptr;
      if (VxBioReadChunk(s, id, &image, nullptr)) VxImageDestroy(&image);
      break;
    }
    case vxCHUNK_HEADER: {
      uint32_t pair[2];
      VxBioReadChunk(s, id, pair, nullptr);
      break;
    }
    case vxCHUNK_WORD: {
      uint32_t word;
      VxBioReadChunk(s, id, &word, nullptr);
      break;
    }
    default: {
      uint32_t skipped;
      if (VxBioReadChunkId(s, &skipped)) VxBioSkipChunk(s);
      break;
    }
  }
}

void WalkChunks(VxStream* s) {
  uint32_t previous = 0xFFFFFFFFu;
  for (int turn = 0; turn < kMaxChunks; ++turn) {
    uint32_t at = 0, id;
    if (!VxStreamTell(s, &at) || !VxBioReadChunkId(s, &id)) break;
    // A reader that failed may leave the position where it was; then step over the header.
    if (at == previous) {
      if (!VxBioSkipChunk(s)) break;
      continue;
    }
    previous = at;
    if (!VxStreamSeek(s, int32_t(at), 0)) break;
    ReadOne(s, id, turn);
  }
  static const uint32_t kSought[] = {vxCHUNK_HEADER, vxCHUNK_USERDATA, 2, 0x1234};
  for (uint32_t id : kSought) {
    if (!VxStreamSeek(s, 0, 0)) break;
    if (VxBioFindChunk(s, id)) ReadOne(s, id, 0);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::EngineOpen();
  if (size > 0x100000) return 0;
  VxStreamMemory memory{const_cast<uint8_t*>(data), uint32_t(size)};
  if (VxStream* s = VxStreamOpen(vxSTREAM_MEMORY, vxSTREAM_READ, &memory)) {
    WalkChunks(s);
    VxStreamClose(s, nullptr);
  }
  std::string path = fuzz::WriteScratchFile("CHUNKS.BIN", data, size);
  if (!path.empty()) {
    if (VxStream* s = VxStreamOpen(vxSTREAM_FILENAME, vxSTREAM_READ, path.data())) {
      WalkChunks(s);
      VxStreamClose(s, nullptr);
    }
  }
  return 0;
}
