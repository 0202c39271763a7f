// Texture dictionaries (chunk 4 of chunks 3) read alone from a memory stream, as the scene
// and world readers hand them over: textures in the image form (an image chunk) and in the
// JPEG-blob form with alpha blobs. The image library's JPEG codec is not part of the engine,
// so a stand-in ".jpg" format that reads and writes bitmaps serves the blobs. What was read
// is written back in both forms, then destroyed.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/core/vxbio.h"
#include "engine/core/vxstream.h"
#include "engine/graphics/vxgfile.h"
#include "engine/graphics/vxtexture.h"
#include "fuzz/harness.h"
#include "fuzz/scenedata.h"

namespace {

void Open() {
  static bool open = false;
  if (open) return;
  fuzz::SceneFolderOpen();
  const VxGraphicsFormat* bmp = VxGraphicsFormatFindByExtension(".bmp");
  if (!bmp) {
    std::fprintf(stderr, "fuzz: no bitmap format\n");
    std::abort();
  }
  VxGraphicsFormat jpeg = *bmp;
  std::snprintf(jpeg.extension, sizeof jpeg.extension, "%s", ".jpg");
  if (!VxGraphicsFormatIsRegistered(".jpg") && !VxGraphicsFormatRegister(&jpeg)) {
    std::fprintf(stderr, "fuzz: the stand-in JPEG format does not register\n");
    std::abort();
  }
  open = true;
}

void Read(const uint8_t* data, size_t size) {
  VxTextureDict* dict = VxTextureDictCreate();
  VxStreamMemory memory{const_cast<uint8_t*>(data), uint32_t(size)};
  if (VxStream* s = VxStreamOpen(vxSTREAM_MEMORY, vxSTREAM_READ, &memory)) {
    if (VxBioReadChunk(s, vxTEXDICT_CHUNK_ID, dict, nullptr)) {
      fuzz::WriteChunkBack(vxTEXDICT_CHUNK_ID, dict);
      dict->jpegFlag = 1;
      fuzz::WriteChunkBack(vxTEXDICT_CHUNK_ID, dict);
    }
    VxStreamClose(s, nullptr);
  }
  VxTextureDictDestroy(&dict);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Open();
  if (size > 0x100000) return 0;
  fuzz::SceneKeepModulesOpen();
  fuzz::SceneRun(Read, data, size);
  return 0;
}
