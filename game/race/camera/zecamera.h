// Race camera and its modes: opened once with the game, closed with it.
#pragma once

int ZeCameraSystemOpen();
int ZeCameraSystemClose();
