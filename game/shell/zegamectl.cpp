/*
 * Runs the rules of a race from one object's message handler and keeps the list that decides who
 * owns the cockpit arrow. Updates advance the clocks, compare the human boat's lap with the stored
 * one and then poll the direction list; gate results and the race's end reach the same handler as
 * messages. The record g holds the object type, the live object and its sounds, and d holds the
 * list with its pool. The type must be registered before the object is created, and the list
 * opened before elements are added.
 */
#include "game/shell/zegamectl.h"

#include "engine/core/vxcommon.h"
#include "engine/core/vxmem.h"
#include "engine/runtime/objects/vxcameraobj.h"
#include "engine/runtime/sound/vxllsound.h"
#include "game/race/boat/zehuman.h"
#include "game/race/boat/zeplayer.h"
#include "game/race/bots/cabots.h"
#include "game/race/cockpit/zearrow.h"
#include "game/race/cockpit/zefaulttx.h"
#include "game/race/cockpit/zegatesn.h"
#include "game/race/course/zegates.h"
#include "game/shell/zeconf.h"
#include "game/shell/zecourse.h"
#include "game/shell/zegame.h"
#include "game/shell/zegmprg.h"
#include "game/shell/zehscore.h"
#include "game/shell/zelaps.h"
#include "game/shell/zesetup.h"
#include "game/shell/zesound.h"
#include "game/shell/zetime.h"

namespace {

constexpr uint32_t kTypeFlags = 0x401;
constexpr uint32_t kObjectsPerBlock = 10;
constexpr uint32_t kElementsPerBlock = 2;
constexpr uint32_t kCleanGatesToForgive = 4;
constexpr float kPenaltySeconds = 5.0f;
constexpr uint32_t kSoundMode = zeSOUND_ANY;

enum Sound { kFirstFault, kFurtherFault, kThirdFault, kForgiven, kPassed, kSoundCount };

// By game mode: time trial, arcade.
const char* const kSoundNames[kSoundCount][2] = {
    {"penalty", "first missed"}, {"another penalty", "second missed"}, {"strike", "all missed"},
    {"got back", "got back"},    {"gate passed", "gate passed"},
};

struct Module {
  int opened = 0;
  uint32_t type = 0;
  ZeGameControlObject* object = nullptr;
  VxLLSndObject* sounds[kSoundCount] = {};
} g;

struct Directions {
  int opened = 0;
  VxMemManager* pool = nullptr;
  ZeGCDirElement* first = nullptr;
} d;

bool TimeTrial() { return ZeGameGetMode() == GAMEMODE_TIMETRIAL; }

// A sound that could not be created stays null and is skipped, so missing audio does not stop the
// rules.
void Play(Sound s) {
  if (g.sounds[s]) VxLLSndObjectPlay(g.sounds[s], 1);
}

void GateResult(ZeGameControlObject* o, bool clean) {
  if (clean) {
    // The fourth clean gate in a row restarts the count even with nothing to forgive, so clean
    // gates are not saved up. With 2 faults, four clean gates leave 1 and the next four leave 0.
    if (++o->cleanGates >= int32_t(kCleanGatesToForgive)) {
      o->cleanGates = 0;
      if (o->faults > 0) {
        --o->faults;
        Play(kForgiven);
        if (TimeTrial()) {
          // The race-time display puts one lamp back, and one more goes back here.
          ZeRaceTimeFaultCleared();
          ZeGCObjRestoreGateSign();
          return;
        }
      }
    }
    // Arcade comes here after a forgiven fault too, so both sounds are started; time trial has
    // returned above in that case.
    Play(kPassed);
    ZeGateSignsOnGatePassed();
    return;
  }
  if (TimeTrial()) {
    ZeRaceTimePenaltyShow();
    ZeGCObjGateFault();
  } else {
    ZeFaultTextShow();  // the fault's penalty comes when the word has arrived
  }
  ++o->faults;
  o->cleanGates = 0;
  // Faults 1 and 3 have sounds of their own; 2, and 4 upward, share the further one. Forgiving
  // lowers the count, so a sound can come again later in the race.
  Play(o->faults == 3 ? kThirdFault : o->faults == 1 ? kFirstFault : kFurtherFault);
}

// The result and place must be stored before the progression calls, which read them back through
// ZeGCObjGetResult and ZeGCObjGetPlace. Recording precedes the completion check because it can
// open courses that the check must find.
void RaceOver(ZeGameControlObject* o, uint32_t result) {
  o->result = result;
  if (result == zeRACE_LAPS_DONE) {
    ZeHScoreNoteTime(1, o->raceTime);
    o->place = TimeTrial() ? 0 : ZeHumanBoatGetRank();
    ZeGmPrgRecordRace();
    ZeGmPrgCheckCompletion();
  }
  ZeArrowShow(0, 0);
  ZeGameSetState(ZE_GAME_STATE_GAMEOVER);
}

void Update(ZeGameControlObject* o) {
  // Holding the clocks and the lap at 0 here is what restarts them after zeMSG_RESET, which leaves
  // them alone.
  if (ZeGameGetState() == ZE_GAME_STATE_BEFORE_START_COUNTDOWN) {
    o->raceTime = 0.0f;
    o->lapTime = 0.0f;
    o->currentLap = 0;
    return;
  }
  const float dt = float(ZeTimeGetTime() - ZeTimeGetPreviousTime()) * 0.001f;
  o->raceTime += dt;
  o->lapTime += dt;
  // Without laps (or without a human boat) the race never ends by laps.
  const ZeRaceProgress* progress = nullptr;
  VxVector forward{};
  VxObject* boat = ZePlayerGetObject(0);
  if (o->lapCount > 0 && o->lapTimes && boat && ZePlayerGetHeading(boat, &progress, &forward)) {
    int32_t lap = ZeCourseDescriptionGetLap(progress);
    // A lower lap changes nothing, so going backwards is not counted. With 3 laps, moving from lap
    // 0 to 1 stores lapTimes[0]; reaching 3 sends the race's end, is cut to 2, and the last time
    // goes into lapTimes[2].
    if (lap > o->currentLap) {
      if (lap >= o->lapCount) {
        uint32_t result = zeRACE_LAPS_DONE;
        // The message carries the address of a local, so it must be handled before this call
        // returns.
        VxObjectSend(&o->header, zeMSG_RACE_OVER, reinterpret_cast<uintptr_t>(&result), 0);
        o->active = 0;
        lap = o->lapCount - 1;
      }
      if (o->currentLap >= 0 && o->currentLap < o->lapCount)
        o->lapTimes[o->currentLap] = o->lapTime;
      o->lapTime = 0.0f;
      o->currentLap = lap;
    }
  }
  ZeGCDirUpdate();
}

uint32_t Handler(VxObject* object, uint32_t message, uintptr_t arg1, uintptr_t arg2) {
  auto* o = reinterpret_cast<ZeGameControlObject*>(object);
  if (!o) return 1;
  switch (message) {
    case vxOBJMSG_CREATE: {
      const int32_t n = ZeCourseDescriptionGetLapCount();
      o->lapTimes = nullptr;
      o->lapCount = n > 0 ? n : 0;
      if (o->lapCount > 0) {
        // The allocator takes 32 bits: a huge "Number of laps" would wrap to a small table.
        const uint64_t bytes = uint64_t(o->lapCount) * sizeof(float);
        // 1073741824 laps would need 4294967296 bytes, which is 0 in 32 bits; one lap fewer still
        // fits.
        if (bytes > UINT32_MAX) {
          VxErrorReport("Game control: %d laps are too many for the lap times", int(o->lapCount));
          o->lapCount = 0;
          return vxOBJECT_CREATE_FAILED;
        }
        o->lapTimes =
            static_cast<float*>(VX_MEM_ALLOCATE(uint32_t(bytes), "game control lap times"));
        if (!o->lapTimes) return vxOBJECT_CREATE_FAILED;
        for (int32_t i = 0; i < o->lapCount; ++i) o->lapTimes[i] = 0.0f;
      }
      o->active = 1;
      o->raceTime = o->lapTime = 0.0f;
      o->currentLap = o->faults = o->cleanGates = o->place = 0;
      o->result = zeRACE_RUNNING;
      if (ZeConfFindBotsCompetition() == 1) CaBotsSetNumberOfLaps(n);
      return 1;
    }
    case vxOBJMSG_UPDATE:
      if (o->active) Update(o);
      return 1;
    case vxOBJMSG_RENDER:
      ZeGCDirRender();
      return 1;
    case zeMSG_RESET:
      o->active = 1;
      o->faults = o->cleanGates = o->place = 0;
      o->result = zeRACE_RUNNING;
      if (ZeGatesIsActive()) ZeGateSignsReset();
      return 1;
    case vxOBJMSG_DESTROY:
      if (o->lapTimes) VxMemFree(o->lapTimes);
      o->lapTimes = nullptr;
      // Keeps the getters off a dead object when the destroy does not come through
      // ZeGameControlObjectSystemUninitialize.
      if (g.object == o) g.object = nullptr;
      return 1;
    case zeMSG_GATE_RESULT:
      // arg2 points to a word where 0 means a clean gate and anything else a miss; results after
      // the race's end are dropped.
      if (o->active && arg2) GateResult(o, *reinterpret_cast<const uint32_t*>(arg2) == 0);
      return 1;
    case zeMSG_RACE_OVER:
      if (arg1) RaceOver(o, *reinterpret_cast<const uint32_t*>(arg1));
      return 1;
    default:
      return 1;
  }
}

void ReleaseSounds() {
  for (VxLLSndObject*& s : g.sounds) {
    if (s) ZeSoundRelease(s);
    s = nullptr;
  }
}

}  // namespace

int ZeGameControlObjectSystemOpen() {
  if (g.opened) return 1;
  if (!VxObjectRegisterType(&g.type, Handler, sizeof(ZeGameControlObject), kTypeFlags,
                            kObjectsPerBlock))
    return 0;
  g.opened = 1;
  return 1;
}

// Forgets the object without destroying it, so ZeGameControlObjectSystemUninitialize must run
// first.
int ZeGameControlObjectSystemClose() {
  g.opened = 0;
  g.object = nullptr;
  return 1;
}

uint32_t ZeGameControlObjectGetTypeId() { return g.type; }
ZeGameControlObject* ZeGCObjGet() { return g.object; }

// Replaces an object left from an earlier race. Sound names are picked for the mode in force now,
// so a change of mode needs a new call.
int ZeGameControlObjectSystemInitialize(VxCameraObject* camera) {
  if (!g.opened) return 0;
  if (g.object) ZeGameControlObjectSystemUninitialize();
  VxObject* object = VxObjectCreate(g.type, 0, 0);
  if (!object) {
    VxErrorReport("Game control: the object cannot be created");
    return 0;
  }
  g.object = reinterpret_cast<ZeGameControlObject*>(object);
  if (camera) VxCameraObjectAddObject(camera, object);
  const int mode = TimeTrial() ? 0 : 1;
  for (int s = 0; s < kSoundCount; ++s)
    g.sounds[s] = ZeSoundCreate(kSoundNames[s][mode], kSoundMode);
  return 1;
}

int ZeGameControlObjectSystemUninitialize() {
  ReleaseSounds();
  if (g.object) VxObjectDestroy(&g.object->header);
  g.object = nullptr;
  return 1;
}

uint32_t ZeGCObjSendMessage(uint32_t message, uintptr_t arg1, uintptr_t arg2) {
  if (!g.object) return 0;
  return VxObjectSend(&g.object->header, message, arg1, arg2);
}

uint32_t ZeGCObjGetResult() { return g.object ? g.object->result : 0; }
float ZeGCObjGetRaceTime() { return g.object ? g.object->raceTime : 0.0f; }
// Cuts the fraction off: 61.9 s gives 61.
int32_t ZeGCObjGetRaceSeconds() { return g.object ? int32_t(g.object->raceTime) : 0; }
int32_t ZeGCObjGetLap() { return g.object ? g.object->currentLap : 0; }
int32_t ZeGCObjGetPlace() { return g.object ? g.object->place : 0; }

int ZeGCObjGateFault() {
  ZeGameControlObject* o = g.object;
  if (!o) return 0;
  // A "FAULT" that arrives after the race has ended hands nothing: the race is over once.
  if (!o->active) return 1;
  // Both clocks move together: race 42 s and lap 12 s become 47 s and 17 s. This comes before a
  // sign is used up, so a race that ends here already includes the penalty.
  if (TimeTrial()) {
    o->raceTime += kPenaltySeconds;
    o->lapTime += kPenaltySeconds;
  }
  if (!ZeGateSignsOnFault()) {
    uint32_t result = zeRACE_SIGNS_USED_UP;
    ZeGCObjSendMessage(zeMSG_RACE_OVER, reinterpret_cast<uintptr_t>(&result), 0);
    o->active = 0;
  }
  return 1;
}

int ZeGCObjRestoreGateSign() { return ZeGateSignsOnGatePassed(); }

int ZeGCDirSystemOpen() {
  if (d.opened) return 1;
  d.pool =
      VX_MEM_MANAGER_CREATE(sizeof(ZeGCDirElement), kElementsPerBlock, "direction table elements");
  if (!d.pool) return 0;
  d.first = nullptr;
  d.opened = 1;
  return 1;
}

int ZeGCDirSystemClose() {
  if (!d.opened) return 1;
  ZeGCDirSystemUninitialize();
  VxMemManagerDestroy(d.pool);
  d.pool = nullptr;
  d.opened = 0;
  return 1;
}

int ZeGCDirSystemInitialize() { return 1; }

int ZeGCDirSystemUninitialize() {
  while (ZeGCDirElement* e = d.first) {
    d.first = e->next;
    VxMemManagerFree(d.pool, e);
  }
  return 1;
}

int ZeGCDirAddElement(int32_t priority, ZeGCDirHandler handler) {
  if (!d.opened || !handler) return 0;
  auto* e = static_cast<ZeGCDirElement*>(VxMemManagerAllocate(d.pool));
  if (!e) return 0;
  e->priority = priority;
  e->active = 0;
  e->handler = handler;
  ZeGCDirElement* prev = nullptr;
  ZeGCDirElement* at = d.first;
  // An equal priority stops the search too: adding 5 to the list 10, 5 passes the 10 and lands
  // before the old 5.
  while (at && at->priority > e->priority) {
    prev = at;
    at = at->next;
  }
  e->prev = prev;
  e->next = at;
  if (at) at->prev = e;
  if (prev)
    prev->next = e;
  else
    d.first = e;
  return 1;
}

// Walks from the highest priority down and leaves at the first element that starts or keeps the
// arrow, so at most one is active afterwards.
int ZeGCDirUpdate() {
  for (ZeGCDirElement* e = d.first; e; e = e->next) {
    const uint32_t wants = e->handler(e, zeGCDIR_POLL, 0, 0);
    if (!e->active) {
      // An idle element must answer exactly 1 to start, while an active one keeps the arrow with
      // any nonzero answer.
      if (wants != 1) continue;
      e->active = 1;
      e->handler(e, zeGCDIR_START, 0, 0);
      // The element that had the arrow below it loses it without a message.
      for (ZeGCDirElement* below = e->next; below; below = below->next)
        if (below->active) {
          below->active = 0;
          break;
        }
      return 1;
    }
    if (wants) {
      e->handler(e, zeGCDIR_CONTINUE, 0, 0);
      return 1;  // it keeps the arrow: nothing below may start
    }
    // The walk goes on after a stop, so a lower element can take the arrow in the same update.
    e->active = 0;
    e->handler(e, zeGCDIR_STOP, 0, 0);
  }
  return 1;
}

int ZeGCDirRender() {
  for (ZeGCDirElement* e = d.first; e; e = e->next)
    if (e->active) {
      e->handler(e, zeGCDIR_RENDER, 0, 0);
      break;
    }
  return 1;
}

ZeGCDirElement* ZeGCDirGetFirst() { return d.first; }
