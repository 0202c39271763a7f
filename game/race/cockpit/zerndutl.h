// Render utilities of the race: render priorities and the unlit look of cockpit clumps.
#pragma once

struct VxClump;

// Prepares a clump to be drawn unlit; 1.
int ZeClumpSetUnlit(VxClump* clump);
