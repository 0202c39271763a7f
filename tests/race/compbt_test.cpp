// The computer boat class over the demo boats: only boats of exactly this class are served
// (the player's boat derives from it), one contact reaction a frame with the player's first,
// silent contacts between computer boats, the start place as the only place, the frame cut
// of the motion.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/core/vxtimer.h"
#include "game/race/boat/zecollide.h"
#include "game/race/boat/zephysics.h"
#include "game/race/bots/cabotmotion.h"
#include "game/race/bots/cabots.h"
#include "game/race/bots/zecompbt.h"
#include "game/race/water/zewater.h"
#include "game/shell/zegame.h"
#include "game/shell/zetime.h"
#include "tests/race/boat_fixture.h"

namespace {

void Flat(const VxVector*, float* height, VxVector* normal) {
  *height = 0.0f;
  *normal = {0.0f, 1.0f, 0.0f};
}

class ComputerBoats : public racetest::Boats {
 protected:
  void SetUp() override {
    Boats::SetUp();
    ZeWaterSetTestSurface(Flat);
    state_ = ZeGameGetState();
    ZeGameSetState(ZE_GAME_STATE_NORMAL);
    now_ = 1000;
    VxTimerSetTime(now_);
    ZeTimeReset();
    ZeComputerBoatClearHitSounds();
  }
  void CloseToolkits() override {
    ZePlayerSystemUninitialize();
    Boats::CloseToolkits();
    ZeWaterSetTestSurface(nullptr);
    ZeGameSetState(state_);
  }
  ZeBoatObject* AddPlayer() {
    ZePlayerDesc d{};
    d.kind = zePLAYER_HUMAN;
    d.info.clump = PlayerClump();
    d.info.outOfWater = 1;
    EXPECT_EQ(ZePlayerObjectAddPlayer(&d), 1);
    return reinterpret_cast<ZeBoatObject*>(ZePlayerGetObject(0));
  }
  // A computer boat of the class at the roster's start place `place` (1 to 3).
  ZeBoatObject* AddComputer(uint32_t place) {
    ZeBoatCreateInfo info{};
    info.clump = Load(CharacterFile("zebt!.ob"));
    info.startPlace = place;
    info.botValue = zePLAYER_BOT_WORD;
    return info.clump ? Create(ZeComputerBoatObjectGetType(), info) : nullptr;
  }
  static void At(ZeBoatObject* b, VxVector p, VxVector velocity) {
    VxMatrixSetIdentity(b->matrix);
    b->matrix->pos = p;
    b->velocity = velocity;
    ZeBoatSaveState(b, 0.0f);
    ZeBoatCollisionSaveStart(b);
  }
  void Tick(uint32_t ms) {
    now_ += ms;
    VxTimerSetTime(now_);
    ZeTimeUpdate();
  }
  uint32_t state_ = 0;
  uint32_t now_ = 0;
};

// A computer boat touching the player's boat and a computer boat updated before it in the same
// frame answers the player only: the hit sound plays once and the driver steps aside. Two
// computer boats alone touch without a sound and without the side step.
TEST_F(ComputerBoats, OneReactionAFramePlayerFirstAndSilentBetweenComputerBoats) {
  ZeBoatObject* player = AddPlayer();
  ZeBoatObject* earlier = AddComputer(1);
  ZeBoatObject* boat = AddComputer(2);
  ASSERT_TRUE(player && earlier && boat);
  CaBot* bot = ZeComputerBoatGetBot(boat);
  ASSERT_NE(bot, nullptr);
  EXPECT_EQ(ZeComputerBoatGetBot(player), nullptr);

  struct Case {
    const char* name;
    bool playerNear;
    int hit;
    uint32_t sounds;
  };
  for (const Case c : {Case{"player and earlier", true, 1, 1}, Case{"earlier only", false, 2, 0}}) {
    SCOPED_TRACE(c.name);
    ZeComputerBoatClearHitSounds();
    At(player, {c.playerNear ? 0.5f : 500.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f});
    At(earlier, {-0.5f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f});
    At(boat, {0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 20.0f});
    bot->collisionTime = 0;
    ZeComputerBoatFrameListClear();
    // The earlier boat's frame puts it on the frame list.
    ASSERT_EQ(ZeComputerBoatUpdate(earlier), 1);
    ASSERT_EQ(ZeComputerBoatFrameListCount(), 1u);
    At(earlier, {-0.5f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f});
    ZeComputerBoatClearHitSounds();
    EXPECT_EQ(ZeComputerBoatContacts(boat), c.hit);
    EXPECT_EQ(ZeComputerBoatHitSounds(), c.sounds);
    // Only the player's hit steps the driver aside (it stamps the collision).
    EXPECT_EQ(bot->collisionTime != 0, c.playerNear);
  }
}

// Placing a computer boat anywhere puts it on its start place; a reset puts it there facing
// its start heading and clears its motion words. The player's boat, of a derived class, is
// placed where asked, keeps its motion words and stays off the computer boats' update list.
TEST_F(ComputerBoats, TheStartPlaceIsTheOnlyPlaceAndThePlayerGetsNoneOfIt) {
  ZeBoatObject* player = AddPlayer();
  ZeBoatObject* boat = AddComputer(3);
  ASSERT_TRUE(player && boat);
  const ZeComputerBoatObject* c = ZeComputerBoatFromBoat(boat);
  ASSERT_NE(c, nullptr);
  // Without a road there is no grid: the first placement gives the start place.
  VxMatrix first;
  VxMatrixSetIdentity(&first);
  first.pos = {12.0f, 0.0f, 30.0f};
  VxObjectSend(&boat->world.header, zeMSG_SET_TRANSFORM, reinterpret_cast<uintptr_t>(&first), 0);
  const VxVector start = c->startPosition;
  EXPECT_FLOAT_EQ(start.x, 12.0f);
  EXPECT_FLOAT_EQ(boat->matrix->pos.z, 30.0f);
  VxMatrix anywhere;
  VxMatrixSetIdentity(&anywhere);
  anywhere.pos = {start.x + 37.0f, 2.0f, start.z - 11.0f};
  const VxVector sideways{1.0f, 0.0f, 0.0f};
  VxMatrixSetAt(&anywhere, &sideways);
  VxMatrix copy = anywhere;
  VxObjectSend(&boat->world.header, zeMSG_SET_TRANSFORM, reinterpret_cast<uintptr_t>(&copy), 0);
  EXPECT_FLOAT_EQ(boat->matrix->pos.x, start.x);
  EXPECT_FLOAT_EQ(boat->matrix->pos.z, start.z);
  copy = anywhere;
  VxObjectSend(&player->world.header, zeMSG_SET_TRANSFORM, reinterpret_cast<uintptr_t>(&copy), 0);
  EXPECT_FLOAT_EQ(player->matrix->pos.x, anywhere.pos.x);
  EXPECT_FLOAT_EQ(player->matrix->pos.z, anywhere.pos.z);

  for (ZeBoatObject* b : {boat, player}) {
    b->botMotion[caMOTION_STUCK] = 3;
    b->botMotion[caMOTION_RESPAWN] = 3;
  }
  VxObjectSend(&boat->world.header, zeMSG_RESET, 0, 0);
  VxObjectSend(&player->world.header, zeMSG_RESET, 0, 0);
  EXPECT_EQ(CaBotMotionWord(boat, caMOTION_STUCK), 1u);
  EXPECT_EQ(CaBotMotionWord(boat, caMOTION_RESPAWN), 1u);
  EXPECT_NE(CaBotMotionWord(player, caMOTION_STUCK), 1u);
  EXPECT_NE(CaBotMotionWord(player, caMOTION_RESPAWN), 1u);

  boat->matrix->pos = anywhere.pos;
  VxMatrixSetAt(boat->matrix, &sideways);
  ASSERT_EQ(ZeComputerBoatReset(boat), 1);
  EXPECT_FLOAT_EQ(boat->matrix->pos.x, start.x);
  EXPECT_FLOAT_EQ(boat->matrix->pos.z, start.z);
  EXPECT_NEAR(boat->matrix->at.x, c->startHeading.x, 1e-5f);
  EXPECT_NEAR(boat->matrix->at.z, c->startHeading.z, 1e-5f);
  EXPECT_NEAR(boat->matrix->up.y, 1.0f, 1e-5f);
  EXPECT_FLOAT_EQ(boat->saved.pose.pos.x, start.x);
  EXPECT_EQ(ZeComputerBoatReset(player), 0);

  VxObject* lists[2][8] = {};
  const uint32_t n0 = VxObjectGetUpdateList(0, lists[0], 8), n1 = VxObjectGetUpdateList(1, lists[1], 8);
  ASSERT_EQ(n1, 1u);
  EXPECT_EQ(lists[1][0], &boat->world.header);
  ASSERT_EQ(n0, 1u);
  EXPECT_EQ(lists[0][0], &player->world.header);
}

// A frame of 0 s, or of 0.5 s and more, neither steers nor moves a computer boat; a frame
// between drives it; the in-game menu stops its update.
TEST_F(ComputerBoats, TheMotionRunsOnlyForFramesBetweenZeroAndHalfASecond) {
  ZeBoatObject* player = AddPlayer();
  ZeBoatObject* boat = AddComputer(1);
  ASSERT_TRUE(player && boat);
  At(player, {300.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f});
  CaBot* bot = ZeComputerBoatGetBot(boat);
  struct Case {
    uint32_t ms;
    uint32_t state;
    bool moves;
  };
  for (const Case c : {Case{0, ZE_GAME_STATE_NORMAL, false}, Case{500, ZE_GAME_STATE_NORMAL, false},
                       Case{700, ZE_GAME_STATE_NORMAL, false}, Case{40, ZE_GAME_STATE_IN_GAME_MENU, false},
                       Case{40, ZE_GAME_STATE_NORMAL, true}, Case{499, ZE_GAME_STATE_NORMAL, true}}) {
    SCOPED_TRACE(testing::Message() << c.ms << " ms in state " << c.state);
    At(boat, {0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 10.0f});
    boat->botRudderAngle = 0.0f;
    Tick(c.ms);
    ZeGameSetState(c.state);
    bot->commandFlags = caMOVE_FORWARD;
    bot->roadPos.speed = 0.0f;
    bot->frame.speedCap = 2.0f;  // no road here: the road's default
    VxObjectSend(&boat->world.header, vxOBJMSG_UPDATE, 0, 0);
    ZeGameSetState(ZE_GAME_STATE_NORMAL);
    EXPECT_EQ(boat->matrix->pos.z > 0.01f, c.moves) << boat->matrix->pos.z;
    EXPECT_EQ(boat->throttleState == 1, c.moves);
    boat->throttleState = 0;
  }
}

}  // namespace
