// Course objects over one flat sector: a world file of the test's own objects (written by the
// data kit and loaded by the world loader, as a course's are), the objects' classes and hit
// sounds open, the race's sounds on the null device, and the player's boat to drive into them.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/vxtimer.h"
#include "engine/runtime/objects/vxcollobj.h"
#include "engine/runtime/sound/vxhlsound.h"
#include "engine/runtime/sound/vxllsound.h"
#include "engine/runtime/world/vxworld.h"
#include "game/race/boat/zecollide.h"
#include "game/race/water/zewater.h"
#include "game/shell/zegame.h"
#include "game/shell/zesound.h"
#include "game/shell/zetime.h"
#include "tests/game/course_effects.h"
#include "tests/race/boat_fixture.h"
#include "tools/datakit/csvwriter.h"
#include "tools/datakit/floatwriters.h"
#include "tools/datakit/soundwriters.h"
#include "tools/datakit/wavwriter.h"

namespace racetest {

inline float gWaterHeight = 0.0f;
inline void FlatWater(const VxVector*, float* height, VxVector* normal) {
  *height = gWaterHeight;
  *normal = {0.0f, 1.0f, 0.0f};
}

class CourseObjects : public Boats {
 protected:
  void SetUp() override {
    Boats::SetUp();
    gWaterHeight = 0.0f;
    ZeWaterSetTestSurface(FlatWater);
    state_ = ZeGameGetState();
    ZeGameSetState(ZE_GAME_STATE_NORMAL);
    ASSERT_EQ(ZeBoatCollisionSystemOpen(), 1);
    ASSERT_TRUE(coursefx::OpenObjects());
    const VxLLSndSystemDesc low{vxLLSNDMODE_FULL, 32, nullptr, plat::SoundBackend::Null};
    ASSERT_EQ(VxLLSndSystemOpen(&low), 1);
    const uint32_t objects = 32;
    ASSERT_EQ(VxHLSndSystemOpen(&objects), 1);
    std::vector<datakit::SoundRow> rows;
    for (const char* name : kSounds) {
      Put(std::string(name) + ".wav", datakit::WriteWav16(1, 8000, std::vector<int16_t>(80000, 3000)));
      rows.push_back({name, std::string(name) + ".wav", "f2", 2, 1.0f});
    }
    datakit::CsvWriter csv;
    datakit::AddSoundSection(csv, "Common sounds section", rows);
    datakit::AddSoundSection(csv, "Level sounds section", {});
    LoadTable("sound.csv", csv.Text());
    ASSERT_EQ(ZeSoundSystemOpen(), 1);
    now_ = 1000;
    VxTimerSetTime(now_);
    ZeTimeReset();
  }
  void CloseToolkits() override {
    ZeWBoatObjectSystemUninitialize();
    Boats::CloseToolkits();  // the objects go here
    ZeSoundSystemClose();
    VxHLSndSystemClose();
    VxLLSndSystemClose();
    coursefx::CloseObjects();
    ZeBoatCollisionSystemClose();
    ZeWaterSetTestSurface(nullptr);
    ZeGameSetState(state_);
  }

  // A world file of one landscape sector, a light and the floats' material, and the objects.
  static datakit::WorldFileData SectorWorld(const std::vector<datakit::WorldObjectData>& objects) {
    datakit::WorldFileData f;
    f.features.push_back(datakit::LightFeature());
    f.materials.push_back(datakit::FloatObjectMaterial());
    datakit::WorldObjectData land;
    land.userData = {"Type=landscape"};
    land.landscape = true;
    land.world = datakit::SectorLeaf(1, {300, 50, 300, -300, -50, -300});
    f.objects.push_back(land);
    for (const auto& o : objects) f.objects.push_back(o);
    return f;
  }
  // The world of one sector with the objects, loaded and placed; the player's boat in it.
  void LoadWorld(const std::vector<datakit::WorldObjectData>& objects) {
    datakit::WorldFileData f = SectorWorld(objects);
    f.ambient = 0x404040;
    Put("objects.ob", datakit::WorldFile(f));
    ASSERT_EQ(VxSkeletonLoadWorld("objects.ob", 0), 1);
    VxObjectForAll([](VxObject* o, void*) { return VxObjectSend(o, vxOBJMSG_ADD_TO_WORLD, 0, 0), 2u; }, nullptr);
    player_ = CreatePlayer();
    ASSERT_NE(player_, nullptr);
  }
  // The objects of a class, in creation order.
  static std::vector<VxObject*> All(uint32_t type) {
    std::pair<uint32_t, std::vector<VxObject*>> s{type, {}};
    VxObjectForAll(
        [](VxObject* o, void* user) -> uint32_t {
          auto* s = static_cast<std::pair<uint32_t, std::vector<VxObject*>>*>(user);
          if (s->first && o->type == s->first) s->second.insert(s->second.begin(), o);
          return 2;
        },
        &s);
    return s.second;
  }
  static VxMatrix* MatrixOf(VxObject* o) {
    auto* w = reinterpret_cast<WorldObject*>(o);
    return w->clump && w->clump->root ? &w->clump->root->model : nullptr;
  }
  // The boat at a place heading along +z, moving at a velocity, tied to the sector.
  static void Put(ZeBoatObject* b, VxVector at, VxVector velocity) {
    VxMatrixSetIdentity(b->matrix);
    b->matrix->pos = at;
    b->matrix->changed = 1;
    b->velocity = velocity;
    b->angularVelocity = {0, 0, 0};
    b->yawSpin = 0.0f;
    ZeBoatCollisionSaveStart(b);
    VxClumpUpdate(b->world.clump);
    VxTieRemoveAll(&b->world.header);
    VxObject* l = VxLandscapeGet();
    ASSERT_NE(l, nullptr);
    ASSERT_EQ(VxSWorldTieObject(&b->world.header, static_cast<VxSWorld*>(reinterpret_cast<VxLandscape*>(l)->world)), 1);
  }
  using Boats::Put;
  // The game clock on by ms, then the objects' frame.
  void Frame(const std::vector<VxObject*>& objects, uint32_t ms) {
    now_ += ms;
    VxTimerSetTime(now_);
    ZeTimeUpdate();
    for (VxObject* o : objects) VxObjectSend(o, vxOBJMSG_UPDATE, 0, 0);
  }
  // The sounds that play now, stopped after.
  static std::vector<std::string> Heard() {
    std::vector<std::string> heard;
    for (const char* name : kSounds)
      while (VxLLSndObject* i = ZeSoundCreate(name, vxHLSND_LOCK_PLAYING)) {
        heard.push_back(name);
        VxLLSndObjectStop(i);
        ZeSoundRelease(i);
      }
    return heard;
  }

  static constexpr const char* kSounds[] = {"hit wood", "hit land0", "hit land1", "hit metal0", "hit metal1",
                                            "box hit",  "buoy hit",  "mfloat hit", "train",     "train horn"};
  ZeBoatObject* player_ = nullptr;
  uint32_t now_ = 0;
  uint32_t state_ = 0;
};

}  // namespace racetest
