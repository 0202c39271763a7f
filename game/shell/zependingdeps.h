// Calls into the progression and sound modules that are being built alongside: each declared
// as its module will give it, answered here until that module is merged.
#pragma once
#include <cstdint>
#include <utility>
#include <vector>

struct VxLLSndObject;

// Progression and high scores.
struct ZeCourseItem {
  uint32_t trialState;
  uint32_t arcadeState;
};
int ZeGmPrgIsJustCompleted();
int ZeGmPrgHasNewProgress();
int ZeGmPrgFindOpenCourse(ZeCourseItem* item);
int ZeGmPrgUnlockedCharacter();
int ZeGmPrgOpenedNewCourse();
int ZeGmPrgRecordRace();
int ZeGmPrgCheckCompletion();
int ZeHScoreNoteTime(uint32_t kind, float time);

// Music and sounds.
int ZeMusicPlay();
int ZeMusicStopAndRewind();
int ZeAudioLibraryTrackPause();
VxLLSndObject* ZeSoundCreate(const char* name, uint32_t mode);
int ZeSoundRelease(VxLLSndObject* instance);

// The answers tests set, and the calls they read back.
struct ZePendingDeps {
  int justCompleted = 0, newProgress = 0;
  int openCourse = 0, unlockedCharacter = 0, openedNewCourse = 0;
  VxLLSndObject* (*soundCreate)(const char* name, uint32_t mode) = nullptr;
  uint32_t musicPlays = 0, musicRewinds = 0, trackPauses = 0;
  uint32_t recordRaces = 0, completionChecks = 0;
  std::vector<float> notedTimes;
};
ZePendingDeps* ZePendingDepsGet();
