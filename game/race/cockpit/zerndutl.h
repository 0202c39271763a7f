// Render utilities of the race: one render priority for every mesh of a clump, the unlit look
// of cockpit clumps, the course fog applied again, the distance fade of boxed objects, and
// the render priority of the screw that hangs on a boat's "ScrewBox" frame.
#pragma once
#include <cstdint>

struct VxBoundingVolume;
struct VxClump;
struct VxMatrix;
struct VxPrimitiveInfo;

// Render priorities of the screw: drawn before the water while under it, after it above.
constexpr uint32_t zeSCREW_PRIORITY_UNDER = 32717;
constexpr uint32_t zeSCREW_PRIORITY_ABOVE = 32857;

// Gives every mesh of every geometry frame of the clump the priority; 1.
int ZeClumpSetRenderPriority(VxClump* clump, uint32_t priority);
// Prepares a clump to be drawn unlit: lighting mode 1 and every vertex colour 0xFF7F7F7F; 1.
int ZeClumpSetUnlit(VxClump* clump);
// The course fog on the current driver again while the course has fog; 1.
int ZeFogReapply();
// The fade factor 0..1 of a box seen from the eye (the position of the matrix *eye): 1 with
// the eye over the box's x-z extent, else 1 up to 100 units from the nearest of its centre
// and corners, 0 from 180 on.
float ZeBoxFadeCallBack(const VxMatrix* const* eye, const VxBoundingVolume* box);
// Installs the screw's under-water priority on the first mesh of the clump's first child
// frame's geometry; 1, 0 when the clump has no such geometry.
int ZeScrewBoxSetUp(VxClump* screw);
uint32_t ZeScrewBoxPriority(const VxPrimitiveInfo* info);
