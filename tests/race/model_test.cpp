// The boat model: per-point rows read below their key whatever the keys of the rows there, a
// missing row keeping what was read before it, the point count truncated, and the values the
// motion cannot work with refused with a message, the boat's last good model kept and a boat
// that cannot load its model not created.
#include <gtest/gtest.h>

#include <string>

#include "game/race/bots/cabots.h"
#include "tests/race/boat_fixture.h"

namespace {

using racetest::Boats;
using racetest::WithRow;

class Model : public Boats {
 protected:
  // The boat model table replaced by the given text.
  void UseModel(const std::string& csv) {
    VxTableListDestroyAll();
    LoadTable("boatmodel.csv", csv);
    LoadTable("rider.csv", datakit::RiderCsv());
  }
  // The demo model with the rows below "Radius" given other keys and their own radii.
  static std::string DistinctRadii() {
    std::string csv = WithRow(datakit::BoatModelCsv(), "Radius", "0.25");
    csv = WithRow(csv, "Radius 1", "0.5");
    csv = WithRow(csv, "Radius 2", "0.75");
    csv = WithRow(csv, "Radius 3", "1.25");
    for (const char* k : {"Radius 1", "Radius 2", "Radius 3"}) {
      const size_t at = csv.find(std::string(k) + ";");
      csv.replace(at, std::string(k).size(), std::string("zz") + k[7]);
    }
    return csv;
  }
};

TEST_F(Model, PointRowsAreReadBelowTheirKeyWhateverTheirKeys) {
  UseModel(DistinctRadii());
  ZeBoatObject* b = CreateComputer();
  ASSERT_NE(b, nullptr);
  const float radii[4] = {0.25f, 0.5f, 0.75f, 1.25f};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(b->model.buoys[i].radius, radii[i]) << i;
    EXPECT_EQ(b->model.buoys[i].world.y, 1.0f) << "world positions start at 1";
  }
  EXPECT_EQ(b->model.buoys[1].local.x, 0.8f);
  EXPECT_EQ(b->contact.ballCount, 3);
  EXPECT_FLOAT_EQ(b->contact.balls[2].centre.z, -1.3f);
  EXPECT_FLOAT_EQ(b->contact.backZ, -2.0f);
}

TEST_F(Model, AMissingRowKeepsWhatWasReadBeforeIt) {
  ZeBoatObject* b = CreateComputer();
  ASSERT_NE(b, nullptr);
  std::string csv = WithRow(datakit::BoatModelCsv(), "SlidingPar1", nullptr);
  csv = WithRow(csv, "SlidingPar", "0.125");
  csv = WithRow(csv, "ThrustForce", "1234");
  csv = WithRow(csv, "Radius", "0.3");
  csv = WithRow(csv, "Ctr_BackZ", "-7");
  UseModel(csv);
  EXPECT_EQ(ZeBoatModelLoadParams(b), 0);
  EXPECT_TRUE(Logged("Parameter 'SlidingPar1' not found in CSV ini file"));
  EXPECT_EQ(b->model.slidingPar, 0.125f);
  EXPECT_EQ(b->model.thrustForce, 1234.0f);
  EXPECT_FLOAT_EQ(b->model.buoys[0].radius, 0.4f) << "the points come after the missing row";
  EXPECT_FLOAT_EQ(b->contact.backZ, -2.0f);
}

TEST_F(Model, APointCountIsTruncated) {
  UseModel(WithRow(datakit::BoatModelCsv(), "NumberOfBuoys", "4.9"));
  ZeBoatObject* b = CreateComputer();
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->model.numberOfBuoys, 4);
}

TEST_F(Model, NoModelSectionIsReported) {
  VxTableListDestroyAll();
  LoadTable("rider.csv", datakit::RiderCsv());
  EXPECT_EQ(CreateComputer(), nullptr);
  EXPECT_TRUE(Logged("CSV ini file not found with BoatModel section"));
  EXPECT_EQ(ZeBoatObjectGetFirst(), nullptr);
}

TEST_F(Model, ValuesTheMotionCannotTakeAreRefused) {
  const struct {
    const char* key;
    const char* value;
    const char* message;
  } cases[] = {
      {"NumberOfBuoys", "5", "BoatModel: NumberOfBuoys 5, 4 expected"},
      {"NumberOfBuoys", "3.9", "BoatModel: NumberOfBuoys 3, 4 expected"},
      {"NumberOfBuoys", "-2", "BoatModel: NumberOfBuoys -2, 4 expected"},
      {"Balls_number", "1", "BoatModel: Balls_number 1, 2 to 8 expected"},
      {"Balls_number", "9", "BoatModel: Balls_number 9, 2 to 8 expected"},
      {"ModelMass", "0", "BoatModel: ModelMass 0, above 0 expected"},
      {"ModelMOI_x", "-1", "BoatModel: ModelMOI_x -1, above 0 expected"},
      {"ModelMOI_y", "0", "BoatModel: ModelMOI_y 0, above 0 expected"},
      {"ModelMOI_z", "0", "BoatModel: ModelMOI_z 0, above 0 expected"},
      {"Radius 2", "0", "BoatModel: Radius 0, above 0 expected"},
      {"MaxSpeed", "0", "BoatModel: MaxSpeed 0, above 0 expected"},
      {"AirLinearDamping", "1", "BoatModel: AirLinearDamping 1, 0 to below 1 expected"},
      {"AirLinearDamping", "-0.1", "BoatModel: AirLinearDamping -0.1, 0 to below 1 expected"},
      {"HitMoi", "0", "BoatModel: HitMoi 0, above 0 expected"},
      {"HitMoi", "-2", "BoatModel: HitMoi -2, above 0 expected"},
      {"WaterAtDamp", "-0.2", "BoatModel: WaterAtDamp -0.2, 0 to 1 expected"},
      {"WaterAtDamp", "1000", "BoatModel: WaterAtDamp 1000, 0 to 1 expected"},
      {"Gravity", "nan", "BoatModel: Gravity is not a finite number"},
      {"ThrustForce", "inf", "BoatModel: ThrustForce is not a finite number"},
  };
  // A boat with the demo model, reloaded from each bad one: it keeps its last good model.
  ZeBoatObject* good = CreatePlayer();
  ASSERT_NE(good, nullptr);
  EXPECT_EQ(CaBotsGetBoatMass(), good->model.modelMass) << "the bot core takes the model's mass";
  const ZeBoatModelParams before = good->model;
  const uint32_t objects = VxObjectGetCount();
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " " + c.value);
    UseModel(WithRow(datakit::BoatModelCsv(), c.key, c.value));
    plat::LogCaptureBegin();
    EXPECT_EQ(ZeBoatModelLoadParams(good), 0);
    EXPECT_TRUE(Logged(c.message));
    EXPECT_EQ(good->model.modelMass, before.modelMass);
    EXPECT_EQ(good->model.gravity, before.gravity);
    EXPECT_EQ(good->model.thrustForce, before.thrustForce);
    EXPECT_EQ(good->model.numberOfBuoys, 4);
    EXPECT_EQ(good->contact.ballCount, 3);
    // Neither boat class creates a boat from it; nothing of the refused boats stays.
    EXPECT_EQ(CreateComputer(1), nullptr);
    EXPECT_EQ(CreatePlayer(), nullptr);
    EXPECT_EQ(VxObjectGetCount(), objects);
    EXPECT_EQ(ZeBoatObjectGetFirst(), good);
    EXPECT_EQ(ZeBoatObjectGetNext(good), nullptr);
  }
}

}  // namespace
