// The standard MIDI file reader (see v5midi.h).
#include "v5/usex/v5midi.h"

#include <algorithm>
#include <utility>

#include "v5/usex/v5music.h"

namespace {

// Times stay in ticks here, because a tempo in one track changes the timing of the others. They
// become microseconds once the tracks are merged. An entry with neither a tempo nor a channel
// message marks the end of a track.
struct Raw {
  uint64_t tick;
  uint32_t tempo;  // microseconds a quarter note, for tempo events; 0 otherwise
  bool channel;
  uint8_t status, data1, data2;
};

// Borrows the bytes, which must outlive it. Copies move independently, so a track can be read
// through its own bounded reader while the file's reader is already past it.
class Reader {
 public:
  Reader(const uint8_t* data, size_t size) : p_(data), end_(data + size) {}
  size_t Left() const { return static_cast<size_t>(end_ - p_); }
  bool Byte(uint8_t* out) {
    if (p_ == end_) return false;
    *out = *p_++;
    return true;
  }
  bool Skip(size_t n) {
    // Compared with what is left before the pointer moves, so a huge length from the file cannot
    // carry it past the end.
    if (n > Left()) return false;
    p_ += n;
    return true;
  }
  bool Be(int bytes, uint32_t* out) {
    if (Left() < static_cast<size_t>(bytes)) return false;
    uint32_t v = 0;
    for (int i = 0; i < bytes; ++i) v = v << 8 | *p_++;
    *out = v;
    return true;
  }
  // At most four bytes of seven bits.
  bool VarLen(uint32_t* out) {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) {
      uint8_t b = 0;
      if (!Byte(&b)) return false;
      v = v << 7 | (b & 0x7F);
      if (!(b & 0x80)) {
        *out = v;
        return true;
      }
    }
    return false;
  }
  const uint8_t* At() const { return p_; }

 private:
  const uint8_t* p_;
  const uint8_t* end_;
};

V5Result Bad(std::string* why, const char* reason) {
  if (why) *why = reason;
  return V5_E_DMBADMIDI;
}

// One track chunk's events, with their absolute ticks.
V5Result ReadTrack(Reader body, std::vector<Raw>* out, std::string* why) {
  uint64_t tick = 0;
  // The status reused by messages that leave theirs out; 0 means there is none. Meta and
  // system-exclusive events clear it.
  uint8_t running = 0;
  while (body.Left() > 0) {
    uint32_t delta = 0;
    if (!body.VarLen(&delta)) return Bad(why, "a delta time runs off its track");
    tick += delta;
    uint8_t status = 0;
    if (!body.Byte(&status)) return Bad(why, "an event runs off its track");
    if (status < 0x80) {
      if (!running) return Bad(why, "data without a status byte");
      // The byte just read was the first data byte of a message with running status, so the reader
      // steps back one to let the message code read it again.
      body = Reader(body.At() - 1, body.Left() + 1);
      status = running;
    }
    if (status == 0xFF) {
      running = 0;
      uint8_t type = 0;
      uint32_t length = 0;
      if (!body.Byte(&type) || !body.VarLen(&length) || length > body.Left())
        return Bad(why, "a meta event runs off its track");
      const uint8_t* data = body.At();
      body.Skip(length);
      if (type == 0x2F) {
        // Recorded for its tick: silence before the end marker counts towards the song's length.
        // Whatever follows the marker in the chunk is ignored.
        out->push_back({tick, 0, false, 0, 0, 0});
        break;
      }
      if (type == 0x51) {
        if (length != 3) return Bad(why, "a tempo event is not three bytes");
        // Three bytes, highest first: 07 A1 20 (hex) is 500000 microseconds a quarter note, or 120
        // beats a minute.
        const uint32_t tempo = uint32_t(data[0]) << 16 | uint32_t(data[1]) << 8 | data[2];
        if (tempo == 0) return Bad(why, "a tempo of zero");
        out->push_back({tick, tempo, false, 0, 0, 0});
      }
      continue;
    }
    if (status == 0xF0 || status == 0xF7) {
      running = 0;
      uint32_t length = 0;
      if (!body.VarLen(&length) || !body.Skip(length))
        return Bad(why, "a system-exclusive event runs off its track");
      continue;
    }
    if (status >= 0xF0) return Bad(why, "a system message inside a track");
    running = status;
    // Program change and channel pressure carry one data byte, the other channel messages two.
    const int count = (status & 0xF0) == 0xC0 || (status & 0xF0) == 0xD0 ? 1 : 2;
    uint8_t d[2] = {0, 0};
    for (int i = 0; i < count; ++i) {
      if (!body.Byte(&d[i])) return Bad(why, "a channel message runs off its track");
      if (d[i] >= 0x80) return Bad(why, "a status byte inside a channel message");
    }
    // The vector is shared by the tracks, so the limit is for the whole file and not for one
    // track.
    if (out->size() >= V5_MIDI_MAX_EVENTS) return Bad(why, "too many events");
    out->push_back({tick, 0, true, status, d[0], d[1]});
  }
  return 0;
}

}  // namespace

V5Result V5MidiRead(const uint8_t* data, size_t size, V5MidiSong* out, std::string* why) {
  if (!out || (!data && size)) return V5_E_FAIL;
  *out = V5MidiSong{};
  Reader file(data, size);
  uint32_t id = 0, length = 0, format = 0, tracks = 0, division = 0;
  // A wrong signature has its own result code, which tells a file of another kind from a damaged
  // MIDI file.
  if (!file.Be(4, &id) || id != 0x4D546864) {  // "MThd"
    if (why) *why = "not a standard MIDI file";
    return V5_E_DMNOTMIDI;
  }
  if (!file.Be(4, &length) || length < 6 || length > file.Left() || !file.Be(2, &format) ||
      !file.Be(2, &tracks) || !file.Be(2, &division))
    return Bad(why, "the header is cut short");
  // A header longer than the six known bytes is accepted and the rest of it passed over.
  file.Skip(length - 6);
  if (format > 2) return Bad(why, "an unknown format");
  // Microseconds of one tick as a fraction: numerator / denominator.
  uint64_t perQuarter = 0;
  uint64_t smpteTicksPerSecondX100 = 0;
  if (division & 0x8000) {
    // The high byte holds the frame rate as a negative number: E7 (hex) is -25, so 25 frames a
    // second. With 40 ticks a frame the value below is 100000, meaning 1000 ticks a second. A rate
    // of 29 stands for 29.97, hence the factor of 100.
    const int fps = -static_cast<int8_t>(division >> 8);
    const uint32_t perFrame = division & 0xFF;
    if ((fps != 24 && fps != 25 && fps != 29 && fps != 30) || perFrame == 0)
      return Bad(why, "an unknown time division");
    smpteTicksPerSecondX100 = uint64_t(fps == 29 ? 2997 : fps * 100) * perFrame;
  } else {
    perQuarter = division;
    if (perQuarter == 0) return Bad(why, "a time division of zero");
  }
  std::vector<Raw> raw;
  uint32_t read = 0;
  // Chunks of other kinds do not count as tracks, and anything after the last counted track is not
  // read.
  while (read < tracks && file.Left() > 0) {
    if (!file.Be(4, &id) || !file.Be(4, &length)) return Bad(why, "a chunk header is cut short");
    if (length > file.Left()) return Bad(why, "a chunk runs past the end of the file");
    Reader body(file.At(), length);
    file.Skip(length);
    if (id != 0x4D54726B) continue;  // not "MTrk": skipped
    const V5Result r = ReadTrack(body, &raw, why);
    if (r != 0) return r;
    ++read;
  }
  if (read < tracks) return Bad(why, "fewer tracks than the header counts");
  // Tracks play together (format 2 sequences too); at one tick the earlier track goes first.
  std::stable_sort(raw.begin(), raw.end(),
                   [](const Raw& a, const Raw& b) { return a.tick < b.tick; });
  // The song is built aside, so a refusal found late hands back nothing of it.
  V5MidiSong song;
  song.events.reserve(
      std::count_if(raw.begin(), raw.end(), [](const Raw& r) { return r.channel; }));
  // The tempo in force until the first tempo event, 120 beats a minute.
  uint32_t tempo = 500000;
  uint64_t segmentTick = 0;
  // Ticks times tempo, or times 100000000, could overflow 64 bits with long delta times, so the
  // products are made in 128.
  unsigned __int128 segmentUs = 0;
  unsigned __int128 us = 0;
  for (const Raw& r : raw) {
    const unsigned __int128 ticks = r.tick - segmentTick;
    // Counted from the last tempo change and not from the previous event, so rounding does not
    // build up event by event. At 480 ticks a quarter note, tick 960 is 1000000 microseconds. If
    // the tempo becomes 250000 there, tick 1440 is 1250000.
    us = smpteTicksPerSecondX100 ? ticks * 100000000u / smpteTicksPerSecondX100
                                 : segmentUs + ticks * tempo / perQuarter;
    // Checked for each entry before its time is narrowed to 64 bits.
    if (us > V5_MIDI_MAX_US) return Bad(why, "longer than a day");
    if (r.tempo && !smpteTicksPerSecondX100) {
      segmentUs = us;
      segmentTick = r.tick;
      tempo = r.tempo;
    }
    if (r.channel) song.events.push_back({static_cast<uint64_t>(us), r.status, r.data1, r.data2});
  }
  // The time of the last entry, which may be an end marker after the last note. It is 0 for a song
  // with no entries.
  song.lengthUs = static_cast<uint64_t>(us);
  song.format = static_cast<uint16_t>(format);
  song.tracks = static_cast<uint16_t>(read);
  *out = std::move(song);
  return 0;
}
