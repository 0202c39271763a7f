/*
 * Runs the computer-driven boats as an object class whose messages arrive in one handler. Creation
 * sets up the bot block, the motion state and a start pose; each update then steps the bot core
 * and the motion, settles contacts, copies the pose to the models and feeds tail and sound. The
 * boats share a frame list: each update appends its boat at the end, so boats updated later test
 * against it. Placement and reset both work from the start pose stored in the object.
 */
#include "game/race/bots/zecompbt.h"

#include "engine/graphics/vxcamera.h"
#include "engine/graphics/vxclump.h"
#include "engine/runtime/objects/vxobject.h"
#include "engine/toolkits/water/vxwaves.h"
#include "game/race/boat/zeboatresp.h"
#include "game/race/boat/zecollide.h"
#include "game/race/boat/zephysics.h"
#include "game/race/boat/zeplayer.h"
#include "game/race/bots/cabotbhv.h"
#include "game/race/bots/cabotmotion.h"
#include "game/race/bots/card.h"
#include "game/race/camera/zegamecamera.h"
#include "game/race/water/zebtail.h"
#include "game/shell/zecourse.h"
#include "game/shell/zegame.h"
#include "game/shell/zesetup.h"
#include "game/shell/zesound.h"

namespace {

constexpr uint32_t kFlags = 0x10108;
constexpr uint32_t kPoolBlock = 10;
constexpr uint32_t kComputerBoats = 3;
constexpr int32_t kHitVariants = 2;

struct {
  bool open = false;
  uint32_t type = 0;
  // Holds plain pointers, not owned. Entries can be null inside the count, because a destroyed
  // boat is blanked in place.
  ZeBoatObject* frame[zeCOMPUTER_FRAME_LIST] = {};
  uint32_t frameCount = 0;
  uint32_t hitSounds = 0;
} g;

ZeBoatObject* Human() { return reinterpret_cast<ZeBoatObject*>(ZePlayerGetObject(0)); }

// A course can count as built and still have no road; road queries would then leave their outputs
// untouched, so all three conditions are needed.
bool HasGrid() { return CaRdIsBuilt() && !CaRdHasNoRoad() && CaRdGetDotCount() > 0; }

// The grid place from the bot block once the road is built; before that the boat's own pose.
void TakeStart(ZeComputerBoatObject* c) {
  const VxMatrix* m = c->boat.matrix;
  if (HasGrid()) {
    CaRdGetFrame(&c->bot.roadPos, &c->bot.frame);
    VxVector p = c->bot.frame.position;
    float water = p.y;
    VxVector normal;
    // Without a wave height the point keeps the height the road gave it.
    if (VxWavesGetHeight(&p, &water, &normal)) p.y = water;
    c->startPosition = p;
    c->startHeading = c->bot.frame.forward;
  } else if (m) {
    c->startPosition = m->pos;
    c->startHeading = m->at;
  }
  // Only x and z count: a purely vertical heading such as (0, 1, 0) also becomes +z, since it
  // gives no direction on the water.
  if (!(c->startHeading.x != 0.0f || c->startHeading.z != 0.0f)) c->startHeading = {0.0f, 0.0f, 1.0f};
}

uint32_t Create(ZeComputerBoatObject* c, ZeBoatCreateInfo* info) {
  ZeBoatObject* b = &c->boat;
  const uint32_t place = info ? info->startPlace : 0;
  // The mirrored place is written back into the caller's block: 1 becomes 3, 2 stays 2, 3 becomes
  // 1. A missing block counts as place 0 and gives 4.
  if (info) info->startPlace = 4 - place;
  CaBotsInitBlock(&c->bot, 4 - place, info ? info->botValue : 0);
  CaBotSetBoat(&c->bot, b->matrix, 0, 0);
  CaBotMotionReset(b);
  // Has to follow the block's set-up, because the grid place is read from the bot's road position.
  TakeStart(c);
  VxObjectAddToUpdateList(&b->world.header, vxOBJUPDATE_FIRST_OF_1);
  return 1;
}

void Destroy(ZeComputerBoatObject* c) {
  CaBotsRemoveBlock(&c->bot);
  for (uint32_t i = 0; i < g.frameCount; ++i)
    if (g.frame[i] == &c->boat) g.frame[i] = nullptr;
}

void PlaceShapes(ZeBoatObject* b) {
  if (ZeBoatCollision* block = ZeBoatCollisionGet(b)) ZeBoatCollisionPlaceModels(block, b->matrix);
}

void HitSound(const ZeBoatObject* human) {
  const float top = human->model.maxSpeed;
  // Share of the top speed, 0 when no top speed is set. It blends the two frequencies linearly, so
  // half the top speed gives their midpoint; it is not clamped, so a faster boat goes beyond the
  // upper one.
  const float s = top > 0.0f ? VxVectorLength(&human->velocity) / top : 0.0f;
  const ZeSoundSettings* set = ZeSoundGetSettings();
  ZeSoundParams params{};
  params.flags = zeSOUND_FREQUENCY;
  params.frequency = set->hitFrequencyAtRest + (set->hitFrequencyAtMax - set->hitFrequencyAtRest) * s;
  ++g.hitSounds;
  ZeSoundPlayVariantAt("boathit", kHitVariants, &params);
}

uint32_t Handler(VxObject* o, uint32_t message, uintptr_t arg1, uintptr_t) {
  // The player's boat derives from this class: only boats of exactly this class are served.
  if (!o || o->type != g.type) return 1;
  auto* c = reinterpret_cast<ZeComputerBoatObject*>(o);
  switch (message) {
    case vxOBJMSG_CREATE:
      return Create(c, reinterpret_cast<ZeBoatCreateInfo*>(arg1));
    case vxOBJMSG_DESTROY:
      Destroy(c);
      return 1;
    case zeMSG_SET_TRANSFORM:
      // A computer boat is only ever put on its start place; without a road to give it a grid
      // place, the first placement is its start place.
      if (auto* m = reinterpret_cast<VxMatrix*>(arg1)) {
        if (!HasGrid() && !c->placed) {
          c->startPosition = m->pos;
          c->startHeading = m->at;
        }
        // Set by the first placement, so on a course without a road later placements can't move
        // the start pose. The caller's matrix is overwritten with that pose whatever it asked for.
        c->placed = 1;
        m->pos = c->startPosition;
        VxMatrixSetAt(m, &c->startHeading);
      }
      return 1;
    case zeMSG_RESET:
      CaBotMotionReset(&c->boat);
      return 1;
    case vxOBJMSG_UPDATE:
      // The boats stand still while the in-game menu is up.
      if (ZeGameGetState() != ZE_GAME_STATE_IN_GAME_MENU) ZeComputerBoatUpdate(&c->boat);
      return 1;
    default:
      return 1;
  }
}

}  // namespace

int ZeComputerBoatObjectSystemOpen() {
  g.open = true;
  // The steps short-circuit: the base class is set only on a registered type, and the road module
  // opens last.
  if (!VxObjectRegisterType(&g.type, Handler, sizeof(ZeComputerBoatObject), kFlags, kPoolBlock) ||
      !VxObjectSetBaseType(g.type, ZeBoatObjectGetType()) || !CaRdSystemOpen()) {
    g.open = false;
    return 0;
  }
  CaBotsSetRacers(int32_t(kComputerBoats));
  CaBotMotionSystemOpen();
  g.frameCount = 0;
  return 1;
}

int ZeComputerBoatObjectSystemClose() {
  // A second close skips the shutdown and still returns 1.
  if (g.open) {
    g.open = false;
    CaBotMotionSystemClose();
    CaRdSystemClose();
    g.type = 0;
  }
  g.frameCount = 0;
  return 1;
}

uint32_t ZeComputerBoatObjectGetType() { return g.open ? g.type : 0; }

uint32_t ZeComputerBoatDifficulty() {
  const uint32_t d = ZeGameGetDifficulty();
  return d == 0 ? 0 : d == 1 ? 1 : 2;
}

ZeComputerBoatObject* ZeComputerBoatFromBoat(ZeBoatObject* b) {
  if (!b || !g.open || b->world.header.type != g.type) return nullptr;
  // The cast holds because the boat is the object's first member.
  return reinterpret_cast<ZeComputerBoatObject*>(b);
}

CaBot* ZeComputerBoatGetBot(ZeBoatObject* b) {
  ZeComputerBoatObject* c = ZeComputerBoatFromBoat(b);
  return c ? &c->bot : nullptr;
}

int ZeComputerBoatInitHumanTracking() {
  CaBotsResetHumanStamp();
  CaBotsResetHumanTracking();
  return 1;
}

int ZeComputerBoatReset(ZeBoatObject* b) {
  ZeComputerBoatObject* c = ZeComputerBoatFromBoat(b);
  if (!c || !b->matrix) return 0;
  VxMatrix* m = b->matrix;
  m->up = {0.0f, 1.0f, 0.0f};
  VxMatrixSetAt(m, &c->startHeading);
  m->pos = c->startPosition;
  m->flags &= uint8_t(~vxMATRIX_POSITION_ZERO);
  m->changed = 1;
  // Comes last, so the state is saved with the start pose already in the matrix.
  ZeBoatSaveState(b, 0.0f);
  return 1;
}

int ZeComputerBoatResetAll() {
  // Slot 0 is the player's boat and is left out; empty slots and boats of another class are
  // skipped.
  for (uint32_t slot = 1; slot <= kComputerBoats; ++slot) {
    ZeComputerBoatObject* c = ZeComputerBoatFromBoat(reinterpret_cast<ZeBoatObject*>(ZePlayerGetObject(slot)));
    if (!c) continue;
    // The bot core has just put the block back on its grid place.
    TakeStart(c);
    ZeComputerBoatReset(&c->boat);
  }
  g.frameCount = 0;
  return 1;
}

int ZeComputerBoatContacts(ZeBoatObject* b) {
  ZeBoatObject* human = Human();
  int hit = 0;
  if (human && human->matrix) {
    PlaceShapes(human);
    PlaceShapes(b);
    // The player's boat is tested first, and a hit here skips the computer boats. Only this
    // contact plays the sound and informs the bot.
    if (ZeBoatCollisionBoats(b, human)) {
      hit = 1;
      HitSound(human);
      if (CaBot* bot = ZeComputerBoatGetBot(b)) CaBotOnBoatHit(bot);
    }
  }
  // One reaction a frame: the boats updated before this one count only without a hit yet.
  for (uint32_t i = 0; i < g.frameCount && !hit; ++i) {
    ZeBoatObject* other = g.frame[i];
    if (!other || other == b) continue;
    if (ZeBoatCollisionBoats(b, other)) {
      PlaceShapes(other);
      hit = 2;
    }
  }
  if (hit) {
    PlaceShapes(b);
    CaBotMotionReact(b);
    ZeGameCameraUpdate();
  }
  ZeBotTouchObjects(b);
  return hit;
}

int ZeComputerBoatUpdate(ZeBoatObject* b) {
  ZeComputerBoatObject* c = ZeComputerBoatFromBoat(b);
  if (!c || !b->matrix) return 0;
  ZeBoatObject* human = Human();
  if (human && human->matrix) {
    uint32_t refreshed = 0;
    CaBotsStep(&c->bot, human->matrix, &refreshed);
    // Emptied before this boat's contacts, so boats listed in the previous round no longer count.
    if (refreshed) g.frameCount = 0;
  }
  CaBotMotionStep(b, &c->bot);
  VxClumpMarkMoved(b->world.clump);
  ZeComputerBoatContacts(b);
  // Runs after the contacts, so the models take the pose that any reaction left in the matrix.
  for (uint32_t i = b->modelCount; i-- > 0;) {
    VxClump* model = b->models[i];
    if (!model || !model->root) continue;
    model->root->model = *b->matrix;
    model->root->model.changed = 1;
  }
  VxFrame* camera = ZeGameCameraGetFrame();
  ZeBoatTailUpdate(b, b->matrix, camera ? &camera->world : nullptr, &b->velocity, &b->angularVelocity);
  ZeBoatSoundUpdate(b);
  // Appended only after the contacts, so the boat does not find itself in the list; the bound
  // keeps the array from overrunning.
  if (g.frameCount < zeCOMPUTER_FRAME_LIST) g.frame[g.frameCount++] = b;
  return 1;
}

uint32_t ZeComputerBoatFrameListCount() { return g.frameCount; }
void ZeComputerBoatFrameListClear() { g.frameCount = 0; }
// Opening and closing the class leave this count alone; only the clear call below zeroes it.
uint32_t ZeComputerBoatHitSounds() { return g.hitSounds; }
void ZeComputerBoatClearHitSounds() { g.hitSounds = 0; }
