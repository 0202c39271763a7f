/*
 * Reads canonical PCM .wav files through a control block on the heap. Opening reads the 44 header
 * bytes at once, has the parser check them against the real file size and leaves the file at the
 * first sample. Reads then move forward while dataLeft counts down, and closing releases the file
 * and the block. The parser and the playability test touch no file, and opening does not run the
 * playability test, so a caller that needs it must ask separately.
 */
#include "engine/runtime/sound/vxwav.h"

#include <cstring>

#include "engine/core/vxbytes.h"
#include "engine/core/vxcommon.h"
#include "engine/core/vxmem.h"
#include "platform/sound.h"

namespace {

void Invalid(const char* name) {
  VxErrorReport("invalid .wav file file %s\nit couldn't be opened in fast mode", name);
}

}  // namespace

int VxWAVParseHeader(const uint8_t* header, int64_t fileSize, VxWaveFormat* format,
                     uint32_t* dataSize) {
  if (!header || fileSize < int64_t(vxWAV_HEADER_SIZE)) return 0;
  // The RIFF size leaves out its own 8-byte chunk head, so a file of 1044 bytes must store 1036.
  // "data" must sit at 36 because the "fmt " chunk starts at 12 and takes 8 + 16 bytes.
  if (memcmp(header, "RIFF", 4) != 0 || int64_t(VxLoadU32(header + 4)) != fileSize - 8 ||
      memcmp(header + 8, "WAVE", 4) != 0 || memcmp(header + 12, "fmt ", 4) != 0 ||
      VxLoadU32(header + 16) != 16 || memcmp(header + 36, "data", 4) != 0) {
    return 0;
  }
  // The data must lie in the file: a size past its end would be read from nowhere.
  const uint32_t size = VxLoadU32(header + 40);
  // A smaller size passes: a 1044-byte file may declare 0 to 1000 data bytes. Comparing in 64 bits
  // keeps sizes above 2^31 from turning negative.
  if (int64_t(size) > fileSize - int64_t(vxWAV_HEADER_SIZE)) return 0;
  if (format) {
    format->formatTag = VxLoadU16(header + 20);
    format->channels = VxLoadU16(header + 22);
    format->samplesPerSec = VxLoadU32(header + 24);
    format->avgBytesPerSec = VxLoadU32(header + 28);
    format->blockAlign = VxLoadU16(header + 32);
    format->bitsPerSample = VxLoadU16(header + 34);
    format->extraSize = 0;
  }
  if (dataSize) *dataSize = size;
  return 1;
}

int VxWAVFormatIsPlayable(const VxWaveFormat* f) {
  if (!f || f->formatTag != vxWAV_FORMAT_PCM || (f->channels != 1 && f->channels != 2) ||
      (f->bitsPerSample != 8 && f->bitsPerSample != 16) ||
      f->samplesPerSec < plat::kSoundFrequencyMin || f->samplesPerSec > plat::kSoundFrequencyMax) {
    return 0;
  }
  // For 16-bit stereo this is 2 * 16 / 8 = 4, so 44100 Hz must come with 176400 bytes a second.
  const uint32_t align = uint32_t(f->channels) * f->bitsPerSample / 8;
  return f->blockAlign == align && f->avgBytesPerSec == f->samplesPerSec * align;
}

int VxWAVFileOpenFast(const char* name, VxWAVFileReadFastStruct** handle, VxWaveFormat** format,
                      uint32_t* dataSize) {
  if (!handle) return 0;
  *handle = nullptr;
  if (!name) return 0;
  // From the heap, not the temporary stack: a block there would pin every temporary block
  // taken after it until the file closes.
  auto* block = static_cast<VxWAVFileReadFastStruct*>(
      VX_MEM_ALLOCATE(sizeof(VxWAVFileReadFastStruct), "wav control block"));
  if (!block) {
    VxErrorReport("can't allocate control structure for .wav file %s", name);
    return 0;
  }
  memset(block, 0, sizeof *block);
  block->file = VxFileOpen(name, vxFILE_READ);
  if (!block->file) {
    VxErrorReport("can't open .wav file %s", name);
    VxMemFree(block);
    return 0;
  }
  uint8_t header[vxWAV_HEADER_SIZE];
  const int32_t fileSize = VxFileGetSize(block->file);
  // The order matters: the parser runs only once all 44 bytes have been read, so it never sees a
  // partly filled header.
  if (fileSize < 0 || VxFileRead(block->file, header, sizeof header) != sizeof header ||
      !VxWAVParseHeader(header, fileSize, &block->format, &block->dataSize)) {
    Invalid(name);
    VxFileClose(block->file);
    VxMemFree(block);
    return 0;
  }
  block->riffSize = VxLoadU32(header + 4);
  block->formatSize = 16;
  block->dataLeft = block->dataSize;
  *handle = block;
  // This pointer aims into the block and is dead after the close.
  if (format) *format = &block->format;
  if (dataSize) *dataSize = block->dataSize;
  return 1;
}

int VxWAVFileRead(VxWAVFileReadFastStruct* handle, void* buffer, uint32_t size, uint32_t* read) {
  if (read) *read = 0;
  if (!handle || !handle->file) return 0;
  // A request is all or nothing: with 100 bytes left, asking for 101 reads nothing and still
  // returns 1. Callers must check the count read and trim their last request to what is left.
  if (size == 0 || size > handle->dataLeft || !buffer) return 1;
  if (VxFileRead(handle->file, buffer, size) != size) return 1;
  handle->dataLeft -= size;
  if (read) *read = size;
  return 1;
}

int VxWAVFileClose(VxWAVFileReadFastStruct** handle) {
  if (!handle || !*handle) return 0;
  if ((*handle)->file) VxFileClose((*handle)->file);
  VxMemFree(*handle);
  *handle = nullptr;
  return 1;
}

int VxWAVFileGetInfo(const char* name, VxWaveFormat* format, uint32_t* dataOffset,
                     uint32_t* dataSize) {
  VxWAVFileReadFastStruct* handle = nullptr;
  VxWaveFormat* f = nullptr;
  uint32_t size = 0;
  if (!VxWAVFileOpenFast(name, &handle, &f, &size)) return 0;
  // Copied before the close, which frees the block f points into.
  if (format) *format = *f;
  if (dataOffset) *dataOffset = vxWAV_HEADER_SIZE;
  if (dataSize) *dataSize = size;
  VxWAVFileClose(&handle);
  return 1;
}
