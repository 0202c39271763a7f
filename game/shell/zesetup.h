// The game set-up: the one record of the player's choices (game mode, difficulty, course,
// character, display, sound and controls) that the menus write and the race reads, and the
// game's data folders.
#pragma once
#include <cstdint>

#include "engine/toolkits/paths/vxwaypoint.h"

enum : uint32_t { GAMEMODE_ARCADE = 0, GAMEMODE_TIMETRIAL = 1 };
enum : uint32_t { zeDIFFICULTY_NEWCOMER = 0, zeDIFFICULTY_MASTER = 1, zeDIFFICULTY_ACE = 2 };
enum : uint32_t { zeCONTROLS_KEYBOARD = 0, zeCONTROLS_JOYSTICK = 1, zeCONTROLS_WHEEL = 2 };

constexpr uint32_t zeCOURSE_NAME_SIZE = 80;
constexpr uint32_t zeFOLDER_SIZE = 260;
constexpr uint32_t zeDISPLAY_NAME_SIZE = 256;
constexpr uint32_t zeDETAIL_OPTIONS = 9;

// The course's laps: ready once the course's route is built.
struct ZeLaps {
  uint32_t ready;
  int32_t lapCount;
  VxCoursePath* path;
};

struct ZeSelectedCourse {
  char name[zeCOURSE_NAME_SIZE];  // upper case
  char folder[zeFOLDER_SIZE];     // upper case
  uint32_t reverse;
  uint32_t botsCompete;
  int32_t timeLimit;  // seconds
  ZeLaps laps;
};

struct ZeSelectedCharacter {
  char name[zeCOURSE_NAME_SIZE];
  char folder[zeFOLDER_SIZE];
};

struct ZeDisplaySettings {
  char driverName[zeDISPLAY_NAME_SIZE];
  char deviceName[zeDISPLAY_NAME_SIZE];
  uint32_t height;
  uint32_t width;
  uint32_t depth;
  uint32_t detailLevel;
  uint32_t detailOptions[zeDETAIL_OPTIONS];
  uint32_t driverIndex;
  uint32_t deviceIndex;
};

struct ZeSoundOptions {
  uint32_t musicOff;
  uint32_t engineSound;
};

struct ZeGameSetup {
  uint32_t mode;
  uint32_t difficulty;
  ZeSelectedCourse course;
  ZeSelectedCharacter character;
  ZeDisplaySettings display;
  ZeSoundOptions sound;
  uint32_t controls;
};

ZeGameSetup* ZeGameGetSetup();

uint32_t ZeGameGetMode();
int ZeGameSetMode(uint32_t mode);
uint32_t ZeGameGetDifficulty();
int ZeGameSetDifficulty(uint32_t difficulty);
uint32_t ZeGameGetControls();
int ZeGameSetControls(uint32_t controls);

// The game folder + "DATA\", + "DATA\MUSIC\", + "DATA\SOUNDS\" (file names are appended to
// them); 0 with "" when the buffer is too small.
int ZeGameGetDataFolder(char* buffer, uint32_t size);
int ZeGameGetMusicFolder(char* buffer, uint32_t size);
int ZeGameGetSoundsFolder(char* buffer, uint32_t size);

// Detail options, by level 0 (low) to 2 (high).
enum : uint32_t {
  zeDETAIL_REFLECTIONS = 0,
  zeDETAIL_SKY = 1,
  zeDETAIL_FOG = 2,
  zeDETAIL_LENS_FLARE = 3,
  zeDETAIL_SPRAY = 6,
  zeDETAIL_ENVIRONMENT = 7,
  zeDETAIL_WAVES_FOAM = 8,
};
constexpr uint32_t zeDETAIL_LEVELS = 3;
constexpr uint32_t zeDETAIL_NAME_SIZE = 32;

// The chosen display device and mode, and the detail level with its preset options.
int ZeDisplaySetSettings(const char* driverName, const char* deviceName, uint32_t width,
                         uint32_t height, uint32_t depth);
int ZeDisplaySetDevice(uint32_t driverIndex, uint32_t deviceIndex);
int ZeDisplayGetMode(uint32_t* width, uint32_t* height, uint32_t* depth);
// A level outside 0..2 changes nothing and answers 0.
int ZeDisplaySetDetailLevel(uint32_t level);
uint32_t ZeDisplayGetDetailLevel();
uint32_t ZeDisplayIsDetailOptionOn(uint32_t option);
// "low", "medium" or "high" into text (zeDETAIL_NAME_SIZE characters); 0 and text untouched
// for another level.
int ZeDisplayGetDetailLevelName(uint32_t level, char* text);
