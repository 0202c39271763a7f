/*
 * Encodes samples as RIFF WAV bytes in two ways and synthesises the demo's hum, splash, click and
 * music loop. WriteWav fills one buffer from front to back and patches the RIFF size last; WavFile
 * builds the inner chunks first, so the outer size is known when it is written. The three short
 * sounds go through WriteWav16, the music loop through Pcm16 and WavFile. Overrides are written
 * without being checked, which is how malformed files are made.
 */
#include "tools/datakit/wavwriter.h"

#include <cmath>
#include <iterator>

#include "tools/datakit/imagewriters.h"

namespace datakit {
namespace {

void Put16(Bytes* b, uint32_t v) {
  b->push_back(uint8_t(v));
  b->push_back(uint8_t(v >> 8));
}
void Put32(Bytes* b, uint32_t v) {
  Put16(b, v & 0xFFFF);
  Put16(b, v >> 16);
}
void PutTag(Bytes* b, const std::string& tag) {
  // A short tag is filled with spaces and a long one cut, so the field stays four bytes wide.
  for (size_t i = 0; i < 4; ++i) b->push_back(i < tag.size() ? uint8_t(tag[i]) : ' ');
}

constexpr uint32_t kDemoRate = 22050;

Bytes Mono(const std::vector<int16_t>& samples) { return WriteWav16(1, kDemoRate, samples); }

int16_t Clamp16(double v) {
  return int16_t(v > 32767 ? 32767 : v < -32768 ? -32768 : std::lround(v));
}

}  // namespace

Bytes WriteWav(const WavFormat& f, const Bytes& samples, const WavOptions& o) {
  // Zero means "compute": 16-bit stereo at 22050 Hz gives an align of 4 and a byte rate of 88200.
  // A literal zero therefore needs WavFile, whose marker is -1.
  const uint16_t align = f.blockAlign ? f.blockAlign : uint16_t(f.channels * f.bits / 8);
  const uint32_t byteRate = f.byteRate ? f.byteRate : f.rate * align;
  Bytes b;
  PutTag(&b, o.riff);
  Put32(&b, 0);  // patched below
  PutTag(&b, o.wave);
  PutTag(&b, o.fmt);
  Put32(&b, o.extendedFormat ? 18 : 16);
  Put16(&b, f.tag);
  Put16(&b, f.channels);
  Put32(&b, f.rate);
  Put32(&b, byteRate);
  Put16(&b, align);
  Put16(&b, f.bits);
  if (o.extendedFormat) Put16(&b, 0);
  if (o.listChunkBeforeData) {
    PutTag(&b, "LIST");
    Put32(&b, 4);
    PutTag(&b, "INFO");
  }
  PutTag(&b, o.data);
  // The override changes the size field alone; the samples below are still written in full.
  Put32(&b, o.dataSizeOverride >= 0 ? uint32_t(o.dataSizeOverride) : uint32_t(samples.size()));
  b.insert(b.end(), samples.begin(), samples.end());
  if (samples.size() % 2) b.push_back(0);  // a chunk of odd size is padded to a whole word
  b.insert(b.end(), o.trailer.begin(), o.trailer.end());
  // The RIFF size leaves out the first eight bytes: 100 mono 16-bit samples make a 244-byte file
  // and a size of 236. This must follow the pad byte and the trailer, as both are counted. Signed
  // arithmetic lets the delta be negative.
  const uint32_t riff = uint32_t(int64_t(b.size()) - 8 + o.riffSizeDelta);
  for (int i = 0; i < 4; ++i) b[4 + i] = uint8_t(riff >> (8 * i));
  return b;
}

Bytes WriteWav16(uint16_t channels, uint32_t rate, const std::vector<int16_t>& samples) {
  Bytes data;
  data.reserve(samples.size() * 2);
  for (int16_t s : samples) Put16(&data, uint16_t(s));
  WavFormat f;
  f.channels = channels;
  f.rate = rate;
  return WriteWav(f, data);
}

Bytes DemoEngineHumWav() {
  // 90 Hz with two overtones; 245 samples a period, 45 periods (half a second) loop cleanly.
  constexpr uint32_t kPeriod = 245;
  std::vector<int16_t> s(kPeriod * 45);
  for (size_t i = 0; i < s.size(); ++i) {
    // Taking the phase from i % kPeriod makes all periods identical, so rounding errors do not
    // build up and the loop point matches. The three amplitudes add up to 15000, well inside 16
    // bits.
    const double t = 2 * M_PI * double(i % kPeriod) / kPeriod;
    s[i] = Clamp16(9000 * std::sin(t) + 4000 * std::sin(2 * t) + 2000 * std::sin(3 * t));
  }
  return Mono(s);
}

Bytes DemoSplashWav() {
  std::vector<int16_t> s(kDemoRate * 6 / 10);
  // A fixed seed gives the same bytes on every run.
  uint32_t seed = 12345;
  double low = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    seed = seed * 1664525u + 1013904223u;
    const double noise = double(int32_t(seed >> 16) - 32768) / 32768.0;
    low += 0.35 * (noise - low);  // a little darker than white noise
    s[i] = Clamp16(24000 * low * std::exp(-6.0 * double(i) / double(s.size())));
  }
  return Mono(s);
}

Bytes DemoClickWav() {
  // 441 samples, or 20 ms, hold 40 cycles of 2000 Hz; the envelope falls to about e^-10, so the
  // click ends close to silence.
  std::vector<int16_t> s(kDemoRate / 50);
  for (size_t i = 0; i < s.size(); ++i)
    s[i] = Clamp16(20000 * std::sin(2 * M_PI * 2000 * double(i) / kDemoRate) *
                   std::exp(-10.0 * double(i) / double(s.size())));
  return Mono(s);
}

bool WriteDemoSounds(const std::string& folder) {
  const std::string dir = folder.empty() || folder.back() == '/' ? folder : folder + "/";
  return WriteFileBytes(dir + "engine.wav", DemoEngineHumWav()) &&
         WriteFileBytes(dir + "splash.wav", DemoSplashWav()) &&
         WriteFileBytes(dir + "click.wav", DemoClickWav());
}

namespace {

// Bytes and WavBytes are the same type, so these overloads differ from the earlier ones by taking
// a reference instead of a pointer.
void Put16(WavBytes& out, uint32_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}
void Put32(WavBytes& out, uint32_t v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}
void PutId(WavBytes& out, const std::string& id) {
  for (size_t i = 0; i < 4; ++i) out.push_back(i < id.size() ? static_cast<uint8_t>(id[i]) : ' ');
}
// A negative sizeField means the true size. The pad byte is left out of the chunk's own size but
// becomes part of the enclosing body, so the RIFF size counts it.
void PutChunk(WavBytes& out, const std::string& id, const WavBytes& body, int64_t sizeField) {
  PutId(out, id);
  Put32(out, static_cast<uint32_t>(sizeField >= 0 ? sizeField : static_cast<int64_t>(body.size())));
  out.insert(out.end(), body.begin(), body.end());
  if (body.size() & 1) out.push_back(0);
}

}  // namespace

WavBytes WavFile(const WavDesc& d) {
  const uint32_t align =
      d.blockAlign >= 0 ? static_cast<uint32_t>(d.blockAlign) : d.channels * d.bits / 8u;
  WavBytes fmt;
  Put16(fmt, d.formatTag);
  Put16(fmt, d.channels);
  Put32(fmt, d.rate);
  Put32(fmt, d.bytesPerSecond >= 0 ? static_cast<uint32_t>(d.bytesPerSecond) : d.rate * align);
  Put16(fmt, align);
  Put16(fmt, d.bits);
  // PCM stops at 16 format bytes. Another tag gets the size word even when extra is empty, which
  // makes 18.
  if (d.formatTag != 1) {
    Put16(fmt, static_cast<uint32_t>(d.extra.size()));
    fmt.insert(fmt.end(), d.extra.begin(), d.extra.end());
  }
  WavBytes body;
  // The form type opens the body because the RIFF size covers it.
  PutId(body, "WAVE");
  PutChunk(body, "fmt ", fmt, d.fmtSizeOverride);
  for (const auto& [id, bytes] : d.chunksBeforeData) PutChunk(body, id, bytes, -1);
  if (!d.noData) PutChunk(body, "data", d.data, d.dataSizeOverride);
  WavBytes out;
  // The outer size is the real one, even where an inner chunk's size field was overridden.
  PutChunk(out, "RIFF", body, -1);
  return out;
}

// Set channels and bits before calling this: the mask and the default valid bits are derived from
// them here and do not follow later changes.
void MakeExtensible(WavDesc& d, uint16_t subFormat, uint16_t validBits) {
  d.formatTag = 0xFFFE;
  // Clearing first keeps the block at 2 + 4 + 2 + 14 = 22 bytes when called again.
  d.extra.clear();
  Put16(d.extra, validBits ? validBits : d.bits);
  Put32(d.extra, d.channels == 2 ? 3u : 4u);  // front left and right, or front centre
  // The sub-format: the tag in the first two bytes of the id the form's tags share.
  Put16(d.extra, subFormat);
  const uint8_t rest[] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                          0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
  d.extra.insert(d.extra.end(), std::begin(rest), std::end(rest));
}

WavBytes Pcm16(const std::vector<int16_t>& samples) {
  WavBytes out;
  out.reserve(samples.size() * 2);
  for (int16_t s : samples) Put16(out, static_cast<uint16_t>(s));
  return out;
}

WavBytes MusicLoopWav(uint32_t rate, uint32_t seconds) {
  // Whole cycles in a second for each note, so the end meets the start.
  const double notes[] = {220.0, 277.0, 330.0};
  const uint32_t frames = rate * seconds;
  std::vector<int16_t> samples;
  samples.reserve(static_cast<size_t>(frames) * 2);
  const double pi = std::acos(-1.0);
  for (uint32_t f = 0; f < frames; ++f) {
    const double t = static_cast<double>(f) / rate;
    double left = 0.0, right = 0.0;
    for (size_t n = 0; n < 3; ++n) {
      const double v = std::sin(2.0 * pi * notes[n] * t) / 3.0;
      // The lowest note is halved on the right and the highest on the left, which spreads the
      // chord. A side reaches at most 2.5 / 3 * 9000 = 7500, so no clamp is needed.
      left += v * (n == 2 ? 0.5 : 1.0);
      right += v * (n == 0 ? 0.5 : 1.0);
    }
    samples.push_back(static_cast<int16_t>(std::lround(left * 9000.0)));
    samples.push_back(static_cast<int16_t>(std::lround(right * 9000.0)));
  }
  WavDesc d;
  d.channels = 2;
  d.rate = rate;
  d.data = Pcm16(samples);
  return WavFile(d);
}

}  // namespace datakit
