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
// The player's turbo sound; the old wake's step.
int ZeBoatSoundTurboPlay(ZeBoatObject* boat);
int ZeBToldStep(ZeBoatObject* boat, float h);
// The big wave's height under a point (0 where none runs).
float ZeBigWavesGetHeight(const VxVector* position);

// Tail of a computer boat, old wake of the player's boat.
int ZeBoatTailCreate(ZeBoatObject* boat, int32_t computer);
int ZeBoatTailReset(ZeBoatObject* boat);
int ZeBoatTailRender(ZeBoatObject* boat);
int ZeBoatTailDestroy(ZeBoatObject* boat);
int ZeBoatOldWakeReset(ZeBoatObject* boat);
int ZeBoatOldWakeRender(ZeBoatObject* boat);
// A computer boat's tail after its motion, with the game camera's world matrix (null without
// one).
int ZeBoatTailUpdate(ZeBoatObject* boat, const VxMatrix* matrix, const VxMatrix* camera, const VxVector* velocity,
                     const VxVector* angularVelocity);

// Bot core: the boat mass the computer drivers work with.
int CaBotSetBoatMass(float mass);
