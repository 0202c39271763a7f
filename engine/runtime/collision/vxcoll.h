// Collision: a collision model type with a local shape (a set of spheres, a closed contour in
// the x-z plane, or a single sphere) and the same shape placed in the world by a matrix; the
// moving-body test between two contour models, which finds the moment of first contact within
// a step and answers each body with a separating placement, a velocity change and a spin
// change; and the contact generator that tests a placed set of spheres against the triangles
// of a geometry.
#pragma once
#include <cstdint>

#include "engine/core/vxalgebra.h"
#include "engine/graphics/vxgeometry.h"

// Model kinds.
enum : uint32_t {
  vxCOLMODEL_SPHERES = 1,
  vxCOLMODEL_CONTOUR = 2,
  vxCOLMODEL_SPHERE = 5,
};

// A global centre of a model that was never placed has this on every axis.
constexpr float vxCOLMODEL_UNPLACED = 3.4e38f;

// An input record of a sphere set.
struct VxColSphereRecord {
  uint32_t tag;
  float radius;
  float x, y, z;
};

// A sphere of a sphere set.
struct VxColSphere {
  uint32_t tag;
  VxVector local;
  VxVector global;
  float radius;
  float radiusSq;
};

// The record belongs to its creator; the element arrays are the model's own.
struct VxColModel {
  uint32_t kind;
  VxMatrix matrix;  // the last placement
  uint32_t count;   // spheres (kind 1) or contour points (kind 2)
  uint32_t tag;     // kind 1: the first record's tag; kind 2: 0; kind 5: 1
  VxVector centre;
  VxVector globalCentre;
  float radius;  // of the bounding sphere
  float radiusSq;
  union {
    VxColSphere* spheres;  // kind 1
    VxVector* contour;     // kind 2, local points (y = 0)
  } local;
  uint32_t words[3];        // carried along by copies only
  VxVector* globalContour;  // kind 2
};

// The answer handed to a body's callback. The pointers hold only for the call.
enum : uint32_t {
  vxCOLRESULT_PLACEMENT = 1,
  vxCOLRESULT_VELOCITY = 2,
  vxCOLRESULT_SPIN = 4,
  vxCOLRESULT_ALL = 7,
};
struct VxColResult {
  uint32_t mask;              // always vxCOLRESULT_ALL
  const VxMatrix* placement;  // corrected placement
  const VxVector* velocity;   // velocity change
  const VxVector* spin;       // spin change, only y set
};

using VxColCallback = void (*)(uintptr_t user, const VxColResult* result);

// How a body answers collisions; the game's response record maps onto it field by field.
struct VxColBodyParams {
  uint32_t tag;      // not read
  uint32_t movable;  // nonzero: moved by collisions with other movable bodies
  float mass;
  float bounce;
  float spinFactor;
  float spinSpeedScale;
  uintptr_t user;
  VxColCallback callback;  // may be null
};

// Filled by the caller for each test.
struct VxColBody {
  VxColModel* model;  // kind 2, placed at the current matrix
  VxMatrix matrix;    // current placement
  VxMatrix previous;  // placement of the previous step
  VxVector velocity;
  VxColBodyParams params;
};

// A sphere-mesh contact.
enum : uint32_t {
  vxCOLCONTACT_VERTEX = 1,
  vxCOLCONTACT_EDGE = 2,
  vxCOLCONTACT_FACE = 3,
};
struct VxColContact {
  VxVector point;
  VxVector normal;
  float distance;  // signed, of the sphere centre from the triangle's plane
  uint32_t sphere;
  uint32_t kind;
};

// Flag bit 0 of the detection: vertex and edge contacts carry the triangle's normal.
constexpr uint8_t vxCOLDETECT_FACE_NORMALS = 1;

using VxColMeshCallback = void (*)(const VxMesh* mesh, uint32_t sphereMask, void* extra);

// Kind 1 from count records: the first gives the tag, centre and bounding radius, the others
// become the spheres in reverse order. 0 for no records or when the spheres cannot be
// allocated.
int VxColModelCreateSpheres(const VxColSphereRecord* records, uint32_t count, VxColModel* out);
// Kind 5: no elements. 1.
int VxColModelCreateSphere(const float centre[3], float radius, VxColModel* out);
// Kind 2 from a half outline of count (x, z) points with x >= 0, mirrored about x = 0: down
// the mirrored side, back up the other. 0 for no points or when the contours cannot be
// allocated.
int VxColModelCreateContour(uint32_t count, const float (*points)[2], VxColModel* out);
// Places the model: stores the matrix and computes the global spheres, contour and centre.
// A contour whose matrix turns it upside down (up.y < 0) is turned by pi about z first.
void VxColModelSetMatrix(VxColModel* model, const VxMatrix* matrix);
// Everything but the placement matrix, with element arrays of its own; 0 for kind 5 and when
// the arrays cannot be allocated.
int VxColModelCopy(const VxColModel* source, VxColModel* copy);
// Frees the element arrays; the record stays the caller's.
void VxColModelDestroy(VxColModel* model);
// 1 when the two contour bodies touch during the step (the callbacks have been called, and
// both models are left placed at the contact placement); 0 otherwise.
int VxColModelCollide(VxColBody* a, VxColBody* b, int32_t stepMs);
// Whether two placed contour models overlap in the x-z plane (bounding spheres, then edges).
int VxColModelsIntersect(const VxColModel* a, const VxColModel* b);

// The detection buffers, which grow with the largest mesh and sphere set tested.
int VxColDetectSystemOpen();
void VxColDetectSystemClose();
// Contacts of a placed sphere set (kind 1) with the triangles of a geometry, meshes from the
// last to the first; at most maxContacts are written. The callback gets each mesh that gave
// a contact with the bits of its spheres (1 << index, spheres 0 to 31). The number written.
int32_t VxColDetectSpheresVsMeshes(const VxColModel* spheres, const VxGeometry* geometry,
                                   VxColContact* out, int32_t maxContacts,
                                   VxColMeshCallback callback, void* extra, uint8_t flags);
