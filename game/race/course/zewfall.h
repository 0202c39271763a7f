// Course waterfalls: opened once with the game, closed with it.
#pragma once

int ZeWFallSystemOpen();
int ZeWFallSystemClose();
