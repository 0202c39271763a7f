// The race's mini-map ("map.ob"): a small course map with one mark per boat, moved and turned
// every frame. World x runs along the map's x, world z against the map's y. Only on courses
// with laps.
#pragma once
#include <cstdint>

struct ZeCockpitElement;
struct VxClump;
struct VxMatrix;

// Course start-up: the map, its marks and its element ("Map params"); 1 without laps.
int ZeMiniMapSystemInitialize();
int ZeMiniMapSystemUninitialize();
// Shows or hides the map (nothing when the course has none); 1.
int ZeMiniMapToggle();

// For checks.
struct ZeMiniMapState {
  VxClump* map;  // null: no map
  ZeCockpitElement* element;
  uint32_t markCount;
  float minX, minZ;  // the route box
  float scaleX, scaleZ;
  float halfWidth, halfHeight;
};
const ZeMiniMapState* ZeMiniMapGetState();
// A mark's boat matrix and its own local matrix (0 past the count).
int ZeMiniMapGetMark(uint32_t i, const VxMatrix** boat, const VxMatrix** mark);
// The toggles asked for, with or without a map.
uint32_t ZeMiniMapGetToggleCount();
