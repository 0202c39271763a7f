/*
 * Finds the courses and characters on disk and keeps what the player selected. Opening a
 * description system scans its data folder and puts a record for each usable entry into a sorted
 * list held in a memory pool; the menus' choice lives apart from these lists, in the game set-up.
 * ZeCourseDescriptionInitialize then prepares the laps and time limit of the selected course, and
 * ZeCourseDescriptionRelease undoes the laps. ZeChVarBuild derives from the character list the
 * characters left over for others, so it needs that list and the selection first.
 */
#include "game/shell/zecourse.h"

#include <strings.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "engine/core/vxcommon.h"
#include "engine/core/vxfile.h"
#include "engine/core/vxmem.h"
#include "engine/core/vxstring.h"
#include "engine/core/vxtable.h"
#include "game/shell/zecoursekey.h"
#include "game/shell/zegmprg.h"
#include "game/shell/zemain.h"

namespace {

constexpr int32_t kFolderAttribute = 16;

// Holds its own copies of name and folder, not pointers into the character list.
struct ZeCharacterVariant {
  ZeCharacterVariant* next;
  uint32_t index;  // from 1
  char name[zeCHARACTER_NAME_SIZE];
  char folder[zeFOLDER_SIZE];
};

// The records belong to the pool and vanish when it is destroyed, so closing just resets the
// pointers. initialised is not about the list: it tells that the selected course's laps are ready
// to be released.
struct {
  VxMemManager* pool;
  ZeCourseDescription* first;
  ZeCourseDescription* last;
  uint32_t count;
  int initialised;
} g_courses;

struct {
  VxMemManager* pool;
  ZeCharacterDescription* first;
  ZeCharacterDescription* last;
  uint32_t count;
  int opened;
} g_characters;

// The pool lasts from system open to close; built marks a list inside it, which can be freed and
// made again many times.
struct {
  VxMemManager* pool;
  ZeCharacterVariant* first;
  uint32_t count;
  int built;
} g_variants;

ZeSelectedCourse& Selected() { return ZeGameGetSetup()->course; }
ZeSelectedCharacter& SelectedCharacter() { return ZeGameGetSetup()->character; }

void Upper(char* text) {
  // The cast matters for letters above 127: a negative char would be outside the range toupper
  // accepts.
  for (; *text; ++text) *text = char(toupper(static_cast<unsigned char>(*text)));
}

int CopyOut(const char* from, char* out, uint32_t size) {
  if (!out || size == 0) return 0;
  // Answers 1 only when the text fits with its terminator. "PACIFIC" has 7 letters, so a size of 8
  // succeeds and a size of 7 gives 0.
  return VxStringCopyN(out, from, size) && strlen(from) < size;
}

// A new record goes before the first with a greater key: equal keys keep scan order.
template <typename R>
void InsertSorted(R*& first, R*& last, R* r) {
  // With keys 10, 20, 30 in the list, a new 20 passes the old 20 and stops at 30. If nothing
  // greater is found, at is null and the record is appended after last.
  R* at = first;
  while (at && at->sortKey <= r->sortKey) at = at->next;
  r->next = at;
  r->prev = at ? at->prev : last;
  // Without a neighbour on one side the list's own end pointer is set instead; in an empty list
  // both are, and the record becomes first and last.
  if (r->prev)
    r->prev->next = r;
  else
    first = r;
  if (at)
    at->prev = r;
  else
    last = r;
}

bool IsFolder(const char* path) {
  int32_t a = VxFileGetAttributes(path);
  // -1 means that there is no such entry. It has to be tested first, because all its bits are set
  // and the folder bit would seem to be there.
  return a != -1 && (a & kFolderAttribute);
}

// The entry's last name up to its first ".".
std::string EntryName(const char* path) {
  // "DATA\LEVELS\PACIFIC.X" gives "PACIFIC". A name that begins with a dot, such as "." or "..",
  // gives "", which both scans skip.
  const char* slash = strrchr(path, '\\');
  std::string name = slash ? slash + 1 : path;
  size_t dot = name.find('.');
  return dot == std::string::npos ? name : name.substr(0, dot);
}

// True when folder holds a file (not a folder) of the name.
bool HoldsFile(const std::string& folder, const std::string& file) {
  const std::string path = folder + "\\" + file;
  int32_t a = VxFileGetAttributes(path.c_str());
  return a != -1 && !(a & kFolderAttribute);
}

// 1 when the record was added, 0 when it could not be allocated.
int AddCourse(const std::string& name, const char* path, uint32_t reverse) {
  auto* r = static_cast<ZeCourseDescription*>(VxMemManagerAllocate(g_courses.pool));
  if (!r) {
    VxErrorReport("Course '%s' cannot be described: out of memory, the course scan ends",
                  name.c_str());
    return 0;
  }
  // Clears the links and the tails of the text fields before they are filled.
  memset(r, 0, sizeof *r);
  r->reverse = reverse;
  VxStringCopyN(r->name, name.c_str(), sizeof r->name);
  // The key must be made before the sort key, since the order is looked up by it.
  ZeCourseKeyMake(r->name, int(reverse), r->key, sizeof r->key);
  VxStringCopyN(r->folder, path, sizeof r->folder);
  r->sortKey = ZeGmPrgCourseOrder(r->key);
  InsertSorted(g_courses.first, g_courses.last, r);
  ++g_courses.count;
  return 1;
}

// Called for each entry of the levels folder. 1 lets the walk go on, also past unusable entries,
// so that one bad folder does not hide the rest; 0 ends it.
int ScanCourse(const char* path, void* stopped, void*) {
  if (!IsFolder(path)) return 1;
  const std::string name = EntryName(path);
  if (name.empty()) return 1;
  // The path length is compared with >= because the field also needs room for the terminator.
  if (name.size() > zeCOURSE_NAME_MAX || strlen(path) >= zeFOLDER_SIZE) {
    VxErrorReport("Course folder '%s' is skipped: its name is longer than %u characters or "
                  "its path than %u",
                  path, zeCOURSE_NAME_MAX, zeFOLDER_SIZE - 1);
    return 1;
  }
  const char* directions[2] = {"\\STRAIGHT\\COM", "\\REVERSE\\COM"};
  for (uint32_t reverse = 0; reverse < 2; ++reverse) {
    // Each direction stands on its own, so a folder can give no, one or two records. For PACIFIC
    // the straight one needs STRAIGHT\COM\PACIFIC.ob inside the course folder.
    if (!HoldsFile(path + std::string(directions[reverse]), name + ".ob")) continue;
    if (!AddCourse(name, path, reverse)) {
      *static_cast<int*>(stopped) = 1;
      return 0;
    }
  }
  return 1;
}

int ScanCharacter(const char* path, void* stopped, void*) {
  if (!IsFolder(path)) return 1;
  const std::string name = EntryName(path);
  if (name.empty()) return 1;
  if (name.size() > zeCHARACTER_NAME_MAX || strlen(path) >= zeFOLDER_SIZE) {
    VxErrorReport("Character folder '%s' is skipped: its name is longer than %u characters or "
                  "its path than %u",
                  path, zeCHARACTER_NAME_MAX, zeFOLDER_SIZE - 1);
    return 1;
  }
  // A folder without this file is passed over silently, as it is no character.
  if (!HoldsFile(path + std::string("\\COM"), name + ".ob")) return 1;
  auto* r = static_cast<ZeCharacterDescription*>(VxMemManagerAllocate(g_characters.pool));
  if (!r) {
    VxErrorReport("Character '%s' cannot be described: out of memory, the character scan ends",
                  name.c_str());
    *static_cast<int*>(stopped) = 1;
    return 0;
  }
  memset(r, 0, sizeof *r);
  VxStringCopyN(r->name, name.c_str(), sizeof r->name);
  VxStringCopyN(r->folder, path, sizeof r->folder);
  // Characters have no direction, so the plain name serves for the order where courses use their
  // key.
  r->sortKey = ZeGmPrgCharacterOrder(r->name);
  InsertSorted(g_characters.first, g_characters.last, r);
  ++g_characters.count;
  return 1;
}

// Walks program folder + sub (every entry, archives included); 1 unless the walk was stopped.
int Scan(const char* sub, VxFolderCallback callback) {
  char program[zeFOLDER_SIZE];
  // An unknown program folder also gives 0, before anything is walked.
  if (!ZeMainGetProgramFolder(program, sizeof program)) return 0;
  const std::string folder = std::string(program) + sub;
  int stopped = 0;
  VxFileForAllInFolder(folder.c_str(), "*", callback, &stopped, nullptr);
  // Rests on the flag set by the callback alone: a folder with no usable entries still counts as a
  // full scan.
  return !stopped;
}

template <typename R, typename C>
int Walk(R* first, C callback, void* a, void* b) {
  if (!callback) return 1;
  for (R* r = first; r;) {
    // Read before the call, so the callback may release the record it is given.
    R* next = r->next;
    int answer = callback(r, a, b);
    // An answer of 1 ends the walk with 1 and 3 ends it with 0; other answers go on to the next
    // record.
    if (answer == 1) return 1;
    if (answer == 3) return 0;
    r = next;
  }
  return 1;
}

}  // namespace

int ZeCourseDescriptionSystemOpen() {
  // Makes a second open a fresh scan instead of a second set of records.
  ZeCourseDescriptionSystemClose();
  ZeSelectedCourse& s = Selected();
  // The selection starts with this course whether or not the scan finds it.
  VxStringCopyN(s.name, "PACIFIC", sizeof s.name);
  VxStringCopyN(s.folder, "DATA\\LEVELS\\PACIFIC", sizeof s.folder);
  s.reverse = 0;
  s.botsCompete = 0;
  g_courses.pool = VxMemManagerCreate(sizeof(ZeCourseDescription), 8, __FILE__, __LINE__,
                                      "courses data");
  if (!g_courses.pool) return 0;
  // The scan's answer is not used: after a stopped scan the courses found so far stay listed and
  // the open still succeeds. The character system, in contrast, returns it.
  Scan("DATA\\LEVELS", ScanCourse);
  return 1;
}

void ZeCourseDescriptionSystemClose() {
  // Releases the selected course's laps first, if they were initialised.
  ZeCourseDescriptionRelease();
  if (g_courses.pool) VxMemManagerDestroy(g_courses.pool);
  g_courses.pool = nullptr;
  g_courses.first = g_courses.last = nullptr;
  g_courses.count = 0;
}

int ZeCourseDescriptionForEach(ZeCourseCallback callback, void* a, void* b) {
  return Walk(g_courses.first, callback, a, b);
}

ZeCourseDescription* ZeCourseDescriptionFind(const char* courseKey) {
  if (!courseKey) return nullptr;
  // Compares keys and not names, with case, so the text must be what ZeCourseKeyMake gives for
  // name and direction.
  for (ZeCourseDescription* r = g_courses.first; r; r = r->next)
    if (strcmp(r->key, courseKey) == 0) return r;
  return nullptr;
}

uint32_t ZeCourseDescriptionGetCount() { return g_courses.count; }

int ZeCourseDescriptionSetName(const char* name) {
  ZeSelectedCourse& s = Selected();
  VxStringCopyN(s.name, name ? name : "", sizeof s.name);
  // The selected course's name and folder are kept in capitals, unlike those in the list, which
  // keep the case found on disk.
  Upper(s.name);
  return 1;
}

int ZeCourseDescriptionSetFolder(const char* folder) {
  ZeSelectedCourse& s = Selected();
  VxStringCopyN(s.folder, folder ? folder : "", sizeof s.folder);
  Upper(s.folder);
  return 1;
}

int ZeCourseDescriptionGetName(char* out, uint32_t size) { return CopyOut(Selected().name, out, size); }
int ZeCourseDescriptionGetFolder(char* out, uint32_t size) {
  return CopyOut(Selected().folder, out, size);
}

int ZeCourseDescriptionSetReverse(uint32_t reverse) {
  Selected().reverse = reverse;
  return 1;
}
uint32_t ZeCourseDescriptionIsReverse() { return Selected().reverse; }

int ZeCourseDescriptionGetDirectionFolder(char* out, uint32_t size) {
  // The direction is added on each call, so a change of it shows at once: with the default folder
  // and reverse set, the result is "DATA\LEVELS\PACIFIC\REVERSE".
  const std::string path =
      std::string(Selected().folder) + (Selected().reverse ? "\\REVERSE" : "\\STRAIGHT");
  return CopyOut(path.c_str(), out, size);
}

int ZeCourseDescriptionSetBotsCompetition(uint32_t on) {
  Selected().botsCompete = on;
  return 1;
}
uint32_t ZeCourseDescriptionHasBotsCompetition() { return Selected().botsCompete; }

int32_t ZeCourseDescriptionGetTimeLimit() { return Selected().timeLimit; }

int ZeCourseDescriptionGetTimeLimitMinSec(int32_t* minutes, int32_t* seconds) {
  const int32_t limit = Selected().timeLimit;
  // The limit is in seconds: 95 gives 1 minute and 35 seconds. Either pointer may be null.
  if (minutes) *minutes = limit / 60;
  if (seconds) *seconds = limit % 60;
  return 1;
}

int32_t ZeCourseDescriptionGetLapCount() { return ZeLapsGetCount(&Selected().laps); }
VxWayPoint* ZeCourseDescriptionGetFirstWaypoint() {
  return ZeLapsGetFirstWaypoint(&Selected().laps);
}
int32_t ZeCourseDescriptionGetLap(const ZeRaceProgress* progress) {
  return ZeLapsGetLap(&Selected().laps, progress);
}
uint32_t ZeCourseDescriptionHasLaps() { return Selected().laps.ready; }
VxCoursePath* ZeCourseDescriptionGetCoursePath() { return Selected().laps.path; }

int ZeCourseDescriptionInitialize() {
  if (!ZeLapsInitialize(&Selected().laps)) {
    // Released here directly, because ZeCourseDescriptionRelease does nothing until initialised is
    // set.
    ZeLapsRelease(&Selected().laps);
    return 0;
  }
  g_courses.initialised = 1;
  static const char* const kSections[3] = {"Newcomer", "Master", "Ace"};
  ZeSelectedCourse& s = Selected();
  // Set before the lookup, so it holds for a difficulty of 3 or more and when no loaded table has
  // the section.
  s.timeLimit = zeDEFAULT_TIME_LIMIT;
  const uint32_t difficulty = ZeGameGetDifficulty();
  if (difficulty < 3) {
    VxTableKey key{0, kSections[difficulty]};
    VxTable* table = nullptr;
    int32_t row = 0;
    if (VxTableFindSection(1, &key, &table, &row) == 1 && table) {
      VxTableGetInt32(table, row, 1, &s.timeLimit);
      // The lookup hands over a hold on the table, which is given back once the limit has been
      // read.
      VxTableRelease(table);
    }
  }
  return 1;
}

void ZeCourseDescriptionRelease() {
  if (!g_courses.initialised) return;
  ZeLapsRelease(&Selected().laps);
  g_courses.initialised = 0;
}

int ZeCharacterDescriptionSystemOpen() {
  ZeCharacterDescriptionSystemClose();
  g_characters.pool = VxMemManagerCreate(sizeof(ZeCharacterDescription), 8, __FILE__, __LINE__,
                                         "characters data");
  if (!g_characters.pool) return 0;
  // After a stopped scan this is 0, yet the characters found before it stay listed until the
  // close.
  g_characters.opened = Scan("DATA\\CHARACTR", ScanCharacter);
  return g_characters.opened;
}

void ZeCharacterDescriptionSystemClose() {
  if (g_characters.pool) VxMemManagerDestroy(g_characters.pool);
  g_characters.pool = nullptr;
  g_characters.first = g_characters.last = nullptr;
  g_characters.count = 0;
  g_characters.opened = 0;
}

int ZeCharacterDescriptionForEach(ZeCharacterCallback callback, void* a, void* b) {
  return Walk(g_characters.first, callback, a, b);
}

ZeCharacterDescription* ZeCharacterDescriptionFind(const char* name) {
  if (!name) return nullptr;
  for (ZeCharacterDescription* r = g_characters.first; r; r = r->next)
    if (strcmp(r->name, name) == 0) return r;
  return nullptr;
}

uint32_t ZeCharacterDescriptionGetCount() { return g_characters.count; }

int ZeCharacterDescriptionSetName(const char* name) {
  // Kept in the case given. It has to equal the scanned name exactly, or ZeChVarBuild will not
  // recognise the selected character.
  VxStringCopyN(SelectedCharacter().name, name ? name : "", sizeof SelectedCharacter().name);
  return 1;
}
int ZeCharacterDescriptionSetFolder(const char* folder) {
  VxStringCopyN(SelectedCharacter().folder, folder ? folder : "", sizeof SelectedCharacter().folder);
  return 1;
}
int ZeCharacterDescriptionGetName(char* out, uint32_t size) {
  return CopyOut(SelectedCharacter().name, out, size);
}
int ZeCharacterDescriptionGetFolder(char* out, uint32_t size) {
  return CopyOut(SelectedCharacter().folder, out, size);
}

int ZeChVarSystemOpen() {
  // A repeated open keeps the pool and the variants already built in it.
  if (g_variants.pool) return 1;
  g_variants.pool = VxMemManagerCreate(sizeof(ZeCharacterVariant), 8, __FILE__, __LINE__,
                                       "character loading variants");
  return g_variants.pool != nullptr;
}

void ZeChVarSystemClose() {
  // Goes before the pool, since freeing the records one by one needs it.
  ZeChVarFree();
  if (g_variants.pool) VxMemManagerDestroy(g_variants.pool);
  g_variants.pool = nullptr;
}

int ZeChVarBuild() {
  ZeChVarFree();
  if (!g_variants.pool) return 0;
  // Set before the loop, so that a list cut short by a failed allocation is still released by
  // ZeChVarFree.
  g_variants.built = 1;
  for (ZeCharacterDescription* c = g_characters.first; c; c = c->next) {
    // Leaves out the player's own choice. Of A, B and C with B selected, A gets index 1 and C
    // index 2.
    if (strcmp(c->name, SelectedCharacter().name) == 0) continue;
    auto* v = static_cast<ZeCharacterVariant*>(VxMemManagerAllocate(g_variants.pool));
    if (!v) return 0;
    v->index = g_variants.count + 1;
    VxStringCopyN(v->name, c->name, sizeof v->name);
    VxStringCopyN(v->folder, c->folder, sizeof v->folder);
    // Added at the front, so the list runs from the highest index down; lookups go by index and do
    // not depend on that.
    v->next = g_variants.first;
    g_variants.first = v;
    ++g_variants.count;
  }
  return 1;
}

void ZeChVarFree() {
  if (!g_variants.built) return;
  for (ZeCharacterVariant* v = g_variants.first; v;) {
    ZeCharacterVariant* next = v->next;
    VxMemManagerFree(g_variants.pool, v);
    v = next;
  }
  g_variants.first = nullptr;
  g_variants.count = 0;
  g_variants.built = 0;
}

uint32_t ZeChVarGetCount() { return g_variants.count; }

// The buffers must hold zeCHARACTER_NAME_SIZE and zeFOLDER_SIZE characters, as no sizes are
// passed; either may be null. Indices start at 1, so 0 or one past the count empties both texts
// and returns 0.
int ZeChVarGetVariant(uint32_t index, char* name, char* folder) {
  for (ZeCharacterVariant* v = g_variants.first; v; v = v->next) {
    if (v->index != index) continue;
    if (name) VxStringCopyN(name, v->name, zeCHARACTER_NAME_SIZE);
    if (folder) VxStringCopyN(folder, v->folder, zeFOLDER_SIZE);
    return 1;
  }
  if (name) name[0] = 0;
  if (folder) folder[0] = 0;
  return 0;
}

int ZeChVarGetBoatName(const char* name, char* out, uint32_t size) {
  if (!out || size == 0) return 0;
  // The first two letters, case kept, plus "bt": "Ada" gives "Adbt", which needs a size of 5. A
  // shorter name is used whole, and null gives just "bt".
  std::string boat = std::string(name ? name : "").substr(0, 2) + "bt";
  return CopyOut(boat.c_str(), out, size);
}
