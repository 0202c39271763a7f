// Spray of the boats: small textured cards thrown sideways and upwards from a point the boat
// physics gives, falling, growing and fading through four pictures. Each boat carries one block
// of 40 cards; the physics arms, disarms and feeds it every step, the boat class draws it.
// The module is on only when the spray detail option is on at the course's open.
#pragma once
#include <cstdint>

#include "engine/core/vxalgebra.h"

struct VxFrame;
struct VxImmMesh;
struct ZeBoatObject;

constexpr uint32_t zeSPRAY_CARDS = 40;
constexpr uint32_t zeSPRAY_PICTURES = 4;
// The render priority of a block's newest card; older cards take the next ones.
constexpr uint32_t zeSPRAY_FIRST_PRIORITY = 32852;

struct ZeSprayParticle {
  VxVector position;
  VxVector velocity;
  VxVector sideVelocity;
  float angle;
  float alpha;
  float width;
  float height;
  float age;
  VxImmMesh* meshes[zeSPRAY_PICTURES];
  ZeSprayParticle* next;
  ZeSprayParticle* prev;
};

struct ZeSprayList {
  ZeSprayParticle* head;
  ZeSprayParticle* tail;
};

struct ZeSprayBlock {
  uint32_t trigger;
  float accumulator;
  float strength;
  ZeSprayParticle particles[zeSPRAY_CARDS];
  ZeSprayList freeList;
  ZeSprayList activeList;
  // 1 once all the cards' meshes are made; a block without them neither emits nor draws.
  uint32_t ready;
};

// One physics step's request.
struct ZeSprayInput {
  float timeStep;
  float interval;
  VxVector point;
  VxVector direction;
  float speed;
  float strength;
};

// 1 always; the spray is on only when the detail option is.
int ZeSpraySystemOpen();
int ZeSpraySystemClose();
int ZeSprayIsEnabled();

int ZeSprayCreate(ZeSprayBlock* block);
int ZeSprayReset(ZeSprayBlock* block);
int ZeSprayDestroy(ZeSprayBlock* block);
int ZeSprayArm(ZeSprayBlock* block);
int ZeSprayDisarm(ZeSprayBlock* block);
int ZeSprayUpdate(ZeSprayBlock* block, const ZeSprayInput* input);
// The cards facing the camera, newest first.
int ZeSprayRender(ZeSprayBlock* block, const VxFrame* camera);
// Cards in flight.
uint32_t ZeSprayGetActiveCount(const ZeSprayBlock* block);

// 1 while the boat's block holds the boat's landing size (null: the player's boat).
int ZeBoatSprayAtLandingSize(ZeBoatObject* boat);
