/*
 * Parses a RIFF file in two stages, then streams its sample data. Opening checks the RIFF header,
 * records limits cut to the real file length, and copies the format chunk to the heap. Starting
 * the data read searches again from the first sub-chunk, and each later read continues from the
 * stream position left behind. That position is shared by all the steps, so the data read must be
 * started before the first piece is read. The caller's data chunk carries the count of bytes left.
 */
#include "v5/usex/v5wave.h"

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <new>

// Owns the stream. The size is taken once at open and bounds every later seek.
struct V5WaveFile {
  std::FILE* f = nullptr;
  uint64_t size = 0;
};

namespace {

// Packs the first character into the lowest byte, matching Read32, so ids compare as plain
// integers: "RIFF" becomes 0x46464952.
constexpr uint32_t FourCC(const char* s) {
  return static_cast<uint32_t>(static_cast<uint8_t>(s[0])) |
         static_cast<uint32_t>(static_cast<uint8_t>(s[1])) << 8 |
         static_cast<uint32_t>(static_cast<uint8_t>(s[2])) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(s[3])) << 24;
}
constexpr uint32_t kRiff = FourCC("RIFF");
constexpr uint32_t kWave = FourCC("WAVE");
constexpr uint32_t kFmt = FourCC("fmt ");
constexpr uint32_t kData = FourCC("data");

bool ReadBytes(V5WaveFile* file, void* out, size_t count) {
  return std::fread(out, 1, count, file->f) == count;
}
// Builds the value from single bytes, so the host's byte order does not matter: 02 01 gives
// 0x0102. The output is untouched when the read comes up short.
bool Read16(V5WaveFile* file, uint16_t* v) {
  uint8_t b[2];
  if (!ReadBytes(file, b, 2)) return false;
  *v = static_cast<uint16_t>(b[0] | b[1] << 8);
  return true;
}
bool Read32(V5WaveFile* file, uint32_t* v) {
  uint8_t b[4];
  if (!ReadBytes(file, b, 4)) return false;
  *v = static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 |
       static_cast<uint32_t>(b[2]) << 16 | static_cast<uint32_t>(b[3]) << 24;
  return true;
}
bool SeekTo(V5WaveFile* file, uint64_t offset) {
  // The bound is checked here because fseeko itself accepts positions past the end of a file.
  return offset <= file->size && fseeko(file->f, static_cast<off_t>(offset), SEEK_SET) == 0;
}

// Finds the chunk id among the sub-chunks from the current position up to end (chunks are
// padded to even sizes); the chunk's size is cut to what the file holds before end.
bool FindChunk(V5WaveFile* file, uint32_t id, uint64_t end, V5WaveChunk* out) {
  for (;;) {
    const off_t at = ftello(file->f);
    // Needs room for the whole 8-byte header, which also keeps end - data below from wrapping.
    if (at < 0 || static_cast<uint64_t>(at) + 8 > end) return false;
    uint32_t chunkId = 0, size = 0;
    if (!Read32(file, &chunkId) || !Read32(file, &size)) return false;
    const uint64_t data = static_cast<uint64_t>(at) + 8;
    if (chunkId == id) {
      out->id = id;
      out->size = static_cast<uint32_t>(size < end - data ? size : end - data);
      out->dataOffset = data;
      return true;
    }
    // The sum is 64-bit, so a huge size cannot wrap backwards. A chunk at 12 with size 5 has data
    // at 20 and its successor at 26.
    const uint64_t next = data + size + (size & 1u);  // at least 8 bytes on: the walk ends
    if (!SeekTo(file, next)) return false;
  }
}

}  // namespace

V5Result V5WaveOpenFile(const char* path, V5WaveFile** file, V5WaveFormat** format,
                        V5WaveChunk* riff) {
  if (!file || !format || !riff) return V5_WAVE_E_CANTOPEN;
  *file = nullptr;
  *format = nullptr;
  std::FILE* f = path ? std::fopen(path, "rb") : nullptr;
  struct stat st {};
  // Only regular files pass, since the limits below depend on a meaningful st_size.
  if (f && (fstat(fileno(f), &st) != 0 || !S_ISREG(st.st_mode))) {
    std::fclose(f);
    f = nullptr;
  }
  if (!f) return V5_WAVE_E_CANTOPEN;
  auto* w = new (std::nothrow) V5WaveFile;
  if (!w) {
    std::fclose(f);
    return V5_WAVE_E_NOMEMORY;
  }
  w->f = f;
  w->size = static_cast<uint64_t>(st.st_size);
  // Declared before the first goto, because C++ forbids jumping past an initialisation into its
  // scope.
  V5WaveFormat* fmt = nullptr;
  V5Result r = 0;
  uint32_t id = 0, size = 0, form = 0;
  V5WaveChunk chunk;
  uint64_t riffEnd = 0;
  uint16_t fields[2] = {0, 0};
  uint32_t rates[2] = {0, 0};
  uint16_t tail[2] = {0, 0};
  uint16_t extraSize = 0;
  if (!Read32(w, &id) || !Read32(w, &size) || !Read32(w, &form) || id != kRiff || form != kWave) {
    r = V5_WAVE_E_NOTWAVE;
    goto fail;
  }
  riffEnd = 8 + static_cast<uint64_t>(size);
  // Either way riffEnd is at least 8, as 12 bytes were already read, so the subtraction below
  // cannot wrap.
  if (riffEnd > w->size) riffEnd = w->size;
  riff->id = kRiff;
  riff->size = static_cast<uint32_t>(riffEnd - 8);
  riff->form = kWave;
  riff->dataOffset = 8;
  if (!FindChunk(w, kFmt, riffEnd, &chunk) || chunk.size < 16) {
    r = V5_WAVE_E_NOTWAVE;
    goto fail;
  }
  if (!Read16(w, &fields[0]) || !Read16(w, &fields[1]) || !Read32(w, &rates[0]) ||
      !Read32(w, &rates[1]) || !Read16(w, &tail[0]) || !Read16(w, &tail[1])) {
    r = V5_WAVE_E_FORMAT;
    goto fail;
  }
  // Tag 1 keeps extraSize at 0 and ignores anything after the 16 fixed bytes. Other tags need the
  // 2-byte count too, so a 40-byte chunk allows at most 22 extra bytes.
  if (fields[0] != 1) {
    // The extra bytes must lie inside the format chunk.
    if (chunk.size < 18 || !Read16(w, &extraSize) || extraSize > chunk.size - 18u) {
      r = V5_WAVE_E_NOTWAVE;
      goto fail;
    }
  }
  fmt = static_cast<V5WaveFormat*>(std::calloc(1, sizeof(V5WaveFormat) + extraSize));
  if (!fmt) {
    r = V5_WAVE_E_NOMEMORY;
    goto fail;
  }
  fmt->formatTag = fields[0];
  fmt->channels = fields[1];
  fmt->samplesPerSec = rates[0];
  fmt->avgBytesPerSec = rates[1];
  fmt->blockAlign = tail[0];
  fmt->bitsPerSample = tail[1];
  fmt->extraSize = extraSize;
  if (extraSize && !ReadBytes(w, reinterpret_cast<uint8_t*>(fmt + 1), extraSize)) {
    r = V5_WAVE_E_NOTWAVE;
    goto fail;
  }
  *file = w;
  *format = fmt;
  return 0;
// Reached only once w exists; fmt may still be null, which free accepts.
fail:
  std::free(fmt);
  std::fclose(w->f);
  delete w;
  return r;
}

bool V5WaveIsPcm(const V5WaveFormat& f) {
  if (f.formatTag == 1) return true;
  // The 22 bytes are 2 for valid bits, 4 for the channel mask and 16 for the sub-format id, hence
  // the offset of 6 below.
  if (f.formatTag != 0xFFFE || f.extraSize < 22) return false;
  // Valid bits, channel mask, then the sub-format id: PCM's tag in the id the form shares.
  static const uint8_t kPcm[16] = {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                   0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
  const uint8_t* extra = f.Extra();
  const uint32_t validBits = extra[0] | uint32_t(extra[1]) << 8;
  return std::memcmp(extra + 6, kPcm, sizeof kPcm) == 0 && validBits <= f.bitsPerSample;
}

V5Result V5WaveStartDataRead(V5WaveFile* file, V5WaveChunk* data, const V5WaveChunk& riff) {
  if (!file || !data) return -1;
  const uint64_t end = riff.dataOffset + riff.size;
  // Skips the 4-byte form type to reach the first sub-chunk. Because it seeks from there, calling
  // again rewinds the data and resets its remaining size.
  if (!SeekTo(file, riff.dataOffset + 4) || !FindChunk(file, kData, end, data)) return -1;
  return 0;
}

V5Result V5WaveReadFile(V5WaveFile* file, uint32_t count, uint8_t* buffer, V5WaveChunk* data,
                        uint32_t* read) {
  if (read) *read = 0;
  if (!file || !data || (count && !buffer)) return V5_WAVE_E_READ;
  // With 100 bytes left, requests of 64 return 64, then 36, then 0. The end of the data is
  // therefore a success with zero bytes read.
  const uint32_t want = count < data->size ? count : data->size;
  const size_t got = std::fread(buffer, 1, want, file->f);
  // Counts down even on a short read, keeping the remainder in step with the stream.
  data->size -= static_cast<uint32_t>(got);
  if (got != want) return V5_WAVE_E_READ;
  if (read) *read = want;
  return 0;
}

void V5WaveCloseReadFile(V5WaveFile** file, V5WaveFormat** format) {
  if (format) {
    // Pairs with the calloc at open, which holds the extra bytes in the same block.
    std::free(*format);
    *format = nullptr;
  }
  if (file && *file) {
    std::fclose((*file)->f);
    delete *file;
    *file = nullptr;
  }
}
