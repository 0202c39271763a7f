// Environment spheres of the course: opened once with the game, closed with it.
#pragma once

int ZeEnvSphereSystemOpen();
int ZeEnvSphereSystemClose();
