// Environment-sphere mapping of boat models: meshes whose material name carries a channel tag
// "(CH[0])", "(CH[1])" or "(CH[2])" get the channel's texture ("ENV0" .. "ENV2") as a second,
// reflective layer, its coordinates recomputed at every draw by sending each vertex along its
// normal onto a sphere round the boat. Switched on per course; opened once with the game.
#pragma once
#include <cstdint>

#include "engine/core/vxalgebra.h"

struct VxClump;
struct VxFrame;
struct VxGeometry;
struct VxTexture;
struct ZeBoatObject;

constexpr uint32_t zeENVSPHERE_CHANNELS = 3;
constexpr int32_t zeENVSPHERE_TEXTURE_MODE = 6;

struct ZeEnvSphereMesh {
  VxFrame* frame;  // a geometry frame of the clump
  uint32_t mesh;
};

// A boat's environment block.
struct ZeEnvSphereBlock {
  float radius, radiusSquared;
  float inverseRadius;  // 1 / (r + 0.01)
  VxVector centre;
  VxTexture* textures[zeENVSPHERE_CHANNELS];
  uint32_t meshCount;
  ZeEnvSphereMesh* meshes;  // the tagged meshes
};

int ZeEnvSphereSystemOpen();
int ZeEnvSphereSystemClose();
void ZeEnvSphereEnable(uint32_t on);
uint32_t ZeEnvSphereIsEnabled();

// The channel a material name's tags ask for (the highest), or -1 for none.
int32_t ZeEnvSphereChannelOf(const char* materialName);
// 1 (also when disabled: nothing is done), 0 when its memory cannot be had.
int ZeEnvSphereCreate(ZeEnvSphereBlock* block, VxClump* clump);
void ZeEnvSphereDestroy(ZeEnvSphereBlock* block);
// Rewrites the second coordinates of the tagged meshes for the camera frame.
void ZeEnvSphereRender(ZeEnvSphereBlock* block, VxClump* clump, const VxFrame* camera);
// The second-channel coordinates of a point p (relative to the centre) with normal n for a
// sphere of radius r; a zero normal gives 0 and leaves u, v alone.
int ZeEnvSphereProject(const VxVector& p, const VxVector& n, float radius, float* u, float* v);

// The boat's side: its block made at creation, drawn at every render, given back at the end.
int ZeBoatEnvMapCreate(ZeBoatObject* boat);
int ZeBoatEnvMapRender(ZeBoatObject* boat);
int ZeBoatEnvMapDestroy(ZeBoatObject* boat);
