/*
 * Turns plain player structs into the bytes of a player file and builds sample data for it.
 * PlayerFile walks the structs in file order and sends every field through one Out, which appends
 * to a single byte vector; nested helpers write the progression blocks and score entries, with a
 * count before each variable list. Values are not checked, so unusual content is written as given.
 * The builders at the end only fill structs and leave the writing to PlayerFile.
 */
#include "tools/datakit/playerwriter.h"

#include <cstring>

namespace datakit {

namespace {

// Appends to a vector it does not own, which must outlive it.
class Out {
 public:
  explicit Out(PlayerBytes* bytes) : b_(bytes) {}
  void U32(uint32_t v) {
    // Shifting puts the low byte first whatever the host's byte order: 0x01020304 becomes 04 03 02
    // 01.
    for (int i = 0; i < 4; ++i) b_->push_back(uint8_t(v >> (8 * i)));
  }
  void F32(float f) {
    uint32_t v;
    // Copies the float's bit pattern instead of converting its value: 61.5 is written as 00 00 76
    // 42.
    std::memcpy(&v, &f, 4);
    U32(v);
  }
  void Raw(const std::string& s) { b_->insert(b_->end(), s.begin(), s.end()); }
  void Str(const std::string& s) {
    U32(uint32_t(s.size()));
    Raw(s);
  }

 private:
  PlayerBytes* b_;
};

void Direction(Out& o, const PlayerDirection& d) {
  o.Str(d.key);
  // A missing direction is just the zero length word. Six states after it would shift everything
  // that follows.
  if (d.key.empty()) return;
  for (uint32_t s : d.states) o.U32(s);
}

void Progression(Out& o, const PlayerProgression& p) {
  o.U32(p.arcadeCompleted);
  o.U32(p.trialCompleted);
  o.U32(uint32_t(p.courses.size()));
  for (const PlayerCourse& c : p.courses) {
    o.Str(c.name);
    Direction(o, c.straight);
    Direction(o, c.reverse);
  }
  o.U32(uint32_t(p.characters.size()));
  for (const PlayerCharacter& c : p.characters) {
    o.Str(c.name);
    o.U32(c.arcade);
    o.U32(c.trial);
  }
}

void Entry(Out& o, const PlayerScoreEntry& e) {
  o.Str(e.key);
  // Both lists are written even when empty, each then as a zero count; times are not sorted.
  for (const auto& list : e.lists) {
    o.U32(uint32_t(list.size()));
    for (const PlayerTime& t : list) {
      o.Str(t.name);
      o.F32(t.time);
    }
  }
}

// SamplePlayerFile compares keys with "pacific" and "coast(r)", so renaming these courses would
// leave its time lists empty.
const char* const kCourses[] = {"pacific", "coast", "subway", "fjords", "seaport"};
const char* const kCharacters[] = {"nessa", "gavrilo", "lysa", "dorin",
                                   "selvia", "brenik", "tal", "halvor"};

}  // namespace

PlayerBytes PlayerFile(const PlayerFileData& data) {
  PlayerBytes bytes;
  Out o(&bytes);
  std::string magic = data.magic;
  // Exactly four bytes go out: a shorter magic is padded with zeros, a longer one cut.
  magic.resize(4, '\0');
  o.Raw(magic);
  o.U32(data.reserved);
  o.Str(data.current);
  o.U32(uint32_t(data.players.size()));
  for (const PlayerRecord& p : data.players) {
    o.Str(p.name);
    o.U32(p.lastCourse[0]);
    o.U32(p.lastCourse[1]);
    o.U32(p.lastCharacter[0]);
    o.U32(p.lastCharacter[1]);
    Progression(o, p.progression);
  }
  o.U32(uint32_t(data.scores.size()));
  // One count serves both tables, whose entries alternate: arcade, then time trial.
  for (const auto& pair : data.scores) {
    Entry(o, pair.first);
    Entry(o, pair.second);
  }
  return bytes;
}

PlayerProgression FreshPlayerProgression(
    const std::vector<std::pair<std::string, std::string>>& courseKeys,
    const std::vector<std::string>& characters) {
  PlayerProgression p;
  for (const auto& keys : courseKeys) {
    PlayerCourse c;
    // The name comes from whichever key exists, cut at the first '(': "coast(r)" gives "coast".
    // Without a bracket, find returns npos and the whole key is kept.
    const std::string& any = keys.first.empty() ? keys.second : keys.first;
    c.name = any.substr(0, any.find('('));
    c.straight.key = keys.first;
    c.reverse.key = keys.second;
    p.courses.push_back(c);
  }
  if (!p.courses.empty()) {
    // States 0 and 1 are the Newcomer class in arcade and time trial; the other states keep their
    // default of 1, locked.
    p.courses[0].straight.states[0] = 2;
    p.courses[0].straight.states[1] = 2;
  }
  for (size_t i = 0; i < characters.size(); ++i) {
    const uint32_t state = i < 4 ? 2 : 1;
    p.characters.push_back({characters[i], state, state});
  }
  return p;
}

PlayerProgression FullPlayerProgression() {
  std::vector<std::pair<std::string, std::string>> keys;
  for (const char* c : kCourses) keys.emplace_back(c, std::string(c) + "(r)");
  return FreshPlayerProgression(keys, std::vector<std::string>(std::begin(kCharacters),
                                                               std::end(kCharacters)));
}

PlayerFileData SamplePlayerFile() {
  PlayerFileData d;
  d.current = "rival";
  PlayerRecord first{"player", {1, 0}, {2, 0}, FullPlayerProgression()};
  // Arcade Newcomer on the first course is completed, and its reverse direction opened, so the
  // sample holds all three state values.
  first.progression.courses[0].straight.states[0] = 3;
  first.progression.courses[0].reverse.states[0] = 2;
  PlayerRecord second{"rival", {0, 6}, {0, 3}, FullPlayerProgression()};
  d.players = {first, second};
  for (const char* c : kCourses) {
    // Each course gives its straight key and then its reverse one, and both tables get the same
    // key at the same index.
    for (const std::string& key : {std::string(c), std::string(c) + "(r)"}) {
      PlayerScoreEntry arcade{key, {}};
      PlayerScoreEntry trial{key, {}};
      if (key == "pacific") arcade.lists[0] = {{"player", 61.5f}, {"rival", 64.25f}};
      if (key == "coast(r)") trial.lists[0] = {{"rival", 90.0f}};
      d.scores.emplace_back(arcade, trial);
    }
  }
  return d;
}

}  // namespace datakit
