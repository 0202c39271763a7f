// The wave simulation on its torus and the waves modifiers.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "tests/toolkits/water/waves_fixture.h"

using wavestest::GameParams;
using wavestest::ScriptedRandom;
using wavestest::Waves;

namespace {

// The caller must pass a row and column already wrapped into the torus, because the index is a
// plain row-major product: column 21 of row 0 would read column 0 of row 1.
const VxWavesCell& CellAt(const VxWavesData* d, uint32_t row, uint32_t column) {
  return d->sim.cells[row * vxWAVES_SIM_SIDE + column];
}

// Counts up to the first empty slot, so it relies on filled slots being packed at the front. A
// filled slot behind a gap would not be counted.
uint32_t FilledSlots(const VxWavesCell& c) {
  uint32_t n = 0;
  while (n < vxWAVES_SLOTS && c.attenuation[n] != vxWAVES_EMPTY_SLOT) ++n;
  return n;
}

}  // namespace

// A lower attenuation means a stronger contribution, so the list ascends and the weak end drops
// off. Eleven go in and eight stay: 70, 90 and 95 are lost, and the two 50s keep phases 1 and 3 in
// that order.
TEST_F(Waves, ContributionsStayInAscendingSlotsAndTheNinthStrongestFallsOut) {
  VxWavesCell cell{};
  // Marks every slot empty first. With the zeroes of the initialiser the slots would count as
  // filled, with the strongest attenuation there is.
  std::memset(cell.attenuation, vxWAVES_EMPTY_SLOT, sizeof cell.attenuation);
  // {attenuation, phase}: equal attenuations keep their order of arrival (told by the phase).
  const uint8_t in[][2] = {{50, 1}, {20, 2}, {50, 3}, {10, 4},  {90, 5}, {30, 6},
                           {70, 7}, {60, 8}, {40, 9}, {95, 10}, {5, 11}};
  for (auto& c : in) VxWavesAddContribution(&cell, c[0], c[1], c[1] % 8);
  const uint8_t att[8] = {5, 10, 20, 30, 40, 50, 50, 60};
  const uint8_t phase[8] = {11, 4, 2, 6, 9, 1, 3, 8};
  for (uint32_t j = 0; j < 8; ++j) {
    EXPECT_EQ(cell.attenuation[j], att[j]) << j;
    EXPECT_EQ(cell.phase[j], phase[j]) << j;
    EXPECT_EQ(cell.train[j], phase[j] % 8) << j;
  }
}

TEST_F(Waves, OneSourceWhenTheSpacingCoversTheTorus) {
  VxWavesParams p = GameParams();
  p.sourceSpacing = 21;
  ScriptedRandom rnd{{16384, 13}};
  // The generator has to be in place before Build, which draws the phase and train of each source
  // while it fills the cells.
  VxWavesSetRandom(ScriptedRandom::Next, &rnd);
  VxWavesData* d = Build(p);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(rnd.calls, 2u);  // one phase and one train
  // k = 16384 x 256 / 32767 = 128, train 13 mod 8 = 5, amplitude 1 - 5 x 0.5 / 7.
  uint32_t filled = 0;
  for (const VxWavesCell& c : d->sim.cells) {
    EXPECT_LE(FilledSlots(c), 1u);
    filled += FilledSlots(c);
  }
  EXPECT_EQ(filled, 121u);  // the 11 x 11 square of reach 5, all within the radius
  const VxWavesCell& centre = CellAt(d, 0, 0);
  // With no distance to add, only the weakness of the train remains: (1 - 0.642857) x 255 = 91.07,
  // cut to 91.
  EXPECT_EQ(centre.attenuation[0], 91);
  EXPECT_EQ(centre.phase[0], 128);
  EXPECT_EQ(centre.train[0], 5);
  // One cell away, through the wrap: attenuation 0.642857 x 255 / 8 + 91.07, and half a
  // wavelength of phase.
  const VxWavesCell& left = CellAt(d, 0, 20);
  EXPECT_EQ(left.attenuation[0], 111);
  EXPECT_EQ(left.phase[0], (128 + 127) & 0xFF);
  // Column 16 is five to the left of column 0 through the wrap, so this is a corner of the square.
  // The two cells below it lie six away and stay empty.
  EXPECT_EQ(FilledSlots(CellAt(d, 5, 16)), 1u);
  EXPECT_EQ(FilledSlots(CellAt(d, 6, 0)), 0u);
  EXPECT_EQ(FilledSlots(CellAt(d, 0, 6)), 0u);
}

TEST_F(Waves, ASourceReachesAcrossTheWrapOfTheTorus) {
  VxWavesData* d = Build(GameParams());
  ASSERT_NE(d, nullptr);
  // Empties the cells that Build has filled with its own sources, so that the counts below come
  // from the single source placed next.
  for (VxWavesCell& c : d->sim.cells) std::memset(c.attenuation, 255, sizeof c.attenuation);
  // The source sits at row 3, column 20. With a reach of 5 it covers columns 15 to 20 and 0 to 4,
  // and rows 19, 20 and 0 to 8; the cases probe both sides of those edges.
  VxWavesPlaceSource(&d->sim, 3 * 21 + 20, 0, 2);
  const struct {
    uint32_t row, column, filled;
  } cases[] = {{3, 20, 1}, {3, 0, 1},   {3, 4, 1},   {3, 5, 0}, {3, 15, 1},
               {3, 14, 0}, {19, 20, 1}, {18, 20, 0}, {8, 0, 1}, {9, 0, 0}};
  for (auto& c : cases)
    EXPECT_EQ(FilledSlots(CellAt(d, c.row, c.column)), c.filled) << c.row << "," << c.column;
}

TEST_F(Waves, SettingsOfTheSimulation) {
  ScriptedRandom rnd{{1, 2, 3}};
  VxWavesSetRandom(ScriptedRandom::Next, &rnd);
  VxWavesData* d = Build(GameParams());
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(rnd.calls, 2u * 7 * 7);   // sources every 3 cells in both directions
  EXPECT_EQ(d->sim.swellStep, 419u);  // 1 x 4194.304 / 10
  // The steps lie about 719.02 apart and each is cut to a whole number, which is why the
  // differences alternate between 719 and 720.
  const uint32_t trainSteps[8] = {6710, 7429, 8148, 8867, 9586, 10306, 11025, 11744};
  for (uint32_t i = 0; i < 8; ++i) EXPECT_EQ(d->sim.trains[i].step, trainSteps[i]) << i;
  EXPECT_FLOAT_EQ(d->sim.trains[7].amplitude, 0.5f);
  // The phase per row is cut to 1677721 once and then multiplied, so the cut adds up: row 10 gives
  // 16777210. Row 11 gives 18454931, which wraps at 2^24 to 1677715.
  const uint32_t rowPhase[][2] = {{0, 0}, {1, 1677721}, {10, 16777210}, {11, 1677715}};
  for (auto& r : rowPhase) EXPECT_EQ(CellAt(d, r[0], 7).rowPhase, r[1]) << r[0];
  EXPECT_FLOAT_EQ(d->sim.sine[64], 1.0f);
  EXPECT_EQ(d->sim.sine[0], 0.0f);
  EXPECT_FLOAT_EQ(d->sim.attenuation[255], 0.00390625f);
  const VxWavesCell& corner = CellAt(d, 0, 0);
  // Neighbours are stored as offsets from the cell's own index, with the wrap built in. Above row
  // 0 lies row 20, so the offset is 20 x 21 = 420, while an inner cell has plain -21.
  EXPECT_EQ(corner.above, 420);
  EXPECT_EQ(corner.left, 20);
  EXPECT_EQ(CellAt(d, 20, 20).below, -420);
  EXPECT_EQ(CellAt(d, 20, 20).right, -20);
  EXPECT_EQ(CellAt(d, 5, 5).above, -21);
}

TEST_F(Waves, RefusedAndClampedSimulationSettings) {
  VxWavesParams p = GameParams();
  p.sourceSpacing = 0;
  EXPECT_EQ(Build(p), nullptr);
  p = GameParams();
  p.sourcesPerCell = 200;
  VxWavesData* d = Build(p);
  ASSERT_NE(d, nullptr);
  // The setting is cut to the eight slots that a cell has.
  EXPECT_EQ(d->sim.sourcesPerCell, 8u);
  // Out-of-proportion numbers neither hang nor overflow.
  p = GameParams();
  p.sourceReach = 0xFFFFFFFFu;
  p.influenceRadius = 1e30f;
  p.swellLength = 0.0f;
  p.wavelength = 0.0f;
  p.lowestFrequency = -1e30f;
  ASSERT_NE(Build(p), nullptr);
}

TEST_F(Waves, AStepSumsTheSlotsOnTheSwell) {
  VxWavesParams p = GameParams();
  VxWavesData* d = Build(p);
  ASSERT_NE(d, nullptr);
  VxWavesSimStep(d, 137);
  const VxWavesSim& s = d->sim;
  EXPECT_EQ(s.swellPhase, 419u * 137);
  EXPECT_EQ(s.trains[3].phase, (8867u * 137) & 0xFFFFFF);
  // Recomputes a height independently of the step. The comparison is for exact equality, so the
  // order matters: add in slot order, then multiply by the height scale once at the end.
  auto expected = [&](const VxWavesCell& c, uint32_t slots) {
    float sum = 0.0f;
    for (uint32_t j = 0; j < slots && c.attenuation[j] != 255; ++j) {
      uint32_t ph =
          s.trains[c.train[j]].phase + (uint32_t(c.phase[j]) << 16) + s.swellPhase + c.rowPhase;
      // Phases are 24-bit turns whose top byte picks one of 256 sine entries. The sum of four
      // phases can pass 2^24, and the mask drops the whole turns.
      sum += s.sine[(ph >> 16) & 255] * s.attenuation[c.attenuation[j]];
    }
    return sum * p.heightScale;
  };
  uint32_t crowded = 0;
  for (const VxWavesCell& c : s.cells) {
    EXPECT_EQ(c.height, expected(c, 8));
    // Counts cells where several slots overlap. Without plenty of them among the 441, the sum
    // would hardly be tested.
    if (FilledSlots(c) > 1) ++crowded;
  }
  EXPECT_GT(crowded, 400u);
  // With one source a cell, only the strongest counts.
  p.sourcesPerCell = 1;
  VxWavesData* one = Build(p);
  ASSERT_NE(one, nullptr);
  VxWavesSimStep(one, 137);
  // Both builds deal out the same sources and have taken the same step, so slot 0 of the full
  // simulation predicts the limited one. The first build must still be alive here, since s refers
  // into it.
  for (uint32_t i = 0; i < vxWAVES_SIM_CELLS; ++i)
    EXPECT_EQ(one->sim.cells[i].height, expected(s.cells[i], 1)) << i;
}

// A single step advances by at most 500 ms; the rest of a longer one is discarded, not caught up.
TEST_F(Waves, TwoSecondsStepAsHalfASecond) {
  VxWavesData* a = Build(GameParams());
  VxWavesData* b = Build(GameParams());
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  VxWavesSimStep(a, 2000);
  VxWavesSimStep(b, 500);
  EXPECT_EQ(a->sim.swellPhase, b->sim.swellPhase);
  for (uint32_t i = 0; i < 8; ++i) EXPECT_EQ(a->sim.trains[i].phase, b->sim.trains[i].phase);
  for (uint32_t i = 0; i < vxWAVES_SIM_CELLS; ++i)
    EXPECT_EQ(a->sim.cells[i].height, b->sim.cells[i].height);
}

TEST_F(Waves, TheBuiltInGeneratorGivesTheSameWaterEveryBuild) {
  VxWavesData* a = Build(GameParams());
  VxWavesData* b = Build(GameParams());
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(std::memcmp(a->sim.cells, b->sim.cells, sizeof a->sim.cells), 0);
}

// Stored water depends on the built-in generator's values, not only on its being repeatable:
// the sources' trains and phases it deals out are pinned by a digest over every cell.
TEST_F(Waves, TheBuiltInGeneratorsSourcesArePinned) {
  VxWavesData* a = Build(GameParams());
  ASSERT_NE(a, nullptr);
  uint64_t h = 0xCBF29CE484222325ull;
  // The result depends on the order of the bytes, so the loop order and the attenuation, phase,
  // train sequence are part of the pinned value. Heights and row phases are not fed in and may
  // change without affecting it.
  auto add = [&h](uint8_t b) { h = (h ^ b) * 0x100000001B3ull; };
  for (uint32_t i = 0; i < vxWAVES_SIM_CELLS; ++i) {
    const VxWavesCell& c = a->sim.cells[i];
    for (uint32_t k = 0; k < vxWAVES_SLOTS; ++k) {
      add(c.attenuation[k]);
      add(c.phase[k]);
      add(c.train[k]);
    }
  }
  EXPECT_EQ(h, 0x038FBB8547C969CDull);
}

// The first entry becomes (-shift mod 21) x unit and the rest count on from there. For a shift of
// -300 that is 300 mod 21 = 6. Unit 21 makes a table of row starts, which can be added to a column
// directly.
TEST_F(Waves, IndexTablesRotate) {
  struct Case {
    int32_t shift;
    uint32_t unit;
    uint32_t first, second, last;
  } cases[] = {
      {-1, 1, 1, 2, 4},  // the grid moved by +1: entries move towards index 0
      {1, 1, 20, 0, 2},  // and back: the first entry continues downwards
      {-2, 21, 42, 63, 5 * 21}, {5, 21, 16 * 21, 17 * 21, 19 * 21},
      {-21, 1, 0, 1, 3},   // a whole lap
      {-300, 1, 6, 7, 9},  // more than the table: the form holds
  };
  for (const Case& c : cases) {
    uint32_t table[256];
    for (uint32_t i = 0; i < 256; ++i) table[i] = (i % 21) * c.unit;
    VxWavesRotateIndexTable(table, c.shift, c.unit);
    EXPECT_EQ(table[0], c.first) << c.shift;
    EXPECT_EQ(table[1], c.second) << c.shift;
    EXPECT_EQ(table[255], c.last) << c.shift;
    // 256 is not a multiple of 21, so entries cannot simply be carried round from one end to the
    // other. Checking each neighbour proves that the cycle has no seam.
    for (uint32_t i = 1; i < 256; ++i)
      ASSERT_EQ(table[i], (table[i - 1] + c.unit) % (21 * c.unit)) << c.shift << " at " << i;
  }
}

TEST_F(Waves, HeightsReachTheVerticesThroughTheIndexTables) {
  VxWavesData* d = Build(GameParams());
  ASSERT_NE(d, nullptr);
  VxWavesSimStep(d, 40);
  for (float& f : d->directionScaleTable) f = 1.0f;
  d->directionScaleTable[5] = 3.0f;
  VxWavesSimShift(d, -4, 2);  // the grid moved by +4 columns and -2 rows
  VxWavesApplyHeights(d);
  uint32_t scaled = 0;
  for (uint32_t i = 0; i < d->surface.vertexCount; ++i) {
    const VxWavesVertex& v = d->surface.vertices[i];
    // Works out the cell without the tables. The 21 is added before the 2 is taken off because the
    // arithmetic is unsigned and would underflow for rows 0 and 1. Row 0, column 20 reads row 19,
    // column 3, which is cell 402.
    uint32_t cell = ((uint32_t(v.row) + 21 - 2) % 21) * 21 + (uint32_t(v.column) + 4) % 21;
    float h = d->sim.cells[cell].height;
    ASSERT_EQ(v.simHeight, h) << i;
    float scale = v.direction == 5 ? 3.0f : 1.0f;
    scaled += v.direction == 5;
    ASSERT_EQ(v.surfaceHeight, (scale * v.amplitudeTerm + 0.8f) * h + v.offsetTerm) << i;
  }
  // Makes sure that some vertex really has direction 5; otherwise the tripled scale would go
  // untested.
  EXPECT_GT(scaled, 0u);
}

namespace {

struct Call {
  int who;
  uint32_t message;
};
// Shared by all recorders and only ever appended to, so it has to be cleared before each call
// under test.
std::vector<Call> gCalls;
uint32_t gStopAt = 99;  // the modifier that answers 0

// Each value of Who yields a separate function, which lets a plain callback tell who it is. It
// records the call before answering, so the modifier that stops the chain still appears in the
// list.
template <int Who>
uint32_t Recorder(VxWavesSurface*, uint32_t message, void*, void*) {
  gCalls.push_back({Who, message});
  return Who == int(gStopAt) ? 0 : 1;
}

}  // namespace

TEST_F(Waves, ModifiersRunInOrderUntilOneAnswersZero) {
  gCalls.clear();
  gStopAt = 99;
  EXPECT_EQ(VxWavesCallModifiers(nullptr, vxWAVES_BUILT, nullptr, nullptr, 0), 1);  // none
  ASSERT_EQ(VxWavesAddModifier("Big waves", Recorder<0>, 0), 1);
  ASSERT_EQ(VxWavesAddModifier("Waves foam", Recorder<1>, 1), 1);
  ASSERT_EQ(VxWavesAddModifier("Waves lowering", Recorder<2>, 1), 1);
  // A refused entry takes no place in the table: the seventeen added further down still fit beside
  // the first three.
  EXPECT_EQ(VxWavesAddModifier("no callback", nullptr, 1), 0);
  struct Case {
    uint32_t message, stage, stop;
    int result;
    std::vector<int> called;
  } cases[] = {
      {vxWAVES_STEPPED, 0, 99, 1, {0, 1, 2}},
      {vxWAVES_STEPPED, 1, 1, 0, {0, 1}},  // the stage matters only for message 5
      {vxWAVES_STAGE, 0, 99, 1, {0}},
      {vxWAVES_STAGE, 1, 99, 1, {1, 2}},
      {vxWAVES_STAGE, 1, 1, 0, {1}},  // a 0 keeps the later stage-1 ones out
      {vxWAVES_STAGE, 0, 1, 1, {0}},  // and does not touch another stage
      {vxWAVES_STAGE, 2, 99, 1, {}},
  };
  for (const Case& c : cases) {
    gCalls.clear();
    gStopAt = c.stop;
    EXPECT_EQ(VxWavesCallModifiers(nullptr, c.message, nullptr, nullptr, c.stage), c.result);
    std::vector<int> who;
    for (const Call& k : gCalls) {
      who.push_back(k.who);
      EXPECT_EQ(k.message, c.message);
    }
    EXPECT_EQ(who, c.called) << c.message << "/" << c.stage;
  }
  // Twenty fit, the 21st is refused and the table keeps twenty.
  for (int i = 3; i < 20; ++i) ASSERT_EQ(VxWavesAddModifier("more", Recorder<3>, 7), 1) << i;
  EXPECT_EQ(VxWavesAddModifier("one too many", Recorder<4>, 7), 0);
  gCalls.clear();
  gStopAt = 99;
  VxWavesCallModifiers(nullptr, vxWAVES_STAGE, nullptr, nullptr, 7);
  // Only the seventeen entries of stage 7 answer. An eighteenth call would mean that the refused
  // one had been stored.
  EXPECT_EQ(gCalls.size(), 17u);
  VxWavesModifiersReset();
  gCalls.clear();
  VxWavesCallModifiers(nullptr, vxWAVES_DRAWN, nullptr, nullptr, 0);
  EXPECT_TRUE(gCalls.empty());
  EXPECT_EQ(VxWavesAddModifier("after a reset", Recorder<0>, 0), 1);
}
