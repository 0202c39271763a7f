/*
 * Stores, loads and looks up short key=value text lines attached to scene objects. Three chunk
 * callbacks read, write and measure the lines in a stream; they are registered by the system open
 * and removed by the close. Every typed getter runs through one line search, which copies the raw
 * value into a 64-byte buffer, and then parses that copy or falls back to the default. The type
 * registry is a list shared by registration and lookup, and it exists only between open and close.
 */
#include "engine/core/vxuserdata.h"

#include <strings.h>

#include <cctype>
#include <clocale>
#include <cstdlib>
#include <cstring>

#include "engine/core/vxbio.h"
#include "engine/core/vxcommon.h"
#include "engine/core/vxlist.h"
#include "engine/core/vxmem.h"
#include "engine/core/vxstring.h"

namespace {

// The module's state in one record: open fills it and close puts it back.
struct UserDataState {
  int opened = 0;
  VxList* types = nullptr;  // the registered object types and their names
};
UserDataState g;

// A tab is not a blank here, so it becomes part of a key or value.
bool IsBlank(char c) { return c == ' ' || c == '\r' || c == '\n'; }

// Lines are fixed slots; a slot filled to the brim has no terminator of its own.
size_t LineLength(const char* line) { return strnlen(line, vxUSERDATA_LINE_SIZE - 1); }

// Bounds a count that may come from elsewhere: -3 gives 0 and 20 gives 14, so loops over the
// result stay inside the line array.
int32_t LineCount(const VxUserData* u) {
  if (u->lineCount < 0) return 0;
  return u->lineCount > vxUSERDATA_MAX_LINES ? vxUSERDATA_MAX_LINES : u->lineCount;
}

// Base 0 lets the prefix choose the radix: "0x10" gives 16, "010" gives 8. Parsing unsigned and
// keeping the low 32 bits accepts both "-1" and "0xFFFFFFFF", and both give -1. Text after the
// number is ignored, so "12abc" gives 12; only text without a leading number fails.
bool ParseInt(const char* text, int32_t* out) {
  char* end = nullptr;
  unsigned long long v = strtoull_l(text, &end, 0, VxStringCLocale());
  if (end == text) return false;
  *out = int32_t(uint32_t(v));
  return true;
}

bool ParseFloat(const char* text, float* out) {
  char* end = nullptr;
  float v = strtof_l(text, &end, VxStringCLocale());
  if (end == text) return false;
  *out = v;
  return true;
}

// A 64-byte scratch value from the temporary stack, given back when it goes.
class Scratch {
 public:
  // The allocation can fail, so users test get() before use.
  explicit Scratch(const char* description)
      : p_(static_cast<char*>(
            MemAllocateTmp(vxUSERDATA_LINE_SIZE, description, __FILE__, __LINE__))) {}
  ~Scratch() {
    if (p_) MemFreeTmp(p_);
  }
  // A copy would free the same temporary block twice.
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
  char* get() const { return p_; }

 private:
  char* p_;
};

// A variable rather than the constant, because the chunk writer takes the size by address.
uint32_t g_lineSize = vxUSERDATA_LINE_SIZE;

int32_t ChunkRead(void* target, void* object, void*) {
  auto* s = static_cast<VxStream*>(target);
  auto* u = static_cast<VxUserData*>(object);
  uint32_t count;
  if (!u || !VxBioReadLong(s, &count)) return 0;
  uint32_t kept = count > uint32_t(vxUSERDATA_MAX_LINES) ? vxUSERDATA_MAX_LINES : count;
  u->lineCount = int32_t(kept);
  // All slots are cleared, not just those about to be filled, so an object read a second time
  // keeps no line from before.
  for (int32_t i = 0; i < vxUSERDATA_MAX_LINES; ++i) u->lines[i][0] = 0;
  for (uint32_t i = 0; i < kept; ++i) {
    // Set anew for each line, since the reader gets it by address and may change it.
    uint32_t size = vxUSERDATA_LINE_SIZE;
    if (!VxBioReadChunk(s, vxCHUNK_STRING, u->lines[i], &size)) return 0;
  }
  // Lines past those kept are skipped, so the next chunk starts where it should. A count
  // above the lines present stops at the first chunk that is not a line, or at the end.
  for (uint32_t i = kept; i < count; ++i) {
    uint32_t id;
    if (!VxBioReadChunkId(s, &id)) break;
    if (id != vxCHUNK_STRING) {
      // Steps back over the four-byte id just read, so that whoever reads next meets that chunk
      // from its start.
      VxStreamSeek(s, -4, 1);
      break;
    }
    if (!VxBioSkipChunk(s)) return 0;
  }
  return 1;
}

int32_t ChunkWrite(void* target, void* object, void*) {
  auto* s = static_cast<VxStream*>(target);
  auto* u = static_cast<VxUserData*>(object);
  if (!u) return 0;
  // The clamped count is stored back into the object, so writing can change it.
  u->lineCount = LineCount(u);
  // The count is at most 14 and fits the lowest byte of the little-endian 32-bit value.
  uint8_t b[4] = {uint8_t(u->lineCount), 0, 0, 0};
  if (!VxStreamWrite(s, b, 4)) return 0;
  for (int32_t i = 0; i < u->lineCount; ++i)
    if (!VxBioWriteChunk(s, vxCHUNK_STRING, u->lines[i], &g_lineSize)) return 0;
  return 1;
}

// Adds 4 bytes for the count and, for each line, its text, a terminator and 16 more bytes. Lines
// of 6 and 10 characters give 4 + 23 + 27 = 54.
int32_t ChunkSize(void* target, void* object, void*) {
  auto* u = static_cast<const VxUserData*>(object);
  if (!u) return 0;
  uint32_t size = 4;
  for (int32_t i = 0; i < LineCount(u); ++i) size += uint32_t(LineLength(u->lines[i])) + 1 + 8 + 8;
  *static_cast<uint32_t*>(target) = size;
  return 1;
}

void CopyOut(char* out, size_t size, const char* text) {
  if (!out || !size) return;
  VxStringCopyN(out, text ? text : "", size);
}

}  // namespace

int VxUserDataSystemOpen() {
  if (g.opened) return 1;
  VxListDesc desc{0, 0, sizeof(VxUserDataType), 0, 0};
  g.types = VxListCreate(&desc);
  if (!g.types) return 0;
  // The size callback is registered last, so when any of the three fails it is not in place and
  // only the other two are taken back.
  if (!VxBioRegisterChunk(vxBIO_READ, vxCHUNK_USERDATA, ChunkRead) ||
      !VxBioRegisterChunk(vxBIO_WRITE, vxCHUNK_USERDATA, ChunkWrite) ||
      !VxBioRegisterChunk(vxBIO_SIZE, vxCHUNK_USERDATA, ChunkSize)) {
    VxBioUnregisterChunk(vxBIO_READ, vxCHUNK_USERDATA, ChunkRead);
    VxBioUnregisterChunk(vxBIO_WRITE, vxCHUNK_USERDATA, ChunkWrite);
    VxListDestroy(&g.types);
    return 0;
  }
  g.opened = 1;
  return 1;
}

int VxUserDataSystemClose() {
  if (!g.opened) return 1;
  VxBioUnregisterChunk(vxBIO_READ, vxCHUNK_USERDATA, ChunkRead);
  VxBioUnregisterChunk(vxBIO_WRITE, vxCHUNK_USERDATA, ChunkWrite);
  VxBioUnregisterChunk(vxBIO_SIZE, vxCHUNK_USERDATA, ChunkSize);
  VxListDestroy(&g.types);
  g = UserDataState{};
  return 1;
}

// Reads at most 63 characters of the line, so key needs room for 64. "  Anim = walk" gives "Anim";
// a blank line or one starting with "=" gives "". The result is 0 only for a null pointer, not for
// an empty key.
int VxUserDataLineKey(const char* line, char* key) {
  if (!key) return 0;
  key[0] = 0;
  if (!line) return 0;
  size_t n = LineLength(line), i = 0, k = 0;
  while (i < n && IsBlank(line[i])) ++i;
  while (i < n && !IsBlank(line[i]) && line[i] != '=') key[k++] = line[i++];
  key[k] = 0;
  return 1;
}

// The value starts after the first "=" and its leading blanks, and runs to a CR, LF or the line's
// end. Later "=" signs and trailing spaces stay in it: "Path = a=b " gives "a=b ". A line with the
// right key but no "=" is passed over, and the search goes on.
int VxUserDataFind(const VxUserData* userData, const char* key, char* value) {
  if (!value) return 0;
  value[0] = 0;
  if (!userData || !key) return 0;
  char lineKey[vxUSERDATA_LINE_SIZE];
  for (int32_t i = 0; i < LineCount(userData); ++i) {
    const char* line = userData->lines[i];
    VxUserDataLineKey(line, lineKey);
    if (std::strcmp(lineKey, key) != 0) continue;
    size_t n = LineLength(line);
    const char* eq = static_cast<const char*>(std::memchr(line, '=', n));
    if (!eq) continue;
    const char* p = eq + 1;
    const char* end = line + n;
    while (p < end && IsBlank(*p)) ++p;
    size_t k = 0;
    while (p < end && *p != '\r' && *p != '\n') value[k++] = *p++;
    value[k] = 0;
    return 1;
  }
  return 0;
}

// The result points into the caller's user data and lives no longer than it. A match must lie
// wholly within one line; an empty text matches at the start of the first line.
const char* VxUserDataFindText(const VxUserData* userData, const char* text) {
  if (!userData || !text) return nullptr;
  size_t t = std::strlen(text);
  for (int32_t i = 0; i < LineCount(userData); ++i) {
    const char* line = userData->lines[i];
    size_t n = LineLength(line);
    for (size_t at = 0; at + t <= n; ++at)
      if (strncasecmp(line + at, text, t) == 0) return line + at;
  }
  return nullptr;
}

// The result is 1 even when the key is missing; callers tell that by the empty value. The next two
// getters work the same way.
int VxUserDataGetAnim(const VxUserData* userData, char* value) {
  VxUserDataFind(userData, "Anim", value);
  return 1;
}

int VxUserDataGetStayAnim(const VxUserData* userData, char* value) {
  VxUserDataFind(userData, "StayAnim", value);
  return 1;
}

int VxUserDataGetSkelAnim(const VxUserData* userData, char* value) {
  VxUserDataFind(userData, "SkelAnim", value);
  return 1;
}

// A missing key and an unregistered name both give -1.
int32_t VxUserDataGetType(const VxUserData* userData) {
  char value[vxUSERDATA_LINE_SIZE];
  if (!VxUserDataFind(userData, "Type", value)) return -1;
  return VxUserDataFindType(value);
}

// Names are not checked for duplicates. The lookup takes the first match, so a second id under the
// same name is never returned.
int VxUserDataRegisterType(int32_t id, const char* name) {
  if (!g.opened || !name) return 0;
  size_t n = std::strlen(name);
  if (n >= vxUSERDATA_TYPE_NAME_SIZE) {
    VxErrorReport("user data type name too long: '%s'", name);
    return 0;
  }
  auto* t = static_cast<VxUserDataType*>(VxListAdd(g.types));
  if (!t) return 0;
  t->id = id;
  std::memset(t->name, 0, sizeof t->name);
  for (size_t i = 0; i < n; ++i)
    t->name[i] = char(std::toupper(static_cast<unsigned char>(name[i])));
  return 1;
}

int32_t VxUserDataFindType(const char* name) {
  if (!g.opened || !name) return -1;
  // Only the first 31 characters of a name can ever have been registered.
  char upper[vxUSERDATA_TYPE_NAME_SIZE];
  // Counting stops at 32, which stands for any longer name too. Up to 31, the copy below includes
  // the terminator.
  size_t n = strnlen(name, vxUSERDATA_TYPE_NAME_SIZE);
  if (n >= vxUSERDATA_TYPE_NAME_SIZE) return -1;
  for (size_t i = 0; i <= n; ++i)
    upper[i] = char(std::toupper(static_cast<unsigned char>(name[i])));
  uint32_t count = VxListGetCount(g.types);
  for (uint32_t i = 0; i < count; ++i) {
    auto* t = static_cast<const VxUserDataType*>(VxListGet(g.types, i));
    if (std::strcmp(t->name, upper) == 0) return t->id;
  }
  return -1;
}

int32_t VxUserDataGetInt32(const VxUserData* userData, const char* key, int32_t defaultValue) {
  Scratch value("VxUserDataGetInt32");
  if (!value.get() || !VxUserDataFind(userData, key, value.get())) return defaultValue;
  int32_t v;
  return ParseInt(value.get(), &v) ? v : defaultValue;
}

float VxUserDataGetFloat(const VxUserData* userData, const char* key, float defaultValue) {
  Scratch value("VxUserDataGetFloat");
  if (!value.get() || !VxUserDataFind(userData, key, value.get())) return defaultValue;
  float v;
  return ParseFloat(value.get(), &v) ? v : defaultValue;
}

int32_t VxUserDataGetBool(const VxUserData* userData, const char* key, int32_t defaultValue) {
  Scratch value("VxUserDataGetBool");
  if (!value.get() || !VxUserDataFind(userData, key, value.get())) return defaultValue;
  int32_t v;
  if (VxStringToBool(value.get(), &v)) return v;
  VxErrorReport("invalid bool value '%s' for parameter '%s'", value.get(), key);
  return defaultValue;
}

char* VxUserDataGetString(const VxUserData* userData, const char* key, const char* defaultValue,
                          char* out, size_t size) {
  // The default goes in first, so out holds it even when the scratch buffer cannot be had.
  CopyOut(out, size, defaultValue);
  Scratch value("VxUserDataGetString");
  if (value.get() && VxUserDataFind(userData, key, value.get())) CopyOut(out, size, value.get());
  return out;
}
