// Standard MIDI files for the MIDI player: the header, every track's channel messages merged
// in time order with the tempo changes applied, so each event carries its time in
// microseconds. Nothing in the file is trusted: chunk sizes must lie inside the file, counts
// and times are bounded, and a damaged file is refused with a reason.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "v5/core/v5com.h"

struct V5MidiEvent {
  uint64_t us = 0;
  uint8_t status = 0;  // a channel message, 0x80 to 0xEF
  uint8_t data1 = 0;
  uint8_t data2 = 0;
};

struct V5MidiSong {
  uint16_t format = 0;
  uint16_t tracks = 0;  // track chunks read
  std::vector<V5MidiEvent> events;
  uint64_t lengthUs = 0;  // the time of the last event of any kind
};

constexpr size_t V5_MIDI_MAX_EVENTS = 1u << 21;
constexpr uint64_t V5_MIDI_MAX_US = 24ull * 3600 * 1000000;  // a day

// 0; V5_E_DMNOTMIDI when the data does not start with a MIDI header (another kind of file,
// a DirectMusic segment among them); V5_E_DMBADMIDI when it is damaged, with the reason.
V5Result V5MidiRead(const uint8_t* data, size_t size, V5MidiSong* out, std::string* why);
