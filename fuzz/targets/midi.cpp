// Standard MIDI files as the MIDI player reads them: an input is read or refused with a
// reason, and what is read keeps its bounds (events in time order, within the song's length).
#include <string>

#include "v5/usex/v5midi.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 0x100000) return 0;
  V5MidiSong song;
  std::string why;
  const V5Result r = V5MidiRead(data, size, &song, &why);
  if (r != 0) {
    if (why.empty() || !song.events.empty()) __builtin_trap();
    return 0;
  }
  if (song.events.size() > V5_MIDI_MAX_EVENTS || song.lengthUs > V5_MIDI_MAX_US) __builtin_trap();
  uint64_t last = 0;
  for (const V5MidiEvent& e : song.events) {
    if (e.us < last || e.us > song.lengthUs || e.status < 0x80 || e.status > 0xEF ||
        e.data1 > 0x7F || e.data2 > 0x7F)
      __builtin_trap();
    last = e.us;
  }
  return 0;
}
