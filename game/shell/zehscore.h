// High-score tables: per game mode one entry per course direction of the course list, each
// with a list of the seven best race times. The race notes its time; leaving the course files
// the best noted time under the current player's name. Stored at the end of the player file.
#pragma once
#include <cstdint>

#include "engine/core/vxstream.h"

constexpr uint32_t zeHSCORE_KEY_SIZE = 80;   // 79 characters
constexpr uint32_t zeHSCORE_NAME_SIZE = 8;   // 7 characters
constexpr uint32_t zeHSCORE_LIST_MAX = 7;
constexpr float zeHSCORE_NO_TIME = 3.4e38f;

struct ZeHighScoreTime {
  ZeHighScoreTime* next;
  ZeHighScoreTime* prev;
  char name[zeHSCORE_NAME_SIZE];
  float time;  // seconds
};

// Ascending by time, at most zeHSCORE_LIST_MAX long.
struct ZeHighScoreList {
  uint32_t count;
  ZeHighScoreTime* first;
  ZeHighScoreTime* last;
};

// Only the first list receives times; the second is stored and read like the first.
struct ZeHighScoreEntry {
  char key[zeHSCORE_KEY_SIZE];
  ZeHighScoreList lists[2];
};

// Entry i of both arrays belongs to the i-th course direction of the course list.
struct ZeHighScoreTable {
  uint32_t count;
  ZeHighScoreEntry* arcade;
  ZeHighScoreEntry* trial;
};

int ZeHScoreSystemOpen();
void ZeHScoreSystemClose();

// One entry per course direction, keys from the course list, lists empty; 0 when an
// allocation fails.
int ZeHScoreCreateTables(ZeHighScoreTable* table);
void ZeHScoreFreeTables(ZeHighScoreTable* table);
// Empties every list (the times go back to the pool).
void ZeHScoreClearTables(ZeHighScoreTable* table);
// Mode 0 the arcade table, any other the time-trial table; keys compare ignoring case. Null
// for a key not in the table.
ZeHighScoreEntry* ZeHScoreFind(const char* key, uint32_t mode);
// Inserts after every time not greater than it; a full list takes a time only when it is
// strictly faster than its slowest, which then drops out. 1 when the time went in.
int ZeHScoreInsert(ZeHighScoreList* list, const char* name, float time);

// Race candidates: armed with "no time" at course start, the smaller time kept per kind
// (1 and 2), filed under the current player's name when the course is left.
int ZeHScoreArm();
int ZeHScoreNoteTime(uint32_t kind, float time);
int ZeHScoreUpdate();

// The tables' part of the player file. Entries are positional: stored entry i fills entry i
// whatever its key; entries beyond the table are read and dropped, and every time goes
// through ZeHScoreInsert. 0 when the file is damaged (see ZePStatReadWord).
int ZeHScoreReadTables(VxStream* stream, ZeHighScoreTable* table);
int ZeHScoreWriteTables(VxStream* stream, const ZeHighScoreTable* table);
