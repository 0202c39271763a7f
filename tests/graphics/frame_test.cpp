// Frames: the kind registry, names, the tree operations, clone and the frame chunks.
#include <cstring>

#include "tests/graphics/scene_fixture.h"

namespace {

// Checks frames through a test kind registered at run time and through the built-in kinds. The
// state here steers and counts what CountingHandler does, and is static because a handler is a
// plain function with no user pointer of its own. The tests then cover name comparison, linking
// and destroying trees, writing and reading frame chunks, cloning, and change marks passed up
// through clumps. Much of the checking is about ownership: reference counts of kind data, and what
// is left after a destroy or a failed clone.
struct Counting {
  static inline int opens = 0;
  static inline int messages[18] = {};
  static inline bool failOpen = false;
  static inline uint32_t failMessage = 99;  // a message answered with 0
};

// Answers for every frame of the test kinds. A result of 0 means refusal, except that the create
// message answers with the new frame as an integer.
intptr_t CountingHandler(VxFrame* frame, uint32_t message, void*, void*) {
  // The guard keeps message numbers beyond the counters from writing past the array.
  if (message < 18) ++Counting::messages[message];
  switch (message) {
    case vxFRAMEMSG_OPEN:
      ++Counting::opens;
      return Counting::failOpen ? 0 : 1;
    case vxFRAMEMSG_CREATE: {
      auto* f =
          static_cast<VxFrame*>(VxMemAllocate(sizeof(VxFrame), "test frame", __FILE__, __LINE__));
      // The handler supplies only zeroed memory; the kind, handler and starting matrices that the
      // test later finds are filled in by VxFrameCreate.
      std::memset(f, 0, sizeof *f);
      return reinterpret_cast<intptr_t>(f);
    }
    case vxFRAMEMSG_DESTROY:
      // Has to match the allocation made for the create message.
      VxMemFree(frame);
      return 1;
    default:
      return message == Counting::failMessage ? 0 : 1;
  }
}

using FrameTest = Scene;

// The first id is expected to be 105, so no other run-time kind may be registered before this
// test's own.
TEST_F(FrameTest, RunTimeKindsTakeIdsFromOneHundredAndFive) {
  uint32_t a = 0, b = 0, c = 0;
  ASSERT_EQ(VxFrameRegisterType(&a, CountingHandler), 1);
  ASSERT_EQ(VxFrameRegisterType(&b, CountingHandler), 1);
  EXPECT_EQ(a, 105u);
  EXPECT_EQ(b, 106u);
  // A kind whose open fails stays registered: the next id moves on.
  Counting::failOpen = true;
  uint32_t failed = 1234;
  EXPECT_EQ(VxFrameRegisterType(&failed, CountingHandler), 0);
  // The caller's variable is not written on failure, yet 107 has been used up, which is why the
  // next kind gets 108.
  EXPECT_EQ(failed, 1234u);
  Counting::failOpen = false;
  ASSERT_EQ(VxFrameRegisterType(&c, CountingHandler), 1);
  EXPECT_EQ(c, 108u);

  VxFrame* f = VxFrameCreate(a, nullptr, nullptr);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->kind, 105);
  EXPECT_EQ(f->handler, &CountingHandler);
  // A new frame starts with its model matrix marked as changed, and with a world matrix flagged as
  // having no rotation and no offset.
  EXPECT_EQ(f->model.changed, 1);
  EXPECT_EQ(f->world.flags, vxMATRIX_ROTATION_IDENTITY | vxMATRIX_POSITION_ZERO);
  EXPECT_EQ(VxFrameDestroy(&f), 1);
  EXPECT_EQ(f, nullptr);
  // No kind has the number 77, so nothing is created.
  EXPECT_EQ(VxFrameCreate(77, nullptr, nullptr), nullptr);
  // Kind 3 is the built-in light kind.
  VxFrame* light = VxFrameCreate(vxFRAME_KIND_LIGHT, nullptr, nullptr);
  ASSERT_NE(light, nullptr);
  EXPECT_EQ(light->kind, vxFRAME_KIND_LIGHT);
  EXPECT_EQ(VxFrameDestroy(&light), 1);
}

// A tilde ends the compared part, except as the first character, where it belongs to the name:
// "~a" and "~b" differ, while "~a~x" equals "~a". The rest must match in full and in case, so
// "bo~x" is compared as "bo" and is not "box".
TEST_F(FrameTest, NamesCompareUpToTheTilde) {
  struct Case {
    const char* a;
    const char* b;
    int equal;
  } cases[] = {
      {"box~2", "box", 1}, {"box~2", "box~7", 1}, {"box", "box", 1}, {"box", "boxes", 0},
      {"boxes", "box", 0}, {"", "", 1},           {"", "a", 0},      {"Box", "box", 0},
      {"~a", "~a", 1},     {"~a", "~b", 0},       {"~a~x", "~a", 1}, {"b~", "b", 1},
      {"a", "b", 0},       {"bo~x", "box", 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(VxNameCompare(c.a, c.b), c.equal) << c.a << " / " << c.b;
    // Swapping the names must not change the answer, which catches a comparison that stops at the
    // end of one of them.
    EXPECT_EQ(VxNameCompare(c.b, c.a), c.equal) << c.b << " / " << c.a;
  }
}

TEST_F(FrameTest, NamesLongerThanThirtyOneCharactersAreRefused) {
  VxFrame* f = Keep(Named(vxFRAME_KIND_BASE, "keep"));
  ASSERT_NE(f, nullptr);
  std::string ok(31, 'n'), longer(32, 'n');
  EXPECT_EQ(VxFrameSetName(f, ok.c_str()), 1);
  EXPECT_EQ(std::string(f->name), ok);
  // A name set by a caller is refused when too long, not cut, and the old one stays. Names read
  // from a chunk are treated differently: those are cut.
  EXPECT_EQ(VxFrameSetName(f, longer.c_str()), 0);
  EXPECT_EQ(std::string(f->name), ok);
  char buf[vxFRAME_NAME_SIZE];
  EXPECT_EQ(VxNameGet(f->name, buf), 1);
  EXPECT_EQ(std::string(buf), ok);
  VxFrame* cam = Keep(VxFrameCreate(vxFRAME_KIND_CAMERA, nullptr, nullptr));
  ASSERT_NE(cam, nullptr);
  EXPECT_STREQ(cam->name, "New Camera");
}

// Destroying one frame mends the links around it but does not follow its children. Destroying a
// tree takes the frame together with its siblings and everything below.
TEST_F(FrameTest, DestroyUnlinksOneFrameAndDestroyTreeTakesSiblingsAndChildren) {
  VxFrame* root = Keep(Named(vxFRAME_KIND_BASE, "root"));
  VxFrame* a = Named(vxFRAME_KIND_BASE, "a");
  VxFrame* b = Named(vxFRAME_KIND_BASE, "b");
  VxFrame* c = Named(vxFRAME_KIND_BASE, "c");
  VxFrame* a1 = Named(vxFRAME_KIND_BASE, "a1");
  VxFrameAddChild(root, a);
  VxFrameAddChild(root, b);
  VxFrameAddChild(root, c);
  VxFrameAddChild(a, a1);
  EXPECT_EQ(root->firstChild, a);
  EXPECT_EQ(a->nextSibling, b);
  EXPECT_EQ(b->nextSibling, c);
  EXPECT_EQ(a1->parent, a);

  // The middle child goes; its siblings close up.
  EXPECT_EQ(VxFrameDestroy(&b), 1);
  EXPECT_EQ(a->nextSibling, c);
  // A frame with children: only the frame goes; the caller takes the child.
  a1->parent = nullptr;
  // Both directions are cut before a goes, otherwise a1 would keep a parent pointer to freed
  // memory.
  a->firstChild = nullptr;
  VxFrameDestroy(&a);
  EXPECT_EQ(root->firstChild, c);
  EXPECT_EQ(VxFrameDestroyTree(a1), 1);
  // An empty tree counts as success, so callers need no check for null.
  EXPECT_EQ(VxFrameDestroyTree(nullptr), 1);
}

TEST_F(FrameTest, FrameChunkRoundTripKeepsKindsNamesMatricesDataAndChildOrder) {
  VxFrame* root = Keep(Named(vxFRAME_KIND_BASE, "root"));
  VxFrame* cam = Named(vxFRAME_KIND_CAMERA, "cam~1");
  VxFrame* spline = Named(vxFRAME_KIND_SPLINE, "road");
  VxFrame* leaf = Named(vxFRAME_KIND_BASE, "leaf");
  VxFrameAddChild(root, cam);
  VxFrameAddChild(root, spline);
  VxFrameAddChild(spline, leaf);
  VxVector pos{1, 2, 3};
  VxMatrixRotateY(&spline->model, 0.5f, vxCOMBINE_REPLACE);
  VxFrameSetPosition(spline, &pos);
  VxCameraData* cd = VxCameraDataCreate();
  cd->halfWidth = 1.5f;
  cd->nearDist = 0.25f;
  cd->viewport[2] = 640;
  cd->refCount = 7;  // a stored count is not kept
  VxCameraSetData(cam, cd);
  VxCameraDataRelease(&cd);
  VxSplineData* sd =
      Spline(1, vxSPLINE_INTERPOLATING, {{0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {0, 0, 1}});
  // The frame takes a reference of its own, so the creator's can be released at once and the data
  // lives on with the frame.
  VxSplineSetData(spline, sd);
  VxSplineDataRelease(&sd);

  VxStream* w = Writer();
  ASSERT_EQ(VxBioWriteChunk(w, vxFRAME_CHUNK_ID, root, nullptr), 1);
  uint32_t size = 0;
  ASSERT_EQ(VxBioGetChunkSize(&size, vxFRAME_CHUNK_ID, root, nullptr), 1);
  std::vector<uint8_t> bytes = Written(w);
  // The size computed in advance has to agree with the bytes really written.
  EXPECT_EQ(bytes.size(), size);

  VxStream* r = MemoryStream(bytes);
  VxFrame* back = nullptr;
  ASSERT_EQ(VxBioReadChunk(r, vxFRAME_CHUNK_ID, &back, nullptr), 1);
  VxStreamClose(r, nullptr);
  Keep(back);
  ASSERT_NE(back, nullptr);
  EXPECT_STREQ(back->name, "root");
  VxFrame* c1 = back->firstChild;
  ASSERT_NE(c1, nullptr);
  VxFrame* c2 = c1->nextSibling;
  ASSERT_NE(c2, nullptr);
  EXPECT_EQ(c2->nextSibling, nullptr);
  EXPECT_EQ(c1->kind, vxFRAME_KIND_CAMERA);
  EXPECT_STREQ(c1->name, "cam~1");
  EXPECT_EQ(c2->kind, vxFRAME_KIND_SPLINE);
  EXPECT_EQ(c1->parent, back);
  ASSERT_NE(c2->firstChild, nullptr);
  EXPECT_STREQ(c2->firstChild->name, "leaf");
  EXPECT_EQ(c2->firstChild->parent, c2);
  // Compares the twelve floats from right onwards, the rotation and position, and leaves the flags
  // out.
  EXPECT_EQ(std::memcmp(&c2->model.right, &spline->model.right, 12 * sizeof(float)), 0);
  // The world matrix does not come back from the chunk with a placement; it starts again as
  // identity.
  EXPECT_EQ(c2->world.flags, vxMATRIX_ROTATION_IDENTITY | vxMATRIX_POSITION_ZERO);
  VxCameraData* got = VxCameraGetData(c1);
  ASSERT_NE(got, nullptr);
  // The reader sets the count to one, for the new frame, whatever number was stored.
  EXPECT_EQ(got->refCount, 1u);
  EXPECT_FLOAT_EQ(got->halfWidth, 1.5f);
  EXPECT_FLOAT_EQ(got->nearDist, 0.25f);
  VxSplineData* gs = VxSplineGetData(c2);
  ASSERT_NE(gs, nullptr);
  EXPECT_EQ(gs->closed, 1u);
  EXPECT_EQ(gs->givenCount, 4u);
  // The closed curve through 4 given points has 3 further control points, so 7 in all.
  EXPECT_EQ(gs->controlCount, 7u);
  EXPECT_FLOAT_EQ(gs->given[2].z, 1.0f);
}

TEST_F(FrameTest, HostileFrameChunksAreRefused) {
  // Reads one frame chunk from a private copy, since the stream works directly on the bytes and
  // they must last until it is closed.
  auto Read = [&](const std::vector<uint8_t>& data) {
    std::vector<uint8_t> bytes = data;
    VxStream* r = MemoryStream(bytes);
    VxFrame* f = nullptr;
    int ok = VxBioReadChunk(r, vxFRAME_CHUNK_ID, &f, nullptr);
    VxStreamClose(r, nullptr);
    // A failed read hands over what it made so far.
    VxFrameDestroyTree(f);
    return ok;
  };
  datakit::FrameChunkData deep;
  datakit::FrameChunkData* at = &deep;
  // Each step hangs one child under the last, giving a single chain five levels past the limit and
  // more.
  for (uint32_t i = 0; i < vxFRAME_MAX_DEPTH + 5; ++i) {
    at->children.emplace_back();
    at = &at->children.back();
  }
  datakit::ChunkWriter w;
  datakit::FrameChunk(w, deep);
  EXPECT_EQ(Read(w.Data()), 0);
  EXPECT_TRUE(HasMessage("deeper than"));

  datakit::FrameChunkData wide;
  // The count claims almost 2^32 children while two are given, so it must not be trusted for a
  // size or a loop.
  wide.childCount = 0xFFFFFFF0u;
  wide.children.resize(2);
  datakit::ChunkWriter w2;
  datakit::FrameChunk(w2, wide);
  EXPECT_EQ(Read(w2.Data()), 0);

  // More children counted than given: the stream ends first.
  wide.childCount = 3;
  datakit::ChunkWriter w3;
  datakit::FrameChunk(w3, wide);
  EXPECT_EQ(Read(w3.Data()), 0);

  datakit::FrameChunkData unknown;
  // No kind with this number is registered, so nothing can create the frame.
  unknown.kind = 99;
  datakit::ChunkWriter w4;
  datakit::FrameChunk(w4, unknown);
  EXPECT_EQ(Read(w4.Data()), 0);

  // A truncated camera record.
  datakit::FrameChunkData cam;
  cam.kind = vxFRAME_KIND_CAMERA;
  cam.kindData.resize(100);
  datakit::ChunkWriter w5;
  datakit::FrameChunk(w5, cam);
  EXPECT_EQ(Read(w5.Data()), 0);

  // A name from data longer than 31 characters is cut; a tree within the limits reads.
  datakit::FrameChunkData named;
  named.name = std::string(40, 'x');
  at = &named;
  // The root is a level too, so one child fewer than the limit is added: with a limit of 4 this
  // would make 3 children and 4 levels, the deepest tree still accepted.
  for (uint32_t i = 0; i + 1 < vxFRAME_MAX_DEPTH; ++i) {
    at->children.emplace_back();
    at = &at->children.back();
  }
  datakit::ChunkWriter w6;
  datakit::FrameChunk(w6, named);
  std::vector<uint8_t> bytes = w6.Data();
  VxStream* r = MemoryStream(bytes);
  VxFrame* f = nullptr;
  EXPECT_EQ(VxBioReadChunk(r, vxFRAME_CHUNK_ID, &f, nullptr), 1);
  VxStreamClose(r, nullptr);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(std::string(f->name), std::string(31, 'x'));
  VxFrameDestroyTree(f);
}

TEST_F(FrameTest, CloneSharesOrCopiesKindDataAndAFailedCloneLeavesTheSource) {
  VxFrame* root = Keep(Named(vxFRAME_KIND_BASE, "root"));
  VxFrame* spline = Named(vxFRAME_KIND_SPLINE, "s");
  VxFrame* after = Named(vxFRAME_KIND_BASE, "after");
  VxFrameAddChild(root, spline);
  VxFrameAddChild(root, after);
  VxSplineData* sd =
      Spline(0, vxSPLINE_CONTROL_POINTS, {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}});
  VxSplineSetData(spline, sd);

  VxFrame* shared = Keep(VxFrameClone(root, nullptr, vxFRAMEMSG_CLONE_SHARE));
  ASSERT_NE(shared, nullptr);
  EXPECT_EQ(shared->parent, nullptr);
  ASSERT_NE(shared->firstChild, nullptr);
  EXPECT_EQ(VxSplineGetData(shared->firstChild), sd);
  // The three holders are the test's own sd, the source spline and the shared clone.
  EXPECT_EQ(sd->refCount, 3u);
  EXPECT_EQ(shared->firstChild->parent, shared);
  ASSERT_NE(shared->firstChild->nextSibling, nullptr);
  EXPECT_STREQ(shared->firstChild->nextSibling->name, "after");

  VxFrame* copied = Keep(VxFrameClone(root, nullptr, vxFRAMEMSG_CLONE_COPY));
  ASSERT_NE(copied, nullptr);
  VxSplineData* own = VxSplineGetData(copied->firstChild);
  ASSERT_NE(own, nullptr);
  EXPECT_NE(own, sd);
  // The copy has one holder, the cloned frame, and the count of the source data is not raised.
  EXPECT_EQ(own->refCount, 1u);
  EXPECT_EQ(own->controlCount, 4u);
  EXPECT_FLOAT_EQ(own->control[3].x, 3.0f);

  // A camera cannot be copied with its data: the whole copy fails, the source stays.
  VxFrame* cam = Named(vxFRAME_KIND_CAMERA, "cam");
  // Placed below the spline, so that the refusal comes from inside the tree and not from its root.
  VxFrameAddChild(spline, cam);
  VxCameraData* cd = VxCameraDataCreate();
  VxCameraSetData(cam, cd);
  VxCameraDataRelease(&cd);
  uint32_t units = VxMemGetUnitCount();
  EXPECT_EQ(VxFrameClone(root, nullptr, vxFRAMEMSG_CLONE_COPY), nullptr);
  EXPECT_TRUE(HasMessage("Can't clone specific frame data"));
  // Whatever frames and data the failed clone had made must have been freed again.
  EXPECT_EQ(VxMemGetUnitCount(), units);
  EXPECT_EQ(sd->refCount, 3u);
  EXPECT_EQ(VxCameraGetData(cam)->refCount, 1u);
  EXPECT_EQ(spline->firstChild, cam);
  EXPECT_EQ(root->firstChild, spline);
  // The test kept its own reference until here so that the count could still be read.
  VxSplineDataRelease(&sd);
}

TEST_F(FrameTest, InvalidateMarksTheClumpChainAndSetPositionWritesBothMatrices) {
  VxClump* inner = VxClumpCreate();
  VxClump* outer = VxClumpCreate();
  outer->root = Named(vxFRAME_KIND_BASE, "outer");
  outer->root->clump = outer;
  inner->root = Named(vxFRAME_KIND_BASE, "inner");
  inner->root->clump = inner;
  VxFrameAddChild(outer->root, inner->root);
  // Adding a child hands it the clump of its new parent, so the inner root has to be pointed back
  // at its own clump.
  inner->root->clump = inner;
  VxFrame* leaf = Named(vxFRAME_KIND_BASE, "leaf");
  VxFrameAddChild(inner->root, leaf);
  EXPECT_EQ(leaf->clump, inner);
  // The mark climbs from the leaf to its own clump and on to the clump around it, so both know
  // that something inside has moved.
  EXPECT_EQ(VxFrameInvalidate(leaf), 1);
  EXPECT_TRUE(leaf->stateFlags & vxFRAMESTATE_MOVED);
  EXPECT_TRUE(inner->flags & vxCLUMP_CHANGED);
  EXPECT_TRUE(outer->flags & vxCLUMP_CHANGED);

  VxVector p{4, 5, 6};
  // Cleared first, so that the marks found below can only come from setting the position.
  leaf->model.changed = leaf->world.changed = 0;
  EXPECT_EQ(VxFrameSetPosition(leaf, &p), 1);
  for (const VxMatrix* m : {&leaf->model, &leaf->world}) {
    EXPECT_FLOAT_EQ(m->pos.y, 5.0f);
    // The flag claims a zero position and must go once the position is set, or code relying on it
    // would ignore the new values.
    EXPECT_EQ(m->flags & vxMATRIX_POSITION_ZERO, 0);
    EXPECT_EQ(m->changed, 1);
  }
  // The inner clump goes first, unlinking its root from the outer tree.
  EXPECT_EQ(VxClumpDestroy(&inner), 1);
  EXPECT_EQ(outer->root->firstChild, nullptr);
  EXPECT_EQ(VxClumpDestroy(&outer), 1);
}

}  // namespace
