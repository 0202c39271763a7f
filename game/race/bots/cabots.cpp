// Computer-boat core and race bookkeeping.
#include "game/race/bots/cabots.h"

#include <cstring>

#include "engine/core/vxmem.h"
#include "game/race/bots/cabotbhv.h"
#include "game/race/bots/cabotparams.h"
#include "game/shell/zetime.h"

namespace {

CaBotsShared gS{};

const CaBotParams& P() { return *CaBotsGetParams(); }
// racerCount includes the player, hence one less.
int32_t BotCount() { return gS.racerCount - 1; }
bool RoadReady() { return CaRdIsBuilt() && !CaRdHasNoRoad() && CaRdGetDotCount() > 0; }

// Grid distances grow toward the front: with eight racers, place 8 stands at startDistance and
// place 1 seven spacings ahead of it.
float HumanGridDistance() {
  return float(gS.racerCount - gS.humanPlace) * P().startSpacing + P().startDistance;
}

void Locate(CaRoadPos* pos) {
  if (RoadReady()) CaRdLocate(pos);
}

// The ahead and behind counts changed: a lost place keeps counting for a while.
void OvertakeBookkeeping() {
  // CaBotsCatchUpSpeed adds the counter to behindCount, so losing a place does not lower the bots'
  // speed at once. If the count behind drops from 5 to 4 the sum stays 5 until the memory time has
  // passed. A gained place clears the counter.
  const uint32_t now = ZeTimeGetTime();
  if (gS.behindCount > gS.previousBehind) {
    gS.overtakeCounter = 0;
    gS.overtakeStamp = now;
  } else if (gS.behindCount < gS.previousBehind) {
    gS.overtakeCounter += 1;
    gS.overtakeStamp = now;
  }
  if (gS.overtakeCounter > 0 && now - gS.overtakeStamp > P().overtakeMemoryMs) {
    gS.overtakeCounter -= 1;
    // Restarting the stamp makes remembered places expire one at a time, a full memory time apart.
    gS.overtakeStamp = now;
  }
  gS.previousBehind = gS.behindCount;
}

void UpdateHuman(const VxMatrix* human) {
  gS.humanStamp = ZeTimeGetTime();
  if (human) gS.humanPosition = human->pos;
  // Taken before the projection overwrites it; the player's speed is the difference over the frame
  // time.
  const float old = gS.human.distance;
  if (RoadReady()) {
    CaRdProjectPoint(&gS.humanPosition, &gS.human, nullptr, nullptr);
    if (gS.human.wrapped) gS.human.laps += 1;
  }
  const float dt = CaBotsFrameTime();
  // Very short frames, and long ones reported as 0, keep the previous speed instead of dividing by
  // almost nothing.
  if (dt >= 0.01f) gS.human.speed = (gS.human.distance - old) / dt;
  for (int32_t i = 0; i < caBOT_SLOTS; ++i)
    if (CaBot* b = gS.bots[i]) b->humanGap = gS.human.distance - b->roadPos.distance;
  gS.humanUpdated = 1;
}

// Road order, leader first: the smallest remaining distance goes to the last free place.
void Sort() {
  int32_t n = 0;
  for (int32_t i = 0; i < caBOT_SLOTS; ++i)
    if (gS.bots[i]) gS.sorted[n++] = gS.bots[i];
  for (int32_t i = n; i < caBOT_SLOTS; ++i) gS.sorted[i] = nullptr;
  // With distances 300, 100, 200 the first pass moves 100 to the end and the order 300, 200, 100
  // is reached.
  for (int32_t last = n - 1; last > 0; --last) {
    int32_t pick = 0;
    for (int32_t i = 1; i <= last; ++i)
      if (gS.sorted[i]->roadPos.distance < gS.sorted[pick]->roadPos.distance) pick = i;
    CaBot* t = gS.sorted[pick];
    gS.sorted[pick] = gS.sorted[last];
    gS.sorted[last] = t;
  }
  for (int32_t i = 0; i < n; ++i) {
    gS.sorted[i]->sortIndex = i;
    // These links are rebuilt on each sort and hold only for the order just made.
    gS.sorted[i]->ahead = i > 0 ? gS.sorted[i - 1] : nullptr;
    gS.sortedDistances[i] = gS.sorted[i]->roadPos.distance;
  }
}

int32_t SortedCount() {
  int32_t n = 0;
  while (n < caBOT_SLOTS && gS.sorted[n]) ++n;
  return n;
}

// Rations the right to overtake in phases. Phase 1 withdraws permits one bot at a time from the
// rear, phase 2 grants them only next to the player, and the other phases let the whole field
// overtake. During the start phase the state is held at the beginning of phase 1 with the timer
// restarted.
void UpdatePermissions(const CaBot* leader) {
  const uint32_t now = ZeTimeGetTime();
  const int32_t n = SortedCount();
  if (gS.startPhase) {
    gS.permitPhase = 1;
    gS.permittedCount = BotCount();
    gS.attacker = nullptr;
    gS.phaseTime = now;
    return;
  }
  switch (gS.permitPhase) {
    case 1: {
      if (!gS.attacker)
        for (int32_t i = n - 1; i >= 0; --i)
          if (gS.sorted[i]->mayOvertake) {
            gS.attacker = gS.sorted[i];
            break;
          }
      // The attacker keeps its permit for two seconds, then loses it once; the next one is chosen
      // only when this bot has its follow distance to its target or, with no target, when its road
      // frame allows overtaking.
      if (gS.attacker && now - gS.phaseTime >= 2000) {
        CaBot* a = gS.attacker;
        if (a->mayOvertake) {
          a->mayOvertake = 0;
          gS.permittedCount -= 1;
        }
        const bool passes = a->targetBot
                                ? a->targetBot->roadPos.distance - a->roadPos.distance >= P().followDistance
                                : a->frame.overtaking != 0;
        if (passes) {
          gS.attacker = nullptr;
          gS.phaseTime = now;
        }
      }
      break;
    }
    case 2: {
      int32_t count = 0;
      for (int32_t i = 0; i < n; ++i) {
        CaBot* b = gS.sorted[i];
        // In sorted order, index aheadCount is the first bot behind the player and the one before
        // it is the last bot ahead: with 3 ahead, indices 2 and 3.
        const bool near = b->sortIndex == gS.aheadCount || b->sortIndex == gS.aheadCount - 1;
        b->mayOvertake = near ? 1 : 0;
        count += near ? 1 : 0;
      }
      gS.permittedCount = count;
      break;
    }
    default:
      for (int32_t i = 0; i < n; ++i) gS.sorted[i]->mayOvertake = 1;
      gS.permittedCount = BotCount();
      break;
  }
  // Phase 2 starts when the last permit is gone, and phase 3 once the leader passes
  // finishDistance.
  if (gS.permittedCount == 0)
    gS.permitPhase = 2;
  else if (leader->roadPos.distance > gS.finishDistance)
    gS.permitPhase = 3;
}

void LeaderStep() {
  CaBot* leader = gS.sorted[0];
  if (!leader) return;
  gS.leaderSpeed = CaBotTargetSpeedAt(&leader->roadPos);
  if (!leader->released) return;
  if (leader->inFormation) {
    // The formation breaks up when it has stretched beyond formationSpread or its leader is 1000
    // units past startDistance. This comes before the permissions, which then see startPhase
    // already cleared.
    const CaBot* last = gS.sorted[SortedCount() - 1];
    if (leader->roadPos.distance - last->roadPos.distance > P().formationSpread ||
        leader->roadPos.distance > P().startDistance + 1000.0f)
      CaBotsEndFormation();
  }
  UpdatePermissions(leader);
}

void SizeSpeedMonitor() {
  const int32_t dots = CaRdGetDotCount();
  // One counter per road dot. A buffer of the right size is cleared and reused; otherwise the
  // count is set only after a successful allocation, so a null buffer goes with a count of 0.
  if (gS.speedMonitor && gS.speedMonitorCount == dots) {
    std::memset(gS.speedMonitor, 0, sizeof(uint32_t) * size_t(dots));
    return;
  }
  if (gS.speedMonitor) VxMemFree(gS.speedMonitor);
  gS.speedMonitor = nullptr;
  gS.speedMonitorCount = 0;
  if (dots <= 0) return;
  gS.speedMonitor = static_cast<uint32_t*>(VX_MEM_ALLOCATE(uint32_t(sizeof(uint32_t)) * uint32_t(dots), "Bots dep: speeds mon"));
  if (!gS.speedMonitor) return;
  std::memset(gS.speedMonitor, 0, sizeof(uint32_t) * size_t(dots));
  gS.speedMonitorCount = dots;
}

void UpdateFinishDistance() {
  // Lies 1000 units short of the full race distance: 3 laps of 4000 with a start at 100 give
  // 11100. It must be recomputed when the laps, the road or startDistance change.
  gS.finishDistance = float(gS.lapCount) * CaRdGetLoopLength() + P().startDistance - 1000.0f;
}

}  // namespace

CaBotsShared* CaBotsGetShared() { return &gS; }
int32_t CaBotsGetBotCount() { return BotCount(); }

namespace {
float gBoatMass = 0.0f;
}  // namespace

int CaBotSetBoatMass(float mass) {
  gBoatMass = mass;
  return 1;
}
float CaBotsGetBoatMass() { return gBoatMass; }

int CaBotsSystemOpen() {
  // Free the buffer before the reset below wipes the only pointer to it.
  if (gS.speedMonitor) VxMemFree(gS.speedMonitor);
  gS = CaBotsShared{};
  gS.open = 1;
  gS.racerCount = 8;
  gS.humanPlace = 8;
  gS.human.distance = -1.0f;
  gS.human.halfWidth = 1.0f;
  return 1;
}

int CaBotsSystemClose() {
  if (gS.speedMonitor) VxMemFree(gS.speedMonitor);
  gS = CaBotsShared{};
  gS.racerCount = 8;
  gS.humanPlace = 8;
  gS.human.distance = -1.0f;
  return 1;
}

int CaBotsSetRacers(int32_t computerBoats) {
  if (computerBoats < 0) computerBoats = 0;
  if (computerBoats > caBOT_SLOTS) computerBoats = caBOT_SLOTS;
  gS.racerCount = computerBoats + 1;
  // The player defaults to the last place; CaBotsSetHumanPlace can move it afterwards.
  gS.humanPlace = computerBoats + 1;
  CaBotsEditParams()->formationSpread = float(computerBoats - 1) * (P().gapMargin + P().followDistance);
  return 1;
}

int CaBotsSetHumanPlace(int32_t place) {
  gS.humanPlace = place;
  gS.aheadCount = place - 1;
  gS.behindCount = BotCount() - gS.aheadCount;
  return 1;
}

int CaBotsSetNumberOfLaps(int32_t laps) {
  gS.lapCount = laps;
  UpdateFinishDistance();
  return 1;
}

int CaBotsInitBlock(CaBot* bot, uint32_t place, uint32_t argument) {
  const int32_t r = gS.racerCount;
  if (!bot || r <= 1 || place < 1 || int32_t(place) > caBOT_SLOTS) return 0;
  // The reset below clears the whole block, so the boat's matrix pointer is carried across it.
  const VxMatrix* boat = bot->boat;
  *bot = CaBot{};
  bot->boat = boat;
  bot->place = place;
  bot->argument = argument;
  bot->lateralTarget = P().startLateralTarget;
  // Counts grid slots from the rear and leaves the player's free: with eight racers and the player
  // at place 4, place 3 gets slot 5 and place 4 gets slot 3, while slot 4 is the player's.
  int32_t g = r - int32_t(place);
  if (int32_t(place) >= gS.humanPlace) g -= 1;
  bot->startDistance = float(g) * P().startSpacing + P().startDistance;
  // The front bot starts at full factor, the rearmost at the table's; with two racers or
  // fewer there is nothing between them.
  bot->startFactor = r > 2 ? P().startFactorLast + (1.0f - P().startFactorLast) * float(r - 1 - int32_t(place)) / float(r - 2)
                           : 1.0f;
  // Odd and even slots stand on opposite sides of the road, which staggers the grid.
  bot->roadPos.lateral = (g & 1) ? -P().startLateral : P().startLateral;
  bot->roadPos.distance = bot->startDistance;
  bot->roadPos.halfWidth = 1.0f;
  Locate(&bot->roadPos);
  bot->inFormation = 1;
  bot->humanGap = 20.0f;
  bot->obstacleIndex = -1;
  bot->sortIndex = -1;
  bot->speedTarget = P().maxSpeedTarget;
  bot->steerMode = -1;
  if (RoadReady()) CaRdGetFrame(&bot->roadPos, &bot->frame);
  // CaBotThrottle coasts only above collisionSpeed, so a value this high keeps that rule from
  // acting before a contact has been recorded.
  bot->collisionSpeed = 888.0f;
  gS.bots[place - 1] = bot;
  return 1;
}

int CaBotSetBoat(CaBot* bot, const VxMatrix* boat, uint32_t, uint32_t) {
  if (bot) bot->boat = boat;
  return 1;
}

int CaBotsRemoveBlock(CaBot* bot) {
  for (CaBot*& b : gS.bots)
    if (b == bot) b = nullptr;
  for (CaBot*& b : gS.sorted)
    if (b == bot) b = nullptr;
  // The attacker is held across steps, so it must not outlive the bot's block.
  if (gS.attacker == bot) gS.attacker = nullptr;
  // Keep the road order packed.
  int32_t n = 0;
  // Walks over the order stop at the first null, so a gap would hide the bots behind it.
  for (int32_t i = 0; i < caBOT_SLOTS; ++i)
    if (gS.sorted[i]) gS.sorted[n++] = gS.sorted[i];
  for (int32_t i = n; i < caBOT_SLOTS; ++i) gS.sorted[i] = nullptr;
  return 1;
}

int CaBotsPrepareStart() {
  if (gS.racerCount <= 1) return 1;
  gS.humanPosition = VxVector{0.0f, 0.0f, 0.0f};
  gS.humanUpdated = 1;
  gS.human = CaRoadPos{};
  gS.human.distance = HumanGridDistance();
  gS.human.halfWidth = 1.0f;
  Locate(&gS.human);
  gS.leaderSpeed = 0.0f;
  gS.aheadCount = gS.humanPlace - 1;
  gS.behindCount = BotCount() - gS.aheadCount;
  // Called to bring previousBehind in line with the new grid; the counter is cleared straight
  // after so that the difference from an earlier race is not taken for a lost place.
  OvertakeBookkeeping();
  gS.overtakeCounter = 0;
  gS.startPhase = 0;
  gS.permitPhase = 0;
  gS.attacker = nullptr;
  UpdateFinishDistance();
  for (int32_t i = 0; i < caBOT_SLOTS; ++i)
    if (CaBot* b = gS.bots[i]) {
      // Rebuilds the block in place and clears its flags, so the overtaking permit has to be set
      // afterwards. The bots then wait until CaBotsStartRace releases them.
      CaBotsInitBlock(b, uint32_t(i + 1), b->argument);
      b->mayOvertake = 1;
    }
  for (CaBot*& b : gS.sorted) b = nullptr;
  SizeSpeedMonitor();
  return 1;
}

int CaBotsStartRace() {
  for (CaBot* b : gS.bots)
    if (b) b->released = 1;
  gS.startPhase = 1;
  return 1;
}

int CaBotsResetHumanTracking() {
  gS.human.distance = HumanGridDistance();
  gS.human.laps = 0;
  Locate(&gS.human);
  gS.human.lateral = 2.0f;
  return 1;
}

int CaBotsResetHumanStamp() {
  // A stamp of 0 makes the next CaBotsStep refresh the player's position even if the clock has not
  // moved.
  gS.humanStamp = 0;
  return 1;
}

int CaBotsCountAheadOfHuman() {
  int32_t ahead = 0, behind = 0;
  for (int32_t i = 0; i < caBOT_SLOTS; ++i)
    if (const CaBot* b = gS.bots[i]) {
      // A bot level with the player counts as behind.
      if (b->roadPos.distance <= gS.human.distance)
        ++behind;
      else
        ++ahead;
    }
  gS.aheadCount = ahead;
  gS.behindCount = behind;
  OvertakeBookkeeping();
  return gS.aheadCount;
}

void CaBotsCrossedHuman(int ahead) {
  const int32_t step = ahead ? 1 : -1;
  // Adjusts both counts together so their sum stays the same; the overtake memory notices the
  // change at the next full count.
  gS.aheadCount += step;
  gS.behindCount -= step;
}

int CaBotsHumanStartPoint(VxVector* position, VxVector* direction) {
  gS.aheadCount = gS.humanPlace - 1;
  gS.behindCount = BotCount() - gS.aheadCount;
  if (!RoadReady()) return 0;
  CaRoadPos pos{};
  pos.distance = HumanGridDistance();
  // On the starting grid behindCount equals the player's slot from the rear, so its parity places
  // the player in the same stagger as the bots.
  pos.lateral = (gS.behindCount & 1) ? -P().startLateral : P().startLateral;
  pos.halfWidth = 1.0f;
  CaRdLocate(&pos);
  CaRoadFrame frame{};
  CaRdGetFrame(&pos, &frame);
  if (position) *position = frame.position;
  if (direction) *direction = frame.forward;
  return 1;
}

int CaBotsStep(CaBot* bot, const VxMatrix* human, uint32_t* refreshed) {
  if (refreshed) *refreshed = 0;
  (void)bot;
  if (gS.racerCount <= 1) return 0;
  const uint32_t now = ZeTimeGetTime();
  // The player is refreshed when the clock has moved on, or when as many calls as there are bots
  // have come since the last refresh, which starts a new round within the same clock value.
  if (gS.humanStamp == 0 || now != gS.humanStamp || gS.frameCounter >= BotCount()) UpdateHuman(human);
  if (gS.humanUpdated) {
    Sort();
    LeaderStep();
    gS.frameCounter = 0;
    if (refreshed) *refreshed = 1;
    gS.humanUpdated = 0;
  }
  // The first call of a round does the work for the whole field and the rest return 0: with seven
  // bots, one call runs and six do nothing.
  if (gS.frameCounter++ != 0) {
    if (refreshed) *refreshed = 0;
    return 0;
  }
  const float dt = CaBotsFrameTime();
  for (int32_t i = 0; i < caBOT_SLOTS; ++i) {
    CaBot* b = gS.sorted[i];
    if (!b) break;
    if (!b->released) continue;
    // Perception comes first because the behaviours act on what it writes to the block; the road
    // position and frame are then renewed.
    CaBotPerceive(b);
    CaBotRunBehaviours(b, dt);
    if (RoadReady()) {
      CaRdLocateNear(&b->roadPos);
      CaRdGetFrame(&b->roadPos, &b->frame);
    }
  }
  return 1;
}

float CaBotsHumanDistance() { return gS.human.distance; }

CaRoadPos* CaBotsRoadPosOfPlace(uint32_t place) {
  // Place 0 stands for the player, and an empty slot answers null.
  if (place == 0) return &gS.human;
  if (int32_t(place) > caBOT_SLOTS || !gS.bots[place - 1]) return nullptr;
  return &gS.bots[place - 1]->roadPos;
}

CaRoadPos* CaBotTargetRoadPos(CaBot* bot) {
  return bot && bot->targetBot ? &bot->targetBot->roadPos : &gS.human;
}

float CaBotsCatchUpSpeed() {
  const int32_t n = BotCount();
  const int32_t c = gS.overtakeCounter + gS.behindCount;
  int32_t k = 0, r = c;
  if (n >= 4) {
    // With seven bots and a count of 5, three use the normal step and two the late one; with fewer
    // than four bots the late step applies to the whole count.
    k = c < n - 4 ? c : n - 4;
    r = c - k;
  }
  float speed = P().catchUpBaseSpeed + float(k) * P().catchUpStep + float(r) * P().catchUpStepLate;
  const float floor = gS.human.speed - P().humanSpeedMargin;
  // The floor ties the speed to the player's own, and the cap comes last so that it wins when the
  // player is very fast.
  if (speed < floor) speed = floor;
  if (speed > P().maxSpeedTarget) speed = P().maxSpeedTarget;
  return speed;
}

float CaBotTargetSpeedAt(const CaRoadPos* pos) {
  // Bots behind the player get the top target speed; those level or ahead get the catch-up speed,
  // which varies with the count behind.
  if (pos && pos->distance < gS.human.distance) return P().maxSpeedTarget;
  return CaBotsCatchUpSpeed();
}

float CaBotsFrameTime() {
  const float s = float(ZeTimeGetTime() - ZeTimeGetPreviousTime()) / 1000.0f;
  // A longer gap counts as no time at all, so a hitch does not distort the player's speed or the
  // behaviours.
  return s <= 0.5f ? s : 0.0f;
}

int CaBotsEndFormation() {
  gS.startPhase = 0;
  for (CaBot* b : gS.bots)
    if (b) b->inFormation = 0;
  return 1;
}
