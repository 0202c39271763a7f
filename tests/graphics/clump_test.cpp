// Clumps: walks, the world and bounds update, clone and copy, frame replacement, the clump
// chunk and the ".ob" loaders over files the data kit writes.
#include <cmath>
#include <cstring>

#include "engine/core/vxlowfile.h"
#include "tests/graphics/scene_fixture.h"
#include "tools/datakit/imagewriters.h"

namespace {

using ClumpTest = Scene;

// Shared log that Recording writes and the tests read. It is static because a frame callback has
// no other way to reach a test's data, so it keeps its names from one walk to the next and has to
// be cleared before a walk whose names are compared.
std::vector<std::string>& Visits() {
  static std::vector<std::string> v;
  return v;
}

// Message handler of the frame type the tests register. Messages other than the four lifecycle
// ones log the frame's name and answer 1, which lets a walk go on, so when a walk over such frames
// ends early, a frame of another kind ended it.
intptr_t Recording(VxFrame* frame, uint32_t message, void*, void*) {
  switch (message) {
    case vxFRAMEMSG_OPEN:
    case vxFRAMEMSG_CLOSE:
      return 1;
    case vxFRAMEMSG_CREATE: {
      auto* f =
          static_cast<VxFrame*>(VxMemAllocate(sizeof(VxFrame), "test frame", __FILE__, __LINE__));
      // Cleared whole, because the block comes from the raw allocator and the callback sets no
      // field itself.
      std::memset(f, 0, sizeof *f);
      return reinterpret_cast<intptr_t>(f);
    }
    case vxFRAMEMSG_DESTROY:
      VxMemFree(frame);
      return 1;
    default:
      Visits().push_back(frame->name);
      return 1;
  }
}

// A clump over a tree built from (name, parent index) pairs; index -1 is the root.
VxClump* Tree(uint32_t kind, const std::vector<std::pair<const char*, int>>& nodes,
              std::vector<VxFrame*>* out = nullptr) {
  // A parent has to stand before its children in the list, since its index is looked up among the
  // frames made so far. In {"R", -1}, {"A", 0}, {"A1", 1} the last pair hangs A1 under made[1],
  // which is A.
  VxClump* c = VxClumpCreate();
  std::vector<VxFrame*> made;
  for (const auto& [name, parent] : nodes) {
    VxFrame* f = VxFrameCreate(kind, nullptr, nullptr);
    VxFrameSetName(f, name);
    if (parent < 0) {
      // The root is not added to any parent, so both links, clump to root and root to clump, are
      // set by hand.
      c->root = f;
      f->clump = c;
    } else {
      VxFrameAddChild(made[size_t(parent)], f);
    }
    made.push_back(f);
  }
  if (out) *out = made;
  return c;
}

// Collects frame names in the order the walk visits them. The callback answers 2, meaning go on,
// except at the zero-based position stopAt, where it gives the chosen answer; the frame at that
// position is still in the list. With the default -1 no position matches and the walk runs to its
// end.
std::vector<std::string> WalkNames(VxClump* c, int stopAt = -1, int answer = 2,
                                   int* result = nullptr) {
  // The callback is a plain function pointer and cannot capture, so its state travels through the
  // first user pointer.
  struct Ctx {
    std::vector<std::string> names;
    int stopAt, answer;
  } ctx{{}, stopAt, answer};
  int r = VxClumpForAllFrames(
      c,
      [](VxFrame* f, void* a, void*) {
        auto* x = static_cast<Ctx*>(a);
        x->names.push_back(f->name);
        // The name is pushed first, so size minus one is the position of the frame now being
        // visited.
        return int(x->names.size()) - 1 == x->stopAt ? x->answer : 2;
      },
      &ctx, nullptr);
  if (result) *result = r;
  return ctx.names;
}

TEST_F(ClumpTest, WalksVisitChildrenFirstAndStopAsAsked) {
  // The tree is R with children A and B, where A holds A1 and A2, and B holds B1.
  VxClump* c =
      Tree(vxFRAME_KIND_BASE, {{"R", -1}, {"A", 0}, {"A1", 1}, {"A2", 1}, {"B", 0}, {"B1", 4}});
  using V = std::vector<std::string>;
  int r = 0;
  EXPECT_EQ(WalkNames(c, -1, 2, &r), (V{"A1", "A2", "A", "B1", "B", "R"}));
  EXPECT_EQ(r, 1);
  // Position 2 is A. Answer 1 ends the walk there and still counts as success, so the result stays
  // 1.
  EXPECT_EQ(WalkNames(c, 2, 1, &r), (V{"A1", "A2", "A"}));
  EXPECT_EQ(r, 1);
  // Answer 3 ends the walk as well, but as a failure: the result is 0.
  EXPECT_EQ(WalkNames(c, 1, 3, &r), (V{"A1", "A2"}));
  EXPECT_EQ(r, 0);
  // The lookup ignores what follows "~" in the name asked for, so "B1~4" finds B1, the first child
  // of the root's second child.
  EXPECT_EQ(VxClumpFindFrame(c, "B1~4"), c->root->firstChild->nextSibling->firstChild);
  EXPECT_EQ(VxClumpFindFrame(c, "C"), nullptr);
  // A clump without a root has nothing to visit, and both the walk and the message report that as
  // success.
  VxClump* empty = VxClumpCreate();
  EXPECT_TRUE(WalkNames(empty, -1, 2, &r).empty());
  EXPECT_EQ(r, 1);
  EXPECT_EQ(VxClumpSendMessage(empty, vxFRAMEMSG_RENDER, nullptr, nullptr), 1);
}

TEST_F(ClumpTest, MessageWalksEndAtTheFirstFrameThatAnswersNothing) {
  uint32_t kind = 0;
  ASSERT_EQ(VxFrameRegisterType(&kind, Recording), 1);
  std::vector<VxFrame*> f;
  VxClump* c = Tree(kind, {{"root", -1}, {"x1", 0}, {"x2", 0}, {"x3", 0}}, &f);
  // A spline answers bounding-box walks; a camera answers neither those nor material updates.
  VxFrame* spline = Named(vxFRAME_KIND_SPLINE, "s");
  VxFrame* cam = Named(vxFRAME_KIND_CAMERA, "cam");
  // Order of the walk: x1, s, x2, cam, x3, root.
  f[1]->nextSibling = spline;
  spline->nextSibling = f[2];
  f[2]->nextSibling = cam;
  cam->nextSibling = f[3];
  spline->parent = cam->parent = c->root;
  using V = std::vector<std::string>;
  // Both messages must fail, but at different frames: the box walk passes the spline and ends at
  // the camera, after x2, while the material update ends at the spline, after x1.
  for (uint32_t msg : {uint32_t(vxFRAMEMSG_ADD_TO_BOX), uint32_t(vxFRAMEMSG_MATERIAL_UPDATE)}) {
    Visits().clear();
    // The box message takes six floats and a found counter, the material update an elapsed time
    // and no second argument, so the pointers are chosen by message.
    float box[6] = {};
    uint32_t found = 0, elapsed = 5;
    void* a = msg == vxFRAMEMSG_ADD_TO_BOX ? static_cast<void*>(box) : &elapsed;
    void* b = msg == vxFRAMEMSG_ADD_TO_BOX ? &found : nullptr;
    EXPECT_EQ(VxClumpSendMessage(c, msg, a, b), 0);
    if (msg == vxFRAMEMSG_ADD_TO_BOX) {
      EXPECT_EQ(Visits(), (V{"x1", "x2"}));
    } else {
      // The spline takes no material updates either.
      EXPECT_EQ(Visits(), (V{"x1"}));
    }
  }
  Visits().clear();
  // Spline and camera both answer a render message, so the walk reaches x3 and the root.
  EXPECT_EQ(VxClumpRender(c), 1);
  EXPECT_EQ(Visits(), (V{"x1", "x2", "x3", "root"}));
  // The clump update sends its bounding-box walk the same way and finds nothing.
  EXPECT_EQ(VxClumpUpdate(c), 1);
  EXPECT_EQ(c->bounds.radius, 0.0f);
  EXPECT_EQ(c->bounds.flags, vxBOUNDS_BUILT);
}

TEST_F(ClumpTest, AttachedClumpsWalkAndDieWithinTheirOwnTree) {
  std::vector<VxFrame*> f;
  VxClump* host = Tree(vxFRAME_KIND_BASE, {{"host", -1}, {"arm", 0}, {"leg", 0}}, &f);
  VxClump* leaf = Tree(vxFRAME_KIND_BASE, {{"hat", -1}});
  VxClump* tall = Tree(vxFRAME_KIND_BASE, {{"flag", -1}, {"cloth", 0}});
  VxFrameAddChild(f[1], leaf->root);
  VxFrameAddChild(f[1], tall->root);
  // Written after the attach, so that each attached root names its own clump whatever the attach
  // stored there.
  leaf->root->clump = leaf;
  tall->root->clump = tall;
  using V = std::vector<std::string>;
  // The two attached roots are siblings under "arm", so a walk that followed the sibling link of
  // its own root would run from "hat" into "flag". It must stay below the root it started at,
  // while the host's walk takes in both.
  EXPECT_EQ(WalkNames(leaf), (V{"hat"}));
  EXPECT_EQ(WalkNames(tall), (V{"cloth", "flag"}));
  EXPECT_EQ(WalkNames(host), (V{"hat", "cloth", "flag", "arm", "leg", "host"}));
  // Destroying the first attached clump leaves its sibling in the host's tree.
  EXPECT_EQ(VxClumpDestroy(&leaf), 1);
  EXPECT_EQ(f[1]->firstChild, tall->root);
  EXPECT_EQ(WalkNames(host), (V{"cloth", "flag", "arm", "leg", "host"}));
  EXPECT_EQ(VxClumpDestroy(&tall), 1);
  EXPECT_EQ(f[1]->firstChild, nullptr);
  // A clump holding an animation set is kept.
  int set = 0;
  // The clump is refused as soon as the pointer is not null; what it points to does not matter
  // here, so a local integer will do.
  host->animationSet = &set;
  EXPECT_EQ(VxClumpDestroy(&host), 0);
  EXPECT_NE(host, nullptr);
  // The pointer is taken off because it refers to a local, and because a clump that still has a
  // set cannot be destroyed.
  host->animationSet = nullptr;
}

TEST_F(ClumpTest, UpdateComputesWorldMatricesAndTheBoundingVolume) {
  Put("cube.ob", datakit::ClumpFile(datakit::CubeClumpFile("")));
  // The name is given without an extension, and the loader adds ".ob" itself.
  VxClump* c = VxClumpLoad("cube");
  ASSERT_NE(c, nullptr);
  ASSERT_EQ(VxClumpUpdate(c), 1);
  EXPECT_FLOAT_EQ(c->bounds.max.x, 1.0f);
  EXPECT_FLOAT_EQ(c->bounds.min.y, -1.0f);
  EXPECT_FLOAT_EQ(c->bounds.centre.z, 0.0f);
  // The box runs from -1 to 1 on each axis, so the sphere around it reaches a corner: the square
  // root of 1 + 1 + 1, about 1.732.
  EXPECT_NEAR(c->bounds.radius, std::sqrt(3.0f), 1e-5);
  VxFrame* cube = VxClumpFindFrame(c, "cube");
  ASSERT_NE(cube, nullptr);
  EXPECT_TRUE(cube->stateFlags & vxFRAMESTATE_WORLD_UPDATED);
  // The update also clears the model matrix's change mark, so a later update can tell whether the
  // matrix was touched again.
  EXPECT_EQ(cube->model.changed, 0);

  // A moved root carries its child; a turned child turns its own box.
  VxVector at{5, 0, 0};
  VxFrameSetPosition(c->root, &at);
  // An eighth of a turn about z brings a vertical edge of the cube to the far right, at the square
  // root of 2 from the axis. With the root at x = 5 the box ends at about 6.414, while its height
  // in z stays 1.
  VxMatrixRotateZ(&cube->model, vxPI * 0.25f, vxCOMBINE_REPLACE);
  // Drops the updated mark that the first update left on the child, so the second one starts
  // without it.
  cube->stateFlags = 0;
  ASSERT_EQ(VxClumpUpdate(c), 1);
  EXPECT_FLOAT_EQ(cube->world.pos.x, 5.0f);
  EXPECT_NEAR(c->bounds.max.x, 5.0f + std::sqrt(2.0f), 1e-4);
  EXPECT_NEAR(c->bounds.max.z, 1.0f, 1e-5);
  EXPECT_NEAR(c->bounds.centre.x, 5.0f, 1e-4);
  EXPECT_EQ(VxClumpDestroy(&c), 1);

  VxClump* empty = Tree(vxFRAME_KIND_BASE, {{"r", -1}, {"k", 0}});
  // A leftover radius shows that an update which finds no geometry resets the volume instead of
  // keeping the old one.
  empty->bounds.radius = 9;
  ASSERT_EQ(VxClumpUpdate(empty), 1);
  EXPECT_EQ(empty->bounds.radius, 0.0f);
  EXPECT_EQ(empty->bounds.max.x, 0.0f);
  EXPECT_EQ(empty->bounds.min.x, 0.0f);
}

TEST_F(ClumpTest, CloneSharesGeometryCopyOwnsItAndFailuresLeaveNothing) {
  Put("cube.ob", datakit::ClumpFile(datakit::CubeClumpFile("")));
  VxClump* src = VxClumpLoad("cube.ob");
  ASSERT_NE(src, nullptr);
  src->userFlags = 0x5A;
  // Both flags are set so that the clone can show the difference: MOVED_LISTED stays with the
  // source, KEEPS_INVERSE is taken over.
  src->flags = vxCLUMP_MOVED_LISTED | vxCLUMP_KEEPS_INVERSE;
  // The cast holds because "cube" is a geometry frame, which begins with its plain frame. It is
  // looked up by name in each clump, since the frames themselves differ.
  auto Geo = [](VxClump* c) {
    return reinterpret_cast<VxGeometryFrame*>(VxClumpFindFrame(c, "cube"))->geometry;
  };
  VxClump* clone = VxClumpClone(src);
  ASSERT_NE(clone, nullptr);
  EXPECT_EQ(Geo(clone), Geo(src));
  // One reference belongs to the source's frame and one to the clone's.
  EXPECT_EQ(Geo(src)->refCount, 2);
  EXPECT_EQ(clone->userFlags, 0x5A);
  EXPECT_EQ(clone->flags, vxCLUMP_KEEPS_INVERSE);
  EXPECT_EQ(VxClumpFindFrame(clone, "cube")->clump, clone);
  EXPECT_EQ(clone->root->clump, clone);
  VxClump* copy = VxClumpCopy(src);
  ASSERT_NE(copy, nullptr);
  EXPECT_NE(Geo(copy), Geo(src));
  // The copy has a geometry of its own with a single reference, and its mesh has a material of its
  // own too.
  EXPECT_EQ(Geo(copy)->refCount, 1);
  EXPECT_NE(Geo(copy)->meshes[0].material, Geo(src)->meshes[0].material);

  // A camera in the tree: the copy fails; clump list, heap and source stay as they were.
  VxFrame* cam = Named(vxFRAME_KIND_CAMERA, "eye");
  VxFrameAddChild(src->root, cam);
  VxCameraData* d = VxCameraDataCreate();
  VxCameraSetData(cam, d);
  VxCameraDataRelease(&d);
  // Counted after the camera is in place and the good clone and copy exist, so that any difference
  // later comes from the failing call alone.
  uint32_t clumps = ClumpCount(), units = VxMemGetUnitCount();
  EXPECT_EQ(VxClumpCopy(src), nullptr);
  EXPECT_TRUE(HasMessage("Unable to copy clump frame"));
  EXPECT_EQ(ClumpCount(), clumps);
  EXPECT_EQ(VxMemGetUnitCount(), units);
  // Still the source and the first clone: the failed copy neither kept nor dropped a reference.
  EXPECT_EQ(Geo(src)->refCount, 2);
  EXPECT_EQ(src->root->firstChild->nextSibling, cam);
  // An animation hook that refuses fails the clone the same way.
  VxClumpRuntimeHooks hooks{};
  hooks.animSetClumpCopy = [](VxClump*, VxClump*) { return 0; };
  VxClumpSetRuntimeHooks(&hooks);
  EXPECT_EQ(VxClumpClone(src), nullptr);
  EXPECT_EQ(ClumpCount(), clumps);
  // The flags were written by hand above, so they are taken off again before the clump is left to
  // the fixture.
  src->flags = 0;
}

TEST_F(ClumpTest, ReplaceFramePutsTheOtherClumpInThePlaceOfTheFrame) {
  std::vector<VxFrame*> f;
  VxClump* boat =
      Tree(vxFRAME_KIND_BASE, {{"boat", -1}, {"seat", 0}, {"dummy", 1}, {"under", 2}}, &f);
  VxVector seat{0, 1, 0}, dummy{2, 0, 0};
  // The world position of "dummy" is the sum along its parents: seat (0, 1, 0) plus dummy (2, 0,
  // 0) gives (2, 1, 0), the numbers expected of the rider below.
  VxFrameSetPosition(f[1], &seat);
  VxFrameSetPosition(f[2], &dummy);
  VxClump* rider = Tree(vxFRAME_KIND_BASE, {{"rider", -1}, {"head", 0}});
  EXPECT_EQ(VxClumpReplaceFrame(boat, "boat", rider), 0);  // the root cannot be replaced
  EXPECT_EQ(VxClumpReplaceFrame(boat, "nothing", rider), 0);
  // Here too the part from "~" on is ignored, so "dummy~1" replaces "dummy".
  ASSERT_EQ(VxClumpReplaceFrame(boat, "dummy~1", rider), 1);
  EXPECT_EQ(VxClumpFindFrame(boat, "dummy"), nullptr);
  // The whole subtree goes with the replaced frame, so f[2] and f[3] are no longer part of the
  // boat and must not be used from here on.
  EXPECT_EQ(VxClumpFindFrame(boat, "under"), nullptr);
  EXPECT_EQ(f[1]->firstChild, rider->root);
  EXPECT_EQ(rider->root->parent, f[1]);
  // Its model and world matrices are the replaced frame's world; the update that follows
  // leaves them, since neither the rider nor the seat changed since.
  EXPECT_FLOAT_EQ(rider->root->model.pos.x, 2.0f);
  EXPECT_FLOAT_EQ(rider->root->model.pos.y, 1.0f);
  EXPECT_FLOAT_EQ(rider->root->world.pos.x, 2.0f);
  EXPECT_FLOAT_EQ(rider->root->world.pos.y, 1.0f);
  EXPECT_EQ(rider->root->model.changed, 0);
  using V = std::vector<std::string>;
  EXPECT_EQ(WalkNames(boat), (V{"head", "rider", "seat", "boat"}));
  // Destroying the attached clump also unlinks its root from the seat, leaving the boat with no
  // stale child.
  EXPECT_EQ(VxClumpDestroy(&rider), 1);
  EXPECT_EQ(f[1]->firstChild, nullptr);
}

// The other clump goes under the replaced frame's parent itself, not under the first frame
// whose name matches the parent's up to the "~".
TEST_F(ClumpTest, ReplaceFrameAttachesUnderTheParentItself) {
  std::vector<VxFrame*> f;
  // "hand" hangs under index 2, "arm~2". Looking that parent up by name would give index 1, "arm",
  // which the walk meets first, hence the check that f[1] stays without a child.
  VxClump* boat =
      Tree(vxFRAME_KIND_BASE, {{"boat", -1}, {"arm", 0}, {"arm~2", 0}, {"hand", 2}}, &f);
  VxClump* rider = Tree(vxFRAME_KIND_BASE, {{"rider", -1}});
  ASSERT_EQ(VxClumpReplaceFrame(boat, "hand", rider), 1);
  EXPECT_EQ(rider->root->parent, f[2]);
  EXPECT_EQ(f[1]->firstChild, nullptr);
  EXPECT_EQ(VxClumpDestroy(&rider), 1);
}

// One file with three cubes that differ in root name and user data. Each key leads to another
// binding: StayAnim to an animation that does not loop, Anim to one that loops, SkelAnim to a
// skin.
datakit::ClumpFileData ThreeClumps() {
  datakit::ClumpFileData file = datakit::CubeClumpFile("");
  // Second and third are copied before the first entry gets its user data, and before the list
  // grows, since growing may move its entries.
  datakit::ClumpEntryData second = file.clumps[0];
  second.root.name = "second";
  second.userData = {"Anim=walk"};
  datakit::ClumpEntryData third = file.clumps[0];
  third.root.name = "third";
  third.userData = {"SkelAnim=bones"};
  file.clumps[0].userData = {"StayAnim=idle"};
  file.clumps.push_back(second);
  file.clumps.push_back(third);
  return file;
}

// Log of the load hooks, static for the same reason as Visits: the hooks are functions without
// captures.
std::vector<std::string>& Bound() {
  static std::vector<std::string> v;
  return v;
}

TEST_F(ClumpTest, LoadAllReadsUpToTheCountAndBindsAnimations) {
  Put("three.ob", datakit::ClumpFile(ThreeClumps()));
  Bound().clear();
  VxClumpRuntimeHooks hooks{};
  hooks.loadAnimation = [](const char* name, VxClump* c, int32_t loop) {
    // A plus marks a looping animation and a minus one that plays without looping, so
    // "second:walk+" reads as clump, animation, loop.
    Bound().push_back(std::string(c->root->name) + ":" + name + (loop ? "+" : "-"));
    return 1;
  };
  hooks.loadSkin = [](const char* name, VxClump* c) {
    Bound().push_back(std::string(c->root->name) + ":skin " + name);
    return 0;  // the load goes on
  };
  VxClumpSetRuntimeHooks(&hooks);
  VxClump* got[8] = {};
  // The count goes in as the room in the array and comes back as the number of clumps loaded.
  uint32_t n = 2;
  ASSERT_EQ(VxClumpLoadAll("three", got, &n), 1);
  EXPECT_EQ(n, 2u);
  EXPECT_STREQ(got[0]->root->name, "root");
  EXPECT_STREQ(got[1]->root->name, "second");
  using V = std::vector<std::string>;
  // With room for two the third clump is not read, so its skin hook is not called either.
  EXPECT_EQ(Bound(), (V{"root:idle-", "second:walk+"}));
  VxClumpDestroy(&got[0]);
  VxClumpDestroy(&got[1]);

  n = 8;
  ASSERT_EQ(VxClumpLoadAll("three", got, &n), 1);
  EXPECT_EQ(n, 3u);
  // The log was not cleared since the first load, so only its last entry is compared. The skin
  // hook answered 0, and the load still returned three clumps.
  EXPECT_EQ(Bound().back(), "third:skin bones");
  for (uint32_t i = 0; i < n; ++i) VxClumpDestroy(&got[i]);

  Put("one.ob", datakit::ClumpFile(datakit::CubeClumpFile("")));
  // The file ends before the count is reached; that is a success, and the count drops to what was
  // there.
  n = 5;
  ASSERT_EQ(VxClumpLoadAll("one", got, &n), 1);
  EXPECT_EQ(n, 1u);
  VxClumpDestroy(&got[0]);

  // More than the table holds: the count is cut to 8.
  n = 50;
  // The array is as long as the count given, so there is room for the result whether or not the
  // count is cut.
  VxClump* many[50] = {};
  ASSERT_EQ(VxClumpLoadAll("one", many, &n), 1);
  EXPECT_EQ(n, 1u);
  VxClumpDestroy(&many[0]);
  n = 2;
  EXPECT_EQ(VxClumpLoadAll("missing", got, &n), 0);
  // A failed open resets the count, so a caller looping up to n touches nothing.
  EXPECT_EQ(n, 0u);
  EXPECT_TRUE(HasMessage("Unable to open clump stream"));
}

// With the file read buffers on, the clump file's buffer goes on the temporary stack above
// whatever the loader took before it opened the file, and each texture file's above that:
// the loader gives its own blocks back first, so loads leave the stack as they found it and
// still work after many more than the stack has entries.
TEST_F(ClumpTest, LoadsLeaveTheTemporaryStackAsTheyFoundIt) {
  ASSERT_EQ(VxLfBufSystemOpen(), 1);
  // An 8 by 8 picture with three bytes for each pixel, 192 bytes in all.
  std::vector<uint8_t> pixels(8 * 8 * 3, 0x5A);
  Put("bark.bmp", datakit::WriteBmp24(8, 8, pixels));
  Put("cube.ob", datakit::ClumpFile(datakit::CubeClumpFile("bark.bmp")));
  // Measured after the buffers are on and the files are written, so it covers nothing but what the
  // loads add.
  const uint32_t depth = VxMemTmpGetState()->count;
  // Each pass loads twice, once through each loader. One entry left behind by each load would fill
  // the stack within half its size in passes, well before the loop ends.
  for (int i = 0; i < 2 * vxMEM_NUM_ENTRIES_IN_ARRAY; ++i) {
    VxClump* c = VxClumpLoad("cube");
    ASSERT_NE(c, nullptr) << "load " << i;
    VxClumpDestroy(&c);
    VxClump* all[2] = {};
    uint32_t n = 2;
    ASSERT_EQ(VxClumpLoadAll("cube", all, &n), 1) << "load " << i;
    ASSERT_EQ(n, 1u) << "load " << i;
    VxClumpDestroy(&all[0]);
  }
  EXPECT_EQ(VxMemTmpGetState()->count, depth);
  EXPECT_FALSE(HasMessage("Stack free error"));
}

TEST_F(ClumpTest, DemoAssetsLoadAndWalk) {
  Put("cube.ob", datakit::ClumpFile(datakit::CubeClumpFile("")));
  Put("quad.ob", datakit::ClumpFile(datakit::PrelitQuadClumpFile()));
  Put("camera.ob", datakit::ClumpFile(datakit::CameraClumpFile()));
  Put("spline.ob", datakit::ClumpFile(datakit::SplineClumpFile()));
  using V = std::vector<std::string>;
  VxClump* cube = VxClumpLoad("cube");
  ASSERT_NE(cube, nullptr);
  EXPECT_EQ(WalkNames(cube), (V{"cube", "root"}));
  VxGeometry* geo = reinterpret_cast<VxGeometryFrame*>(VxClumpFindFrame(cube, "cube"))->geometry;
  ASSERT_NE(geo, nullptr);
  EXPECT_EQ(geo->meshCount, 1u);
  // Six faces of two triangles each.
  EXPECT_EQ(geo->meshes[0].triangleCount, 12u);
  ASSERT_NE(geo->meshes[0].material, nullptr);
  EXPECT_STREQ(geo->meshes[0].material->name, "cube");
  // The material dictionary is gone; the mesh keeps its material.
  EXPECT_EQ(geo->meshes[0].material->refCount, 1u);
  // The renderer cannot capture, so its counter is static, and it is reset in case the test runs
  // more than once in a process.
  static int drawn = 0;
  drawn = 0;
  VxFrameSetGeometryRenderer([](VxGeometry*, const VxMatrix*) { return ++drawn, 1; });
  EXPECT_EQ(VxClumpRender(cube), 1);
  // The root is a plain frame, so the cube alone reaches the renderer.
  EXPECT_EQ(drawn, 1);

  VxClump* quad = VxClumpLoad("quad");
  ASSERT_NE(quad, nullptr);
  VxClumpSetVertexColor(quad, 0xFF102030);
  VxGeometry* q = reinterpret_cast<VxGeometryFrame*>(VxClumpFindFrame(quad, "quad"))->geometry;
  ASSERT_NE(q->meshes[0].colours, nullptr);
  EXPECT_EQ(q->meshes[0].colours[3], 0xFF102030u);
  VxClumpSetRenderPriority(quad, 300);
  EXPECT_EQ(q->meshes[0].renderPriority, 300u);

  VxClump* cam = VxClumpLoad("camera");
  ASSERT_NE(cam, nullptr);
  VxFrame* eye = nullptr;
  // The camera is found by its frame's name, without going through the clump.
  ASSERT_EQ(VxCameraFind("camera", &eye), 1);
  // The update gives the frames their world matrices before the camera message is sent and a point
  // is projected.
  VxClumpUpdate(cam);
  EXPECT_EQ(VxClumpSendMessage(cam, vxFRAMEMSG_CAMERA_UPDATE, nullptr, nullptr), 1);
  VxVector ahead{0, 2, 2};
  float x, y;
  ASSERT_EQ(VxCameraProjectPoint(eye, &ahead, &x, &y), 1);
  // The point straight ahead lands at (320, 240), the middle of a 640 by 480 picture.
  EXPECT_NEAR(x, 320.0f, 1e-3);
  EXPECT_NEAR(y, 240.0f, 1e-3);

  VxClump* spline = VxClumpLoad("spline");
  ASSERT_NE(spline, nullptr);
  VxFrame* loop = nullptr;
  ASSERT_EQ(VxSplineFind("loop", &loop), 1);
  VxVector p;
  ASSERT_EQ(VxSplineEvaluate(loop, vxSPLINE_SPACE_WORLD, 0, 0, &p, nullptr), 1);
  // The start of the spline lies at distance 10 from the y axis: 5 squared plus 8.66 squared is
  // about 100.
  EXPECT_NEAR(p.x, 5.0f, 1e-3);
  EXPECT_NEAR(p.z, 8.66f, 1e-3);
}

TEST_F(ClumpTest, DamagedAndHostileClumpFilesLoadNothing) {
  // Writes the bytes over the same file each time and checks two things: no clump is returned, and
  // the clump count is as before, so nothing half-loaded stays behind.
  auto Refused = [&](const std::vector<uint8_t>& bytes, const char* what) {
    Put("bad.ob", bytes);
    uint32_t clumps = ClumpCount();
    EXPECT_EQ(VxClumpLoad("bad"), nullptr) << what;
    EXPECT_EQ(ClumpCount(), clumps) << what;
  };
  datakit::ClumpFileData good = datakit::CubeClumpFile("");
  // Every case starts again from the good data, so that the damage of one does not hide in the
  // next.
  datakit::ClumpFileData f = good;
  f.version = 1.5f;
  Refused(datakit::ClumpFile(f), "version 1.5");
  f = good;
  f.magic = 0x444C5258;
  Refused(datakit::ClumpFile(f), "tag");
  f = good;
  f.materials.clear();  // the mesh's material is then unknown
  Refused(datakit::ClumpFile(f), "material missing");
  datakit::ChunkWriter noUser;
  noUser.FileHeader();
  datakit::MaterialDict(noUser, {}, {});
  datakit::ClumpChunk(noUser, good.clumps[0].root);
  Refused(noUser.Data(), "no user data");

  f = good;
  // Each pass gives the newest frame one more child and steps down into it, 200 levels in all. The
  // pointer is taken again after the insertion, which may have moved the list.
  datakit::FrameChunkData* at = &f.clumps[0].root;
  for (int i = 0; i < 200; ++i) {
    at->children.emplace_back();
    at = &at->children.back();
  }
  Refused(datakit::ClumpFile(f), "deep tree");
  f = good;
  // The count is a field apart from the list of children, so the chunk can claim 2147483647
  // children while the list holds one.
  f.clumps[0].root.childCount = 0x7FFFFFFF;
  Refused(datakit::ClumpFile(f), "huge child count");
  f = good;
  f.clumps[0].root.children[0].kindData.resize(30);
  Refused(datakit::ClumpFile(f), "cut geometry");
  std::vector<uint8_t> cut = datakit::ClumpFile(good);
  cut.resize(cut.size() - 40);
  Refused(cut, "cut file");

  // Names: too long for the path buffer once ".ob" is added, and an extension kept as given.
  std::string longName(vxPATH_MAX - 2, 'a');
  EXPECT_EQ(VxClumpLoad(longName.c_str()), nullptr);
  Put("boat.xyz", datakit::ClumpFile(good));
  VxClump* c = VxClumpLoad("boat.xyz");
  EXPECT_NE(c, nullptr);
  // Without an extension the name becomes "boat.ob", which was not written; "boat.xyz" is not
  // tried in its place.
  EXPECT_EQ(VxClumpLoad("boat"), nullptr);
  VxClumpDestroy(&c);
}

TEST_F(ClumpTest, ClumpChunkRoundTrip) {
  std::vector<VxFrame*> f;
  VxClump* c = Tree(vxFRAME_KIND_BASE, {{"r", -1}, {"a", 0}, {"b", 0}}, &f);
  VxVector p{1, 2, 3};
  VxFrameSetPosition(f[2], &p);
  VxStream* w = Writer();
  ASSERT_EQ(VxBioWriteChunk(w, vxCLUMP_CHUNK_ID, c, nullptr), 1);
  std::vector<uint8_t> bytes = Written(w);
  VxStream* r = MemoryStream(bytes);
  VxClump* back = nullptr;
  ASSERT_EQ(VxBioReadChunk(r, vxCLUMP_CHUNK_ID, &back, nullptr), 1);
  VxStreamClose(r, nullptr);
  ASSERT_NE(back, nullptr);
  using V = std::vector<std::string>;
  EXPECT_EQ(WalkNames(back), (V{"a", "b", "r"}));
  VxFrame* b = VxClumpFindFrame(back, "b");
  EXPECT_EQ(b->clump, back);
  EXPECT_FLOAT_EQ(b->model.pos.z, 3.0f);
  // Neither clump has been updated yet, so the world position is still 0 although the model matrix
  // came back with 3. The update below carries it over.
  EXPECT_FLOAT_EQ(b->world.pos.z, 0.0f);
  VxClumpUpdate(back);
  EXPECT_FLOAT_EQ(b->world.pos.z, 3.0f);
  // Geometry frames write their geometry back as they read it.
  // Written, its size checked, read back.
  auto roundTrip = [&](VxClump* c) {
    VxStream* out = Writer();
    EXPECT_EQ(VxBioWriteChunk(out, vxCLUMP_CHUNK_ID, c, nullptr), 1);
    std::vector<uint8_t> written = Written(out);
    uint32_t size = 0;
    EXPECT_EQ(VxBioGetChunkSize(&size, vxCLUMP_CHUNK_ID, c, nullptr), 1);
    EXPECT_EQ(size, written.size());
    VxStream* in = MemoryStream(written);
    VxClump* read = nullptr;
    EXPECT_EQ(VxBioReadChunk(in, vxCLUMP_CHUNK_ID, &read, nullptr), 1);
    VxStreamClose(in, nullptr);
    return read;
  };
  Put("cube.ob", datakit::ClumpFile(datakit::CubeClumpFile("")));
  VxClump* cube = VxClumpLoad("cube");
  ASSERT_NE(cube, nullptr);
  VxClump* again = roundTrip(cube);
  ASSERT_NE(again, nullptr);
  auto Geo = [](VxClump* k) {
    return reinterpret_cast<VxGeometryFrame*>(VxClumpFindFrame(k, "cube"))->geometry;
  };
  ASSERT_NE(Geo(again), nullptr);
  // Reading builds a new geometry, but its mesh ends up with the very material object the loaded
  // cube uses.
  EXPECT_NE(Geo(again), Geo(cube));
  EXPECT_EQ(Geo(again)->meshes[0].vertexCount, 8u);
  EXPECT_EQ(Geo(again)->meshes[0].material, Geo(cube)->meshes[0].material);
  VxClumpUpdate(again);
  EXPECT_NEAR(again->bounds.radius, std::sqrt(3.0f), 1e-5);

  // A geometry frame without geometry reads back as one.
  VxClump* hollowBack = roundTrip(Tree(vxFRAME_KIND_GEOMETRY, {{"g", -1}, {"h", 0}}));
  ASSERT_NE(hollowBack, nullptr);
  EXPECT_EQ(WalkNames(hollowBack), (V{"h", "g"}));
  VxFrame* h = VxClumpFindFrame(hollowBack, "h");
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->kind, uint32_t(vxFRAME_KIND_GEOMETRY));
  EXPECT_EQ(reinterpret_cast<VxGeometryFrame*>(h)->geometry, nullptr);

  // A truncated chunk destroys the half-read clump.
  bytes.resize(bytes.size() - 10);
  uint32_t clumps = ClumpCount();
  r = MemoryStream(bytes);
  VxClump* none = nullptr;
  EXPECT_EQ(VxBioReadChunk(r, vxCLUMP_CHUNK_ID, &none, nullptr), 0);
  VxStreamClose(r, nullptr);
  // On failure the caller's pointer stays null, so there is no half-read clump to use or to
  // destroy.
  EXPECT_EQ(none, nullptr);
  EXPECT_EQ(ClumpCount(), clumps);
}

}  // namespace

namespace {

TEST_F(ClumpTest, GeometryFramesShareOrCopyAndRuntimeHooksAreCalled) {
  Put("cube.ob", datakit::ClumpFile(datakit::CubeClumpFile("")));
  VxClump* src = VxClumpLoad("cube");
  ASSERT_NE(src, nullptr);
  auto* gf = reinterpret_cast<VxGeometryFrame*>(VxClumpFindFrame(src, "cube"));
  // Kind flag bit 0: a sharing clone copies this frame's geometry.
  gf->frame.kindFlags = vxFRAMEKIND_COPY_ON_CLONE;
  // Counters for the hooks, which cannot capture. They are reset for repeated runs.
  static int released = 0, copied = 0;
  released = copied = 0;
  VxFrameRuntimeHooks hooks{};
  hooks.animFrameRelease = [](VxFrame*) { return ++released, 1; };
  // Counts the call and then answers 0, which is a failure.
  hooks.animFrameCopy = [](VxFrame*, VxFrame*) { return ++copied, 0; };
  VxFrameSetRuntimeHooks(&hooks);
  int controller = 0;
  VxClump* clone = VxClumpClone(src);
  ASSERT_NE(clone, nullptr);
  // A failed animation copy is reported and the clone goes on.
  EXPECT_EQ(copied, 2);
  EXPECT_TRUE(HasMessage("Can't clone animation in frame"));
  auto* cf = reinterpret_cast<VxGeometryFrame*>(VxClumpFindFrame(clone, "cube"));
  // The flag gives the clone a geometry of its own, so the source's count stays 1 where a shared
  // one would show 2. The flag itself is carried over.
  EXPECT_NE(cf->geometry, gf->geometry);
  EXPECT_EQ(gf->geometry->refCount, 1);
  EXPECT_EQ(cf->frame.kindFlags, vxFRAMEKIND_COPY_ON_CLONE);
  // Controllers are released with the frames of a destroyed clump.
  cf->frame.animController = &controller;
  clone->root->animController = &controller;
  EXPECT_EQ(VxClumpDestroy(&clone), 1);
  EXPECT_EQ(released, 2);

  VxClumpSetLightingMode(src, vxLIGHTING_PERIODIC, 2);
  EXPECT_EQ(gf->geometry->meshes[0].lighting.mode, vxLIGHTING_PERIODIC);
  EXPECT_EQ(gf->geometry->meshes[0].lighting.period, 2u);
  // Message 6 attaches a geometry with a reference of its own.
  VxFrame* other = Keep(VxFrameCreate(vxFRAME_KIND_GEOMETRY, nullptr, nullptr));
  ASSERT_EQ(VxFrameSendMessage(other, vxFRAMEMSG_SET_DATA, gf->geometry, nullptr), 1);
  // One reference for the cube's own frame and one for the frame that was just given the geometry.
  EXPECT_EQ(gf->geometry->refCount, 2);
}

}  // namespace
