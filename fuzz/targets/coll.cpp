// Collision data: the bytes are the payload of one user-data chunk (16), read through the
// chunk reader as the world file reads an object record, and a collidable object is created
// from it as the world file creates one ("CollFlags", "CollModel", "Radius"), placed and
// destroyed. The same bytes, taken as floats, are the half outlines, sphere records and
// placements that collision models are made from: two contour bodies are made, copied and
// collided over a step, and a sphere set is tested against a small grid of triangles.
#include <cstring>
#include <vector>

#include "engine/core/vxbio.h"
#include "engine/core/vxuserdata.h"
#include "engine/graphics/vxgeomcons.h"
#include "engine/graphics/vxmaterial.h"
#include "engine/runtime/collision/vxcoll.h"
#include "engine/runtime/objects/vxcollobj.h"
#include "fuzz/harness.h"
#include "fuzz/runtimedata.h"
#include "fuzz/scenedata.h"

namespace {

// Floats from the input, round and round (zeros for an empty input).
struct Floats {
  const uint8_t* data;
  size_t size;
  size_t at = 0;
  // Takes four raw bytes as a float, so NaN, infinities and denormals come out too. Fewer than
  // four bytes left means starting again at byte 0: with 10 bytes, reads at 0 and 4 are followed
  // by one at 0, and the last two bytes are passed over.
  float Next() {
    if (size < 4) return 0.0f;
    if (at + 4 > size) at = 0;
    float f;
    std::memcpy(&f, data + at, 4);
    at += 4;
    return f;
  }
  // Uses up one byte and maps it to 0..max by remainder: with max 24, byte 30 gives 5.
  uint32_t Count(uint32_t max) {
    if (!size) return 0;
    // Next can leave the position equal to the size, so the index is wrapped here.
    uint8_t b = data[at % size];
    at += 1;
    return b % (max + 1);
  }
};

void CreateObject(const uint8_t* data, size_t size) {
  std::vector<uint8_t> chunk(8 + size);
  uint32_t total = uint32_t(8 + size);
  // The length is little-endian and counts these eight bytes: a payload of 0x100 gives 0x108,
  // stored as 08 01 00 00.
  const uint8_t header[8] = {
      vxCHUNK_USERDATA,    0, 0, 0, uint8_t(total), uint8_t(total >> 8), uint8_t(total >> 16),
      uint8_t(total >> 24)};
  std::memcpy(chunk.data(), header, 8);
  if (size) std::memcpy(chunk.data() + 8, data, size);
  VxStreamMemory memory{chunk.data(), total};
  VxStream* s = VxStreamOpen(vxSTREAM_MEMORY, vxSTREAM_READ, &memory);
  if (!s) return;
  VxUserData u;
  if (VxBioReadChunk(s, vxCHUNK_USERDATA, &u, nullptr)) {
    VxClump* clump = VxClumpCreate();
    VxWorldObjectRecord record{clump, &u};
    // The record points at the clump and at the user data on this stack frame, so both have to be
    // alive during the call. The clump is destroyed here only if no object came back; otherwise
    // only the object is destroyed.
    VxObject* o = VxObjectCreate(VxCollObjectGetTypeId(), reinterpret_cast<uintptr_t>(clump),
                                 reinterpret_cast<uintptr_t>(&record));
    if (o) {
      auto* c = reinterpret_cast<CollObject*>(o);
      if ((c->collFlags & vxCOLLFLAG_OWN_MODEL) && !c->model) __builtin_trap();
      VxObjectDestroy(o);
    } else if (clump) {
      VxClumpDestroy(&clump);
    }
  }
  VxStreamClose(s, nullptr);
}

// Turns about Y, optionally about X, then moves. The amount of input used varies: five floats and
// one byte, or four floats and one byte without the X turn.
VxMatrix Placement(Floats& f) {
  VxMatrix m;
  VxMatrixSetIdentity(&m);
  VxMatrixRotateY(&m, f.Next(), vxCOMBINE_REPLACE);
  if (f.Count(1)) VxMatrixRotateX(&m, f.Next(), vxCOMBINE_POST);
  VxVector p{f.Next(), f.Next(), f.Next()};
  VxMatrixTranslate(&m, &p, vxCOMBINE_POST);
  return m;
}

// Result callback handed to both bodies through their params; a result must come with the full
// mask and all three pointers set.
void Answer(uintptr_t, const VxColResult* r) {
  if (!r || r->mask != vxCOLRESULT_ALL || !r->placement || !r->velocity || !r->spin)
    __builtin_trap();
}

// Builds a 3 by 3 vertex sheet with two triangles per cell. The caller destroys the geometry; null
// means that the material or the build failed.
VxGeometry* Grid() {
  VxMaterial* material = VxMaterialCreate();
  if (!material) return nullptr;
  VxGeometryConstructorSystemStart();
  VxGeometryConstructorBegin(1, vxGEOCONS_NORMALS);
  VxGeometryConstructorBeginMesh(9, 8, 0);
  VxGeometryConstructorSetMaterial(material);
  for (uint32_t i = 0; i < 9; ++i) {
    auto v = uint32_t(VxGeometryConstructorAddVertex());
    // Odd vertices are raised by half a unit, so the sheet is not flat: vertex 4 lies at (1, 0, 1)
    // and vertex 5 at (2, 0.5, 1).
    VxGeometryConstructorSetVertexPosition(v, float(i % 3), float(i % 2) * 0.5f, float(i / 3));
    VxGeometryConstructorSetVertexNormal(v, 0, 1, 0);
  }
  for (uint16_t z = 0; z < 2; ++z)
    for (uint16_t x = 0; x < 2; ++x) {
      // First corner of the cell: x 0, z 1 gives 3, hence triangles 3, 6, 4 and 4, 6, 7.
      auto i = uint16_t(z * 3 + x);
      VxGeometryConstructorAddTriangle(i, uint16_t(i + 3), uint16_t(i + 1));
      VxGeometryConstructorAddTriangle(uint16_t(i + 1), uint16_t(i + 3), uint16_t(i + 4));
    }
  VxGeometryConstructorEndMesh();
  VxGeometry* g = nullptr;
  if (VxGeometryConstructorEnd(&g) != vxGEOCONS_OK) g = nullptr;
  VxGeometryConstructorSystemStop();
  VxMaterialDestroy(&material);
  return g;
}

// One cursor feeds everything below, so adding, removing or reordering a read changes what
// existing inputs mean.
void Models(const uint8_t* data, size_t size) {
  Floats f{data, size};
  VxColModel models[2];
  VxColBody bodies[2] = {};
  bool made[2] = {false, false};
  for (int k = 0; k < 2; ++k) {
    uint32_t n = f.Count(24);
    std::vector<float> points(size_t(n) * 2);
    for (float& p : points) p = f.Next();
    made[k] = VxColModelCreateContour(n, reinterpret_cast<const float(*)[2]>(points.data()),
                                      &models[k]) == 1;
    if (!made[k]) continue;
    VxColBody& b = bodies[k];
    b.model = &models[k];
    b.previous = Placement(f);
    b.matrix = Placement(f);
    // Braced lists evaluate from left to right, which fixes the order in which components are
    // taken from the input.
    b.velocity = {f.Next(), f.Next(), f.Next()};
    b.params = {0, f.Count(1), f.Next(), f.Next(), f.Next(), f.Next(), 0, Answer};
    VxColModelSetMatrix(&models[k], &b.matrix);
  }
  if (made[0] && made[1]) {
    VxColModel copy;
    // The copy is destroyed while its source is still to be collided and destroyed, so the two
    // must not depend on each other's lifetime.
    if (VxColModelCopy(&models[0], &copy)) VxColModelDestroy(&copy);
    VxColModelCollide(&bodies[0], &bodies[1], int32_t(f.Count(255)) * 4);
  }
  for (int k = 0; k < 2; ++k)
    if (made[k]) VxColModelDestroy(&models[k]);

  uint32_t n = 1 + f.Count(40);
  std::vector<VxColSphereRecord> records(n);
  for (auto& r : records) r = {f.Count(255), f.Next(), f.Next(), f.Next(), f.Next()};
  VxColModel spheres;
  if (VxColModelCreateSpheres(records.data(), n, &spheres)) {
    VxMatrix m = Placement(f);
    VxColModelSetMatrix(&spheres, &m);
    if (VxGeometry* g = Grid()) {
      VxColContact out[16];
      // At most 16, the length of the output array; zero is possible, and then no contact may be
      // reported.
      int32_t max = int32_t(f.Count(16));
      int32_t got =
          VxColDetectSpheresVsMeshes(&spheres, g, out, max, nullptr, nullptr, uint8_t(f.Count(1)));
      if (got < 0 || got > max) __builtin_trap();
      for (int32_t i = 0; i < got; ++i)
        if (out[i].sphere >= spheres.count || out[i].kind < 1 || out[i].kind > 3) __builtin_trap();
      VxGeometryDestroy(&g);
    }
    VxColModelDestroy(&spheres);
  }
}

void Run(const uint8_t* data, size_t size) {
  CreateObject(data, size);
  Models(data, size);
}

// Collision detection opens after the runtime modules and closes before them.
const fuzz::SceneLayer kRuntime{
    [] {
      fuzz::RuntimeOpen();
      if (!VxColDetectSystemOpen()) __builtin_trap();
    },
    [] {
      VxColDetectSystemClose();
      fuzz::RuntimeClose();
    },
    fuzz::RuntimeSettled};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::EngineOpen();
  // The limit also keeps the chunk length, payload plus eight, well inside 32 bits.
  if (size > 0x10000) return 0;
  fuzz::SceneKeepModulesOpen(&kRuntime);
  fuzz::SceneRun(Run, data, size);
  return 0;
}
