// Writes the seed corpus of every fuzz target: valid files of each kind, made by the data kit
// (archives, bitmaps, TIFF, ".img") and by the engine's own writer (image chunks).
//   brx2-fuzz-seeds OUT   writes OUT/<target>/<name>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/core/vxcommon.h"
#include "engine/graphics/vximage.h"
#include "fuzz/runtimedata.h"
#include "fuzz/scenedata.h"
#include "fuzz/v5module.h"
#include "tools/datakit/animwriter.h"
#include "tools/datakit/chunkwriter.h"
#include "tools/datakit/clumpwriter.h"
#include "tools/datakit/codecwriters.h"
#include "tools/datakit/collwriter.h"
#include "tools/datakit/csvwriter.h"
#include "tools/datakit/dictwriters.h"
#include "tools/datakit/fontwriters.h"
#include "tools/datakit/funcwriter.h"
#include "tools/datakit/geomwriter.h"
#include "tools/datakit/heightmapwriter.h"
#include "tools/datakit/imagewriters.h"
#include "tools/datakit/iniwriter.h"
#include "tools/datakit/menuwriters.h"
#include "tools/datakit/musicwriters.h"
#include "tools/datakit/playerwriter.h"
#include "tools/datakit/racewriters.h"
#include "tools/datakit/replaywriter.h"
#include "tools/datakit/volumewriters.h"
#include "tools/datakit/wavwriter.h"
#include "tools/datakit/worldwriter.h"
#include "tools/datakit/zipwriter.h"
#include "v5/core/v5archive.h"
#include "v5/core/v5client.h"
#include "v5/core/v5dict.h"

namespace {

using datakit::Bytes;

std::string g_out;
// Cleared by any seed that cannot be made or written. The run goes on with the remaining seeds,
// and main turns the flag into exit code 1 at the end.
bool g_ok = true;

// Writes one seed to g_out/target/name, so main must set g_out before the first call. The error
// from making the folder is not looked at here, because the write that follows fails as well and
// reports it.
void Put(const char* target, const std::string& name, const Bytes& bytes) {
  std::filesystem::path folder = std::filesystem::path(g_out) / target;
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (!datakit::WriteFileBytes((folder / name).string(), bytes)) {
    std::fprintf(stderr, "seeds: cannot write %s/%s\n", target, name.c_str());
    g_ok = false;
  }
}

using fuzz::Pattern;

// Three archives: one without entries, a small tree, and one with optional fields filled in.
// Pattern gives the same bytes for the same length and seed, so the contents do not change from
// run to run.
void Zips() {
  {
    datakit::ZipWriter z;
    Put("zip", "empty.zip", [&] {
      Bytes b;
      z.Build(&b);
      return b;
    }());
  }
  {
    datakit::ZipWriter z;
    z.AddFolder("LEVELS/");
    z.AddFile("LEVELS/A/TRACK.CSV", "name,laps\nriver,3\n");
    // The same folder as the entry above but in lower case, so lookups meet a path whose case
    // differs between entries.
    z.AddFile("levels/a/Water.bmp", Pattern(40, 1));
    z.AddFile("README.TXT", std::string("hello"));
    z.AddFile("EMPTY.DAT", Bytes{});
    z.SetComment("demo");
    Bytes b;
    z.Build(&b);
    Put("zip", "tree.zip", b);
  }
  {
    datakit::ZipWriter z;
    datakit::ZipEntryOptions o;
    // Extra fields are an id and a length, two little-endian bytes each, then the data: here id 1
    // with the four bytes "abcd". The central record below gets a different field, id 2 with
    // length 0, so the two copies of the entry's header do not agree in size.
    o.localExtra = {1, 0, 4, 0, 'a', 'b', 'c', 'd'};
    o.centralExtra = {2, 0, 0, 0};
    o.comment = "entry";
    z.AddFile("DEEP/ER/STILL/FILE.BIN", Pattern(100, 2), o);
    z.AddFile("DEEP/OTHER.BIN", Pattern(10, 3));
    Bytes b;
    z.Build(&b);
    Put("zip", "extras.zip", b);
  }
}

void Bitmaps() {
  std::vector<uint32_t> palette = {0x000000, 0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF};
  Bytes indices(5 * 3);
  // Indices stay below the palette size: with five colours and five pixels to a row, each row
  // reads 0, 1, 2, 3, 4.
  for (size_t i = 0; i < indices.size(); ++i) indices[i] = uint8_t(i % palette.size());
  Put("bmp", "pal8.bmp", datakit::WriteBmp8(5, 3, palette, indices));
  Put("bmp", "pal8_topdown.bmp", datakit::WriteBmp8(5, 3, palette, indices, true));
  // Bitmap rows are padded to a multiple of four bytes. Seven pixels take 21 bytes and so three of
  // padding, while the eight pixels of the next file take 24 and need none; keep both widths to
  // cover both cases.
  Put("bmp", "rgb24.bmp", datakit::WriteBmp24(7, 4, Pattern(7 * 4 * 3, 4)));
  Put("bmp", "rgb24_topdown.bmp", datakit::WriteBmp24(8, 8, Pattern(8 * 8 * 3, 5), true));
}

void Tiffs() {
  Put("tiff", "rgb.tif", datakit::WriteTiff(6, 4, 3, Pattern(6 * 4 * 3, 6)));
  Put("tiff", "rgba.tif", datakit::WriteTiff(4, 4, 4, Pattern(4 * 4 * 4, 7)));
  datakit::TiffOptions strips;
  // Five rows at two to a strip make three strips, the last one holding a single row.
  strips.rowsPerStrip = 2;
  Put("tiff", "strips.tif", datakit::WriteTiff(5, 5, 3, Pattern(5 * 5 * 3, 8), strips));
  // The options carry over from the file before. With one row to a strip the four rows make four
  // strips, whose tables now use short entries.
  strips.shortStripTables = true;
  strips.rowsPerStrip = 1;
  Put("tiff", "short_strips.tif", datakit::WriteTiff(3, 4, 4, Pattern(3 * 4 * 4, 9), strips));
}

void Imgs() {
  // A format is five words: bits per pixel, then the alpha, red, green and blue masks. The palette
  // format has no masks at all, and the alpha one has just the first.
  const uint32_t f565[5] = {16, 0, 0xF800, 0x07E0, 0x001F};
  const uint32_t f8888[5] = {32, 0xFF000000, 0xFF0000, 0xFF00, 0xFF};
  const uint32_t fpal[5] = {8, 0, 0, 0, 0};
  const uint32_t fa8[5] = {8, 0xFF, 0, 0, 0};
  // Each level's byte count must match its size and format: at two bytes a pixel 8x4 takes 64
  // bytes, 4x2 takes 16 and 2x1 takes 4.
  Put("img", "r565_mips.img",
      datakit::WriteImg(8, 4, f565,
                        {Pattern(8 * 4 * 2, 10), Pattern(4 * 2 * 2, 11), Pattern(2 * 1 * 2, 12)}));
  Put("img", "argb.img", datakit::WriteImg(4, 4, f8888, {Pattern(4 * 4 * 4, 13)}));
  Put("img", "index.img", datakit::WriteImg(6, 2, fpal, {Pattern(12, 14)}));
  Put("img", "alpha.img", datakit::WriteImg(5, 5, fa8, {Pattern(25, 15)}));
}

// The four magic bytes with 124 bytes of pattern make 128, the length of the magic and header of a
// DDS file, though the header fields hold noise. The second file ends right after the magic.
void Dds() {
  Bytes d = {'D', 'D', 'S', ' '};
  Bytes rest = Pattern(124, 16);
  d.insert(d.end(), rest.begin(), rest.end());
  Put("dds", "whole.dds", d);
  Put("dds", "short.dds", Bytes{'D', 'D', 'S', ' '});
}

// Lets the engine's byte writer fill a VxByteBuffer. The context must be that buffer, and the
// result of the append goes back to the writer, so a failure to grow reaches VxImageChunkWrite.
int Append(void* context, const void* data, uint32_t size) {
  return VxByteBufferAppend(static_cast<VxByteBuffer*>(context), data, size);
}

// The image chunk payload of the image, which it releases.
Bytes ChunkPayload(VxImage* image) {
  // A null image means its creation failed earlier. That is recorded here, so callers can pass the
  // result of Filled straight on without a check; the seed then comes out empty.
  if (!image) {
    g_ok = false;
    return {};
  }
  VxByteBuffer buffer{};
  VxByteWriter writer{&buffer, Append};
  if (!VxImageChunkWrite(image, &writer)) g_ok = false;
  // The bytes are copied out before the buffer that owns them is freed. After a failed write this
  // is whatever was written up to then, and g_ok already tells of it.
  Bytes bytes(buffer.data, buffer.data + buffer.size);
  VxByteBufferFree(&buffer);
  VxImageDestroy(&image);
  return bytes;
}

// Takes the image over: ChunkPayload destroys it, so the caller must not touch it afterwards.
void Chunk(const char* name, VxImage* image) { Put("imagechunk", name, ChunkPayload(image)); }

// Makes an image of a standard format with patterned pixels, or returns null when it cannot be
// created. The caller owns the result, which in this program is handed to ChunkPayload.
VxImage* Filled(uint32_t w, uint32_t h, uint32_t levels, uint32_t format, uint32_t seed) {
  VxPixelFormat f;
  VxPixelFormatGetStandard(format, &f);
  VxImage* image = VxImageCreate(w, h, levels, &f);
  if (!image) return nullptr;
  // The loop goes by the levels the image really has, not by the number asked for. Each level gets
  // its own seed and a pattern of exactly its size, so the copy below fills it and cannot run
  // over.
  for (uint32_t i = 0; i < image->levelCount; ++i) {
    Bytes p = Pattern(image->levels[i]->size, seed + i);
    std::copy(p.begin(), p.end(), image->levels[i]->data);
  }
  return image;
}

void Chunks() {
  Chunk("r565_mips.chunk", Filled(8, 8, 4, vxPIXFMT_565, 20));
  Chunk("argb.chunk", Filled(3, 5, 1, vxPIXFMT_8888, 21));
  VxImage* pal = Filled(4, 4, 1, vxPIXFMT_PAL8, 22);
  // When the image could not be made the palette step is skipped, and Chunk records the failure
  // further down.
  if (pal) {
    VxPixelFormat x888;
    VxPixelFormatGetStandard(vxPIXFMT_X888, &x888);
    VxPixels* entries = VxPixelsCreate(16 * 4);
    Bytes p = Pattern(16 * 4, 23);
    std::copy(p.begin(), p.end(), entries->data);
    // The palette has 16 entries, so indices are brought below 16: the first byte of the pattern,
    // 242, becomes 2.
    for (uint32_t i = 0; i < 16; ++i) pal->levels[0]->data[i] %= 16;
    VxImageSetPalette(pal, &x888, 16, entries);
    VxPixelsRelease(&entries);
  }
  Chunk("pal8.chunk", pal);
  VxPixelFormat opaque{11, 0, 0xFF0000, 0xFF00, 0xFF};
  // The level's size is given outright rather than worked out from 151 by 151. It must stay equal
  // to the length of the text copied in: "DDS " and 16 more characters make 20, without the
  // closing zero.
  uint32_t size = 20;
  VxImage* whole = VxImageCreateWithSizes(vxIMAGE_PASS_THROUGH, 151, 151, 1, &size, &opaque);
  if (whole) std::copy_n("DDS 0123456789abcdef", 20, whole->levels[0]->data);
  Chunk("passthrough.chunk", whole);
}

void Streams() {
  // Scripts: reads, seeks and writes on each stream, a name lookup, a reopen.
  Put("stream", "reads.bin",
      Bytes{0x00, 0x10, 0x00, 0x10, 0x10, 0x00, 0x20, 0x08, 0x00, 0x30, 0x40, 0x00, 0x40, 0x04,
            0x00, 0x50, 0x20, 0x00});
  Put("stream", "seeks.bin", Bytes{0x01, 0xF0, 0xFF, 0xFF, 0xFF, 0x02, 0x11, 0x04, 0x00, 0x00,
                                   0x00, 0x00, 0x31, 0x00, 0x00, 0x00, 0x80, 0x01, 0x00, 0x00});
  Put("stream", "writes.bin", Bytes{0x12, 0x08, 0x00, 0x22, 0x10, 0x00, 0x42, 0x04, 0x00, 0x01,
                                    0x00, 0x00, 0x00, 0x00, 0x00, 0x40, 0x10, 0x00, 0x05, 0x15});
  // The byte before each name is the name's length: 10, 12 and 13. Change a name and its length
  // byte has to follow. A name starting with a digit or a letter from A to F would be read as part
  // of the hex escape in front of it, so the literal would need splitting there.
  std::string names = "\x04\x0ASTREAM.BIN\x04\x0C.\\STREAM.BIN\x04\x0D..\\STREAM.BIN";
  Put("stream", "names.bin", Bytes(names.begin(), names.end()));
}

// One set of user data lines for both the whole chunk file and the bare payload below, with text,
// a fraction, a whole number and a truth value among them.
void Chunks16(datakit::ChunkWriter* w) {
  w->UserData({"Type=boat", "Speed=12.5", "Laps=3", "Anim=idle", "Visible=TRUE"});
}

// Builds chunk streams: a file with one of each basic value followed by nested chunks, a header
// with an impossible size, and user data with its chunk header taken off.
void ChunkFiles() {
  datakit::ChunkWriter w;
  w.FileHeader();
  w.Word(42);
  const float rows[4][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {5, 6, 7}};
  w.Matrix(rows);
  w.String("DATA\\LEVELS\\RIVER");
  w.WideString(u"Fluss");
  const uint8_t raw[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  w.Raw16(raw);
  Chunks16(&w);
  // ChunkPayload returns the contents without a chunk header, so Begin and End put one around
  // them.
  Bytes image = ChunkPayload(Filled(4, 4, 3, vxPIXFMT_565, 30));
  w.Begin(vxIMAGE_CHUNK_ID);
  w.Bytes(image.data(), image.size());
  w.End();
  w.Begin(0x1234);  // an id nobody reads, nesting a known one
  w.Word(7);
  w.End();
  Put("bio", "world.bin", w.Data());
  datakit::ChunkWriter small;
  small.FileHeader();
  small.RawHeader(19, 3);  // a size below the header
  Put("bio", "short_size.bin", small.Data());

  datakit::ChunkWriter u;
  Chunks16(&u);
  // The first eight bytes are the chunk header. They are dropped because this target is fed the
  // payload alone; the file without lines below is cut the same way.
  Put("userdata", "lines.bin", Bytes(u.Data().begin() + 8, u.Data().end()));
  datakit::ChunkWriter none;
  none.UserData({});
  Put("userdata", "empty.bin", Bytes(none.Data().begin() + 8, none.Data().end()));
}

void Tables() {
  datakit::CsvWriter a;
  a.Row({"name", "laps", "length", "night"});
  a.Row({"river", "3", "1.5", "TRUE"});
  // Cells that do not suit their columns: a negative count, a letter where a number stands above,
  // and then a row of empty cells.
  a.Row({"lake", "-2", "x", "no"});
  a.Row({"", "", "", ""});
  std::string text = a.Text();
  Put("table", "semicolon.csv", Bytes(text.begin(), text.end()));
  datakit::CsvOptions o;
  o.separator = ',';
  o.crlf = true;
  o.finalLineEnd = true;
  datakit::CsvWriter b(o);
  // The separator is now a comma, so the cell with a comma in it and the one with quotes both need
  // quoting to survive.
  b.Row({"key", "quoted, cell", "\"q\""});
  // Values just past common limits: 2147483648 is one more than a signed 32-bit integer holds, and
  // 1e40 is beyond the largest float.
  b.Row({"river", "2147483648", "1e40"});
  text = b.Text();
  Put("table", "quoted.csv", Bytes(text.begin(), text.end()));
}

// Clump files: cubes over each texture file the scene target writes to its folder (a missing
// texture fails the whole load), a cube of two textures, two clumps in one file, a prelit
// quad, a camera and a closed spline.
void Scenes() {
  const auto& textures = fuzz::SceneTextureNames();
  // The seed is named after the texture up to its first dot: "water.bmp" gives "cube_water.ob".
  // Two textures sharing a stem would overwrite each other's seed.
  for (const std::string& t : textures)
    Put("scene", "cube_" + t.substr(0, t.find('.')) + ".ob",
        datakit::ClumpFile(datakit::CubeClumpFile(t)));
  datakit::ClumpFileData two = datakit::CubeClumpFile(textures[0]);
  // The whole material is replaced, but under the name "cube" again, since meshes find their
  // material by name.
  two.materials[0] = datakit::LitMaterial("cube", {textures[0], textures[1]}, 0x808080, 0xFFE0C0);
  Put("scene", "cube_two_textures.ob", datakit::ClumpFile(two));
  datakit::ClumpFileData pair = datakit::CubeClumpFile(textures[2]);
  datakit::ClumpFileData quad = datakit::PrelitQuadClumpFile();
  // The quad's material has to come along with its clump, because the clumps of a file draw on one
  // shared material list.
  pair.materials.push_back(quad.materials[0]);
  pair.clumps[0].userData = {"Type=boat", "Anim=idle"};
  pair.clumps.push_back(quad.clumps[0]);
  Put("scene", "cube_and_quad.ob", datakit::ClumpFile(pair));
  Put("scene", "quad.ob", datakit::ClumpFile(quad));
  Put("scene", "camera.ob", datakit::ClumpFile(datakit::CameraClumpFile()));
  Put("scene", "spline.ob", datakit::ClumpFile(datakit::SplineClumpFile()));
}

// World files: a course of a three-plane tree whose leaves carry the cube's geometry with a
// world object and a collidable one, a single sector alone, and objects before the landscape.
void Worlds() {
  datakit::ClumpFileData cube = datakit::CubeClumpFile(fuzz::SceneTextureNames()[0]);
  datakit::GeometryChunkData geometry = datakit::OneMeshGeometry(datakit::CubeMesh("cube"));
  // A box lists its largest corner first, then its smallest: box(-5) is {0, 5, 5, -10, -5, -5}, a
  // block ten units wide on the left of x 0.
  auto box = [](float x) { return std::array<float, 6>{x + 5, 5, 5, x - 5, -5, -5}; };
  using datakit::SectorLeaf;
  using datakit::SectorPlane;
  datakit::WorldFileData course;
  course.ambient = 0x404040;
  course.features = cube.features;
  course.materials = cube.materials;
  datakit::WorldObjectData land;
  land.userData = {"Type=landscape"};
  land.landscape = true;
  // The root splits at x 0. Its left side is split again by a plane of the other kind, and the
  // right side is a leaf by itself, so branches end at different depths. Leaf 2 carries no
  // geometry, which leaves an empty sector among filled ones.
  land.world =
      SectorPlane(0, 0, SectorPlane(8, 0, SectorLeaf(1, box(-5), geometry), SectorLeaf(2, box(-5))),
                  SectorLeaf(3, box(5), geometry));
  course.objects.push_back(land);
  // Both objects take the same clump root and name and differ by their type line alone, so one
  // file covers the plain and the collidable kind.
  for (const char* type : {"Type=WorldObject", "Type=CollObject"}) {
    datakit::WorldObjectData o;
    o.userData = {type, "Name=crate"};
    o.clump = cube.clumps[0].root;
    course.objects.push_back(o);
  }
  Put("world", "course.ob", datakit::WorldFile(course));
  datakit::WorldFileData one = course;
  // The copy keeps the lighting, features and materials of the course but has the landscape as its
  // one object, and the line below makes the root of its tree a leaf.
  one.objects = {land};
  one.objects[0].world = SectorLeaf(7, box(0), geometry);
  Put("world", "one_sector.ob", datakit::WorldFile(one));
  datakit::WorldFileData late = course;
  // The landscape moves from first to last: the order becomes CollObject, WorldObject, landscape,
  // so the objects are read before there is a world to put them in.
  std::swap(late.objects[0], late.objects[2]);
  Put("world", "objects_first.ob", datakit::WorldFile(late));
}

// Visibility files for the target's world of sectors 1 to 8: two points that refer to each
// other, a grid of points over the world with shared sectors, and ids that match nothing.
void PVSFiles() {
  // Builds one view point at height 0. The ids name sectors of the target's world, while the
  // references are positions in the file's own list of points, counted from 0.
  auto point = [](float x, float z, std::vector<uint32_t> ids, std::vector<uint32_t> refs) {
    datakit::PVSPointData p;
    p.position = {x, 0, z};
    p.sectorIds = std::move(ids);
    p.references = std::move(refs);
    return p;
  };
  Put("pvs", "two_points.pvs",
      datakit::PVSFile({point(-15, -5, {1, 2, 5}, {1}), point(15, 5, {4, 8, 2}, {0})}));
  std::vector<datakit::PVSPointData> grid;
  // Eight points on the centres of the world's eight leaves, four to a row. Each sees its own
  // sector and the next, and refers to the points before and after it. Both wrap round: point 7
  // lists sectors 8 and 1, and point 0 refers to points 7 and 1.
  for (uint32_t i = 0; i < 8; ++i)
    grid.push_back(point(-15.0f + 10 * float(i % 4), i < 4 ? -5.0f : 5.0f, {i + 1, (i + 1) % 8 + 1},
                         {(i + 7) % 8, (i + 1) % 8}));
  Put("pvs", "grid.pvs", datakit::PVSFile(grid));
  // The target's ids run from 1 to 8, so 99 and 0 match nothing, while 3 matches but is listed
  // twice. The point also refers to itself, twice.
  Put("pvs", "unknown_ids.pvs", datakit::PVSFile({point(0, 0, {99, 3, 3, 0}, {0, 0})}));
}

// Animation files: records for the target's frames (moving, turning, scaled, one key, a long
// name matched whole, a name with a "~" suffix), records for no frame and for "Dummy", and a
// file of no records.
void Anims() {
  // The arm is the model for most other records, which copy it and change little more than the
  // name. Its three tracks differ in length and key count, and the rotation starts later than the
  // others.
  datakit::AnimFrameData arm;
  arm.name = "arm";
  arm.position.duration = 900;
  arm.position.keys = {{0, 0, 0}, {1, 2, 3}, {4, 5, 6}};
  arm.rotation.start = 100;
  arm.rotation.duration = 500;
  // Quaternions with w last: from no turn to a quarter turn about y, as 0.7071068 is both the sine
  // and the cosine of 45 degrees, half the angle.
  arm.rotation.keys = {{0, 0, 0, 1}, {0, 0.7071068f, 0, 0.7071068f}};
  arm.scale.duration = 50;
  arm.scale.keys = {{2, 2, 2}};
  datakit::AnimFrameData leg = arm;
  leg.name = "leg~7";
  // A standard rotation that is the identity but for a tiny x, so an exact comparison with the
  // identity fails where one with a tolerance succeeds.
  leg.rotation.standard = {1e-9f, 0, 0, 1};
  datakit::AnimFrameData head;
  head.name = "head";
  datakit::AnimFrameData longName = arm;
  // 31 characters, which with the closing zero make 32 bytes.
  longName.name = "abcdefghijklmnopqrstuvwxyz01234";
  datakit::AnimFrameData ghost = arm;
  ghost.name = "ghost";
  datakit::AnimFrameData dummy = arm;
  dummy.name = "Dummy";
  datakit::AnimFileData walk;
  walk.frames = {arm, leg, head, longName, ghost, dummy};
  Put("anim", "walk.ab", datakit::AnimFile(walk));
  datakit::AnimFileData still;
  still.duration = 0;
  Put("anim", "still.ab", datakit::AnimFile(still));
  datakit::AnimFileData once;
  once.duration = 1;
  once.frames = {head};
  Put("anim", "once.ab", datakit::AnimFile(once));
}

// The image-chunk data of a square image of the format (bits, alpha, red, green, blue masks)
// with its mip levels.
datakit::ImageChunkData SquareImage(uint32_t side, uint32_t levels, const uint32_t format[5],
                                    uint32_t seed) {
  datakit::ImageChunkData d;
  d.width = d.height = side;
  std::copy(format, format + 5, d.format);
  for (uint32_t i = 0; i < levels; ++i) {
    // Sides halve from level to level but never drop below 1. A side of 8 with four levels gives
    // 8, 4, 2 and 1, which at 16 bits take 128, 32, 8 and 2 bytes. The multiplication comes before
    // the division by 8, and in size_t, so it does not overflow 32 bits.
    uint32_t s = side >> i ? side >> i : 1;
    d.levels.push_back(Pattern(size_t(s) * s * format[0] / 8, seed + i));
  }
  return d;
}

// A square 24-bit bitmap as bytes in memory, for use as a blob inside a texture chunk.
Bytes Bmp(uint32_t side, uint32_t seed) {
  return datakit::WriteBmp24(side, side, Pattern(size_t(side) * side * 3, seed));
}

// Texture dictionaries: image-form textures (mip levels, a palette, alpha), a texture in the
// JPEG-blob form with alpha blobs (the target reads the blobs as bitmaps), and none.
void TextureDicts() {
  const uint32_t f565[5] = {16, 0, 0xF800, 0x07E0, 0x001F};
  const uint32_t f8888[5] = {32, 0xFF000000, 0xFF0000, 0xFF00, 0xFF};
  const uint32_t fpal[5] = {8, 0, 0, 0, 0};
  datakit::TextureChunkData mips{"stone", 0, SquareImage(8, 4, f565, 50), {}, {}};
  datakit::TextureChunkData alpha{"glass", 2, SquareImage(4, 1, f8888, 51), {}, {}};
  datakit::TextureChunkData pal{"flag", 0, SquareImage(4, 1, fpal, 52), {}, {}};
  // Indices must stay below the 16 palette entries set just after. Each entry is four bytes in the
  // x888 format, so the palette pattern is 64 bytes long.
  for (auto& b : pal.image.levels[0]) b %= 16;
  const uint32_t x888[5] = {32, 0, 0xFF0000, 0xFF00, 0xFF};
  std::copy(x888, x888 + 5, pal.image.paletteFormat);
  pal.image.paletteCount = 16;
  pal.image.palette = Pattern(16 * 4, 53);
  datakit::TextureChunkData blobs;
  blobs.name = "water";
  blobs.alphaClass = 1;
  // Two levels of colour, sides 8 and 4, with an alpha blob of the same side for each; the two
  // lists have to stay in step.
  blobs.colourBlobs = {Bmp(8, 54), Bmp(4, 55)};
  blobs.alphaBlobs = {Bmp(8, 56), Bmp(4, 57)};
  datakit::ChunkWriter all;
  datakit::TextureDictChunk(all, {mips, alpha, pal, blobs});
  Put("texdict", "four.bin", all.Data());
  datakit::ChunkWriter one;
  datakit::TextureDictChunk(one, {blobs});
  Put("texdict", "jpeg_form.bin", one.Data());
  datakit::ChunkWriter none;
  datakit::TextureDictChunk(none, {});
  Put("texdict", "empty.bin", none.Data());
}

// Material dictionaries as clump files hold them: the LIGHT feature and materials over the
// scene target's texture files (one, two, none), and one without any feature table.
void MaterialDicts() {
  const auto& textures = fuzz::SceneTextureNames();
  std::vector<datakit::MaterialChunkData> materials;
  for (size_t i = 0; i < textures.size(); ++i)
    materials.push_back(datakit::LitMaterial("mat" + std::to_string(i), {textures[i]}));
  // Uses the fourth and fifth texture names, so SceneTextureNames must keep at least five entries.
  materials.push_back(datakit::LitMaterial("pair", {textures[3], textures[4]}, 0x202020, 0xC0C0C0));
  materials.push_back(datakit::LitMaterial("plain", {}));
  // These two settings go to "plain", the material pushed last; a push between these lines would
  // give them to another one.
  materials.back().culling = 2;
  materials.back().opacity = 0.5f;
  datakit::ChunkWriter lit;
  datakit::MaterialDict(lit, {datakit::LightFeature()}, materials);
  Put("matdict", "lit.bin", lit.Data());
  // Filled in by hand instead of through LitMaterial, since the dictionary it goes into declares
  // no features.
  datakit::MaterialChunkData bare;
  bare.name = "bare";
  bare.textures = {textures[0]};
  datakit::ChunkWriter none;
  datakit::MaterialDict(none, {}, {bare});
  Put("matdict", "no_features.bin", none.Data());
}

// Geometry chunks over the materials the geometry target makes: the cube, a prelit sail (one
// triangle, partly transparent colours) and a two-mesh hull with two texture channels.
void Geometries() {
  auto put = [](const char* name, const datakit::GeometryChunkData& g) {
    datakit::ChunkWriter w;
    datakit::GeometryChunk(w, g);
    Put("geometry", name, w.Data());
  };
  datakit::GeometryChunkData cube;
  cube.meshes = {datakit::CubeMesh("cube")};
  // Bounds are the sphere's centre and radius, then the largest and the smallest corner. For a
  // cube from -1 to 1 the radius is the square root of 3, the distance from the centre to a
  // corner.
  cube.bounds = {0, 0, 0, 1.7320508f, 1, 1, 1, -1, -1, -1};
  put("cube.bin", cube);
  datakit::MeshChunkData sail{"quad",
                              13.0f,
                              170,
                              {{0, 0, 0}, {0, 3, 0}, {2, 0, 0}},
                              {0xFFFFFFFF, 0x80C0C0C0, 0x8A404040},
                              {{0, 0, 127}, {0, 0, 127}, {0, 0, 127}},
                              {},
                              {{0, 1, 2}},
                              {},
                              {},
                              {}};
  datakit::GeometryChunkData flat;
  flat.meshes = {sail};
  // Worked out from the triangle: its box runs from 0 to 2 in x and 0 to 3 in y, so the centre is
  // (1, 1.5, 0) and the radius half the square root of 13, or 1.8027756.
  flat.bounds = {1, 1.5f, 0, 1.8027756f, 2, 3, 0, 0, 0, 0};
  put("sail.bin", flat);
  datakit::MeshChunkData deck = datakit::CubeMesh("hull");
  // The second texture channel repeats the coordinates of the first, so it has one for each vertex
  // without further data.
  deck.channels.push_back(deck.channels[0]);
  datakit::GeometryChunkData hull;
  hull.stencilVolume = 1;
  hull.meshes = {deck, sail};
  // The sail comes in with material "quad"; renamed, both meshes of the hull share the one called
  // "hull".
  hull.meshes[1].material = "hull";
  hull.bounds = {0, 0, 0, 1.7320508f, 1, 1, 1, -1, -1, -1};
  put("hull.bin", hull);
}

// ---- the component platform and the image library ----

void Jpegs() {
  // A gradient over x, y and component. The sum is cut to eight bits, so it wraps in the far
  // corner of the larger pictures: at x 15, y 7, component 2 it is 310 and comes out as 54.
  auto smooth = [](uint32_t x, uint32_t y, uint32_t c) {
    return uint8_t(20 + x * 9 + y * 5 + c * 60);
  };
  Put("jpeg", "rgb.jpg", datakit::JpegFile(16, 8, 3, smooth));
  // 17 by 9 is one more than a multiple of 8 both ways, so the last column and row of blocks are
  // mostly padding.
  Put("jpeg", "grey_odd.jpg", datakit::JpegFile(17, 9, 1, smooth, 60));
  Put("jpeg", "cmyk.jpg", datakit::JpegFile(8, 8, 4, smooth));
  Put("jpeg", "progressive.jpg", datakit::JpegFile(24, 16, 3, smooth, 80, true));
}

void Pngs() {
  struct Kind {
    const char* name;
    int type, depth, palette, transparent;
    bool interlaced;
  } kinds[] = {
      {"rgb8.png", PNG_COLOR_TYPE_RGB, 8, 0, 0, false},
      {"rgb16_adam7.png", PNG_COLOR_TYPE_RGB, 16, 0, 0, true},
      {"rgba8.png", PNG_COLOR_TYPE_RGB_ALPHA, 8, 0, 0, false},
      {"grey_alpha8.png", PNG_COLOR_TYPE_GRAY_ALPHA, 8, 0, 0, false},
      {"grey4.png", PNG_COLOR_TYPE_GRAY, 4, 0, 0, false},
      {"palette4.png", PNG_COLOR_TYPE_PALETTE, 4, 11, 0, false},
      {"palette8_trns.png", PNG_COLOR_TYPE_PALETTE, 8, 12, 5, true},
  };
  for (const Kind& k : kinds) {
    datakit::PngSpec spec;
    spec.width = 7;
    spec.height = 5;
    spec.colourType = k.type;
    spec.bitDepth = k.depth;
    spec.paletteCount = k.palette;
    // Transparency is given for the first entries of a palette: five of the twelve in the last
    // kind, the others staying opaque.
    spec.transparentCount = k.transparent;
    spec.interlaced = k.interlaced;
    // Captured by value below. A palette sample has to stay under the palette size; at 7 by 5
    // pixels x + y reaches 10, so the 11-colour picture uses each of its entries, and the
    // 12-colour one leaves the last unused.
    int count = k.palette;
    if (k.type == PNG_COLOR_TYPE_PALETTE)
      spec.sample = [count](uint32_t x, uint32_t y, uint32_t) { return uint8_t((x + y) % count); };
    else
      spec.sample = [](uint32_t x, uint32_t y, uint32_t c) {
        return uint8_t(x * 30 + y * 11 + c * 70);
      };
    Bytes png;
    if (!datakit::WritePngFile(spec, &png)) g_ok = false;
    Put("png", k.name, png);
  }
}

// Copies by length, so a zero inside a std::string is kept; a plain literal passed in still ends
// at its first zero.
Bytes TextBytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

void PropertyFiles() {
  Put("property", "music.ini",
      TextBytes(datakit::MusicIni({{"streamed", "DATA\\MUSIC\\menu.wav", -1, {}},
                                   {"redbook", "", 3, {{"loop", "1"}}},
                                   {"dmusic", "race.sgt", -1, {}}})
                    .Text()));
  datakit::IniWriter sprite;
  sprite.Key("Image", "sprite.png");
  sprite.Key("Mask", "sprite_m.png");
  // 16711935 is 0xFF00FF, full red and blue without green.
  sprite.Key("ColorKey", int64_t(16711935));
  Put("property", "sprite.ini", TextBytes(sprite.Text()));
  // Gathers the odd cases of the syntax: an indented comment, a key without a value, a section
  // name with spaces and text after it, the same section opened again, an empty value, an empty
  // key, mixed line ends, and a long key with a 400-character value.
  Put("property", "syntax.ini",
      TextBytes(
          "  # comment\r\nkey only\r\n[ spaced ]  tail\n\ta =  v w \t\n[spaced]\nx=\n=unnamed\n" +
          std::string(38, 'k') + "=" + std::string(400, 'v') + "\n"));
}

void Catalogues() {
  // Entries from complete to odd: one with every field, one with just a name and an id, and two
  // without an id. The last has a relative path that climbs out of its folder, a number too large
  // for 32 bits and a negative one.
  Put("catalogue", "components.ini",
      TextBytes(datakit::ComponentsIni(
                    {{"Plugin", "{8B8E1541-7E25-11D2-B863-00A0C933BE34}", "plugin.so", 3,
                      "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad", 2},
                     {"NoUrl", "{00000000-0000-0000-0000-000000000001}"},
                     {"Remote", "", "http://elsewhere.example/sub/x.bin?v=1"},
                     {"Relative", "", "sub/../y.bin", 99999999999, "xyz", -1}})
                    .Text()));
}

void Terminals() {
  // Keys as a terminal sends them: the escape sequences ending in A, B, C and D are the arrow
  // keys, and those ending in R report a cursor position, here row 50, column 132. The second
  // report lands between typed keys. Control characters cover backspace and Ctrl-C.
  const char* const inputs[][2] = {
      {"typed.txt", "hello\r"},
      {"edit.txt", "ab\x1b[Dc\x08\x10\r"},
      {"report.txt", "\x1b[50;132Rline\r\x1b[3;7R"},
      {"history.txt", "one\rtwo\r\x1b[A\x1b[A\x1b[B\x1b[C\r\x0c\x03"},
  };
  for (const auto& in : inputs) Put("terminal", in[0], TextBytes(in[1]));
  // A long line that is entered, then a much longer one that never gets its return.
  Put("terminal", "long.txt", TextBytes(std::string(300, 'x') + "\r" + std::string(5000, 'y')));
}

// The dictionary tree and a list of values, written by the archive itself.
void Archives() {
  fuzz::V5Open();
  IVxDictionaryManager* manager = nullptr;
  IVxArchiver* archiver = nullptr;
  if (V5CreateInstance(CLSID_VxStdDictionaryManager, nullptr, 0, IID_IVxDictionaryManager,
                       reinterpret_cast<void**>(&manager)) < 0 ||
      V5CreateInstance(CLSID_VxStdArchiver, nullptr, 0, IID_IVxArchiver,
                       reinterpret_cast<void**>(&archiver)) < 0 ||
      manager->CreateRoot() < 0) {
    g_ok = false;
    return;
  }
  // Writes one seed through a stream and an archive of its own. The body runs only when both could
  // be made. On a failure whatever text the stream holds is still written out, with g_ok cleared.
  // The archive is released before the text is read, and the stream after it.
  auto write = [&](const char* name, auto&& body) {
    IVxStream* out = fuzz::V5NewStream();
    IVxArchive* a = nullptr;
    if (!out || archiver->CreateArchive(V5_ARCHIVE_WRITE, out, &a) < 0 || body(a) < 0) g_ok = false;
    if (a) a->Release();
    if (out) {
      Put("archive", name, TextBytes(fuzz::V5StreamText(out)));
      out->Release();
    }
  };
  IUnknown* m = manager;
  // Object values are passed as the address of an interface pointer. At this point the manager
  // holds nothing but the root, so this is the smallest tree.
  write("root.txt", [&](IVxArchive* a) { return a->Write(V5_ARCHIVE_OBJECT, &m, sizeof m); });
  const char* names[] = {"a", "b", "c"};
  IVxDictionary* made[3] = {};
  for (int i = 0; i < 3; ++i)
    if (manager->CreateDictionary(nullptr, &made[i]) < 0 || made[i]->SetName(names[i]) < 0)
      g_ok = false;
  // Now "c" sits below "b" and "a" is hidden, so the second tree has nesting and a hidden entry
  // the first one lacks.
  if (made[2] && made[1]) made[2]->SetParent(made[1]);
  if (made[0]) made[0]->SetHidden(1);
  write("tree.txt", [&](IVxArchive* a) { return a->Write(V5_ARCHIVE_OBJECT, &m, sizeof m); });
  write("values.txt", [&](IVxArchive* a) {
    float f = -1.5f;
    int32_t ints[2] = {-12, 7};
    uint32_t tag = V5ArchiveTag("VxVx");
    char text[] = "two words";
    uint8_t bytes[3] = {0, 0x7F, 0xFF};
    V5GUID guid = CLSID_VxStdDictionaryManager;
    IUnknown* none[1] = {nullptr};
    // Each value is written only if the ones before it went in, and the first failure is what the
    // body returns. The order here is the order in the file. The integers go in as an array of
    // two, and the object is a null pointer.
    V5Result r = a->Write(V5_ARCHIVE_FLOAT, &f, 4);
    if (r >= 0) r = a->Write(V5_ARCHIVE_INT32, ints, sizeof ints);
    if (r >= 0) r = a->Write(V5_ARCHIVE_CHUNKID, &tag, 4);
    if (r >= 0) r = a->Write(V5_ARCHIVE_TEXT, text, 0);
    if (r >= 0) r = a->Write(V5_ARCHIVE_BYTE, bytes, sizeof bytes);
    if (r >= 0) r = a->Write(V5_ARCHIVE_OBJECT, none, sizeof none);
    if (r >= 0) r = a->Write(V5_ARCHIVE_GUID, &guid, sizeof guid);
    return r;
  });
  // The root goes while the manager is still held, since destroying it needs the manager.
  if (IVxDictionary* root = manager->GetRoot()) manager->DestroyDictionary(root);
  archiver->Release();
  manager->Release();
}

void Wavs() {
  Put("wav", "click.wav", datakit::DemoClickWav());
  // Two channels of one byte each, so the 64 bytes are 32 sample frames.
  Put("wav", "stereo8.wav", datakit::WriteWav({1, 2, 11025, 8}, Pattern(64, 6)));
  Put("wav", "empty.wav", datakit::WriteWav({}, {}));
  datakit::WavOptions list;
  // Puts another chunk ahead of the samples, so a reader has to walk the chunks to find the data
  // instead of expecting it at a fixed place.
  list.listChunkBeforeData = true;
  Put("wav", "list.wav", datakit::WriteWav({}, Pattern(32, 7), list));
}

// MIDI files: the demo tune, one note in SMPTE time, a file cut inside its track.
void Midis() {
  datakit::MidiDesc one;
  one.format = 0;
  // A division with its top bit set counts in SMPTE time: the high byte 0xE7 is -25, for 25 frames
  // a second, and the low byte 0x28 is 40 ticks to a frame. That makes 1000 ticks a second.
  one.division = 0xE728;
  one.tracks = {datakit::MidiTrack{datakit::MidiNote(10, 2, 60, 90, 40), true}};
  Put("midi", "demo.mid", datakit::DemoMidiTune());
  Put("midi", "smpte.mid", datakit::MidiFile(one));
  // The file header takes 14 bytes and the track header 8, so a cut at 25 leaves three bytes of
  // the track.
  one.cutAt = 25;
  Put("midi", "cut.mid", datakit::MidiFile(one));
}

// 2D function caches: a ramp, a single sample, and a count that claims more than the file holds.
void Func2ds() {
  for (const auto& [name, bytes] : std::vector<std::pair<const char*, Bytes>>{
           {"ramp.2df", datakit::Write2df({0.0f, 0.25f, 0.5f, 1.0f})},
           {"one.2df", datakit::Write2df({0.5f})},
           {"short.2df", datakit::Write2df(9, {0.5f})}})
    Put("func2d", name, bytes);
}

// Collision data: user-data payloads of collidable objects (the same bytes are read as the
// floats of collision models), and a world file with collidable objects in it.
void CollisionData() {
  // Drops the eight-byte chunk header, as the userdata seeds do, so the target gets the bare
  // payload.
  auto payload = [](const datakit::CollObjectDesc& d) {
    datakit::ChunkWriter w;
    w.UserData(datakit::CollUserData(d));
    return Bytes(w.Data().begin() + 8, w.Data().end());
  };
  Put("coll", "clump.bin",
      payload({"CollObject", "Clump Disable", std::nullopt, std::nullopt, {}}));
  Put("coll", "cylinder.bin", payload({"CollObject", "CollModel", "Cylinder", "2.5", {}}));
  // Lists both kinds of collision at once, in lower case and with a comma, and gives a negative
  // size, where the seeds before use other spellings.
  Put("coll", "both.bin", payload({"CollObject", "collmodel,clump", "CYLINDER", "-1", {}}));
  Bytes floats;
  // Eight floats of four bytes each, in the byte order of the machine that writes the corpus.
  for (float v : {1.0f, 0.5f, -1.0f, 2.0f, 0.0f, 1.5f, 0.25f, 3.0f})
    for (int i = 0; i < 4; ++i) floats.push_back(reinterpret_cast<const uint8_t*>(&v)[i]);
  Put("coll", "floats.bin", floats);
  datakit::WorldFileData f;
  f.objects = {datakit::CollWorldObject({"CollObject", "CollModel", "Cylinder", "4", {1, 2, 3}}),
               datakit::CollWorldObject({"CollObject", "Clump", std::nullopt, std::nullopt, {}})};
  Put("world", "collidable.ob", datakit::WorldFile(f));
}

// Height maps: an 8-bit grey grid, the same as a 24-bit picture, one sample.
void HeightMapFiles() {
  // Twelve heights for a grid of 4 by 3, shared by the 8-bit and the 24-bit file so that both
  // describe the same ground.
  Bytes heights = Pattern(12, 11);
  Put("heightmap", "grid.bmp", datakit::WriteHeightMapBmp(4, 3, heights));
  Put("heightmap", "grey24.bmp", datakit::WriteHeightMapBmp24(4, 3, heights));
  Put("heightmap", "one.bmp", datakit::WriteHeightMapBmp(1, 1, {200}));
}

// Font files: the game's 3D font, the menu's 2.5D font, an empty one, and one of the frames
// the font builders pass over (a cut quad, a letter without geometry, a code out of range).
void Fonts() {
  Put("font", "ze3dfont.ob",
      datakit::ClumpFile(datakit::Font3DClumpFile(datakit::ZeFont3DGlyphs())));
  Put("font", "menufont.ob",
      datakit::ClumpFile(datakit::Font25ClumpFile(datakit::MenuFont25Glyphs())));
  Put("font", "empty.ob", datakit::ClumpFile(datakit::Font25ClumpFile({})));
  datakit::Font25Glyph cut = datakit::Font25Quad("LETTER C", 'C', 4, 4);
  // Three vertices are too few for a quad, which is what makes this glyph one to pass over.
  cut.vertices = 3;
  datakit::Font25Glyph bare = datakit::Font25Quad("LETTER D", 'D', 4, 4);
  bare.kind = 1;
  Put("font", "odd.ob",
      datakit::ClumpFile(
          datakit::Font25ClumpFile({cut, bare, datakit::Font25Quad("CODE 300", 0, 4, 4),
                                    datakit::Font25Quad("LETTER A", 'A', 4, 4, 2)})));
}

// Replay files: empty frames, a full frame, a header, a cut frame and a count over the queue.
void Replays() {
  // Sixteen inputs fill a frame. The count is raised to 17 after the frame is built, so it claims
  // one more than the frame holds, and an empty frame in front lets the reader get past a good one
  // first.
  std::vector<std::array<uint32_t, 4>> sixteen(16, {1, 0x0402, 2, 3});
  datakit::ReplayFrame over{1, 20, sixteen};
  over.count = 17;
  for (const auto& [name, bytes] : std::vector<std::pair<const char*, Bytes>>{
           {"empty.rpl", datakit::WriteReplay({{0, 0, {}}, {1, 33, {}}, {2, 66, {}}})},
           {"full.rpl", datakit::WriteReplay({{0, 10, sixteen}})},
           {"header.rpl",
            datakit::WriteReplay({{0, 5, {{7, 0x0203, 5, 0}}}}, {'a', 'b', 'c', 'd'})},
           {"cut.rpl", datakit::WriteReplay({{0, 10, sixteen}}, {}, false)},
           {"over.rpl", datakit::WriteReplay({{0, 10, {}}, over})}})
    Put("replay", name, bytes);
}

// Volumes: a sound volume with its name and intensities, a shadow volume wound the other way,
// an outline of one repeated point, and a shadow texture volume over the target's "shade".
void Volumes() {
  // The corners run from the origin along z first. The shadow volume below lists the same square
  // along x first, which turns its winding round.
  const datakit::OutlineXZ square = {{0, 0}, {0, 10}, {10, 10}, {10, 0}};
  datakit::WorldFileData f;
  f.materials.push_back({});
  // The shadow mesh finds this material by the name "shadowmat", so the two must change together.
  f.materials[0].name = "shadowmat";
  f.materials[0].textures = {"shade"};
  f.objects = {
      datakit::VolumeObject("SoundVolume",
                            {"SoundName = river", "MinIntensity=0.25", "MaxIntensity=0.9"},
                            datakit::VolumeOutline(square)),
      datakit::VolumeObject("ShadowVolume", {},
                            datakit::VolumeOutline({{0, 0}, {10, 0}, {10, 10}, {0, 10}}, 1, true),
                            {5, 0, 5}),
      datakit::VolumeObject("SoundVolume", {},
                            datakit::VolumeOutline({{3, 3}, {3, 3}, {3, 3}, {3, 3}}, 0, true)),
      datakit::ShadowTextureObject(
          datakit::FlatMesh("shadowmat", square, {{0, 0}, {0, 1}, {1, 1}, {1, 0}})),
  };
  Put("volumes", "course.ob", datakit::WorldFile(f));
}

// Menu caches: names of every length, one of 33 characters, one cut short.
void MenuCaches() {
  // The length is forced to 33, one more than the longest good name below, which has 32
  // characters; `all` starts out empty.
  Bytes all, bad = datakit::MenuStoredName(std::string(40, 'x'), 33);
  for (const std::string& n : std::vector<std::string>{"", "GROUP", "ON", std::string(32, 'm')}) {
    Bytes b = datakit::MenuStoredName(n);
    all.insert(all.end(), b.begin(), b.end());
  }
  Bytes cut = datakit::MenuStoredName("OPTIONS");
  // Three bytes are fewer than the seven letters of the name, so the file ends in the middle of
  // it.
  cut.resize(3);
  Put("menubin", "names.bin", all);
  Put("menubin", "long.bin", bad);
  Put("menubin", "cut.bin", cut);
}

}  // namespace

// The player file: the sample of two players, one fresh player, and a file of no players.
void PlayerFiles() {
  Put("playerfile", "sample.bin", datakit::PlayerFile(datakit::SamplePlayerFile()));
  datakit::PlayerFileData fresh;
  fresh.players = {{"player", {0, 0}, {0, 0}, datakit::FullPlayerProgression()}};
  Put("playerfile", "fresh.bin", datakit::PlayerFile(fresh));
  Put("playerfile", "empty.bin", datakit::PlayerFile(datakit::PlayerFileData{}));
}

// The engine-sound bank: the data kit's, one cut short, one with a line too long.
void BoatBanks() {
  const std::string bank = datakit::BoatSoundBank();
  const auto bytes = [](const std::string& text) { return Bytes(text.begin(), text.end()); };
  Put("boatbank", "demo.rlb", bytes(bank));
  // Half the bank by bytes, wherever in a line that falls.
  Put("boatbank", "short.rlb", bytes(bank.substr(0, bank.size() / 2)));
  // The overlong line stands first and the whole bank follows, so the input shows what a reader
  // does with the lines after it.
  Put("boatbank", "long.rlb", bytes(std::string(300, '1') + "\n" + bank));
}

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUT\n", argv[0]);
    return 2;
  }
  g_out = argv[1];
  // The image seeds are made with the engine's own images and chunk writer, so the core and image
  // modules must be open before Chunks and ChunkFiles run.
  if (!VxCommonOpen(nullptr) || !VxImageSystemOpen()) {
    std::fprintf(stderr, "seeds: the engine does not open\n");
    return 1;
  }
  Zips();
  Bitmaps();
  Tiffs();
  Imgs();
  Dds();
  Chunks();
  Streams();
  ChunkFiles();
  Tables();
  Scenes();
  TextureDicts();
  MaterialDicts();
  Geometries();
  Jpegs();
  Pngs();
  PropertyFiles();
  Terminals();
  Catalogues();
  Archives();
  Wavs();
  Worlds();
  PVSFiles();
  Anims();
  Func2ds();
  CollisionData();
  HeightMapFiles();
  Fonts();
  Volumes();
  Replays();
  Midis();
  MenuCaches();
  PlayerFiles();
  BoatBanks();
  VxImageSystemClose();
  VxCommonClose();
  return g_ok ? 0 : 1;
}
