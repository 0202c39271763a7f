// Course markers that show the way without touching the boats: checkpoints (scene objects
// whose texture steps through an eight-frame sheet) and ring arrows (three arrow models that
// stand over a boat's next gate and bob towards it). The course arrows are in zearrowobj.h.
#pragma once
#include <cstdint>

#include "engine/core/vxalgebra.h"
#include "game/race/course/zearrowobj.h"

struct VxObject;

// Classes: opened once with the game, closed with it.
int ZeRingArrowSystemOpen();
int ZeRingArrowSystemClose();
int ZeCheckpointObjectSystemOpen();
int ZeCheckpointObjectSystemClose();
uint32_t ZeRingArrowObjectGetType();
uint32_t ZeCheckpointObjectGetType();

// The course loader's steps: the three ring-arrow models ("CArrow0", "RArrow0", "LArrow0")
// loaded (any missing fails the step), and destroyed at unload.
int ZeRingArrowBeforeEachCourceInit();
int ZeRingArrowReleaseCourseModels();
// 1 while the models are loaded.
int ZeRingArrowModelsLoaded();

// The creation argument of a ring arrow (its model index).
struct ZeRingArrowCreateInfo {
  uint32_t model;
};

// Switches a ring arrow on (from the start of its bob) or off; kept only while the models are
// loaded.
int ZeRingArrowSetActive(VxObject* arrow, uint32_t active);
// Places the three clumps: rows (right, up, forward) for each, the main clump's base at the
// centre, the right and left ones the spread along right and against it.
int ZeRingArrowPlace(VxObject* arrow, const VxVector rows[3], const VxVector* centre, float spread);

// A ring arrow's state, for checks: active word, phase timer (s), the three clumps (main,
// right, left) and their base positions. 0 for an object that is no ring arrow.
int ZeRingArrowGetInfo(VxObject* arrow, uint32_t* active, float* phase, VxClump* clumps[3], VxVector bases[3]);
// A checkpoint's animation frame (0..7), for checks; 0 for another object.
int ZeCheckpointGetFrame(VxObject* checkpoint, uint32_t* frame);
