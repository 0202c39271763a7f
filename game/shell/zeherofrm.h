// The character selection frame: the selector group "GAME_CHARACTER" whose items are the
// characters of the player's progression in list order, the templates that give each its
// picture, name, phrase and model, and the character pictures ("PicturePlace") that any menu
// scene may hold.
#pragma once
#include <cstdint>

#include "engine/toolkits/menu/vxmenugroup.h"
#include "game/shell/zegmprg.h"

constexpr uint32_t zeHEROFRM_NAME_SIZE = 64;           // 63 characters
constexpr uint32_t zeHEROFRM_FOLDER_SIZE = 260;        // 259 characters
constexpr uint32_t zeHERO_DETAILS_TYPE_FLAGS = 0x600;  // 1536: no update of its own

struct HeroSelector {
  MenuGroup group;
  uint32_t mode;  // 0 arcade, 1 time trial
};

struct ZeHeroItemWidget {
  MenuBase base;
  uint32_t state;  // zePRG_LOCKED or zePRG_OPEN
  char name[zeHEROFRM_NAME_SIZE];
  char folder[zeHEROFRM_FOLDER_SIZE];
};

struct ZeHeroTemplate {
  MenuBase base;
  char attachId[vxMENU_NAME_SIZE];
};

int ZeHeroFrameOpen();
void ZeHeroFrameClose();
int ZeHeroFrameIsOpen();
int ZePicturePlaceFrameOpen();
void ZePicturePlaceFrameClose();
int ZePicturePlaceFrameIsOpen();

uint32_t ZeHeroSelectorGetType();
uint32_t ZeHeroItemGetType();

// The phrase line (0 first, else second) of a character, "" for one the table lacks.
const char* ZeHeroFramePhrase(const char* name, int line);
ZeHeroItemWidget* ZeHeroFrameGetCurrentItem();
int ZeHeroFrameIsCharacterAllowed();
void ZeHeroFrameSetCharacterAllowed(int allowed);
int ZeHeroItemSetState(const ZeCharacterItem* item, void* selector, void*);
// Copies the current character item into the game set-up; 0 when there is none.
int ZeHeroFrameApplyChoices();

uint32_t ZeHeroSelectorHandler(VxObject* object, uint32_t message, uintptr_t a, uintptr_t b);
uint32_t ZeHeroItemHandler(VxObject* object, uint32_t message, uintptr_t a, uintptr_t b);
uint32_t ZePicturePlaceHandler(VxObject* object, uint32_t message, uintptr_t a, uintptr_t b);
