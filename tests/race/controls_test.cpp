// The player's controls: input actions into the steering and throttle states for keyboard,
// joystick and wheel, the input flags the rider follows, the turbo start, and the game states
// in which the boat takes no input.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/runtime/input/vxinput.h"
#include "game/race/boat/zehuman.h"
#include "game/shell/zegame.h"
#include "game/shell/zesetup.h"
#include "tests/race/boat_fixture.h"

namespace {

// An action: its id and, for the axes, the position.
struct Act {
  uint32_t id;
  float axis = 0.0f;
};

VxInputAction Record(const Act& a) {
  VxInputAction r{a.id, vxINPUT_KIND_KEYBOARD, 0, 0};
  std::memcpy(&r.data, &a.axis, sizeof r.data);
  return r;
}

class Controls : public racetest::Boats {
 protected:
  void SetUp() override {
    Boats::SetUp();
    boat_ = CreatePlayer();
    ASSERT_NE(boat_, nullptr);
    ZeGameSetState(ZE_GAME_STATE_NORMAL);
  }
  void CloseToolkits() override {
    VxInputClearActions();
    ZeGameSetControls(zeCONTROLS_KEYBOARD);
    ZeGameStateReset();
    Boats::CloseToolkits();
  }
  // The actions queued as one frame's and taken by the boat's control step.
  void Frame(const std::vector<Act>& acts) {
    VxInputClearActions();
    for (const Act& a : acts) {
      const VxInputAction r = Record(a);
      ASSERT_EQ(VxInputQueueAction(&r), 1);
    }
    ASSERT_EQ(ZeHumanBoatControl(boat_), 1);
  }
  ZeBoatObject* boat_ = nullptr;
};

TEST_F(Controls, ActionSequencesGiveTheirStates) {
  const struct Case {
    const char* name;
    uint32_t controls;
    std::vector<Act> acts;
    uint32_t steer, throttle;
    float axis;
    int32_t steerInput, throttleInput;
  } cases[] = {
      {"left then right steers right", zeCONTROLS_KEYBOARD, {{5}, {7}}, 2, 0, 0.0f, 1, 0},
      {"right released, left still held", zeCONTROLS_KEYBOARD, {{5}, {7}, {8}}, 1, 0, 0.0f, -1, 0},
      {"both released", zeCONTROLS_KEYBOARD, {{5}, {7}, {8}, {6}}, 0, 0, 0.0f, 0, 0},
      {"forward then reverse: reverse", zeCONTROLS_KEYBOARD, {{1}, {3}}, 0, 2, 0.0f, 0, -1},
      {"reverse then forward: forward", zeCONTROLS_KEYBOARD, {{3}, {1}}, 0, 1, 0.0f, 0, 1},
      {"reverse released: back to forward", zeCONTROLS_KEYBOARD, {{1}, {3}, {4}}, 0, 1, 0.0f, 0, 1},
      {"forward released: back to reverse", zeCONTROLS_KEYBOARD, {{1}, {3}, {2}}, 0, 2, 0.0f, 0, -1},
      {"stick 0.1 is in the dead zone", zeCONTROLS_JOYSTICK, {{51, 0.1f}}, 0, 0, 0.0f, 0, 0},
      {"stick 0.6 gives 0.4", zeCONTROLS_JOYSTICK, {{51, 0.6f}}, 2, 0, 0.4f, 1, 0},
      {"stick -0.6 gives -0.4", zeCONTROLS_JOYSTICK, {{51, -0.6f}}, 1, 0, -0.4f, -1, 0},
      // The landed axis range ends at 1: 250, never the 300 of a full turn.
      {"full stick gives 0.8", zeCONTROLS_JOYSTICK, {{51, 1.0f}}, 2, 0, 0.8f, 1, 0},
      {"full stick left gives -0.8", zeCONTROLS_WHEEL, {{51, -1.0f}}, 1, 0, -0.8f, -1, 0},
      {"pedal down is forward", zeCONTROLS_WHEEL, {{52, -0.3f}}, 0, 1, 0.0f, 0, 1},
      {"pedal in the middle band", zeCONTROLS_WHEEL, {{52, 0.2f}}, 0, 0, 0.0f, 0, 0},
      {"pedal up is reverse", zeCONTROLS_WHEEL, {{52, 0.3f}}, 0, 2, 0.0f, 0, -1},
      {"no pedal on a joystick", zeCONTROLS_JOYSTICK, {{52, -0.9f}}, 0, 0, 0.0f, 0, 0},
      {"stick buttons on a wheel", zeCONTROLS_WHEEL, {{45}, {47}, {48}}, 0, 1, 0.0f, 0, 1},
      {"keys ignored on a joystick", zeCONTROLS_JOYSTICK, {{1}, {5}}, 0, 0, 0.0f, 0, 0},
      {"stick ignored on the keyboard", zeCONTROLS_KEYBOARD, {{45}, {51, 0.9f}}, 0, 0, 0.0f, 0, 0},
      {"other actions ignored", zeCONTROLS_KEYBOARD, {{19}, {11}, {44}}, 0, 0, 0.0f, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ZeGameSetControls(c.controls);
    ZeBoatObjectReset(boat_);
    ZeBoatClearInputFlags(&boat_->world.header);
    Frame(c.acts);
    EXPECT_EQ(boat_->steerState, c.steer);
    EXPECT_EQ(boat_->throttleState, c.throttle);
    EXPECT_NEAR(boat_->axisSteer, c.axis, 1e-6f);
    EXPECT_EQ(boat_->steerInput, c.steerInput);
    EXPECT_EQ(boat_->throttleInput, c.throttleInput);
  }
}

// Held keys carry over from frame to frame; a turbo press needs more than a fifth of the
// energy left; the release ends it.
TEST_F(Controls, StatesPersistAndTheTurboNeedsAFifth) {
  ZeGameSetControls(zeCONTROLS_KEYBOARD);
  ZeBoatObjectReset(boat_);
  Frame({{1}, {5}});
  Frame({});
  EXPECT_EQ(boat_->throttleState, 1u);
  EXPECT_EQ(boat_->steerState, 1u);
  const struct {
    float energy;
    uint32_t on;
  } turbo[] = {{0.6f, 0}, {0.61f, 1}, {3.0f, 1}};  // of 3
  for (const auto& t : turbo) {
    SCOPED_TRACE(t.energy);
    boat_->turboOn = 0;
    boat_->turboEnergy = t.energy;
    Frame({{9}});
    EXPECT_EQ(boat_->turboOn, t.on);
  }
  Frame({{10}});
  EXPECT_EQ(boat_->turboOn, 0u);
  Frame({{49}});
  EXPECT_EQ(boat_->turboOn, 1u) << "the stick's turbo in any mode";
  Frame({{50}});
  EXPECT_EQ(boat_->turboOn, 0u);
}

// Before the start, at the time-up, the game over and the fade the frame's actions are lost
// to the boat; a computer boat never takes them.
TEST_F(Controls, NoInputOutsideTheRace) {
  ZeGameSetControls(zeCONTROLS_KEYBOARD);
  for (uint32_t state : {ZE_GAME_STATE_BEFORE_START_COUNTDOWN, ZE_GAME_STATE_TIMEUP,
                         ZE_GAME_STATE_GAMEOVER, ZE_GAME_STATE_FADE2BLACK}) {
    SCOPED_TRACE(state);
    ZeBoatObjectReset(boat_);
    ZeGameSetState(state);
    Frame({{1}, {7}, {9}});
    EXPECT_EQ(boat_->throttleState, 0u);
    EXPECT_EQ(boat_->steerState, 0u);
    EXPECT_EQ(boat_->turboOn, 0u);
  }
  ZeGameSetState(ZE_GAME_STATE_OUT_OF_TRACK);
  Frame({{1}});
  EXPECT_EQ(boat_->throttleState, 1u) << "out of the track the player still drives";

  ZeGameSetState(ZE_GAME_STATE_NORMAL);
  ZeBoatObject* computer = CreateComputer();
  ASSERT_NE(computer, nullptr);
  VxInputClearActions();
  const VxInputAction press = Record({1});
  VxInputQueueAction(&press);
  ZeHumanBoatControl(computer);
  EXPECT_EQ(computer->throttleState, 0u);
}

}  // namespace
