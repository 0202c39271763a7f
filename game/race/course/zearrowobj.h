// Course arrows: scene objects whose texture runs through the four quarters of a 2 x 2 sheet
// while a camera sees them (a step every 150 ms, from the first quarter whenever a camera
// starts seeing them).
#pragma once
#include <cstdint>

struct VxObject;

// The class "Arrow": opened once with the game, closed with it.
int ZeArrowObjectSystemOpen();
int ZeArrowObjectSystemClose();
uint32_t ZeArrowObjectGetType();
// An arrow's sheet frame, for checks: 1 with the u and v frames (0 or 1), 0 for another object.
int ZeArrowObjectGetFrame(VxObject* arrow, uint32_t* u, uint32_t* v);

// The texture coordinates (channel 0) of a marker's root mesh, copied at creation so that a
// sheet frame can be laid over them (arrows and checkpoints).
struct VxClump;
struct VxGeometry;
struct VxTexCoord;
struct ZeMarkerSheet {
  VxGeometry* geometry;
  VxTexCoord* coords;  // "what" names the allocation
  uint32_t count;
};
// 0 (reported) when the root frame has no geometry or the copy cannot be made: the marker
// then stays without animation.
int ZeMarkerSheetCreate(VxClump* clump, const char* what, ZeMarkerSheet* sheet);
// Every vertex's coordinates := the copy + (du, dv), written through the geometry editor.
int ZeMarkerSheetApply(const ZeMarkerSheet* sheet, float du, float dv);
void ZeMarkerSheetDestroy(ZeMarkerSheet* sheet);
