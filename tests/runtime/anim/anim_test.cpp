// Animation sets, the animation file, controllers and playing.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "tests/runtime/anim/anim_fixture.h"

namespace {

using Frame = datakit::AnimFrameData;

void ExpectNear(VxVector a, VxVector b, const char* what) {
  EXPECT_NEAR(a.x, b.x, 1e-4f) << what;
  EXPECT_NEAR(a.y, b.y, 1e-4f) << what;
  EXPECT_NEAR(a.z, b.z, 1e-4f) << what;
}

std::vector<uint8_t> TracksBytes(const Frame& f) {
  datakit::ChunkWriter w;
  datakit::AnimTracksChunk(w, f);
  return w.Data();
}

Frame Moving(const std::string& name, float from, float to, uint32_t duration = 1000) {
  Frame f;
  f.name = name;
  f.position.duration = duration;
  f.position.keys = {{from, 0, 0}, {to, 0, 0}};
  f.position.standard = {7, 7, 7};
  return f;
}

TEST_F(Anim, TrackRecordsRoundTripAndDamageIsRefused) {
  // A name of 31 characters is matched whole; tiny default components read as 0.
  Frame full = Moving("abcdefghijklmnopqrstuvwxyz01234", 1, 2);
  full.rotation.start = 5;
  full.rotation.duration = 10;
  full.rotation.keys = {{0, 0, 0, 1}, {0, 0, 0.7071068f, 0.7071068f}};
  full.rotation.standard = {0, 0, 0.6f, 0.8f};
  full.scale.keys = {{2, 2, 2}};
  full.scale.duration = 3;
  Frame empty;  // no name, no keys
  Frame tiny = Moving("t", 0, 1);
  tiny.rotation.standard = {5e-8f, -9e-8f, 0.6f, 0.8f};

  for (const Frame* f : {&full, &empty, &tiny}) {
    std::vector<uint8_t> bytes = TracksBytes(*f);
    VxStream* s = MemoryStream(bytes);
    VxAnimSequenceSource r{};
    ASSERT_EQ(VxBioReadChunk(s, vxANIM_TRACKS_CHUNK_ID, &r, nullptr), 1) << f->name;
    VxStreamClose(s, nullptr);
    EXPECT_EQ(std::string(r.name), f->name);
    EXPECT_EQ(r.position.keyCount, f->position.keys.size());
    EXPECT_EQ(r.rotation.keyCount, f->rotation.keys.size());
    EXPECT_EQ(r.scale.keyCount, f->scale.keys.size());
    if (f == &tiny) {
      EXPECT_EQ(r.rotation.standard.x, 0.0f);
      EXPECT_EQ(r.rotation.standard.y, 0.0f);
      EXPECT_EQ(r.rotation.standard.z, 0.6f);
    } else {
      // What the engine writes is what the data kit wrote.
      VxStream* w = VxStreamOpen(vxSTREAM_MEMORY, vxSTREAM_WRITE, nullptr);
      ASSERT_EQ(VxBioWriteChunk(w, vxANIM_TRACKS_CHUNK_ID, &r, nullptr), 1);
      EXPECT_EQ(Written(w), bytes) << f->name;
    }
    VxAnRecordFree(&r);
  }

  // Every cut of a record fails, whether its header still claims the whole or the cut size.
  std::vector<uint8_t> bytes = TracksBytes(full);
  for (size_t n = 8; n < bytes.size(); ++n)
    for (bool resize : {false, true}) {
      std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + long(n));
      if (resize) {
        uint32_t size = uint32_t(n);
        std::memcpy(cut.data() + 4, &size, 4);
      }
      VxStream* s = MemoryStream(cut);
      VxAnimSequenceSource r{};
      EXPECT_EQ(VxBioReadChunk(s, vxANIM_TRACKS_CHUNK_ID, &r, nullptr), 0) << n;
      VxStreamClose(s, nullptr);
    }
  // Key counts beyond what the chunk holds are refused before anything is allocated.
  for (uint32_t count : {3u, 0x15555556u, 0xFFFFFFFFu}) {
    Frame f = full;
    f.rotation.keyCount = count;
    std::vector<uint8_t> b = TracksBytes(f);
    VxStream* s = MemoryStream(b);
    VxAnimSequenceSource r{};
    EXPECT_EQ(VxBioReadChunk(s, vxANIM_TRACKS_CHUNK_ID, &r, nullptr), 0) << count;
    VxStreamClose(s, nullptr);
  }
  EXPECT_TRUE(Logged("key count"));

  // A value that is not a finite number would pose the frame at NaN: the record is refused.
  // A rate that is never read (a track without two keys, or of no length) stays as it was.
  Frame nanKey = full, infRotation = full, nanDefault = full, nanRate = full;
  nanKey.position.keys[1][1] = NAN;
  infRotation.rotation.keys[0][3] = INFINITY;
  nanDefault.scale.standard[2] = NAN;
  nanRate.position.keysPerMs = NAN;
  Frame idleRate = Moving("idle", 1, 2), lastingRate = Moving("lasting", 1, 2, 0);
  idleRate.position.keys.resize(1);
  idleRate.position.keysPerMs = NAN;
  lastingRate.position.keysPerMs = -INFINITY;
  const struct {
    const char* what;
    const Frame* frame;
    int read;
  } values[] = {{"a position key", &nanKey, 0},        {"a rotation key", &infRotation, 0},
                {"the default scale", &nanDefault, 0}, {"the rate", &nanRate, 0},
                {"the rate of one key", &idleRate, 1}, {"the rate of no length", &lastingRate, 1}};
  for (const auto& v : values) {
    SCOPED_TRACE(v.what);
    plat::LogCaptureBegin();
    std::vector<uint8_t> b = TracksBytes(*v.frame);
    VxStream* s = MemoryStream(b);
    VxAnimSequenceSource r{};
    EXPECT_EQ(VxBioReadChunk(s, vxANIM_TRACKS_CHUNK_ID, &r, nullptr), v.read);
    VxStreamClose(s, nullptr);
    EXPECT_EQ(Logged("value is not a finite number"), v.read == 0);
    VxAnRecordFree(&r);
  }
}

// A set over one sequence of the duration, for the time step.
VxAnimSet* TimedSet(uint32_t duration) {
  VxAnimSet* s = VxAnSetCreate(nullptr);
  auto* t =
      static_cast<VxAnimSequenceTable*>(VX_MEM_ALLOCATE(sizeof(VxAnimSequenceTable), "test tops"));
  std::memset(t, 0, sizeof *t);
  t->refCount = 1;
  t->capacity = t->loaded = 1;
  t->tops[0].duration = duration;
  s->table = t;
  s->sequenceCount = 1;
  s->current = 0;
  return s;
}

TEST_F(Anim, TimeStepHoldsWrapsAndEnds) {
  constexpr uint32_t E = vxANIMSET_END, W = vxANIMSET_WRAPPED, H = vxANIMSET_HELD;
  struct Case {
    bool looping;
    uint32_t duration, elapsed;
    float previous;
    uint32_t ms, flags;
  } cases[] = {
      {false, 1000, 1500, 0.5f, 999, E},  // holds at the end
      {false, 1000, 999, 0.5f, 999, 0},
      {true, 1000, 1003, 0.995f, 3, E | W},  // wrapped
      {true, 1000, 1003, 0.0f, 3, H},        // 3 ms after 0: not far enough to pose
      {true, 1000, 505, 0.5f, 505, H},       // the short hold
      {true, 1000, 520, 0.5f, 520, 0},
      {true, 0, 777, 0.5f, 0, E | W},  // no length: stays at its start
      {false, 0, 777, 0.5f, 0, E},
      {true, 1000, 4000000000u, 0.5f, 0, E | W},
  };
  for (const Case& c : cases) {
    VxAnimSet* s = TimedSet(c.duration);
    s->flags = c.looping ? uint32_t(vxANIMSET_LOOPING) : 0u;
    s->startTime = 100;
    s->seconds = c.previous;
    VxTimerSetTime(100 + c.elapsed);
    VxAnSetStep(s, false);
    std::string what = std::to_string(c.duration) + "/" + std::to_string(c.elapsed);
    EXPECT_EQ(s->ms, c.ms) << what;
    EXPECT_EQ(s->flags & (E | W | H), c.flags) << what;
    float seconds = (c.flags & H) != 0 ? c.previous : float(c.ms) * 0.001f;
    EXPECT_EQ(s->seconds, seconds) << what;
    VxObjectDestroy(&s->header);
  }
}

TEST_F(Anim, TracksSampleInsideTheirKeysAndDefaultOutside) {
  VxVector keys[3] = {{0, 0, 0}, {10, 0, 0}, {20, 0, 0}};
  VxAnimTrack3 t{100, 200, 3, 2.0f / 200, keys, {-1, -1, -1}};
  struct Case {
    uint32_t t;
    float x;
  } cases[] = {{99, -1}, {100, 0}, {150, 5}, {200, 10}, {299, 19.9f}, {300, -1}, {0xFFFFFFFF, -1}};
  for (const Case& c : cases) EXPECT_NEAR(VxAnimSample3(&t, c.t).x, c.x, 1e-3f) << c.t;
  // One key: that key all through the range, the default outside.
  VxAnimTrack3 one{0, 50, 1, 0, keys + 1, {-1, -1, -1}};
  EXPECT_EQ(VxAnimSample3(&one, 0).x, 10.0f);
  EXPECT_EQ(VxAnimSample3(&one, 49).x, 10.0f);
  EXPECT_EQ(VxAnimSample3(&one, 50).x, -1.0f);
  // (keys - 1) x (t - start) passes 32 bits here; the index is computed wide.
  std::vector<VxVector> many(70000);
  for (size_t i = 0; i < many.size(); ++i) many[i] = {float(i), 0, 0};
  VxAnimTrack3 wide{0, 100000, 70000, 69999.0f / 100000, many.data(), {-1, -1, -1}};
  EXPECT_NEAR(VxAnimSample3(&wide, 70000).x, 48999.3f, 0.05f);
  EXPECT_NEAR(VxAnimSample3(&wide, 99999).x, 69998.3f, 0.05f);
  // Rotations interpolate spherically: halfway from none to 90 degrees about z is 45.
  VxQuat q[2] = {{0, 0, 0, 1}, {0, 0, 0.7071068f, 0.7071068f}};
  VxAnimTrackQ r{0, 100, 2, 1.0f / 100, q, {0, 0, 0, 1}};
  VxQuat mid = VxAnimSampleQ(&r, 50);
  EXPECT_NEAR(mid.z, std::sin(vxPI / 8), 1e-4f);
  EXPECT_NEAR(mid.w, std::cos(vxPI / 8), 1e-4f);
  // The default pose: rotation, rows scaled, position.
  VxMatrix m;
  VxVector scale{2, 3, 4}, pos{1, 2, 3};
  VxAnimBuildMatrix(&q[1], &scale, &pos, &m);
  ExpectNear(m.right, {0, -2, 0}, "right");
  ExpectNear(m.up, {3, 0, 0}, "up");
  ExpectNear(m.at, {0, 0, 4}, "at");
  ExpectNear(m.pos, pos, "pos");
}

// "walk": arm moves from x 1 to 11 over a second, leg has a rotation only, records for a
// frame that does not exist and for "Dummy" are dropped; "wave": arm only.
std::vector<std::pair<std::string, std::vector<uint8_t>>> WalkFiles() {
  datakit::AnimFileData walk;
  walk.frames = {Moving("arm", 1, 11), Moving("ghost", 0, 1), Moving("Dummy", 0, 1),
                 Moving("lantern_holder_right", 0, 1)};
  Frame leg;
  leg.name = "leg~2";  // the text before "~" is matched
  leg.rotation.duration = 1000;
  leg.rotation.keys = {{0, 0, 0, 1}, {0, 0, 0.7071068f, 0.7071068f}};
  walk.frames.push_back(leg);
  std::vector<std::pair<std::string, std::vector<uint8_t>>> files;
  files.emplace_back("walk.ab", datakit::AnimFile(walk));
  datakit::AnimFileData wave;
  wave.duration = 500;
  wave.frames = {Moving("arm", 100, 200, 500)};
  files.emplace_back("wave.ab", datakit::AnimFile(wave));
  return files;
}

TEST_F(Anim, LoadPlaysAtOnceAndReloadKeepsDetRoot) {
  for (const auto& [name, bytes] : WalkFiles()) Put(name, bytes);
  Table("anims.csv",
        {{"Anim", "Walk"}, {"SeqCount", "2"}, {"Sequence", "walk"}, {"Sequence", "wave.ab"}});
  VxClump* c =
      MakeClump("body", {"arm", "leg", "tail", "lantern_holder_left", "lantern_holder_right"});
  VxFrame* body = c->root;
  VxVector at{3, 0, 0};
  VxMatrixTranslate(&body->model, &at, vxCOMBINE_REPLACE);
  VxTimerSetTime(5000);
  ASSERT_EQ(VxAnSkelLoadAnimation("walk", c, 1), 1);
  // "DetRoot" above the old root, which hands it its placement.
  VxFrame* det = c->root;
  EXPECT_STREQ(det->name, "DetRoot~body");
  EXPECT_EQ(body->parent, det);
  ExpectNear(det->model.pos, at, "DetRoot keeps the placement");
  ExpectNear(body->model.pos, {0, 0, 0}, "old root reset");
  auto* set = static_cast<VxAnimSet*>(c->animationSet);
  ASSERT_NE(set, nullptr);
  EXPECT_EQ(set->sequenceCount, 2u);
  EXPECT_EQ(set->table->tops[1].duration, 500u);
  VxFrame* arm = VxClumpFindFrame(c, "arm");
  VxFrame* tail = VxClumpFindFrame(c, "tail");
  EXPECT_NE(arm->animSources, nullptr);
  EXPECT_NE(VxClumpFindFrame(c, "leg")->animSources, nullptr);
  EXPECT_EQ(tail->animSources, nullptr);
  EXPECT_EQ(body->animSources, nullptr);
  // Names are matched whole, not on their first 15 characters.
  EXPECT_EQ(VxClumpFindFrame(c, "lantern_holder_left")->animSources, nullptr);
  EXPECT_NE(VxClumpFindFrame(c, "lantern_holder_right")->animSources, nullptr);
  // The first pose is in place before any update.
  ExpectNear(arm->model.pos, {1, 0, 0}, "pose at once");
  // Sets first, then their controllers.
  VxObject* list[8];
  ASSERT_EQ(VxObjectGetUpdateList(0, list, 8), 4u);
  EXPECT_EQ(list[0], &set->header);
  VxTimerSetTime(5500);
  VxObjectUpdateAll();
  ExpectNear(arm->model.pos, {6, 0, 0}, "half way");
  ExpectNear(arm->world.pos, {9, 0, 0}, "under DetRoot");

  // Sequence 1 queued, once: it follows when sequence 0 wraps, and does not loop.
  ASSERT_EQ(VxAnimSetPlay(c, 1, 1, vxANIMPLAY_QUEUE), 1);
  VxTimerSetTime(5900);
  VxObjectUpdateAll();
  EXPECT_EQ(set->current, 0u);
  VxTimerSetTime(6010);
  VxObjectUpdateAll();
  EXPECT_EQ(set->current, 1u);
  EXPECT_EQ(set->flags & vxANIMSET_LOOPING, 0u);
  // The switch itself holds (its time is 0 after 0); the next step poses the new sequence.
  VxTimerSetTime(6030);
  VxObjectUpdateAll();
  ExpectNear(arm->model.pos, {104, 0, 0}, "sequence 1 from its start");

  // Loading again keeps the one "DetRoot".
  ASSERT_EQ(VxAnSkelLoadAnimation("WALK", c, 0), 1);
  EXPECT_EQ(c->root, det);
  EXPECT_EQ(det->firstChild, body);
  EXPECT_EQ(VxObjectGetUpdateList(0, list, 8), 4u);
  EXPECT_FALSE(Logged("Anim:"));
  EXPECT_EQ(VxAnimSetPlay(c, 2, 0, vxANIMPLAY_NOW), 0);

  // A world object lets go of its clump's animation when it goes.
  VxObject* w = VxObjectCreate(VxWorldObjectGetTypeId(), reinterpret_cast<uintptr_t>(c), 0);
  ASSERT_NE(w, nullptr);
  VxObjectDestroy(w);
  EXPECT_EQ(VxClumpGetFirst(), nullptr);
  EXPECT_EQ(VxObjectGetUpdateList(0, list, 8), 0u);
}

TEST_F(Anim, BadTablesAndFilesFailTheLoad) {
  for (const auto& [name, bytes] : WalkFiles()) Put(name, bytes);
  datakit::AnimFileData bad;
  bad.magic = 0x12345678;
  Put("bad.ab", datakit::AnimFile(bad));
  datakit::AnimFileData topless;
  topless.top = false;
  Put("topless.ab", datakit::AnimFile(topless));
  Table("anims.csv", {{"Anim", "broken"},
                      {"SeqCount", "2"},
                      {"Sequence", "walk"},
                      {"Sequence", "bad"},
                      {"Anim", "topless"},
                      {"SeqCount", "1"},
                      {"Sequence", "topless"},
                      {"Anim", "short"},
                      {"SeqCount", "3"},
                      {"Sequence", "walk"},
                      {"Anim", "nocount"},
                      {"Sequence", "walk"},
                      {"Anim", "huge"},
                      {"SeqCount", "100000"},
                      {"Anim", "none"},
                      {"SeqCount", "0"},
                      {"Anim", "missing"},
                      {"SeqCount", "1"},
                      {"Sequence", "nofile"}});
  struct Case {
    const char* name;
    const char* message;
  } cases[] = {
      {"broken", "not an animation file"}, {"topless", "not an animation file"},
      {"short", "lacks \"Sequence\""},     {"nocount", "no \"SeqCount\""},
      {"huge", "sequences refused"},       {"none", "sequences refused"},
      {"missing", "can't find"},           {"absent", "not in the tables"},
  };
  for (const Case& k : cases) {
    VxClump* c = MakeClump("body", {"arm", "leg"});
    EXPECT_EQ(VxAnSkelLoadAnimation(k.name, c, 1), 0) << k.name;
    EXPECT_TRUE(Logged(k.message)) << k.name;
    // What was loaded before the failure stays, and goes with the release.
    auto* set = static_cast<VxAnimSet*>(c->animationSet);
    ASSERT_NE(set, nullptr);
    if (std::string(k.name) == "broken") {
      EXPECT_EQ(set->sequenceCount, 1u);
    }
    VxAnSetClumpRelease(c);
    EXPECT_EQ(c->animationSet, nullptr);
    VxClumpDestroy(&c);
  }
}

TEST_F(Anim, CopiesShareTablesAndReleaseFreesOnce) {
  for (const auto& [name, bytes] : WalkFiles()) Put(name, bytes);
  Table("anims.csv", {{"Anim", "walk"}, {"SeqCount", "1"}, {"Sequence", "walk"}});
  VxClump* c = MakeClump("body", {"arm", "leg"});
  ASSERT_EQ(VxAnSkelLoadAnimation("walk", c, 0), 1);
  VxClump* a = VxClumpCopy(c);
  VxClump* b = VxClumpClone(c);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  auto* set = static_cast<VxAnimSet*>(c->animationSet);
  EXPECT_EQ(set->table->refCount, 3);
  auto* arm = static_cast<VxAnimSourceTable*>(VxClumpFindFrame(c, "arm")->animSources);
  EXPECT_EQ(arm->refCount, 3);
  EXPECT_EQ(VxClumpFindFrame(a, "arm")->animSources, arm);
  EXPECT_EQ(VxClumpFindFrame(a, "arm")->animController, nullptr);
  EXPECT_EQ(static_cast<VxAnimSet*>(a->animationSet)->root, a->root);
  // A copy plays on its own frames.
  VxTimerSetTime(250);
  ASSERT_EQ(VxAnimSetPlay(a, 0, 0, vxANIMPLAY_NOW), 1);
  ExpectNear(VxClumpFindFrame(a, "arm")->model.pos, {1, 0, 0}, "copy posed");
  // A clump with a set cannot be destroyed; released, it can.
  EXPECT_EQ(VxClumpDestroy(&c), 0);
  for (VxClump* k : {c, b, a}) {
    VxAnSetClumpRelease(k);
    EXPECT_EQ(VxClumpDestroy(&k), 1);
  }
}

TEST_F(Anim, BlendedSetsMixSequences) {
  datakit::AnimFileData one, two;
  Frame f = Moving("arm", 1, 1);
  f.rotation.duration = 1000;
  f.rotation.keys = {{0, 0, 0, 1}, {0, 0, 0, 1}};
  f.scale.standard = {1, 1, 1};
  one.frames = {f};
  f = Moving("arm", 3, 3);
  f.rotation.duration = 1000;
  f.rotation.keys = {{0, 0, 0.7071068f, 0.7071068f}, {0, 0, 0.7071068f, 0.7071068f}};
  f.scale.standard = {2, 2, 2};
  two.frames = {f};
  Put("one.ab", datakit::AnimFile(one));
  Put("two.ab", datakit::AnimFile(two));
  Table("anims.csv",
        {{"Anim", "mix"}, {"SeqCount", "2"}, {"Sequence", "one"}, {"Sequence", "two"}});
  VxClump* c = MakeClump("body", {"arm"});
  ASSERT_EQ(VxAnSkelLoadAnimation("mix", c, 0), 1);
  auto* set = static_cast<VxAnimSet*>(c->animationSet);
  set->blendCount = 2;
  set->blend[0] = {0, 0, 1.0f, 0, 100};
  set->blend[1] = {1, 0, 1.0f, 0, 100};
  ASSERT_EQ(VxAnimSetBlend(c, 1), 1);
  VxObjectUpdateAll();
  VxFrame* arm = VxClumpFindFrame(c, "arm");
  // Halfway between the rotations (45 degrees), scales and positions summed.
  float s = 3.0f;
  ExpectNear(arm->model.right, {s * std::cos(vxPI / 4), -s * std::sin(vxPI / 4), 0}, "right");
  ExpectNear(arm->model.pos, {4, 0, 0}, "pos");
  // Unchanged inputs hold the pose.
  VxVector moved{9, 9, 9};
  arm->model.pos = moved;
  VxObjectUpdateAll();
  EXPECT_NE(set->flags & vxANIMSET_HELD, 0u);
  ExpectNear(arm->model.pos, moved, "held");
  // Playing switches blending off.
  ASSERT_EQ(VxAnimSetPlay(c, 0, 0, vxANIMPLAY_NOW), 1);
  EXPECT_EQ(set->flags & vxANIMSET_BLENDED, 0u);
}

}  // namespace
