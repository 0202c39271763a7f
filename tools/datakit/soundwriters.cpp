/*
 * Synthesises the demo's sounds and writes the lists that name them. One table, DemoSounds,
 * supplies the rows of "sound.csv" and the recipe of each WAV, so file names and rows agree.
 * WriteDemoSoundData creates the directory, writes a WAV per table entry, merges the race's rows
 * into the list, then saves the two tables and two music loops. It returns false at the first
 * failure and leaves the files already written in place.
 */
#include "tools/datakit/soundwriters.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <set>

#include "tools/datakit/csvwriter.h"
#include "tools/datakit/imagewriters.h"
#include "tools/datakit/racewriters.h"

namespace datakit {

namespace {

constexpr uint32_t kRate = 22050;

// Limits before converting, since a double outside the range of int16_t has no defined conversion:
// 40000 becomes 32767. Fractions are cut towards zero.
int16_t Clamp16(double v) {
  if (v > 32767) return 32767;
  if (v < -32768) return -32768;
  return int16_t(v);
}

// Pairs a list row with the recipe of its WAV; hertz 0 selects noise in SynthWav.
struct DemoSound {
  SoundRow row;
  double hertz;
  uint32_t milliseconds;
};

// Game-control and menu sounds are plain; hit sounds carry frequency control, as their pitch
// follows the boat's speed.
const std::vector<DemoSound>& DemoSounds() {
  static const std::vector<DemoSound> sounds = {
      {{"progress bar", "progress.wav", "2", 2, 0.8f}, 1200, 40},
      {{"penalty", "penalty.wav", "2", 1, 1.0f}, 220, 400},
      {{"another penalty", "penalty2.wav", "2", 1, 1.0f}, 180, 500},
      {{"strike", "strike.wav", "2", 1, 1.0f}, 140, 600},
      {{"got back", "gotback.wav", "2", 1, 1.0f}, 660, 300},
      {{"gate passed", "gate.wav", "2", 2, 0.9f}, 880, 200},
      {{"first missed", "missed1.wav", "2", 1, 1.0f}, 330, 300},
      {{"second missed", "missed2.wav", "2", 1, 1.0f}, 294, 350},
      {{"all missed", "missed3.wav", "2", 1, 1.0f}, 247, 450},
      {{"menu in", "menuin.wav", "2", 1, 0.7f}, 990, 120},
      {{"menu out", "menuout.wav", "2", 1, 0.7f}, 740, 120},
      {{"menu select", "menusel.wav", "2", 2, 0.7f}, 1480, 60},
      {{"hit wood", "hitwood.wav", "2f", 3, 1.0f}, 0, 150},
      {{"hit land0", "hitland0.wav", "2f", 2, 1.0f}, 0, 250},
      {{"hit land1", "hitland1.wav", "2f", 2, 1.0f}, 0, 300},
      {{"hit metal0", "hitmetal0.wav", "2f", 2, 1.0f}, 1900, 200},
      {{"hit metal1", "hitmetal1.wav", "2f", 2, 1.0f}, 2300, 220},
  };
  return sounds;
}

}  // namespace

void AddSoundSection(CsvWriter& csv, const std::string& section,
                     const std::vector<SoundRow>& rows) {
  // Every line as wide as a sound row: a table's width is its first line's.
  csv.Row({section, "", "", "", ""});
  // The count comes from the rows themselves, so an empty list still gives a key row and a 0.
  csv.Row({std::to_string(rows.size()), "", "", "", ""});
  for (const SoundRow& r : rows) {
    char volume[32];
    // "%g" drops trailing zeros and rounds to six digits, so 0.8f is written as 0.8 and 1.0f as 1.
    std::snprintf(volume, sizeof volume, "%g", double(r.volume));
    csv.Row({r.name, r.wave, r.flags, std::to_string(r.instances), volume});
  }
}

std::vector<SoundRow> DemoCommonSounds() {
  std::vector<SoundRow> rows;
  for (const DemoSound& s : DemoSounds()) rows.push_back(s.row);
  return rows;
}

Bytes SynthWav(double hertz, uint32_t milliseconds, uint32_t seed) {
  // 40 ms gives 22050 * 40 / 1000 = 882 samples. Zero milliseconds gives none, and the loop with
  // its division by the size is skipped.
  std::vector<int16_t> s(size_t(kRate) * milliseconds / 1000);
  double low = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    const double envelope = std::exp(-5.0 * double(i) / double(s.size()));
    double v;
    if (hertz > 0) {
      const double t = 2 * M_PI * hertz * double(i) / kRate;
      v = std::sin(t) + 0.3 * std::sin(2 * t);
    } else {
      // The seed wraps modulo 2^32, and its upper 16 bits are scaled to -1 up to just below 1. The
      // running value moves 30% of the way to each new number, which softens the noise; the gain
      // of 2.5 can lift a sample to 40000, hence the clamp.
      seed = seed * 1664525u + 1013904223u;
      low += 0.3 * (double(int32_t(seed >> 16) - 32768) / 32768.0 - low);
      v = 2.5 * low;
    }
    s[i] = Clamp16(16000 * v * envelope);
  }
  return WriteWav16(1, kRate, s);
}

bool WriteDemoSoundData(const std::string& folder) {
  // An empty folder stays empty, so the path is relative and does not start at the root.
  const std::string dir = (folder.empty() || folder.back() == '/' ? folder : folder + "/") +
                          kDemoSoundsFolder + "/";
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) return false;
  // The seed advances with every table entry, tones included, so the noise bursts differ: "hit
  // wood", the thirteenth entry, gets 19. Reordering the table changes their samples.
  uint32_t seed = 7;
  for (const DemoSound& s : DemoSounds())
    if (!WriteFileBytes(dir + s.row.wave, SynthWav(s.hertz, s.milliseconds, seed++)))
      return false;
  CsvWriter list;
  // The race's sounds join the shell's; a name the shell already lists keeps the shell's row.
  std::vector<SoundRow> common = DemoCommonSounds();
  std::set<std::string> names;
  for (const SoundRow& r : common) names.insert(r.name);
  for (const RaceSoundRow& r : RaceSoundRows())
    if (names.insert(r.name).second) common.push_back({r.name, r.file, r.flags, r.instances, r.volume});
  AddSoundSection(list, "Common sounds section", common);
  AddSoundSection(list, "Level sounds section", {});
  CsvWriter settings;
  settings.Row({"Sound settings section", ""});
  settings.Row({"hit interval", "1.5"});
  settings.Row({"doppler factor", "0.5"});
  settings.Row({"rolloff factor", "1.0"});
  settings.Row({"hit frequency at rest", "0.5"});
  settings.Row({"hit frequency at full speed", "1.0"});
  const std::string top = folder.empty() || folder.back() == '/' ? folder : folder + "/";
  return list.Save(dir + "sound.csv") && settings.Save(dir + "soundset.csv") &&
         WriteFileBytes(top + kDemoMusicLoop3, MusicLoopWav(22050, 2)) &&
         WriteFileBytes(top + kDemoMusicLoop4, MusicLoopWav(22050, 3));
}

}  // namespace datakit
