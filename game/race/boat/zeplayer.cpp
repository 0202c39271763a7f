/*
 * Builds the boats of a race and keeps them by slot, the player in slot 0 and computer boats from
 * 1 up. For each boat a descriptor is filled with loaded clumps, ZePlayerObjectAddPlayer creates
 * the object from it, and the boat is then put on the course with its way point progress set.
 * Opening the system registers the types; initialising it loads the player's models and empties
 * the slots, so boats are added after it. Whoever holds a descriptor destroys its clumps when no
 * boat came of it. The police boat is separate and takes no slot.
 */
#include "game/race/boat/zeplayer.h"

#include <cstdio>
#include <cstring>

#include "engine/core/vxcommon.h"
#include "engine/core/vxfile.h"
#include "engine/core/vxpath.h"
#include "engine/core/vxrandom.h"
#include "engine/graphics/vxclump.h"
#include "engine/graphics/vxgeometry.h"
#include "engine/graphics/vxmaterial.h"
#include "engine/runtime/anim/vxanim.h"
#include "engine/runtime/objects/vxworldobj.h"
#include "engine/toolkits/paths/vxwaypoint.h"
#include "engine/toolkits/water/vxwaves.h"
#include "game/race/boat/zehuman.h"
#include "game/race/bots/cabots.h"
#include "game/race/bots/zecompbt.h"
#include "game/race/cockpit/zerndutl.h"
#include "game/race/course/zegates.h"
#include "game/race/course/zemarkers.h"
#include "game/shell/zecourse.h"
#include "game/shell/zelaps.h"

namespace {

struct {
  bool open = false, initialised = false;
  uint32_t count = 0;
  // Pointers only: clearing a slot forgets the boat and does not destroy it.
  VxObject* slots[zePLAYER_SLOTS] = {};
  uint32_t nextComputer = 1;
  ZePlayerDesc human{};
  uint32_t policeType = 0;
  bool policePresent = false;
  VxObject* police = nullptr;
} g;

// ZePlayerGetHeading hands out the address of wayPointWord as a ZeRaceProgress, so these fields
// must keep that layout.
static_assert(offsetof(ZeBoatObject, wayPointsPassed) == offsetof(ZeBoatObject, wayPointWord) + 4 &&
                  offsetof(ZeBoatObject, currentWayPoint) ==
                      offsetof(ZeBoatObject, wayPointWord) + offsetof(ZeRaceProgress, current),
              "the boat's progress reads as a race progress");

constexpr uint32_t kLighting = 3, kLightingPeriod = 2;
constexpr uint32_t kPriorityGlass = 0x7FFA, kPriorityHull = 0x7FF5;
constexpr float kGlassOpacity = 0.08f;
constexpr float kBehindFirstWayPoint = 0.1f;

struct Spray {
  uint32_t outOfWater;
  // In the order of the pointer list in SetSpray; a value moved here alone lands in the wrong
  // setting.
  float v[9];
};
constexpr Spray kHumanSpray{1, {0.5f, 1.9f, 2.5f, 5.0f, 0.0f, 0.5f, 0.1f, 0.1f, 0.25f}};
constexpr Spray kComputerSpray{1, {1.5f, 3.0f, 4.0f, 8.0f, 0.0f, 0.5f, 0.1f, 0.1f, 0.25f}};

void SetSpray(ZeBoatCreateInfo* info, const Spray& s) {
  info->outOfWater = s.outOfWater;
  float* f[9] = {&info->spraySizeIdle,        &info->spraySizeBow,         &info->spraySizeStern,
                 &info->spraySizeLanding,     &info->landingSprayTime,     &info->landingSprayDuration,
                 &info->sprayIntervalBow,     &info->sprayIntervalStern,   &info->sprayIntervalLanding};
  for (int i = 0; i < 9; ++i) *f[i] = s.v[i];
}

VxClump* LoadLit(const char* name) {
  VxClump* c = VxClumpLoad(name);
  if (!c) {
    VxErrorReport("Player: can not load the model '%s'", name);
    return nullptr;
  }
  VxClumpSetLightingMode(c, kLighting, kLightingPeriod);
  return c;
}

// Detached first, because a rider or screw may still hang in the boat's clump.
void Destroy(VxClump** c) {
  if (!*c) return;
  VxClumpDetachFromFrame(*c);
  if ((*c)->animationSet) VxAnSetClumpRelease(*c);
  VxClumpDestroy(c);
}

// The clumps of a descriptor whose boat was not made.
void DestroyDescClumps(ZePlayerDesc* d) {
  // Rider and screw go before the boat clump that holds them. Clumps not loaded yet are null and
  // are skipped, so a half-filled descriptor is accepted here.
  Destroy(&d->info.riderClump);
  Destroy(&d->info.screwClump);
  Destroy(&d->info.clump);
  for (uint32_t i = 0; i < d->info.modelCount && i < zeBOAT_MAX_MODELS; ++i) Destroy(&d->info.models[i]);
  d->info.modelCount = 0;
}

int HullPriorityCallBack(VxFrame* frame, void*, void*) {
  if (frame->kind != vxFRAME_KIND_GEOMETRY) return 2;
  VxGeometry* geometry = reinterpret_cast<VxGeometryFrame*>(frame)->geometry;
  if (!geometry || !VxGeometryEditBegin(geometry)) return 2;
  for (uint32_t i = 0, n = VxGeometryEditGetMeshCount(); i < n; ++i) {
    if (!VxGeometryEditSelectMesh(i)) continue;
    const VxMaterial* m = VxGeometryEditGetMaterial();
    // The opacity is compared exactly, so only a material with the very value of kGlassOpacity
    // counts as glass; a mesh without a material counts as hull.
    VxGeometryEditSetRenderPriority(m && m->opacity == kGlassOpacity ? kPriorityGlass : kPriorityHull);
    VxGeometryEditEndMesh(i);
  }
  VxGeometryEditEnd(geometry);
  return 2;
}

// A failure leaves what was loaded so far in g.human, and ZePlayerSystemInitialize destroys it.
// The rider's model carries the character's own name; the boat's comes from ZeChVarGetBoatName.
int PrepareHuman() {
  ZePlayerDesc& d = g.human;
  d = ZePlayerDesc{};
  d.kind = zePLAYER_HUMAN;
  SetSpray(&d.info, kHumanSpray);
  char name[zeCHARACTER_NAME_SIZE] = {};
  ZeCharacterDescriptionGetName(name, sizeof name);
  std::snprintf(d.name, sizeof d.name, "%s", name);
  char boat[zeCHARACTER_NAME_SIZE + 8] = {};
  if (!ZeChVarGetBoatName(name, boat, sizeof boat) || !(d.info.clump = LoadLit(boat))) return 0;
  if (!(d.info.riderClump = LoadLit(name))) return 0;
  VxAnSetClumpStop(d.info.riderClump);
  if (!VxClumpReplaceFrame(d.info.clump, "Rider", d.info.riderClump)) {
    VxErrorReport("Player: the boat '%s' takes no rider", boat);
    return 0;
  }
  if (VxClumpFindFrame(d.info.clump, "ScrewBox")) {
    if (!(d.info.screwClump = VxClumpLoad("screw"))) {
      VxErrorReport("Player: can not load the model '%s'", "screw");
      return 0;
    }
    ZeScrewBoxSetUp(d.info.screwClump);
    if (!VxClumpReplaceFrame(d.info.clump, "ScrewBox", d.info.screwClump)) {
      VxErrorReport("Player: the boat '%s' takes no screw", boat);
      return 0;
    }
  }
  VxClumpForAllFrames(d.info.clump, HullPriorityCallBack, nullptr, nullptr);
  return 1;
}

// The search folders of a variant, taken away again on every exit.
struct VariantFolders {
  char com[vxPATH_MAX] = {}, bin[vxPATH_MAX] = {};
  bool added = false;
  explicit VariantFolders(const char* folder) {
    std::snprintf(com, sizeof com, "%s\\COM", folder);
    std::snprintf(bin, sizeof bin, "%s\\BIN", folder);
    VxPathAdd(com, vxPATH_INSERT_FIRST);
    VxPathAdd(bin, vxPATH_APPEND_LAST);
  }
  ~VariantFolders() {
    VxPathRemove(com);
    VxPathRemove(bin);
  }
};

ZeBoatObject* AsBoat(VxObject* o) { return reinterpret_cast<ZeBoatObject*>(o); }

uint32_t PassOn(VxObject*, uint32_t, uintptr_t, uintptr_t) { return 1; }

}  // namespace

// The order follows the base types: the physics type needs the computer type, and the human type
// needs the physics type. g.open turns true only when all of them and the police type are
// registered.
int ZePlayerSystemOpen() {
  if (!ZeComputerBoatObjectSystemOpen() || !ZeBoatPhysicsObjectSystemOpen() || !ZeHumanBoatObjectSystemOpen())
    return 0;
  // The police boat is a plain object without behaviour, of a type of its own so that the
  // obstacle code can tell it.
  if (!VxObjectRegisterType(&g.policeType, PassOn, sizeof(VxObject), 0, 1)) return 0;
  g.open = true;
  return 1;
}

int ZePlayerSystemClose() {
  ZeHumanBoatObjectSystemClose();
  ZeBoatPhysicsObjectSystemClose();
  ZeComputerBoatObjectSystemClose();
  g.open = false;
  return 1;
}

int ZePlayerSystemInitialize() {
  // A second call without an uninitialise in between first frees the earlier player's clumps,
  // which g.human would otherwise lose when PrepareHuman overwrites it.
  if (g.initialised) ZePlayerSystemUninitialize();
  g.nextComputer = 1;
  g.count = 0;
  for (VxObject*& s : g.slots) s = nullptr;
  g.initialised = true;
  if (PrepareHuman()) return 1;
  DestroyDescClumps(&g.human);
  g.initialised = false;
  return 0;
}

int ZePlayerSystemUninitialize() {
  if (!g.initialised) {
    // Boats added without a prepared human are forgotten too.
    for (VxObject*& s : g.slots) s = nullptr;
    g.count = 0;
    return 1;
  }
  ZePlayerDesc& d = g.human;
  // Rider and screw are destroyed here even when the boat was made; Destroy takes them out of the
  // boat's clump first.
  Destroy(&d.info.riderClump);
  Destroy(&d.info.screwClump);
  // A boat that was made owns its clump; one never made leaves it here.
  if (!g.slots[0]) Destroy(&d.info.clump);
  d.info.clump = nullptr;
  // The boats go with the world teardown that follows.
  for (VxObject*& s : g.slots) s = nullptr;
  g.count = 0;
  g.initialised = false;
  return 1;
}

ZePlayerDesc* ZePlayerGetHumanDesc() { return &g.human; }

int ZePlayerObjectAddPlayer(const void* descriptor) {
  const auto* d = static_cast<const ZePlayerDesc*>(descriptor);
  if (!d) return 0;
  uint32_t type = 0, slot = 0;
  if (d->kind == zePLAYER_HUMAN) {
    type = ZeHumanBoatObjectGetType();
    slot = 0;
  } else if (d->kind == zePLAYER_COMPUTER) {
    type = ZeComputerBoatObjectGetType();
    slot = g.nextComputer;
  } else {
    return 0;
  }
  // A type of 0 means the boat class is not open. It is reported with the same message as a full
  // or taken slot.
  if (!type || slot >= zePLAYER_SLOTS || g.slots[slot]) {
    VxErrorReport("Player: slot %u is taken", slot);
    return 0;
  }
  VxObject* o = VxObjectCreate(type, reinterpret_cast<uintptr_t>(&d->info), 0);
  if (!o) return 0;
  g.slots[slot] = o;
  ++g.count;
  // Moves on only after success, so a failed boat leaves its number free for the next try.
  if (d->kind == zePLAYER_COMPUTER) ++g.nextComputer;
  VxObjectSend(o, vxOBJMSG_ADD_TO_WORLD, 0, 0);
  // The player's ring arrow points at the next gate.
  if (d->kind == zePLAYER_HUMAN && ZeRingArrowModelsLoaded()) {
    const ZeRingArrowCreateInfo arrow{0};
    VxObject* ring = VxObjectCreate(ZeRingArrowObjectGetType(), reinterpret_cast<uintptr_t>(&arrow), 0);
    if (ring) VxObjectSend(ring, vxOBJMSG_ADD_TO_WORLD, 0, 0);
    AsBoat(o)->ringArrow = ring;
  }
  return 1;
}

int ZePlayerSetStartPlace() {
  if (ZeCourseDescriptionHasBotsCompetition()) CaBotsSetHumanPlace(4);
  return 1;
}

// The clumps go into the descriptor as they load, so on a result of 0 the caller must still
// destroy what is there.
int ZePlayerFillComputerDesc(ZePlayerDesc* d, uint32_t variant, uint32_t slot) {
  *d = ZePlayerDesc{};
  d->kind = zePLAYER_COMPUTER;
  std::snprintf(d->name, sizeof d->name, "Computer%02u", slot);
  std::snprintf(d->shortName, sizeof d->shortName, "Puter%02u", slot);
  SetSpray(&d->info, kComputerSpray);
  d->info.startPlace = slot;
  d->info.botValue = zePLAYER_BOT_WORD;
  char name[zeCHARACTER_NAME_SIZE] = {}, folder[zeFOLDER_SIZE] = {};
  if (!ZeChVarGetVariant(variant, name, folder)) {
    VxErrorReport("Player: no character variant %u", variant);
    return 0;
  }
  // Must live to the end of the function: the boat and its numbered models are all loaded with
  // these folders in the search.
  VariantFolders folders(folder);
  char boat[zeCHARACTER_NAME_SIZE + 8] = {};
  if (!ZeChVarGetBoatName(name, boat, sizeof boat - 1)) return 0;
  std::strcat(boat, "!");
  if (!(d->info.clump = LoadLit(boat))) return 0;
  // Numbers must run without a gap. For a boat X the files are X!01.ob, X!02.ob and so on, and
  // with 01, 02 and 04 present only two are loaded.
  for (uint32_t k = 1; d->info.modelCount < zeBOAT_MAX_MODELS; ++k) {
    char file[sizeof boat + 8];
    std::snprintf(file, sizeof file, "%s%02u.ob", boat, k);
    if (!VxFileExists(file)) break;
    VxClump* model = LoadLit(file);
    if (!model) break;
    d->info.models[d->info.modelCount++] = model;
  }
  return 1;
}

int ZePlayerLoadAllComputerControlled() {
  if (!ZeChVarBuild()) return 0;
  const uint32_t n = ZeChVarGetCount();
  int ok = 1;
  if (n == 0) {
    VxErrorReport("Player: no character left for the computer boats");
    ok = 0;
  }
  // The first variant is random and the rest follow in turn with wrap-around: with n = 3 and a
  // start of 2, the slots get 2, 3, 1, then 2 again.
  uint32_t v = ok ? static_cast<uint32_t>(VxRandomInt(1, static_cast<int32_t>(n))) : 0;
  VxWayPoint* first = ZeCourseDescriptionGetFirstWaypoint();
  // The second way point, or the first when it is the only one; with none the boats are not
  // placed.
  VxWayPoint* start = first && first->next ? first->next : first;
  for (uint32_t slot = 1; ok && slot < zePLAYER_SLOTS; ++slot) {
    ZePlayerDesc d;
    if (!ZePlayerFillComputerDesc(&d, v, slot)) {
      DestroyDescClumps(&d);
      ok = 0;
      break;
    }
    v = v + 1 > n ? 1 : v + 1;
    if (!ZePlayerObjectAddPlayer(&d)) {
      DestroyDescClumps(&d);
      ok = 0;
      break;
    }
    // ZePlayerObjectAddPlayer picks the slot from nextComputer, so this matches only when the loop
    // starts with nextComputer at 1, as ZePlayerSystemInitialize leaves it.
    VxObject* boat = g.slots[slot];
    ZeBoatObjectReset(AsBoat(boat));
    if (start) ZePlayerPlaceAtWayPoint(boat, start);
    VxObjectSend(boat, zeMSG_RESET, 0, 0);
  }
  // The breaks above lead here, so the variant table is freed on failure too.
  ZeChVarFree();
  return ok;
}

int ZePlayerPlaceAtWayPoint(VxObject* boat, VxWayPoint* w) {
  if (!boat || !w) return 0;
  VxMatrix m;
  VxMatrixSetIdentity(&m);
  VxMatrixTranslate(&m, &w->position, vxCOMBINE_REPLACE);
  if (const VxWayPoint* next = w->next) {
    VxVector at{next->position.x - w->position.x, next->position.y - w->position.y,
                next->position.z - w->position.z};
    VxVectorNormalize(&at, &at);
    VxMatrixSetAt(&m, &at);
  }
  // m is a local, so the pointer is good only during this send.
  VxObjectSend(boat, zeMSG_SET_TRANSFORM, reinterpret_cast<uintptr_t>(&m), 0);
  ZeBoatObject* b = AsBoat(boat);
  b->wayPointWord = VxWayPointGetSecondWord(w);
  b->wayPointsPassed = 0;
  b->currentWayPoint = w;
  return 1;
}

VxObject* ZePlayerGetObject(uint32_t slot) { return slot < zePLAYER_SLOTS ? g.slots[slot] : nullptr; }
uint32_t ZePlayerGetCount() { return g.count; }

int ZePlayerGetHeading(VxObject* boat, const ZeRaceProgress** progress, VxVector* forward) {
  ZeBoatObject* b = AsBoat(boat);
  if (!b || !b->matrix) return 0;
  // This points into the boat itself, so it follows later progress and ends with the boat.
  if (progress) *progress = reinterpret_cast<const ZeRaceProgress*>(&b->wayPointWord);
  if (forward) *forward = b->matrix->at;
  return 1;
}

int ZePlayerPlaceAtStart(int32_t slot) {
  ZeBoatObject* b = AsBoat(ZePlayerGetObject(static_cast<uint32_t>(slot)));
  VxWayPoint* w0 = ZeCourseDescriptionGetFirstWaypoint();
  if (!b || !b->matrix || !w0) return 0;
  const VxWayPoint* w1 = w0->next ? w0->next : w0;
  VxVector position{}, direction{};
  // The competition's start point is used when there is one. Otherwise the boat stands 0.1 behind
  // the first way point: with way points at x = 10 and x = 20 it starts at x = 9.9.
  if (!ZeCourseDescriptionHasBotsCompetition() || !CaBotsHumanStartPoint(&position, &direction)) {
    VxVector d{w1->position.x - w0->position.x, w1->position.y - w0->position.y,
               w1->position.z - w0->position.z};
    VxVectorNormalize(&d, &direction);
    position = {w0->position.x - kBehindFirstWayPoint * direction.x,
                w0->position.y - kBehindFirstWayPoint * direction.y,
                w0->position.z - kBehindFirstWayPoint * direction.z};
  }
  float water = 0.0f;
  VxVector normal;
  VxWavesGetHeight(&position, &water, &normal);
  position.y = water;
  VxMatrix m;
  VxMatrixSetIdentity(&m);
  VxMatrixTranslate(&m, &position, vxCOMBINE_REPLACE);
  VxMatrixSetAt(&m, &direction);
  *b->matrix = m;
  b->matrix->changed = 1;
  if (b->world.clump) VxClumpMarkMoved(b->world.clump);
  ZeBoatObjectReset(b);
  if (ZeCourseDescriptionHasLaps()) {
    b->wayPointWord = VxWayPointGetSecondWord(w0);
    b->wayPointsPassed = 0;
    b->currentWayPoint = w0;
  } else {
    b->wayPointWord = 0;
    b->wayPointsPassed = 0;
    b->currentWayPoint = nullptr;
  }
  b->currentGate = nullptr;
  if (ZeGatesIsActive()) {
    b->currentGate = ZeGatesGetFirst();
    ZeGatesPlaceArrow(b->ringArrow, b->currentGate);
    ZeRingArrowSetActive(b->ringArrow, 1);
    // The sides are taken from the boat's position, so this must come after the matrix is set.
    ZeGatesInitSides(b->currentGate, &b->matrix->pos);
  }
  return 1;
}

int ZePoliceBoatSystemInitialize() {
  g.policePresent = false;
  g.police = nullptr;
  // No model file means no police boat, which counts as success.
  if (!VxFileExists("POLICE.ob")) return 1;
  g.police = g.open ? VxObjectCreate(g.policeType, 0, 0) : nullptr;
  if (!g.police) {
    VxErrorReport("Police boat: can not create the boat");
    return 0;
  }
  g.policePresent = true;
  return 1;
}

int ZePoliceBoatSystemUninitialize() {
  g.policePresent = false;
  // The object is only forgotten here, not destroyed.
  g.police = nullptr;
  return 1;
}

int ZePoliceBoatIsPresent() { return g.policePresent ? 1 : 0; }
uint32_t ZePoliceBoatGetType() { return g.open ? g.policeType : 0; }
VxObject* ZePoliceBoatGetObject() { return g.police; }
