// The high-score frame module: a page per course direction in the page group
// "HIGH_SCORE_PAGE_SELECTOR", each showing the best times of the current game mode through the
// frame's shared header, seven rows of name and time, and a name input that opens for a time
// stored without a name.
#pragma once
#include <cstdint>

#include "engine/toolkits/menu/vxmenu.h"
#include "engine/toolkits/menu/vxmenutext.h"
#include "game/shell/zehscore.h"

constexpr uint32_t zeHSCORE_PAGE_ROWS = 7;
constexpr uint32_t zeHSCORE_PAGE_KEY_SIZE = 24;  // 23 characters
constexpr uint32_t zeHSCORE_HEADER_WIDTH = 20;
constexpr uint8_t zeHSCORE_HEADER_FILLER = 240;

struct ZeHScoreRow {
  MenuBase* name;
  MenuBase* time;
  ZeHighScoreTime* entry;
};

struct ZeHScorePage {
  MenuBase base;
  char key[zeHSCORE_PAGE_KEY_SIZE];
  MenuBase* header;
  ZeHScoreRow rows[zeHSCORE_PAGE_ROWS];
  MenuBase* input;
  MenuBase* caption;
  ZeHighScoreEntry* current;
};

struct ZeHScoreInput {
  MenuTextInputBox box;
  ZeHScorePage* owner;
  ZeHScoreRow* row;
};

int ZeHScoreFrameOpen();
void ZeHScoreFrameClose();
int ZeHScoreFrameIsOpen();
// The page of the page group's current item; 0 without one.
int ZeHScoreFrameGetCurrentPage(ZeHScorePage** page);
void ZeHScorePageFill(ZeHScorePage* page);
void ZeHScorePageStartInput(ZeHScorePage* page, ZeHScoreRow* row);
// The header text of a course key: base name and suffix (the key itself when the course-key
// table does not hold it), centred in 20 characters of filler 240, lower case.
void ZeHScoreHeaderText(const char* key, char* out, uint32_t size);
// "%02d'%02d" of minutes and seconds of a time in seconds.
void ZeHScoreTimeText(float seconds, char* out, uint32_t size);

uint32_t ZeHScorePageGetType();
uint32_t ZeHScoreTextGetType();
uint32_t ZeHScoreInputGetType();
uint32_t ZeHScorePagePlaceGetType();
uint32_t ZeHScoreControlGetType();

uint32_t ZeHScorePageHandler(VxObject* object, uint32_t message, uintptr_t a, uintptr_t b);
uint32_t ZeHScoreInputHandler(VxObject* object, uint32_t message, uintptr_t a, uintptr_t b);
