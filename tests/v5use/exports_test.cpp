// The image library as a caller sees it: libV5use.so loaded by path, its twelve exports
// bound by name, JPEG fixtures from the datakit.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "tests/support/tempfolder.h"
#include "tools/datakit/codecwriters.h"
#include "v5/core/v5client.h"
#include "v5/use/v5use.h"

namespace {

namespace fs = std::filesystem;

// The complete list: SetUp requires each name to resolve, and the nm test requires that there are
// no others.
const char* const kExports[] = {
    "Vx5UseReadJpeg",          "Vx5UseReadJpegFromMemory", "Vx5UseWriteJpeg",
    "Vx5UseWriteJpegToMemory", "Vx5UseCreateEmptyJpeg",    "Vx5UseDestroyJpeg",
    "Vx5UseGetJpegWidth",      "Vx5UseGetJpegHeight",      "Vx5UseGetJpegDesc",
    "Vx5UseLockJpegPixels",    "Vx5UseUnlockJpegPixels",   "Vx5UseSetJpegCompression",
};

// The library, loaded once for the process as the game loads it.
struct Library {
  // Null when loading failed; SetUp checks it before a test calls through any pointer.
  void* handle = nullptr;
  // The types come from the header, so the pointers follow its signatures. decltype does not
  // evaluate its operand, so the test needs no link to the library.
  decltype(&Vx5UseReadJpeg) read = nullptr;
  decltype(&Vx5UseReadJpegFromMemory) readMemory = nullptr;
  decltype(&Vx5UseWriteJpeg) write = nullptr;
  decltype(&Vx5UseWriteJpegToMemory) writeMemory = nullptr;
  decltype(&Vx5UseCreateEmptyJpeg) createEmpty = nullptr;
  decltype(&Vx5UseDestroyJpeg) destroy = nullptr;
  decltype(&Vx5UseGetJpegWidth) width = nullptr;
  decltype(&Vx5UseGetJpegHeight) height = nullptr;
  decltype(&Vx5UseGetJpegDesc) desc = nullptr;
  decltype(&Vx5UseLockJpegPixels) lock = nullptr;
  decltype(&Vx5UseUnlockJpegPixels) unlock = nullptr;
  decltype(&Vx5UseSetJpegCompression) quality = nullptr;

  // The static is initialised on the first call and shared by all tests, so state inside the
  // library, such as the compression quality, lasts from one test to the next.
  static Library& Get() {
    static Library lib = Load();
    return lib;
  }

 private:
  static Library Load() {
    Library l;
    // RTLD_NOW makes an unresolved symbol fail here rather than at a later call. RTLD_LOCAL keeps
    // the library's symbols out of the process-wide lookup, which the registry test depends on.
    l.handle = dlopen(BRX2_V5USE_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    // Returns with every pointer null. The result is kept, so loading is not tried again.
    if (!l.handle) return l;
    // Bind takes the function type from the member it fills and stores null if the name is not
    // found.
    Bind(l.handle, "Vx5UseReadJpeg", &l.read);
    Bind(l.handle, "Vx5UseReadJpegFromMemory", &l.readMemory);
    Bind(l.handle, "Vx5UseWriteJpeg", &l.write);
    Bind(l.handle, "Vx5UseWriteJpegToMemory", &l.writeMemory);
    Bind(l.handle, "Vx5UseCreateEmptyJpeg", &l.createEmpty);
    Bind(l.handle, "Vx5UseDestroyJpeg", &l.destroy);
    Bind(l.handle, "Vx5UseGetJpegWidth", &l.width);
    Bind(l.handle, "Vx5UseGetJpegHeight", &l.height);
    Bind(l.handle, "Vx5UseGetJpegDesc", &l.desc);
    Bind(l.handle, "Vx5UseLockJpegPixels", &l.lock);
    Bind(l.handle, "Vx5UseUnlockJpegPixels", &l.unlock);
    Bind(l.handle, "Vx5UseSetJpegCompression", &l.quality);
    return l;
  }
  template <class F>
  static void Bind(void* handle, const char* name, F* out) {
    *out = reinterpret_cast<F>(dlsym(handle, name));
  }
};

// A smooth gradient, which JPEG keeps close.
uint8_t Sample(uint32_t x, uint32_t y, uint32_t c) { return uint8_t(x * 3 + y * 2 + c * 40); }

// One raster's pixel rows, without the padding.
std::vector<uint8_t> Pixels(const Library& lib, Vx5JpegHandle image) {
  Vx5JpegDesc d{};
  // The record's size has to be filled in before the call; a wrong one is refused.
  d.size = sizeof d;
  void* bits = nullptr;
  uint32_t pitch = 0;
  // An empty result stands for failure, which callers notice through the size they expect.
  if (!lib.desc(image, &d) || !lib.lock(image, &bits, &pitch)) return {};
  // Bits to bytes for one row: 37 pixels of 24 bits make 111 bytes.
  const size_t row = size_t(d.width) * d.bitsPerPixel / 8;
  std::vector<uint8_t> out;
  for (int32_t y = 0; y < d.height; ++y) {
    // Steps by the pitch but copies just the row, so two images compare equal even if their
    // padding differs.
    const uint8_t* p = static_cast<const uint8_t*>(bits) + size_t(y) * pitch;
    out.insert(out.end(), p, p + row);
  }
  lib.unlock(image);
  return out;
}

class Exports : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(lib.handle, nullptr) << dlerror();
    for (const char* name : kExports) ASSERT_NE(dlsym(lib.handle, name), nullptr) << name;
    folder_ = MakeTempFolder("v5use");
    ASSERT_FALSE(folder_.empty());
    // The quality is library-wide, so it is set again here lest a test inherit the 10 or 100
    // another one left.
    ASSERT_EQ(lib.quality(75), 1);
  }
  void TearDown() override { fs::remove_all(folder_); }

  // Red and blue masks are passed as 0: the bit count with the alpha and green masks is enough to
  // tell the layouts apart.
  Vx5JpegHandle Empty(uint32_t bits, uint32_t alpha, uint32_t green, int32_t w = 5, int32_t h = 3) {
    Vx5JpegDesc d{sizeof d, w, h, bits, alpha, 0, green, 0};
    return lib.createEmpty(&d);
  }
  // Encodes into a 1 MiB buffer, ample for the small images here. The result depends on the
  // quality in force at the call.
  uint32_t EncodedSize(Vx5JpegHandle image) {
    std::vector<uint8_t> buffer(1 << 20);
    uint32_t size = 0;
    // An EXPECT, because ASSERT cannot be used in a function that returns a value.
    EXPECT_EQ(lib.writeMemory(image, buffer.data(), uint32_t(buffer.size()), &size), 1);
    return size;
  }

  Library& lib = Library::Get();
  std::string folder_;
};

TEST_F(Exports, ExactlyTheTwelveFunctionsAreExported) {
  // Lists the dynamic symbols the library defines, leaving out those it merely imports.
  const std::string command = std::string("/usr/bin/nm -D --defined-only ") + BRX2_V5USE_LIBRARY;
  FILE* nm = popen(command.c_str(), "r");
  ASSERT_NE(nm, nullptr);
  std::set<std::string> names;
  char line[512];
  while (std::fgets(line, sizeof line, nm)) {
    std::string text(line);
    text.erase(text.find_last_not_of("\n") + 1);
    // The name follows the last space of the line, after the address and the type letter.
    names.insert(text.substr(text.rfind(' ') + 1));
  }
  // Without this, a failing nm would show up as a puzzling difference between the sets.
  ASSERT_EQ(pclose(nm), 0);
  EXPECT_EQ(names, std::set<std::string>(std::begin(kExports), std::end(kExports)));
}

// One valid image serves all cases, so each call has a single thing wrong with it and fails for
// that reason.
TEST_F(Exports, ContractOfEveryExport) {
  Vx5JpegHandle image = Empty(24, 0, 0);
  ASSERT_NE(image, nullptr);
  Vx5JpegHandle none = nullptr;
  const std::string missing = folder_ + "/missing.jpg";
  const std::string text = folder_ + "/text.jpg";
  std::ofstream(text) << "not a JPEG";
  // Starts as a JPEG does and then stops, so the reader gets past the beginning and must fail on
  // the missing rest.
  const uint8_t garbage[] = {0xFF, 0xD8, 0xFF, 0xE0, 0, 16, 'J', 'F', 'I', 'F', 0};
  uint8_t buffer[64];
  uint32_t size = 7, pitch = 0;
  void* bits = nullptr;
  // The full record is 32 bytes, eight fields of 4. The copy below proves that a call refused for
  // its size writes nothing into it.
  Vx5JpegDesc shortDesc{28, 1, 2, 3, 4, 5, 6, 7};
  const Vx5JpegDesc shortCopy = shortDesc;
  // Each record has one bad value: width 0, height -1, 0 bits and 40 bits.
  const Vx5JpegDesc badSides[] = {{32, 0, 4, 24, 0, 0, 0, 0},
                                  {32, 4, -1, 24, 0, 0, 0, 0},
                                  {32, 4, 4, 0, 0, 0, 0, 0},
                                  {32, 4, 4, 40, 0, 0, 0, 0}};
  // What counts as failure differs by function: -1 for width and height, null for calls that
  // return a handle, 0 for the others. The lambdas capture by reference and run in the loop below.
  const struct {
    const char* call;
    std::function<bool()> fails;
  } cases[] = {
      {"read null path", [&] { return !lib.read(nullptr); }},
      {"read empty path", [&] { return !lib.read(""); }},
      {"read missing file", [&] { return !lib.read(missing.c_str()); }},
      {"read a text file", [&] { return !lib.read(text.c_str()); }},
      {"memory null", [&] { return !lib.readMemory(nullptr, 10); }},
      {"memory count 0", [&] { return !lib.readMemory(garbage, 0); }},
      {"memory truncated", [&] { return !lib.readMemory(garbage, sizeof garbage); }},
      {"write null handle", [&] { return !lib.write(nullptr, missing.c_str()); }},
      {"write null path", [&] { return !lib.write(image, nullptr); }},
      {"write empty path", [&] { return !lib.write(image, ""); }},
      {"write no folder", [&] { return !lib.write(image, (missing + "/x.jpg").c_str()); }},
      {"to memory null handle", [&] { return !lib.writeMemory(nullptr, buffer, 64, &size); }},
      {"to memory null buffer", [&] { return !lib.writeMemory(image, nullptr, 64, &size); }},
      {"to memory capacity 0", [&] { return !lib.writeMemory(image, buffer, 0, &size); }},
      {"to memory null size", [&] { return !lib.writeMemory(image, buffer, 64, nullptr); }},
      {"destroy null", [&] { return !lib.destroy(nullptr); }},
      {"destroy a null handle", [&] { return !lib.destroy(&none); }},
      {"width of null", [&] { return lib.width(nullptr) == -1; }},
      {"height of null", [&] { return lib.height(nullptr) == -1; }},
      {"desc of null", [&] { return !lib.desc(nullptr, &shortDesc); }},
      {"desc null record", [&] { return !lib.desc(image, nullptr); }},
      {"desc of size 28",
       [&] { return !lib.desc(image, &shortDesc) && !std::memcmp(&shortDesc, &shortCopy, 32); }},
      {"lock null handle", [&] { return !lib.lock(nullptr, &bits, &pitch); }},
      {"lock null bits", [&] { return !lib.lock(image, nullptr, &pitch); }},
      {"lock null pitch", [&] { return !lib.lock(image, &bits, nullptr); }},
      {"unlock null", [&] { return !lib.unlock(nullptr); }},
      {"create null", [&] { return !lib.createEmpty(nullptr); }},
      {"create size 28", [&] { return !lib.createEmpty(&shortDesc); }},
      {"create side 0", [&] { return !lib.createEmpty(&badSides[0]); }},
      {"create side -1", [&] { return !lib.createEmpty(&badSides[1]); }},
      {"create 0 bits", [&] { return !lib.createEmpty(&badSides[2]); }},
      {"create 40 bits", [&] { return !lib.createEmpty(&badSides[3]); }},
      {"quality -1", [&] { return !lib.quality(-1); }},
      {"quality 101", [&] { return !lib.quality(101); }},
  };
  for (const auto& c : cases) EXPECT_TRUE(c.fails()) << c.call;
  // The refused calls must have left the image usable, still 5 x 3.
  EXPECT_EQ(lib.width(image), 5);
  EXPECT_EQ(lib.height(image), 3);
  // Destroy takes the handle's address and nulls it, so a second destroy through the same variable
  // is refused like the null-handle case above.
  EXPECT_EQ(lib.destroy(&image), 1);
  EXPECT_EQ(image, nullptr);
}

TEST_F(Exports, EmptyImagesOfEachLayoutDescribeThemselves) {
  // With 16 bits, the green mask selects the layout and the full set of masks is filled in from
  // it. An unknown green still makes an image, but one that reports no masks.
  const struct {
    uint32_t bits, alpha, green;
    Vx5JpegDesc expected;  // without size, width and height
    bool writable;
  } cases[] = {
      {16, 0x8000, 0x03E0, {0, 0, 0, 16, 0x8000, 0x7C00, 0x03E0, 0x001F}, false},
      {16, 0, 0x07E0, {0, 0, 0, 16, 0, 0xF800, 0x07E0, 0x001F}, false},
      {16, 0xF000, 0x00F0, {0, 0, 0, 16, 0xF000, 0x0F00, 0x00F0, 0x000F}, false},
      {16, 0, 0x1234, {0, 0, 0, 16, 0, 0, 0, 0}, false},  // no layout: no masks
      {24, 0, 0, {0, 0, 0, 24, 0, 0x0000FF, 0x00FF00, 0xFF0000}, true},
      {32, 0xFF000000, 0, {0, 0, 0, 32, 0xFF000000, 0xFF0000, 0x00FF00, 0x0000FF}, true},
      {32, 0, 0, {0, 0, 0, 32, 0, 0xFF0000, 0x00FF00, 0x0000FF}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.bits << " bits, green " << std::hex << c.green);
    Vx5JpegHandle image = Empty(c.bits, c.alpha, c.green, 7, 2);
    ASSERT_NE(image, nullptr);
    Vx5JpegDesc d{};
    d.size = sizeof d;
    ASSERT_EQ(lib.desc(image, &d), 1);
    Vx5JpegDesc want = c.expected;
    want.size = 32;
    want.width = 7;
    want.height = 2;
    // Comparing raw bytes works because the record is 4-byte fields with no padding between them.
    EXPECT_EQ(std::memcmp(&d, &want, 32), 0)
        << std::hex << d.alphaMask << " " << d.redMask << " " << d.greenMask << " " << d.blueMask;
    void* bits = nullptr;
    uint32_t pitch = 0;
    ASSERT_EQ(lib.lock(image, &bits, &pitch), 1);
    EXPECT_NE(bits, nullptr);
    // A lower bound, as rows may be padded: at 24 bits, 7 pixels need 21 bytes.
    EXPECT_GE(pitch, 7 * c.bits / 8);
    EXPECT_EQ(lib.unlock(image), 1);
    uint8_t buffer[4096];
    uint32_t size = 0;
    // Creating and locking work for every layout, but encoding just for 24 bits and for 32 bits
    // with alpha. The file writer must agree with the memory writer.
    EXPECT_EQ(lib.writeMemory(image, buffer, sizeof buffer, &size), c.writable ? 1 : 0);
    EXPECT_EQ(lib.write(image, (folder_ + "/empty.jpg").c_str()), c.writable ? 1 : 0);
    EXPECT_EQ(lib.destroy(&image), 1);
  }
}

TEST_F(Exports, FileAndMemoryReadsGiveEqualPixels) {
  // Neither side is a multiple of 8, JPEG's block size, so the blocks at the right and bottom
  // edges are partly cut off.
  const datakit::Bytes jpeg = datakit::JpegFile(37, 23, 3, Sample, 90);
  const std::string path = folder_ + "/picture.jpg";
  // The stream is a temporary, so it is closed and flushed at the end of this statement, before
  // the library opens the file.
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(jpeg.data()), std::streamsize(jpeg.size()));
  Vx5JpegHandle fromFile = lib.read(path.c_str());
  Vx5JpegHandle fromMemory = lib.readMemory(jpeg.data(), uint32_t(jpeg.size()));
  ASSERT_NE(fromFile, nullptr);
  ASSERT_NE(fromMemory, nullptr);
  Vx5JpegDesc a{}, b{};
  a.size = b.size = 32;
  ASSERT_EQ(lib.desc(fromFile, &a), 1);
  ASSERT_EQ(lib.desc(fromMemory, &b), 1);
  EXPECT_EQ(std::memcmp(&a, &b, 32), 0);
  const Vx5JpegDesc rgb{32, 37, 23, 24, 0, 0x0000FF, 0x00FF00, 0xFF0000};
  EXPECT_EQ(std::memcmp(&a, &rgb, 32), 0);
  const std::vector<uint8_t> pixels = Pixels(lib, fromFile);
  EXPECT_EQ(pixels.size(), 37u * 23 * 3);
  EXPECT_EQ(pixels, Pixels(lib, fromMemory));
  // Red comes first in memory: the decoded pixels stay near the samples.
  int far = 0;
  // Counts channel values more than 24 away from the sample. The largest sample is 36 x 3 + 22 x 2
  // + 80 = 232, so none wraps round and the gradient stays smooth. Swapped red and blue would be
  // about 80 apart and be caught.
  for (uint32_t y = 0; y < 23; ++y)
    for (uint32_t x = 0; x < 37; ++x)
      for (uint32_t c = 0; c < 3; ++c)
        far += std::abs(int(pixels[(y * 37 + x) * 3 + c]) - int(Sample(x, y, c))) > 24;
  // At most 126 of the 2553 values may be off, just under 5 percent, which leaves room for JPEG's
  // losses.
  EXPECT_LT(far, 37 * 23 * 3 / 20);
  EXPECT_EQ(lib.destroy(&fromFile), 1);
  EXPECT_EQ(lib.destroy(&fromMemory), 1);
}

TEST_F(Exports, WritesRoundTripAndReportTheSizeThatDoesNotFit) {
  const datakit::Bytes jpeg = datakit::JpegFile(40, 30, 3, Sample, 90);
  Vx5JpegHandle image = lib.readMemory(jpeg.data(), uint32_t(jpeg.size()));
  ASSERT_NE(image, nullptr);
  const uint32_t size = EncodedSize(image);
  ASSERT_GT(size, 2u);
  std::vector<uint8_t> buffer(size), again(size);
  uint32_t reported = 0;
  // One byte short: the write fails but still reports the full size, so a caller can allocate that
  // much and try again.
  EXPECT_EQ(lib.writeMemory(image, buffer.data(), size - 1, &reported), 0);
  EXPECT_EQ(reported, size);
  EXPECT_EQ(lib.writeMemory(image, buffer.data(), size, &reported), 1);
  EXPECT_EQ(reported, size);
  // The file holds the same bytes, and reads back to the same image.
  const std::string path = folder_ + "/out.jpg";
  ASSERT_EQ(lib.write(image, path.c_str()), 1);
  std::ifstream in(path, std::ios::binary);
  ASSERT_TRUE(in.read(reinterpret_cast<char*>(again.data()), size));
  // Reading exactly size bytes does not show that the file ends there; this does.
  EXPECT_EQ(in.get(), EOF);
  EXPECT_EQ(again, buffer);
  Vx5JpegHandle back = lib.read(path.c_str());
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(Pixels(lib, back).size(), 40u * 30 * 3);
  EXPECT_EQ(lib.destroy(&back), 1);

  // The quality holds for every later write until it is set again.
  ASSERT_EQ(lib.quality(10), 1);
  const uint32_t low = EncodedSize(image);
  // A refused quality must leave the 10 in force, which the equal size on the next line confirms.
  EXPECT_EQ(lib.quality(101), 0);
  EXPECT_EQ(EncodedSize(image), low);
  ASSERT_EQ(lib.quality(100), 1);
  EXPECT_GT(EncodedSize(image), low);
  EXPECT_EQ(lib.destroy(&image), 1);
}

TEST_F(Exports, AWriteByNameThatDoesNotReachTheDiskFailsAndLeavesNoFile) {
  // A small image: the whole file sits in the stream's buffer until the file closes.
  Vx5JpegHandle image = Empty(32, 0xFF000000, 0x0000FF00, 8, 8);
  ASSERT_NE(image, nullptr);
  // Guards the premise: a larger file would spill out of the buffer early and fail during the
  // writing instead of at the close.
  ASSERT_LT(EncodedSize(image), 4096u);
  if (fs::exists("/dev/full")) {
    // A full disk: the last bytes reach it only at the close, and that fails.
    const fs::path full = fs::path(folder_) / "full.jpg";
    // On Linux each write to /dev/full fails for lack of space. The link lets the library delete
    // the path it was given without deleting the device.
    fs::create_symlink("/dev/full", full);
    EXPECT_EQ(lib.write(image, full.c_str()), 0);
    // Asks about the link itself, because exists would follow it to the device.
    EXPECT_FALSE(fs::is_symlink(full));
    EXPECT_TRUE(fs::exists("/dev/full"));
  }
  // The codec's own failure (a format it cannot write) leaves no empty file either.
  Vx5JpegHandle wide = Empty(16, 0, 0x07E0, 8, 8);
  // Creating this 16-bit image succeeds; it is the encoder that refuses it, after the path was
  // given.
  ASSERT_NE(wide, nullptr);
  const std::string refused = folder_ + "/refused.jpg";
  EXPECT_EQ(lib.write(wide, refused.c_str()), 0);
  EXPECT_FALSE(fs::exists(refused));
  // A write that works still leaves the whole file.
  const std::string whole = folder_ + "/whole.jpg";
  EXPECT_EQ(lib.write(image, whole.c_str()), 1);
  // Encoding the same image at the same quality gives the same length, so a truncated file would
  // show here.
  EXPECT_EQ(fs::file_size(whole), EncodedSize(image));
  EXPECT_EQ(lib.destroy(&wide), 1);
  EXPECT_EQ(lib.destroy(&image), 1);
}

TEST_F(Exports, TheLibraryKeepsARegistryOfItsOwn) {
  // Nothing of the framework is exported, and the test program's own registry stays empty.
  for (const char* hidden : {"V5GetCOM", "_Z8V5GetCOMv", "_Z11V5UseAttachPKc"})
    EXPECT_EQ(dlsym(lib.handle, hidden), nullptr) << hidden;
  // The test program has its own copy of this function. A result other than null would mean that
  // it shares the registry the loaded library uses.
  EXPECT_EQ(V5GetCOM(), nullptr);
  // A second library built the same way, in the same process, with a registry of its own.
  void* twin = dlopen(BRX2_TWIN_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(twin, nullptr) << dlerror();
  auto open = reinterpret_cast<int (*)()>(dlsym(twin, "V5TwinOpen"));
  auto count = reinterpret_cast<int (*)()>(dlsym(twin, "V5TwinCountClasses"));
  auto close = reinterpret_cast<void (*)()>(dlsym(twin, "V5TwinClose"));
  ASSERT_EQ(open(), 0);
  // Taken before the read, which needs the image library's registry; the twin's count must be the
  // same afterwards.
  const int classes = count();
  const datakit::Bytes jpeg = datakit::JpegFile(8, 8, 3, Sample);
  Vx5JpegHandle image = lib.readMemory(jpeg.data(), uint32_t(jpeg.size()));
  EXPECT_NE(image, nullptr);
  EXPECT_EQ(count(), classes);
  close();
  // Closing and unloading the twin must not disturb the image library, so the image made earlier
  // is used and destroyed after it.
  dlclose(twin);
  EXPECT_EQ(lib.width(image), 8);
  EXPECT_EQ(lib.destroy(&image), 1);
  EXPECT_EQ(V5GetCOM(), nullptr);
}

}  // namespace
