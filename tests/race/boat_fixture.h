// Boats over the course engine: a demo character folder written by the data kit, its boat and
// rider tables registered, the boat class, the engine rotation and the rider module open, and
// the roster's classes (computer boat, boat physics, human boat). The fixture loads the demo
// clumps and creates boats from them; a rider hung into a boat leaves it before the boats go.
#pragma once
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "engine/runtime/objects/vxworldobj.h"
#include "game/race/boat/zeboat.h"
#include "game/race/boat/zehuman.h"
#include "game/race/boat/zeplayer.h"
#include "tests/game/course_fixture.h"
#include "tools/datakit/racewriters.h"

namespace racetest {

// The data kit's CSV text (";" between cells) with the value of the row keyed `key` replaced (or the row dropped when the
// value is null).
inline std::string WithRow(const std::string& csv, const std::string& key, const char* value) {
  std::istringstream in(csv);
  std::string line, out;
  while (std::getline(in, line)) {
    if (line.rfind(key + ";", 0) == 0) {
      if (!value) continue;
      const size_t rest = line.find(';', key.size() + 1);
      line = key + ";" + value + (rest == std::string::npos ? "" : line.substr(rest));
    }
    out += (out.empty() ? "" : "\n") + line;
  }
  return out;
}

class Boats : public GameFolder {
 protected:
  void SetUp() override {
    GameFolder::SetUp();
    ASSERT_TRUE(datakit::WriteRaceCharacter(Characters(), "zeta"));
    // The boat's textures are the courses' shared pictures.
    ASSERT_TRUE(datakit::WriteRaceCommon(dir_));
    ASSERT_EQ(VxPathAdd(EnginePath("DATA/LEVELS/COMMON/COM").c_str(), vxPATH_INSERT_FIRST), 1);
    plat::PathCacheClear();
    LoadTable("boatmodel.csv", datakit::BoatModelCsv());
    LoadTable("rider.csv", datakit::RiderCsv());
    ASSERT_EQ(ZeBoatObjectSystemOpen(), 1);
    ASSERT_EQ(ZeEngineRotationSystemOpen(), 1);
    ASSERT_EQ(ZeRiderAnimSystemOpen(), 1);
    ASSERT_EQ(ZePlayerSystemOpen(), 1);
    humanType_ = ZeHumanBoatObjectGetType();
    ASSERT_NE(humanType_, 0u);
  }
  void CloseToolkits() override {
    // A boat's clump goes with its frames, the rider's hung among them too: the rider leaves
    // first.
    for (VxClump*& c : riders_)
      if (c) VxClumpDestroy(&c);  // an attached root leaves its parent first
    riders_.clear();
    VxObjectDestroyAll();
    for (VxClump*& c : clumps_)
      if (c) VxClumpDestroy(&c);
    clumps_.clear();
    EXPECT_FALSE(Logged("Attempt to free unallocated memory")) << "a clump freed twice";
    ZePlayerSystemClose();
    ZeRiderAnimSystemClose();
    ZeEngineRotationSystemClose();
    ZeBoatObjectSystemClose();
    GameFolder::CloseToolkits();
  }

  std::string CharacterFile(const std::string& name) const {
    return "DATA/CHARACTR/zeta/COM/" + name;
  }
  VxClump* Load(const std::string& file) {
    VxClump* c = VxClumpLoad(EnginePath(file).c_str());
    EXPECT_NE(c, nullptr) << file;
    return c;
  }
  // The demo player's boat with the demo rider in place of its frame "Rider".
  VxClump* PlayerClump() {
    VxClump* boat = Load(CharacterFile("zebt.ob"));
    VxClump* rider = Load(CharacterFile("zeta.ob"));
    if (!boat || !rider) return nullptr;
    EXPECT_EQ(VxClumpReplaceFrame(boat, "Rider", rider), 1);
    riders_.push_back(rider);
    return boat;
  }
  // A refused boat leaves its clumps to the caller: the fixture destroys them.
  ZeBoatObject* Create(uint32_t type, ZeBoatCreateInfo info) {
    auto* b = reinterpret_cast<ZeBoatObject*>(VxObjectCreate(type, reinterpret_cast<uintptr_t>(&info), 0));
    if (!b) {
      if (info.clump) clumps_.push_back(info.clump);
      for (uint32_t i = 0; i < info.modelCount; ++i)
        if (info.models[i]) clumps_.push_back(info.models[i]);
    }
    return b;
  }
  ZeBoatObject* CreatePlayer() {
    ZeBoatCreateInfo info{};
    info.clump = PlayerClump();
    info.outOfWater = 1;
    return info.clump ? Create(humanType_, info) : nullptr;
  }
  // A computer boat with the given number of lower-detail copies.
  ZeBoatObject* CreateComputer(uint32_t models = 0) {
    ZeBoatCreateInfo info{};
    info.clump = Load(CharacterFile("zebt!.ob"));
    info.modelCount = models;
    for (uint32_t i = 0; i < models; ++i) info.models[i] = Load(CharacterFile("zebt!01.ob"));
    return info.clump ? Create(ZeBoatObjectGetType(), info) : nullptr;
  }
  // A boat destroyed during a test: the riders hung into it leave first, as the roster's
  // unload takes its rider out before the world teardown.
  void Destroy(ZeBoatObject* b) {
    for (VxClump*& c : riders_) {
      const VxFrame* top = c && c->root ? c->root : nullptr;
      while (top && top->parent) top = top->parent;
      if (top && b->world.clump && top == b->world.clump->root) VxClumpDestroy(&c);
    }
    VxObjectDestroy(&b->world.header);
  }

  uint32_t humanType_ = 0;
  std::vector<VxClump*> clumps_;  // destroyed at tear-down
  std::vector<VxClump*> riders_;  // hung into boats: detached and destroyed before the boats
};

}  // namespace racetest
