/*
 * Tests the raster factory, the rasters it creates and the facade that forwards drawing calls, all
 * through reference-counted interfaces. A factory collects property values one at a time, and its
 * Create checks them as a whole, fills in defaults and returns a raster. The raster then takes a
 * smaller set of properties of its own, such as a palette or a caller's memory. RasterFactory,
 * Raster and Facade are aliases of one fixture, so they share its setup while the tests are
 * reported under separate names. Several tests arm a heap failure and must disarm it before
 * anything else allocates.
 */
#include <vector>

#include "tests/v5image/image_fixture.h"
#include "v5/core/v5idnames.h"

namespace {

using RasterFactory = ImageModule;

// One table row: the properties to set, in order, then what the created raster must report.
struct Description {
  const char* name;
  std::vector<std::pair<uint32_t, uintptr_t>> set;  // factory properties
  uint32_t width, height;
  V5RasterFormat format;
  // Bytes from the start of one row to the start of the next.
  uint32_t pitch;
};

// Without a given pitch, a row is rounded up to whole bytes and then to a multiple of 4. Five
// pixels of 24 bits take 15 bytes and give 16; nine pixels of 4 bits take 5 bytes and give 8.
TEST_F(RasterFactory, DefaultsAndThePitchRule) {
  // A missing side discards the other one too: width 100 alone gives 128 x 128, and a palette of
  // width 16 alone gives 256 x 1. In the rows with bare ids, 2, 3, 4 and 6 carry width, height,
  // format and pitch.
  const Description cases[] = {
      {"fresh factory", {}, 128, 128, V5_RASTER_ARGB32, 512},
      {"palette without size", {{V5_RASTER_PROP_KIND, 4}}, 256, 1, V5_RASTER_ARGB32, 1024},
      {"palette with width only", {{1, 4}, {2, 16}}, 256, 1, V5_RASTER_ARGB32, 1024},
      {"width without height", {{V5_RASTER_PROP_WIDTH, 100}}, 128, 128, V5_RASTER_ARGB32, 512},
      {"24 bits, 1 wide", {{2, 1}, {3, 1}, {4, V5_RASTER_RGB24}}, 1, 1, V5_RASTER_RGB24, 4},
      {"24 bits, 3 wide", {{2, 3}, {3, 2}, {4, V5_RASTER_RGB24}}, 3, 2, V5_RASTER_RGB24, 12},
      {"24 bits, 5 wide", {{2, 5}, {3, 2}, {4, V5_RASTER_RGB24}}, 5, 2, V5_RASTER_RGB24, 16},
      {"16 bits, odd width", {{2, 3}, {3, 1}, {4, V5_RASTER_RGB565}}, 3, 1, V5_RASTER_RGB565, 8},
      {"8 bits, 5 wide", {{2, 5}, {3, 7}, {4, V5_RASTER_INDEXED8}}, 5, 7, V5_RASTER_INDEXED8, 8},
      {"4 bits, 9 wide", {{2, 9}, {3, 1}, {4, 0x104}}, 9, 1, 0x104, 8},
      {"given pitch", {{2, 10}, {3, 2}, {6, 64}}, 10, 2, V5_RASTER_ARGB32, 64},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each row needs a fresh factory, because Create stores the defaults it applied and they would
    // leak into the next row.
    Ref<IVxRasterCreate> factory(NewFactory());
    for (auto [id, value] : c.set) ASSERT_EQ(factory->SetProperty(id, value), 0);
    Ref<IVxRaster> raster;
    ASSERT_EQ(factory->Create(raster.out()), 0);
    EXPECT_EQ(raster->GetWidth(), c.width);
    EXPECT_EQ(raster->GetHeight(), c.height);
    EXPECT_EQ(raster->GetFormat(), c.format);
    uintptr_t value = 0;
    ASSERT_EQ(raster->GetProperty(V5_RASTER_PROP_PITCH, &value), 0);
    EXPECT_EQ(value, c.pitch);
    ASSERT_EQ(raster->GetProperty(V5_RASTER_PROP_KIND2, &value), 0);
    EXPECT_EQ(value, 1u);  // the second kind byte's default
    // The factory now reports the defaults it applied.
    ASSERT_EQ(factory->GetProperty(V5_RASTER_PROP_WIDTH, &value), 0);
    // For "width without height" this reads 128, not the 100 that was set.
    EXPECT_EQ(value, c.width);
    ASSERT_EQ(factory->GetProperty(V5_RASTER_PROP_FORMAT, &value), 0);
    EXPECT_EQ(value, c.format);
  }
}

// Follows one factory through unset, set, cloned, used and reset states; the steps build on each
// other, so their order matters.
TEST_F(RasterFactory, PropertiesResetAndClone) {
  Ref<IVxRasterCreate> factory(NewFactory());
  // The 7 is a marker: the failing getters below must leave the output as it was.
  uintptr_t value = 7;
  // Unset values and unknown ids fail.
  EXPECT_EQ(factory->GetProperty(V5_RASTER_PROP_WIDTH, &value), V5_E_FAIL);
  EXPECT_EQ(factory->GetProperty(V5_RASTER_PROP_MEMORY, &value), V5_E_FAIL);
  // Palette and colour key can be set on a finished raster but not on the factory.
  EXPECT_EQ(factory->SetProperty(V5_RASTER_PROP_PALETTE, 1), V5_E_FAIL);
  EXPECT_EQ(factory->SetProperty(V5_RASTER_PROP_COLOUR_KEY, 1), V5_E_FAIL);
  EXPECT_EQ(value, 7u);
  // Values that do not fit their field are refused, not cut.
  EXPECT_EQ(factory->SetProperty(V5_RASTER_PROP_KIND, 0x104), V5_E_FAIL);
  // Cut to 32 bits this would become 0, and the 0x104 above, cut to a byte, would become 4, a kind
  // the factory accepts. The shift needs a 64-bit uintptr_t.
  EXPECT_EQ(factory->SetProperty(V5_RASTER_PROP_WIDTH, uintptr_t(1) << 32), V5_E_FAIL);

  ASSERT_EQ(factory->SetProperty(V5_RASTER_PROP_WIDTH, 20), 0);
  ASSERT_EQ(factory->SetProperty(V5_RASTER_PROP_HEIGHT, 10), 0);
  ASSERT_EQ(factory->SetProperty(V5_RASTER_PROP_FORMAT, V5_RASTER_RGB565), 0);
  // The clone carries the description set so far, so it can create a 20 pixel wide RGB565 raster
  // without any call of its own.
  Ref<IVxRasterCreate> clone;
  ASSERT_EQ(factory->Clone(clone.out()), 0);
  Ref<IVxRaster> a, b;
  ASSERT_EQ(clone->Create(a.out()), 0);
  EXPECT_EQ(a->GetWidth(), 20u);
  EXPECT_EQ(a->GetFormat(), V5_RASTER_RGB565);

  // A set after Create applies the defaults again at the next Create.
  ASSERT_EQ(factory->Create(b.out()), 0);
  // Height 0 counts as not given. The width of 20 is still set at this point, yet the next Create
  // replaces both sides with 128.
  ASSERT_EQ(factory->SetProperty(V5_RASTER_PROP_HEIGHT, 0), 0);
  ASSERT_EQ(factory->Create(b.out()), 0);
  EXPECT_EQ(b->GetWidth(), 128u);
  EXPECT_EQ(b->GetHeight(), 128u);

  // After Reset the getters fail as on a new factory, and the RGB565 set earlier no longer reaches
  // the next raster.
  ASSERT_EQ(factory->Reset(), 0);
  EXPECT_EQ(factory->GetProperty(V5_RASTER_PROP_FORMAT, &value), V5_E_FAIL);
  EXPECT_EQ(factory->GetProperty(V5_RASTER_PROP_KIND2, &value), V5_E_FAIL);
  ASSERT_EQ(factory->Create(b.out()), 0);
  EXPECT_EQ(b->GetFormat(), V5_RASTER_ARGB32);
}

TEST_F(RasterFactory, OversizedOrIncoherentDescriptionsAreRefusedBeforeAllocating) {
  // The last two formats show that the low byte holds the bits per pixel: 0x00 is none and 0x40 is
  // 64. In the pitch rows, 16 pixels need 64 bytes, one more than 63, and 0x80000000 times 2 rows
  // would wrap to 0 in 32 bits.
  const std::vector<std::pair<uint32_t, uintptr_t>> cases[] = {
      {{V5_RASTER_PROP_WIDTH, V5_RASTER_MAX_SIDE + 1}, {V5_RASTER_PROP_HEIGHT, 1}},
      {{V5_RASTER_PROP_WIDTH, 1}, {V5_RASTER_PROP_HEIGHT, 0xFFFFFFFF}},
      // 32768 x 32768 x 4 bytes: each side within the cap, the whole beyond it; its size
      // would wrap to 0 in 32 bits.
      {{V5_RASTER_PROP_WIDTH, 32768}, {V5_RASTER_PROP_HEIGHT, 32768}},
      {{V5_RASTER_PROP_WIDTH, 16}, {V5_RASTER_PROP_HEIGHT, 16}, {V5_RASTER_PROP_PITCH, 63}},
      {{V5_RASTER_PROP_WIDTH, 4}, {V5_RASTER_PROP_HEIGHT, 2}, {V5_RASTER_PROP_PITCH, 0x80000000}},
      {{V5_RASTER_PROP_FORMAT, 0xC0100}},  // no bits per pixel
      {{V5_RASTER_PROP_FORMAT, 0x40140}},  // 64 bits per pixel
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.front().first << "=" << c.front().second);
    Ref<IVxRasterCreate> factory(NewFactory());
    // The setters accept every one of these values, since each fits its field; the refusal is
    // Create's job.
    for (auto [id, value] : c) ASSERT_EQ(factory->SetProperty(id, value), 0);
    // Counted after the setters, so that just Create's own allocations can change the number.
    size_t before = V5HeapLiveBlocks();
    // The very next heap request would fail: the refusal must come first.
    V5HeapInjectFailure(1);
    // A non-null marker shows that Create clears the output on failure. It is a raw pointer
    // because a Ref would treat the marker as an object to release.
    IVxRaster* raster = reinterpret_cast<IVxRaster*>(1);
    // The code matters: had Create reached the heap, the injected failure would come back as
    // V5_E_OUTOFMEMORY instead.
    EXPECT_EQ(factory->Create(&raster), V5_E_FAIL);
    EXPECT_EQ(raster, nullptr);
    // Disarmed before the next round, whose factory needs the heap.
    V5HeapInjectFailure(0);
    EXPECT_EQ(V5HeapLiveBlocks(), before);
  }
}

TEST_F(RasterFactory, AFailedCreateLeavesNothingAllocated) {
  Ref<IVxRasterCreate> factory(NewFactory());
  ASSERT_EQ(factory->SetProperty(V5_RASTER_PROP_WIDTH, 8), 0);
  size_t before = V5HeapLiveBlocks();
  // Each heap request of Create in turn fails, until Create needs no more than it gets.
  for (uint32_t n = 1;; ++n) {
    SCOPED_TRACE(n);
    // Stops the loop if Create never succeeds.
    ASSERT_LT(n, 20u);
    // Makes the n-th heap request from here fail, so each round lets Create get one step further
    // before it has to undo its work.
    V5HeapInjectFailure(n);
    Ref<IVxRaster> raster;
    V5Result r = factory->Create(raster.out());
    // Disarmed at once, so the checks and their messages can allocate.
    V5HeapInjectFailure(0);
    if (r == 0) {
      ASSERT_TRUE(raster);
      break;
    }
    EXPECT_EQ(r, V5_E_OUTOFMEMORY);
    EXPECT_FALSE(raster);
    // The raster is empty here, so an equal count means that everything allocated before the
    // failing step was freed again.
    EXPECT_EQ(V5HeapLiveBlocks(), before);
  }
}

// Create obtains the facade through the class registry, so a missing registration must fail it
// cleanly.
TEST_F(RasterFactory, WithoutTheFacadeClassNoRasterIsMade) {
  ASSERT_EQ(V5GetCOM()->UnRegister(CLSID_VxStdImageProc), 0);
  Ref<IVxRasterCreate> factory(NewFactory());
  size_t before = V5HeapLiveBlocks();
  Ref<IVxRaster> raster;
  // The test accepts any negative code and does not fix which one.
  EXPECT_LT(factory->Create(raster.out()), 0);
  EXPECT_FALSE(raster);
  EXPECT_EQ(V5HeapLiveBlocks(), before);
  // Puts the class back. The checks since the removal are EXPECTs, so a failed one still lets the
  // test get here.
  ASSERT_EQ(V5RegisterImageProcess(V5GetCOM()), 0);
}

TEST_F(RasterFactory, ComponentConventions) {
  // The two arrays run in parallel: entry i of the second is the interface asked of entry i of the
  // first. The loop's count of 4 must follow their length.
  const V5GUID* classes[] = {&CLSID_VxRasterCreate, &CLSID_VxBlitter, &CLSID_VxImageProcessor,
                             &CLSID_VxStdImageProc};
  const V5GUID* iids[] = {&IID_IVxRasterCreate, &IID_IVxBlitter, &IID_IVxImageProcessor,
                          &IID_IVxImageProc};
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    Ref<IUnknown> object;
    ASSERT_EQ(V5CreateInstance(*classes[i], nullptr, 0, *iids[i], object.vout()), 0);
    Ref<IUnknown> again;
    EXPECT_EQ(object->QueryInterface(IID_IUnknown, again.vout()), 0);
    // COM identity: asking for IUnknown must lead back to the same object. Comparing with the
    // first pointer also requires that the class's own interface starts at that address.
    EXPECT_EQ(again.get(), object.get());
    // None of these classes is a raster, and a refused query must null the output, not leave the
    // marker 1 in it.
    void* other = reinterpret_cast<void*>(1);
    EXPECT_EQ(object->QueryInterface(IID_IVxRaster, &other), V5_E_NOINTERFACE);
    EXPECT_EQ(other, nullptr);
    // No aggregation: an outer object is refused.
    Ref<IUnknown> inner;
    EXPECT_EQ(V5CreateInstance(*classes[i], object.get(), 0, *iids[i], inner.vout()),
              V5_E_NOAGGREGATION);
    EXPECT_FALSE(inner);
  }
}

TEST(ImageIds, MatchTheIdentifierNameTable) {
  const std::pair<const V5GUID*, const char*> ids[] = {
      {&CLSID_VxRasterCreate, "CLSID_VxRasterCreate"},
      {&CLSID_VxBlitter, "CLSID_VxBlitter"},
      {&CLSID_VxImageProcessor, "CLSID_VxImageProcessor"},
      {&CLSID_VxStdImageProc, "CLSID_VxStdImageProc"},
      {&CLSID_VxRasterReadWrite, "CLSID_VxRasterReadWrite"},
      {&IID_IVxRasterCreate, "IID_IVxRasterCreate"},
      {&IID_IVxRaster, "IID_IVxRaster"},
      {&IID_IVxBlitter, "IID_IVxBlitter"},
      {&IID_IVxImageProcessor, "IID_IVxImageProcessor"},
      {&IID_IVxImageProc, "IID_IVxImageProc"},
      {&IID_IVxRasterReadWrite, "IID_IVxRasterReadWrite"},
  };
  for (auto [id, name] : ids) {
    // Looks up each id by value in the name table, so a digit that differs between the two gives
    // null or another name.
    const char* found = V5IdNameGetName(*id);
    ASSERT_NE(found, nullptr) << name;
    EXPECT_STREQ(found, name);
  }
}

using Raster = ImageModule;

TEST_F(Raster, PaletteProperty) {
  Ref<IVxRaster> image(NewRaster(4, 4, V5_RASTER_INDEXED8));
  // A palette must be of kind 4 and one row high. This one has the width and height but the wrong
  // kind, and the next has the kind but two rows.
  Ref<IVxRaster> plain(NewRaster(256, 1, V5_RASTER_ARGB32, 0));
  Ref<IVxRaster> tall(NewRaster(16, 2, V5_RASTER_ARGB32, 4));
  Ref<IVxRaster> palette(NewRaster(256, 1, V5_RASTER_ARGB32, 4));
  // Property values are integers, so a raster pointer has to be cast to travel as one.
  auto as = [](IVxRaster* r) { return reinterpret_cast<uintptr_t>(r); };

  EXPECT_EQ(image->SetProperty(V5_RASTER_PROP_PALETTE, 0), V5_E_FAIL);  // none to drop
  EXPECT_EQ(image->SetProperty(V5_RASTER_PROP_PALETTE, as(plain.get())), V5_E_FAIL);
  EXPECT_EQ(image->SetProperty(V5_RASTER_PROP_PALETTE, as(tall.get())), V5_E_FAIL);
  uintptr_t value = 1;
  ASSERT_EQ(image->GetProperty(V5_RASTER_PROP_PALETTE, &value), 0);
  EXPECT_EQ(value, 0u);

  ASSERT_EQ(image->SetProperty(V5_RASTER_PROP_PALETTE, as(palette.get())), 0);
  ASSERT_EQ(image->GetProperty(V5_RASTER_PROP_PALETTE, &value), 0);
  EXPECT_EQ(value, as(palette.get()));
  // Held once by the image; the getter added nothing.
  EXPECT_EQ(palette->AddRef(), 3u);
  palette->Release();

  // A palette raster cannot become its own palette, nor close a ring of palettes: either
  // would keep the rasters alive for ever.
  EXPECT_EQ(palette->SetProperty(V5_RASTER_PROP_PALETTE, as(palette.get())), V5_E_FAIL);
  Ref<IVxRaster> second(NewRaster(16, 1, V5_RASTER_ARGB32, 4));
  ASSERT_EQ(second->SetProperty(V5_RASTER_PROP_PALETTE, as(palette.get())), 0);
  EXPECT_EQ(palette->SetProperty(V5_RASTER_PROP_PALETTE, as(second.get())), V5_E_FAIL);
  // Detached so that second gives up its reference to palette; otherwise the count at the end
  // would be 3.
  ASSERT_EQ(second->SetProperty(V5_RASTER_PROP_PALETTE, 0), 0);

  // Dropping succeeds now that there is a palette, and the image's reference goes with it: the
  // local Ref plus this AddRef make 2.
  ASSERT_EQ(image->SetProperty(V5_RASTER_PROP_PALETTE, 0), 0);
  EXPECT_EQ(palette->AddRef(), 2u);
  palette->Release();
}

TEST_F(Raster, PitchExternalMemoryColourKeyAndLock) {
  Ref<IVxRaster> raster(NewRaster(16, 4, V5_RASTER_ARGB32));
  uint8_t *first = nullptr, *second = nullptr;
  uint32_t pitch = 0;
  ASSERT_EQ(raster->Lock(V5_RASTER_LOCK_READ, &first, &pitch), 0);
  // A second lock is granted while the first is held and gives the same address.
  ASSERT_EQ(raster->Lock(V5_RASTER_LOCK_WRITE, &second, &pitch), 0);
  EXPECT_EQ(first, second);
  EXPECT_EQ(pitch, 64u);
  EXPECT_EQ(raster->Unlock(), 0);

  // Its own memory keeps its pitch.
  EXPECT_EQ(raster->SetProperty(V5_RASTER_PROP_PITCH, 128), V5_E_FAIL);
  // Sized for the pitch of 128 set below, not for the raster's present 64. The vector is destroyed
  // before the raster, which must therefore not touch this memory when it is released.
  std::vector<uint8_t> external(128 * 4);
  EXPECT_EQ(raster->SetProperty(V5_RASTER_PROP_MEMORY, 0), V5_E_FAIL);
  // The memory has to be replaced before the pitch, since a pitch change is accepted just for
  // external memory.
  ASSERT_EQ(raster->SetProperty(V5_RASTER_PROP_MEMORY, uintptr_t(external.data())), 0);
  EXPECT_EQ(raster->SetProperty(V5_RASTER_PROP_PITCH, 63), V5_E_FAIL);  // shorter than a row
  ASSERT_EQ(raster->SetProperty(V5_RASTER_PROP_PITCH, 128), 0);
  ASSERT_EQ(raster->Lock(V5_RASTER_LOCK_ANY, &first, &pitch), 0);
  EXPECT_EQ(first, external.data());
  EXPECT_EQ(pitch, 128u);
  uintptr_t value = 0;
  ASSERT_EQ(raster->GetProperty(V5_RASTER_PROP_MEMORY, &value), 0);
  EXPECT_EQ(value, uintptr_t(external.data()));

  value = 99;
  // Without a colour key the getter returns 1, which is not a failure code, and leaves the output
  // alone.
  EXPECT_EQ(raster->GetProperty(V5_RASTER_PROP_COLOUR_KEY, &value), 1);
  EXPECT_EQ(value, 99u);
  ASSERT_EQ(raster->SetProperty(V5_RASTER_PROP_COLOUR_KEY, 0x00FF00FF), 0);
  ASSERT_EQ(raster->GetProperty(V5_RASTER_PROP_COLOUR_KEY, &value), 0);
  EXPECT_EQ(value, 0x00FF00FFu);
  EXPECT_EQ(raster->SetProperty(V5_RASTER_PROP_WIDTH, 8), V5_E_FAIL);
  EXPECT_EQ(raster->GetProperty(7, &value), V5_E_FAIL);
}

TEST_F(Raster, FactoryWithExternalMemory) {
  // Eight pixels are two rows of 16 bytes, one pixel more per row than the raster's width of 3,
  // which leaves padding to check.
  std::vector<uint32_t> pixels(8, 0x11223344);
  Ref<IVxRasterCreate> factory(NewFactory());
  ASSERT_EQ(factory->SetProperty(V5_RASTER_PROP_WIDTH, 3), 0);
  ASSERT_EQ(factory->SetProperty(V5_RASTER_PROP_HEIGHT, 2), 0);
  ASSERT_EQ(factory->SetProperty(V5_RASTER_PROP_MEMORY, uintptr_t(pixels.data())), 0);
  Ref<IVxRaster> raster;
  ASSERT_EQ(factory->Create(raster.out()), 0);
  EXPECT_EQ(At(raster.get(), 0, 0), reinterpret_cast<uint8_t*>(pixels.data()));
  EXPECT_EQ(raster->SetProperty(V5_RASTER_PROP_PITCH, 16), 0);
  // Its Fill reaches the caller's memory; the release leaves the memory to its owner.
  uint32_t colour = 0xFF0000FF;
  ASSERT_EQ(raster->Fill(nullptr, &colour), 0);
  EXPECT_EQ(pixels[0], 0xFF0000FFu);
  EXPECT_EQ(pixels[3], 0x11223344u);  // beyond the 12 bytes of a row
  // The second row starts at byte 16, which is pixel 4; with the default pitch of 12 it would
  // start at pixel 3.
  EXPECT_EQ(pixels[4], 0xFF0000FFu);
}

TEST_F(Raster, FillAndBlitGoThroughTheFacade) {
  Ref<IVxRaster> destination(NewRaster(4, 4, V5_RASTER_ARGB32));
  Ref<IVxRaster> source(NewRaster(2, 2, V5_RASTER_ARGB32));
  uint32_t black = 0xFF000000, white = 0xFFFFFFFF;
  ASSERT_EQ(destination->Fill(nullptr, &black), 0);
  ASSERT_EQ(source->Fill(nullptr, &white), 0);
  // Covers columns and rows 1 and 2, so (2, 2) turns white and (3, 3) stays black.
  V5RasterRect at{1, 1, 2, 2};
  ASSERT_EQ(destination->Blit(&at, source.get(), nullptr), 0);
  EXPECT_EQ(Get32(destination.get(), 0, 0), black);
  EXPECT_EQ(Get32(destination.get(), 1, 1), white);
  EXPECT_EQ(Get32(destination.get(), 2, 2), white);
  EXPECT_EQ(Get32(destination.get(), 3, 3), black);
  // The facade flattens the blitter's codes.
  Ref<IVxRaster> indexed(NewRaster(4, 4, V5_RASTER_INDEXED8));
  EXPECT_EQ(indexed->Fill(nullptr, &white), V5_E_FAIL);
}

using Facade = ImageModule;

TEST_F(Facade, ForwardsAndFlattensResults) {
  Ref<IVxImageProc> facade;
  ASSERT_EQ(V5CreateInstance(CLSID_VxStdImageProc, nullptr, 0, IID_IVxImageProc, facade.vout()), 0);
  // The heights differ by one row, which is enough for the blitter to refuse the conversion.
  Ref<IVxRaster> a(NewRaster(100, 50, V5_RASTER_ARGB32)), b(NewRaster(100, 51, V5_RASTER_RGB565));
  EXPECT_EQ(blitter->Convert(b.get(), a.get()), V5_E_BLIT_SIZE);
  EXPECT_EQ(facade->Convert(b.get(), a.get()), V5_E_FAIL);

  // Each call makes a separate factory, so a width set on the first stays unset on the second.
  Ref<IVxRasterCreate> f1, f2;
  ASSERT_EQ(facade->CreateRasterFactory(f1.out()), 0);
  ASSERT_EQ(facade->CreateRasterFactory(f2.out()), 0);
  EXPECT_NE(f1.get(), f2.get());
  ASSERT_EQ(f1->SetProperty(V5_RASTER_PROP_WIDTH, 5), 0);
  uintptr_t value = 0;
  EXPECT_EQ(f2->GetProperty(V5_RASTER_PROP_WIDTH, &value), V5_E_FAIL);

  // No by-name reader in this registry: its creation failure comes back unchanged.
  void* reader = nullptr;
  // Takes the registry's own error code as the expected value. The facade must pass it through,
  // while it turns the blitter's codes into V5_E_FAIL.
  V5Result missing =
      V5CreateInstance(CLSID_VxRasterReadWrite, nullptr, 0, IID_IVxRasterReadWrite, &reader);
  ASSERT_LT(missing, 0);
  Ref<IVxRaster> read;
  EXPECT_EQ(facade->Read(nullptr, "a.png", f1.get(), read.out()), missing);
  EXPECT_EQ(facade->Write(nullptr, "a.png", a.get()), missing);

  uint32_t colour = 0xFFFFFFFF, pixel = 0;
  // White sets all 5 + 6 + 5 bits, giving 0xFFFF; an indexed format has no such direct encoding
  // and is refused.
  ASSERT_EQ(facade->ConvertColour(&colour, V5_RASTER_RGB565, &pixel), 0);
  EXPECT_EQ(pixel, 0xFFFFu);
  EXPECT_EQ(facade->ConvertColour(&colour, V5_RASTER_INDEXED8, &pixel), V5_E_FAIL);
}

}  // namespace
