// The game's sound lists for the demo data: "sound.csv" (the common sounds every course uses
// and an empty course list) and "soundset.csv" (the five listener and hit settings at their
// defaults) with a synthesised mono 22050 Hz WAV for every sound, and the two further music
// loops the menu's track draw needs.
#pragma once
#include <string>
#include <vector>

#include "tools/datakit/csvwriter.h"
#include "tools/datakit/wavwriter.h"

namespace datakit {

// Where the game finds its sounds, below the game folder.
constexpr const char* kDemoSoundsFolder = "DATA/SOUNDS";
// Music tracks 3 and 4: streamed loops.
constexpr const char* kDemoMusicLoop3 = "theme3.wav";
constexpr const char* kDemoMusicLoop4 = "theme4.wav";

struct SoundRow {
  std::string name;
  std::string wave;
  std::string flags;  // "2" plain, "3" positional, "f" frequency control
  int instances = 1;
  float volume = 1.0f;
};

// A section of the sound list: its key row, the count, one row per sound.
void AddSoundSection(CsvWriter& csv, const std::string& section,
                     const std::vector<SoundRow>& rows);
// The common sounds of the demo, in the order of "sound.csv".
std::vector<SoundRow> DemoCommonSounds();
// A short synthesised sound: a decaying tone (hertz > 0) or a burst of noise (hertz 0).
Bytes SynthWav(double hertz, uint32_t milliseconds, uint32_t seed = 1);

// Writes DATA/SOUNDS/sound.csv, soundset.csv and the WAVs, and the loops of tracks 3 and 4,
// into the demo folder (a system path ending in "/").
bool WriteDemoSoundData(const std::string& folder);

}  // namespace datakit
