// The road model the computer boats follow.
#pragma once

int CaRdBuildRoadData();
int CaRdFreeRoadData();
