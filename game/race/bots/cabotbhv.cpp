// Computer-boat behaviour: base behaviour, lateral target, obstacle corridor, the stack run.
#include "game/race/bots/cabotbhv.h"

#include <cmath>

#include "game/race/bots/cabotmotion.h"
#include "game/race/bots/cabotparams.h"
#include "game/race/bots/cabots.h"
#include "game/race/bots/card.h"
#include "game/shell/zetime.h"

namespace {

// Reciprocal of the step being run, 0 until the first run. CaBotRunBehaviours sets it before
// calling the handlers, and DoFollow uses it to turn a distance overshoot into a speed.
float gInverseStep = 0.0f;

const CaBotParams& P() { return *CaBotsGetParams(); }
CaBotsShared& S() { return *CaBotsGetShared(); }
const CaRoadPos& Human() { return S().human; }

// A full stack drops the new state without a word.
void Push(CaBot* bot, uint32_t state) {
  if (bot->behaviourCount < uint32_t(caBOT_STACK)) bot->behaviours[bot->behaviourCount++] = state;
}
// Discards whatever was stacked, so the behaviour choice has to run before the lateral and
// obstacle steps push theirs.
void Only(CaBot* bot, uint32_t state) {
  bot->behaviourCount = 1;
  bot->behaviours[0] = state;
}
// The answer is dropped here; just the loop in CaBotRunBehaviours acts on one.
void Command(uint32_t code, CaBot* bot) {
  uint32_t answer = 0;
  CaBotMotionCommand(code, bot, &answer);
}

// A lateral inside the obstacle band goes out to the band's nearer edge.
float OutOfBand(const CaBot* bot, float v) {
  if (!bot->obstacleAhead) return v;
  // With a band of -0.4 to 0.2 centred on -0.1, a lateral of -0.2 goes to -0.4, while -0.1 itself
  // counts as the upper half and goes to 0.2.
  if (v < bot->bandCentre && v > bot->bandLow) return bot->bandLow;
  if (v >= bot->bandCentre && v <= bot->bandHigh) return bot->bandHigh;
  return v;
}

CaBot* Behind(const CaBot* bot) {
  const int32_t i = bot->sortIndex + 1;
  return bot->sortIndex >= 0 && i < caBOT_SLOTS ? S().sorted[i] : nullptr;
}

// Walks the chain of boats ahead and skips slow ones, except moving boats in formation. For a boat
// behind the human the search stops counting at the human, so null means no suitable bot lies
// between the two.
CaBot* FindTarget(CaBot* bot) {
  const bool behindHuman = bot->roadPos.distance < Human().distance;
  for (CaBot* t = bot->ahead; t; t = t->ahead) {
    if (!(t->roadPos.speed >= P().targetMinSpeed || (t->inFormation && t->roadPos.speed > 0.0f))) continue;
    if (behindHuman && t->roadPos.distance > Human().distance) continue;
    return t;
  }
  return nullptr;
}

// Within 30 of the target, a bot not slower by 2 km/h or more starts to pass and the two split the
// road: if it is level or to the right it takes 0.3 and the target -0.3. A target that is itself
// passing keeps its line, and this bot is merely given a side at 0.5. In the other cases the
// closing lines cancel the pass.
void PassingDecision(CaBot* b, CaBot* t) {
  if (!b->frame.overtaking) return;
  if (b->roadPos.distance + 30.0f > t->roadPos.distance) {
    if (t->passing) {
      b->passingLateral = b->roadPos.lateral >= t->roadPos.lateral ? 0.5f : -0.5f;
      b->passingLateralValid = 1;
    } else if (b->roadPos.speed + 0.5555556f > t->roadPos.speed) {
      t->passingLateralValid = 1;
      b->passing = 1;
      const bool right = b->roadPos.lateral >= t->roadPos.lateral;
      b->passingLateral = right ? 0.3f : -0.3f;
      t->passingLateral = right ? -0.3f : 0.3f;
      Command(caCMD_FULL_BOOST, b);
      return;
    }
  }
  t->passingLateralValid = 0;
  b->passing = 0;
}

// The formation survives here just for the first two sorted boats, and only while the boat behind
// is in it too. The start phase overrides everything.
void AheadChoice(CaBot* bot) {
  if (S().startPhase) {
    Only(bot, caAHPUP);
    return;
  }
  const CaBot* behind = Behind(bot);
  if (bot->inFormation && bot->sortIndex < 2 && behind && behind->inFormation) {
    Only(bot, caAHSTRE);
    return;
  }
  bot->inFormation = 0;
  bot->behaviourCount = 1;
  bot->target = nullptr;
  const CaBot* leader = S().sorted[0];
  const CaBot* second = S().sorted[1];
  // Tested before the relax case, so a leader still close to the human stays aware even when it is
  // far ahead of the second boat.
  if (S().behindCount >= S().racerCount - 2 && leader &&
      leader->roadPos.distance - Human().distance < P().leadMargin) {
    bot->behaviours[0] = caAWARE;
  } else if (second && bot->roadPos.distance - second->roadPos.distance > P().leadMargin) {
    bot->behaviours[0] = caRELAX;
  } else {
    bot->behaviours[0] = caAWARE;
  }
}

// Needs humanGap from CaBotChooseLateral, positive when the bot is behind. The react distance is
// tested only on entry; after that the reaction holds until the caller clears reactionActive. True
// means the human has settled the lateral question.
bool HumanReaction(CaBot* bot) {
  const float gap = bot->humanGap;
  const float h = Human().lateral;
  if (!bot->reactionActive) {
    if (gap > P().humanReactDistance) return false;
    bot->reactionActive = 1;
    bot->lateralTarget = CaBotHumanSide(bot, h);
    return true;
  }
  const float s = CaBotHumanSide(bot, h);
  if (gap >= 0.0f && gap < P().humanSideDistance) {
    if (std::fabs(bot->lateralTarget - s) > 0.02f) bot->lateralTarget = s;
  } else if ((gap >= P().humanSideDistance && gap < P().humanFollowDistance) ||
             (gap < 0.0f && gap >= P().humanSideDistance)) {
    if (bot->humanEngaged) bot->roadPos.lateral = s;
  } else {
    // Changing sides costs 5 km/h: a new side of 0.6 against a target of -0.5 gives a negative
    // product. A side of 0 costs nothing.
    if (s * bot->lateralTarget < 0.0f) bot->roadPos.speed -= 1.388889f;
    bot->lateralTarget = s;
  }
  return true;
}

// The passing lateral is taken only if the steering it demands is within the ratio and the boat is
// not far off the road; otherwise the earlier target stands.
void LateralWithPassing(CaBot* bot) {
  if (!bot->passingLateralValid && !bot->passing) return;
  const float v = OutOfBand(bot, bot->passingLateral);
  if (CaBotSteerDemand(bot, v) <= P().overtakeSteerRatio && std::fabs(bot->roadPos.lateral) <= 1.5f)
    bot->lateralTarget = v;
}

// Bots remember an obstacle by its place in the list. A negative index or one past the end gives
// null, and IndexOf is the reverse.
CaRoadObstacle* ObstacleAt(int32_t index) {
  if (index < 0) return nullptr;
  CaRoadObstacle* o = CaRdGetObstacleList();
  for (int32_t i = 0; o && i < index; ++i) o = o->next;
  return o;
}
int32_t IndexOf(const CaRoadObstacle* want) {
  int32_t i = 0;
  for (const CaRoadObstacle* o = CaRdGetObstacleList(); o; o = o->next, ++i)
    if (o == want) return i;
  return -1;
}

// Low and high are the obstacle's full extent; the open pair is the part that counts so far,
// growing from the centre as the boat nears.
struct Band {
  float low, high, centre, openLow, openHigh;
};

uint32_t BandOf(const CaBot* bot, const CaRoadObstacle* o, float d, Band* band) {
  band->low = o->lowLateral;
  band->high = o->highLateral;
  band->centre = o->centre;
  if (d > o->firstDistance) {
    band->openLow = band->low;
    band->openHigh = band->high;
    return 1;
  }
  band->openLow = band->openHigh = band->centre;
  // Length of the stretch over which the band opens. With w = 20, a width of 0.4 and the obstacle
  // at 100, d = 90 gives open = 10 * 0.5 / 20 * 0.4 = 0.1 each side; at 100 it is 0.2, the whole
  // width.
  const float w = bot->roadPos.halfWidth * o->width * P().obstacleOpenRate;
  if (o->firstDistance - w - P().obstacleLeadMargin > d) return 0;
  if (w > 0.0f && d >= o->firstDistance - w) {
    const float open = (d - (o->firstDistance - w)) * 0.5f / w * o->width;
    band->openLow = band->centre - open;
    band->openHigh = band->centre + open;
  }
  return 1;
}

// The result is a motion command code, except 1, which means nothing is to be sent.
typedef uint32_t (*Handler)(CaBot*, float);

uint32_t DoNone(CaBot*, float) { return 1; }
uint32_t DoPowerUp(CaBot* bot, float) {
  const CaBot* front = S().bots[0] ? S().bots[0] : bot;
  bot->speedGoal = front->speedGoal * bot->startFactor;
  bot->speedError = bot->speedGoal - bot->roadPos.speed;
  return 3;
}
uint32_t DoStartRun(CaBot* bot, float dt) {
  const float t = bot->startPhaseTime + dt;
  bot->startPhaseTime = t;
  // The goal follows the higher of two ramps. With rates 5 and 10 and an offset of 20, the second
  // takes over at t = 4.
  const float a = P().startRampRate * t, b = P().startRampRate2 * t - P().startRampOffset;
  bot->speedGoal = a > b ? a : b;
  bot->speedError = bot->speedGoal - bot->roadPos.speed;
  // The flag is shared, so the first boat to reach the time ends the start phase for all.
  if (t > P().startPhaseTime) S().startPhase = 0;
  return 3;
}
uint32_t DoFormation(CaBot* bot, float dt) {
  bot->speedError = bot->speedGoal - bot->roadPos.speed;
  // A boat that would still be more than 8 behind the human after this step drops out of the
  // formation.
  if (bot->roadPos.speed * dt + bot->roadPos.distance + 8.0f < Human().distance) bot->inFormation = 0;
  return 2;
}
uint32_t DoFollow(CaBot* bot, float dt) {
  const float c = CaBotTargetSpeedAt(&bot->roadPos);
  const CaRoadPos* target = bot->target ? bot->target : CaBotTargetRoadPos(bot);
  const float d = target->distance - P().followDistance;
  bot->speedTarget = bot->roadPos.distance < Human().distance ? P().maxSpeedTarget : S().leaderSpeed;
  // Room left after one step at the wanted speed. Target at 200, follow distance 10, margin 5,
  // boat at 180, speed 40, step 0.5: g = 185 - 200 = -15, so the speed becomes 40 - 15 * 2 = 10,
  // which ends the step exactly at 185. The minimum speed may still override this.
  const float g = d - P().gapMargin - (dt * bot->speedTarget + bot->roadPos.distance);
  if (g < 0.0f) {
    const float v = bot->speedTarget + g * gInverseStep;
    bot->speedTarget = v > P().minSpeed ? v : P().minSpeed;
  }
  bot->speedError = (bot->speedTarget < c ? bot->speedTarget : c) - bot->roadPos.speed;
  return 2;
}
uint32_t DoAheadFormation(CaBot* bot, float) {
  // The goal only rises here, so the speed error is never negative.
  if (bot->roadPos.speed > bot->speedGoal) bot->speedGoal = bot->roadPos.speed;
  bot->speedError = bot->speedGoal - bot->roadPos.speed;
  return 2;
}
uint32_t DoAware(CaBot* bot, float) {
  bot->speedError = CaBotsCatchUpSpeed() - bot->roadPos.speed;
  return 2;
}
uint32_t DoRelax(CaBot* bot, float) {
  bot->speedError = P().relaxSpeed - bot->roadPos.speed;
  return 2;
}
uint32_t DoWish(CaBot*, float) { return 4; }
uint32_t DoObstacle(CaBot* bot, float) { return bot->bandOpenHigh - bot->bandOpenLow >= 1e-6f ? 7 : 1; }
uint32_t DoFreeRun(CaBot* bot, float) {
  bot->speedTarget = P().maxSpeedTarget;
  const float c = CaBotTargetSpeedAt(&bot->roadPos);
  bot->speedError = (P().maxSpeedTarget < c ? P().maxSpeedTarget : c) - bot->roadPos.speed;
  return 2;
}
uint32_t DoCatch(CaBot* bot, float) {
  const float g = Human().distance - bot->roadPos.distance;
  // Nothing below a gap of 40, full above 70, linear between: a gap of 55 gives 0.5.
  bot->catchFactor = g < 40.0f ? 0.0f : g > 70.0f ? 1.0f : (g - 40.0f) / 30.0f;
  Command(caCMD_CATCH_BOOST, bot);
  bot->speedTarget = 138.888885f;  // 500 km/h
  bot->speedError = 138.888885f - bot->roadPos.speed;
  return 2;
}

// Indexed by state code, so the order must match the state constants and kNames. Null entries are
// skipped by the run loop.
const Handler kHandlers[15] = {DoNone,         DoPowerUp, DoFormation, nullptr,  DoFollow,
                               DoStartRun,     DoAheadFormation, DoAware, DoRelax, DoWish,
                               nullptr,        DoNone,    DoObstacle,  DoFreeRun, DoCatch};
const char* const kNames[16] = {"    NONE", "  POWRUP", "    STRE", "  FOLLOW", "  FLWMOD", "   AHPUP",
                                "  AHSTRE", "   AWARE", "   RELAX", "  W_WISH", "  W_TUNL", "  PREVOV",
                                "  OBSTAC", "  NINTER", "   CATCH", "   FAULT"};

}  // namespace

const char* CaBotStateName(uint32_t state) { return state < 16 ? kNames[state] : kNames[15]; }
float CaBotInverseStepTime() { return gInverseStep; }

// Picks a lateral away from the human: -0.3 gives 0.6. Near the middle the bot keeps the side it
// already aims for, which stops it swapping back and forth; a target of exactly 0 counts as left.
float CaBotHumanSide(const CaBot* bot, float h) {
  if (h < -0.5f) return 0.0f;
  if (h < -0.2f) return 0.6f;
  if (h < 0.2f) return bot->lateralTarget > 0.0f ? 0.5f : -0.5f;
  if (h < 0.5f) return -0.6f;
  return 0.0f;
}

int CaBotGuardTest(const CaBot* bot) {
  const CaRoadPos& h = Human();
  if (!(std::fabs(h.lateral) <= 1.0f) || !(std::fabs(bot->roadPos.lateral) <= 1.0f)) return 0;
  const float lead = bot->roadPos.distance - h.distance;
  if (!(lead >= P().guardMinAhead && lead <= P().guardMaxAhead)) return 0;
  // Laterals are fractions of the half width, so both are scaled to distances before they are
  // compared.
  const float side = std::fabs(h.lateral * h.halfWidth - bot->roadPos.lateral * bot->roadPos.halfWidth);
  return side >= P().guardMinSide && side <= P().guardMaxSide ? 1 : 0;
}

int CaBotChooseBehaviour(CaBot* bot) {
  if (!bot) return 0;
  const CaRoadPos& human = Human();
  CaBot* target = nullptr;
  int choice;
  // This flag is from the previous pass, since CaBotChooseLateral refreshes it later. Choices: 0 a
  // bot to follow or pass, 1 catch up, 2 ahead of the human, 3 behind with no target, 4 obstacle.
  if (bot->obstacleAhead) {
    choice = 4;
  } else {
    target = FindTarget(bot);
    if (target)
      choice = 0;
    else
      choice = bot->roadPos.distance >= human.distance ? 2 : 3;
    if (bot->roadPos.distance < human.distance &&
        ((target && target->roadPos.distance - bot->roadPos.distance > 100.0f) ||
         (!target && human.distance - bot->roadPos.distance > 30.0f)))
      choice = 1;
  }
  bot->targetBot = target;
  if (bot->inFormation && bot->ahead &&
      bot->ahead->roadPos.distance - bot->roadPos.distance >= P().gapMargin + P().followDistance) {
    const CaBot* behind = Behind(bot);
    if (!(behind && behind->inFormation)) bot->inFormation = 0;
  }
  // Cleared on each pass so that DoFollow cannot use an old target; a new one points into the
  // other bot and therefore moves with it.
  bot->target = nullptr;
  if (choice == 0 && !bot->mayOvertake) {
    Only(bot, caFLWMOD);
    bot->target = &target->roadPos;
  } else if (choice == 0) {
    PassingDecision(bot, target);
    bot->passingLateral = OutOfBand(bot, bot->passingLateral);
    target->passingLateral = OutOfBand(target, target->passingLateral);
    Only(bot, caNINTER);
  } else if (choice == 1) {
    bot->passing = 0;
    Only(bot, caCATCH);
  } else if (choice == 2) {
    bot->passing = 0;
    AheadChoice(bot);
    // Leaves before the formation override below, because AheadChoice handles the formation
    // itself.
    return 1;
  } else {
    Command(caCMD_FULL_BOOST, bot);
    bot->passing = 1;
    Only(bot, caNINTER);
  }
  // Each branch that gets here left exactly one state, and it is this one that is replaced.
  if (bot->inFormation) bot->behaviours[0] = S().startPhase ? caPOWRUP : caSTRE;
  return 1;
}

uint32_t CaBotObstacleAhead(CaBot* bot) {
  const float d = bot->roadPos.lapDistance + P().obstacleLookAhead;
  CaRoadObstacle* o = CaRdNextObstacle(d, ObstacleAt(bot->obstacleIndex));
  if (!o) {
    // The band fields keep their old values, so readers must test obstacleAhead first.
    bot->obstacleIndex = -1;
    bot->obstacleAhead = 0;
    return 0;
  }
  bot->obstacleIndex = IndexOf(o);
  Band band{};
  uint32_t result = BandOf(bot, o, d, &band);
  const CaRoadObstacle* o2 = o->next;
  // A much wider obstacle close behind the first is merged with it, so that the boat does not
  // dodge the first into the path of the second. If the first is not yet in reach, the second's
  // band replaces it.
  if (o2 && o2->width >= 4.0f * o->width && o2->firstDistance <= o->firstDistance + P().obstacleMergeDistance) {
    Band b2{};
    const uint32_t r2 = BandOf(bot, o2, d, &b2);
    if (result == 0) {
      band = b2;
      result = r2;
    } else if (r2 != 0) {
      band.low = band.low < b2.low ? band.low : b2.low;
      band.high = band.high > b2.high ? band.high : b2.high;
      band.openLow = band.openLow < b2.openLow ? band.openLow : b2.openLow;
      band.openHigh = band.openHigh > b2.openHigh ? band.openHigh : b2.openHigh;
      // Centred on the open parts, not on the full band: open parts of -0.2 to 0.1 and -0.3 to
      // -0.1 give -0.1.
      band.centre = 0.5f * (band.openLow + band.openHigh);
    }
  }
  bot->bandLow = band.low;
  bot->bandHigh = band.high;
  bot->bandCentre = band.centre;
  bot->bandOpenLow = band.openLow;
  bot->bandOpenHigh = band.openHigh;
  bot->obstacleAhead = result;
  return result;
}

int CaBotChooseLateral(CaBot* bot) {
  if (!bot) return 0;
  const CaBotsShared& s = S();
  bot->humanGap = s.human.distance - bot->roadPos.distance;
  // Between 0 and the follow distance the flag keeps its last value, so it is set only after the
  // bot has fallen well back.
  if (bot->humanGap < 0.0f)
    bot->humanEngaged = 0;
  else if (bot->humanGap > P().humanFollowDistance)
    bot->humanEngaged = 1;
  const bool near = bot->humanEngaged && bot->humanGap < P().humanReactDistance;
  CaBotObstacleAhead(bot);
  if ((bot->sortIndex == s.aheadCount || near) && HumanReaction(bot)) {
    Push(bot, caW_WISH);
    return 1;
  }
  if (!bot->inFormation) {
    bot->reactionActive = 0;
    // The last boat ahead of the human, when guarding, keeps its current lateral target instead of
    // returning to the middle.
    if (bot->sortIndex == s.aheadCount - 1 && CaBotGuardTest(bot)) {
      Push(bot, caW_WISH);
      return 1;
    }
    bot->lateralTarget = 0.0f;
    LateralWithPassing(bot);
    Push(bot, caW_WISH);
    return 1;
  }
  LateralWithPassing(bot);
  return 1;
}

// Runs last, so its target overrides the one from CaBotChooseLateral. It finds a free interval a
// to b beside the band and aims at its middle: with high = 0.2 and x = 0.8, a = 0.6 and b = 1 give
// 0.8.
int CaBotAvoidObstacle(CaBot* bot) {
  if (!bot || !bot->obstacleAhead) return 0;
  const float x = bot->roadPos.lateral, low = bot->bandLow, high = bot->bandHigh, centre = bot->bandCentre;
  const float q = (high - low) / 4.0f;
  float a, b;
  if (x >= high) {
    const float e = (high + 1.0f) / 2.0f;
    a = e < x ? e : x;
    b = 1.0f;
  } else if (x < low) {
    const float e = (low - 1.0f) / 2.0f;
    a = -1.0f;
    // Inside the band the nearer side wins, but in the middle half the current sideways motion
    // decides, so the boat does not reverse its swerve.
    b = e > x ? e : x;
  } else if (x > centre + q || (x >= centre - q && x <= centre + q && bot->lateralSpeed > 0.0f)) {
    a = high + 0.00001f;
    b = 1.0f;
  } else {
    a = -1.0f;
    b = low - 0.00001f;
  }
  bot->lateralTarget = 0.5f * (a + b);
  Push(bot, caOBSTAC);
  return 1;
}

int CaBotPerceive(CaBot* bot) {
  if (!bot) return 0;
  bot->commandFlags = 0;
  CaBotChooseBehaviour(bot);
  CaBotChooseLateral(bot);
  CaBotAvoidObstacle(bot);
  return 1;
}

int CaBotRunBehaviours(CaBot* bot, float dt) {
  if (!bot) return 0;
  bot->stepTime += dt;
  // Short frames are saved up: with dt = 0.004 the behaviours run on the third call, with a step
  // of 0.012.
  if (!(bot->stepTime >= 0.01f)) return 1;
  const float step = bot->stepTime;
  bot->stepTime = 0.0f;
  gInverseStep = 1.0f / step;
  const uint32_t count = bot->behaviourCount < uint32_t(caBOT_STACK) ? bot->behaviourCount : uint32_t(caBOT_STACK);
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t state = bot->behaviours[i];
    const Handler h = state < 15 ? kHandlers[state] : nullptr;
    if (!h) continue;
    // Compared around each behaviour, since a command may move the boat past the human; being
    // level counts as not ahead.
    const bool wasAhead = bot->roadPos.distance > S().human.distance;
    const uint32_t result = h(bot, step);
    if (result != 1) {
      uint32_t answer = 0;
      CaBotMotionCommand(result, bot, &answer);
      if (answer == 2) bot->roadPos.distance += step * bot->roadPos.speed;
    }
    const bool isAhead = bot->roadPos.distance > S().human.distance;
    if (wasAhead != isAhead) CaBotsCrossedHuman(isAhead ? 1 : 0);
  }
  // Raising the decay to the step makes it independent of the frame rate. Offsets of 0.1 or less
  // are left as they are.
  if (std::fabs(bot->sideOffset) > 0.1f) bot->sideOffset *= std::pow(P().sideOffsetDecay, step);
  return 1;
}

int CaBotOnBoatHit(CaBot* bot) {
  if (!bot) return 0;
  // Boats more than 3 behind the human are not pushed aside, but the hit is still recorded.
  if (bot->roadPos.distance + 3.0f > S().human.distance) {
    const float t = bot->lateralTarget + bot->sideOffset;
    // Pushes away from the human as far as the road edge: a combined lateral of 0.2 loses 1.2 to
    // reach -1. At or beyond the edge each hit adds another 0.5.
    if (S().human.lateral > bot->roadPos.lateral)
      bot->sideOffset -= t <= -1.0f ? 0.5f : t + 1.0f;
    else
      bot->sideOffset += t >= 1.0f ? 0.5f : 1.0f - t;
  }
  bot->collisionTime = ZeTimeGetTime();
  bot->collisionSpeed = bot->roadPos.speed;
  return 1;
}
