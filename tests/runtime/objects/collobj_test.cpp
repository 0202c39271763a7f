// Collidable objects: the "CollFlags" words, and objects of world files taking their flags
// and own models from their user data.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/runtime/objects/vxcollobj.h"
#include "tests/runtime/world/sworld_fixture.h"
#include "tools/datakit/collwriter.h"

namespace {

TEST(CollFlags, WordsAreMatchedWithoutCase) {
  const struct {
    const char* text;
    uint32_t flags;
  } cases[] = {
      {"", 0},
      {"Clump", 4},
      {"clump,DISABLE", 5},
      {"CollModel", 2},
      {"  disable  collmodel\tclump ", 7},
      {"Clump2Disable", 5},  // digits part words too
      {"Disable;;Disable", 1},
      {"Clumps", 0},  // whole words only
      {"CollModelClump", 0},
      {"Cylinder Radius", 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(VxCollObjectParseFlags(c.text), c.flags) << '"' << c.text << '"';
  EXPECT_EQ(VxCollObjectParseFlags(nullptr), 0u);
}

class CollObjects : public SWorld {
 protected:
  // The world file of one object, loaded; the object made, or null.
  CollObject* Load(const datakit::CollObjectDesc& desc) {
    datakit::WorldFileData f;
    f.objects = {datakit::CollWorldObject(desc)};
    if (LoadFromMemory(datakit::WorldFile(f)) != 1) return nullptr;
    VxObject* found = nullptr;
    VxObjectForAll(
        [](VxObject* o, void* out) -> uint32_t {
          if (!VxObjectIsOfType(o, VxCollObjectGetTypeId())) return 2;
          *static_cast<VxObject**>(out) = o;
          return 1;
        },
        &found);
    return reinterpret_cast<CollObject*>(found);
  }
};

TEST_F(CollObjects, UserDataGiveFlagsAndOwnModels) {
  using std::nullopt;
  struct Case {
    const char* name;
    datakit::CollObjectDesc desc;
    uint32_t flags;
    float radius;  // of the own model; < 0: none
  };
  const Case cases[] = {
      {"no flags", {"CollObject", nullopt, "Cylinder", "2", {}}, 1, -1},
      {"clump", {"CollObject", "Clump", nullopt, nullopt, {}}, 4, -1},
      {"clump and disable", {"CollObject", "clump|DISABLE", nullopt, nullopt, {}}, 5, -1},
      {"disable alone", {"CollObject", "Disable", nullopt, nullopt, {}}, 1, -1},
      {"unknown words", {"CollObject", "Solid", nullopt, nullopt, {}}, 1, -1},
      {"cylinder", {"CollObject", "CollModel", "Cylinder", "2.5", {3, 4, 5}}, 2, 2.5f},
      {"cylinder in any case", {"CollObject", "collmodel disable", "CYLINDER ", "-3", {}}, 3, 0},
      {"model without a shape", {"CollObject", "CollModel", nullopt, "2", {}}, 0, -1},
      {"model without a radius", {"CollObject", "CollModel", "Cylinder", "wide", {}}, 0, -1},
      {"unknown shape", {"CollObject", "CollModel", "Box", "2", {}}, 0, -1},
      // Both: the own model is freed with the object (the heap count would catch it).
      {"model and clump", {"CollObject", "CollModel Clump", "Cylinder", "1", {}}, 6, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CollObject* o = Load(c.desc);
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->collFlags, c.flags);
    if (c.radius < 0) {
      EXPECT_EQ(o->model, nullptr);
    } else {
      ASSERT_NE(o->model, nullptr);
      EXPECT_EQ(o->model->kind, vxCOLMODEL_SPHERE);
      EXPECT_EQ(o->model->radius, c.radius);
      // Placed with the clump's root matrix.
      EXPECT_EQ(o->model->globalCentre.x, c.desc.position[0]);
      EXPECT_EQ(o->model->globalCentre.z, c.desc.position[2]);
    }
    VxObjectDestroyAll();
  }
}

TEST_F(CollObjects, ObjectsWithoutUserDataAndFailedModels) {
  // Made by code with no record: no part in collisions.
  VxObject* bare = VxObjectCreate(VxCollObjectGetTypeId(), 0, 0);
  ASSERT_NE(bare, nullptr);
  EXPECT_EQ(reinterpret_cast<CollObject*>(bare)->collFlags, 1u);
  VxObjectDestroy(bare);
  // The model's allocation failing fails the creation.
  VxUserData u{};
  u.lineCount = 3;
  std::snprintf(u.lines[0], sizeof u.lines[0], "CollFlags=CollModel");
  std::snprintf(u.lines[1], sizeof u.lines[1], "CollModel=Cylinder");
  std::snprintf(u.lines[2], sizeof u.lines[2], "Radius=1");
  VxWorldObjectRecord record{nullptr, &u};
  VxMemInjectFailure(1);
  EXPECT_EQ(VxObjectCreate(VxCollObjectGetTypeId(), 0, reinterpret_cast<uintptr_t>(&record)),
            nullptr);
  VxMemInjectFailure(0);
  EXPECT_EQ(VxObjectGetCount(), 0u);
  // Without a clump the model sits at the origin.
  VxObject* o = VxObjectCreate(VxCollObjectGetTypeId(), 0, reinterpret_cast<uintptr_t>(&record));
  ASSERT_NE(o, nullptr);
  ASSERT_NE(reinterpret_cast<CollObject*>(o)->model, nullptr);
  EXPECT_EQ(reinterpret_cast<CollObject*>(o)->model->globalCentre.x, 0.0f);
  VxObjectDestroy(o);
}

}  // namespace
