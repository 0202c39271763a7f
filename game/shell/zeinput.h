// Input bindings and the input-actions object: opened once with the game, closed with it.
#pragma once

int ZeInputSystemOpen();
int ZeInputSystemClose();
