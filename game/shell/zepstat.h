// Player statistics: the named players with their last choices per game mode and their
// progression, the current player, and the high-score tables all players share; read from
// "players.bin" at application start and written back at application end.
#pragma once
#include <cstdint>

#include "engine/core/vxstream.h"
#include "game/shell/zegmprg.h"
#include "game/shell/zehscore.h"

constexpr uint32_t zePSTAT_CURRENT_NAME_SIZE = 28;  // 27 characters
constexpr uint32_t zePSTAT_NAME_SIZE = 12;          // 11 characters
constexpr uint32_t zePSTAT_COURSE_ITEMS = 30;       // last-course indices run 0..29
// The most players kept: a file with more is damaged, and no player is added past it (each
// player costs a progression block; a file of many tiny records would take minutes to read).
constexpr uint32_t zePSTAT_MAX_PLAYERS = 1000;
// A larger file is refused unread, as a damaged one is: a file of the most players holds
// well under 1 MB.
constexpr uint32_t zePSTAT_MAX_FILE_BYTES = 16u << 20;

struct ZePlayerStatistics {
  ZePlayerStatistics* next;
  ZePlayerStatistics* prev;
  char name[zePSTAT_NAME_SIZE];
  uint32_t lastCourse[2];     // arcade, time trial: item of the course selector
  uint32_t lastCharacter[2];  // arcade, time trial: item of the character selector
  ZeProgressionBlock progression;
};

// Start: the pools, the current name "player", the tables, then "players.bin". The module
// counts as opened when the file was read, was missing, or was damaged (then set aside as
// "players.bin.bad" and the game starts as without it); 0 when it cannot be opened or a
// player cannot be made, and nothing is written back then.
int ZePStatSystemOpen();
// End: when opened, "players.bin" is written; then everything is freed.
void ZePStatSystemClose();
// The same without writing the file: a start-up that failed later leaves it as it was.
void ZePStatSystemFree();
int ZePStatIsOpened();
// Course start-up and unload around every race.
int ZePStatSystemInitialize();
void ZePStatSystemUninitialize();

// Names compare exactly, the name cut to 11 characters as records store it.
ZePlayerStatistics* ZePStatFindPlayer(const char* name);
// A new record at the end of the list: last choices 0, a fresh progression; null when none
// can be allocated.
ZePlayerStatistics* ZePStatAddPlayer(const char* name);
// Finds or adds the player and makes it current (the current name keeps 27 characters).
int ZePStatSelectPlayer(const char* name);
ZePlayerStatistics* ZePStatGetCurrentPlayer();
ZePlayerStatistics* ZePStatGetFirstPlayer();
uint32_t ZePStatGetPlayerCount();
// Copies the current name (zePSTAT_CURRENT_NAME_SIZE bytes).
void ZePStatGetPlayerName(char* out);
ZeProgressionBlock* ZePStatGetProgression();
ZeHighScoreTable* ZePStatGetHighScores();
// Mode 0 arcade, 1 time trial; another mode does nothing (an out value stays as it was).
void ZePStatSetLastCourse(uint32_t mode, uint32_t index);
void ZePStatGetLastCourse(uint32_t mode, uint32_t* index);
void ZePStatSetLastCharacter(uint32_t mode, uint32_t index);
void ZePStatGetLastCharacter(uint32_t mode, uint32_t* index);

// The file by name in its folder (see zepstat.cpp for which folder). Read: 1 when read, or
// missing (player "player" added), or damaged (reported, set aside, the game as without a
// file); 0 when it cannot be opened or a player cannot be added. Write: the file is written
// beside as "<name>.new" and put in place in one step; the players are freed as they are
// written. 0 when it cannot be written or put in place (the old file is then left whole).
int ZePStatRead(const char* fileName);
int ZePStatWrite(const char* fileName);
// The same over a stream (the layout without the folder rules). Read answers 1, 0 when a
// player cannot be added, or -1 when the bytes are damaged, with the byte offset of the field
// that could not be read in *damagedAt.
int ZePStatReadStream(VxStream* stream, uint32_t* damagedAt);
int ZePStatWriteStream(VxStream* stream);
// Test hook: the next write stops after the new file is written, before it is put in place.
void ZePStatInjectReplaceFailure(int on);

// Field reads of the player file. Each refuses what the bytes left cannot hold (a word or
// float past the end, a string length or a count larger than the bytes left, a float that is
// not finite) and notes the offset of the first refused field. Strings are cut to size - 1
// characters; the rest of a long string is skipped.
int ZePStatReadWord(VxStream* stream, uint32_t* value);
int ZePStatReadFloat(VxStream* stream, float* value);
int ZePStatReadCount(VxStream* stream, uint32_t* count);
int ZePStatReadString(VxStream* stream, char* out, uint32_t size);
int ZePStatWriteWord(VxStream* stream, uint32_t value);
int ZePStatWriteFloat(VxStream* stream, float value);
int ZePStatWriteString(VxStream* stream, const char* text);
