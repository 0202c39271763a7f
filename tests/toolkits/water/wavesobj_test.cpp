// The waves object through the object runtime: creation, post-load, renders that follow the
// active camera, the stale message, pause and destruction.
#include <string>
#include <vector>

#include "engine/core/vxtimer.h"
#include "engine/graphics/vxcamera.h"
#include "engine/graphics/vxframe.h"
#include "engine/graphics/vxmaterial.h"
#include "engine/graphics/vxspline.h"
#include "engine/runtime/objects/vxcameraobj.h"
#include "engine/runtime/objects/vxobject.h"
#include "engine/toolkits/water/vxwavesdata.h"
#include "tests/graphics/scene_fixture.h"
#include "tests/toolkits/water/waves_params.h"
#include "tools/datakit/demowriters.h"
#include "tools/datakit/imagewriters.h"

using wavestest::GameParams;

namespace {

// One call of the modifier as Watch recorded it. The elapsed field is filled for a stepped
// message, a and b for a recentred one; otherwise they stay zero.
struct Seen {
  uint32_t message;
  VxWavesSurface* surface;
  uint32_t elapsed;
  int32_t a, b;
};
// Global because Watch is a plain function with no test object to write to. Tests clear it just
// before the action they check, so index 0 is that action's first message.
std::vector<Seen> gSeen;

// What a and b point to depends on the message, so they are read for the two known cases alone and
// copied by value; no record holds a pointer into the caller's arguments.
uint32_t Watch(VxWavesSurface* surface, uint32_t message, void* a, void* b) {
  Seen s{message, surface, 0, 0, 0};
  if (message == vxWAVES_STEPPED) s.elapsed = *static_cast<uint32_t*>(a);
  if (message == vxWAVES_RECENTRED) {
    s.a = *static_cast<int32_t*>(a);
    s.b = *static_cast<int32_t*>(b);
  }
  gSeen.push_back(s);
  return 1;
}

// Reduces the records to their order, so that one comparison catches missing, extra and misplaced
// messages.
std::vector<uint32_t> Messages() {
  std::vector<uint32_t> m;
  for (const Seen& s : gSeen) m.push_back(s.message);
  return m;
}

// The scene modules and a search folder holding the water texture, the object runtime with a
// camera object of the game's id, and an active camera frame the water follows.
class WavesObject : public Scene {
 protected:
  void SetUp() override {
    Scene::SetUp();
    ASSERT_EQ(VxObjectSystemOpen(), 1);
    ASSERT_EQ(VxCameraObjectSystemOpen(), 1);
    cameraObject_ = VxCameraObjectCreate(VxCameraObjectGetTypeId(), nullptr);
    ASSERT_NE(cameraObject_, nullptr);
    // The id the settings ask for; post-load fails when no camera object carries it.
    cameraObject_->id = 50;
    ASSERT_EQ(VxWavesSystemOpen(), 1);
    ASSERT_EQ(VxWavesCourseOpen(), 1);
    gSeen.clear();
    // Must follow the course opening, which empties the modifier table.
    ASSERT_EQ(VxWavesAddModifier("watch", Watch, 0), 1);
    Put("seachrom.bmp", datakit::WriteBmp24(8, 8, std::vector<uint8_t>(8 * 8 * 3, 0x80)));
    camera_ = Keep(VxFrameCreate(vxFRAME_KIND_CAMERA, nullptr, nullptr));
    ASSERT_NE(camera_, nullptr);
    VxCameraData* d = VxCameraDataCreate();
    ASSERT_NE(d, nullptr);
    d->nearDist = 1.0f;
    d->farDist = 100.0f;
    VxCameraSetData(camera_, d);
    VxCameraDataRelease(&d);
    MoveCamera(10.0f, 20.0f);
    ASSERT_EQ(VxCameraActivate(camera_), 1);
    // The gap to the current time is the first render's step: 1040 - 1000 = 40.
    VxTimerSetPreviousTime(1000);
    VxTimerSetTime(1040);
  }
  void TearDown() override {
    VxCameraDeactivate();
    VxObjectDestroyAll();
    // The runner calls TearDown even after a failed assertion in SetUp, so the camera object may
    // still be null here.
    if (cameraObject_) VxObjectDestroy(&cameraObject_->header);
    VxWavesCourseClose();
    VxWavesSystemClose();
    VxCameraObjectSystemClose();
    VxObjectSystemClose();
    VxWavesModifiersReset();
    Scene::TearDown();
  }

  // Takes effect at the next render. The height of 55 differs from the water's level, so a centre
  // that copied the camera's y would show.
  void MoveCamera(float x, float z) { camera_->world.pos = {x, 55.0f, z}; }
  static uint32_t Render(VxObject* o) { return VxObjectSend(o, vxOBJMSG_RENDER, 0, 0); }
  // Needs a living waves object, since the query must answer 1. The start value of -1000 exposes a
  // query that succeeds without writing a height.
  static float Height(float x, float z, VxVector* n = nullptr) {
    VxVector p{x, 0.0f, z};
    float h = -1000.0f;
    EXPECT_EQ(VxWavesGetHeight(&p, &h, n), 1);
    return h;
  }

  VxFrame* camera_ = nullptr;
  VxCameraObject* cameraObject_ = nullptr;
};

// Walks a circular list whose head is a link without payload: the walk ends on coming back to it,
// and an empty list gives an empty vector.
std::vector<VxObject*> PostWorld(const VxCameraObject* c) {
  std::vector<VxObject*> out;
  for (VxLListLink* l = c->postWorld.next; l != &c->postWorld; l = l->next)
    out.push_back(static_cast<VxObject*>(VxLListNodeOf(l)->payload));
  return out;
}

}  // namespace

TEST_F(WavesObject, BuiltAtPostLoadCentredByTheFirstRenderStaleAfterMessage11) {
  VxWavesParams p = GameParams();
  VxObject* o = VxWavesCreate(&p);
  ASSERT_NE(o, nullptr);
  p.cellSize = 7.0f;  // the object keeps its own copy
  p.baseLevel = 3.0f;
  EXPECT_EQ(VxWavesGetSurface(), nullptr);
  // The base level from creation, not the 3 written into p since; heights are answered even before
  // a surface exists.
  EXPECT_EQ(Height(1.0f, 1.0f), -0.5f);
  EXPECT_TRUE(PostWorld(cameraObject_).empty());
  ASSERT_EQ(VxObjectSend(o, vxOBJMSG_POST_LOAD, 0, 0), 0u);
  EXPECT_EQ(PostWorld(cameraObject_), std::vector<VxObject*>{o});
  VxWavesSurface* s = VxWavesGetSurface();
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->cellSize, 2.0f);
  // Agrees with rings {16, 4} and {32, 8}: 2 * (16 + 32) cells a side make 96, hence 97 points.
  EXPECT_EQ(s->side, 97u);
  ASSERT_NE(VxWavesGetCurrent(), nullptr);
  // Agrees with 4-cell sectors over the inner 32 by 32 cells, 8 * 8 = 64, and 8-cell ones around
  // them, (96 * 96 - 32 * 32) / 64 = 128.
  EXPECT_EQ(VxWavesGetCurrent()->sectorCount, 192u);
  EXPECT_NE(VxWavesGetCurrent()->farWater, nullptr);
  EXPECT_EQ(Messages(), std::vector<uint32_t>{vxWAVES_BUILT});
  EXPECT_EQ(gSeen[0].surface, s);
  VxMaterial* water = nullptr;
  ASSERT_EQ(VxMaterialFind("Water material", &water), 1);
  VxMaterial* far = nullptr;
  EXPECT_EQ(VxMaterialFind("Far water material", &far), 1);
  // Stale until the first render recentres on the camera.
  VxVector n;
  EXPECT_EQ(Height(10.0f, 20.0f, &n), -0.5f);
  EXPECT_EQ(n.y, 1.0f);
  gSeen.clear();
  EXPECT_EQ(Render(o), 0u);
  VxVector centre;
  ASSERT_EQ(VxWavesGetCentre(&centre), 1);
  EXPECT_EQ(centre.x, 10.0f);
  EXPECT_EQ(centre.y, -0.5f);
  EXPECT_EQ(centre.z, 20.0f);
  // The first centring sends no recentred message, although the grid now lies at the camera; later
  // moves do send one.
  EXPECT_EQ(Messages(), (std::vector<uint32_t>{vxWAVES_STEPPED, vxWAVES_STAGE, vxWAVES_DRAWN}));
  EXPECT_EQ(gSeen[0].elapsed, 40u);
  const float h = Height(13.3f, 18.1f, &n);
  EXPECT_NE(h, -0.5f);
  // The normal is not of unit length on moving water: its y is 2 here, against 1 while stale.
  EXPECT_EQ(n.y, 2.0f);
  EXPECT_EQ(Height(13.3f, 18.1f), h);  // no motion between renders
  // Puts height queries back to the base level until the next render.
  EXPECT_EQ(VxObjectSend(o, vxWAVESMSG_STALE, 0, 0), 0u);
  EXPECT_EQ(Height(13.3f, 18.1f), -0.5f);
  Render(o);
  EXPECT_NE(Height(13.3f, 18.1f), -0.5f);
  EXPECT_EQ(VxObjectSend(o, 9999, 0, 0), 0u);  // unclaimed: on to the root
}

TEST_F(WavesObject, RendersFollowTheCameraClampTheStepAndPause) {
  VxWavesParams p = GameParams();
  VxObject* o = VxWavesCreate(&p);
  ASSERT_NE(o, nullptr);
  ASSERT_EQ(VxObjectSend(o, vxOBJMSG_POST_LOAD, 0, 0), 0u);
  // Centres the grid at (10, 20), the starting point for the cell counts below.
  Render(o);
  gSeen.clear();
  MoveCamera(10.0f + 2.0f * 2.5f, 20.0f - 2.0f * 0.5f);  // 2 cells in x, -1 in z (rounded down)
  VxTimerSetPreviousTime(2000);
  VxTimerSetTime(4000);
  Render(o);
  ASSERT_EQ(Messages(), (std::vector<uint32_t>{vxWAVES_RECENTRED, vxWAVES_STEPPED, vxWAVES_STAGE,
                                               vxWAVES_DRAWN}));
  // The message carries the camera's move in cells with the sign turned: 2 and -1 arrive as -2 and
  // 1.
  EXPECT_EQ(gSeen[0].a, -2);
  EXPECT_EQ(gSeen[0].b, 1);
  // The clock moved on by 2000, but one step is cut to 500.
  EXPECT_EQ(gSeen[1].elapsed, 500u);
  VxVector centre;
  VxWavesGetCentre(&centre);
  // The centre moves by whole cells: 10 + 2 * 2 = 14, while the camera is at 15.
  EXPECT_EQ(centre.x, 14.0f);
  // Paused: the water neither follows nor moves, but is still drawn.
  const float h = Height(12.0f, 21.0f);
  VxWavesEnableUpdate(0);
  MoveCamera(60.0f, 60.0f);
  gSeen.clear();
  Render(o);
  EXPECT_EQ(Messages(), (std::vector<uint32_t>{vxWAVES_STAGE, vxWAVES_DRAWN}));
  EXPECT_EQ(Height(12.0f, 21.0f), h);
  VxWavesGetCentre(&centre);
  EXPECT_EQ(centre.x, 14.0f);
  VxWavesEnableUpdate(1);
  Render(o);
  VxWavesGetCentre(&centre);
  // From 14 to 60 is 46 units, exactly 23 cells, so nothing is lost to rounding.
  EXPECT_EQ(centre.x, 60.0f);  // following again
  // Destroyed: the modifiers hear it first, then the water is gone.
  gSeen.clear();
  VxObjectDestroy(o);
  EXPECT_EQ(Messages(), std::vector<uint32_t>{vxWAVES_DESTROYED});
  EXPECT_EQ(VxWavesGetSurface(), nullptr);
  EXPECT_TRUE(PostWorld(cameraObject_).empty());
  float level = 9.0f;
  VxVector at{0.0f, 0.0f, 0.0f};
  // With no object left the query answers 0, so the Height helper cannot be used here.
  EXPECT_EQ(VxWavesGetHeight(&at, &level, nullptr), 0);
}

// Each case spoils one setting of a fresh copy. Creation still succeeds, because these settings
// are judged at post-load, which answers 2.
TEST_F(WavesObject, FailedBuildsReportTwoAndLeaveNothingBehind) {
  VxWavesParams p = GameParams();
  EXPECT_EQ(VxWavesCreate(nullptr), nullptr);
  p.textureName = "no such texture";
  VxObject* o = VxWavesCreate(&p);
  ASSERT_NE(o, nullptr);
  EXPECT_EQ(VxObjectSend(o, vxOBJMSG_POST_LOAD, 0, 0), 2u);
  EXPECT_EQ(VxWavesGetSurface(), nullptr);
  VxObjectDestroy(o);
  // Two entries, because ringCount keeps its value of 2 from the settings.
  const VxWavesRing bad[2] = {{2, 2}, {3, 3}};
  p = GameParams();
  p.rings = bad;
  o = VxWavesCreate(&p);
  ASSERT_NE(o, nullptr);
  EXPECT_EQ(VxObjectSend(o, vxOBJMSG_POST_LOAD, 0, 0), 2u);
  VxObjectDestroy(o);
  p = GameParams();
  p.cameraId = 51;  // no such camera
  o = VxWavesCreate(&p);
  ASSERT_NE(o, nullptr);
  EXPECT_EQ(VxObjectSend(o, vxOBJMSG_POST_LOAD, 0, 0), 2u);
  VxObjectDestroy(o);
  p = GameParams();
  p.sourceSpacing = 0;
  o = VxWavesCreate(&p);
  ASSERT_NE(o, nullptr);
  EXPECT_EQ(VxObjectSend(o, vxOBJMSG_POST_LOAD, 0, 0), 2u);
  VxObjectDestroy(o);
  EXPECT_TRUE(gSeen.empty());  // nothing was built, so nothing was destroyed either
  // Out of memory for the copy of the settings.
  VxMemInjectFailure(1);
  // p still has the zero spacing, but creation accepted that above, so the null comes from the
  // failed allocation.
  EXPECT_EQ(VxWavesCreate(&p), nullptr);
  VxMemInjectFailure(0);
}

TEST_F(WavesObject, MaterialsForTheMeshes) {
  VxWavesParams p = GameParams();
  VxMaterial* m = VxMaterialCreate();
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(VxWavesSetMaterials(m, m), 0);  // no water yet
  VxObject* o = VxWavesCreate(&p);
  ASSERT_NE(o, nullptr);
  ASSERT_EQ(VxObjectSend(o, vxOBJMSG_POST_LOAD, 0, 0), 0u);
  VxWavesData* d = VxWavesGetCurrent();
  ASSERT_NE(d, nullptr);
  // Until materials are set, the sector meshes share the water's own material.
  EXPECT_EQ(d->sectors->geometry->meshes[0].material, d->material);
  EXPECT_EQ(VxWavesSetMaterials(m, m), 1);
  // Every mesh holds a copy of its own; the kit keeps no reference to them.
  for (const VxWavesSector* s = d->sectors; s; s = s->next) {
    const VxMaterial* copy = s->geometry->meshes[0].material;
    ASSERT_NE(copy, d->material);
    ASSERT_NE(copy, m);
    ASSERT_EQ(copy->opacity, 1.0f);
  }
  const VxMaterial* farCopy = d->farWater->meshes[0].material;
  EXPECT_NE(farCopy, d->farMaterial);
  EXPECT_NE(farCopy, d->sectors->geometry->meshes[0].material);
  EXPECT_EQ(VxWavesSetMaterials(nullptr, m), 0);
  EXPECT_EQ(VxMaterialDestroy(&m), 1);  // the copies took no lasting reference on it
}

// The region is a square around (1000, 1000). The grid reaches 48 cells of 2 units, 96 each way,
// so from a camera at (10, 20) it ends far short of it.
TEST_F(WavesObject, RegionsAwayFromTheGridRestTheWaterUntilTheGridReachesThem) {
  VxFrame* region =
      SplineFrame(Spline(1, vxSPLINE_CONTROL_POINTS,
                         {{990, 1, 990}, {1010, 1, 990}, {1010, 1, 1010}, {990, 1, 1010}}),
                  "wavesvspline");
  ASSERT_NE(region, nullptr);
  VxWavesParams p = GameParams();
  VxObject* o = VxWavesCreate(&p);
  ASSERT_NE(o, nullptr);
  ASSERT_EQ(VxObjectSend(o, vxOBJMSG_POST_LOAD, 0, 0), 0u);
  ASSERT_NE(VxWavesVSplineFirst(), nullptr);
  // The level is the y of the spline's control points.
  EXPECT_EQ(VxWavesVSplineFirst()->level, 1.0f);
  gSeen.clear();
  Render(o);
  EXPECT_TRUE(Messages().empty());  // neither stepped nor drawn
  MoveCamera(1000.0f, 1000.0f);
  Render(o);
  // A recentred message shows that the silent render before had already placed the grid.
  EXPECT_EQ(Messages(), (std::vector<uint32_t>{vxWAVES_RECENTRED, vxWAVES_STEPPED, vxWAVES_STAGE,
                                               vxWAVES_DRAWN}));
  VxObjectDestroy(o);
  EXPECT_EQ(VxWavesVSplineFirst(), nullptr);
  // A course without regions: all water, always active; a new course forgets the old ones.
  o = VxWavesCreate(&p);
  ASSERT_EQ(VxObjectSend(o, vxOBJMSG_POST_LOAD, 0, 0), 0u);
  // The region's frame outlived the first object, so the second post-load finds it again.
  ASSERT_NE(VxWavesVSplineFirst(), nullptr);
  EXPECT_EQ(VxWavesCourseOpen(), 1);
  EXPECT_EQ(VxWavesVSplineFirst(), nullptr);
  ASSERT_EQ(VxWavesAddModifier("watch", Watch, 0), 1);  // the new course emptied the table
  MoveCamera(0.0f, 0.0f);
  gSeen.clear();
  Render(o);
  // With the regions forgotten the water is active at once; no recentring is reported, as this is
  // the new object's first render.
  EXPECT_EQ(Messages(), (std::vector<uint32_t>{vxWAVES_STEPPED, vxWAVES_STAGE, vxWAVES_DRAWN}));
  VxObjectDestroy(o);
}

// The demo's water texture through the texture reader, at its smallest and a large side.
TEST_F(WavesObject, TheDemoWaterTextureReads) {
  for (uint32_t side : {1u, 64u, 512u}) {
    Put("seachrom.bmp", datakit::WaterBmp(side));
    VxWavesParams p = GameParams();
    VxObject* o = VxWavesCreate(&p);
    ASSERT_NE(o, nullptr);
    ASSERT_EQ(VxObjectSend(o, vxOBJMSG_POST_LOAD, 0, 0), 0u) << side;
    const VxTexture* t = VxWavesGetCurrent()->material->textures[0];
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->width, side);
    // Destroyed in each round so that the next object is built from the file that replaces this
    // one.
    VxObjectDestroy(o);
  }
}
