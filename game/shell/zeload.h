// The staged course loader: opens the selected course's components in stages (states 5 to 9)
// under the loading cover, and closes them again at unload.
#pragma once
#include <cstdint>

int ZeCourseLoad();
void ZeCourseUnload();

// Stand-in: the answer a test sets and the calls it reads back.
struct ZeCourseLoadStandIn {
  int result = 1;
  uint32_t loads = 0, unloads = 0;
};
ZeCourseLoadStandIn* ZeCourseLoadGetStandIn();
