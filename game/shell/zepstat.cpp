/*
 * Keeps the named players in a doubly linked list and the shared score tables in one static state,
 * and moves both between memory and a single file. ZePStatSystemOpen builds the pools first,
 * because ZePStatRead adds records from them; that function picks a path, loads the bytes and
 * hands them to ZePStatReadStream as a memory stream. The field readers share a damage flag that,
 * once set, refuses further reads until the next stream read clears it. Saving consumes the list:
 * after ZePStatWrite no player is left, so it belongs at the end of a session.
 */
#include "game/shell/zepstat.h"

#include <strings.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/vxcommon.h"
#include "engine/core/vxfile.h"
#include "engine/core/vxmem.h"
#include "game/shell/zecourse.h"
#include "game/shell/zesetup.h"
#include "platform/files.h"
#include "platform/system.h"

// Where the file lives: the data folder when it takes the file; otherwise, and always with
// BRX2_HOME set, the writable folder. A copy in the writable folder is read first and is then
// the one written, so an older copy in the data folder never undoes a session.

namespace {

constexpr const char* kFileName = "players.bin";
constexpr const char* kDefaultName = "player";

// count matches the length of the list, and currentRecord is null or points into it. current holds
// up to 27 characters while a record stores 11, so the two names can differ for the same player.
struct PStat {
  VxMemManager* pool = nullptr;
  ZePlayerStatistics* first = nullptr;
  ZePlayerStatistics* last = nullptr;
  uint32_t count = 0;
  char current[zePSTAT_CURRENT_NAME_SIZE] = "player";
  ZePlayerStatistics* currentRecord = nullptr;
  ZeHighScoreTable scores{};
  // Set only once the whole start has succeeded; ZePStatSystemClose writes the file on this flag
  // alone, so a failed start does not overwrite saved players.
  int opened = 0;
  int open = 0;  // the pools exist
  std::string readFrom;  // the file read at start ("" for none)
  bool failReplace = false;
  // The first field of the current read that could not be read.
  bool damaged = false;
  uint32_t damagedAt = 0;
} g;

// Stops at size - 1 characters: size 12 copies at most 11. A null text gives an empty string; size
// must be at least 1, because the terminator is written regardless.
void CopyCut(char* out, uint32_t size, const char* text) {
  uint32_t n = 0;
  for (; text && n + 1 < size && text[n]; ++n) out[n] = text[n];
  out[n] = 0;
}

uint32_t Position(VxStream* s) {
  uint32_t at = 0;
  VxStreamTell(s, &at);
  return at;
}

uint32_t BytesLeft(VxStream* s) {
  if (!s) return 0;
  const uint32_t at = Position(s);
  uint32_t size = 0;
  if (s->kind == vxSTREAM_MEMORY) {
    size = s->length;
  } else if (s->file) {
    const int32_t n = VxFileGetSize(s->file);
    size = n < 0 ? 0 : uint32_t(n);
  }
  return size > at ? size - at : 0;
}

// Keeps the offset of the first refusal only, since later refusals that follow from it would hide
// where the damage began. The 0 lets a reader return the call directly.
int Refuse(VxStream* s) {
  if (!g.damaged) {
    g.damaged = true;
    g.damagedAt = Position(s);
  }
  return 0;
}

// n bytes into out, or refused when fewer are left.
int ReadBytes(VxStream* s, void* out, uint32_t n) {
  if (g.damaged || BytesLeft(s) < n) return Refuse(s);
  if (n && !VxStreamRead(s, out, n)) return Refuse(s);
  return 1;
}

std::string EngineFolderFile(const std::string& systemFolder, const char* name) {
  if (systemFolder.empty()) return {};
  return plat::SystemToEnginePath(systemFolder) + "\\" + name;
}

std::string DataPath(const char* name) {
  char folder[vxPATH_MAX];
  if (!ZeGameGetDataFolder(folder, sizeof folder)) return {};
  return std::string(folder) + name;
}

std::string WritablePath(const char* name, bool make) {
  return EngineFolderFile(plat::WritableFolder(make), name);
}

// Whether a file of that name can be made or replaced in its folder.
bool FolderTakes(const std::string& enginePath) {
  std::string file;
  if (enginePath.empty() || !plat::PathResolveForCreate(enginePath, &file)) return false;
  const size_t slash = file.find_last_of('/');
  // A slash at index 0 keeps one character, so "/players.bin" is checked in "/"; a name without a
  // slash is checked in ".".
  const std::string folder = slash == std::string::npos ? "." : file.substr(0, slash ? slash : 1);
  if (access(folder.c_str(), W_OK | X_OK) != 0) return false;
  // A file not there yet is fine; one that exists must itself be writable, beyond the folder's own
  // permission.
  return access(file.c_str(), F_OK) != 0 || access(file.c_str(), W_OK) == 0;
}

// The progression goes first because it lives inside the record. Clearing currentRecord keeps the
// getters from handing out a freed player.
void FreePlayer(ZePlayerStatistics* p) {
  ZeGmPrgFree(&p->progression);
  (p->prev ? p->prev->next : g.first) = p->next;
  (p->next ? p->next->prev : g.last) = p->prev;
  if (g.currentRecord == p) g.currentRecord = nullptr;
  --g.count;
  VxMemManagerFree(g.pool, p);
}

void FreePlayers() {
  while (g.first) FreePlayer(g.first);
}

int CountCharacter(ZeCharacterDescription*, void* a, void*) {
  ++*static_cast<uint32_t*>(a);
  return 2;
}

// Indices the selectors cannot show (courses or characters removed since) become 0.
void BringIntoRange(ZePlayerStatistics* p, uint32_t characters) {
  for (int m = 0; m < 2; ++m) {
    if (p->lastCourse[m] >= zePSTAT_COURSE_ITEMS) p->lastCourse[m] = 0;
    if (p->lastCharacter[m] >= characters) p->lastCharacter[m] = 0;
  }
}

// The game as without a file: no players but "player", current, tables empty.
void StartWithoutFile() {
  // A damaged read can leave some players in the list, so it is emptied before "player" is made.
  // The current name is set separately because ZePStatSelectPlayer leaves it alone on failure;
  // ZePStatSystemOpen then tries that name once more.
  FreePlayers();
  ZeHScoreClearTables(&g.scores);
  ZeGmPrgClearCompleted();
  CopyCut(g.current, sizeof g.current, kDefaultName);
  ZePStatSelectPlayer(kDefaultName);
}

// The whole file from the disk: 1, 0 when it cannot be opened or read (a folder, say), -1
// when it is larger than zePSTAT_MAX_FILE_BYTES (nothing read).
int ReadWhole(const std::string& enginePath, std::vector<uint8_t>* bytes) {
  plat::File* f = plat::FileOpen(enginePath, plat::kFileAccessRead, plat::kFileShareRead,
                                 plat::FileCreation::kOpenExisting);
  if (!f) return 0;
  const int64_t size = plat::FileGetSize(f);
  int result = size < 0 ? 0 : size > int64_t(zePSTAT_MAX_FILE_BYTES) ? -1 : 1;
  if (result == 1) {
    bytes->assign(size_t(size), 0);
    uint32_t n = 0;
    // An empty file skips the read and counts as read whole; a short read makes the result 0.
    if (size && (!plat::FileRead(f, bytes->data(), uint32_t(size), &n) || n != size)) result = 0;
  }
  plat::FileClose(f);
  return result;
}

// The bytes beside the file as "<name>.new", then put in place in one step, so that a crash
// or a full disk leaves the old file whole.
bool WriteTo(const std::string& path, const uint8_t* bytes, uint32_t size) {
  if (path.empty()) return false;
  const std::string fresh = path + ".new";
  plat::File* f = plat::FileOpen(fresh, plat::kFileAccessWrite, 0, plat::FileCreation::kCreateAlways);
  if (!f) return false;
  uint32_t done = 0;
  const bool wrote = plat::FileWrite(f, bytes, size, &done) && done == size;
  // The close is tested first so that it happens even after a failed write, and its own failure
  // also discards the new file.
  if (!plat::FileClose(f) || !wrote) {
    plat::FileDelete(fresh);
    return false;
  }
  if (g.failReplace) return false;
  if (!plat::FileReplace(fresh, path)) {
    plat::FileDelete(fresh);
    return false;
  }
  return true;
}

}  // namespace

// Low byte first whatever the machine's order: 2C 01 00 00 reads as 300. *value keeps its old
// content when the word is refused.
int ZePStatReadWord(VxStream* s, uint32_t* value) {
  uint8_t b[4];
  if (!ReadBytes(s, b, 4)) return 0;
  *value = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
  return 1;
}

int ZePStatReadFloat(VxStream* s, float* value) {
  // Taken before the read: once the word is consumed the position is 4 bytes past the field, so
  // Refuse would note the wrong offset.
  const uint32_t at = Position(s);
  uint32_t bits = 0;
  if (!ZePStatReadWord(s, &bits)) return 0;
  const float f = VxBitsFloat(bits);
  if (!std::isfinite(f)) {
    g.damaged = true;
    g.damagedAt = at;
    return 0;
  }
  *value = f;
  return 1;
}

int ZePStatReadCount(VxStream* s, uint32_t* count) {
  const uint32_t at = Position(s);
  uint32_t n = 0;
  if (!ZePStatReadWord(s, &n)) return 0;
  // A character or a player takes at least one byte, so a count of 500 with 40 bytes left cannot
  // be true. A count equal to the bytes left passes.
  if (n > BytesLeft(s)) {
    g.damaged = true;
    g.damagedAt = at;
    return 0;
  }
  *count = n;
  return 1;
}

int ZePStatReadString(VxStream* s, char* out, uint32_t size) {
  uint32_t length = 0;
  if (!ZePStatReadCount(s, &length)) return 0;
  // With size 12 and length 20, 11 bytes are read and 9 skipped, leaving the stream at the next
  // field. size must not be 0, or size - 1 wraps.
  const uint32_t kept = length < size - 1 ? length : size - 1;
  if (!ReadBytes(s, out, kept)) return 0;
  out[kept] = 0;
  if (length > kept && !VxStreamSeek(s, int32_t(length - kept), 1)) return Refuse(s);
  return 1;
}

int ZePStatWriteWord(VxStream* s, uint32_t value) {
  const uint8_t b[4] = {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16),
                        uint8_t(value >> 24)};
  return VxStreamWrite(s, b, 4);
}

int ZePStatWriteFloat(VxStream* s, float value) { return ZePStatWriteWord(s, VxFloatBits(value)); }

// The length goes first and no terminator is stored: "player" takes 4 + 6 = 10 bytes.
int ZePStatWriteString(VxStream* s, const char* text) {
  const uint32_t length = uint32_t(std::strlen(text));
  return ZePStatWriteWord(s, length) && VxStreamWrite(s, text, length);
}

// opened stays 0 until the last step. A failure after the pools exist returns without freeing
// them; ZePStatSystemFree or ZePStatSystemClose then releases everything, and neither writes the
// file.
int ZePStatSystemOpen() {
  g.opened = 0;
  g.readFrom.clear();
  g.pool = VX_MEM_MANAGER_CREATE(sizeof(ZePlayerStatistics), 4, "Player statistics");
  if (!g.pool || !ZeHScoreSystemOpen() || !ZeGmPrgSystemOpen()) {
    VxErrorReport("Player statistics cannot be opened: out of memory");
    ZePStatSystemClose();
    return 0;
  }
  g.open = 1;
  CopyCut(g.current, sizeof g.current, kDefaultName);
  if (!ZeHScoreCreateTables(&g.scores)) return 0;
  if (!ZePStatRead(kFileName)) return 0;
  g.currentRecord = ZePStatFindPlayer(g.current);
  // A current name no record holds is selected (and made) as a menu would.
  if (!g.currentRecord) {
    char name[zePSTAT_CURRENT_NAME_SIZE];
    CopyCut(name, sizeof name, g.current);
    if (!ZePStatSelectPlayer(name)) return 0;
  }
  g.opened = 1;
  return 1;
}

void ZePStatSystemClose() {
  if (g.opened) ZePStatWrite(kFileName);
  ZePStatSystemFree();
}

// Order matters: players give back their progressions while the pool and the progression module
// still stand, and the tables go before the score module closes.
void ZePStatSystemFree() {
  g.opened = 0;
  if (g.pool) FreePlayers();
  ZeHScoreFreeTables(&g.scores);
  ZeGmPrgSystemClose();
  ZeHScoreSystemClose();
  if (g.pool) VxMemManagerDestroy(g.pool);
  g.pool = nullptr;
  g.open = 0;
  g.currentRecord = nullptr;
  g.count = 0;
}

int ZePStatIsOpened() { return g.opened; }

int ZePStatSystemInitialize() {
  const int armed = ZeHScoreArm();
  const int ready = ZeGmPrgCourseInitialize();
  return armed && ready ? 1 : 0;
}

void ZePStatSystemUninitialize() {
  ZeGmPrgCourseUninitialize();
  ZeHScoreUpdate();
}

// Cutting the name first makes "abcdefghijkl" find the record stored as "abcdefghijk". With
// duplicates the earliest record wins.
ZePlayerStatistics* ZePStatFindPlayer(const char* name) {
  if (!name) return nullptr;
  char cut[zePSTAT_NAME_SIZE];
  CopyCut(cut, sizeof cut, name);
  for (ZePlayerStatistics* p = g.first; p; p = p->next)
    if (std::strcmp(p->name, cut) == 0) return p;
  return nullptr;
}

// Duplicates are not looked for here; ZePStatSelectPlayer searches before it adds. Appending keeps
// the file's order, since the writer walks from the front.
ZePlayerStatistics* ZePStatAddPlayer(const char* name) {
  if (!g.pool || !name) return nullptr;
  if (g.count >= zePSTAT_MAX_PLAYERS) {
    VxErrorReport("Player statistics: no more than %u players are kept", zePSTAT_MAX_PLAYERS);
    return nullptr;
  }
  auto* p = static_cast<ZePlayerStatistics*>(VxMemManagerAllocate(g.pool));
  if (!p) return nullptr;
  std::memset(p, 0, sizeof *p);
  CopyCut(p->name, sizeof p->name, name);
  if (!ZeGmPrgInit(&p->progression)) {
    // The record is not linked yet, so FreePlayer, which unlinks and lowers the count, cannot be
    // used here.
    ZeGmPrgFree(&p->progression);
    VxMemManagerFree(g.pool, p);
    return nullptr;
  }
  p->prev = g.last;
  (g.last ? g.last->next : g.first) = p;
  g.last = p;
  ++g.count;
  return p;
}

int ZePStatSelectPlayer(const char* name) {
  if (!name) return 0;
  ZePlayerStatistics* p = ZePStatFindPlayer(name);
  if (!p) p = ZePStatAddPlayer(name);
  if (!p) return 0;
  // Changed only once a record is in hand, so a failure keeps the previous player current.
  CopyCut(g.current, sizeof g.current, name);
  g.currentRecord = p;
  return 1;
}

// The list owns the record; after ZePStatWrite or ZePStatSystemFree the pointer is dead and this
// answers null.
ZePlayerStatistics* ZePStatGetCurrentPlayer() { return g.currentRecord; }
ZePlayerStatistics* ZePStatGetFirstPlayer() { return g.first; }
uint32_t ZePStatGetPlayerCount() { return g.count; }

void ZePStatGetPlayerName(char* out) {
  if (out) CopyCut(out, zePSTAT_CURRENT_NAME_SIZE, g.current);
}

ZeProgressionBlock* ZePStatGetProgression() {
  return g.currentRecord ? &g.currentRecord->progression : nullptr;
}

ZeHighScoreTable* ZePStatGetHighScores() { return g.open ? &g.scores : nullptr; }

// The index is stored unchecked; BringIntoRange corrects it when the file is next read.
void ZePStatSetLastCourse(uint32_t mode, uint32_t index) {
  if (mode < 2 && g.currentRecord) g.currentRecord->lastCourse[mode] = index;
}
void ZePStatGetLastCourse(uint32_t mode, uint32_t* index) {
  if (mode < 2 && g.currentRecord && index) *index = g.currentRecord->lastCourse[mode];
}
void ZePStatSetLastCharacter(uint32_t mode, uint32_t index) {
  if (mode < 2 && g.currentRecord) g.currentRecord->lastCharacter[mode] = index;
}
void ZePStatGetLastCharacter(uint32_t mode, uint32_t* index) {
  if (mode < 2 && g.currentRecord && index) *index = g.currentRecord->lastCharacter[mode];
}

// Order in the bytes: a 4-byte mark, a reserved word, the current name, the player count, the
// players, then the tables. Players are appended to the list as they are read, so after -1 a
// partial list and a changed current name can remain; ZePStatRead clears them with
// StartWithoutFile.
int ZePStatReadStream(VxStream* s, uint32_t* damagedAt) {
  g.damaged = false;
  g.damagedAt = 0;
  uint32_t characters = 0;
  ZeCharacterDescriptionForEach(CountCharacter, &characters, nullptr);
  char magic[4];
  uint32_t reserved = 0, count = 0;
  int result = 1;
  if (!ReadBytes(s, magic, 4) || !ZePStatReadWord(s, &reserved) ||
      !ZePStatReadString(s, g.current, sizeof g.current) || !ZePStatReadCount(s, &count))
    result = -1;
  // More players than a file the game writes can hold: damaged.
  if (result == 1 && count > zePSTAT_MAX_PLAYERS) {
    g.damaged = true;
    // The count word is already consumed, hence the step back. With "player" as the current name
    // it begins at 4 + 4 + 10 = 18 and the position is 22.
    g.damagedAt = Position(s) - 4;
    result = -1;
  }
  for (uint32_t i = 0; result == 1 && i < count; ++i) {
    char name[zePSTAT_NAME_SIZE];
    if (!ZePStatReadString(s, name, sizeof name)) {
      result = -1;
      break;
    }
    ZePlayerStatistics* p = ZePStatAddPlayer(name);
    if (!p) {
      VxErrorReport("Player statistics: the player '%s' cannot be added", name);
      return 0;
    }
    const int words =
        ZePStatReadWord(s, &p->lastCourse[0]) && ZePStatReadWord(s, &p->lastCourse[1]) &&
        ZePStatReadWord(s, &p->lastCharacter[0]) && ZePStatReadWord(s, &p->lastCharacter[1]);
    BringIntoRange(p, characters);
    if (!words || !ZeGmPrgRead(s, &p->progression)) {
      result = -1;
      break;
    }
  }
  if (result == 1 && !ZeHScoreReadTables(s, &g.scores)) result = -1;
  if (result == -1 && damagedAt) *damagedAt = g.damagedAt;
  return result;
}

int ZePStatWriteStream(VxStream* s) {
  // g.count has to be written before the loop, because FreePlayer lowers it with each player.
  int ok = ZePStatWriteWord(s, 0x484B484Bu) && ZePStatWriteWord(s, 0) &&
           ZePStatWriteString(s, g.current) && ZePStatWriteWord(s, g.count);
  // The writer runs at application end: each player is freed once written.
  while (g.first) {
    ZePlayerStatistics* p = g.first;
    // Once ok is 0 nothing more is written, but the loop still empties the list.
    ok = ok && ZePStatWriteString(s, p->name) && ZePStatWriteWord(s, p->lastCourse[0]) &&
         ZePStatWriteWord(s, p->lastCourse[1]) && ZePStatWriteWord(s, p->lastCharacter[0]) &&
         ZePStatWriteWord(s, p->lastCharacter[1]) && ZeGmPrgWrite(s, &p->progression);
    FreePlayer(p);
  }
  ok = ok && ZeHScoreWriteTables(s, &g.scores);
  return ok ? 1 : 0;
}

void ZePStatInjectReplaceFailure(int on) { g.failReplace = on != 0; }

int ZePStatRead(const char* fileName) {
  g.readFrom.clear();
  const std::string writable = WritablePath(fileName, false);
  const std::string data = DataPath(fileName);
  std::string from;
  if (!writable.empty() && plat::PathExists(writable))
    from = writable;
  else if (!data.empty() && plat::PathExists(data))
    from = data;
  if (from.empty()) return ZePStatSelectPlayer(kDefaultName) ? 1 : 0;
  // The bytes on the disk, the file the write replaces: not through the engine's file layer,
  // which serves a copy in the data archive before the loose file.
  std::vector<uint8_t> bytes;
  const int whole = ReadWhole(from, &bytes);
  VxStreamMemory memory{bytes.data(), uint32_t(bytes.size())};
  VxStream* s = whole > 0 ? VxStreamOpen(vxSTREAM_MEMORY, vxSTREAM_READ, &memory) : nullptr;
  // Answering 0 keeps the module unopened, so a file that could not be read is not written over at
  // the end.
  if (whole == 0 || (whole > 0 && !s)) {
    VxErrorReport("%s cannot be opened; the players are not kept this time", fileName);
    return 0;
  }
  uint32_t at = 0;
  int r = -1;
  if (s) {
    r = ZePStatReadStream(s, &at);
    VxStreamClose(s, nullptr);
  }
  // Noted for a damaged file too: one found in the writable folder still makes ZePStatWrite write
  // there.
  g.readFrom = from;
  if (r == 0) return 0;
  if (r < 0) {
    if (whole < 0)
      VxErrorReport("%s is larger than %u bytes; starting without it", fileName,
                    zePSTAT_MAX_FILE_BYTES);
    else
      VxErrorReport("%s is damaged at byte %u; starting without it", fileName, at);
    plat::FileReplace(from, from + ".bad");
    StartWithoutFile();
  }
  return 1;
}

int ZePStatWrite(const char* fileName) {
  // The whole file first (the players are freed as they go), then onto the disk.
  VxStream* s = VxStreamOpen(vxSTREAM_MEMORY, vxSTREAM_WRITE, nullptr);
  int made = s ? ZePStatWriteStream(s) : 0;
  // Covers the case where no stream could be opened; otherwise ZePStatWriteStream has already
  // emptied the list.
  FreePlayers();
  VxStreamMemory bytes{nullptr, 0};
  if (s) VxStreamClose(s, &bytes);
  const auto* data = static_cast<const uint8_t*>(bytes.data);
  const std::string writable = WritablePath(fileName, false);
  const std::string beside = DataPath(fileName);
  const bool readWritable =
      !writable.empty() && strcasecmp(g.readFrom.c_str(), writable.c_str()) == 0;
  bool written = false;
  if (made && !readWritable && !plat::HomeIsSet() && FolderTakes(beside))
    written = WriteTo(beside, data, bytes.length);
  // Also reached when the write into the data folder failed. An injected failure must not be
  // rescued by the second folder, hence the last test.
  if (made && !written && !g.failReplace)
    written = WriteTo(WritablePath(fileName, true), data, bytes.length);
  g.failReplace = false;
  if (bytes.data) VxMemFree(bytes.data);
  if (!written)
    VxErrorReport("%s cannot be written; the players of this session are lost", fileName);
  return written ? 1 : 0;
}
