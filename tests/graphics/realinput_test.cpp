// Files written by a common image tool load with the pixels the tool itself reads back.
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "tests/graphics/graphics_fixture.h"
#include "tests/support/tempfolder.h"
#include "tools/datakit/imagewriters.h"

namespace {

using Bytes = std::vector<uint8_t>;
const char* const kConvert = "/usr/bin/convert-im6.q16";

class RealInput : public Graphics {
 protected:
  void SetUp() override {
    // Skips before Graphics::SetUp, so nothing has been opened and dir_ is still empty.
    if (access(kConvert, X_OK) != 0) GTEST_SKIP() << "ImageMagick is not installed";
    Graphics::SetUp();
    ASSERT_TRUE(folder_.Make("images"));
    dir_ = folder_.path();
  }
  void TearDown() override {
    // GoogleTest calls TearDown after a skipped SetUp too; the empty dir_ tells that there is
    // nothing to undo.
    if (dir_.empty()) return;
    EXPECT_TRUE(folder_.Remove());
    Graphics::TearDown();
  }
  std::string Path(const std::string& name) const { return dir_ + "/" + name; }
  // Runs through the shell, so callers put paths in single quotes. The result is 0 only if the
  // tool ran and succeeded; its error text is dropped.
  int Tool(const std::string& args) const {
    std::string cmd = std::string(kConvert) + " " + args + " 2>/dev/null";
    return std::system(cmd.c_str());
  }
  // A file that cannot be opened gives an empty vector, not an error.
  static Bytes Read(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  }
  // The file as the tool reads it: RGBA bytes.
  Bytes ToolPixels(const std::string& file) const {
    // Every call writes the same tool.rgba, so the result is read back before the next one.
    EXPECT_EQ(Tool("'" + Path(file) + "' -depth 8 rgba:'" + Path("tool.rgba") + "'"), 0);
    return Read(Path("tool.rgba"));
  }
  // The file as we read it, converted to 8888 and laid out as RGBA bytes.
  static Bytes OurPixels(const Bytes& file, uint32_t* w, uint32_t* h) {
    VxImage* img = nullptr;
    // On a failed load the sizes are not written, so the caller sets them to 0 first. A failed
    // conversion still reports them, but with no pixels.
    if (!VxGraphicsFormatLoad(file.data(), uint32_t(file.size()), &img)) return {};
    VxPixelFormat f8888;
    VxPixelFormatGetStandard(vxPIXFMT_8888, &f8888);
    Bytes out;
    if (VxImageConvert(img, &f8888, 0)) {
      for (uint32_t i = 0; i < img->width * img->height; ++i) {
        const uint8_t* p = img->levels[0]->data + 4 * i;
        // Our 8888 pixels lie in memory as blue, green, red, alpha; the tool's are red first.
        out.insert(out.end(), {p[2], p[1], p[0], p[3]});
      }
    }
    *w = img->width;
    *h = img->height;
    VxImageDestroy(&img);
    return out;
  }
  // ASSERT needs a void function, and a failure leaves only Write, not the calling test.
  void Write(const std::string& name, const Bytes& b) const {
    ASSERT_TRUE(datakit::WriteFileBytes(Path(name), b));
  }

  TempFolder folder_;
  std::string dir_;
};

// Keeps the low byte of i x mul + add: with 37 and 0 the bytes run 0, 37, 74 and so on to 222,
// then 259 wraps to 3. Neighbours differ, so swapped channels or shifted rows show.
Bytes Pattern(size_t n, uint32_t mul, uint32_t add) {
  Bytes b;
  for (size_t i = 0; i < n; ++i) b.push_back(uint8_t(i * mul + add));
  return b;
}

TEST_F(RealInput, ToolFilesLoadWithTheToolsPixels) {
  // Nine pixels make 27 bytes, which a bitmap pads to 28, so a reader that forgets the padding
  // goes wrong from the second row.
  Write("in.rgb", Pattern(9 * 5 * 3, 37, 0));
  Write("in.rgba", Pattern(6 * 4 * 4, 53, 7));
  const std::string in = "-size 9x5 -depth 8 rgb:'" + Path("in.rgb") + "' ";
  ASSERT_EQ(Tool(in + "BMP3:'" + Path("b24.bmp") + "'"), 0);
  // Compression is turned off because the tool may otherwise write run-length encoding, which the
  // end of this test expects to be refused.
  ASSERT_EQ(Tool(in + "-type Palette -compress none BMP3:'" + Path("b8.bmp") + "'"), 0);
  ASSERT_EQ(Tool(in + "'" + Path("b24v5.bmp") + "'"), 0);  // the tool's own default header
  ASSERT_EQ(Tool("-size 6x4 -depth 8 rgba:'" + Path("in.rgba") +
                 "' -compress none -define tiff:endian=lsb '" + Path("t.tif") + "'"),
            0);
  // Top-down bitmaps come from our writers; the tool is the judge of their pixels.
  Bytes bgr = Pattern(7 * 3 * 3, 29, 3);
  Write("td24.bmp", datakit::WriteBmp24(7, 3, bgr, true));
  std::vector<uint32_t> palette;
  for (uint32_t i = 0; i < 40; ++i) palette.push_back(i * 0x030507u);
  Bytes indices;
  // Every index stays below 40, the palette size, and the 15 indices are all different.
  for (uint32_t i = 0; i < 15; ++i) indices.push_back(uint8_t((i * 7 + 1) % 40));
  Write("td8.bmp", datakit::WriteBmp8(5, 3, palette, indices, true));
  // Our TIFF writer's strips and SHORT strip tables, judged by the tool as well.
  datakit::TiffOptions strips;
  // Four rows at three per strip give one full strip and a last one with a single row.
  strips.rowsPerStrip = 3;
  strips.shortStripTables = true;
  Write("dk.tif", datakit::WriteTiff(6, 4, 4, Read(Path("in.rgba")), strips));

  struct Case {
    const char* file;
    uint32_t width, height, bits;
  } cases[] = {{"b24.bmp", 9, 5, 24}, {"b8.bmp", 9, 5, 8},    {"b24v5.bmp", 9, 5, 24},
               {"t.tif", 6, 4, 32},   {"td24.bmp", 7, 3, 24}, {"td8.bmp", 5, 3, 8},
               {"dk.tif", 6, 4, 32}};
  for (const auto& c : cases) {
    Bytes file = Read(Path(c.file));
    ASSERT_FALSE(file.empty()) << c.file;
    if (c.bits == 8) {
      // Byte 28 of a bitmap file is the low byte of its bit depth. Had the tool picked another
      // depth, the palette path would go untested unnoticed.
      ASSERT_EQ(file[28], 8) << c.file << " is not an 8-bit bitmap";
    }
    uint32_t w = 0, h = 0;
    Bytes ours = OurPixels(file, &w, &h);
    EXPECT_EQ(w, c.width) << c.file;
    EXPECT_EQ(h, c.height) << c.file;
    Bytes theirs = ToolPixels(c.file);
    ASSERT_EQ(ours.size(), theirs.size()) << c.file;
    // An image without alpha reads as opaque on both sides.
    EXPECT_EQ(ours, theirs) << c.file;
  }
  // The tool's run-length-encoded bitmap is refused, not misread.
  ASSERT_EQ(Tool(in + "-type Palette BMP3:'" + Path("rle.bmp") + "'"), 0);
  Bytes rle = Read(Path("rle.bmp"));
  ASSERT_GT(rle.size(), 34u);
  // Byte 30 holds the compression type, 1 being 8-bit run-length encoding. If the tool wrote the
  // file uncompressed, there is nothing to refuse.
  if (rle[30] == 1) {
    VxImage* img = nullptr;
    EXPECT_EQ(VxGraphicsFormatLoad(rle.data(), uint32_t(rle.size()), &img), 0);
    EXPECT_EQ(img, nullptr);
  }
}

TEST_F(RealInput, OurBitmapReadsBackInTheTool) {
  VxPixelFormat f888;
  VxPixelFormatGetStandard(vxPIXFMT_888, &f888);
  VxImage* img = VxImageCreate(5, 3, 1, &f888);
  // 5 x 3 pixels at three bytes are 45; the values wrap from i = 24 on, where 264 becomes 8.
  for (uint32_t i = 0; i < 45; ++i) img->levels[0]->data[i] = uint8_t(i * 11);
  VxByteBuffer buf{};
  VxByteWriter w = VxByteBufferWriter(&buf);
  ASSERT_EQ(VxGraphicsFormatSave("shot.bmp", img, &w), 1);
  // Copies the bytes out before the buffer is freed.
  Write("shot.bmp", Bytes(buf.data, buf.data + buf.size));
  VxByteBufferFree(&buf);
  Bytes theirs = ToolPixels("shot.bmp");
  ASSERT_EQ(theirs.size(), 60u);
  for (uint32_t i = 0; i < 15; ++i) {
    const uint8_t* p = img->levels[0]->data + 3 * i;
    // The image stores blue first, so the tool's red is compared with p[2].
    EXPECT_EQ(theirs[4 * i], p[2]) << i;
    EXPECT_EQ(theirs[4 * i + 1], p[1]) << i;
    EXPECT_EQ(theirs[4 * i + 2], p[0]) << i;
  }
  VxImageDestroy(&img);
}

}  // namespace
