// Stand-ins of race modules not built yet, each answering what its real module will: success,
// nothing to do. The real module takes its functions over and deletes them here.
#pragma once
#include <cstdint>

#include "engine/core/vxalgebra.h"

struct VxObject;
struct ZeBoatObject;

// Engine sounds of a boat.
int ZeBoatSoundSystemOpen();
int ZeBoatSoundSystemClose();
int ZeBoatSoundCreate(ZeBoatObject* boat);
int ZeBoatSoundRelease(ZeBoatObject* boat);
int ZeBoatSoundPause(ZeBoatObject* boat);
int ZeBoatSoundResume(ZeBoatObject* boat);

// The player's engine sound each frame, and the stop of its turbo sound.
int ZeBoatSoundUpdate(ZeBoatObject* boat);
int ZeBoatSoundTurboStop(ZeBoatObject* boat);
// The rider's animation over the frame.
int ZeRiderAnimUpdate(ZeBoatObject* boat, float dt);
// The player's turbo sound.
int ZeBoatSoundTurboPlay(ZeBoatObject* boat);

// Spray.
int ZeBoatSprayCreate(ZeBoatObject* boat);
int ZeBoatSprayReset(ZeBoatObject* boat);
int ZeBoatSprayRender(ZeBoatObject* boat);
int ZeBoatSprayDestroy(ZeBoatObject* boat);
struct ZeBoatSprayRecord {
  float h, interval;
  VxVector point, velocity;
  float speed, size;
};
int ZeBoatSprayEmit(ZeBoatObject* boat, const ZeBoatSprayRecord* record);
int ZeBoatSprayEnterWater(ZeBoatObject* boat);
int ZeBoatSprayLeaveWater(ZeBoatObject* boat);
// 1 while the boat's spray block shows its landing size (the player's boat with null).
int ZeBoatSprayAtLandingSize(ZeBoatObject* boat);

// Jet trace of the player's boat.
void* ZeJetTraceCreate();
int ZeJetTraceUpdate(void* trace, float elapsed, float intensity, float turbo, const VxVector* origin,
                     const VxVector* direction);
int ZeJetTraceRender(void* trace);
int ZeJetTraceDestroy(void* trace);

// Bot core: the boat mass the computer drivers work with.
int CaBotSetBoatMass(float mass);
