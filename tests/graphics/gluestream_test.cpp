// Image files through the core's streams and search folders.
#include "engine/core/vxbio.h"
#include "tests/graphics/folder_fixture.h"
#include "tools/datakit/imagewriters.h"

namespace {

using Bytes = std::vector<uint8_t>;
using StreamGlue = GraphicsFolder;

const uint32_t k8888[5] = {32, 0xFF000000, 0xFF0000, 0xFF00, 0xFF};

// Level 0 is 16 bytes running 1, 8, 15 up to 106, and level 1 is the single pixel 200 to 203. The
// ranges do not overlap, so a byte taken from the wrong level or offset shows.
Bytes Img2x2Levels() {
  Bytes l0(2 * 2 * 4), l1(4);
  for (size_t i = 0; i < l0.size(); ++i) l0[i] = uint8_t(i * 7 + 1);
  for (size_t i = 0; i < l1.size(); ++i) l1[i] = uint8_t(200 + i);
  return datakit::WriteImg(2, 2, k8888, {l0, l1});
}

TEST_F(StreamGlue, LoadTakesTheRestOfTheStreamAndRefusesAShortOne) {
  Bytes file = Img2x2Levels();
  Bytes padded(5, 0xEE);
  // The five 0xEE bytes stand before the image, so the load succeeds only if it starts at the
  // stream's position and not at its beginning.
  padded.insert(padded.end(), file.begin(), file.end());
  VxStream* s = MemoryStream(padded);
  ASSERT_NE(s, nullptr);
  ASSERT_EQ(VxStreamSeek(s, 5, 0), 1);
  VxImage* img = nullptr;
  ASSERT_EQ(VxGraphicsFormatLoad(s, &img), 1);
  EXPECT_EQ(img->levelCount, 2u);
  EXPECT_EQ(img->levels[1]->data[3], 203);
  uint32_t at = 0;
  VxStreamTell(s, &at);
  // The load leaves the stream at its end, offset 5 plus the size of the image file.
  EXPECT_EQ(at, padded.size());
  VxImageDestroy(&img);
  VxStreamClose(s, nullptr);

  // The last level cut short: the memory stream's read would answer 1, the load must not.
  Bytes cut(file.begin(), file.end() - 1);
  s = MemoryStream(cut);
  // VxImageDestroy set img to null above, and a refused load must leave it so: the caller then has
  // nothing to free.
  EXPECT_EQ(VxGraphicsFormatLoad(s, &img), 0);
  EXPECT_EQ(img, nullptr);
  VxStreamClose(s, nullptr);
}

TEST_F(StreamGlue, SavesGoThroughTheStreamInTheFormatOfItsName) {
  VxImage* img = Make(3, 2, vxPIXFMT_888, {0x010203, 0x040506, 0x070809, 0x0A0B0C, 0x0D0E0F, 0});
  ASSERT_NE(img, nullptr);
  std::string path = EnginePath("shot.bmp");
  VxStream* s = VxStreamOpen(vxSTREAM_FILENAME, vxSTREAM_WRITE, const_cast<char*>(path.c_str()));
  ASSERT_NE(s, nullptr);
  ASSERT_EQ(VxGraphicsFormatSave(s, img), 1);
  VxStreamClose(s, nullptr);
  VxByteBuffer direct{};
  VxByteWriter w = VxByteBufferWriter(&direct);
  ASSERT_EQ(VxGraphicsFormatSave("x.bmp", img, &w), 1);
  EXPECT_EQ(Get("shot.bmp"), Bytes(direct.data, direct.data + direct.size));
  // 54 bytes of headers, then two rows of 3 * 3 = 9 bytes, each padded to 12: 54 + 24 = 78.
  EXPECT_EQ(Get("shot.bmp").size(), 78u);
  VxByteBufferFree(&direct);

  // A name of no registered format saves nothing; SaveAs takes the extension instead.
  std::string other = EnginePath("shot.xyz");
  s = VxStreamOpen(vxSTREAM_FILENAME, vxSTREAM_WRITE, const_cast<char*>(other.c_str()));
  ASSERT_NE(s, nullptr);
  // Both saves use one stream, so the size checked below also shows that the refused save wrote
  // nothing before SaveAs began.
  EXPECT_EQ(VxGraphicsFormatSave(s, img), 0);
  EXPECT_EQ(VxGraphicsFormatSaveAs(s, img, "img"), 1);
  VxStreamClose(s, nullptr);
  // 36 bytes before the pixels, then 18 bytes of pixels without row padding. Rows padded to 12
  // would make it 60.
  EXPECT_EQ(Get("shot.xyz").size(), 36u + 3 * 2 * 3);
  VxImageDestroy(&img);
}

TEST_F(StreamGlue, LevelsRoundTripThroughNamedStreams) {
  Bytes file = Img2x2Levels();
  VxImage* src = nullptr;
  ASSERT_EQ(VxGraphicsFormatLoad(file.data(), uint32_t(file.size()), &src), 1);
  std::string names[2] = {EnginePath("lv.img"), EnginePath("lv01.img")};
  VxStream* out[2];
  for (int i = 0; i < 2; ++i) {
    out[i] = VxStreamOpen(vxSTREAM_FILENAME, vxSTREAM_WRITE, const_cast<char*>(names[i].c_str()));
    ASSERT_NE(out[i], nullptr);
  }
  // The position in the array picks the level: out[0] takes the 2 x 2 level and out[1] the 1 x 1
  // one.
  ASSERT_EQ(VxImageSaveLevels(2, out, src), 1);
  for (auto* s : out) VxStreamClose(s, nullptr);

  VxStream* in[2];
  for (int i = 0; i < 2; ++i) {
    in[i] = VxStreamOpen(vxSTREAM_FILENAME, vxSTREAM_READ, const_cast<char*>(names[i].c_str()));
    ASSERT_NE(in[i], nullptr);
  }
  VxImage* back = nullptr;
  ASSERT_EQ(VxImageLoadLevels(2, in, &back), 1);
  for (auto* s : in) VxStreamClose(s, nullptr);
  ASSERT_EQ(back->levelCount, 2u);
  for (uint32_t l = 0; l < 2; ++l)
    EXPECT_EQ(0, std::memcmp(back->levels[l]->data, src->levels[l]->data, src->levels[l]->size));
  VxImageDestroy(&back);
  VxImageDestroy(&src);
}

TEST_F(StreamGlue, DataStreamOpensLevelAndMaskFilesOnTheSearchFolders) {
  // bark: two levels with masks; the masks' blue channel becomes the alpha.
  Bytes px0(4 * 4 * 3, 0x40), px1(2 * 2 * 3, 0x80), m0(4 * 4 * 3, 0), m1(2 * 2 * 3, 0);
  m0[0] = 0xF0;  // blue of the first pixel
  m1[0] = 0x10;
  Put("bark.bmp", datakit::WriteBmp24(4, 4, px0, true));
  Put("bark01.bmp", datakit::WriteBmp24(2, 2, px1, true));
  Put("bark.bmm", datakit::WriteBmp24(4, 4, m0, true));
  Put("bark01.bmm", datakit::WriteBmp24(2, 2, m1, true));
  VxGFileDataStream* ds = nullptr;
  // From the one name the open finds bark01.bmp as level 1 and the .bmm files of both levels as
  // masks.
  ASSERT_EQ(VxGFileDataStreamOpen("bark.bmp", vxGFILE_LEVELS | vxGFILE_MASKS, &ds), 1);
  EXPECT_EQ(ds->imageCount, 2u);
  EXPECT_EQ(ds->maskCount, 2u);
  VxImage* img = nullptr;
  ASSERT_EQ(VxGFileDataStreamLoadImage(ds, &img), 1);
  VxGFileDataStreamDestroy(&ds);
  ASSERT_EQ(img->levelCount, 2u);
  EXPECT_NE(img->format.alphaMask, 0u);
  // The shift by 24 expects the alpha in the top byte of a 32-bit pixel, which is what merging a
  // mask into a 24-bit image gives.
  uint32_t a0 = (Pixel(img, 0, 0) & img->format.alphaMask) >> 24;
  uint32_t a1 = (Pixel(img, 1, 0) & img->format.alphaMask) >> 24;
  EXPECT_EQ(a0, 0xF0u);
  EXPECT_EQ(a1, 0x10u);
  VxImageDestroy(&img);

  // ".img" allows no mask file: bark2.imm is never opened.
  Put("bark2.img", Img2x2Levels());
  Put("bark2.imm", Img2x2Levels());
  // No bark2.bmp was put: the open still succeeds, with bark2.img found in its place.
  ASSERT_EQ(VxGFileDataStreamOpen("bark2.bmp", vxGFILE_MASKS, &ds), 1);
  EXPECT_EQ(ds->maskCount, 0u);
  VxGFileDataStreamDestroy(&ds);

  // A missing mask of a further level closes everything and fails.
  Put("elm.bmp", datakit::WriteBmp24(4, 4, px0, true));
  Put("elm01.bmp", datakit::WriteBmp24(2, 2, px1, true));
  Put("elm.bmm", datakit::WriteBmp24(4, 4, m0, true));
  // Level 1 exists as elm01.bmp but elm01.bmm does not, so the whole open fails though three of
  // the four files are there.
  EXPECT_EQ(VxGFileDataStreamOpen("elm.bmp", vxGFILE_LEVELS | vxGFILE_MASKS, &ds), 0);
  EXPECT_EQ(ds, nullptr);
  EXPECT_EQ(VxGFileDataStreamOpen("nothere.bmp", 0, &ds), 0);
}

TEST_F(StreamGlue, ImageChunkThroughTheRegistry) {
  VxImage* img = Make(2, 2, vxPIXFMT_8888, {1, 2, 3, 4});
  ASSERT_NE(img, nullptr);
  VxStream* w = VxStreamOpen(vxSTREAM_MEMORY, vxSTREAM_WRITE, nullptr);
  ASSERT_NE(w, nullptr);
  ASSERT_EQ(VxBioWriteChunk(w, vxIMAGE_CHUNK_ID, img, nullptr), 1);
  VxStreamMemory m{};
  // Closing a memory write stream hands its buffer over in m. It now belongs to the caller, so it
  // is copied and then freed with VxMemFree.
  VxStreamClose(w, &m);
  Bytes bytes(static_cast<uint8_t*>(m.data), static_cast<uint8_t*>(m.data) + m.length);
  VxMemFree(m.data);
  uint32_t size = 0;
  ASSERT_EQ(VxBioGetChunkSize(&size, vxIMAGE_CHUNK_ID, img, nullptr), 1);
  EXPECT_EQ(bytes.size(), size);
  // 8 bytes of chunk header, 40 of fixed image fields, 4 for the size of the one level and 2 * 2 *
  // 4 = 16 of pixels: 68.
  EXPECT_EQ(size, 8u + 40 + 4 + 16);

  VxStream* r = MemoryStream(bytes);
  VxImage* back = nullptr;
  ASSERT_EQ(VxBioReadChunk(r, vxIMAGE_CHUNK_ID, &back, nullptr), 1);
  VxStreamClose(r, nullptr);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(0, std::memcmp(back->levels[0]->data, img->levels[0]->data, 16));
  VxImageDestroy(&back);

  // Every cut of the chunk is refused, none reads past what is there.
  for (size_t n = 8; n < bytes.size(); ++n) {
    // Cuts start at 8, so the chunk header is whole and the body is short by 1 to 60 bytes.
    Bytes cut(bytes.begin(), bytes.begin() + n);
    r = MemoryStream(cut);
    EXPECT_EQ(VxBioReadChunk(r, vxIMAGE_CHUNK_ID, &back, nullptr), 0) << n;
    EXPECT_EQ(back, nullptr);
    VxStreamClose(r, nullptr);
  }
  VxImageDestroy(&img);

  // The callbacks leave with the module.
  VxImageSystemClose();
  EXPECT_EQ(VxBioFindCallback(vxBIO_READ, vxIMAGE_CHUNK_ID), nullptr);
  EXPECT_EQ(VxBioFindCallback(vxBIO_SIZE, vxIMAGE_CHUNK_ID), nullptr);
  // Opened again because TearDown closes the fixture's stack, of which this module is a part.
  ASSERT_EQ(VxImageSystemOpen(), 1);
  EXPECT_NE(VxBioFindCallback(vxBIO_WRITE, vxIMAGE_CHUNK_ID), nullptr);
}

}  // namespace
