#include "tools/datakit/wavwriter.h"

#include <cmath>

namespace datakit {
namespace {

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
  if (d.formatTag != 1) {
    Put16(fmt, static_cast<uint32_t>(d.extra.size()));
    fmt.insert(fmt.end(), d.extra.begin(), d.extra.end());
  }
  WavBytes body;
  PutId(body, "WAVE");
  PutChunk(body, "fmt ", fmt, d.fmtSizeOverride);
  for (const auto& [id, bytes] : d.chunksBeforeData) PutChunk(body, id, bytes, -1);
  if (!d.noData) PutChunk(body, "data", d.data, d.dataSizeOverride);
  WavBytes out;
  PutChunk(out, "RIFF", body, -1);
  return out;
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
