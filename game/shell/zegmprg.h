// Game progression: which course items and characters a player may race and how winning
// opens more of them. The fixed orders below also sort the game's course and character lists.
#pragma once
#include <cstdint>

#include "engine/core/vxstream.h"
#include "game/shell/zecourse.h"
#include "game/shell/zesetup.h"

constexpr int zeGMPRG_COURSE_COUNT = 10;
constexpr int zeGMPRG_CHARACTER_COUNT = 8;

// Position of a course key in the course order (0..9), 10 when absent; ignores case.
int ZeGmPrgCourseOrder(const char* courseKey);
// Position of a character name in the character order (0..7), 8 when absent; ignores case.
int ZeGmPrgCharacterOrder(const char* name);
// The character at a position of the character order, null outside 0..7.
const char* ZeGmPrgCharacterAt(int index);

enum : uint32_t { zePRG_LOCKED = 1, zePRG_OPEN = 2, zePRG_COMPLETED = 3 };
constexpr uint32_t zePRG_NAME_SIZE = 256;            // course names and keys: 255 characters
constexpr uint32_t zePRG_CHARACTER_NAME_SIZE = 64;   // 63 characters
constexpr uint32_t zePRG_DIFFICULTIES = 3;

// One direction of a course: its key ("" when the course has no such direction) and a state
// per difficulty (Newcomer, Master, Ace) in each mode.
struct ZeDirectionProgress {
  char key[zePRG_NAME_SIZE];
  uint32_t arcade[zePRG_DIFFICULTIES];
  uint32_t trial[zePRG_DIFFICULTIES];
};

struct ZeCourseProgress {
  ZeCourseProgress* next;
  ZeCourseProgress* prev;
  char name[zePRG_NAME_SIZE];  // the course folder's name
  ZeDirectionProgress directions[2];  // straight, reverse
};

struct ZeCharacterProgress {
  ZeCharacterProgress* next;
  ZeCharacterProgress* prev;
  char name[zePRG_CHARACTER_NAME_SIZE];
  uint32_t arcade;
  uint32_t trial;
};

// One per player, in creation order.
struct ZeProgressionBlock {
  uint32_t courseCount;
  ZeCourseProgress* firstCourse;
  ZeCourseProgress* lastCourse;
  uint32_t characterCount;
  ZeCharacterProgress* firstCharacter;
  ZeCharacterProgress* lastCharacter;
};

// What the course walk hands its callback. A course or direction the data folder lacks is a
// locked item with an empty key and folder and no description.
struct ZeCourseItem {
  uint32_t trialState;
  uint32_t arcadeState;
  uint32_t direction;  // 0 straight, 1 reverse
  char key[zePRG_NAME_SIZE];
  char name[zePRG_NAME_SIZE];
  char folder[zeFOLDER_SIZE];
  uint32_t difficulty;  // 0 Newcomer, 1 Master, 2 Ace
  const ZeCourseDescription* description;
};

struct ZeCharacterItem {
  uint32_t trialState;
  uint32_t arcadeState;
  char name[zePRG_CHARACTER_NAME_SIZE];
  char folder[zeFOLDER_SIZE];
};

// Callbacks answer 1 to stop the walk with 1, 3 to stop it with 0, anything else goes on.
using ZeGmPrgCourseItemCallback = int (*)(const ZeCourseItem* item, void* a1, void* a2);
using ZeGmPrgCharacterItemCallback = int (*)(const ZeCharacterItem* item, void* a1, void* a2);

// The pools; open clears both completed flags.
int ZeGmPrgSystemOpen();
void ZeGmPrgSystemClose();
// Both completed flags cleared (the game as without a player file).
void ZeGmPrgClearCompleted();
// Course start-up: new-progress and just-completed cleared. 1.
int ZeGmPrgCourseInitialize();
void ZeGmPrgCourseUninitialize();

// A fresh block from the course and character lists: every item locked but the first
// course's straight Newcomer and the first four characters. 0 when a pool is exhausted.
int ZeGmPrgInit(ZeProgressionBlock* block);
void ZeGmPrgReset(ZeProgressionBlock* block);
void ZeGmPrgFree(ZeProgressionBlock* block);
ZeCourseProgress* ZeGmPrgFindCourse(ZeProgressionBlock* block, const char* name);
ZeCharacterProgress* ZeGmPrgFindCharacter(ZeProgressionBlock* block, const char* name);

// Walks over the current player's block: six items per course of the fixed order (Newcomer
// straight, Newcomer reverse, Master straight, ...), then the characters in list order.
int ZeGmPrgForEachCourseItem(ZeGmPrgCourseItemCallback callback, void* a1, void* a2);
int ZeGmPrgForEachCharacterItem(ZeGmPrgCharacterItemCallback callback, void* a1, void* a2);

// The block's part of the player file. Reading sets the module's completed flags and merges
// the stored records into the block by name (records it lacks are dropped); 0 when the file
// is damaged.
int ZeGmPrgRead(VxStream* stream, ZeProgressionBlock* block);
int ZeGmPrgWrite(VxStream* stream, const ZeProgressionBlock* block);

// Race end: whether the race was won (arcade: first place; time trial: within the course's
// time limit in whole seconds; never when the race failed).
int ZeGmPrgRaceSucceeded();
// Completes the race's item and opens the next ones; 0 when this race was recorded already.
int ZeGmPrgRecordRace();
// Marks the mode completed when no open item is left. 1.
int ZeGmPrgCheckCompletion();
// The first open item of the current mode (walk order); 0 when none is left.
int ZeGmPrgFindOpenCourse(ZeCourseItem* item);
int ZeGmPrgMarkCompleted();
int ZeGmPrgIsJustCompleted();
int ZeGmPrgHasNewProgress();
void ZeGmPrgSetNewProgress(int on);
// What the results menu announces: 1 when the race just won opened the next course; the row
// (1..4) of the character it unlocked, else 0.
int ZeGmPrgOpenedNewCourse();
int ZeGmPrgUnlockedCharacter();
