// The ramp table of the computer boats.
#pragma once

int CaBRaBuildTramplinsData();
int CaBRaFreeTramplinsData();
