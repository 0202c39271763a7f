// Geometry and meshes: the constructor's cube through chunks 10 and 9, copies and in-place
// edits, the one-block reader against damaged files, and the data kit's writer.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>

#include "engine/core/vxpath.h"
#include "platform/files.h"
#include "platform/system.h"
#include "tests/graphics/geometry_fixture.h"
#include "tests/support/tempfolder.h"

namespace {

using Bytes = std::vector<uint8_t>;

uint32_t U32At(const Bytes& b, size_t at) {
  return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 |
         uint32_t(b[at + 3]) << 24;
}

void PutU32(Bytes& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
}

datakit::GeometryChunkData CubeFile(const std::string& material, bool colours) {
  datakit::GeometryChunkData g;
  g.meshes.push_back(datakit::CubeMesh(material));
  if (colours) g.meshes[0].colours.assign(8, 0x80FF0000u);
  g.bounds = {0, 0, 0, 1.7320508f, 1, 1, 1, -1, -1, -1};
  g.longestEdge = 8.0f;
  return g;
}

Bytes Chunk(const datakit::GeometryChunkData& g) {
  datakit::ChunkWriter w;
  datakit::GeometryChunk(w, g);
  return w.Data();
}

TEST_F(Geom, ConstructedCubePassesTheCheckAndRoundTripsThroughChunks) {
  VxMaterial* mat = NamedMaterial("Hull");
  int32_t answer = -1;
  VxGeometry* cube = BuildCube(
      mat, vxGEOCONS_NORMALS | vxGEOCONS_TRIANGLE_NORMALS | vxGEOCONS_MODEL_COLOURS, &answer);
  ASSERT_EQ(answer, vxGEOCONS_OK);
  ASSERT_NE(cube, nullptr);
  EXPECT_EQ(VxGeometryCheck(cube), 1);
  EXPECT_EQ(cube->flags, uint32_t(vxGEOMETRY_CONSTRUCTED));
  EXPECT_EQ(cube->refCount, 1);
  EXPECT_EQ(mat->refCount, 2u);
  const VxMesh& m = cube->meshes[0];
  EXPECT_EQ(m.lighting.mode, uint32_t(vxLIGHTING_EVERY_FRAME));
  EXPECT_EQ(m.flags, uint32_t(vxMESH_TRIANGLE_NORMALS | vxMESH_MODEL_COLOURS));
  EXPECT_EQ(m.meanAlpha, 255u);
  EXPECT_FLOAT_EQ(m.longestEdge, 8.0f);  // a face diagonal, squared
  EXPECT_FLOAT_EQ(cube->bounds.max.x, 1.0f);
  EXPECT_FLOAT_EQ(cube->bounds.min.z, -1.0f);
  EXPECT_FLOAT_EQ(cube->bounds.radius, std::sqrt(3.0f));
  // Face 0 (z = -1) faces away along -z.
  EXPECT_FLOAT_EQ(m.triangleNormals[0].z, -1.0f);
  EXPECT_EQ(m.normals[7].packed[0], VxGeometryNormalToByte(0.57735f));

  uint32_t size = 0;
  ASSERT_EQ(VxBioGetChunkSize(&size, vxGEOMETRY_CHUNK_ID, cube, nullptr), 1);
  Bytes bytes = Write(vxGEOMETRY_CHUNK_ID, cube);
  ASSERT_EQ(bytes.size(), size);
  EXPECT_EQ(U32At(bytes, 12), uint32_t(vxGEOMETRY_ONE_BLOCK));  // flags written as 4
  EXPECT_EQ(cube->flags, uint32_t(vxGEOMETRY_CONSTRUCTED));     // and left alone in memory

  VxGeometry* back = Read(bytes);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->flags, uint32_t(vxGEOMETRY_ONE_BLOCK));
  EXPECT_EQ(back->memoryBlock, back);
  EXPECT_EQ(back->refCount, 1);
  EXPECT_EQ(mat->refCount, 3u);
  const VxMesh& r = back->meshes[0];
  EXPECT_EQ(r.material, mat);
  EXPECT_EQ(r.lighting.mode, uint32_t(vxLIGHTING_NEVER));  // colours came with it
  EXPECT_EQ(r.flags, uint32_t(vxMESH_TRIANGLE_NORMALS | vxMESH_MODEL_COLOURS));
  ASSERT_EQ(r.vertexCount, 8u);
  ASSERT_EQ(r.triangleCount, 12u);
  ASSERT_EQ(r.texChannelCount, 1u);
  EXPECT_EQ(std::memcmp(r.positions, m.positions, 8 * 12), 0);
  EXPECT_EQ(std::memcmp(r.colours, m.colours, 8 * 4), 0);
  EXPECT_EQ(std::memcmp(r.texChannels[0], m.texChannels[0], 8 * 8), 0);
  EXPECT_EQ(std::memcmp(r.triangles, m.triangles, 12 * 6), 0);
  for (uint32_t t = 0; t < 12; ++t) {
    EXPECT_FLOAT_EQ(r.triangleNormals[t].x, m.triangleNormals[t].x) << t;
    EXPECT_FLOAT_EQ(r.triangleNormals[t].z, m.triangleNormals[t].z) << t;
  }
  EXPECT_EQ(r.normals[7].packed[0], m.normals[7].packed[0]);
  EXPECT_EQ(VxGeometryCheck(back), 1);
  // Written again, the bytes do not change.
  EXPECT_EQ(Write(vxGEOMETRY_CHUNK_ID, back), bytes);
  // A copy of the read geometry is a block of its own with its own material.
  VxGeometry* copy = VxGeometryCopy(back);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(VxGeometryCheck(copy), 1);
  EXPECT_NE(copy->meshes[0].positions, r.positions);
  EXPECT_EQ(std::memcmp(copy->meshes[0].triangleNormals, r.triangleNormals, 12 * 12), 0);
  EXPECT_STREQ(copy->meshes[0].material->name, "Copy of Hull");
  EXPECT_EQ(VxGeometryDestroy(&copy), 1);

  EXPECT_EQ(VxGeometryDestroy(&back), 1);
  EXPECT_EQ(back, nullptr);
  EXPECT_EQ(VxGeometryDestroy(&cube), 1);
  EXPECT_EQ(mat->refCount, 1u);
  VxMaterialDestroy(&mat);
}

TEST_F(Geom, DataKitFilesReadAndWriteBackByteForByte) {
  VxMaterial* mat = NamedMaterial("deck");
  for (bool colours : {false, true}) {
    SCOPED_TRACE(colours ? "with colours" : "without colours");
    datakit::GeometryChunkData file = CubeFile("deck", colours);
    file.stencilVolume = 1;
    Bytes bytes = Chunk(file);
    VxGeometry* geo = Read(bytes);
    ASSERT_NE(geo, nullptr);
    EXPECT_EQ(geo->stencilVolume, 1u);
    EXPECT_EQ(std::memcmp(geo->tag, "GEO ", 4), 0);
    const VxMesh& m = geo->meshes[0];
    EXPECT_EQ(m.lighting.mode, colours ? uint32_t(vxLIGHTING_NEVER) : uint32_t(vxLIGHTING_ONCE));
    EXPECT_EQ(m.colours[3], colours ? 0x80FF0000u : 0u);
    EXPECT_EQ(m.renderPriority, vxMESH_DEFAULT_PRIORITY);
    EXPECT_EQ(m.alpha, nullptr);
    EXPECT_FLOAT_EQ(m.normals[7].x, 73 * 0.0078125f);
    EXPECT_FLOAT_EQ(m.texChannels[0][3].u, 1.0f);
    EXPECT_EQ(Write(vxGEOMETRY_CHUNK_ID, geo), bytes);
    VxGeometryDestroy(&geo);
  }
  EXPECT_EQ(mat->refCount, 1u);
  VxMaterialDestroy(&mat);
}

// The stored reference count means nothing to this process: a 0 would free the block on the
// first destroy and again on the next.
TEST_F(Geom, ReadGeometriesStartWithOneReference) {
  VxMaterial* mat = NamedMaterial("Rock");
  for (uint32_t stored : {0u, 5u}) {
    datakit::GeometryChunkData file = CubeFile("Rock", false);
    file.refCount = stored;
    VxGeometry* geo = Read(Chunk(file));
    ASSERT_NE(geo, nullptr) << stored;
    EXPECT_EQ(geo->refCount, 1) << stored;
    VxGeometryAddRef(geo);
    VxGeometry* second = geo;
    EXPECT_EQ(VxGeometryDestroy(&second), 0);
    EXPECT_EQ(VxGeometryDestroy(&geo), 1) << stored;
  }
  EXPECT_EQ(mat->refCount, 1u);
  VxMaterialDestroy(&mat);
}

TEST_F(Geom, PackedNormalBytesReadBackExactly) {
  VxMaterial* mat = NamedMaterial("n");
  datakit::GeometryChunkData file;
  datakit::MeshChunkData mesh;
  mesh.material = "N";  // names compare without regard to case
  mesh.positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  mesh.normals = {{127, 0, -128}, {-128, 127, 0}, {0, -128, 127}};
  mesh.triangles = {{0, 1, 2}};
  file.meshes.push_back(mesh);
  VxGeometry* geo = Read(Chunk(file));
  ASSERT_NE(geo, nullptr);
  const VxMeshNormal& n = geo->meshes[0].normals[0];
  EXPECT_EQ(n.x, 0.9921875f);
  EXPECT_EQ(n.y, 0.0f);
  EXPECT_EQ(n.z, -1.0f);
  EXPECT_EQ(n.packed[2], -128);
  EXPECT_EQ(geo->meshes[0].normals[1].x, -1.0f);
  VxGeometryDestroy(&geo);
  VxMaterialDestroy(&mat);

  struct Case {
    float in;
    int8_t out;
  };
  const Case cases[] = {{1.0f, 127},   {0.5f, 63},  {0.0f, 0},     {-0.5f, -64},
                        {-1.0f, -127}, {3.0f, 127}, {-3.0f, -127}, {NAN, 0}};
  for (const Case& c : cases) EXPECT_EQ(VxGeometryNormalToByte(c.in), c.out) << c.in;
}

TEST_F(Geom, MeshChunkSizeFollowsTheLayout) {
  VxMaterial* mat = NamedMaterial("five");
  // Five triangles take 30 bytes, written as 32.
  VxGeometryConstructorBegin(1, vxGEOCONS_MODEL_COLOURS);
  VxGeometryConstructorBeginMesh(3, 5, 2);
  VxGeometryConstructorSetMaterial(mat);
  VxGeometryConstructorAddTexChannel();
  VxGeometryConstructorAddTexChannel();
  for (int i = 0; i < 3; ++i) {
    VxGeometryConstructorAddVertex();
    VxGeometryConstructorSetVertexPosition(uint32_t(i), float(i), float(i * i), 0);
  }
  for (int i = 0; i < 5; ++i) VxGeometryConstructorAddTriangle(0, 1, 2);
  VxGeometryConstructorEndMesh();
  VxGeometry* geo = nullptr;
  ASSERT_EQ(VxGeometryConstructorEnd(&geo), vxGEOCONS_OK);
  uint32_t size = 0;
  ASSERT_EQ(VxBioGetChunkSize(&size, vxMESH_CHUNK_ID, &geo->meshes[0], nullptr), 1);
  // 28 + name chunk (17 + 4) + 15 x 3 + colours 4 x 3 + channels 8 x 3 x 2 + 32, plus header.
  EXPECT_EQ(size, 8u + 28 + 21 + 45 + 12 + 48 + 32);
  Bytes mesh = Write(vxMESH_CHUNK_ID, &geo->meshes[0]);
  EXPECT_EQ(mesh.size(), size);
  EXPECT_EQ(U32At(mesh, size - 32 - 4), 5u);
  EXPECT_EQ(mesh[size - 1], 0);  // the padding
  EXPECT_EQ(mesh[size - 2], 0);
  // The file's block size assumes 4-byte pointers: 76 + 88 + 32 x 3 + 8 x 3 x 2 + 32 + 12 x 5.
  EXPECT_EQ(VxGeometryGetBlockSize(geo), 76u + 88 + 96 + 48 + 32 + 60);
  VxGeometryDestroy(&geo);
  VxMaterialDestroy(&mat);
}

TEST_F(Geom, CopiesAndDestroysFreeEachBlockOnce) {
  VxMaterial* mat = NamedMaterial("Sail");
  VxGeometry* cube = BuildCube(mat, vxGEOCONS_NORMALS | vxGEOCONS_ALPHA | vxGEOCONS_KEEP_EDGES);
  ASSERT_NE(cube, nullptr);
  uint32_t units = VxMemGetUnitCount();
  VxGeometry* copy = VxGeometryCopy(cube);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(VxMemGetUnitCount(), units + 1);  // one block holds it all
  EXPECT_EQ(copy->flags, uint32_t(vxGEOMETRY_ONE_BLOCK | vxGEOMETRY_KEEP_EDGES));
  EXPECT_EQ(copy->refCount, 1);
  const VxMesh& c = copy->meshes[0];
  ASSERT_NE(c.material, nullptr);
  EXPECT_NE(c.material, mat);
  EXPECT_STREQ(c.material->name, "Copy of Sail");
  EXPECT_EQ(mat->refCount, 2u);
  ASSERT_NE(c.alpha, nullptr);
  EXPECT_EQ(std::memcmp(c.positions, cube->meshes[0].positions, 8 * 12), 0);
  EXPECT_EQ(std::memcmp(c.texChannels[0], cube->meshes[0].texChannels[0], 8 * 8), 0);
  EXPECT_EQ(VxGeometryCheck(copy), 1);

  // A second reference keeps it; the last one frees the block and the material copy.
  VxGeometryAddRef(copy);
  VxGeometry* other = copy;
  EXPECT_EQ(VxGeometryDestroy(&other), 0);
  EXPECT_EQ(other, nullptr);
  EXPECT_EQ(VxMemGetUnitCount(), units + 1);
  VxMaterial* copied = nullptr;
  EXPECT_EQ(VxMaterialFind("Copy of Sail", &copied), 1);
  EXPECT_EQ(VxGeometryDestroy(&copy), 1);
  EXPECT_EQ(VxMemGetUnitCount(), units);
  EXPECT_EQ(VxMaterialFind("Copy of Sail", &copied), 0);

  // A channel added by the edit access is a unit of its own; a copy takes it into its block.
  VxGeometryEditBegin(cube);
  VxGeometryEditSelectMesh(0);
  ASSERT_EQ(VxGeometryEditSetTexChannelCount(2), 1);
  VxGeometryEditEndMesh(0);
  VxGeometryEditEnd(cube);
  EXPECT_EQ(VxMemGetUnitCount(), units + 1);
  copy = VxGeometryCopy(cube);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->meshes[0].texChannelCount, 2u);
  EXPECT_EQ(copy->meshes[0].flags & (vxMESH_EDIT_CHANNEL0 | vxMESH_EDIT_CHANNEL1), 0u);
  EXPECT_EQ(VxMemGetUnitCount(), units + 2);
  VxGeometryDestroy(&copy);
  VxGeometryDestroy(&cube);
  EXPECT_EQ(mat->refCount, 1u);
  VxMaterialDestroy(&mat);
}

TEST_F(Geom, EditAccessRefreshesWhatTheChangesMakeStale) {
  VxMaterial* mat = NamedMaterial("Edit");
  VxMaterial* other = NamedMaterial("Other");
  VxGeometry* cube =
      BuildCube(mat, vxGEOCONS_NORMALS | vxGEOCONS_TRIANGLE_NORMALS | vxGEOCONS_KEEP_EDGES);
  ASSERT_NE(cube, nullptr);

  // Read-only access recomputes nothing.
  cube->bounds.radius = -5.0f;
  cube->meshes[0].longestEdge = -5.0f;
  ASSERT_EQ(VxGeometryEditBegin(cube), 1);
  EXPECT_EQ(VxGeometryEditGetMeshCount(), 1u);
  ASSERT_EQ(VxGeometryEditSelectMesh(0), 1);
  VxVector* pos = nullptr;
  uint32_t stride = 0;
  ASSERT_EQ(VxGeometryEditGetPositions(&pos, &stride, vxGEOEDIT_READ), 1);
  EXPECT_EQ(stride, 12u);
  EXPECT_EQ(VxGeometryEditEndMesh(0), 1);
  EXPECT_EQ(VxGeometryEditEnd(cube), 1);
  EXPECT_EQ(cube->bounds.radius, -5.0f);
  EXPECT_EQ(cube->meshes[0].longestEdge, -5.0f);

  // Positions written: bounds, longest edges and triangle normals follow.
  VxGeometryEditBegin(cube);
  VxGeometryEditSelectMesh(0);
  VxGeometryEditGetPositions(&pos, &stride, vxGEOEDIT_WRITE);
  for (uint32_t i = 0; i < 8; ++i) pos[i].x *= 2.0f;  // 4 x 2 x 2
  // Colours written: the mean alpha follows them too.
  uint32_t* colours = nullptr;
  ASSERT_EQ(VxGeometryEditGetColors(&colours, &stride, vxGEOEDIT_WRITE), 1);
  EXPECT_EQ(stride, 4u);
  for (uint32_t i = 0; i < 8; ++i) colours[i] = (i < 4 ? 0x00u : 0xFFu) << 24;
  // Normals written: the packed bytes are made again from the floats.
  VxMeshNormal* normals = nullptr;
  ASSERT_EQ(VxGeometryEditGetNormals(&normals, &stride, vxGEOEDIT_WRITE), 1);
  EXPECT_EQ(stride, 16u);
  normals[0].x = -1.0f;
  VxTexCoord* uv = nullptr;
  EXPECT_EQ(VxGeometryEditGetTexCoords(1, &uv, &stride, vxGEOEDIT_READ), 0);  // no channel 1
  ASSERT_EQ(VxGeometryEditGetTexCoords(0, &uv, &stride, vxGEOEDIT_WRITE), 1);
  EXPECT_EQ(stride, 8u);
  EXPECT_EQ(VxGeometryEditEndMesh(1), 0);  // not the selected mesh
  EXPECT_EQ(VxGeometryEditEndMesh(0), 1);
  EXPECT_EQ(VxGeometryEditEnd(cube), 1);
  const VxMesh& m = cube->meshes[0];
  EXPECT_EQ(m.meanAlpha, 127u);
  EXPECT_FLOAT_EQ(m.longestEdge, 16.0f + 4.0f);  // a diagonal of a long face
  EXPECT_FLOAT_EQ(cube->longestEdge, 20.0f);
  EXPECT_FLOAT_EQ(cube->bounds.max.x, 2.0f);
  EXPECT_FLOAT_EQ(cube->bounds.radius, std::sqrt(6.0f));
  EXPECT_EQ(m.normals[0].packed[0], -127);
  EXPECT_FLOAT_EQ(m.triangleNormals[4].x, 0.0f);

  // A material change releases the old one and takes the new.
  VxGeometryEditBegin(cube);
  VxGeometryEditSelectMesh(0);
  EXPECT_EQ(VxGeometryEditGetMaterial(), mat);
  ASSERT_EQ(VxGeometryEditSetMaterial(other), 1);
  VxGeometryEditSetRenderPriority(40000);
  uint32_t n = 0;
  EXPECT_EQ(VxGeometryEditGetVertexCount(&n), 1);
  EXPECT_EQ(n, 8u);
  VxGeometryEditEndMesh(0);
  VxGeometryEditEnd(cube);
  EXPECT_EQ(mat->refCount, 1u);
  EXPECT_EQ(other->refCount, 2u);
  EXPECT_EQ(m.renderPriority, 40000u);
  EXPECT_EQ(VxGeometryEditSelectMesh(0), 0);  // the edit has ended

  VxGeometryDestroy(&cube);
  VxMaterialDestroy(&mat);
  VxMaterialDestroy(&other);
}

// Damaged files are refused, with nothing read or written out of bounds and nothing left
// referenced or allocated.
TEST_F(Geom, HostileGeometryChunksAreRefused) {
  VxMaterial* mat = NamedMaterial("Rock");
  using Edit = std::function<void(datakit::GeometryChunkData&)>;
  struct Case {
    const char* name;
    Edit edit;
  };
  const Case cases[] = {
      {"no meshes", [](auto& g) { g.meshes.clear(); }},
      {"1001 meshes", [](auto& g) { g.meshCount = 1001; }},
      {"more meshes than written", [](auto& g) { g.meshCount = 2; }},
      {"vertex count 0", [](auto& g) { g.meshes[0].vertexCount = 0; }},
      {"vertex count 100001", [](auto& g) { g.meshes[0].vertexCount = 100001; }},
      {"vertex count past the data", [](auto& g) { g.meshes[0].vertexCount = 90000; }},
      {"three channels", [](auto& g) { g.meshes[0].channelCount = 3; }},
      {"triangle count 0", [](auto& g) { g.meshes[0].triangleCount = 0; }},
      {"triangle count 100001", [](auto& g) { g.meshes[0].triangleCount = 100001; }},
      {"index equal to the vertex count", [](auto& g) { g.meshes[0].triangles[5][1] = 8; }},
      {"index far out", [](auto& g) { g.meshes[0].triangles[0][0] = 65535; }},
      {"unknown material", [](auto& g) { g.meshes[0].material = "Sand"; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    datakit::GeometryChunkData file = CubeFile("Rock", true);
    c.edit(file);
    plat::LogCaptureBegin();
    EXPECT_EQ(Read(Chunk(file)), nullptr);
    EXPECT_TRUE(Logged("Geometry chunk")) << "no message";
  }
  // Broken chunk sizes: the mesh chunk's and the name chunk's below their 8 header bytes.
  Bytes good = Chunk(CubeFile("Rock", false));
  for (size_t at : {size_t{80}, size_t{100}}) {
    Bytes bad = good;
    PutU32(bad, at, 4);
    EXPECT_EQ(Read(bad), nullptr) << at;
  }
  // Every truncation of a good chunk.
  for (size_t n = 0; n < good.size(); n += (n < 120 ? 1 : 7)) {
    Bytes cut(good.begin(), good.begin() + long(n));
    EXPECT_EQ(Read(cut), nullptr) << n;
  }
  EXPECT_EQ(mat->refCount, 1u);
  VxMaterialDestroy(&mat);
}

TEST_F(Geom, ReadAreaHoldsEveryPlacement) {
  VxMaterial* mat = NamedMaterial("Rock");
  Bytes good = Chunk(CubeFile("Rock", true));
  // Without an area the chunk is not read at all.
  VxGeometry header{};
  VxStreamMemory mem{good.data(), uint32_t(good.size())};
  VxStream* s = VxStreamOpen(vxSTREAM_MEMORY, vxSTREAM_READ, &mem);
  EXPECT_EQ(VxBioReadChunk(s, vxGEOMETRY_CHUNK_ID, &header, nullptr), 0);
  VxStreamClose(s, nullptr);
  // A block of the size a file stores was reckoned with 4-byte pointers: too small here,
  // so the read stops at the area's end instead of running past it.
  // The cube's stored size is 76 + 88 + 32 x 8 + 8 x 8 + 72 + 12 x 12 = 700, of which the
  // area after the header is 624.
  for (uint32_t size : {624u, 100u, 0u}) {
    SCOPED_TRACE(size);
    std::vector<uint8_t> block(size + 8);
    header = VxGeometry{};
    VxGeometrySetReadBlock(block.data(), size);
    s = VxStreamOpen(vxSTREAM_MEMORY, vxSTREAM_READ, &mem);
    EXPECT_EQ(VxBioReadChunk(s, vxGEOMETRY_CHUNK_ID, &header, nullptr), 0);
    VxStreamClose(s, nullptr);
    VxGeometryClearReadBlock();
    EXPECT_EQ(header.meshes, nullptr);
    EXPECT_EQ(mat->refCount, 1u);
  }
  // Within a roomy area, every truncation is refused by the reader itself.
  std::vector<uint8_t> block(1 << 16);
  for (size_t n = 0; n < good.size(); n += (n < 120 ? 1 : 5)) {
    header = VxGeometry{};
    VxStreamMemory cut{good.data(), uint32_t(n)};
    VxGeometrySetReadBlock(block.data(), uint32_t(block.size()));
    s = VxStreamOpen(vxSTREAM_MEMORY, vxSTREAM_READ, &cut);
    EXPECT_EQ(VxBioReadChunk(s, vxGEOMETRY_CHUNK_ID, &header, nullptr), 0) << n;
    VxStreamClose(s, nullptr);
    VxGeometryClearReadBlock();
  }
  EXPECT_EQ(mat->refCount, 1u);
  VxMaterialDestroy(&mat);
}

// Through a file stream the reader asks the file how much is left instead of the memory.
TEST_F(Geom, FileStreamsReadWholeGeometriesAndRefuseCutOnes) {
  VxMaterial* mat = NamedMaterial("Rock");
  TempFolder folder("geom");
  const std::string& dir = folder.path();
  ASSERT_FALSE(dir.empty());
  plat::PathCacheClear();
  datakit::ChunkWriter w;
  datakit::GeometryChunk(w, CubeFile("Rock", true));
  ASSERT_TRUE(w.Save(dir + "/whole.bin"));
  datakit::ChunkWriter cut;
  cut.Bytes(w.Data().data(), w.Data().size() - 3);
  ASSERT_TRUE(cut.Save(dir + "/cut.bin"));
  // Absolute names are read from the program's own folders only.
  ASSERT_EQ(VxPathAdd(plat::SystemToEnginePath(dir).c_str(), vxPATH_APPEND_LAST), 1);
  for (const char* name : {"whole.bin", "cut.bin"}) {
    SCOPED_TRACE(name);
    std::string path = plat::SystemToEnginePath(dir + "/" + name);
    VxStream* s = VxStreamOpen(vxSTREAM_FILENAME, vxSTREAM_READ, const_cast<char*>(path.c_str()));
    ASSERT_NE(s, nullptr);
    VxGeometry* geo = nullptr;
    int ok = VxGeometryReadOneBlock(s, &geo);
    VxStreamClose(s, nullptr);
    EXPECT_EQ(ok, name[0] == 'w' ? 1 : 0);
    EXPECT_EQ(geo != nullptr, ok == 1);
    VxGeometryDestroy(&geo);
  }
  VxPathRemove(plat::SystemToEnginePath(dir).c_str());
  EXPECT_EQ(mat->refCount, 1u);
  VxMaterialDestroy(&mat);
  EXPECT_TRUE(folder.Remove());
}

TEST_F(Geom, DataKitMeshChunkMatchesHandMadeBytes) {
  datakit::MeshChunkData m;
  m.material = "m";
  m.longestEdge = 2.0f;
  m.meanAlpha = 7;
  m.positions = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  m.normals = {{1, -1, 127}};
  m.triangles = {{2, 1, 0}};
  datakit::ChunkWriter w;
  datakit::MeshChunk(w, m);
  Bytes want;
  auto word = [&want](uint32_t v) {
    for (int i = 0; i < 4; ++i) want.push_back(uint8_t(v >> (8 * i)));
  };
  word(9);
  word(8 + 28 + 18 + 45 + 8);
  word(0x4853454D);
  word(0x40000000);
  word(7);
  word(8);
  word(18);
  word(2);
  word(1);
  want.push_back('m');
  want.push_back(0);
  word(3);
  for (uint32_t f : {0x3F800000u, 0u, 0u, 0u, 0x3F800000u, 0u, 0u, 0u, 0x3F800000u}) word(f);
  word(0);
  for (uint8_t b : {1, 255, 127, 0, 0, 0, 0, 0, 0}) want.push_back(b);
  word(0);
  word(1);
  for (uint8_t b : {2, 0, 1, 0, 0, 0, 0, 0}) want.push_back(b);
  EXPECT_EQ(w.Data(), want);
}

}  // namespace

// A build left under way when the engine closes belongs to the closed session: the geometry
// system's close drops it (its record, the ended mesh's arrays and material reference, the
// open mesh's lists) while the pools still stand. The next session builds as if it were the
// first, and nothing of the old build is freed a second time.
TEST_F(Geom, BuildLeftOpenAcrossACloseIsDroppedWithTheSession) {
  VxMaterial* mat = NamedMaterial("Left");
  ASSERT_EQ(VxGeometryConstructorBegin(2, vxGEOCONS_NORMALS), 1);
  ASSERT_EQ(VxGeometryConstructorBeginMesh(4, 2, 1), 1);
  VxGeometryConstructorSetMaterial(mat);
  VxGeometryConstructorAddVertex();
  ASSERT_EQ(VxGeometryConstructorEndMesh(), 1);
  EXPECT_EQ(mat->refCount, 2u);
  ASSERT_EQ(VxGeometryConstructorBeginMesh(4, 2, 1), 1);
  VxGeometryConstructorAddVertex();
  VxMaterialDestroy(&mat);
  const uint32_t before = VxMemGetUnitCount();
  VxGeometryConstructorSystemStop();
  VxImmMeshSystemClose();
  VxGeometrySystemClose();
  EXPECT_LT(VxMemGetUnitCount(), before) << "the build's blocks stay allocated";
  VxMaterialSystemClose();
  VxTextureSystemClose();
  for (const auto& m : plat::LogCaptureEnd()) ADD_FAILURE() << m;
  VxCommonClose();
  stack_.Forget();

  SetUp();
  VxMaterial* fresh = NamedMaterial("Hull");
  int32_t answer = -1;
  VxGeometry* cube = BuildCube(fresh, vxGEOCONS_NORMALS, &answer);
  EXPECT_EQ(answer, vxGEOCONS_OK);
  ASSERT_NE(cube, nullptr);
  EXPECT_EQ(cube->meshCount, 1u);
  EXPECT_EQ(VxGeometryCheck(cube), 1);
  VxGeometryDestroy(&cube);
  VxMaterialDestroy(&fresh);
}
