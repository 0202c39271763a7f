// The player file "players.bin": the players with their last choices and progression blocks,
// then the two high-score tables. Little-endian words and floats; a string is a word of its
// length and its bytes. Written from the layout alone, so tests can also write what the game
// would never write (long strings, huge counts, files cut short).
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace datakit {

using PlayerBytes = std::vector<uint8_t>;

// One direction of a course record: its key and, when the key is not empty, six states
// (1 locked, 2 open, 3 completed) in the file's order: arcade Newcomer, time trial Newcomer,
// arcade Master, time trial Master, arcade Ace, time trial Ace.
struct PlayerDirection {
  std::string key;
  uint32_t states[6] = {1, 1, 1, 1, 1, 1};
};

struct PlayerCourse {
  std::string name;
  PlayerDirection straight;
  PlayerDirection reverse;
};

struct PlayerCharacter {
  std::string name;
  uint32_t arcade = 1;
  uint32_t trial = 1;
};

struct PlayerProgression {
  uint32_t arcadeCompleted = 0;
  uint32_t trialCompleted = 0;
  std::vector<PlayerCourse> courses;
  std::vector<PlayerCharacter> characters;
};

struct PlayerRecord {
  std::string name;
  uint32_t lastCourse[2] = {0, 0};     // arcade, time trial
  uint32_t lastCharacter[2] = {0, 0};  // arcade, time trial
  PlayerProgression progression;
};

struct PlayerTime {
  std::string name;
  float time = 0;
};

// One high-score entry: its key and its two time lists, written in the order given.
struct PlayerScoreEntry {
  std::string key;
  std::vector<PlayerTime> lists[2];
};

struct PlayerFileData {
  std::string magic = "KHKH";  // four bytes
  uint32_t reserved = 0;
  std::string current = "player";
  std::vector<PlayerRecord> players;
  // Entry i of the arcade table and entry i of the time-trial table.
  std::vector<std::pair<PlayerScoreEntry, PlayerScoreEntry>> scores;
};

PlayerBytes PlayerFile(const PlayerFileData& data);

// A fresh player's block over the courses (straight and reverse key each; an empty key for a
// missing direction) and the characters given in order: everything locked but the first
// course's straight Newcomer and the first four characters.
PlayerProgression FreshPlayerProgression(
    const std::vector<std::pair<std::string, std::string>>& courseKeys,
    const std::vector<std::string>& characters);

// The five courses in both directions and the eight characters, in the game's fixed order.
PlayerProgression FullPlayerProgression();

// A small file: two players ("player" and "rival", current "rival") on the full progression,
// and tables of the ten course directions with a few times.
PlayerFileData SamplePlayerFile();

}  // namespace datakit
