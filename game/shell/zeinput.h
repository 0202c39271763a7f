// Input bindings and the input-actions object: opened once with the game, closed with it.
#pragma once

int ZeInputSystemOpen();
int ZeInputSystemClose();

// The course loader's steps.
int ZeInputSystemInitialize();
int ZeInputSystemUninitialize();
