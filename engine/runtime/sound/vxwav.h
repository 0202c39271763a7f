// The fast WAV reader: sound files whose header is exactly the canonical 44-byte PCM form
// (RIFF, WAVE, a 16-byte "fmt " chunk, then "data"). A file with any other layout (extra
// chunks, an extended format) is refused. Low-level sound objects read their samples through
// it; the background sound's streaming thread checks its track with the same header rules.
#pragma once
#include <cstdint>

#include "engine/core/vxfile.h"

constexpr uint32_t vxWAV_HEADER_SIZE = 44;  // the first sample's offset in an accepted file
constexpr uint16_t vxWAV_FORMAT_PCM = 1;

// The 16 bytes of the "fmt " chunk, widened by an extra-size word that is always 0.
struct VxWaveFormat {
  uint16_t formatTag;
  uint16_t channels;
  uint32_t samplesPerSec;
  uint32_t avgBytesPerSec;
  uint16_t blockAlign;
  uint16_t bitsPerSample;
  uint16_t extraSize;
};

// The control block of an open file; the handle is a pointer to it.
struct VxWAVFileReadFastStruct {
  VxFile* file;
  uint32_t riffSize;
  uint32_t formatSize;
  VxWaveFormat format;
  uint32_t dataSize;
  uint32_t dataLeft;  // sample bytes not read yet
};

// Opens a file found through the search folders, checks its header and leaves it at the
// first sample; the format (inside the block) and the data size are optional outputs.
int VxWAVFileOpenFast(const char* name, VxWAVFileReadFastStruct** handle, VxWaveFormat** format,
                      uint32_t* dataSize);
// Reads sample data: the count read (size, or 0 on a short read or past the data) goes to the
// optional out word; 1 for an open handle.
int VxWAVFileRead(VxWAVFileReadFastStruct* handle, void* buffer, uint32_t size, uint32_t* read);
// Closes the file, frees the block and clears the handle.
int VxWAVFileClose(VxWAVFileReadFastStruct** handle);
// Opens, copies the format, gives the first sample's offset (44) and the data size, closes.
int VxWAVFileGetInfo(const char* name, VxWaveFormat* format, uint32_t* dataOffset,
                     uint32_t* dataSize);

// The header rules on the first 44 bytes of a file of fileSize bytes: 1 with the format and
// data size when the header is the canonical one and its data lie within the file.
int VxWAVParseHeader(const uint8_t* header, int64_t fileSize, VxWaveFormat* format,
                     uint32_t* dataSize);
// 1 for a format a sound buffer can play: PCM, 1 or 2 channels of 8 or 16 bits, a rate of
// 100 to 200000 Hz, and block align and byte rate that agree with them.
int VxWAVFormatIsPlayable(const VxWaveFormat* format);
