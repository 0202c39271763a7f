// The race rules: one game control object per race measures race and lap times on the game
// clock, counts laps from the human boat's way-point progress, counts gate faults with their
// sounds and penalties, forgives a fault after four clean gates, and ends the race when all
// laps are done or every gate sign is used up. It also runs the direction table: a short
// priority list of elements (the wrong-way arrow, the course-border warning) of which one at a
// time owns the cockpit arrow.
#pragma once
#include <cstdint>

#include "engine/runtime/objects/vxobject.h"

struct VxCameraObject;

struct ZeGameControlObject {
  VxObject header;
  uint32_t active;     // 1 while the rules run
  float lapTime;       // seconds, of the current lap
  float* lapTimes;     // one per lap; null without laps
  int32_t currentLap;  // 0-based
  int32_t faults;      // gate faults not yet forgiven
  int32_t cleanGates;  // clean gates in a row, 0..3
  uint32_t result;     // 0 running, 1 all laps done, 2 every gate sign used up
  int32_t place;       // arcade: the final place (1 = first); time trial 0
  float raceTime;      // seconds
  int32_t lapCount;    // laps of the course (0: it never ends by laps)
};

// Race results (zeMSG_RACE_OVER).
enum : uint32_t { zeRACE_RUNNING = 0, zeRACE_LAPS_DONE = 1, zeRACE_SIGNS_USED_UP = 2 };

int ZeGameControlObjectSystemOpen();
int ZeGameControlObjectSystemClose();
// Creates the race's object, drawn after the camera's world, and its five sounds.
int ZeGameControlObjectSystemInitialize(VxCameraObject* camera);
int ZeGameControlObjectSystemUninitialize();
uint32_t ZeGameControlObjectGetTypeId();
// The race's object, or null.
ZeGameControlObject* ZeGCObjGet();

uint32_t ZeGCObjSendMessage(uint32_t message, uintptr_t arg1, uintptr_t arg2);
uint32_t ZeGCObjGetResult();
float ZeGCObjGetRaceTime();
int32_t ZeGCObjGetRaceSeconds();
int32_t ZeGCObjGetLap();
int32_t ZeGCObjGetPlace();
// A missed gate's penalty: +5 s in time trial, one gate sign used up; none left ends the race.
int ZeGCObjGateFault();
// One lamp of the gate sign back.
int ZeGCObjRestoreGateSign();

// Direction handler messages; a poll answers 1 when the element wants the arrow.
enum : uint32_t {
  zeGCDIR_POLL = 0,
  zeGCDIR_START = 1,
  zeGCDIR_CONTINUE = 2,
  zeGCDIR_STOP = 3,
  zeGCDIR_RENDER = 4,
};

// element points to the ZeGCDirElement.
using ZeGCDirHandler = uint32_t (*)(void* element, uint32_t message, uintptr_t a, uintptr_t b);
struct ZeGCDirElement {
  int32_t priority;
  uint32_t active;
  ZeGCDirHandler handler;
  ZeGCDirElement* next;
  ZeGCDirElement* prev;
};

int ZeGCDirSystemOpen();
int ZeGCDirSystemClose();
int ZeGCDirSystemInitialize();
// Removes and frees every element.
int ZeGCDirSystemUninitialize();
// Adds an element before the first of lower or equal priority (the newest first among equals).
int ZeGCDirAddElement(int32_t priority, ZeGCDirHandler handler);
int ZeGCDirUpdate();
int ZeGCDirRender();
// The first element in list order, for walks.
ZeGCDirElement* ZeGCDirGetFirst();
