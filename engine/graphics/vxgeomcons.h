// Geometry constructor: builds a VxGeometry piece by piece (begin a geometry, then for each
// mesh its material, priority, vertices and triangles), then assembles the records, computes
// the derived data and checks the result. One build at a time; the arrays grow in lists and
// are adopted by the meshes.
#pragma once
#include <cstdint>

#include "engine/graphics/vxgeometry.h"

// Option flags of VxGeometryConstructorBegin.
enum : uint32_t {
  vxGEOCONS_NORMALS = 1,           // vertices carry normals
  vxGEOCONS_TRIANGLE_NORMALS = 2,  // meshes get triangle normals
  vxGEOCONS_KEEP_EDGES = 4,        // the geometry keeps its longest edge current in edits
  vxGEOCONS_NO_CHECK = 8,          // skip the final computation and check
  vxGEOCONS_ALPHA = 16,            // vertices carry alpha bytes
  vxGEOCONS_MODEL_COLOURS = 32,    // vertex colours are model colours, written to files
};

// Answers of VxGeometryConstructorEnd (and the error code of a build).
enum : int32_t {
  vxGEOCONS_OK = 0,
  vxGEOCONS_ERR_MEMORY = 1,      // a list or array could not be allocated
  vxGEOCONS_ERR_SEQUENCE = 2,    // a call without a build or mesh under way, or a bad index
  vxGEOCONS_ERR_FEW_MESHES = 4,  // fewer meshes than announced
  vxGEOCONS_ERR_CHECK = 9,       // the integrity check failed
};

int VxGeometryConstructorSystemStart();
int VxGeometryConstructorSystemStop();
int VxGeometryConstructorIsStarted();
// Drops a build under way with everything it holds; the geometry system's close calls it
// while the pools the build lives in still stand.
void VxGeometryConstructorDiscard();

// Counts of -1 are unknown. A build already under way is discarded.
int VxGeometryConstructorBegin(int32_t meshCount, uint32_t options);
int VxGeometryConstructorBeginMesh(int32_t vertexCount, int32_t triangleCount,
                                   int32_t channelCount);
int VxGeometryConstructorSetMaterial(VxMaterial* material);
int VxGeometryConstructorSetRenderPriority(uint32_t priority);
// Next channel index, or -1.
int32_t VxGeometryConstructorAddTexChannel();
// Next vertex index (its fields cleared), or -1.
int32_t VxGeometryConstructorAddVertex();
int VxGeometryConstructorSetVertexPosition(uint32_t index, float x, float y, float z);
int VxGeometryConstructorSetVertexColor(uint32_t index, uint32_t colour);
int VxGeometryConstructorSetVertexAlpha(uint32_t index, uint8_t alpha);
int VxGeometryConstructorSetVertexNormal(uint32_t index, float nx, float ny, float nz);
// Stores u as given and v + 1.0.
int VxGeometryConstructorSetVertexTexCoords(uint32_t index, uint32_t channel, float u, float v);
// Next triangle index, or -1.
int32_t VxGeometryConstructorAddTriangle(uint16_t a, uint16_t b, uint16_t c);
int VxGeometryConstructorEndMesh();
// The build's answer (vxGEOCONS_*); the geometry is stored only on 0. A failed build is
// freed whole.
int32_t VxGeometryConstructorEnd(VxGeometry** out);
