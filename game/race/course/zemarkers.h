// Course markers: ring arrows, checkpoints and arrows: opened once with the game, closed with it.
#pragma once

int ZeRingArrowSystemOpen();
int ZeRingArrowSystemClose();
int ZeCheckpointObjectSystemOpen();
int ZeCheckpointObjectSystemClose();
int ZeArrowObjectSystemOpen();
int ZeArrowObjectSystemClose();
