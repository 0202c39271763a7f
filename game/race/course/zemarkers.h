// Course markers: ring arrows, checkpoints and arrows: opened once with the game, closed with it.
#pragma once
#include <cstdint>

int ZeRingArrowSystemOpen();
int ZeRingArrowSystemClose();
int ZeCheckpointObjectSystemOpen();
int ZeCheckpointObjectSystemClose();
int ZeArrowObjectSystemOpen();
int ZeArrowObjectSystemClose();

// The course loader's steps.
int ZeRingArrowBeforeEachCourceInit();
int ZeRingArrowReleaseCourseModels();

// Switches a ring arrow on or off.
struct VxObject;
int ZeRingArrowSetActive(VxObject* arrow, uint32_t active);
