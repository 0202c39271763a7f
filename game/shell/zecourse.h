// Stand-in for the course and character descriptions: answers the folders found under
// DATA\LEVELS and DATA\CHARACTR (in the fixed orders) and the selected course of the set-up.
#pragma once
#include <cstdint>

#include "game/shell/zesetup.h"

struct ZeCourseDescription {
  ZeCourseDescription* next;
  int32_t sortKey;
  uint32_t reverse;
  char key[256];
  char name[256];
  char folder[260];
};

struct ZeCharacterDescription {
  ZeCharacterDescription* next;
  int32_t sortKey;
  char name[64];
  char folder[260];
};

int ZeCourseDescriptionSystemOpen();
void ZeCourseDescriptionSystemClose();
int ZeCourseDescriptionForEach(int (*callback)(ZeCourseDescription*, void*, void*), void* a,
                               void* b);
ZeCourseDescription* ZeCourseDescriptionFind(const char* key);
void ZeCourseDescriptionGetName(char* out);
uint32_t ZeCourseDescriptionIsReverse();
int32_t ZeCourseDescriptionGetTimeLimit();

int ZeCharacterDescriptionSystemOpen();
void ZeCharacterDescriptionSystemClose();
int ZeCharacterDescriptionForEach(int (*callback)(ZeCharacterDescription*, void*, void*),
                                  void* a, void* b);
ZeCharacterDescription* ZeCharacterDescriptionFind(const char* name);
