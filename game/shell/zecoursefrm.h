// The course selection frame: the selector group "GAME_COURSE" whose items are the course
// items of the progression walk (six a course: Newcomer straight and reverse, Master, Ace),
// the templates that give each item its texts, picture, model and direction arrow, the locks
// of what is not open yet and, with the character frame, the race button.
#pragma once
#include <cstdint>

#include "engine/toolkits/menu/vxmenugroup.h"
#include "engine/toolkits/menu/vxmenurot.h"
#include "engine/toolkits/menu/vxmenutext.h"
#include "game/shell/zegmprg.h"

constexpr uint32_t zeCOURSE_ITEMS_PER_COURSE = 6;
constexpr uint32_t zeCOURSEFRM_NAME_SIZE = 80;     // course names: 79 characters
constexpr uint32_t zeCOURSEFRM_FOLDER_SIZE = 260;  // course folders: 259 characters
constexpr uint32_t zeCOURSE_DIFFICULTY_PRIORITY = 32784;

struct CourseSelector {
  MenuGroup group;
  uint32_t mode;   // 0 arcade, 1 time trial
  int32_t target;  // the item a step started by a control ends on
};

struct ZeCourseItemWidget {
  MenuBase base;
  uint32_t state;  // zePRG_LOCKED, _OPEN, _COMPLETED
  uint32_t direction;
  uint32_t difficulty;
  char name[zeCOURSEFRM_NAME_SIZE];
  char folder[zeCOURSEFRM_FOLDER_SIZE];
};

struct ZeCourseTemplate {
  MenuBase base;
  char attachId[vxMENU_NAME_SIZE];
};

int ZeCourseFrameOpen();
void ZeCourseFrameClose();
int ZeCourseFrameIsOpen();

uint32_t ZeCourseSelectorGetType();
uint32_t ZeCourseItemGetType();

// The item's widget ID: "%s%02d%02d" of course key, difficulty and direction, upper case. A
// placeholder's key is made from its course name.
void ZeCourseFrameItemName(const ZeCourseItem* item, char out[vxMENU_NAME_SIZE]);
// The course item widget of the selector's current item, or null.
ZeCourseItemWidget* ZeCourseFrameGetCurrentItem();
int ZeCourseFrameIsCourseAllowed();
void ZeCourseFrameSetCourseAllowed(int allowed);
void ZeCourseFrameLockDifDir(int locked);
// Walk callback: the selector's item of that name takes the state of the selector's mode.
int ZeCourseItemSetState(const ZeCourseItem* item, void* selector, void*);
// Copies the current course item into the game set-up; 0 when there is none or it is a
// placeholder.
int ZeCourseFrameApplyChoices();

uint32_t ZeCourseSelectorHandler(VxObject* object, uint32_t message, uintptr_t a, uintptr_t b);
uint32_t ZeCourseItemHandler(VxObject* object, uint32_t message, uintptr_t a, uintptr_t b);
