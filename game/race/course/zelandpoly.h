// Land polygons of the course: opened once with the game, closed with it.
#pragma once

int ZeLandPolySystemOpen();
int ZeLandPolySystemClose();
