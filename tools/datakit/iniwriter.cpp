/*
 * Collects sections and keys in memory, in call order, and turns them into property-file text. A
 * key goes to the section opened last, so Section must come before its keys. Nothing is merged or
 * sorted: a name given twice is written twice. The functions below fill a writer from plain
 * structs and leave saving to the caller.
 */
#include "tools/datakit/iniwriter.h"

#include <cstdio>

namespace datakit {

void IniWriter::Section(const std::string& name) { sections_.push_back(Part{name, {}}); }

// There is a last section even before the first Section call, because the list starts with the
// unnamed one.
void IniWriter::Key(const std::string& key, const std::string& value) {
  sections_.back().keys.emplace_back(key, value);
}

void IniWriter::Key(const std::string& key, int64_t value) { Key(key, std::to_string(value)); }

std::string IniWriter::Text() const {
  std::string out;
  for (const Part& s : sections_) {
    if (!s.name.empty()) out += "[" + s.name + "]\n";
    for (const auto& [key, value] : s.keys) {
      out += key;
      if (!value.empty()) out += " = " + value;
      out += "\n";
    }
    // Written for the unnamed section too, so a file without leading keys starts with an empty
    // line.
    out += "\n";
  }
  return out;
}

bool IniWriter::Save(const std::string& systemPath) const {
  std::FILE* f = std::fopen(systemPath.c_str(), "wb");
  if (!f) return false;
  std::string text = Text();
  bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  // fclose comes first so that the file is closed even after a short write; an error while
  // flushing also gives false.
  return std::fclose(f) == 0 && ok;
}

IniWriter MusicIni(const std::vector<MusicIniTrack>& tracks) {
  IniWriter ini;
  for (size_t i = 0; i < tracks.size(); ++i) {
    const MusicIniTrack& t = tracks[i];
    ini.Section(std::to_string(i));
    if (!t.type.empty()) ini.Key("type", t.type);
    if (!t.filename.empty()) ini.Key("filename", t.filename);
    // Track 0 is a real value and is written; only negative numbers are left out.
    if (t.track >= 0) ini.Key("track", int64_t{t.track});
    for (const auto& [key, value] : t.extra) ini.Key(key, value);
  }
  return ini;
}

IniWriter ComponentsIni(const std::vector<ComponentsIniEntry>& entries) {
  IniWriter ini;
  for (const ComponentsIniEntry& e : entries) {
    ini.Section(e.name);
    if (!e.clsid.empty()) ini.Key("CLSID", e.clsid);
    if (!e.url.empty()) ini.Key("URL", e.url);
    if (e.length >= 0) ini.Key("Length", e.length);
    if (!e.sha256.empty()) ini.Key("SHA256", e.sha256);
    if (e.version >= 0) ini.Key("Version", e.version);
  }
  return ini;
}

IniWriter Brx2Ini(const Brx2IniSettings& settings) {
  IniWriter ini;
  ini.Section("sound");
  ini.Key("music", settings.music);
  ini.Key("music volume", settings.musicVolume);
  ini.Key("sfx volume", settings.sfxVolume);
  ini.Key("engine", settings.engine);
  ini.Section("music map");
  for (const auto& [course, track] : settings.musicMap) ini.Key(course, track);
  return ini;
}

Brx2IniSettings DemoBrx2IniSettings() {
  Brx2IniSettings s;
  s.musicMap = {{"PACIFIC", 0}, {"COAST", 1}, {"SUBWAY", 2}, {"FJORDS", 3}, {"SEAPORT", 4}};
  return s;
}

}  // namespace datakit
