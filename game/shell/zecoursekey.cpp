/*
 * Joins a course name and its direction suffix into a key, and splits a key by looking it up in
 * one fixed table instead of parsing it, so a key for an unlisted name can be made but not split.
 */
#include "game/shell/zecoursekey.h"

#include <strings.h>

#include <cstring>

#include "engine/core/vxstring.h"

namespace {

struct Row {
  const char* key;
  const char* base;
  const char* suffix;
};

const Row kRows[zeCOURSE_KEY_COUNT] = {
    {"pacific", "pacific", ""}, {"pacific(r)", "pacific", "(r)"},
    {"coast", "coast", ""},     {"coast(r)", "coast", "(r)"},
    {"subway", "subway", ""},   {"subway(r)", "subway", "(r)"},
    {"fjords", "fjords", ""},   {"fjords(r)", "fjords", "(r)"},
    {"seaport", "seaport", ""}, {"seaport(r)", "seaport", "(r)"},
};

}  // namespace

const char* ZeCourseKeyAt(int index) {
  return index >= 0 && index < zeCOURSE_KEY_COUNT ? kRows[index].key : nullptr;
}

int ZeCourseKeyMake(const char* name, int reverse, char* out, size_t outSize) {
  if (!out || outSize == 0) return 1;
  VxStringCopyN(out, name ? name : "", outSize);
  if (reverse == 1) {
    // The suffix starts on the terminator and gets what is left of the buffer: for "pacific" and
    // outSize 8, n is 7 and one byte remains, so no suffix fits.
    size_t n = strlen(out);
    VxStringCopyN(out + n, "(r)", outSize - n);
  }
  return 1;
}

int ZeCourseKeySplit(const char* key, char* base, char* suffix) {
  if (!key) return 0;
  for (const Row& r : kRows) {
    if (strcasecmp(r.key, key) != 0) continue;
    if (base) VxStringCopyN(base, r.base, zeCOURSE_KEY_SIZE);
    if (suffix) VxStringCopyN(suffix, r.suffix, zeCOURSE_SUFFIX_SIZE);
    return 1;
  }
  return 0;
}
