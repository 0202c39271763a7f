#include "tools/datakit/wavwriter.h"

#include <cmath>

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
  for (size_t i = 0; i < 4; ++i) b->push_back(i < tag.size() ? uint8_t(tag[i]) : ' ');
}

constexpr uint32_t kDemoRate = 22050;

Bytes Mono(const std::vector<int16_t>& samples) { return WriteWav16(1, kDemoRate, samples); }

int16_t Clamp16(double v) {
  return int16_t(v > 32767 ? 32767 : v < -32768 ? -32768 : std::lround(v));
}

}  // namespace

Bytes WriteWav(const WavFormat& f, const Bytes& samples, const WavOptions& o) {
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
  Put32(&b, o.dataSizeOverride >= 0 ? uint32_t(o.dataSizeOverride) : uint32_t(samples.size()));
  b.insert(b.end(), samples.begin(), samples.end());
  b.insert(b.end(), o.trailer.begin(), o.trailer.end());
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
    const double t = 2 * M_PI * double(i % kPeriod) / kPeriod;
    s[i] = Clamp16(9000 * std::sin(t) + 4000 * std::sin(2 * t) + 2000 * std::sin(3 * t));
  }
  return Mono(s);
}

Bytes DemoSplashWav() {
  std::vector<int16_t> s(kDemoRate * 6 / 10);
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

}  // namespace datakit
