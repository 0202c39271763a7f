// WAV files. WriteWav: the canonical 44-byte PCM form the engine's fast reader takes, with switches
// that produce the variants it must refuse (a chunk before "data", an extended format, a wrong RIFF
// size, other tags), and the demo sounds, synthesised.
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace datakit {

using Bytes = std::vector<uint8_t>;

struct WavFormat {
  uint16_t tag = 1;  // PCM
  uint16_t channels = 1;
  uint32_t rate = 22050;
  uint16_t bits = 16;
  // 0: computed from the fields above.
  uint16_t blockAlign = 0;
  uint32_t byteRate = 0;
};

struct WavOptions {
  bool listChunkBeforeData = false;  // a "LIST" chunk between "fmt " and "data"
  bool extendedFormat = false;       // an 18-byte "fmt " chunk (extra size 0)
  int32_t riffSizeDelta = 0;         // added to the true RIFF size
  int64_t dataSizeOverride = -1;     // written in place of the true data size
  std::string riff = "RIFF", wave = "WAVE", fmt = "fmt ", data = "data";
  Bytes trailer;  // bytes after the samples, counted in the RIFF size
};

// An odd number of sample bytes is followed by the pad byte (counted in the RIFF size).
Bytes WriteWav(const WavFormat& format, const Bytes& samples, const WavOptions& options = {});
// 16-bit samples, interleaved.
Bytes WriteWav16(uint16_t channels, uint32_t rate, const std::vector<int16_t>& samples);

// Mono 16-bit 22050 Hz demo sounds: a looping engine hum (a whole number of periods), a
// splash of decaying noise, a short click.
Bytes DemoEngineHumWav();
Bytes DemoSplashWav();
Bytes DemoClickWav();
// Writes "engine.wav", "splash.wav" and "click.wav" into the folder (a system path).
bool WriteDemoSounds(const std::string& folder);

// WavFile: every field of a file with a "fmt " and a "data" chunk set on its own, for the
// music tests and the demo music (a wrong tag, a zero block align, a short format chunk, a
// data size that claims more than the file holds).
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
  int32_t fmtSizeOverride = -1;  // the "fmt " chunk's size field, when set
  std::vector<std::pair<std::string, WavBytes>> chunksBeforeData;  // ids of four characters
  WavBytes data;
  int64_t dataSizeOverride = -1;  // the "data" chunk's size field, when set
  bool noData = false;            // leave the "data" chunk out
};

// The file; chunks of odd size get their pad byte.
WavBytes WavFile(const WavDesc& desc);
// Turns the description into the extensible form (tag 0xFFFE, 22 extra bytes: the valid
// bits, the channel mask, the sub-format id), with PCM (tag 1) or another tag as sub-format.
void MakeExtensible(WavDesc& desc, uint16_t subFormat = 1, uint16_t validBits = 0);
// Little-endian 16-bit samples.
WavBytes Pcm16(const std::vector<int16_t>& samples);

// A seamless loop for the demo music: a 16-bit stereo chord of whole cycles in the length.
WavBytes MusicLoopWav(uint32_t rate, uint32_t seconds);

}  // namespace datakit
