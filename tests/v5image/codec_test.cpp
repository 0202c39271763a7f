// The JPEG and PNG codecs over files written by libjpeg and libpng themselves and by a common
// image tool, the by-name reader and writer over a temporary folder, and the facade's
// by-name slots.
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include "platform/log.h"
#include "tests/v5image/codec_fixture.h"
#include "v5/core/v5idnames.h"

namespace {

// Red, green, blue of a pixel of a 24- or 32-bit raster.
struct Rgb {
  // Channel values from 0 to 255, red first whatever order the raster keeps in memory, so pictures
  // of different formats can be compared directly.
  int r, g, b;
};
// Handles 24-bit, 32-bit and indexed rasters. Anything that is neither RGB24 nor INDEXED8 is read
// as blue, green, red bytes, so a 16-bit raster must not be passed here; the tests use Get16 for
// that.
Rgb PixelRgb(IVxRaster* raster, uint32_t x, uint32_t y) {
  const uint8_t* p = At(raster, x, y);
  if (raster->GetFormat() == V5_RASTER_RGB24) return {p[0], p[1], p[2]};
  if (raster->GetFormat() == V5_RASTER_INDEXED8) {
    uintptr_t palette = 0;
    raster->GetProperty(V5_RASTER_PROP_PALETTE, &palette);
    // The index byte is read through the old p before p is replaced. The palette is itself a
    // raster one row high, so the index serves as x and y is 0. The entry found is in 32-bit order
    // and is returned by the last line.
    p = At(reinterpret_cast<IVxRaster*>(palette), *p, 0);
  }
  return {p[2], p[1], p[0]};
}
// Gives the largest difference of a single channel, not a sum: {255, 128, 64} against {253, 129,
// 64} is 2. A tolerance in the tests is thus a bound on each channel by itself.
int Distance(Rgb a, Rgb b) {
  return std::max({std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b)});
}

// Returns a raw pointer that the callers put straight into a Ref. The check is an EXPECT since
// gtest's ASSERT macros return without a value and cannot stand in a function that returns one; on
// failure the test is marked and goes on.
IVxRaster* NewRaster(uint32_t width, uint32_t height, V5RasterFormat format) {
  IVxRaster* raster = nullptr;
  EXPECT_EQ(V5RasterNew(width, height, format, &raster), 0);
  return raster;
}

// A raster of the smooth picture in either pixel order (alpha 0x80 where there is one).
IVxRaster* SmoothRaster(uint32_t width, uint32_t height, V5RasterFormat format) {
  // The caller takes the raster in a Ref. Only V5_RASTER_RGB24 has three bytes per pixel here; any
  // other format is filled as four, so pass 24- or 32-bit formats only.
  IVxRaster* raster = NewRaster(width, height, format);
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x) {
      uint8_t* p = At(raster, x, y);
      // At 16 x 6 the largest value is 40 + 15 * 6 + 5 * 3 + 2 * 50 = 245, so nothing wraps and
      // the picture stays smooth. At 24 x 20 the sum reaches 335 and wraps in the byte, which the
      // memory tests can bear as they do not compare pixels.
      uint8_t r = Smooth(x, y, 0), g = Smooth(x, y, 1), b = Smooth(x, y, 2);
      if (format == V5_RASTER_RGB24) {
        p[0] = r, p[1] = g, p[2] = b;
      } else {
        // Blue comes first in memory, which on a little-endian machine makes the u32 alpha, red,
        // green, blue from the top byte down.
        p[0] = b, p[1] = g, p[2] = r, p[3] = 0x80;
      }
    }
  return raster;
}

// A repeatable pattern with sharp jumps between neighbours, which compresses badly and so gives
// large files. Only the low byte counts: (1, 0, 0) gives 7919 & 255 = 239, and channel 1 there
// gives 239 ^ 13 = 226.
uint8_t Noise(uint32_t x, uint32_t y, uint32_t c) {
  return uint8_t((x * 7919u) ^ (y * 104729u) ^ (c * 13u) ^ (x * y));
}

// Returns the offset of the 0xFF byte, so callers add 2 to get past the marker. It looks at raw
// bytes and does not step over segments by their length; the first match wins. Writing the bound
// as i + 1 < size keeps it right for an empty buffer, where size - 1 would wrap.
size_t FindMarker(const Bytes& b, uint8_t marker) {
  for (size_t i = 0; i + 1 < b.size(); ++i)
    if (b[i] == 0xFF && b[i + 1] == marker) return i;
  return std::string::npos;
}

// ---- the units -----------------------------------------------------------------------

TEST(CodecIds, MatchTheIdentifierNameTable) {
  // The lookup goes from the identifier's value to its name, so a wrong byte in one of these
  // constants shows as null or as another name.
  const std::pair<const V5GUID*, const char*> ids[] = {
      {&CLSID_VxRasterRWJpeg, "CLSID_VxRasterRWJpeg"},
      {&CLSID_VxRasterRWPng, "CLSID_VxRasterRWPng"},
      {&CATID_VxRasterRW, "CATID_VxRasterRW"},
      {&IID_IVxRasterRW, "IID_IVxRasterRW"},
  };
  for (auto [id, name] : ids) {
    const char* found = V5IdNameGetName(*id);
    ASSERT_NE(found, nullptr) << name;
    EXPECT_STREQ(found, name);
  }
}

TEST_F(CodecModule, ClassEntriesAndComponentConventions) {
  struct {
    const V5GUID* cls;
    const V5GUID* iid;
    const char* name;
    const char* version;
    bool codec;
  } units[] = {
      {&CLSID_VxRasterRWJpeg, &IID_IVxRasterRW, "Vexa - Standard Raster RWJpeg", ".1", true},
      {&CLSID_VxRasterRWPng, &IID_IVxRasterRW, "Vexa - standard RasterRWPng", ".1", true},
      {&CLSID_VxRasterReadWrite, &IID_IVxRasterReadWrite, "RasterReadWrite", ".5.1", false},
  };
  for (auto& u : units) {
    SCOPED_TRACE(u.name);
    char text[V5_CLASS_TEXT_SIZE];
    ASSERT_EQ(V5GetCOM()->GetFriendlyName(*u.cls, text, sizeof text), 0);
    EXPECT_STREQ(text, u.name);
    ASSERT_EQ(V5GetCOM()->GetVersion(*u.cls, text, sizeof text), 0);
    EXPECT_STREQ(text, u.version);
    // The codecs, and only they, are in the codec category.
    bool listed = false;
    // The null GUID asks for the first class of the category. Each call then puts the next class
    // into cls, and a negative result ends the walk, so cls has to start at null for each unit.
    V5GUID cls = V5_GUID_NULL;
    while (V5NextClassOfCategory(CATID_VxRasterRW, &cls) >= 0) listed |= cls == *u.cls;
    EXPECT_EQ(listed, u.codec);

    Ref<IUnknown> object;
    ASSERT_EQ(V5CreateInstance(*u.cls, nullptr, 0, *u.iid, object.vout()), 0);
    Ref<IUnknown> again;
    // COM identity: asking an object for IUnknown has to give one fixed pointer, which is how two
    // interfaces are known to belong to one object. Here it is the pointer that creation returned.
    EXPECT_EQ(object->QueryInterface(IID_IUnknown, again.vout()), 0);
    EXPECT_EQ(again.get(), object.get());
    // Starts as a non-null value so that the check below proves the failed query stored null and
    // did not just leave the variable alone.
    void* other = reinterpret_cast<void*>(1);
    EXPECT_EQ(object->QueryInterface(IID_IVxRaster, &other), V5_E_NOINTERFACE);
    EXPECT_EQ(other, nullptr);
    Ref<IUnknown> inner;
    // A non-null outer object asks for aggregation, which these classes refuse. The out pointer
    // has to stay empty as well.
    EXPECT_EQ(V5CreateInstance(*u.cls, object.get(), 0, *u.iid, inner.vout()), V5_E_NOAGGREGATION);
    EXPECT_FALSE(inner);
  }
}

// ---- JPEG ----------------------------------------------------------------------------

TEST_F(CodecModule, JpegGreyGivesEqualChannelsAndQueryInfoRewinds) {
  // The ramp peaks at 30 + 8 * 20 + 4 * 10 = 230, so it fits in a byte without a wrap, which would
  // make an edge that JPEG codes badly.
  Bytes file = JpegFile(
      9, 5, 1, [](uint32_t x, uint32_t y, uint32_t) { return uint8_t(30 + x * 20 + y * 10); });
  Ref<IVxStream> s(Stream(file));
  // position starts at 1 so that reading 0 later shows that Seek stored a value.
  uint32_t w = 0, h = 0, position = 1;
  V5RasterFormat f = 0;
  ASSERT_EQ(jpeg->QueryInfo(s.get(), &w, &h, &f), 0);
  EXPECT_EQ(w, 9u);
  EXPECT_EQ(h, 5u);
  EXPECT_EQ(f, V5_RASTER_RGB24);
  // A move of 0 from the current place changes nothing and just reports the position. QueryInfo
  // must have gone back to the start, since the Read below uses the same stream with no rewind
  // between them.
  s->Seek(0, V5_SEEK_CUR, &position);
  EXPECT_EQ(position, 0u);

  Ref<IVxRaster> r;
  ASSERT_EQ(jpeg->Read(s.get(), factory.get(), r.out()), 0);
  ASSERT_EQ(r->GetFormat(), V5_RASTER_RGB24);
  ASSERT_EQ(r->GetWidth(), 9u);
  ASSERT_EQ(r->GetHeight(), 5u);
  for (uint32_t y = 0; y < 5; ++y)
    for (uint32_t x = 0; x < 9; ++x) {
      const uint8_t* p = At(r.get(), x, y);
      EXPECT_EQ(p[0], p[1]);
      EXPECT_EQ(p[1], p[2]);
      EXPECT_NEAR(p[0], 30 + x * 20 + y * 10, 6) << x << "," << y;
    }
}

TEST_F(CodecModule, JpegRoundTripsBothPixelOrders) {
  // The best quality keeps the loss small enough for the bound of 4 below. The setting stays on
  // this codec object for the rest of the test; SetUp makes a new codec for the next one.
  ASSERT_EQ(jpeg->SetProperty(V5_JPEG_PROP_QUALITY, 100), 0);
  for (V5RasterFormat format : {V5_RASTER_ARGB32, V5_RASTER_RGB24}) {
    SCOPED_TRACE(format);
    Ref<IVxRaster> source(SmoothRaster(16, 6, format));
    Bytes file = Encode(jpeg.get(), source.get());
    Ref<IVxRaster> back;
    ASSERT_EQ(Decode(jpeg.get(), file, &back), 0);
    // The decoded format is RGB24 for both sources, so an ARGB32 source comes back in another
    // pixel order. PixelRgb evens that out for the comparison.
    ASSERT_EQ(back->GetFormat(), V5_RASTER_RGB24);
    for (uint32_t y = 0; y < 6; ++y)
      for (uint32_t x = 0; x < 16; ++x)
        EXPECT_LE(Distance(PixelRgb(back.get(), x, y), PixelRgb(source.get(), x, y)), 4);
  }
  // The u32 0x80FF8040 is red 0xFF, green 0x80, blue 0x40; its alpha is dropped.
  Ref<IVxRaster> flat(NewRaster(8, 8, V5_RASTER_ARGB32));
  Fill32(flat.get(), 0x80FF8040);
  Ref<IVxRaster> back;
  ASSERT_EQ(Decode(jpeg.get(), Encode(jpeg.get(), flat.get()), &back), 0);
  // A single flat colour has no detail for the coder to lose, so the bound is tighter than for the
  // smooth picture. Red and blue are far apart, so swapped channels would fail by a wide margin.
  EXPECT_LE(Distance(PixelRgb(back.get(), 3, 3), {0xFF, 0x80, 0x40}), 2);
}

TEST_F(CodecModule, JpegTruncatedReadsAsFarAsItGoesEmptyFails) {
  Bytes file = JpegFile(16, 64, 3, Smooth, 90);
  Ref<IVxRaster> full;
  ASSERT_EQ(Decode(jpeg.get(), file, &full), 0);

  // Without its end-of-image marker the picture is whole.
  Ref<IVxRaster> noEnd;
  // The end-of-image marker is the last two bytes, FF D9. Cutting just these leaves the scan data
  // whole, hence the exact comparison below instead of a tolerance.
  ASSERT_EQ(Decode(jpeg.get(), Cut(file, file.size() - 2), &noEnd), 0);
  for (uint32_t y = 0; y < 64; ++y)
    EXPECT_EQ(Distance(PixelRgb(noEnd.get(), 5, y), PixelRgb(full.get(), 5, y)), 0);

  // Cut in the scan: the rows before the cut come out as they were.
  size_t scan = FindMarker(file, 0xDA);
  ASSERT_NE(scan, std::string::npos);
  Ref<IVxRaster> part;
  // Keeps the headers and six tenths of what follows the marker: of 1000 bytes, 600 stay.
  // Multiplying before dividing keeps the integer division from giving 0.
  ASSERT_EQ(Decode(jpeg.get(), Cut(file, scan + (file.size() - scan) * 6 / 10), &part), 0);
  // The raster has its full height even though the data ran out; rows after the cut are present
  // but not checked.
  EXPECT_EQ(part->GetHeight(), 64u);
  // Only the first 16 of 64 rows are compared. They lie well before the cut, so they must match
  // exactly.
  for (uint32_t y = 0; y < 16; ++y)
    for (uint32_t x = 0; x < 16; ++x)
      EXPECT_EQ(Distance(PixelRgb(part.get(), x, y), PixelRgb(full.get(), x, y)), 0);

  // In turn: nothing, half of the first marker, the first marker alone, and the tables and frame
  // header with no scan. With no scan to decode there is no picture to give, so unlike the cuts
  // above these are failures and leave no raster.
  for (size_t n : {size_t(0), size_t(1), size_t(2), scan}) {
    SCOPED_TRACE(n);
    Ref<IVxRaster> none;
    EXPECT_EQ(Decode(jpeg.get(), Cut(file, n), &none), V5_E_FAIL);
    EXPECT_FALSE(none);
  }
  Ref<IVxStream> empty(Stream({}));
  EXPECT_EQ(jpeg->QueryInfo(empty.get(), nullptr, nullptr, nullptr), V5_E_FAIL);
}

// What libjpeg and libpng have to say goes to the module's log, and a JPEG whose rows cannot
// be decoded is a bad file (V5_E_FAIL), not a lack of memory.
TEST_F(CodecModule, CodecMessagesReachTheLogAndBadRowsFail) {
  // Captured lines build up until LogCaptureEnd. Each check below looks for a text of its own, so
  // a line from an earlier step cannot satisfy a later one.
  plat::LogCaptureBegin();
  // Matches a part of a line, so whatever else the log puts around the text does not matter.
  auto logged = [](const char* text) {
    for (const std::string& line : plat::LogCaptured())
      if (line.find(text) != std::string::npos) return true;
    return false;
  };

  // The first component names a quantization table the file never defines: the header
  // reads, the error comes when the rows start.
  Bytes file = JpegFile(16, 16, 3, Smooth, 90);
  size_t frame = FindMarker(file, 0xC0);
  ASSERT_NE(frame, std::string::npos);
  // Steps from the marker over the marker (2), segment length (2), precision (1), height (2),
  // width (2), component count (1), and the first component's id and sampling byte (2). That is 12
  // bytes, which lands on its quantization table number.
  file[frame + 2 + 2 + 1 + 2 + 2 + 1 + 2] = 3;
  Ref<IVxStream> s(Stream(file));
  uint32_t w = 0, h = 0;
  // The null format pointer shows that a value the caller does not want may be left out. Reading
  // the header succeeds because the missing table is looked for only when decoding starts.
  EXPECT_EQ(jpeg->QueryInfo(s.get(), &w, &h, nullptr), 0);
  EXPECT_EQ(w, 16u);
  Ref<IVxRaster> none;
  EXPECT_EQ(jpeg->Read(s.get(), factory.get(), none.out()), V5_E_FAIL);
  EXPECT_FALSE(none);
  EXPECT_TRUE(logged("Vexa 5: JPEG codec: Quantization table 0x03 was not defined"));

  // A warning is logged too, and the read goes on.
  Bytes whole = JpegFile(16, 64, 3, Smooth, 90);
  size_t scan = FindMarker(whole, 0xDA);
  Ref<IVxRaster> part;
  EXPECT_EQ(Decode(jpeg.get(), Cut(whole, scan + (whole.size() - scan) / 2), &part), 0);
  EXPECT_TRUE(logged("Vexa 5: JPEG codec: Premature end of JPEG file"));

  // A PNG whose header chunk fails its check sum.
  PngSpec spec;
  spec.sample = Smooth;
  Bytes broken = PngFile(spec);
  // Offset 29: the 8-byte signature, 8 bytes of length and type, then 13 bytes of header data.
  // Flipping all bits makes sure the byte differs from the right one.
  broken[8 + 8 + 13] ^= 0xFF;  // the first byte of the IHDR check sum
  Ref<IVxRaster> bad;
  EXPECT_EQ(Decode(png.get(), broken, &bad), V5_E_FAIL);
  EXPECT_TRUE(logged("Vexa 5: PNG codec: IHDR: CRC error"));
  plat::LogCaptureEnd();
}

TEST_F(CodecModule, JpegShortWriteFails) {
  // Noise at this size gives a file of more than 8192 bytes, so the output goes to the stream in
  // several writes and a short stream can fail at different ones.
  Ref<IVxRaster> source(NewRaster(192, 128, V5_RASTER_RGB24));
  for (uint32_t y = 0; y < 128; ++y)
    for (uint32_t x = 0; x < 192; ++x)
      for (uint32_t c = 0; c < 3; ++c) At(source.get(), x, y)[c] = Noise(x, y, c);
  Bytes full = Encode(jpeg.get(), source.get());
  ASSERT_GT(full.size(), 8192u);  // the adapter's buffer is emptied more than once
  // The rooms move the failure from the very first byte to the very last. With one byte too few,
  // everything but the final write is accepted, so a codec that ignored the result of its last
  // flush would wrongly report success.
  for (size_t room : {size_t(0), size_t(100), size_t(4096), full.size() - 1}) {
    SCOPED_TRACE(room);
    LimitedStream s(room);
    EXPECT_EQ(jpeg->Write(&s, source.get()), V5_E_FAIL);
    // LimitedStream counts its references and starts at 1. A codec that takes a reference has to
    // give it back on the failing path too.
    EXPECT_EQ(s.refs, 1u);
  }
  // The boundary case: exactly enough room must succeed. It also shows that the same raster and
  // quality give the same bytes twice.
  LimitedStream exact(full.size());
  EXPECT_EQ(jpeg->Write(&exact, source.get()), 0);
  EXPECT_EQ(exact.data, full);
}

TEST_F(CodecModule, JpegPropertiesExtensionsAndWritableFormats) {
  uint32_t quality = 0;
  ASSERT_EQ(jpeg->GetProperty(V5_JPEG_PROP_QUALITY, &quality), 0);
  EXPECT_EQ(quality, 75u);
  // Both ends of the range, 0 and 100, are accepted, while 101 and the u32 of -1 are not; id 2 is
  // not a property of this codec. The row with 100 stays last because the checks after the loop
  // expect that value.
  struct {
    uint32_t id, value;
    V5Result result;
  } sets[] = {
      {1, 101, V5_E_FAIL}, {1, 0xFFFFFFFFu, V5_E_FAIL}, {2, 50, V5_E_FAIL}, {1, 0, 0}, {1, 100, 0}};
  for (auto& s : sets) EXPECT_EQ(jpeg->SetProperty(s.id, s.value), s.result) << s.value;
  ASSERT_EQ(jpeg->GetProperty(V5_JPEG_PROP_QUALITY, &quality), 0);
  EXPECT_EQ(quality, 100u);
  EXPECT_EQ(jpeg->GetProperty(2, &quality), V5_E_FAIL);

  char ext[V5_RASTERRW_EXTENSION_SIZE];
  EXPECT_EQ(jpeg->ExtensionCount(), 2u);
  ASSERT_EQ(jpeg->GetExtension(0, ext, sizeof ext), 0);
  EXPECT_STREQ(ext, "jpg");
  ASSERT_EQ(jpeg->GetExtension(1, ext, sizeof ext), 0);
  EXPECT_STREQ(ext, "jpeg");
  EXPECT_EQ(jpeg->GetExtension(2, ext, sizeof ext), V5_E_FAIL);
  EXPECT_EQ(jpeg->GetExtension(1, ext, 4), V5_E_FAIL);  // no room for the terminator

  // The quality reaches the coder.
  Ref<IVxRaster> source(SmoothRaster(16, 6, V5_RASTER_RGB24));
  // The codec still has quality 100 from the table above, so this is the larger of the two sizes.
  size_t best = Encode(jpeg.get(), source.get()).size();
  ASSERT_EQ(jpeg->SetProperty(V5_JPEG_PROP_QUALITY, 10), 0);
  EXPECT_LT(Encode(jpeg.get(), source.get()).size(), best);

  // Encode returns what reached the stream, so an empty result means the format was refused before
  // a single byte was written.
  for (V5RasterFormat format : {V5_RASTER_RGB565, V5_RASTER_RGB32, V5_RASTER_INDEXED8}) {
    Ref<IVxRaster> other(NewRaster(4, 4, format));
    EXPECT_TRUE(Encode(jpeg.get(), other.get(), V5_E_FAIL).empty()) << format;
  }
}

TEST_F(CodecModule, JpegCmykConvertsToRgb) {
  // Adobe-style samples, 255 meaning no ink: cyan 0, magenta and yellow full, then a black
  // ink of 128 over white.
  struct {
    // Both the file and the expected colour follow colour * black / 255: a colour of 255 with
    // black 127 gives 127, and with black 255 the colour samples pass through unchanged, as 205,
    // 155, 55 do.
    uint8_t stored[4];
    Rgb expect;
  } cases[] = {{{255, 0, 0, 255}, {255, 0, 0}},
               {{255, 255, 255, 127}, {127, 127, 127}},
               {{205, 155, 55, 255}, {205, 155, 55}}};
  for (auto& c : cases) {
    // Each sample depends only on the component k, so the picture is flat, and quality 100 keeps
    // coding errors within the bound of 3.
    Bytes file = JpegFile(
        8, 8, 4, [&](uint32_t, uint32_t, uint32_t k) { return c.stored[k]; }, 100);
    Ref<IVxRaster> r;
    ASSERT_EQ(Decode(jpeg.get(), file, &r), 0);
    ASSERT_EQ(r->GetFormat(), V5_RASTER_RGB24);
    EXPECT_LE(Distance(PixelRgb(r.get(), 4, 4), c.expect), 3);
  }
}

TEST_F(CodecModule, JpegHostileHeadersFail) {
  Bytes file = JpegFile(16, 16, 3, Smooth);
  size_t sof = FindMarker(file, 0xC0);
  ASSERT_NE(sof, std::string::npos);
  // 60000 x 60000 pixels: refused from the header, before any pixel memory.
  Bytes huge = file;
  // In the frame header the height lies at offsets 5 and 6 from the marker and the width at 7 and
  // 8, high byte first. 0xEA60 is 60000.
  huge[sof + 5] = huge[sof + 7] = 0xEA;
  huge[sof + 6] = huge[sof + 8] = 0x60;
  Bytes zero = file;
  // Only the height is set to 0; the width keeps its value of 16.
  zero[sof + 5] = zero[sof + 6] = 0;
  // The start marker is kept so that the file begins like a JPEG, but 598 bytes of 0x11 follow,
  // with no further marker among them.
  Bytes junk = Cut(file, 2);
  junk.resize(600, 0x11);
  for (const Bytes* bad : {&huge, &zero, &junk}) {
    Ref<IVxRaster> r;
    // Only the sign is checked, since the three files may fail for different reasons and with
    // different codes.
    EXPECT_LT(Decode(jpeg.get(), *bad, &r), 0);
    EXPECT_FALSE(r);
  }
}

// A progressive scan script of `bands` single-coefficient bands per colour component, each
// band sent as a first scan and ten refinements.
std::vector<jpeg_scan_info> ManyScans(int bands) {
  // Each entry lists the component count, the component indexes, the first and last coefficient,
  // and the high and low bit positions. One band takes 1 + 10 = 11 scans, so the script has 1 + 3
  // * bands * 11 entries. bands may go up to 63, the last coefficient of an 8 x 8 block.
  std::vector<jpeg_scan_info> script;
  // Coefficient 0 of all three components goes first in one shared scan. Progressive JPEG wants it
  // before the others, and lets just this coefficient share a scan between components.
  script.push_back({3, {0, 1, 2, 0}, 0, 0, 0, 0});
  for (int c = 0; c < 3; ++c)
    for (int k = 1; k <= bands; ++k) {
      script.push_back({1, {c, 0, 0, 0}, k, k, 0, 10});
      // Each refinement adds one bit: it names the position sent before, al + 1, and the new one,
      // al. Counting down from 9 to 0 ends with full precision, and a skipped step would make the
      // script invalid for libjpeg.
      for (int al = 9; al >= 0; --al) script.push_back({1, {c, 0, 0, 0}, k, k, al + 1, al});
    }
  return script;
}

TEST_F(CodecModule, JpegWithTooManyScansFails) {
  // 1 + 3 x 20 x 11 = 661 scans read; 1 + 3 x 63 x 11 = 2080 are refused, since every scan
  // is another pass over the whole image.
  std::vector<jpeg_scan_info> some = ManyScans(20), all = ManyScans(63);
  Ref<IVxRaster> r;
  // The first decode leaves a raster in r, so finding r empty after the second shows that a
  // refused file does not leave the older picture behind.
  EXPECT_EQ(Decode(jpeg.get(), JpegFile(16, 16, 3, Noise, 100, true, &some), &r), 0);
  EXPECT_LT(Decode(jpeg.get(), JpegFile(16, 16, 3, Noise, 100, true, &all), &r), 0);
  EXPECT_FALSE(r);
}

// Runs the read, then the write, again and again with the injected failure one step later each
// time, until a run gets through. This visits the failure paths in order without the test knowing
// how many allocations there are.
TEST_F(CodecModule, JpegReadAndWriteUnderFailingMemory) {
  Bytes file = JpegFile(24, 20, 3, Smooth, 80, true);
  Ref<IVxStream> s(Stream(file));
  // Counted after the stream was made, so the stream's own blocks belong to the base and each turn
  // must come back to just this number.
  size_t blocks = V5HeapLiveBlocks();
  // A negative start lets the loop be entered; the first success ends it.
  V5Result r = -1;
  for (uint32_t n = 1; n < 100 && r < 0; ++n) {
    // A failed read may stop anywhere in the stream, so the next try has to rewind it.
    s->Seek(0, V5_SEEK_SET, nullptr);
    Ref<IVxRaster> raster;
    V5HeapInjectFailure(n);
    r = jpeg->Read(s.get(), factory.get(), raster.out());
    // Injection is switched off before anything is checked, so that the checks and clean-up run
    // with working memory.
    V5HeapInjectFailure(0);
    // A raster is handed out exactly when the read succeeds: no half-read picture on failure, and
    // no success without one.
    EXPECT_EQ(r < 0, !raster) << n;
    raster.reset();
    EXPECT_EQ(V5HeapLiveBlocks(), blocks) << n;
  }
  // Shows that the loop ended by a success and not by reaching its limit of 100 turns.
  EXPECT_EQ(r, 0);

  Ref<IVxRaster> source(SmoothRaster(24, 20, V5_RASTER_ARGB32));
  // The source raster has added blocks since the last count, so the base is taken anew.
  blocks = V5HeapLiveBlocks();
  r = -1;
  for (uint32_t n = 1; n < 100 && r < 0; ++n) {
    // A room of 1 MiB is far more than this small picture needs, so a failing write is due to
    // memory and not to the stream.
    LimitedStream out(1 << 20);
    V5HeapInjectFailure(n);
    r = jpeg->Write(&out, source.get());
    V5HeapInjectFailure(0);
    EXPECT_EQ(V5HeapLiveBlocks(), blocks) << n;
  }
  EXPECT_EQ(r, 0);
}

// ---- PNG -----------------------------------------------------------------------------

uint8_t Sample(uint32_t x, uint32_t y, uint32_t c) {
  // Larger places wrap: (4, 2) in channel 3 is 10 + 160 + 40 + 90 = 300, stored as 44. This does
  // no harm, as PNG is lossless and Expected calls the same function.
  return uint8_t(10 + x * 40 + y * 20 + c * 30);
}

// One row describes a file to write and what the codec must make of it. SpecOf turns the row into
// a file, and Expected computes the pixels that file should give.
struct PngCase {
  const char* name;
  // palette is the number of palette entries. transparent has two meanings: for a palette file it
  // is how many leading entries have an alpha, for a grey file it is just a yes or no.
  int type, depth, palette, transparent;
  // Differs from the read format in many rows, since QueryInfo answers from the header while
  // reading expands the pixels: an RGB file is announced as RGB24 but comes out as ARGB32.
  V5RasterFormat info;  // QueryInfo's
  V5RasterFormat read;  // 0: the read fails
};

// Other tests pick rows by number: 0 (rgb8), 3 (palette4), 4 (palette2 tRNS) and 8 (rgba8). New
// rows belong at the end, or those numbers have to change too.
const PngCase kPngCases[] = {
    {"rgb8", PNG_COLOR_TYPE_RGB, 8, 0, 0, V5_RASTER_RGB24, V5_RASTER_ARGB32},
    {"rgb16", PNG_COLOR_TYPE_RGB, 16, 0, 0, V5_RASTER_RGB24, V5_RASTER_ARGB32},
    {"palette8", PNG_COLOR_TYPE_PALETTE, 8, 200, 0, V5_RASTER_INDEXED8, V5_RASTER_INDEXED8},
    {"palette4", PNG_COLOR_TYPE_PALETTE, 4, 11, 0, V5_RASTER_INDEXED8, V5_RASTER_INDEXED8},
    {"palette2 tRNS", PNG_COLOR_TYPE_PALETTE, 2, 4, 3, V5_RASTER_INDEXED8, V5_RASTER_ARGB32},
    {"palette8 tRNS", PNG_COLOR_TYPE_PALETTE, 8, 12, 12, V5_RASTER_INDEXED8, V5_RASTER_ARGB32},
    {"grey alpha8", PNG_COLOR_TYPE_GRAY_ALPHA, 8, 0, 0, 0x20, V5_RASTER_ARGB32},
    {"grey alpha16", PNG_COLOR_TYPE_GRAY_ALPHA, 16, 0, 0, 0x20, V5_RASTER_ARGB32},
    {"rgba8", PNG_COLOR_TYPE_RGB_ALPHA, 8, 0, 0, V5_RASTER_ARGB32, V5_RASTER_ARGB32},
    {"rgba16", PNG_COLOR_TYPE_RGB_ALPHA, 16, 0, 0, V5_RASTER_ARGB32, V5_RASTER_ARGB32},
    // Grey without alpha, opaque or with a tRNS grey (transparent 1), read expanded.
    {"grey1", PNG_COLOR_TYPE_GRAY, 1, 0, 0, 0x10104, V5_RASTER_ARGB32},
    {"grey4", PNG_COLOR_TYPE_GRAY, 4, 0, 0, 0x10104, V5_RASTER_ARGB32},
    {"grey8", PNG_COLOR_TYPE_GRAY, 8, 0, 0, 0x10104, V5_RASTER_ARGB32},
    {"grey16", PNG_COLOR_TYPE_GRAY, 16, 0, 0, 0x10104, V5_RASTER_ARGB32},
    {"grey1 tRNS", PNG_COLOR_TYPE_GRAY, 1, 0, 1, 0x10104, V5_RASTER_ARGB32},
    {"grey4 tRNS", PNG_COLOR_TYPE_GRAY, 4, 0, 1, 0x10104, V5_RASTER_ARGB32},
    {"grey8 tRNS", PNG_COLOR_TYPE_GRAY, 8, 0, 1, 0x10104, V5_RASTER_ARGB32},
    {"grey16 tRNS", PNG_COLOR_TYPE_GRAY, 16, 0, 1, 0x10104, V5_RASTER_ARGB32},
};

// A grey case's sample at (x, y), at its bit depth; the tRNS key is the sample at (1, 1).
uint8_t GreyRaw(const PngCase& c, uint32_t x, uint32_t y) {
  // The remainder keeps a sample within its bit depth: at depth 4, (4, 2) gives 14 % 16 = 14, and
  // at depth 1, (1, 1) gives 4 % 2 = 0.
  return c.depth >= 8 ? Sample(x, y, 0) : uint8_t((x * 3 + y) % (1u << c.depth));
}

// The default of 5 x 3 is what the table test expects. Other tests pass larger sizes to get more
// data or more rows.
PngSpec SpecOf(const PngCase& c, uint32_t width = 5, uint32_t height = 3) {
  PngSpec s;
  s.width = width;
  s.height = height;
  s.colourType = c.type;
  s.bitDepth = c.depth;
  s.paletteCount = c.palette;
  s.transparentCount = c.transparent;
  int count = c.palette;
  if (c.type == PNG_COLOR_TYPE_PALETTE) {
    // With the default width of 5 the pixels count on from row to row, 0 to 14, and wrap at the
    // palette size: with 11 entries the last pixel is 14 % 11 = 3. count is captured by value
    // because the function outlives this call.
    s.sample = [count](uint32_t x, uint32_t y, uint32_t) { return uint8_t((x + y * 5) % count); };
  } else if (c.type == PNG_COLOR_TYPE_GRAY) {
    // The case is captured by value, as the sampler is called after SpecOf has returned.
    s.sample = [c](uint32_t x, uint32_t y, uint32_t) { return GreyRaw(c, x, y); };
    // For grey the table's value is a flag and not a number of palette alphas, so the count set
    // above is cleared and the transparent grey is given through greyKey instead.
    s.transparentCount = 0;
    if (c.transparent) s.greyKey = GreyRaw(c, 1, 1);
  } else {
    s.sample = Sample;
  }
  return s;
}

// The u32 of a working-format pixel a case's file gives at (x, y).
uint32_t Expected(const PngCase& c, uint32_t x, uint32_t y) {
  // Puts alpha in the top byte and blue in the lowest, the same layout that Get32 gives for an
  // ARGB32 raster.
  auto argb = [](uint32_t a, uint32_t r, uint32_t g, uint32_t b) {
    return a << 24 | r << 16 | g << 8 | b;
  };
  switch (c.type) {
    case PNG_COLOR_TYPE_RGB:
      return argb(255, Sample(x, y, 0), Sample(x, y, 1), Sample(x, y, 2));
    case PNG_COLOR_TYPE_RGB_ALPHA:
      return argb(Sample(x, y, 3), Sample(x, y, 0), Sample(x, y, 1), Sample(x, y, 2));
    case PNG_COLOR_TYPE_GRAY_ALPHA:
      // A grey file with alpha has two channels: channel 0 is the grey, repeated into red, green
      // and blue, and channel 1 is the alpha.
      return argb(Sample(x, y, 1), Sample(x, y, 0), Sample(x, y, 0), Sample(x, y, 0));
    case PNG_COLOR_TYPE_GRAY: {
      const uint32_t raw = GreyRaw(c, x, y);
      // Small depths are stretched to the full range: at depth 4, 14 * 255 / 15 = 238, and at
      // depth 1 the sample 1 becomes 255. The 16-bit case uses the 8-bit value as it is.
      const uint32_t grey = c.depth >= 8 ? raw : raw * 255 / ((1u << c.depth) - 1);
      // The key is compared with the sample before stretching, at the file's own depth. A pixel
      // that matches gets alpha 0 but keeps its grey.
      const bool clear = c.transparent && raw == GreyRaw(c, 1, 1);
      return argb(clear ? 0 : 255, grey, grey, grey);
    }
    default: {
      // The same index formula as in SpecOf. Entries past the transparent count have no alpha in
      // the file and are opaque.
      int i = int((x + y * 5) % uint32_t(c.palette));
      return argb(i < c.transparent ? PaletteAlpha(i) : 255, PaletteRed(i), PaletteGreen(i),
                  PaletteBlue(i));
    }
  }
}

TEST_F(CodecModule, PngColourTypesReadByTheTable) {
  for (const PngCase& c : kPngCases) {
    SCOPED_TRACE(c.name);
    Bytes file = PngFile(SpecOf(c));
    Ref<IVxStream> s(Stream(file));
    // The position starts at 1 and the format below at 1, so that values left unset by the calls
    // would show.
    uint32_t w = 0, h = 0, position = 1;
    V5RasterFormat f = 1;
    ASSERT_EQ(png->QueryInfo(s.get(), &w, &h, &f), 0);
    EXPECT_EQ(f, c.info);
    EXPECT_EQ(w, 5u);
    EXPECT_EQ(h, 3u);
    s->Seek(0, V5_SEEK_CUR, &position);
    EXPECT_EQ(position, 0u);

    Ref<IVxRaster> r;
    V5Result result = png->Read(s.get(), factory.get(), r.out());
    if (!c.read) {
      EXPECT_EQ(result, V5_E_FAIL);
      EXPECT_FALSE(r);
      continue;
    }
    ASSERT_EQ(result, 0);
    ASSERT_EQ(r->GetFormat(), c.read);
    for (uint32_t y = 0; y < 3; ++y)
      for (uint32_t x = 0; x < 5; ++x) {
        // An indexed result is compared by its raw index and the others by colour. A palette file
        // with alpha falls into the second group, because its pixels are expanded to ARGB32.
        if (c.read == V5_RASTER_INDEXED8)
          EXPECT_EQ(*At(r.get(), x, y), (x + y * 5) % uint32_t(c.palette)) << x << "," << y;
        else
          EXPECT_EQ(Get32(r.get(), x, y), Expected(c, x, y)) << x << "," << y;
      }

    uintptr_t value = 0;
    ASSERT_EQ(r->GetProperty(V5_RASTER_PROP_PALETTE, &value), 0);
    auto* palette = reinterpret_cast<IVxRaster*>(value);
    // Asking for the palette succeeds for these files too; the answer is just a null pointer.
    if (c.type != PNG_COLOR_TYPE_PALETTE) {
      EXPECT_EQ(palette, nullptr);
      continue;
    }
    // Every palette file carries the 256 x 1 palette raster, unused entries opaque black.
    ASSERT_NE(palette, nullptr);
    uintptr_t kind = 0;
    ASSERT_EQ(palette->GetProperty(V5_RASTER_PROP_KIND, &kind), 0);
    EXPECT_EQ(kind, V5_RASTER_KIND_PALETTE);
    EXPECT_EQ(palette->GetWidth(), 256u);
    EXPECT_EQ(palette->GetHeight(), 1u);
    for (int i = 0; i < 256; ++i) {
      // The palette entries are opaque even when the file gave them an alpha. That alpha appears
      // only in the expanded pixels, which were checked above through Expected.
      uint32_t want = i < c.palette ? 0xFF000000u | uint32_t(PaletteRed(i)) << 16 |
                                          uint32_t(PaletteGreen(i)) << 8 | PaletteBlue(i)
                                    : 0xFF000000u;
      EXPECT_EQ(Get32(palette, uint32_t(i), 0), want) << i;
    }
  }
}

TEST_F(CodecModule, PngFourBitPaletteHasOneIndexPerByte) {
  Ref<IVxRaster> r;
  // Row 3 is the 4-bit palette file with 11 entries, 5 x 3 pixels.
  ASSERT_EQ(Decode(png.get(), PngFile(SpecOf(kPngCases[3])), &r), 0);
  uint8_t* pixels = nullptr;
  uint32_t pitch = 0;
  ASSERT_EQ(r->Lock(V5_RASTER_LOCK_READ, &pixels, &pitch), 0);
  r->Unlock();
  // Five pixels of one byte each, padded to 8. Rows still packed at 4 bits would hold only 3 bytes
  // of data.
  EXPECT_EQ(pitch, 8u);
  // The pixel at x 4 in row 1, offset 8 + 4 = 12. Its index is 9, found alone in its byte.
  EXPECT_EQ(pixels[pitch + 4], (4 + 5) % 11);
}

TEST_F(CodecModule, PngRoundTripsPlainAndInterlaced) {
  Ref<IVxRaster> source(NewRaster(7, 5, V5_RASTER_ARGB32));
  // The factor runs from 1 to 35, and 35 * 4 = 140 still fits in a byte, so no byte carries into
  // the next and each pixel is different. Alphas of 1 to 35 also show that colours under a low
  // alpha come back unchanged.
  for (uint32_t y = 0; y < 5; ++y)
    for (uint32_t x = 0; x < 7; ++x) Set32(source.get(), x, y, 0x01020304u * (x + 7 * y + 1));
  for (uint32_t interlace : {0u, 1u}) {
    SCOPED_TRACE(interlace);
    ASSERT_EQ(png->SetProperty(V5_PNG_PROP_INTERLACE, interlace), 0);
    Bytes file = Encode(png.get(), source.get());
    // The signature (8) and the whole header chunk (25) make 33 bytes, so the two fixed offsets
    // below are certain to exist.
    ASSERT_GT(file.size(), 33u);
    EXPECT_EQ(file[28], interlace);  // IHDR's interlace method
    EXPECT_EQ(file[25], PNG_COLOR_TYPE_RGB_ALPHA);

    size_t text = FindChunk(file, "tEXt");
    ASSERT_NE(text, std::string::npos);
    // FindChunk points at the length field, so the data starts 8 bytes further on. The 15 bytes
    // are the 8-letter keyword, a zero byte and 6 letters of text; the explicit length keeps the
    // string from ending at that zero.
    EXPECT_EQ(std::string(file.begin() + long(text) + 8, file.begin() + long(text) + 23),
              std::string("Software\0Vexa 5", 15));
    // The text has to stand before the image data, so that a reader meets it without passing the
    // pixels.
    EXPECT_LT(text, FindChunk(file, "IDAT"));

    Ref<IVxRaster> back;
    ASSERT_EQ(Decode(png.get(), file, &back), 0);
    ASSERT_EQ(back->GetFormat(), V5_RASTER_ARGB32);
    for (uint32_t y = 0; y < 5; ++y)
      for (uint32_t x = 0; x < 7; ++x)
        EXPECT_EQ(Get32(back.get(), x, y), Get32(source.get(), x, y)) << x << "," << y;
  }
}

TEST_F(CodecModule, PngIndexedRasterWritesItsPalette) {
  Ref<IVxRaster> indexed;
  // The indexed raster comes from decoding a file, which gives it the palette that the writer
  // needs.
  ASSERT_EQ(Decode(png.get(), PngFile(SpecOf(kPngCases[3])), &indexed), 0);
  Bytes file = Encode(png.get(), indexed.get());
  EXPECT_EQ(file[25], PNG_COLOR_TYPE_PALETTE);
  size_t plte = FindChunk(file, "PLTE");
  ASSERT_NE(plte, std::string::npos);
  // Of the four length bytes the two low ones are enough, since 256 * 3 = 768 is 0x0300. The
  // source file had 11 entries; the unused ones are written out too.
  EXPECT_EQ(file[plte + 2] << 8 | file[plte + 3], 256 * 3);  // as wide as the palette raster

  Ref<IVxRaster> back;
  ASSERT_EQ(Decode(png.get(), file, &back), 0);
  ASSERT_EQ(back->GetFormat(), V5_RASTER_INDEXED8);
  for (uint32_t y = 0; y < 3; ++y)
    for (uint32_t x = 0; x < 5; ++x) EXPECT_EQ(*At(back.get(), x, y), *At(indexed.get(), x, y));
  uintptr_t a = 0, b = 0;
  indexed->GetProperty(V5_RASTER_PROP_PALETTE, &a);
  back->GetProperty(V5_RASTER_PROP_PALETTE, &b);
  // Goes over all 256 entries, so the opaque black ones past the first 11 have to survive the
  // round trip as well.
  for (uint32_t i = 0; i < 256; ++i)
    EXPECT_EQ(Get32(reinterpret_cast<IVxRaster*>(a), i, 0),
              Get32(reinterpret_cast<IVxRaster*>(b), i, 0));
}

TEST_F(CodecModule, PngWriteRefusalsAndShortWrites) {
  // Nothing reaches the stream for what the writer cannot write.
  for (V5RasterFormat format : {V5_RASTER_INDEXED8, V5_RASTER_RGB24, V5_RASTER_RGB565}) {
    Ref<IVxRaster> r(NewRaster(4, 4, format));
    EXPECT_TRUE(Encode(png.get(), r.get(), V5_E_FAIL).empty()) << format;
  }
  Ref<IVxRaster> source(SmoothRaster(16, 6, V5_RASTER_ARGB32));
  ASSERT_EQ(png->SetProperty(V5_PNG_PROP_INTERLACE, 7), 0);  // stored as given...
  Encode(png.get(), source.get(), V5_E_FAIL);                // ...and refused by libpng
  // Put back to 0 because the setting stays on the codec, and the writes below would be refused as
  // well.
  ASSERT_EQ(png->SetProperty(V5_PNG_PROP_INTERLACE, 0), 0);

  Bytes full = Encode(png.get(), source.get());
  // From no room at all, through just the 8-byte signature and a cut soon after the header chunk,
  // to a file that lacks only its last byte.
  for (size_t room : {size_t(0), size_t(8), size_t(40), full.size() - 1}) {
    LimitedStream s(room);
    EXPECT_EQ(png->Write(&s, source.get()), V5_E_FAIL) << room;
  }
  LimitedStream exact(full.size());
  EXPECT_EQ(png->Write(&exact, source.get()), 0);
  EXPECT_EQ(exact.data, full);

  // Starts at 9 so that the 0 read below is known to come from the codec.
  uint32_t value = 9;
  // Id 1 is the quality property in the JPEG codec; here it is unknown, both for setting and for
  // reading.
  EXPECT_EQ(png->SetProperty(1, 90), V5_E_FAIL);
  EXPECT_EQ(png->GetProperty(1, &value), V5_E_FAIL);
  ASSERT_EQ(png->GetProperty(V5_PNG_PROP_INTERLACE, &value), 0);
  EXPECT_EQ(value, 0u);
  char ext[V5_RASTERRW_EXTENSION_SIZE];
  EXPECT_EQ(png->ExtensionCount(), 1u);
  ASSERT_EQ(png->GetExtension(0, ext, sizeof ext), 0);
  EXPECT_STREQ(ext, "png");
  EXPECT_EQ(png->GetExtension(1, ext, sizeof ext), V5_E_FAIL);
}

TEST_F(CodecModule, PngBadCrcTruncationAndHostileSizesFail) {
  PngSpec spec = SpecOf(kPngCases[8], 16, 16);
  Bytes file = PngFile(spec);
  size_t idat = FindChunk(file, "IDAT");
  ASSERT_NE(idat, std::string::npos);
  std::vector<Bytes> bad;
  Bytes crc = file;
  // The chunk's data begins 8 bytes after its start, so this changes the second data byte and
  // leaves the length and type readable.
  crc[idat + 9] ^= 0x40;  // data changed, CRC not
  bad.push_back(crc);
  Bytes header = file;
  // Bytes 16 to 19 hold the width. The changed number is itself a possible width, so it is the
  // check sum that must give it away.
  header[17] ^= 0x01;  // IHDR width
  bad.push_back(header);
  // The cuts fall inside the signature, after it, inside the header chunk, after that, inside the
  // image data, before the 12-byte end chunk, and one byte short. Unlike a JPEG, a PNG that ends
  // early is a failure even when just its end chunk is missing.
  for (size_t n : {size_t(0), size_t(4), size_t(8), size_t(20), size_t(33), idat + 20,
                   file.size() - 12, file.size() - 1})
    bad.push_back(Cut(file, n));
  // Sides past the raster limits, with a right CRC: refused before any pixel memory.
  for (uint32_t side : {100000u, 0x7FFFFFFFu}) {
    Bytes huge = file;
    // Writes the side high byte first into the width at 16 and the height at 20: 100000 becomes 00
    // 01 86 A0.
    for (int i = 0; i < 4; ++i) huge[16 + i] = huge[20 + i] = uint8_t(side >> (24 - 8 * i));
    // The header chunk follows the 8-byte signature. Without a new check sum the file would fail
    // for that reason and the size limit would go untested.
    FixChunkCrc(&huge, 8);
    bad.push_back(huge);
  }
  for (size_t i = 0; i < bad.size(); ++i) {
    Ref<IVxRaster> r;
    EXPECT_EQ(Decode(png.get(), bad[i], &r), V5_E_FAIL) << i;
    EXPECT_FALSE(r) << i;
  }
  // Twenty bytes end in the middle of the header chunk, so QueryInfo has no complete header to
  // answer from.
  Ref<IVxStream> s(Stream(Cut(file, 20)));
  EXPECT_EQ(png->QueryInfo(s.get(), nullptr, nullptr, nullptr), V5_E_FAIL);
}

TEST_F(CodecModule, PngReadAndWriteUnderFailingMemory) {
  // Row 4 is a 2-bit palette file with alpha, so the failures also fall in the building of the
  // palette and the expansion to ARGB32.
  Bytes file = PngFile(SpecOf(kPngCases[4], 9, 7));
  Ref<IVxStream> s(Stream(file));
  size_t blocks = V5HeapLiveBlocks();
  V5Result r = -1;
  for (uint32_t n = 1; n < 200 && r < 0; ++n) {
    s->Seek(0, V5_SEEK_SET, nullptr);
    Ref<IVxRaster> raster;
    V5HeapInjectFailure(n);
    r = png->Read(s.get(), factory.get(), raster.out());
    V5HeapInjectFailure(0);
    EXPECT_EQ(r < 0, !raster) << n;
    raster.reset();
    EXPECT_EQ(V5HeapLiveBlocks(), blocks) << n;
  }
  EXPECT_EQ(r, 0);

  // An indexed source makes the writer handle a palette as well, which gives more places to fail
  // than plain colour would.
  Ref<IVxRaster> indexed;
  ASSERT_EQ(Decode(png.get(), PngFile(SpecOf(kPngCases[3])), &indexed), 0);
  blocks = V5HeapLiveBlocks();
  r = -1;
  for (uint32_t n = 1; n < 200 && r < 0; ++n) {
    // A new stream for each turn, so that bytes from a failed write do not stay in front of the
    // next one.
    LimitedStream out(1 << 20);
    V5HeapInjectFailure(n);
    r = png->Write(&out, indexed.get());
    V5HeapInjectFailure(0);
    EXPECT_EQ(V5HeapLiveBlocks(), blocks) << n;
  }
  EXPECT_EQ(r, 0);
}

// ---- files of a common image tool ----------------------------------------------------

const char* const kConvert = "/usr/bin/convert-im6.q16";

class ToolFiles : public CodecModule {
 protected:
  void SetUp() override {
    // GTEST_SKIP returns from here, so the registry is never opened in that case. TearDown still
    // runs and then closes a stack on which nothing was put.
    if (access(kConvert, X_OK) != 0) GTEST_SKIP() << "ImageMagick is not installed";
    CodecModule::SetUp();
  }
  // Runs the tool through the shell and returns its status, 0 for success. Callers must quote file
  // names themselves. The tool's error text is thrown away, so a failure shows only in the status.
  int Tool(const std::string& args) const {
    std::string cmd = std::string(kConvert) + " " + args + " 2>/dev/null";
    return std::system(cmd.c_str());
  }
  // The file's pixels as the tool decodes them, RGBA bytes.
  Bytes ToolPixels(const std::string& file) const {
    // The quotes are needed because one of the test files has a space in its name. The tool is
    // asked for 8-bit samples, so a 16-bit file is comparable too.
    EXPECT_EQ(Tool("'" + dir / file + "' -depth 8 rgba:'" + dir / "tool.rgba" + "'"), 0);
    return dir.Get("tool.rgba");
  }
  CodecFolder dir;
};

TEST_F(ToolFiles, ToolFilesReadWithTheToolsPixels) {
  struct {
    const char* file;
    const char* options;
    // The largest channel difference allowed: 0 for 8-bit PNG files, 1 where rounding can differ
    // between decoders, and 4 for CMYK, where the conversion to RGB adds to it.
    int tolerance;
  } cases[] = {
      {"plain.png", "-depth 8 PNG24:", 0},
      {"small palette.png", "-depth 8", 0},
      {"palette.png", "-colors 6 PNG8:", 0},
      {"interlaced.png", "-depth 8 -interlace PNG PNG32:", 0},
      {"deep.png", "-depth 16 PNG48:", 1},
      {"photo.jpg", "-quality 92", 1},
      {"progressive.jpg", "-interlace JPEG -quality 92", 1},
      {"grey.jpg", "-colorspace Gray", 1},
      {"cmyk.jpg", "-colorspace CMYK -quality 100", 4},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.file);
    std::string options = c.options;
    std::string prefix;
    // A last word that ends in a colon is an output format and must be joined to the file name.
    // "-colors 6 PNG8:" splits into the options "-colors 6" and the prefix "PNG8:".
    if (!options.empty() && options.back() == ':') {
      size_t space = options.rfind(' ');
      prefix = options.substr(space == std::string::npos ? 0 : space + 1);
      // If the format is the only word there is no space to cut at, and no options remain.
      options = space == std::string::npos ? "" : options.substr(0, space);
    }
    // The opening quote stands before the prefix, so that format and path reach the tool as one
    // argument.
    ASSERT_EQ(Tool("-size 11x7 gradient:'#2060F0'-'#F0A010' " + options + " '" + prefix +
                   dir / c.file + "'"),
              0);
    Bytes tool = ToolPixels(c.file);
    // Four bytes for each of 77 pixels, 308 in all. This is an ASSERT because the loop below
    // indexes the buffer without further checks.
    ASSERT_EQ(tool.size(), 11u * 7 * 4);
    std::string name = c.file;
    IVxRasterRW* codec = name.ends_with(".png") ? png.get() : jpeg.get();
    Ref<IVxRaster> r;
    ASSERT_EQ(Decode(codec, dir.Get(c.file), &r), 0);
    for (uint32_t y = 0; y < 7; ++y)
      for (uint32_t x = 0; x < 11; ++x) {
        const uint8_t* t = &tool[(y * 11 + x) * 4];
        // The tool's fourth byte, the alpha, is not compared.
        EXPECT_LE(Distance(PixelRgb(r.get(), x, y), {t[0], t[1], t[2]}), c.tolerance)
            << x << "," << y;
      }
  }
}

// ---- by name -------------------------------------------------------------------------

class ByName : public CodecModule {
 protected:
  void SetUp() override {
    // The base comes first, since it opens the registry that both creations below look their
    // classes up in.
    CodecModule::SetUp();
    ASSERT_EQ(V5CreateInstance(CLSID_VxStdStorage, nullptr, 0, IID_IVxStorage, storage.vout()), 0);
    ASSERT_EQ(V5CreateInstance(CLSID_VxRasterReadWrite, nullptr, 0, IID_IVxRasterReadWrite,
                               reader.vout()),
              0);
  }
  void TearDown() override {
    // Both objects must go before the base closes the registry and checks that no V5 memory is in
    // use; as members they would otherwise live until after that check.
    reader.reset();
    storage.reset();
    CodecModule::TearDown();
  }
  // Reads with the fixture's own factory, on which these tests set no wishes, so the raster has
  // the format its codec chose.
  V5Result ReadName(const std::string& path, Ref<IVxRaster>* out) {
    return reader->Read(storage.get(), path.c_str(), factory.get(), out->out());
  }
  static Bytes Png(uint32_t width, uint32_t height, int type = PNG_COLOR_TYPE_RGB,
                   Sampler sample = Sample) {
    PngSpec s;
    s.width = width;
    s.height = height;
    s.colourType = type;
    s.sample = std::move(sample);
    return PngFile(s);
  }

  Ref<IVxStorage> storage;
  Ref<IVxRasterReadWrite> reader;
  CodecFolder dir;
};

TEST_F(ByName, ExtensionPicksTheCodecLowerCased) {
  dir.Put("tree.JPG", JpegFile(4, 4, 3, Smooth));
  dir.Put("leaf.Png", Png(3, 2));
  // PNG data under a JPEG name: if the content and not the name decided, this would read without
  // trouble.
  dir.Put("fake.jpg", Png(3, 2));
  Ref<IVxRaster> r;
  ASSERT_EQ(ReadName(dir / "tree.JPG", &r), 0);
  // The format tells which codec did the work: the JPEG codec gives RGB24 and the PNG codec ARGB32
  // for an RGB file.
  EXPECT_EQ(r->GetFormat(), V5_RASTER_RGB24);
  ASSERT_EQ(ReadName(dir / "leaf.Png", &r), 0);
  EXPECT_EQ(r->GetFormat(), V5_RASTER_ARGB32);
  // Only the codecs of the extension are asked.
  EXPECT_EQ(ReadName(dir / "fake.jpg", &r), V5_E_FAIL);
  EXPECT_EQ(ReadName(dir / "missing.png", &r), V5_E_FAIL);
  // r held the picture of leaf.Png, so the failed reads must have left it empty.
  EXPECT_FALSE(r);
}

TEST_F(ByName, BareNameTriesTheCodecsInArrayOrder) {
  // The registry hands out its newest class first: the PNG codec, then the JPEG codec.
  V5GUID first = V5_GUID_NULL;
  // The order is checked first because the rest of the test depends on it: with JPEG first, the
  // bare name would find the 4-pixel picture.
  ASSERT_EQ(V5NextClassOfCategory(CATID_VxRasterRW, &first), 0);
  ASSERT_EQ(first, CLSID_VxRasterRWPng);

  // The widths serve as labels: 4 for .jpg, 6 for .png and 5 for .jpeg, so the width of the result
  // tells which file was read.
  dir.Put("tree.jpg", JpegFile(4, 4, 3, Smooth));
  dir.Put("tree.png", Png(6, 6));
  Ref<IVxRaster> r;
  ASSERT_EQ(ReadName(dir / "tree", &r), 0);
  EXPECT_EQ(r->GetWidth(), 6u);
  // A file that will not decode moves the search on.
  dir.Put("tree.png", std::string("not a picture"));
  ASSERT_EQ(ReadName(dir / "tree", &r), 0);
  EXPECT_EQ(r->GetWidth(), 4u);
  // With .jpg gone and .png still unreadable, only the JPEG codec's second extension can lead to a
  // picture.
  std::filesystem::remove(dir / "tree.jpg");
  dir.Put("tree.jpeg", JpegFile(5, 5, 3, Smooth));
  ASSERT_EQ(ReadName(dir / "tree", &r), 0);
  EXPECT_EQ(r->GetWidth(), 5u);
  EXPECT_EQ(ReadName(dir / "bush", &r), V5_E_FAIL);
}

TEST_F(ByName, DescriptionGivesMaskAlphaAndColourKey) {
  dir.Put("sprite.png", Png(4, 4));
  // The mask's brightest channel becomes the alpha.
  auto mask = [](uint32_t x, uint32_t y, uint32_t c) {
    // The bright channel changes from row to row and the other two stay at 5, so using one fixed
    // channel would fail in some rows. In column 3 the alpha is 60 * 3 + 15 = 195.
    return uint8_t(c == y % 3 ? 60 * x + 15 : 5);
  };
  dir.Put("sprite_m.png", Png(4, 4, PNG_COLOR_TYPE_RGB, mask));
  dir.Put("other.png", Png(2, 2));
  // The keys come from the section current after loading: the last one.
  dir.Put("sprite.ini",
          std::string("# a sprite\n[old]\nImage = other.png\n[sprite]\nImage = sprite.png\n"
                      "Mask = sprite_m.png\nColorKey = 16711935\n"));
  Ref<IVxRaster> r;
  ASSERT_EQ(ReadName(dir / "sprite.ini", &r), 0);
  ASSERT_EQ(r->GetFormat(), V5_RASTER_ARGB32);
  // The first section's image is 2 x 2, so a width of 4 shows that the last section was used.
  ASSERT_EQ(r->GetWidth(), 4u);
  for (uint32_t y = 0; y < 4; ++y)
    for (uint32_t x = 0; x < 4; ++x) {
      uint32_t p = Get32(r.get(), x, y);
      EXPECT_EQ(p >> 24, 60 * x + 15) << x << "," << y;
      // The mask may change the alpha only; the colour is still that of sprite.png.
      EXPECT_EQ(p & 0xFFFFFF, Expected(kPngCases[0], x, y) & 0xFFFFFF);
    }
  uintptr_t key = 0;
  ASSERT_EQ(r->GetProperty(V5_RASTER_PROP_COLOUR_KEY, &key), 0);
  // 16711935 in the description is this number in decimal.
  EXPECT_EQ(key, 0x00FF00FFu);
}

TEST_F(ByName, DescriptionWithoutItsMaskOrWithBadKeysKeepsTheImage) {
  dir.Put("sprite.png", Png(4, 4));
  struct {
    const char* text;
    V5Result result;
  } cases[] = {
      {"Image=sprite.png\nMask=gone.png\n", 0},
      {"Image=sprite.png\nColorKey=1234567890\n", 0},  // longer than 9 characters: ignored
      {"Image=sprite.png\nColorKey=12ab\n", 0},        // not a number: ignored
      {"Mask=sprite.png\n", V5_E_FAIL},                // no image
      {"Image=gone.png\n", V5_E_FAIL},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.text);
    dir.Put("sprite.ini", std::string(c.text));
    Ref<IVxRaster> r;
    ASSERT_EQ(ReadName(dir / "sprite.ini", &r), c.result);
    if (c.result < 0) continue;
    EXPECT_EQ(Get32(r.get(), 1, 2), Expected(kPngCases[0], 1, 2));
    uintptr_t key = 0;
    // The result is 1 and not 0 when a raster has no colour key. This is how an ignored ColorKey
    // line is told apart from a key of 0.
    EXPECT_EQ(r->GetProperty(V5_RASTER_PROP_COLOUR_KEY, &key), 1);
  }
  // Only the lower-case extension names a description; no codec reads "INI".
  dir.Put("SPRITE.INI", std::string("Image=sprite.png\n"));
  Ref<IVxRaster> r;
  EXPECT_EQ(ReadName(dir / "SPRITE.INI", &r), V5_E_FAIL);
  EXPECT_LT(ReadName(dir / "none.ini", &r), 0);
}

TEST_F(ByName, WriteChoosesTheCodecByExtension) {
  Ref<IVxRaster> source(SmoothRaster(6, 4, V5_RASTER_ARGB32));
  // No extension: the category's default codec and its first extension.
  ASSERT_EQ(reader->Write(storage.get(), (dir / "out").c_str(), source.get()), 0);
  // The bare name went to the PNG codec, the same one that comes first when reading.
  EXPECT_TRUE(dir.Has("out.png"));
  ASSERT_EQ(reader->Write(storage.get(), (dir / "out.JPG").c_str(), source.get()), 0);
  Bytes jpg = dir.Get("out.JPG");
  ASSERT_GT(jpg.size(), 2u);
  // FF D8 opens a JPEG file, so the upper-case extension found the right codec, and the name was
  // kept as given.
  EXPECT_EQ(jpg[0], 0xFF);
  EXPECT_EQ(jpg[1], 0xD8);
  EXPECT_EQ(reader->Write(storage.get(), (dir / "out.bmp").c_str(), source.get()), V5_E_FAIL);
  // No codec has this extension, and the file must not have been created before that was found
  // out.
  EXPECT_FALSE(dir.Has("out.bmp"));
  // The codec's failure is the result, and leaves no file under the name.
  Ref<IVxRaster> deep(NewRaster(4, 4, V5_RASTER_RGB565));
  EXPECT_EQ(reader->Write(storage.get(), (dir / "deep.png").c_str(), deep.get()), V5_E_FAIL);
  EXPECT_FALSE(dir.Has("deep.png"));
  // A failed write also costs the file that was there before: the name is gone afterwards, and the
  // old content is not brought back.
  dir.Put("old.jpg", std::string("an older picture"));
  EXPECT_EQ(reader->Write(storage.get(), (dir / "old.jpg").c_str(), deep.get()), V5_E_FAIL);
  EXPECT_FALSE(dir.Has("old.jpg"));

  // A full disk: the file's last bytes reach it only when it closes, and that fails.
  if (std::filesystem::exists("/dev/full")) {
    // Writing to /dev/full fails as on a disk with no space left, and the link gives it a name
    // with an extension inside the folder.
    std::filesystem::create_symlink("/dev/full", dir / "full.png");
    EXPECT_EQ(reader->Write(storage.get(), (dir / "full.png").c_str(), source.get()), V5_E_FAIL);
    // is_symlink looks at the link itself, whereas exists would follow it to the device and be
    // true whenever the link is still there.
    EXPECT_FALSE(std::filesystem::is_symlink(dir / "full.png"));
  }

  // A dot in a folder name makes the rest of the path the extension.
  std::filesystem::create_directory(dir / "art.v2");
  dir.Put("art.v2/tree.png", Png(2, 2));
  Ref<IVxRaster> r;
  EXPECT_EQ(ReadName(dir / "art.v2/tree", &r), V5_E_FAIL);
  // With a dot in the file name itself, the last dot is the right one again and the folder's dot
  // does no harm.
  EXPECT_EQ(ReadName(dir / "art.v2/tree.png", &r), 0);
}

TEST_F(ByName, ReadConvertedToTheFactorysDescription) {
  dir.Put("pic.png", Png(4, 4));
  Ref<IVxRasterCreate> wanted;
  // A factory of its own, as the wishes set below would otherwise change what the fixture's
  // factory makes.
  ASSERT_EQ(V5CreateInstance(CLSID_VxRasterCreate, nullptr, 0, IID_IVxRasterCreate, wanted.vout()),
            0);
  // Sides of -1 take the image's.
  wanted->SetProperty(V5_RASTER_PROP_WIDTH, 0xFFFFFFFFu);
  wanted->SetProperty(V5_RASTER_PROP_HEIGHT, 0xFFFFFFFFu);
  wanted->SetProperty(V5_RASTER_PROP_FORMAT, V5_RASTER_RGB565);
  Ref<IVxRaster> r;
  ASSERT_EQ(reader->ReadConverted(storage.get(), (dir / "pic.png").c_str(), wanted.get(), r.out()),
            0);
  ASSERT_EQ(r->GetFormat(), V5_RASTER_RGB565);
  ASSERT_EQ(r->GetWidth(), 4u);
  ASSERT_EQ(r->GetHeight(), 4u);
  uint32_t red = Sample(2, 1, 0), green = Sample(2, 1, 1), blue = Sample(2, 1, 2);
  // The channels are cut down, not rounded: 110, 140 and 170 become 13, 35 and 21, which pack to
  // 0x6C75.
  EXPECT_EQ(Get16(r.get(), 2, 1), (red >> 3) << 11 | (green >> 2) << 5 | blue >> 3);

  // Another size is resampled; an 8-bit target of another size becomes 1-5-5-5.
  struct {
    V5RasterFormat asked, given;
  } sizes[] = {{V5_RASTER_ARGB32, V5_RASTER_ARGB32}, {V5_RASTER_INDEXED8, V5_RASTER_ARGB1555}};
  // The same factory is used again, so each turn sets the size and the format anew.
  for (auto& s : sizes) {
    wanted->SetProperty(V5_RASTER_PROP_WIDTH, 2);
    wanted->SetProperty(V5_RASTER_PROP_HEIGHT, 2);
    wanted->SetProperty(V5_RASTER_PROP_FORMAT, s.asked);
    ASSERT_EQ(
        reader->ReadConverted(storage.get(), (dir / "pic.png").c_str(), wanted.get(), r.out()), 0);
    EXPECT_EQ(r->GetFormat(), s.given);
    EXPECT_EQ(r->GetWidth(), 2u);
  }
  EXPECT_EQ(reader->ReadConverted(storage.get(), (dir / "gone.png").c_str(), wanted.get(), r.out()),
            V5_E_FAIL);
  // r still had the picture from the loop, so a failed conversion must leave it empty.
  EXPECT_FALSE(r);
}

TEST_F(ByName, ReaderAndDescriptionUnderFailingMemory) {
  dir.Put("sprite.png", Png(4, 4));
  // The mask is smaller than the image, so this run also covers a mask whose size does not match.
  dir.Put("sprite_m.png", Png(2, 2));
  dir.Put("sprite.ini", std::string("Image=sprite.png\nMask=sprite_m.png\nColorKey=7\n"));
  size_t blocks = V5HeapLiveBlocks();
  V5Result r = -1;
  for (uint32_t n = 1; n < 400 && r < 0; ++n) {
    Ref<IVxRasterReadWrite> other;
    Ref<IVxRaster> raster;
    V5HeapInjectFailure(n);
    // The reader is created while the failure is armed, so the allocations made during its
    // creation are tested along with those of the read.
    r = V5CreateInstance(CLSID_VxRasterReadWrite, nullptr, 0, IID_IVxRasterReadWrite, other.vout());
    if (r >= 0)
      r = other->Read(storage.get(), (dir / "sprite.ini").c_str(), factory.get(), raster.out());
    V5HeapInjectFailure(0);
    // A mask that cannot be had leaves the image as it was, so a success may lack alpha;
    // but nothing may stay behind.
    EXPECT_EQ(r < 0, !raster) << n;
    raster.reset();
    // The reader was made inside this turn, so it has to be released before the blocks are
    // counted.
    other.reset();
    EXPECT_EQ(V5HeapLiveBlocks(), blocks) << n;
  }
  EXPECT_EQ(r, 0);
}

TEST(RasterPath, ExtensionIsTheTextAfterTheLastUnquotedDot) {
  // Quotes hide the dots between them. A path ending in a dot succeeds with an empty extension,
  // whereas one with no dot fails. A long extension is cut to its first 15 characters and still
  // counts as a success.
  struct {
    const char* path;
    V5Result result;
    const char* extension;
  } cases[] = {
      {"/dev/drive-c/art/tree.JPG", 0, "JPG"},
      {"a.b/c.d.png", 0, "png"},
      {"art.v2/tree", 0, "v2/tree"},
      {"\"a.b\"c", V5_E_FAIL, ""},
      {"x.y\"z.w\"", 0, "y\"z.w\""},
      {"tree", V5_E_FAIL, ""},
      {"t.0123456789abcdefXYZ", 0, "0123456789abcde"},
      {"ends.", 0, ""},
  };
  for (auto& c : cases) {
    // Filled with "junk" to show that a failing call also writes the buffer, leaving an empty
    // string.
    char buffer[V5_PATH_EXTENSION_SIZE] = "junk";
    EXPECT_EQ(V5PathGetExtension(c.path, buffer, sizeof buffer), c.result) << c.path;
    EXPECT_STREQ(buffer, c.extension) << c.path;
  }
}

// ---- the facade's by-name slots ------------------------------------------------------

TEST_F(ByName, FacadePassesTheReadersResults) {
  Ref<IVxImageProc> facade;
  ASSERT_EQ(V5CreateInstance(CLSID_VxStdImageProc, nullptr, 0, IID_IVxImageProc, facade.vout()), 0);
  dir.Put("pic.png", Png(3, 3));
  Ref<IVxRaster> r;
  ASSERT_EQ(facade->Read(storage.get(), (dir / "pic.png").c_str(), factory.get(), r.out()), 0);
  EXPECT_EQ(r->GetWidth(), 3u);
  Ref<IVxRaster> none;
  EXPECT_EQ(facade->Read(storage.get(), (dir / "gone.png").c_str(), factory.get(), none.out()),
            V5_E_FAIL);
  Ref<IVxRaster> deep(NewRaster(4, 4, V5_RASTER_RGB565));
  EXPECT_EQ(facade->Write(storage.get(), (dir / "copy.jpg").c_str(), deep.get()), V5_E_FAIL);
  EXPECT_EQ(facade->Write(storage.get(), (dir / "copy.png").c_str(), r.get()), 0);
  // The storage's own failure comes through unchanged.
  std::string nowhere = dir / "no/such/folder/x.png";
  Ref<IVxStream> s;
  // Opens the same path directly to learn the storage's own code, which the facade then has to
  // return as it is and not turn into V5_E_FAIL.
  V5Result opened = storage->Open(nowhere.c_str(), V5_STORAGE_WRITE, V5_STORAGE_BINARY, s.out());
  ASSERT_LT(opened, 0);
  EXPECT_EQ(facade->Write(storage.get(), nowhere.c_str(), r.get()), opened);

  // Without the object-array unit the reader cannot be made; the facade says why.
  ASSERT_EQ(V5GetCOM()->UnRegister(CLSID_VxCOMArray), 0);
  Ref<IVxRasterReadWrite> noReader;
  // Gives the code that a direct creation returns; the facade must pass on this very value for
  // reading and for writing.
  V5Result created = V5CreateInstance(CLSID_VxRasterReadWrite, nullptr, 0, IID_IVxRasterReadWrite,
                                      noReader.vout());
  ASSERT_LT(created, 0);
  EXPECT_EQ(facade->Read(storage.get(), (dir / "pic.png").c_str(), factory.get(), none.out()),
            created);
  EXPECT_EQ(facade->Write(storage.get(), (dir / "copy.png").c_str(), r.get()), created);
  EXPECT_EQ(V5RegisterCOMArray(V5GetCOM()), 0);  // the registry as it was
}

}  // namespace
