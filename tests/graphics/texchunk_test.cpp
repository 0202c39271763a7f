// Texture and texture-dictionary chunks: byte-for-byte round trips through the data kit's
// writers, skipped textures, and the JPEG-blob form over a stand-in ".jpg" format.
#include <cstring>

#include "tests/graphics/texmat_fixture.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A stand-in for the image library's JPEG format: "FJPG" and then a ".img" file.
struct FakeJpeg {
  // Both pointers are filled by Register, which must run before Load or Save is used.
  static inline int (*imgLoad)(const uint8_t*, uint32_t, VxImage**) = nullptr;
  static inline int (*imgSave)(VxImage*, const VxByteWriter*) = nullptr;
  // The length is tested first, so a blob shorter than four bytes is not compared past its end.
  static int Probe(const uint8_t* d, uint32_t n) { return n >= 4 && !std::memcmp(d, "FJPG", 4); }
  static int Load(const uint8_t* d, uint32_t n, VxImage** out) {
    // The four marker bytes are stripped, and what remains is handed to the ".img" loader as a
    // complete file.
    return Probe(d, n) ? imgLoad(d + 4, n - 4, out) : 0;
  }
  static int Save(VxImage* image, const VxByteWriter* w) {
    // A failed marker write skips the image, and either failure is passed on as 0.
    return w->write(w->context, "FJPG", 4) && imgSave(image, w);
  }
  static void Register() {
    // The result is used at once, so a ".img" format has to be registered already.
    const VxGraphicsFormat* img = VxGraphicsFormatFindByExtension(".img");
    imgLoad = img->load;
    imgSave = img->save;
    VxGraphicsFormat f{0, Probe, Load, Save, ".jpg"};
    VxGraphicsFormatRegister(&f);
  }
};

class TexChunks : public TexMat {
 protected:
  // Copies the image into the data kit's form. The bytes are duplicated, so the image may be
  // destroyed once the data is built.
  static datakit::ImageChunkData ImageData(const VxImage* img) {
    datakit::ImageChunkData d;
    d.flags = img->flags;
    d.width = img->width;
    d.height = img->height;
    const VxPixelFormat& f = img->format;
    // The word order is bits per pixel, then the alpha, red, green and blue masks; the palette
    // format below uses the same order.
    uint32_t fw[5] = {f.bitsPerPixel, f.alphaMask, f.redMask, f.greenMask, f.blueMask};
    std::memcpy(d.format, fw, sizeof fw);
    for (uint32_t i = 0; i < img->levelCount; ++i)
      d.levels.emplace_back(img->levels[i]->data, img->levels[i]->data + img->levels[i]->size);
    if (img->paletteCount) {
      const VxPixelFormat& p = img->paletteFormat;
      uint32_t pw[5] = {p.bitsPerPixel, p.alphaMask, p.redMask, p.greenMask, p.blueMask};
      std::memcpy(d.paletteFormat, pw, sizeof pw);
      d.paletteCount = img->paletteCount;
      d.palette.assign(img->palette->data, img->palette->data + img->palette->size);
    }
    return d;
  }
  static datakit::TextureChunkData Tex(const std::string& name, uint32_t cls, VxImage* img) {
    datakit::TextureChunkData t;
    t.name = name;
    t.alphaClass = cls;
    t.image = ImageData(img);
    return t;
  }
  static Bytes WriteDict(VxTextureDict* d) {
    VxStream* w = Writer();
    EXPECT_EQ(VxBioWriteChunk(w, vxTEXDICT_CHUNK_ID, d, nullptr), 1);
    return Written(w);
  }
  // Returns the dictionary even when the read fails, so the caller must destroy it either way. The
  // stream is closed before returning, but the bytes must outlive the read.
  static VxTextureDict* ReadDict(Bytes& bytes, int* ok = nullptr) {
    VxTextureDict* d = VxTextureDictCreate();
    VxStream* r = MemoryStream(bytes);
    int got = VxBioReadChunk(r, vxTEXDICT_CHUNK_ID, d, nullptr);
    if (ok) *ok = got;
    VxStreamClose(r, nullptr);
    return d;
  }
  // Reads a little-endian word without a bounds check; callers must keep four bytes in range.
  static uint32_t U32(const Bytes& b, size_t at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 |
           uint32_t(b[at + 3]) << 24;
  }
};

TEST_F(TexChunks, DictionaryRoundTripsByteForByte) {
  VxImage* rock = Make(4, 4, vxPIXFMT_565, {1, 2, 3, 4, 5, 6, 7, 8}, 3);
  VxImage* pal = Make(4, 4, vxPIXFMT_PAL8, {0, 1, 2, 3});
  VxPixelFormat x888 = Std(vxPIXFMT_X888);
  VxPixels* entries = VxPixelsCreate(16 * 4);
  // Sixteen entries of four bytes take 64 bytes, and the multiples of 3 up to 189 make each byte
  // distinct.
  for (uint32_t i = 0; i < 64; ++i) entries->data[i] = uint8_t(i * 3);
  VxImageSetPalette(pal, &x888, 16, entries);
  VxPixelsRelease(&entries);
  VxImage* wide = Make(8, 4, vxPIXFMT_565, {});

  // The first writer holds four textures, the second only the two expected to survive, in the same
  // order.
  datakit::ChunkWriter all, kept;
  datakit::TextureChunkData jpeg;
  jpeg.name = "needsjpeg";
  jpeg.colourBlobs = {Bytes{1, 2, 3}};
  all.Begin(4);
  // The count is written by hand as 4, so the file counts the skipped textures too.
  all.U32(4);
  datakit::TextureChunk(all, Tex("rock", 0, rock));
  datakit::TextureChunk(all, Tex("wide", 0, wide));  // not square: skipped
  datakit::TextureChunk(all, jpeg);                  // no ".jpg" format: skipped
  datakit::TextureChunk(all, Tex("pal", 0, pal));
  all.End();
  datakit::TextureDictChunk(kept, {Tex("rock", 0, rock), Tex("pal", 0, pal)});

  Bytes bytes = all.Data();
  int ok = 0;
  VxTextureDict* d = ReadDict(bytes, &ok);
  // Skipping a texture is not a failure: the read still answers 1, and the later texture is still
  // found.
  EXPECT_EQ(ok, 1);
  ASSERT_EQ(d->count, 2u);
  EXPECT_TRUE(HasMessage("Need jpeg support to read this texture dictionary"));
  char name[vxPATH_MAX];
  VxTextureGetName(d->textures[1], name);
  EXPECT_STREQ(name, "pal");
  EXPECT_EQ(d->textures[0]->levelCount, 3u);
  EXPECT_EQ(d->textures[0]->refCount, 1u);  // the dictionary's own
  // Writing back must give the two-texture file exactly, including its count and sizes.
  EXPECT_EQ(WriteDict(d), kept.Data());
  uint32_t size = 0;
  ASSERT_EQ(VxBioGetChunkSize(&size, vxTEXDICT_CHUNK_ID, d, nullptr), 1);
  // The announced size covers the chunk header as well, since it equals the whole file's length.
  EXPECT_EQ(size, kept.Data().size());
  VxTextureDictDestroy(&d);
  VxImageDestroy(&rock);
  VxImageDestroy(&pal);
  VxImageDestroy(&wide);
}

TEST_F(TexChunks, HostileDictionariesAreRefusedWithoutReadingPastTheEnd) {
  VxImage* rock = Make(4, 4, vxPIXFMT_565, {});
  datakit::ChunkWriter good;
  datakit::TextureDictChunk(good, {Tex("rock", 0, rock)});
  VxImageDestroy(&rock);
  Bytes base = good.Data();
  struct Case {
    const char* what;
    // Offsets into the file: the outer header takes 0 to 7, the count is at 8, and the inner
    // chunk's id and size are at 12 and 16. Its name chunk starts at 20 and takes 21 bytes for
    // "rock", which puts the alpha class at 41.
    size_t at;
    uint32_t value;
  } cases[] = {
      {"texture count far beyond the data", 8, 0x7FFFFFFF},
      {"inner chunk of another id", 12, 9},
      {"inner chunk size below its header", 16, 4},
      {"inner chunk size past the end", 16, 0x10000},
      {"alpha class out of range", 12 + 8 + 21, 7},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes b = base;
    // Overwrites one little-endian word: 0x10000 becomes the bytes 00 00 01 00. Each case starts
    // from a fresh copy, so it has a single fault.
    for (int i = 0; i < 4; ++i) b[c.at + i] = uint8_t(c.value >> (8 * i));
    VxTextureDict* d = ReadDict(b);
    EXPECT_EQ(d->count, 0u);
    VxTextureDictDestroy(&d);
  }
  // Every cut of the file reads nothing and stays inside it.
  for (size_t n = 0; n < base.size(); ++n) {
    // Lengths run from 0 to one byte short of the full file, so even losing the last byte must
    // leave the dictionary empty.
    Bytes cut(base.begin(), base.begin() + n);
    VxTextureDict* d = ReadDict(cut);
    EXPECT_EQ(d->count, 0u) << n;
    VxTextureDictDestroy(&d);
  }
}

TEST_F(TexChunks, JpegFormCarriesAlphaBlobsAndReadsBack) {
  FakeJpeg::Register();
  // Static, so that the setter below can write it without a capture and still convert to a plain
  // function pointer. The start value lies outside 0 to 100, so a setter that is not called shows
  // up.
  static int32_t quality = -99;
  std::vector<uint32_t> px(16);
  // Alpha rises by 16 per pixel over one fixed colour, so pixel 5 is 0x50406080 and a misplaced
  // alpha value is noticed.
  for (uint32_t i = 0; i < 16; ++i) px[i] = (i * 16) << 24 | 0x00406080u;
  VxImage* alphaImg = Make(4, 4, vxPIXFMT_8888, px);
  VxImage* solid = Make(4, 4, vxPIXFMT_X888, std::vector<uint32_t>(16, 0x102030));
  VxTexture* a = VxTextureCreateFromImage(alphaImg);
  VxTexture* s = VxTextureCreateFromImage(solid);
  VxTextureSetName(a, "leaf");
  VxTextureSetName(s, "rock");
  VxTextureDict* d = VxTextureDictCreate();
  VxTextureDictAdd(d, a);
  VxTextureDictAdd(d, s);
  d->jpegFlag = 1;
  d->compressionSetter = [](int32_t q) {
    quality = q;
    return 1;
  };
  // Pairs of the quality given and the one the setter must receive. The bytes of the last pass, at
  // 70, are the ones examined below.
  const std::pair<int32_t, int32_t> clamps[] = {{150, 100}, {-5, 0}, {70, 70}};
  Bytes bytes;
  for (auto [given, reached] : clamps) {
    d->jpegQuality = given;
    bytes = WriteDict(d);
    EXPECT_EQ(quality, reached) << given;
  }
  // Walk the blobs: the leaf has one colour and one alpha blob, the rock one colour blob.
  std::vector<std::pair<int, int>> blobs;
  // Starts after the 8-byte header and the 4-byte count. Chunk sizes include their own headers, so
  // adding one to a chunk's start gives its end.
  for (size_t at = 12; at < bytes.size();) {
    size_t end = at + U32(bytes, at + 4);
    size_t p = at + 8;
    // Steps over the name chunk by its stored size, then over the 4-byte alpha class.
    p += U32(bytes, p + 4) + 4;  // name chunk
    int colours = 0, alphas = 0;
    bool alpha = false;
    for (uint32_t word; (word = U32(bytes, p)) != vxTEXCHUNK_END_MARK;) {
      // The word is a blob size unless it is a mark. The alpha mark has no data behind it, so it
      // takes only 4 bytes and turns the blobs after it into alpha blobs.
      if (word == vxTEXCHUNK_ALPHA_MARK) {
        alpha = true;
        p += 4;
        continue;
      }
      EXPECT_EQ(U32(bytes, p + 4), 0x47504A46u);  // "FJPG"
      (alpha ? alphas : colours)++;
      p += 4 + word;
    }
    // The end mark must be the last word of the chunk, with nothing left over.
    EXPECT_EQ(p + 4, end);
    blobs.emplace_back(colours, alphas);
    at = end;
  }
  EXPECT_EQ(blobs, (std::vector<std::pair<int, int>>{{1, 1}, {1, 0}}));
  uint32_t size = 0;
  ASSERT_EQ(VxBioGetChunkSize(&size, vxTEXDICT_CHUNK_ID, d, nullptr), 1);
  EXPECT_EQ(size, bytes.size());

  VxTextureDict* back = ReadDict(bytes);
  ASSERT_EQ(back->count, 2u);
  VxImage* leaf = back->textures[0]->sources[0].image;
  ASSERT_NE(leaf, nullptr);
  ASSERT_NE(leaf->format.alphaMask, 0u);
  for (uint32_t i = 0; i < 16; ++i) {
    uint32_t v = 0;
    for (uint32_t k = 0; k < 4; ++k) v |= uint32_t(leaf->levels[0]->data[i * 4 + k]) << (8 * k);
    EXPECT_EQ(v, px[i]) << i;
  }
  EXPECT_EQ(back->textures[1]->sources[0].image->format.alphaMask, 0u);
  VxTextureDictDestroy(&back);
  VxTextureDictDestroy(&d);
  VxTextureDestroy(&a);
  VxTextureDestroy(&s);
  VxImageDestroy(&alphaImg);
  VxImageDestroy(&solid);
}

TEST_F(TexChunks, KeptJpegFileIsCopiedAsItIs) {
  FakeJpeg::Register();
  VxImage* img = Make(4, 4, vxPIXFMT_X888, std::vector<uint32_t>(16, 0x0A0B0C));
  VxByteBuffer file{};
  VxByteWriter w = VxByteBufferWriter(&file);
  ASSERT_EQ(VxGraphicsFormatSaveAs(".jpg", img, &w), 1);
  Bytes jpg(file.data, file.data + file.size);
  jpg.push_back(0x77);  // a byte a re-encoding would not make
  VxByteBufferFree(&file);
  VxImageDestroy(&img);
  // Placed in the search folder, where the read below finds it by its bare name.
  Put("stone.jpg", jpg);
  VxTexture* t = VxTextureRead("stone");
  ASSERT_NE(t, nullptr);
  VxTextureDict* d = VxTextureDictCreate();
  VxTextureDictAdd(d, t);
  d->jpegFlag = 1;
  d->keepFile = 1;
  Bytes bytes = WriteDict(d);
  // dict header, count, texture header, name chunk ("stone": 17 + 5), class, blob size.
  size_t at = 8 + 4 + 8 + 22 + 4;
  // The blob size sits at offset 46. Checking the length first keeps the reads below inside the
  // data.
  ASSERT_GE(bytes.size(), at + 4 + jpg.size());
  EXPECT_EQ(U32(bytes, at), jpg.size());
  EXPECT_EQ(Bytes(bytes.begin() + at + 4, bytes.begin() + at + 4 + jpg.size()), jpg);
  VxTextureDictDestroy(&d);
  VxTextureDestroy(&t);
}

TEST_F(TexChunks, JpegBlobCountsAndSizesAreBounded) {
  FakeJpeg::Register();
  VxImage* img = Make(4, 4, vxPIXFMT_X888, {});
  VxByteBuffer file{};
  VxByteWriter w = VxByteBufferWriter(&file);
  ASSERT_EQ(VxGraphicsFormatSaveAs(".jpg", img, &w), 1);
  // A valid blob, so the cases below differ in how many blobs there are and not in their content.
  Bytes blob(file.data, file.data + file.size);
  VxByteBufferFree(&file);
  VxImageDestroy(&img);
  struct Case {
    const char* what;
    size_t colours, alphas;
    bool reads;
  } cases[] = {
      {"one level", 1, 0, true},
      {"nine colour blobs", 9, 0, false},
      {"alpha blobs fewer than colour blobs", 2, 1, false},
      {"alpha marker with no alpha blob", 1, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    datakit::ChunkWriter cw;
    datakit::TextureChunkData t;
    t.name = "j";
    t.colourBlobs.assign(c.colours, blob);
    t.alphaBlobs.assign(c.alphas, blob);
    datakit::TextureDictChunk(cw, {t});
    Bytes b = cw.Data();
    // The case is picked by its text, so renaming it would drop the marker and leave an ordinary
    // one-blob texture that reads.
    if (std::string(c.what).find("marker") != std::string::npos) {
      // Put a marker just before the end word.
      b.insert(b.end() - 4, {0x00, 0x00, 0x88, 0xFF});
      // The four inserted bytes make both stored sizes stale. The outer size is the whole file and
      // the inner one is 12 less, as that chunk starts after the outer header and the count.
      uint32_t n = uint32_t(b.size());
      for (int i = 0; i < 4; ++i) b[4 + i] = uint8_t(n >> (8 * i));
      uint32_t inner = n - 12;
      for (int i = 0; i < 4; ++i) b[16 + i] = uint8_t(inner >> (8 * i));
    }
    VxTextureDict* d = ReadDict(b);
    EXPECT_EQ(d->count, c.reads ? 1u : 0u);
    VxTextureDictDestroy(&d);
  }
  // A blob size past the data.
  datakit::ChunkWriter cw;
  cw.Begin(4);
  cw.U32(1);
  cw.Begin(3);
  cw.String("j");
  cw.U32(0);
  // Claims 16,777,215 bytes of blob, while only the small real one follows.
  cw.U32(0x00FFFFFF);
  cw.Bytes(blob.data(), blob.size());
  cw.End();
  cw.End();
  Bytes b = cw.Data();
  VxTextureDict* d = ReadDict(b);
  EXPECT_EQ(d->count, 0u);
  VxTextureDictDestroy(&d);
}

}  // namespace
