// WAV files as the sound layer meets them: opened by the fast reader through the search
// folders and read in steps, then made into plain and positional sound objects with their
// duplicates on the null device, and opened as a streamed track. An input must leave no heap
// unit, open file or sound object behind.
#include <cstdlib>
#include <vector>

#include "engine/core/vxfile.h"
#include "engine/core/vxmem.h"
#include "engine/runtime/sound/vxbksound.h"
#include "engine/runtime/sound/vxllsound.h"
#include "engine/runtime/sound/vxwav.h"
#include "fuzz/harness.h"
#include "tools/datakit/wavwriter.h"

namespace {

void CloseSound() {
  VxBkSndSystemClose();
  VxLLSndSystemClose();
}

void SoundOpen() {
  static bool open = false;
  if (open) return;
  VxLLSndSystemDesc desc{vxLLSNDMODE_FULL, 16, nullptr, plat::SoundBackend::Null};
  if (!VxLLSndSystemOpen(&desc) || !VxBkSndSystemOpen(vxBKSNDMODE_STREAM)) std::abort();
  // The object table keeps its records for reuse: make the two an input can use at once.
  VxLLSndObject* a = nullptr;
  VxLLSndObject* b = nullptr;
  const datakit::Bytes click = datakit::DemoClickWav();
  fuzz::WriteScratchFile("WARM.WAV", click.data(), click.size());
  VxLLSndObjectCreate(1, 0, "WARM.WAV", &a);
  VxLLSndObjectDuplicate(a, &b);
  VxLLSndObjectDestroy(&b);
  VxLLSndObjectDestroy(&a);
  open = true;
  std::atexit(CloseSound);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::EngineOpen();
  SoundOpen();
  if (size > 0x100000) return 0;
  if (fuzz::WriteScratchFile("FUZZ.WAV", data, size).empty()) return 0;
  const uint32_t units = VxMemGetUnitCount();

  VxWAVFileReadFastStruct* wav = nullptr;
  VxWaveFormat* format = nullptr;
  uint32_t dataSize = 0;
  if (VxWAVFileOpenFast("FUZZ.WAV", &wav, &format, &dataSize)) {
    if (dataSize > size) __builtin_trap();
    std::vector<uint8_t> buffer(4096);
    uint32_t read = 0, total = 0;
    for (int step = 0; step < 1024; ++step) {
      const uint32_t want = dataSize - total < 4096 ? dataSize - total : 4096;
      VxWAVFileRead(wav, buffer.data(), want ? want : 1, &read);
      if (read == 0) break;
      total += read;
    }
    VxWAVFileClose(&wav);
  }
  VxWAVFileGetInfo("FUZZ.WAV", nullptr, nullptr, nullptr);

  for (uint32_t kind = 1; kind <= 3; ++kind) {
    VxLLSndObject* o = nullptr;
    if (!VxLLSndObjectCreate(kind, kind == 2 ? 5 : 1, "FUZZ.WAV", &o)) continue;
    VxLLSndObject* copy = nullptr;
    VxLLSndObjectDuplicate(o, &copy);
    VxLLSndObjectPlay(copy, 2);
    VxLLSndObjectSetVolume(o, 0.5f);
    uint32_t channels = 0, rate = 0, bits = 0;
    VxLLSndObjectGetFormat(o, &channels, &rate, &bits);
    VxLLSndObjectDestroy(&copy);
    VxLLSndObjectDestroy(&o);
  }
  if (VxBkSndOpenTrack("FUZZ.WAV")) VxBkSndCloseTrack();

  if (VxLLSndGetObjectCount() != 0 || VxFileGetCount() != 0 || VxMemGetUnitCount() != units)
    __builtin_trap();
  return 0;
}
