// The courses and characters the data folder offers, found once when the game data loads, the
// course and character the player picked (kept in the game set-up), the picked course's time
// limit and laps, and the characters left for the computer boats.
#pragma once
#include <cstdint>

#include "game/shell/zelaps.h"
#include "game/shell/zesetup.h"

constexpr uint32_t zeCOURSE_KEY_LENGTH = 256;
constexpr uint32_t zeCHARACTER_NAME_SIZE = 64;
// Longest course folder name: "name(r)" must fit a high-score key of 23 characters and a
// widget ID of 32.
constexpr uint32_t zeCOURSE_NAME_MAX = 20;
constexpr uint32_t zeCHARACTER_NAME_MAX = zeCHARACTER_NAME_SIZE - 1;
constexpr int32_t zeDEFAULT_TIME_LIMIT = 225;

struct ZeCourseDescription {
  int32_t sortKey;  // the course key's place in the progression's order
  uint32_t reverse;
  char key[zeCOURSE_KEY_LENGTH];
  char name[zeCOURSE_KEY_LENGTH];  // the course folder's name
  char folder[zeFOLDER_SIZE];      // the folder's path as found
  ZeCourseDescription* next;
  ZeCourseDescription* prev;
};

struct ZeCharacterDescription {
  int32_t sortKey;
  char name[zeCHARACTER_NAME_SIZE];
  char folder[zeFOLDER_SIZE];
  ZeCharacterDescription* next;
  ZeCharacterDescription* prev;
};

// Walk callbacks: 1 stops the walk with 1, 3 stops it with 0, anything else goes on.
using ZeCourseCallback = int (*)(ZeCourseDescription* course, void* a, void* b);
using ZeCharacterCallback = int (*)(ZeCharacterDescription* character, void* a, void* b);

// Sets the selected course's defaults, then scans the program folder's DATA\LEVELS. 1, or 0
// when the pool cannot be made (a record that cannot be allocated ends the scan; the records
// found so far stay).
int ZeCourseDescriptionSystemOpen();
void ZeCourseDescriptionSystemClose();
int ZeCourseDescriptionForEach(ZeCourseCallback callback, void* a, void* b);
ZeCourseDescription* ZeCourseDescriptionFind(const char* courseKey);  // exact compare
uint32_t ZeCourseDescriptionGetCount();

// The selected course. Name and folder are stored upper case.
int ZeCourseDescriptionSetName(const char* name);
int ZeCourseDescriptionSetFolder(const char* folder);
int ZeCourseDescriptionGetName(char* out, uint32_t size);
int ZeCourseDescriptionGetFolder(char* out, uint32_t size);
int ZeCourseDescriptionSetReverse(uint32_t reverse);
uint32_t ZeCourseDescriptionIsReverse();
// folder + "\STRAIGHT" or "\REVERSE".
int ZeCourseDescriptionGetDirectionFolder(char* out, uint32_t size);
int ZeCourseDescriptionSetBotsCompetition(uint32_t on);
uint32_t ZeCourseDescriptionHasBotsCompetition();
int32_t ZeCourseDescriptionGetTimeLimit();
int ZeCourseDescriptionGetTimeLimitMinSec(int32_t* minutes, int32_t* seconds);
int32_t ZeCourseDescriptionGetLapCount();
VxWayPoint* ZeCourseDescriptionGetFirstWaypoint();
int32_t ZeCourseDescriptionGetLap(const ZeRaceProgress* progress);
uint32_t ZeCourseDescriptionHasLaps();
VxCoursePath* ZeCourseDescriptionGetCoursePath();
// Course load: the laps, then the time limit of the current difficulty (225 s without its
// section). Release undoes the laps.
int ZeCourseDescriptionInitialize();
void ZeCourseDescriptionRelease();

// Scans the program folder's DATA\CHARACTR; open only when the scan succeeded.
int ZeCharacterDescriptionSystemOpen();
void ZeCharacterDescriptionSystemClose();
int ZeCharacterDescriptionForEach(ZeCharacterCallback callback, void* a, void* b);
ZeCharacterDescription* ZeCharacterDescriptionFind(const char* name);
uint32_t ZeCharacterDescriptionGetCount();
// The selected character, stored without case change.
int ZeCharacterDescriptionSetName(const char* name);
int ZeCharacterDescriptionSetFolder(const char* folder);
int ZeCharacterDescriptionGetName(char* out, uint32_t size);
int ZeCharacterDescriptionGetFolder(char* out, uint32_t size);

// Character variants: every described character but the selected one, indexed from 1.
int ZeChVarSystemOpen();
void ZeChVarSystemClose();
int ZeChVarBuild();
void ZeChVarFree();
uint32_t ZeChVarGetCount();
// 1 with the variant's name (zeCHARACTER_NAME_SIZE) and folder (zeFOLDER_SIZE); 0 with both
// empty for an index without a variant.
int ZeChVarGetVariant(uint32_t index, char* name, char* folder);
// The first two characters of the name followed by "bt": the character's boat model.
int ZeChVarGetBoatName(const char* name, char* out, uint32_t size);
