// The music library's other inputs: a CD's folder of track files ("trackNN.wav" audio tracks,
// "trackNN.dat" data tracks, numbered from 01) and standard MIDI files, built event by event
// so that tests can also write the damaged forms the reader must refuse; and the demo's CD
// tracks and MIDI tune.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace datakit {

using MidiBytes = std::vector<uint8_t>;

struct CdTrack {
  bool audio = true;
  uint16_t channels = 2;
  uint32_t rate = 44100;
  std::vector<int16_t> samples;  // audio: interleaved 16-bit samples
  uint32_t dataBytes = 2048;     // data: the file's size
};

// Writes the tracks into the folder (created when missing), numbered from 01.
bool WriteCdFolder(const std::string& folder, const std::vector<CdTrack>& tracks);
// An audio track of frames at one level.
CdTrack CdLevelTrack(uint32_t frames, int16_t level, uint16_t channels = 2, uint32_t rate = 44100);

// One event of a track: the delta time in ticks, then the bytes as they stand in the file
// (a status byte first, or data bytes alone for running status; meta events as FF type
// length data).
struct MidiEvent {
  uint32_t delta = 0;
  MidiBytes bytes;
};

struct MidiTrack {
  std::vector<MidiEvent> events;
  bool endOfTrack = true;  // an end-of-track meta event after the events
};

struct MidiDesc {
  uint16_t format = 1;
  uint16_t division = 480;  // ticks a quarter note (bit 15: SMPTE frames)
  std::vector<MidiTrack> tracks;
  int32_t trackCountOverride = -1;  // the header's track count, when set
  int64_t cutAt = -1;               // the file cut to this many bytes, when set
};

MidiBytes MidiFile(const MidiDesc& desc);
// A variable-length quantity as the format writes delta times and lengths.
MidiBytes MidiVarLen(uint32_t value);
// Events of a note on a channel: on, then off after the length.
std::vector<MidiEvent> MidiNote(uint32_t delta, uint8_t channel, uint8_t key, uint8_t velocity,
                                uint32_t length);
MidiEvent MidiTempo(uint32_t delta, uint32_t microsecondsPerQuarter);
MidiEvent MidiProgram(uint32_t delta, uint8_t channel, uint8_t program);

// The demo tune: a few bars of a melody over a bass line, format 1, 120 beats a minute.
MidiBytes DemoMidiTune();
// The demo disc: two short audio tracks of the demo chord at 44100 Hz.
bool WriteDemoCdFolder(const std::string& folder);

}  // namespace datakit
