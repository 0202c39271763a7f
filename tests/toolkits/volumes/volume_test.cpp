// Base, flat spline and sound volumes made by the world loader: the contains test (circle
// reject, the squared radius, edges), the intensity ramp and its user data, the grey list,
// outlines wound the other way, repeated points and degenerate outlines, spline data shared
// by clones, the base type's report, and the sound volume list with its names and search.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "engine/graphics/vxclump.h"
#include "tests/toolkits/volumes/volume_fixture.h"

namespace {

// Creates volumes from small outlines in the x-z plane and checks what they answer to the
// containment, intensity and intensity list messages. Two helpers wrap a message in its request
// and hand back the answer, and tables pair the inputs with the expected results. Where a report
// about an outline is checked, log capture starts before Make, because the report comes while the
// volume is created. Later tests turn to spline data shared between clumps, the chain of types,
// sound names and the list of live sound volumes, which depends on the order of creation and
// destruction.
struct ContainsCase {
  VxVector centre;
  float radius;
  uint32_t result;
  const char* what;
};

// The expected answers fit a square from (0, 0) to (10, 10). The edge test compares distances with
// the radius squared: at (5, 3) with radius 2 the nearest edge is 3 away, inside the plain radius
// but less than 4, so it crosses. With radius 0.5 an edge 0.4 away is beyond 0.25, so the circle
// counts as inside. The circle reject comes first: (-4, -4) is about 12.7 from the centre, more
// than 7.07 + 3, while the edge test alone would see 4 against 9 and call it a crossing.
const ContainsCase kContains[] = {
    {{5, 0, 5}, 1, vxVOLUME_INSIDE, "the middle"},
    {{5, 100, 5}, 1, vxVOLUME_INSIDE, "height does not count"},
    {{0, 0, 5}, 1, vxVOLUME_CROSSING, "centre on an edge line"},
    {{5, 0, 0.5f}, 1, vxVOLUME_CROSSING, "reaching over an edge from inside"},
    {{-0.5f, 0, 5}, 1, vxVOLUME_CROSSING, "reaching over an edge from outside"},
    {{-2, 0, 5}, 1, vxVOLUME_OUTSIDE, "wholly outside one edge"},
    {{5, 0, 3}, 2, vxVOLUME_CROSSING, "radius 2 enters as 4"},
    {{5, 0, 0.4f}, 0.5f, vxVOLUME_INSIDE, "radius 0.5 enters as 0.25"},
    {{-4, 0, -4}, 3, vxVOLUME_OUTSIDE, "circle reject before the edges (which would cross)"},
    {{30, 0, 30}, 1, vxVOLUME_OUTSIDE, "far away"},
};

uint32_t Contains(void* volume, VxVector c, float r) {
  VxBoundingVolume q{};
  q.flags = 3;
  q.centre = c;
  q.radius = r;
  // 77 is none of the expected answers, so a handler that returns without writing a result fails
  // the comparison.
  uint32_t result = 77;
  EXPECT_EQ(VxObjectSend(static_cast<VxObject*>(volume), vxVOLUMEMSG_CONTAINS,
                         reinterpret_cast<uintptr_t>(&q), reinterpret_cast<uintptr_t>(&result)),
            0u);
  return result;
}

// The point travels as three packed floats and the answer comes back through the second parameter.
// Starting from -7, a value no case expects, shows up a message that was never answered.
float Intensity(void* volume, VxVector p) {
  float point[3] = {p.x, p.y, p.z};
  float out = -7;
  EXPECT_EQ(VxObjectSend(static_cast<VxObject*>(volume), vxVOLUMEMSG_INTENSITY,
                         reinterpret_cast<uintptr_t>(point), reinterpret_cast<uintptr_t>(&out)),
            0u);
  return out;
}

class FlatSpline : public Volumes {};

// The three outlines describe one square, so the same containment table must hold for all of them,
// whatever the winding or the repeated points.
TEST_F(FlatSpline, ContainsFollowsTheCircleThenEveryEdge) {
  const struct {
    const char* what;
    datakit::OutlineXZ outline;
    bool asIs;
    bool reported;
  } outlines[] = {
      {"wound as the normals need", kSquare, true, false},
      {"wound the other way: taken reversed", {{0, 0}, {10, 0}, {10, 10}, {0, 10}}, true, true},
      {"repeated points: their edges left out",
       {{0, 0}, {0, 0}, {0, 10}, {10, 10}, {10, 10}, {10, 0}, {0, 0}},
       true,
       false},
  };
  for (const auto& o : outlines) {
    SCOPED_TRACE(o.what);
    // Capture restarts for each outline, so a winding report from an earlier round cannot satisfy
    // or spoil the check below.
    plat::LogCaptureBegin();
    auto* v = Make<SoundVolume>(VxSoundVolumeGetType(), o.outline, {}, o.asIs);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(Logged("wound the other way"), o.reported);
    // The seven-point outline has seven closing edges, three of them between equal points; leaving
    // those out gives the same four as the plain square.
    EXPECT_EQ(v->volume.edgeCount, 4u);
    EXPECT_EQ(v->volume.bounds.flags, vxBOUNDS_BUILT);
    EXPECT_FLOAT_EQ(v->volume.bounds.centre.x, 5.0f);
    EXPECT_FLOAT_EQ(v->volume.bounds.centre.z, 5.0f);
    // The bounding circle reaches from the middle to a corner: sqrt(5 * 5 + 5 * 5).
    EXPECT_FLOAT_EQ(v->volume.bounds.radius, std::sqrt(50.0f));
    for (uint32_t i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(v->volume.centreDistances[i], 5.0f) << i;
    for (const ContainsCase& c : kContains)
      EXPECT_EQ(Contains(v, c.centre, c.radius), c.result) << c.what;
    VxObjectDestroy(&v->volume.base.world.header);
  }
}

// Inside, the nearest edge sets the value: its distance is divided by that edge's distance from
// the centre, and the result runs from max down to min. At (1, 1) in the plain square 1 / 5 of the
// way from 1.0 to 0.5 gives 0.9. For the slanted outline (7, 4) lies 6 / sqrt(136) from the
// slanted edge, a ratio of 0.3, hence 0.85; (5, 3) has a ratio of 1.6 and is held at the min.
// Outside is 1.0 whatever the tuned max.
TEST_F(FlatSpline, IntensityFallsFromTheOutlineToTheCentreDistance) {
  auto* square = Make<SoundVolume>(VxSoundVolumeGetType(), kSquare);
  auto* tuned = Make<SoundVolume>(VxSoundVolumeGetType(), kSquare,
                                  {"Light minintensity =  0.2", "MaxIntensity=0.8"});
  // Its nearest edge (the slanted one) lies 20 / sqrt(136) from the centre (5, 5).
  auto* slanted = Make<SoundVolume>(VxSoundVolumeGetType(), {{0, 0}, {0, 10}, {4, 10}, {10, 0}});
  ASSERT_NE(square, nullptr);
  ASSERT_NE(tuned, nullptr);
  ASSERT_NE(slanted, nullptr);
  EXPECT_FLOAT_EQ(tuned->volume.minIntensity, 0.2f);
  EXPECT_FLOAT_EQ(tuned->volume.maxIntensity, 0.8f);
  const struct {
    void* volume;
    VxVector p;
    float intensity;
    const char* what;
  } cases[] = {
      {square, {-1, 0, 5}, 1.0f, "outside"},
      {square, {0, 0, 5}, 1.0f, "on the outline: the max"},
      {square, {1, 0, 1}, 0.9f, "a fifth of the way"},
      {square, {2.5f, 0, 5}, 0.75f, "halfway"},
      {square, {5, 0, 5}, 0.5f, "at the centre distance: the min"},
      {tuned, {0, 0, 5}, 0.8f, "tuned max"},
      {tuned, {2.5f, 0, 5}, 0.5f, "tuned halfway"},
      {tuned, {5, 0, 5}, 0.2f, "tuned min"},
      {tuned, {11, 0, 5}, 1.0f, "tuned outside"},
      {slanted, {7, 0, 4}, 0.85f, "near the slanted edge"},
      {slanted, {5, 0, 3}, 0.5f, "deeper than its edge's centre distance"},
  };
  for (const auto& c : cases) EXPECT_NEAR(Intensity(c.volume, c.p), c.intensity, 1e-5f) << c.what;
}

// Each limit falls back by itself, so one bad line leaves the other limit as given. Keys match in
// any case, and a number above 1 is accepted, but nan, inf and text that is no number are not. In
// the last row the "=" before MinIntensity does not count, and MaxIntensity reads 0.9 and stops at
// the second "=".
TEST_F(FlatSpline, IntensityUserDataFallsBackToTheDefaults) {
  const struct {
    std::vector<std::string> lines;
    float min, max;
  } cases[] = {
      {{}, 0.5f, 1.0f},
      {{"MinIntensity=0.25", "MAXINTENSITY = 2"}, 0.25f, 2.0f},
      {{"MinIntensity"}, 0.5f, 1.0f},  // no "="
      {{"MinIntensity=dark", "MaxIntensity="}, 0.5f, 1.0f},
      {{"MinIntensity=nan", "MaxIntensity=inf"}, 0.5f, 1.0f},
      {{"x=1 MinIntensity 0.3", "MaxIntensity=0.9=1"}, 0.5f, 0.9f},  // the "=" after the key
  };
  for (const auto& c : cases) {
    auto* v = Make<SoundVolume>(VxSoundVolumeGetType(), kSquare, c.lines);
    ASSERT_NE(v, nullptr);
    // The label checks for an empty list first, since lines[0] on an empty vector is undefined.
    EXPECT_FLOAT_EQ(v->volume.minIntensity, c.min) << (c.lines.empty() ? "none" : c.lines[0]);
    EXPECT_FLOAT_EQ(v->volume.maxIntensity, c.max) << (c.lines.empty() ? "none" : c.lines[0]);
  }
}

TEST_F(FlatSpline, IntensityListGivesGreysAtTheStrideThroughTheMatrix) {
  auto* v = Make<SoundVolume>(VxSoundVolumeGetType(), kSquare);
  auto* bright =
      Make<SoundVolume>(VxSoundVolumeGetType(), kSquare, {"MaxIntensity=3", "MinIntensity=-1"});
  ASSERT_NE(v, nullptr);
  ASSERT_NE(bright, nullptr);
  // Points 16 bytes apart, moved by +100 in x.
  struct Point {
    // The pad is filled with 9, so code that stepped by three floats instead of the given stride
    // would read wrong coordinates and miss the expected greys.
    float x, y, z, pad;
  };
  const Point pts[] = {
      {-101, 0, 5, 9}, {-100, 0, 5, 9}, {-98.75f, 0, 5, 9}, {-97.5f, 0, 5, 9}, {-95, 0, 5, 9}};
  VxMatrix m;
  VxMatrixSetIdentity(&m);
  VxVector shift{100, 0, 0};
  VxMatrixTranslate(&m, &shift, vxCOMBINE_REPLACE);
  uint32_t colours[5] = {};
  // The request holds pointers to the points, the matrix and the colours, so these must stay alive
  // for both sends. The second send overwrites the same colours.
  VxVolumeShadeRequest r{5, &pts[0].x, sizeof(Point), &m, nullptr, 2, colours};
  EXPECT_EQ(Send(v, vxVOLUMEMSG_INTENSITY_LIST, reinterpret_cast<uintptr_t>(&r)), 0u);
  // 1.0, 1.0, 0.875, 0.75, 0.5: 127, 127, 111, 95 and 63.5 to even, 64.
  const uint32_t grey[5] = {127, 127, 111, 95, 64};
  // Multiplying by 0x010101 repeats the grey in the three low bytes and leaves the top byte 0: 127
  // becomes 0x7F7F7F.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(colours[i], grey[i] * 0x010101u) << i;
  // Greys are held to a byte: 3 x 127 and -1 x 127 do not spill into other channels.
  Send(bright, vxVOLUMEMSG_INTENSITY_LIST, reinterpret_cast<uintptr_t>(&r));
  EXPECT_EQ(colours[0], 0x7F7F7Fu);  // outside stays 1.0
  // On the outline the intensity is the max, so 3 * 127 = 381 is held at 255. At the centre -127
  // is held at 0.
  EXPECT_EQ(colours[1], 0xFFFFFFu);
  EXPECT_EQ(colours[4], 0u);
  // NaN makes ordered comparisons false and its conversion to an integer is undefined, so it needs
  // a defined answer of its own, 0.
  EXPECT_EQ(VxVolumeGrey(NAN), 0u);
}

// A bad outline must still give a live volume, with a logged reason and no edges, so that one
// broken object does not stop the load.
TEST_F(FlatSpline, DegenerateOutlinesContainNothingAndTheWorldStillLoads) {
  const struct {
    const char* what;
    datakit::OutlineXZ outline;
    const char* message;
  } cases[] = {
      {"one point four times", {{3, 3}, {3, 3}, {3, 3}, {3, 3}}, "degenerate outline"},
      {"points on a line", {{0, 0}, {5, 0}, {10, 0}, {5, 0}}, "degenerate outline"},
      {"no points", {}, "no spline outline"},
      {"too few for the spline mode", {{0, 0}, {0, 10}, {10, 0}}, "no spline outline"},
      // Without the point's two edges the other three held a strip open beyond it.
      {"a point that is no number",
       {{0, 0}, {0, 10}, {5, NAN}, {10, 10}, {10, 0}},
       "point 2 is not a finite number"},
      {"a point at infinity",
       {{0, 0}, {0, 10}, {INFINITY, 15}, {10, 10}, {10, 0}},
       "point 2 is not a finite number"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    plat::LogCaptureBegin();
    auto* v = Make<SoundVolume>(VxSoundVolumeGetType(), c.outline, {}, true);
    ASSERT_NE(v, nullptr);
    EXPECT_TRUE(Logged(c.message));
    EXPECT_EQ(v->volume.edgeCount, 0u);
    // With no edges, a loop that looks for a failing edge would find none and report inside. The
    // answer must be outside even for a radius of 100.
    EXPECT_EQ(Contains(v, {3, 0, 3}, 100), vxVOLUME_OUTSIDE);
    EXPECT_EQ(Intensity(v, {3, 0, 3}), 1.0f);
  }
  // A triangle with its last point repeated: the box centre lies on the long edge, whose
  // centre distance is 0. Inside it is still inside; the long edge's ramp has no length.
  auto* t =
      Make<SoundVolume>(VxSoundVolumeGetType(), {{0, 0}, {0, 10}, {10, 0}, {10, 0}}, {}, true);
  ASSERT_NE(t, nullptr);
  // The repeated last point would add an edge of no length; three real edges remain.
  EXPECT_EQ(t->volume.edgeCount, 3u);
  EXPECT_EQ(Contains(t, {2, 0, 2}, 1), vxVOLUME_INSIDE);
  // A short side is nearest here, 1 away with a centre distance of 5, so the ramp works as in the
  // square.
  EXPECT_FLOAT_EQ(Intensity(t, {1, 0, 1}), 0.9f);
  EXPECT_FLOAT_EQ(Intensity(t, {5, 0, 5}), 1.0f);  // on the long edge
  // The long edge is nearest, about 1.06 away, but its centre distance is 0, so the value drops
  // straight to the min instead of dividing by zero.
  EXPECT_FLOAT_EQ(Intensity(t, {4, 0, 4.5f}), 0.5f);
  EXPECT_TRUE(std::isfinite(Intensity(t, {4.99f, 0, 4.99f})));
}

// The volume sits at x + 100 and its control points are moved into world space in place. Clones
// share those points, so a second move would put the centre at 205 instead of 105.
TEST_F(FlatSpline, SharedSplineDataIsMovedIntoTheWorldOnce) {
  ASSERT_EQ(Load({datakit::VolumeObject("SoundVolume", {}, datakit::VolumeOutline(kSquare),
                                        {100, 0, 0})}),
            1);
  std::vector<SoundVolume*> all = All<SoundVolume>(VxSoundVolumeGetType());
  ASSERT_EQ(all.size(), 1u);
  VxClump* first = all[0]->volume.base.world.clump;
  // Both clones are taken while the first volume still exists, because it is destroyed before the
  // second one is used.
  VxClump* clones[2] = {VxClumpClone(first), VxClumpClone(first)};
  ASSERT_NE(clones[0], nullptr);
  ASSERT_NE(clones[1], nullptr);
  VxSplineData* data = VxSplineGetData(clones[0]->root);
  ASSERT_EQ(data, VxSplineGetData(first->root));
  // Creates a volume straight from a clump, without the loader; the empty user data leave the
  // limits and the name unset by any line.
  auto make = [](VxClump* clump) {
    VxUserData ud{};
    VxWorldObjectRecord record{clump, &ud};
    return reinterpret_cast<SoundVolume*>(VxObjectCreate(VxSoundVolumeGetType(),
                                                         reinterpret_cast<uintptr_t>(clump),
                                                         reinterpret_cast<uintptr_t>(&record)));
  };
  SoundVolume* copy = make(clones[0]);
  ASSERT_NE(copy, nullptr);
  // The first volume goes before the second clone's is made: the data still count as moved.
  VxObjectDestroy(&all[0]->volume.base.world.header);
  SoundVolume* later = make(clones[1]);
  ASSERT_NE(later, nullptr);
  for (SoundVolume* v : {copy, later}) {
    EXPECT_FLOAT_EQ(v->volume.bounds.centre.x, 105.0f);
    EXPECT_EQ(Contains(v, {105, 0, 5}, 1), vxVOLUME_INSIDE);
  }
  // The corner at 10 moved by 100 once. Three volumes were made from these data, so a repeated
  // move would show here.
  EXPECT_FLOAT_EQ(data->control[2].x, 110.0f);
  // Copied data are data of their own: moved again.
  VxClump* copied = VxClumpCopy(clones[1]);
  ASSERT_NE(copied, nullptr);
  SoundVolume* apart = make(copied);
  ASSERT_NE(apart, nullptr);
  // The copy starts from points already moved, centre 105, and gets its own move of 100.
  EXPECT_FLOAT_EQ(apart->volume.bounds.centre.x, 205.0f);
}

// The base type must log and leave the caller's result untouched, which is why 77 is expected
// back.
TEST_F(FlatSpline, VolumeMessagesReachingTheBaseTypeAreReported) {
  VxObject* base = VxObjectCreate(VxBaseVolumeGetType(), 0, 0);
  ASSERT_NE(base, nullptr);
  for (uint32_t message :
       {vxVOLUMEMSG_CONTAINS, vxVOLUMEMSG_INTENSITY, vxVOLUMEMSG_INTENSITY_LIST}) {
    plat::LogCaptureBegin();
    VxBoundingVolume q{};
    uint32_t result = 77;
    EXPECT_EQ(VxObjectSend(base, message, reinterpret_cast<uintptr_t>(&q),
                           reinterpret_cast<uintptr_t>(&result)),
              0u);
    EXPECT_EQ(result, 77u);
    EXPECT_TRUE(Logged("One of volumes is unable to process volume message")) << message;
  }
  // A flat spline volume answers them itself.
  plat::LogCaptureBegin();
  auto* v = Make<SoundVolume>(VxSoundVolumeGetType(), kSquare);
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(Contains(v, {5, 0, 5}, 1), vxVOLUME_INSIDE);
  EXPECT_FALSE(Logged("unable to process"));
  // The types chain up to the world object.
  EXPECT_TRUE(VxObjectIsOfType(&v->volume.base.world.header, VxFlatSplineVolumeGetType()));
  EXPECT_TRUE(VxObjectIsOfType(&v->volume.base.world.header, VxBaseVolumeGetType()));
  EXPECT_TRUE(VxObjectIsOfType(&v->volume.base.world.header, VxWorldObjectGetTypeId()));
  EXPECT_EQ(VxObjectGetType(VxSoundVolumeGetType())->flags, 0x204u);
  // Opens once.
  uint32_t types = VxObjectGetTypeCount();
  EXPECT_EQ(VxBaseVolumeObjectSystemOpen(), 1);
  EXPECT_EQ(VxFlatSplineVolumeObjectSystemStart(), 1);
  EXPECT_EQ(VxSoundVolumeObjectSystemOpen(), 1);
  // Opening the types again succeeds but must not register them a second time, so the count stays
  // the same.
  EXPECT_EQ(VxObjectGetTypeCount(), types);
}

class Sound : public Volumes {};

// Unlike the intensity keys, this key is case sensitive. It may sit inside a longer word, spaces
// right after the "=" are skipped and trailing ones kept. The first line with the key decides even
// when it has no "=", and an empty value gives an empty string, not null.
TEST_F(Sound, NamesComeFromTheFirstLineHoldingSoundName) {
  const struct {
    std::vector<std::string> lines;
    const char* name;  // null: none
  } cases[] = {
      {{"SoundName=river"}, "river"},
      {{"SoundName =  river"}, "river"},
      {{"soundname=river"}, nullptr},
      {{"AmbientSoundName=sea gulls "}, "sea gulls "},
      {{"Other=1", "SoundName=first", "SoundName=second"}, "first"},
      {{"SoundName", "SoundName=later"}, nullptr},  // the first line has no "="
      {{"SoundName="}, ""},
      {{}, nullptr},
  };
  for (const auto& c : cases) {
    auto* v = Make<SoundVolume>(VxSoundVolumeGetType(), kSquare, c.lines);
    ASSERT_NE(v, nullptr);
    std::string what = c.lines.empty() ? "none" : c.lines.back();
    if (!c.name) {
      EXPECT_EQ(v->soundName, nullptr) << what;
    } else {
      ASSERT_NE(v->soundName, nullptr) << what;
      EXPECT_STREQ(v->soundName, c.name) << what;
    }
  }
}

// The squares overlap from 5 to 10, so (7, 7) lies in both and the newer one, b, wins. The shadow
// volume is made last over the same ground as a, so it would be met first if it were in the list.
TEST_F(Sound, FindAnswersTheNewestVolumeThatHoldsTheQuery) {
  auto* a = Make<SoundVolume>(VxSoundVolumeGetType(), kSquare, {"SoundName=a"});
  auto* b = Make<SoundVolume>(VxSoundVolumeGetType(), {{5, 5}, {5, 15}, {15, 15}, {15, 5}},
                              {"SoundName=b"});
  // A shadow volume is no sound volume.
  auto* shadow = Make<ShadowVolume>(VxShadowVolumeGetType(), kSquare);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  ASSERT_NE(shadow, nullptr);
  auto find = [](float x, float z) {
    VxBoundingVolume q{};
    q.flags = 3;
    q.centre = {x, 0, z};
    q.radius = 1;
    // A non-null start value shows that a miss really writes null; left alone, it would match none
    // of the expected volumes.
    SoundVolume* out = reinterpret_cast<SoundVolume*>(1);
    int answer = VxSoundVolumeFind(&q, &out);
    EXPECT_EQ(answer, out ? 1 : 0);
    return out;
  };
  EXPECT_EQ(find(7, 7), b);
  EXPECT_EQ(find(2, 2), a);
  EXPECT_EQ(find(10.5f, 2), a);  // crossing counts
  EXPECT_EQ(find(50, 50), nullptr);
  // The list runs newest first and stops on any answer but 2.
  std::vector<SoundVolume*> seen;
  // Returning 2 asks for the next volume, so both are visited and the walk itself answers 1.
  EXPECT_EQ(VxSoundVolumeForAll(
                [](SoundVolume* v, void* s, void*) -> uint32_t {
                  static_cast<std::vector<SoundVolume*>*>(s)->push_back(v);
                  return 2;
                },
                &seen, nullptr),
            1);
  EXPECT_EQ(seen, (std::vector<SoundVolume*>{b, a}));
  seen.clear();
  VxSoundVolumeForAll(
      [](SoundVolume* v, void* s, void*) -> uint32_t {
        static_cast<std::vector<SoundVolume*>*>(s)->push_back(v);
        // Any 0 ends the walk after the first volume, so b alone is recorded.
        return 0;
      },
      &seen, nullptr);
  EXPECT_EQ(seen, (std::vector<SoundVolume*>{b}));
  // A destroyed volume leaves the list.
  VxObjectDestroy(&b->volume.base.world.header);
  // The same point that b answered before now falls through to a, which shows b was unlinked and
  // the rest of the list still holds.
  EXPECT_EQ(find(7, 7), a);
  VxObjectDestroy(&a->volume.base.world.header);
  EXPECT_EQ(find(2, 2), nullptr);
  VxBoundingVolume q{};
  // By now both sound volumes are gone; a null output pointer must be accepted and the answer is
  // 0.
  EXPECT_EQ(VxSoundVolumeFind(&q, nullptr), 0);
}

}  // namespace
