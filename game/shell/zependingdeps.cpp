// Answers for the calls of zependingdeps.h until their modules are merged.
#include "game/shell/zependingdeps.h"

namespace {
ZePendingDeps g;
}

ZePendingDeps* ZePendingDepsGet() { return &g; }

// Progression answers as set.
int ZeGmPrgIsJustCompleted() { return g.justCompleted; }
int ZeGmPrgHasNewProgress() { return g.newProgress; }
int ZeGmPrgFindOpenCourse(ZeCourseItem* item) {
  if (item) item->trialState = item->arcadeState = g.openCourse ? 2 : 0;
  return g.openCourse;
}
int ZeGmPrgUnlockedCharacter() { return g.unlockedCharacter; }
int ZeGmPrgOpenedNewCourse() { return g.openedNewCourse; }
// The finished race recorded by the progression: counted only.
int ZeGmPrgRecordRace() {
  ++g.recordRaces;
  return 1;
}
int ZeGmPrgCheckCompletion() {
  ++g.completionChecks;
  return 1;
}
// A candidate high-score time: noted only.
int ZeHScoreNoteTime(uint32_t, float time) {
  g.notedTimes.push_back(time);
  return 1;
}

// Music: counted only.
int ZeMusicPlay() {
  ++g.musicPlays;
  return 1;
}
int ZeMusicStopAndRewind() {
  ++g.musicRewinds;
  return 1;
}
int ZeAudioLibraryTrackPause() {
  ++g.trackPauses;
  return 1;
}
// A sound instance by name: what the test's creator gives, else none.
VxLLSndObject* ZeSoundCreate(const char* name, uint32_t mode) {
  return g.soundCreate ? g.soundCreate(name, mode) : nullptr;
}
// Unlocks an instance: nothing to unlock.
int ZeSoundRelease(VxLLSndObject*) { return 1; }
