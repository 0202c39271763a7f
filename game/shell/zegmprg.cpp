/*
 * Tracks which courses and characters are locked, open or completed in both game modes, and moves
 * that state on after a won race. The states sit in a progression block of linked lists whose
 * nodes come from two pools kept here, so the pools must be open before a block is built. Building
 * a block locks its items and opens the first ones; reading a saved one overlays its states on
 * those records. After a race the win is recorded first, and then the course walk looks for an
 * item still open. The two completion flags belong to this module, not to a block.
 */
#include "game/shell/zegmprg.h"

#include <strings.h>

#include <cstring>

#include "engine/core/vxmem.h"
#include "game/shell/zecoursekey.h"
#include "game/shell/zegamectl.h"
#include "game/shell/zepstat.h"

namespace {

const char* const kCharacters[zeGMPRG_CHARACTER_COUNT] = {
    "nessa", "gavrilo", "lysa", "dorin", "selvia", "brenik", "tal", "halvor"};

}  // namespace

// The course order is the course-key table's.
int ZeGmPrgCourseOrder(const char* courseKey) {
  if (courseKey) {
    for (int i = 0; i < zeGMPRG_COURSE_COUNT; ++i) {
      if (strcasecmp(ZeCourseKeyAt(i), courseKey) == 0) return i;
    }
  }
  // An unknown or null key gives the count, one past the last position, so a caller's range test
  // rejects it.
  return zeGMPRG_COURSE_COUNT;
}

int ZeGmPrgCharacterOrder(const char* name) {
  if (name) {
    for (int i = 0; i < zeGMPRG_CHARACTER_COUNT; ++i) {
      if (strcasecmp(kCharacters[i], name) == 0) return i;
    }
  }
  return zeGMPRG_CHARACTER_COUNT;
}

const char* ZeGmPrgCharacterAt(int index) {
  return index >= 0 && index < zeGMPRG_CHARACTER_COUNT ? kCharacters[index] : nullptr;
}

namespace {

// Character unlocks: winning the course key at the difficulty opens the character at
// position 4 + row of the character order (row from 0 here).
struct Unlock {
  const char* key;
  uint32_t difficulty;
};
// The row number is used as data: row 1, subway(r), opens character position 5, brenik, and makes
// ZeGmPrgUnlockedCharacter answer 2. Reordering rows changes who is opened.
constexpr Unlock kUnlocks[] = {
    {"coast(r)", zeDIFFICULTY_MASTER},
    {"subway(r)", zeDIFFICULTY_MASTER},
    {"fjords(r)", zeDIFFICULTY_MASTER},
    {"seaport(r)", zeDIFFICULTY_MASTER},
};

// completed is indexed by game mode. newProgress also guards against recording one race's win
// twice.
struct GmPrg {
  VxMemManager* courses = nullptr;
  VxMemManager* characters = nullptr;
  uint32_t completed[2] = {0, 0};  // arcade, time trial: for the whole game
  int justCompleted = 0;
  int newProgress = 0;
  int courseInitialised = 0;
} g;

// size must be at least 1, because the ending zero is written in any case. Null text gives an
// empty string; with size 4, "coast" becomes "coa".
void CopyCut(char* out, uint32_t size, const char* text) {
  uint32_t n = 0;
  for (; text && n + 1 < size && text[n]; ++n) out[n] = text[n];
  out[n] = 0;
}

uint32_t* States(ZeDirectionProgress* d, uint32_t mode) {
  return mode == GAMEMODE_ARCADE ? d->arcade : d->trial;
}

void SetAll(ZeDirectionProgress* d, uint32_t state) {
  for (uint32_t i = 0; i < zePRG_DIFFICULTIES; ++i) d->arcade[i] = d->trial[i] = state;
}

// Opens a target in one mode; a completed one stays completed.
void Open(uint32_t* state) {
  if (*state != zePRG_COMPLETED) *state = zePRG_OPEN;
}

// Writes the open state without looking at the old one, so it belongs right after everything was
// locked; on a played block it would undo completed items. First means first in the block's list
// order.
void OpenFirstItems(ZeProgressionBlock* b) {
  if (b->firstCourse) {
    b->firstCourse->directions[0].arcade[0] = zePRG_OPEN;
    b->firstCourse->directions[0].trial[0] = zePRG_OPEN;
  }
  uint32_t n = 0;
  for (ZeCharacterProgress* c = b->firstCharacter; c && n < 4; c = c->next, ++n)
    c->arcade = c->trial = zePRG_OPEN;
}

// The forward and reverse descriptions of one name share a record. A direction without a
// description keeps the empty key from the memset, which marks it as absent. Records are appended,
// so the list keeps the order in which the descriptions came.
int AddCourseDirection(ZeCourseDescription* d, void* a, void*) {
  auto* b = static_cast<ZeProgressionBlock*>(a);
  ZeCourseProgress* c = ZeGmPrgFindCourse(b, d->name);
  if (!c) {
    c = static_cast<ZeCourseProgress*>(VxMemManagerAllocate(g.courses));
    if (!c) return 3;
    std::memset(c, 0, sizeof *c);
    CopyCut(c->name, sizeof c->name, d->name);
    c->prev = b->lastCourse;
    (b->lastCourse ? b->lastCourse->next : b->firstCourse) = c;
    b->lastCourse = c;
    ++b->courseCount;
  }
  ZeDirectionProgress* dir = &c->directions[d->reverse ? 1 : 0];
  CopyCut(dir->key, sizeof dir->key, d->key);
  SetAll(dir, zePRG_LOCKED);
  return 2;
}

int AddCharacter(ZeCharacterDescription* d, void* a, void*) {
  auto* b = static_cast<ZeProgressionBlock*>(a);
  auto* c = static_cast<ZeCharacterProgress*>(VxMemManagerAllocate(g.characters));
  if (!c) return 3;
  std::memset(c, 0, sizeof *c);
  CopyCut(c->name, sizeof c->name, d->name);
  c->arcade = c->trial = zePRG_LOCKED;
  c->prev = b->lastCharacter;
  (b->lastCharacter ? b->lastCharacter->next : b->firstCharacter) = c;
  b->lastCharacter = c;
  ++b->characterCount;
  return 2;
}

// A stored direction merged into direction `reverse` of course c (null: read and dropped).
// States are stored in the order arcade Newcomer, time trial Newcomer, arcade Master, ... The
// key stays the block's, made from the course found now: a file written before the direction
// was there (stored key "") or when its folder had another case keeps neither from showing.
// A direction missing now takes the stored states when the stored key is its own, so that
// they are written back; a key of another direction is dropped with its states.
int ReadDirection(VxStream* s, ZeCourseProgress* c, uint32_t reverse) {
  char key[zePRG_NAME_SIZE];
  if (!ZePStatReadString(s, key, sizeof key)) return 0;
  // An absent direction is written as its empty key alone, so no states follow.
  if (!key[0]) return 1;
  // Read before the checks below, so that a dropped direction still leaves the stream at the next
  // record.
  uint32_t states[2 * zePRG_DIFFICULTIES];
  for (uint32_t& v : states)
    if (!ZePStatReadWord(s, &v)) return 0;
  ZeDirectionProgress* d = c ? &c->directions[reverse] : nullptr;
  if (d) {
    char own[zePRG_NAME_SIZE];
    ZeCourseKeyMake(c->name, int(reverse), own, sizeof own);
    if (strcasecmp(key, own) != 0) return 1;
    if (!d->key[0]) CopyCut(d->key, sizeof d->key, key);
  }
  if (d)
    for (uint32_t i = 0; i < zePRG_DIFFICULTIES; ++i) {
      // For i = 1, states[2] is the arcade state and states[3] the time trial one.
      d->arcade[i] = states[2 * i];
      d->trial[i] = states[2 * i + 1];
    }
  return 1;
}

int WriteDirection(VxStream* s, const ZeDirectionProgress& d) {
  if (!ZePStatWriteString(s, d.key)) return 0;
  if (!d.key[0]) return 1;
  for (uint32_t i = 0; i < zePRG_DIFFICULTIES; ++i)
    if (!ZePStatWriteWord(s, d.arcade[i]) || !ZePStatWriteWord(s, d.trial[i])) return 0;
  return 1;
}

// The selected course's key: its name, with "(r)" when reversed.
void SelectedKey(char* key, uint32_t size, char* name, uint32_t nameSize) {
  // The name is handed back as well, since block records are found by the bare name and unlock
  // rows by the key.
  ZeCourseDescriptionGetName(name, nameSize);
  ZeCourseKeyMake(name, ZeCourseDescriptionIsReverse() ? 1 : 0, key, size);
}

// The unlock row for that key and difficulty, or null.
const Unlock* FindUnlock(const char* key, uint32_t difficulty) {
  for (const Unlock& u : kUnlocks)
    if (u.difficulty == difficulty && strcasecmp(u.key, key) == 0) return &u;
  return nullptr;
}

// One item of the course walk; a missing record or direction, or a key no description has,
// gives the locked placeholder.
void MakeItem(ZeCourseItem* item, const char* course, ZeCourseProgress* c, uint32_t direction,
              uint32_t difficulty) {
  std::memset(item, 0, sizeof *item);
  item->direction = direction;
  item->difficulty = difficulty;
  item->arcadeState = item->trialState = zePRG_LOCKED;
  CopyCut(item->name, sizeof item->name, c ? c->name : course);
  ZeDirectionProgress* d = c ? &c->directions[direction] : nullptr;
  // A direction whose description is gone shows as locked whatever its states are, and those stay
  // untouched in the block.
  const ZeCourseDescription* desc = d && d->key[0] ? ZeCourseDescriptionFind(d->key) : nullptr;
  if (!desc) return;
  item->description = desc;
  item->arcadeState = d->arcade[difficulty];
  item->trialState = d->trial[difficulty];
  CopyCut(item->key, sizeof item->key, d->key);
  CopyCut(item->folder, sizeof item->folder, desc->folder);
}

struct OpenSearch {
  ZeCourseItem* out;
  bool found;
};

// Answers 2 to go on and 1 to stop at the first item open in the current mode. The item is copied
// because the walk reuses one buffer.
int FirstOpen(const ZeCourseItem* item, void* a, void*) {
  const uint32_t state = ZeGameGetMode() == GAMEMODE_ARCADE ? item->arcadeState : item->trialState;
  if (state != zePRG_OPEN) return 2;
  auto* search = static_cast<OpenSearch*>(a);
  if (search->out) *search->out = *item;
  search->found = true;
  return 1;
}

}  // namespace

// A repeated call keeps the pools but clears the completion flags. If one pool fails, the close
// call gives back the other.
int ZeGmPrgSystemOpen() {
  if (!g.courses)
    g.courses = VX_MEM_MANAGER_CREATE(sizeof(ZeCourseProgress), 4, "game progression pairs");
  if (!g.characters)
    g.characters =
        VX_MEM_MANAGER_CREATE(sizeof(ZeCharacterProgress), 8, "game progression character data");
  ZeGmPrgClearCompleted();
  if (g.courses && g.characters) return 1;
  ZeGmPrgSystemClose();
  return 0;
}

void ZeGmPrgSystemClose() {
  if (g.courses) VxMemManagerDestroy(g.courses);
  if (g.characters) VxMemManagerDestroy(g.characters);
  g.courses = nullptr;
  g.characters = nullptr;
  g.courseInitialised = 0;
}

void ZeGmPrgClearCompleted() { g.completed[0] = g.completed[1] = 0; }

// Needed between races unless ZeGmPrgSetNewProgress clears the flag: with newProgress left at 1,
// ZeGmPrgRecordRace returns 0 and records nothing.
int ZeGmPrgCourseInitialize() {
  g.newProgress = 0;
  g.justCompleted = 0;
  g.courseInitialised = 1;
  return 1;
}

void ZeGmPrgCourseUninitialize() { g.courseInitialised = 0; }

// Overwrites the block without freeing it, so one already in use must go through ZeGmPrgFree
// first. A failure can leave part of the lists in the block, which ZeGmPrgFree can return.
int ZeGmPrgInit(ZeProgressionBlock* block) {
  if (!block || !g.courses || !g.characters) return 0;
  *block = ZeProgressionBlock{};
  if (!ZeCourseDescriptionForEach(AddCourseDirection, block, nullptr) ||
      !ZeCharacterDescriptionForEach(AddCharacter, block, nullptr))
    return 0;
  OpenFirstItems(block);
  return 1;
}

// Keeps the records and their keys; the module's completion flags are not touched.
void ZeGmPrgReset(ZeProgressionBlock* block) {
  if (!block) return;
  for (ZeCourseProgress* c = block->firstCourse; c; c = c->next)
    for (ZeDirectionProgress& d : c->directions) SetAll(&d, zePRG_LOCKED);
  for (ZeCharacterProgress* c = block->firstCharacter; c; c = c->next)
    c->arcade = c->trial = zePRG_LOCKED;
  OpenFirstItems(block);
}

// The pools must still be open for the nodes to be given back. The block ends empty, so a second
// call finds nothing to free.
void ZeGmPrgFree(ZeProgressionBlock* block) {
  if (!block) return;
  for (ZeCourseProgress* c = block->firstCourse; c;) {
    ZeCourseProgress* next = c->next;
    if (g.courses) VxMemManagerFree(g.courses, c);
    c = next;
  }
  for (ZeCharacterProgress* c = block->firstCharacter; c;) {
    ZeCharacterProgress* next = c->next;
    if (g.characters) VxMemManagerFree(g.characters, c);
    c = next;
  }
  *block = ZeProgressionBlock{};
}

ZeCourseProgress* ZeGmPrgFindCourse(ZeProgressionBlock* block, const char* name) {
  if (!block || !name) return nullptr;
  for (ZeCourseProgress* c = block->firstCourse; c; c = c->next)
    if (strcasecmp(c->name, name) == 0) return c;
  return nullptr;
}

ZeCharacterProgress* ZeGmPrgFindCharacter(ZeProgressionBlock* block, const char* name) {
  if (!block || !name) return nullptr;
  for (ZeCharacterProgress* c = block->firstCharacter; c; c = c->next)
    if (strcasecmp(c->name, name) == 0) return c;
  return nullptr;
}

int ZeGmPrgForEachCourseItem(ZeGmPrgCourseItemCallback callback, void* a1, void* a2) {
  if (!callback) return 0;
  ZeProgressionBlock* block = ZePStatGetProgression();
  ZeCourseItem item;
  // Keys lie in pairs, so a step of 2 lands on a course's forward key, which is also its bare
  // name. A course without a record is visited too, as locked items.
  for (uint32_t k = 0; k < uint32_t(zeGMPRG_COURSE_COUNT); k += 2) {
    const char* course = ZeCourseKeyAt(int(k));
    ZeCourseProgress* c = ZeGmPrgFindCourse(block, course);
    // Within a course both directions of one difficulty come before the next difficulty; this
    // order decides which open course ZeGmPrgFindOpenCourse returns.
    for (uint32_t d = 0; d < zePRG_DIFFICULTIES; ++d)
      for (uint32_t direction = 0; direction < 2; ++direction) {
        MakeItem(&item, course, c, direction, d);
        const int r = callback(&item, a1, a2);
        if (r == 1) return 1;
        if (r == 3) return 0;
      }
  }
  return 1;
}

int ZeGmPrgForEachCharacterItem(ZeGmPrgCharacterItemCallback callback, void* a1, void* a2) {
  if (!callback) return 0;
  ZeProgressionBlock* block = ZePStatGetProgression();
  if (!block) return 1;
  ZeCharacterItem item;
  for (ZeCharacterProgress* c = block->firstCharacter; c; c = c->next) {
    std::memset(&item, 0, sizeof item);
    item.arcadeState = c->arcade;
    item.trialState = c->trial;
    CopyCut(item.name, sizeof item.name, c->name);
    if (const ZeCharacterDescription* d = ZeCharacterDescriptionFind(c->name))
      CopyCut(item.folder, sizeof item.folder, d->folder);
    const int r = callback(&item, a1, a2);
    if (r == 1) return 1;
    if (r == 3) return 0;
  }
  return 1;
}

// Overlays stored states on a block that ZeGmPrgInit has built and adds no records. A read that
// fails midway returns 0 but keeps the changes made so far.
int ZeGmPrgRead(VxStream* s, ZeProgressionBlock* block) {
  uint32_t arcade = 0, trial = 0, count = 0;
  if (!ZePStatReadWord(s, &arcade) || !ZePStatReadWord(s, &trial)) return 0;
  // The flags are the game's, not the player's: the last block read wins.
  g.completed[0] = arcade;
  g.completed[1] = trial;
  if (!ZePStatReadCount(s, &count)) return 0;
  for (uint32_t i = 0; i < count; ++i) {
    char name[zePRG_NAME_SIZE];
    if (!ZePStatReadString(s, name, sizeof name)) return 0;
    // A course the block lacks gives null, and its two directions are still read to keep the
    // stream in step.
    ZeCourseProgress* c = ZeGmPrgFindCourse(block, name);
    if (!ReadDirection(s, c, 0) || !ReadDirection(s, c, 1))
      return 0;
  }
  if (!ZePStatReadCount(s, &count)) return 0;
  for (uint32_t i = 0; i < count; ++i) {
    char name[zePRG_CHARACTER_NAME_SIZE];
    uint32_t a = 0, t = 0;
    if (!ZePStatReadString(s, name, sizeof name) || !ZePStatReadWord(s, &a) ||
        !ZePStatReadWord(s, &t))
      return 0;
    if (ZeCharacterProgress* c = ZeGmPrgFindCharacter(block, name)) {
      c->arcade = a;
      c->trial = t;
    }
  }
  return 1;
}

// The reader loops by the counts written here, so they must equal the list lengths; the two add
// callbacks see to that by counting each node they append.
int ZeGmPrgWrite(VxStream* s, const ZeProgressionBlock* block) {
  if (!block) return 0;
  if (!ZePStatWriteWord(s, g.completed[0]) || !ZePStatWriteWord(s, g.completed[1]) ||
      !ZePStatWriteWord(s, block->courseCount))
    return 0;
  for (const ZeCourseProgress* c = block->firstCourse; c; c = c->next)
    if (!ZePStatWriteString(s, c->name) || !WriteDirection(s, c->directions[0]) ||
        !WriteDirection(s, c->directions[1]))
      return 0;
  if (!ZePStatWriteWord(s, block->characterCount)) return 0;
  for (const ZeCharacterProgress* c = block->firstCharacter; c; c = c->next)
    if (!ZePStatWriteString(s, c->name) || !ZePStatWriteWord(s, c->arcade) ||
        !ZePStatWriteWord(s, c->trial))
      return 0;
  return 1;
}

// Ask after the finish has stored the result and place: place is 0 until then, which would pass as
// a win in arcade. Time trial compares whole seconds, so with a limit of 60 a race of 60.9 s
// passes and one of 61.0 s does not.
int ZeGmPrgRaceSucceeded() {
  if (ZeGCObjGetResult() == 2) return 0;
  if (ZeGameGetMode() == GAMEMODE_ARCADE) return ZeGCObjGetPlace() < 2 ? 1 : 0;
  return ZeGCObjGetRaceSeconds() <= ZeCourseDescriptionGetTimeLimit() ? 1 : 0;
}

int ZeGmPrgRecordRace() {
  if (g.newProgress) return 0;
  g.newProgress = 0;
  if (!ZeGmPrgRaceSucceeded()) return 1;
  char name[zeCOURSE_NAME_SIZE], key[zePRG_NAME_SIZE];
  SelectedKey(key, sizeof key, name, sizeof name);
  const uint32_t reverse = ZeCourseDescriptionIsReverse() ? 1 : 0;
  const uint32_t mode = ZeGameGetMode();
  const uint32_t d = ZeGameGetDifficulty();
  // Both values choose array entries below, so out of range ones leave the progression as it is.
  if (mode > GAMEMODE_TIMETRIAL || d >= zePRG_DIFFICULTIES) return 1;
  ZeProgressionBlock* block = ZePStatGetProgression();
  ZeCourseProgress* c = ZeGmPrgFindCourse(block, name);
  if (!c) return 1;
  uint32_t* raced = States(&c->directions[reverse], mode);
  // Winning a completed item again opens nothing and leaves newProgress at 0.
  if (raced[d] == zePRG_COMPLETED) return 1;
  raced[d] = zePRG_COMPLETED;
  // Within the raced mode, forward opens reverse at the same difficulty. Reverse Newcomer opens
  // forward Master and the next course's forward Newcomer, reverse Master opens forward Ace, and
  // reverse Ace opens no further course.
  if (!reverse) {
    Open(&States(&c->directions[1], mode)[d]);
  } else if (d == zeDIFFICULTY_NEWCOMER) {
    Open(&States(&c->directions[0], mode)[zeDIFFICULTY_MASTER]);
    // The next course is two keys on; the last course has none and stays as it is.
    const uint32_t at = ZeGmPrgCourseOrder(c->name);
    // The course at position 0 leads to the key at 2. An unknown name fails the range test as
    // well, because its position is the count itself.
    ZeCourseProgress* next = at + 2 < uint32_t(zeGMPRG_COURSE_COUNT)
                                 ? ZeGmPrgFindCourse(block, ZeCourseKeyAt(int(at + 2)))
                                 : nullptr;
    if (next) Open(&States(&next->directions[0], mode)[zeDIFFICULTY_NEWCOMER]);
  } else if (d == zeDIFFICULTY_MASTER) {
    Open(&States(&c->directions[0], mode)[zeDIFFICULTY_ACE]);
  }
  g.newProgress = 1;
  // The character opens in the raced mode alone. Rows 0 to 3 give positions 4 to 7, the last of
  // the eight names, so a fifth row would need a ninth name.
  if (const Unlock* u = FindUnlock(key, d))
    if (ZeCharacterProgress* ch =
            ZeGmPrgFindCharacter(block, ZeGmPrgCharacterAt(4 + int(u - kUnlocks))))
      (mode == GAMEMODE_ARCADE ? ch->arcade : ch->trial) = zePRG_OPEN;
  return 1;
}

int ZeGmPrgCheckCompletion() {
  ZeCourseItem item;
  // Locked items do not hold completion back: the mode is done once no item of it is open.
  if (!ZeGmPrgFindOpenCourse(&item)) ZeGmPrgMarkCompleted();
  return 1;
}

int ZeGmPrgFindOpenCourse(ZeCourseItem* item) {
  OpenSearch search{item, false};
  ZeGmPrgForEachCourseItem(FirstOpen, &search, nullptr);
  return search.found ? 1 : 0;
}

int ZeGmPrgMarkCompleted() {
  const uint32_t mode = ZeGameGetMode();
  if (mode > GAMEMODE_TIMETRIAL) return 0;
  // Set on the change from 0 to 1, so a mode loaded as completed does not report it again.
  if (!g.completed[mode]) g.justCompleted = 1;
  g.completed[mode] = 1;
  return 1;
}

int ZeGmPrgIsJustCompleted() { return g.justCompleted; }
int ZeGmPrgHasNewProgress() { return g.newProgress; }
void ZeGmPrgSetNewProgress(int on) { g.newProgress = on ? 1 : 0; }

// Judges by the selected course alone, without asking whether the race was won. It mirrors the
// reverse Newcomer step of ZeGmPrgRecordRace, but names the course without a successor, so a
// change in the course order concerns both.
int ZeGmPrgOpenedNewCourse() {
  char name[zeCOURSE_NAME_SIZE];
  ZeCourseDescriptionGetName(name, sizeof name);
  return ZeCourseDescriptionIsReverse() && ZeGameGetDifficulty() == zeDIFFICULTY_NEWCOMER &&
                 strcasecmp(name, "seaport") != 0
             ? 1
             : 0;
}

// Gives the unlock row counted from 1, or 0 for none: fjords(r) at Master gives 3, which stands
// for position 6, tal. It does not check that the race was won or that the character was locked
// before.
int ZeGmPrgUnlockedCharacter() {
  char name[zeCOURSE_NAME_SIZE], key[zePRG_NAME_SIZE];
  SelectedKey(key, sizeof key, name, sizeof name);
  const Unlock* u = FindUnlock(key, ZeGameGetDifficulty());
  return u ? int(u - kUnlocks) + 1 : 0;
}
