// The streamed player's WAV reader: a RIFF "WAVE" file's format chunk, then its "data" chunk
// read piece by piece. Results are the reader's own positive codes (0 = success). Chunk sizes
// are cut to what the RIFF chunk and the file really hold, so a read never runs past the
// end.
#pragma once
#include <cstdint>
#include <cstdio>

#include "v5/core/v5com.h"

inline constexpr V5Result V5_WAVE_E_CANTOPEN = 0xE100;
inline constexpr V5Result V5_WAVE_E_NOTWAVE =
    0xE101;  // no RIFF "WAVE", short "fmt ", extra bytes missing
inline constexpr V5Result V5_WAVE_E_FORMAT = 0xE102;  // the format cannot be read
inline constexpr V5Result V5_WAVE_E_READ = 0xE103;    // the data ends inside a read
inline constexpr V5Result V5_WAVE_E_NOMEMORY = 0x105;

// The format chunk, followed in the same allocation by extraSize extra bytes.
struct V5WaveFormat {
  uint16_t formatTag;
  uint16_t channels;
  uint32_t samplesPerSec;
  uint32_t avgBytesPerSec;
  uint16_t blockAlign;
  uint16_t bitsPerSample;
  uint16_t extraSize;
  const uint8_t* Extra() const { return reinterpret_cast<const uint8_t*>(this + 1); }
};

struct V5WaveChunk {
  uint32_t id = 0;
  uint32_t size = 0;        // data: the bytes not read yet
  uint32_t form = 0;        // RIFF: the form type
  uint64_t dataOffset = 0;  // file offset of the chunk's data (after the size field)
};

struct V5WaveFile;

// Opens a file by its system path; on failure the handle and the format are null.
V5Result V5WaveOpenFile(const char* path, V5WaveFile** file, V5WaveFormat** format,
                        V5WaveChunk* riff);
// Finds the "data" chunk of the RIFF chunk and positions at its start; 0 or -1.
V5Result V5WaveStartDataRead(V5WaveFile* file, V5WaveChunk* data, const V5WaveChunk& riff);
// Reads at most what is left of the data chunk; *read is 0 on failure.
V5Result V5WaveReadFile(V5WaveFile* file, uint32_t count, uint8_t* buffer, V5WaveChunk* data,
                        uint32_t* read);
// Plain PCM: tag 1, or the extensible form (tag 0xFFFE) with the PCM sub-format and no more
// valid bits than the samples hold; the bits and channels are checked by the caller.
bool V5WaveIsPcm(const V5WaveFormat& format);
// Frees the format and closes the file (either may be null); clears both.
void V5WaveCloseReadFile(V5WaveFile** file, V5WaveFormat** format);
