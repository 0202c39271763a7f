// WAV files (RIFF "WAVE" with a "fmt " and a "data" chunk) for the sound and music tests and
// the demo music. Every field can be set on its own, so that tests can write files a reader
// must refuse (a wrong tag, a zero block align, a short format chunk, a data size that
// claims more than the file holds).
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace datakit {

using WavBytes = std::vector<uint8_t>;

struct WavDesc {
  uint16_t formatTag = 1;  // 1 = PCM
  uint16_t channels = 1;
  uint32_t rate = 22050;
  uint16_t bits = 16;
  int32_t blockAlign = -1;      // -1: channels x bits / 8
  int32_t bytesPerSecond = -1;  // -1: rate x block align
  // Written after the 16 format bytes as a 16-bit size and the bytes, for a tag other than 1.
  WavBytes extra;
  int32_t fmtSizeOverride = -1;   // the "fmt " chunk's size field, when set
  std::vector<std::pair<std::string, WavBytes>> chunksBeforeData;  // ids of four characters
  WavBytes data;
  int64_t dataSizeOverride = -1;  // the "data" chunk's size field, when set
  bool noData = false;            // leave the "data" chunk out
};

// The file; chunks of odd size get their pad byte.
WavBytes WavFile(const WavDesc& desc);
// Little-endian 16-bit samples.
WavBytes Pcm16(const std::vector<int16_t>& samples);

// A seamless loop for the demo music: a 16-bit stereo chord of whole cycles in the length.
WavBytes MusicLoopWav(uint32_t rate, uint32_t seconds);

}  // namespace datakit
