/*
 * Keeps sorted lists of best times per mode and course direction, and files a race's times into
 * them. ZeHScoreArm resets two candidates, ZeHScoreNoteTime lowers them during the race, and
 * ZeHScoreUpdate inserts them once into the entry ZeHScoreFind returns. Loading goes through the
 * same insertion, so stored lists obey the same order and length. All list nodes come from one
 * pool: it must be open before times are inserted, and tables must be emptied before it is closed.
 */
#include "game/shell/zehscore.h"

#include <strings.h>

#include <cmath>
#include <cstring>

#include "engine/core/vxcommon.h"
#include "engine/core/vxmem.h"
#include "game/shell/zecourse.h"
#include "game/shell/zepstat.h"
#include "game/shell/zesetup.h"

namespace {

// Candidate 0 belongs to kind 1 and candidate 1 to kind 2. armed is set from ZeHScoreArm until the
// next update or system close.
struct HScore {
  VxMemManager* pool = nullptr;
  float candidates[2] = {zeHSCORE_NO_TIME, zeHSCORE_NO_TIME};
  int armed = 0;
} g;

// Copies at most size - 1 characters and always terminates: with size 8, "abcdefghij" becomes
// "abcdefg". Null text gives an empty string.
void CopyCut(char* out, uint32_t size, const char* text) {
  uint32_t n = 0;
  for (; text && n + 1 < size && text[n]; ++n) out[n] = text[n];
  out[n] = 0;
}

void EmptyList(ZeHighScoreList* list) {
  for (ZeHighScoreTime* t = list->first; t;) {
    // Read before the node goes back to the pool, as it may not be touched afterwards.
    ZeHighScoreTime* next = t->next;
    if (g.pool) VxMemManagerFree(g.pool, t);
    t = next;
  }
  *list = ZeHighScoreList{0, nullptr, nullptr};
}

// A missing neighbour means t is at an end, so the list's own first or last pointer is changed
// instead. The count is left to the caller.
void Unlink(ZeHighScoreList* list, ZeHighScoreTime* t) {
  (t->prev ? t->prev->next : list->first) = t->next;
  (t->next ? t->next->prev : list->last) = t->prev;
}

// Puts t before at (at the end for null).
void LinkBefore(ZeHighScoreList* list, ZeHighScoreTime* t, ZeHighScoreTime* at) {
  // The node's own links come first: the third statement reads t->prev, and the fourth overwrites
  // the at->prev that t->prev was taken from.
  t->next = at;
  t->prev = at ? at->prev : list->last;
  (t->prev ? t->prev->next : list->first) = t;
  (at ? at->prev : list->last) = t;
}

int CountDirection(ZeCourseDescription*, void* a, void*) {
  ++*static_cast<uint32_t*>(a);
  return 2;
}

struct KeyFill {
  ZeHighScoreTable* table;
  uint32_t at;
};

int FillKey(ZeCourseDescription* d, void* a, void*) {
  auto* f = static_cast<KeyFill*>(a);
  // Keeps the writes inside the arrays should this walk deliver more directions than the counting
  // walk did.
  if (f->at >= f->table->count) return 1;
  CopyCut(f->table->arcade[f->at].key, zeHSCORE_KEY_SIZE, d->key);
  CopyCut(f->table->trial[f->at].key, zeHSCORE_KEY_SIZE, d->key);
  ++f->at;
  return 2;
}

// One stored entry into entry (null: read and dropped).
int ReadEntry(VxStream* s, ZeHighScoreEntry* entry) {
  // The key is read only to move past it. With a null entry the times are still consumed, so the
  // stream stands at the next entry.
  char key[zeHSCORE_KEY_SIZE];
  if (!ZePStatReadString(s, key, sizeof key)) return 0;
  for (int l = 0; l < 2; ++l) {
    uint32_t count = 0;
    if (!ZePStatReadCount(s, &count)) return 0;
    for (uint32_t i = 0; i < count; ++i) {
      char name[zeHSCORE_NAME_SIZE];
      float time = 0;
      if (!ZePStatReadString(s, name, sizeof name) || !ZePStatReadFloat(s, &time)) return 0;
      if (entry) ZeHScoreInsert(&entry->lists[l], name, time);
    }
  }
  return 1;
}

// Writes the key, then for each list its count and the name and time pairs. ReadEntry relies on
// this order and on the count matching the nodes.
int WriteEntry(VxStream* s, const ZeHighScoreEntry& e) {
  if (!ZePStatWriteString(s, e.key)) return 0;
  for (const ZeHighScoreList& list : e.lists) {
    if (!ZePStatWriteWord(s, list.count)) return 0;
    for (const ZeHighScoreTime* t = list.first; t; t = t->next)
      if (!ZePStatWriteString(s, t->name) || !ZePStatWriteFloat(s, t->time)) return 0;
  }
  return 1;
}

}  // namespace

int ZeHScoreSystemOpen() {
  if (!g.pool) g.pool = VX_MEM_MANAGER_CREATE(sizeof(ZeHighScoreTime), 16, "high score entries");
  return g.pool ? 1 : 0;
}

void ZeHScoreSystemClose() {
  if (g.pool) VxMemManagerDestroy(g.pool);
  g.pool = nullptr;
  g.armed = 0;
}

// Overwrites the table without releasing it, so one already in use must go through
// ZeHScoreFreeTables first. An empty course list succeeds with an empty table.
int ZeHScoreCreateTables(ZeHighScoreTable* table) {
  if (!table) return 0;
  *table = ZeHighScoreTable{0, nullptr, nullptr};
  uint32_t count = 0;
  ZeCourseDescriptionForEach(CountDirection, &count, nullptr);
  if (count == 0) return 1;
  const uint32_t bytes = count * uint32_t(sizeof(ZeHighScoreEntry));
  table->arcade =
      static_cast<ZeHighScoreEntry*>(VX_MEM_ALLOCATE(bytes, "arcade mode high scores table"));
  table->trial =
      static_cast<ZeHighScoreEntry*>(VX_MEM_ALLOCATE(bytes, "trial mode high scores table"));
  if (!table->arcade || !table->trial) {
    VxErrorReport("High scores: the tables cannot be allocated");
    // The count is still 0 here, so freeing does not walk the lists of arrays that have not been
    // zeroed yet.
    ZeHScoreFreeTables(table);
    return 0;
  }
  std::memset(table->arcade, 0, bytes);
  std::memset(table->trial, 0, bytes);
  // Set only after the zeroing, which makes every list a valid empty one.
  table->count = count;
  KeyFill fill{table, 0};
  ZeCourseDescriptionForEach(FillKey, &fill, nullptr);
  return 1;
}

void ZeHScoreFreeTables(ZeHighScoreTable* table) {
  if (!table) return;
  // Must precede freeing the arrays, since they hold the only pointers to the pool's nodes.
  ZeHScoreClearTables(table);
  if (table->arcade) VxMemFree(table->arcade);
  if (table->trial) VxMemFree(table->trial);
  *table = ZeHighScoreTable{0, nullptr, nullptr};
}

void ZeHScoreClearTables(ZeHighScoreTable* table) {
  if (!table) return;
  for (uint32_t i = 0; i < table->count; ++i)
    for (int l = 0; l < 2; ++l) {
      if (table->arcade) EmptyList(&table->arcade[i].lists[l]);
      if (table->trial) EmptyList(&table->trial[i].lists[l]);
    }
}

ZeHighScoreEntry* ZeHScoreFind(const char* key, uint32_t mode) {
  ZeHighScoreTable* table = ZePStatGetHighScores();
  if (!key || !table) return nullptr;
  ZeHighScoreEntry* entries = mode == 0 ? table->arcade : table->trial;
  if (!entries) return nullptr;
  for (uint32_t i = 0; i < table->count; ++i)
    if (strcasecmp(entries[i].key, key) == 0) return &entries[i];
  return nullptr;
}

int ZeHScoreInsert(ZeHighScoreList* list, const char* name, float time) {
  if (!list || !g.pool) return 0;
  ZeHighScoreTime* at = list->first;
  while (at && !(at->time > time)) at = at->next;
  // Reaching the end of a full list means the time is no faster than the slowest one, so nothing
  // is allocated.
  if (!at && list->count >= zeHSCORE_LIST_MAX) return 0;
  auto* t = static_cast<ZeHighScoreTime*>(VxMemManagerAllocate(g.pool));
  if (!t) return 0;
  CopyCut(t->name, zeHSCORE_NAME_SIZE, name ? name : "");
  t->time = time;
  LinkBefore(list, t, at);
  ++list->count;
  // The list briefly holds eight. The new node cannot be the one dropped, because a full list only
  // gets here with a slower time behind it. Inserting 62 into 60, 62, 65 gives 60, 62, 62, 65, the
  // newer 62 second.
  if (list->count > zeHSCORE_LIST_MAX) {
    ZeHighScoreTime* slowest = list->last;
    Unlink(list, slowest);
    VxMemManagerFree(g.pool, slowest);
    list->count = zeHSCORE_LIST_MAX;
  }
  return 1;
}

int ZeHScoreArm() {
  g.candidates[0] = g.candidates[1] = zeHSCORE_NO_TIME;
  g.armed = 1;
  return 1;
}

// Kinds other than 1 and 2 are ignored. Noting 61.2, 59.8 and 60.5 for one kind leaves 59.8.
int ZeHScoreNoteTime(uint32_t kind, float time) {
  if (kind == 1 || kind == 2) {
    float& c = g.candidates[kind - 1];
    if (time <= c) c = time;
  }
  return 1;
}

int ZeHScoreUpdate() {
  if (!g.armed) return 1;
  // Cleared before anything is filed, so a second call for the same race adds nothing.
  g.armed = 0;
  char name[zeCOURSE_NAME_SIZE] = "";
  ZeCourseDescriptionGetName(name, sizeof name);
  char key[zeHSCORE_KEY_SIZE];
  CopyCut(key, sizeof key, name);
  // The suffix selects the reverse direction's entry. A name of up to 76 characters has room for
  // it: 76 + 3 and the terminator make 80.
  if (ZeCourseDescriptionIsReverse() && std::strlen(key) + 3 < sizeof key) std::strcat(key, "(r)");
  char player[zePSTAT_CURRENT_NAME_SIZE] = "";
  ZePStatGetPlayerName(player);
  // A course the tables do not know (added after they were built) files nothing.
  ZeHighScoreEntry* entry = ZeHScoreFind(key, ZeGameGetMode());
  if (!entry) return 1;
  // A candidate still at zeHSCORE_NO_TIME was never lowered, so that kind files nothing.
  for (int l = 0; l < 2; ++l)
    if (g.candidates[l] < zeHSCORE_NO_TIME) ZeHScoreInsert(&entry->lists[l], player, g.candidates[l]);
  return 1;
}

// Times are added to what the lists already hold, so a caller wanting only the stored ones clears
// the table first. After a failure the entries read so far stay filled.
int ZeHScoreReadTables(VxStream* stream, ZeHighScoreTable* table) {
  uint32_t count = 0;
  if (!ZePStatReadCount(stream, &count)) return 0;
  for (uint32_t i = 0; i < count; ++i) {
    // Surplus stored entries are still read in full, because the stream has to end up behind them.
    const bool kept = table && i < table->count;
    if (!ReadEntry(stream, kept ? &table->arcade[i] : nullptr) ||
        !ReadEntry(stream, kept ? &table->trial[i] : nullptr))
      return 0;
  }
  return 1;
}

int ZeHScoreWriteTables(VxStream* stream, const ZeHighScoreTable* table) {
  // A null table is written as a count of 0, which reads back as no entries.
  const uint32_t count = table ? table->count : 0;
  if (!ZePStatWriteWord(stream, count)) return 0;
  for (uint32_t i = 0; i < count; ++i)
    if (!WriteEntry(stream, table->arcade[i]) || !WriteEntry(stream, table->trial[i])) return 0;
  return 1;
}
