// Property files ("music.ini", "dlls.ini", image ".ini" descriptions, "brx2.ini") in the layout the
// property-file component saves: the keys before the first section, an empty line, then
// per section "[name]", one "key = value" line per key ("key" alone when the value is empty)
// and an empty line. A file written here loads and saves back byte for byte.
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace datakit {

class IniWriter {
 public:
  // Keys added before the first section go to the unnamed section.
  void Section(const std::string& name);
  void Key(const std::string& key, const std::string& value = std::string());
  void Key(const std::string& key, int64_t value);

  std::string Text() const;
  // Writes to a system path; false when it cannot be written.
  bool Save(const std::string& systemPath) const;

 private:
  struct Part {
    std::string name;
    std::vector<std::pair<std::string, std::string>> keys;
  };
  std::vector<Part> sections_{Part{}};
};

// One track of "music.ini": type "streamed", "dmusic" or "redbook"; empty fields and a
// negative CD track are left out; extra keys follow in order.
struct MusicIniTrack {
  std::string type;
  std::string filename;
  int32_t track = -1;
  std::vector<std::pair<std::string, std::string>> extra;
};

// Sections "0", "1", ... in order.
IniWriter MusicIni(const std::vector<MusicIniTrack>& tracks);

// One component of a catalogue ("components.ini"): a section named name with the keys
// "CLSID", "URL", "Length", "SHA256" and "Version"; empty texts and negative numbers are
// left out, so each key's absence can be written.
struct ComponentsIniEntry {
  std::string name{};
  std::string clsid{};
  std::string url{};
  int64_t length = -1;
  std::string sha256{};
  int64_t version = -1;
};

// The sections in order.
IniWriter ComponentsIni(const std::vector<ComponentsIniEntry>& entries);

// The game's settings file "brx2.ini": section "sound" with "music", "music volume" and
// "sfx volume" (percent) and "engine", then section "music map" with one track per course
// name in order.
struct Brx2IniSettings {
  int64_t music = 1;
  int64_t musicVolume = 100;
  int64_t sfxVolume = 100;
  int64_t engine = 1;
  std::vector<std::pair<std::string, int64_t>> musicMap;
};
IniWriter Brx2Ini(const Brx2IniSettings& settings);

// The demo's: music and engine on, full volumes, the five courses on tracks 0 to 4.
Brx2IniSettings DemoBrx2IniSettings();

}  // namespace datakit
