/*
 * Builds CD track folders and standard MIDI files from plain descriptions. A MIDI file grows from
 * the bottom up: the event makers return bytes with a delta time, and MidiFile joins a track's
 * events into a body and puts the chunk tag and length in front of it. Event bytes are copied
 * unchecked, so malformed tracks can be described too. The demo tune takes this path and is
 * returned as bytes, while the demo disc turns WAV data back into samples and goes out through
 * WriteCdFolder.
 */
#include "tools/datakit/musicwriters.h"

#include <sys/stat.h>

#include <cstdio>

#include "tools/datakit/imagewriters.h"
#include "tools/datakit/wavwriter.h"

namespace datakit {
namespace {

// The shifts 24, 16, 8, 0 put the high byte first, as MIDI needs: 6 becomes 00 00 00 06.
void Put32Be(MidiBytes* b, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) b->push_back(uint8_t(v >> shift));
}
void Put16Be(MidiBytes* b, uint32_t v) {
  b->push_back(uint8_t(v >> 8));
  b->push_back(uint8_t(v));
}
void PutText(MidiBytes* b, const char* tag) {
  for (int i = 0; i < 4; ++i) b->push_back(uint8_t(tag[i]));
}

}  // namespace

bool WriteCdFolder(const std::string& folder, const std::vector<CdTrack>& tracks) {
  // The result is ignored because mkdir also fails when the folder exists. It makes only the last
  // level of the path, so the parent must be there.
  mkdir(folder.c_str(), 0755);
  for (size_t i = 0; i < tracks.size(); ++i) {
    const CdTrack& t = tracks[i];
    char name[32];
    // Index 0 gives "/track01.wav"; the slash is part of the name, so the folder needs none at its
    // end.
    std::snprintf(name, sizeof name, "/track%02u.%s", static_cast<unsigned>(i + 1),
                  t.audio ? "wav" : "dat");
    const Bytes bytes =
        t.audio ? WriteWav16(t.channels, t.rate, t.samples) : Bytes(t.dataBytes, uint8_t(0x5A));
    if (!WriteFileBytes(folder + name, bytes)) return false;
  }
  return true;
}

CdTrack CdLevelTrack(uint32_t frames, int16_t level, uint16_t channels, uint32_t rate) {
  CdTrack t;
  t.channels = channels;
  t.rate = rate;
  // The count is in samples, not frames: 100 stereo frames take 200 entries.
  t.samples.assign(static_cast<size_t>(frames) * channels, level);
  return t;
}

MidiBytes MidiVarLen(uint32_t value) {
  // The lowest seven bits come last and carry no continuation bit; higher groups go in front with
  // bit 7 set. 200 becomes 81 48, and 0 still gives one byte.
  MidiBytes groups{uint8_t(value & 0x7F)};
  while (value >>= 7) groups.insert(groups.begin(), uint8_t(0x80 | (value & 0x7F)));
  return groups;
}

MidiBytes MidiFile(const MidiDesc& desc) {
  MidiBytes out;
  PutText(&out, "MThd");
  Put32Be(&out, 6);
  Put16Be(&out, desc.format);
  Put16Be(&out, desc.trackCountOverride >= 0 ? uint32_t(desc.trackCountOverride)
                                             : uint32_t(desc.tracks.size()));
  Put16Be(&out, desc.division);
  for (const MidiTrack& track : desc.tracks) {
    // The body is built apart because its length has to stand before it.
    MidiBytes body;
    for (const MidiEvent& e : track.events) {
      const MidiBytes delta = MidiVarLen(e.delta);
      body.insert(body.end(), delta.begin(), delta.end());
      body.insert(body.end(), e.bytes.begin(), e.bytes.end());
    }
    if (track.endOfTrack) body.insert(body.end(), {0x00, 0xFF, 0x2F, 0x00});
    PutText(&out, "MTrk");
    Put32Be(&out, uint32_t(body.size()));
    out.insert(out.end(), body.begin(), body.end());
  }
  // The cut comes last, so the chunk lengths still state the full sizes. A cutAt at or past the
  // end changes nothing.
  if (desc.cutAt >= 0 && size_t(desc.cutAt) < out.size()) out.resize(size_t(desc.cutAt));
  return out;
}

// The off event's delta counts from the on event, so it is the note's length itself.
std::vector<MidiEvent> MidiNote(uint32_t delta, uint8_t channel, uint8_t key, uint8_t velocity,
                                uint32_t length) {
  return {{delta, {uint8_t(0x90 | (channel & 15)), key, velocity}},
          {length, {uint8_t(0x80 | (channel & 15)), key, 0}}};
}

// The tempo is three bytes, high byte first: 500000 gives 07 A1 20.
MidiEvent MidiTempo(uint32_t delta, uint32_t microsecondsPerQuarter) {
  return {delta,
          {0xFF, 0x51, 0x03, uint8_t(microsecondsPerQuarter >> 16),
           uint8_t(microsecondsPerQuarter >> 8), uint8_t(microsecondsPerQuarter)}};
}

MidiEvent MidiProgram(uint32_t delta, uint8_t channel, uint8_t program) {
  return {delta, {uint8_t(0xC0 | (channel & 15)), program}};
}

MidiBytes DemoMidiTune() {
  MidiDesc d;
  d.format = 1;
  d.division = 480;
  MidiTrack tempo;
  tempo.events.push_back(MidiTempo(0, 500000));
  MidiTrack melody;
  melody.events.push_back(MidiProgram(0, 0, 0));  // piano
  // Sixteen notes of 240 ticks make 3840 ticks, the same as the four bass notes of 960, so both
  // tracks end together.
  const uint8_t tune[] = {72, 74, 76, 77, 79, 77, 76, 74, 72, 76, 79, 84, 79, 76, 72, 72};
  for (uint8_t key : tune) {
    for (const MidiEvent& e : MidiNote(0, 0, key, 90, 240)) melody.events.push_back(e);
  }
  MidiTrack bass;
  bass.events.push_back(MidiProgram(0, 1, 32));  // acoustic bass
  const uint8_t roots[] = {48, 53, 55, 48};
  for (uint8_t key : roots) {
    for (const MidiEvent& e : MidiNote(0, 1, key, 100, 960)) bass.events.push_back(e);
  }
  d.tracks = {tempo, melody, bass};
  return MidiFile(d);
}

bool WriteDemoCdFolder(const std::string& folder) {
  // The demo chord (22050 Hz stereo) doubled to the disc's 44100 Hz.
  const WavBytes loop = MusicLoopWav(22050, 2);
  std::vector<int16_t> chord;
  // Samples start after a 44-byte WAV header, four bytes a stereo frame; an incomplete last frame
  // is dropped.
  for (size_t i = 44; i + 3 < loop.size(); i += 4) {
    const int16_t l = int16_t(loop[i] | loop[i + 1] << 8);
    const int16_t r = int16_t(loop[i + 2] | loop[i + 3] << 8);
    // Writing each frame twice doubles the rate and keeps pitch and duration.
    chord.insert(chord.end(), {l, r, l, r});
  }
  CdTrack first;
  first.samples = chord;
  CdTrack second;
  second.samples.reserve(chord.size());
  for (int16_t v : chord) second.samples.push_back(int16_t(v / 2));
  return WriteCdFolder(folder, {first, second});
}

}  // namespace datakit
