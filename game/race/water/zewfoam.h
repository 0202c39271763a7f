// Waves foam along the shore, a waves modifier drawn after the water: a strip 5 units to each
// side of every "WavesFoamSpline" frame, made of the water grid's own vertices, that rides the
// moving water and brightens where the waves run. Built at the first render after the water,
// it follows the grid's recentring through shift counters instead of rebuilding.
#pragma once
#include <cstdint>

#include "engine/core/vxalgebra.h"

constexpr float zeWAVESFOAM_HALF_WIDTH = 5.0f;
constexpr float zeWAVESFOAM_ELEMENT_LENGTH = 20.0f;
constexpr float zeWAVESFOAM_ALONG_SCALE = 0.05f;
constexpr uint32_t zeWAVESFOAM_PRIORITY = 32787;

// Registers the modifier "Waves foam"; 1, or 0 when the modifier table is full.
int ZeWavesFoamOpen();
// The foam is built again at the next render of a new water.
int ZeWavesFoamClose();

// What the foam holds and drew, for the race's checks.
struct ZeWavesFoamStats {
  uint32_t built;
  uint32_t splines;
  uint32_t elements;
  uint32_t meshes;      // elements' meshes (an element of more than 65535 vertices has several)
  uint32_t vertices;    // over every mesh
  uint32_t triangles;   // over every mesh
  uint32_t drawnMeshes;  // at the last draw
};
ZeWavesFoamStats ZeWavesFoamGetStats();
// Calls fn for every foam vertex with its world position as last drawn and its texture
// coordinates; for checks.
void ZeWavesFoamForAllVertices(void (*fn)(const VxVector* position, float u, float v, float d,
                                          float along, void* user),
                               void* user);

// The texture's along coordinate for a length along the spline: 0.05 per unit, mirrored
// every 40 units.
float ZeWavesFoamAlongU(float length);
// Signed distance of a horizontal point (x, z) from the polyline of count points and the
// length along it where the nearest place lies.
float ZeWavesFoamDistance(const VxVector* points, uint32_t count, float x, float z, float* along);
// Whether the grid point (x, z) is strictly inside the band quadrilateral of the segment a-b
// of the polyline (segment index i), with the offsets the build gives.
int ZeWavesFoamInsideBand(const VxVector* points, uint32_t count, uint32_t segment, float x,
                          float z);
