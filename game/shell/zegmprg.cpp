#include "game/shell/zegmprg.h"

#include <strings.h>

#include "game/shell/zecoursekey.h"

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
