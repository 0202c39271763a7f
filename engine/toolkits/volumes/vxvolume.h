// Volumes: world objects standing for a region of the course, seen from above (the x-z
// plane). The base volume type is the root of the family and answers the volume messages
// that no derived type took; the flat spline volume owns a closed convex outline, the control
// points of its clump's root spline, and answers whether a sphere lies inside it and an
// intensity that falls from 1.0 outside to the max intensity on the outline and on to the min
// intensity towards the middle. Sound and shadow volumes derive from it.
#pragma once
#include <cstdint>

#include "engine/core/vxalgebra.h"
#include "engine/core/vxbounds.h"
#include "engine/graphics/vxspline.h"
#include "engine/runtime/objects/vxworldobj.h"

// Volume messages.
enum : uint32_t {
  vxVOLUMEMSG_CONTAINS = 2023,   // arg1 const VxBoundingVolume* (centre, radius), arg2 uint32_t*
  vxVOLUMEMSG_INTENSITY = 2024,  // arg1 const float[3], arg2 float*
  vxVOLUMEMSG_INTENSITY_LIST = 2025,  // arg1 const VxVolumeShadeRequest*
};

// Answers of vxVOLUMEMSG_CONTAINS.
enum : uint32_t { vxVOLUME_OUTSIDE = 0, vxVOLUME_CROSSING = 1, vxVOLUME_INSIDE = 2 };

constexpr uint32_t vxVOLUME_TYPE_FLAGS = 0x204;
constexpr float vxVOLUME_DEFAULT_MIN_INTENSITY = 0.5f;
constexpr float vxVOLUME_DEFAULT_MAX_INTENSITY = 1.0f;
// The colour of an intensity of 1.0: light passes unchanged.
constexpr uint32_t vxVOLUME_GREY_NEUTRAL = 0x7F7F7F;

// One grey colour per point: count points stride bytes apart, each carried by the matrix when
// there is one.
struct VxVolumeShadeRequest {
  uint32_t count;
  const float* points;  // x, y, z
  uint32_t stride;      // 12 from the renderer
  const VxMatrix* matrix;
  const VxMatrix* inverse;  // passed along from the renderer; not read
  uint32_t kind;            // 2; not read
  uint32_t* colours;        // count results
};

struct VxBaseVolume {
  WorldObject world;
};

// The outline in world space: edge i runs from edgePoints[i] towards the next kept point.
// Edges of no length are left out; an outline that is not wound as the normals need is taken
// reversed; a degenerate one keeps no edges and answers outside everywhere. The spline's
// points are moved into world space in place, once however many clones share them.
struct VxFlatSplineVolume {
  VxBaseVolume base;
  uint32_t edgeCount;
  VxVector* edgePoints;    // "FlatSplineVol Edge points"
  VxVector* normals;       // "BVol Normal array": unit (x, 0, z) facing the inside
  float* centreDistances;  // "FlatSplineVol Center distance array"
  VxBoundingVolume bounds;
  float minIntensity;  // "MinIntensity", default 0.5
  float maxIntensity;  // "MaxIntensity", default 1.0
};

// The base type (base: the world object); a second open answers 1.
int VxBaseVolumeObjectSystemOpen();
int VxBaseVolumeObjectSystemClose();
uint32_t VxBaseVolumeGetType();
uint32_t VxBaseVolumeHandler(VxObject* object, uint32_t message, uintptr_t arg1, uintptr_t arg2);

// The flat spline type (base: the base volume). The stop lets go of the outline data the
// module still marks as moved.
int VxFlatSplineVolumeObjectSystemStart();
int VxFlatSplineVolumeObjectSystemStop();
uint32_t VxFlatSplineVolumeGetType();
uint32_t VxFlatSplineVolumeHandler(VxObject* object, uint32_t message, uintptr_t arg1,
                                   uintptr_t arg2);

// The arithmetic of the messages, for the derived types. Contains takes the query's centre
// and radius (the radius enters the edge test squared); 0 outside, 1 crossing, 2 inside.
uint32_t VxFlatSplineVolumeContains(const VxFlatSplineVolume* volume, const VxVector* centre,
                                    float radius);
float VxFlatSplineVolumeIntensity(const VxFlatSplineVolume* volume, const VxVector* point);
int VxFlatSplineVolumeShade(const VxFlatSplineVolume* volume, const VxVolumeShadeRequest* request);
// v = 127 x intensity rounded to the nearest (ties to even), held to 0..255; v | v << 8 | v << 16.
uint32_t VxVolumeGrey(float intensity);
