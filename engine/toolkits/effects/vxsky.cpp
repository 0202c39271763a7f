/*
 * Builds a textured dome mesh from table parameters, keeps it centred on the active camera and
 * slides its texture with time. VxSkySinCreate fills a parameter record and passes it through the
 * object runtime to VxSkySinHandler, where Build makes the object; later update messages reach
 * Step and render messages reach Draw. The type must be registered by VxSkySinSystemOpen first, or
 * no sky is created. The state in g holds the type, the current sky and the pause clock, which
 * pausing and resuming use to shift the sky's step time.
 */
#include "engine/toolkits/effects/vxsky.h"

#include <cmath>
#include <cstring>

#include "engine/core/vxcommon.h"
#include "engine/core/vxmem.h"
#include "engine/core/vxtable.h"
#include "engine/core/vxtimer.h"
#include "engine/core/vxuserdata.h"
#include "engine/graphics/vxcamera.h"
#include "engine/graphics/vxdrvman.h"
#include "engine/graphics/vxgraphics.h"
#include "engine/graphics/vxhld.h"
#include "engine/graphics/vxtexture.h"

namespace {

// The running flag gates only the drift, so a paused sky is still drawn. The pause time has a
// meaning only while paused is set.
struct State {
  uint32_t type = 0;
  int registered = 0;
  VxSkySinObject* current = nullptr;
  int running = 0;
  int paused = 0;
  uint32_t pauseTime = 0;
} g;

constexpr uint32_t kTypeFlags = 0x101;
constexpr double kPi = 3.14159265358979323846;

// Table cells, read from the row whose first column holds the key.
struct Row {
  VxTable* table;
  int32_t row;
};

// The output is written only when a row is found, which lets the readers below leave their target
// untouched for a missing key.
bool FindRow(VxTable* table, const char* key, Row* out) {
  VxTableKey k{0, key};
  int32_t row = -1;
  if (VxTableFindRow(table, 1, &k, &row) != 1) return false;
  *out = Row{table, row};
  return true;
}

// A cell that is not a finite number ("nan", "inf", "1e39") keeps the value: the dome would be
// drawn NaN.
void ReadFloat(VxTable* table, const char* key, float* out) {
  Row r;
  if (!FindRow(table, key, &r)) return;
  float v = *out;
  if (VxTableGetFloat(r.table, r.row, 1, &v) != 1) return;
  if (std::isfinite(v))
    *out = v;
  else
    VxErrorReport("Sky: \"%s\" is not a finite number; kept", key);
}

// Three floats 0..1 as 0xFFRRGGBB, each channel x 255 truncated and kept in a byte.
void ReadColour(VxTable* table, const char* key, uint32_t* out) {
  // For example, the cells 1, 0.5 and 0 give 255, 127 (from 127.5) and 0, packed as 0xFFFF7F00.
  Row r;
  if (!FindRow(table, key, &r)) return;
  uint32_t c = 0xFF000000u;
  for (int32_t i = 0; i < 3; ++i) {
    float f = 0.0f;
    VxTableGetFloat(r.table, r.row, 1 + i, &f);
    float v = f * 255.0f;
    // The range is tested before the cast because converting an out-of-range float to an integer
    // is undefined. Negative and non-finite values become 0, and large finite ones 255.
    uint32_t byte = std::isfinite(v) && v > 0.0f ? (v >= 255.0f ? 255u : uint32_t(v)) : 0u;
    c |= byte << (16 - 8 * i);
  }
  *out = c;
}

// At most 16 characters; a 16-character name keeps no terminator, as the record holds it.
void ReadName(VxTable* table, const char* key, char out[vxSKYSIN_NAME_SIZE]) {
  Row r;
  if (!FindRow(table, key, &r)) return;
  char text[vxTABLE_MAXCHARS + 1] = {};
  if (VxTableGetString(r.table, r.row, 1, text, sizeof text) != 1) return;
  // Cleared first, so that a short name leaves nothing of a longer earlier one behind it.
  std::memset(out, 0, vxSKYSIN_NAME_SIZE);
  std::memcpy(out, text, strnlen(text, vxSKYSIN_NAME_SIZE));
}

// A record name as text of its own, bounded.
void NameText(const char name[vxSKYSIN_NAME_SIZE], char out[vxSKYSIN_NAME_SIZE + 1]) {
  size_t n = strnlen(name, vxSKYSIN_NAME_SIZE);
  std::memcpy(out, name, n);
  out[n] = 0;
}

// One dome with its material; null on any failure (reported).
VxImmMesh* MakeDome(const VxSkySinParams& p, const char* textureName, const char* materialName,
                    bool mirrored) {
  // A grid of n by n cells has n + 1 vertices a side and two triangles a cell. At 255 segments
  // that is 65536 vertices, whose last index, 65535, is the largest a 16-bit index can hold.
  const uint32_t n = p.segments;
  VxImmMesh* mesh = VxImmMeshCreate((n + 1) * (n + 1), 1, 2 * n * n);
  if (!mesh) return nullptr;
  mesh->flags = (mesh->flags & ~2u) | 1u;
  VxImmMeshSetRenderPriority(mesh, p.renderPriority);
  VxImmMeshSetAlpha(mesh, 1.0f);
  VxTexture* texture = VxTextureRead(textureName);
  if (!texture) {
    VxErrorReport("Sky: texture '%s' not found", textureName);
    VxImmMeshDestroy(&mesh);
    return nullptr;
  }
  VxMaterial* material = VxMaterialCreate();
  int ok = material && VxMaterialSetName(material, materialName) &&
           VxMaterialSetTexture(material, 0, texture) &&
           VxMaterialSetOpacity(material, p.opacity) && VxImmMeshSetMaterial(mesh, material);
  // The local references are given up on success and failure alike, so after this point only the
  // mesh has to be destroyed.
  VxTextureDestroy(&texture);
  if (material) VxMaterialDestroy(&material);
  if (!ok) {
    VxImmMeshDestroy(&mesh);
    return nullptr;
  }
  const float side = p.side, rise = p.maxHeight - p.minHeight;
  for (uint32_t i = 0; i <= n; ++i)
    for (uint32_t j = 0; j <= n; ++j) {
      const uint32_t k = i * (n + 1) + j;
      // Both sines are 0 at the edges and 1 in the middle. With n = 4, a minimum of -10 and a
      // maximum of 50, the border lies at -10, vertex (1, 1) at 0.5 * 60 - 10 = 20 and the centre
      // at 50. An odd n has no vertex in the middle, so its top stays below the maximum, and n = 1
      // is flat.
      float y = float(std::sin(double(j) * kPi / n)) * rise * float(std::sin(double(i) * kPi / n)) +
                p.minHeight;
      mesh->positions[k] = VxVector{-side / 2 + float(j) * side / float(n), mirrored ? -y : y,
                                    -side / 2 + float(i) * side / float(n)};
      mesh->colours[k] = p.colour;
      mesh->specular[k] = p.specular;
      mesh->texChannels[0][k] =
          VxTexCoord{float(j) * p.maxTexCoord / float(n), float(i) * p.maxTexCoord / float(n)};
    }
  uint16_t* t = mesh->triangles;
  for (uint32_t i = 0; i < n; ++i)
    for (uint32_t j = 0; j < n; ++j) {
      // The corner a is the cell's first vertex and b the one a row further on. With n = 4, cell
      // (1, 2) has a = 7 and b = 12, giving triangles 7, 8, 12 and 8, 13, 12.
      const uint16_t a = uint16_t(i * (n + 1) + j), b = uint16_t(a + n + 1);
      const uint16_t tri[6] = {a, uint16_t(a + 1), b, uint16_t(a + 1), uint16_t(b + 1), b};
      // Negating y turns the faces over, so the mirrored dome lists its corners in the opposite
      // order to keep facing the camera.
      const uint16_t mir[6] = {a, b, uint16_t(a + 1), uint16_t(a + 1), b, uint16_t(b + 1)};
      std::memcpy(t, mirrored ? mir : tri, sizeof tri);
      t += 6;
    }
  return mesh;
}

// Also used by Build for a half-made object, hence the test of each mesh. Clearing the current sky
// here keeps VxSkySinResume from writing to freed memory.
void DestroyObject(VxSkySinObject* s) {
  if (!s) return;
  if (s->dome) VxImmMeshDestroy(&s->dome);
  if (s->reflection) VxImmMeshDestroy(&s->reflection);
  if (g.current == s) g.current = nullptr;
  VxMemFree(s);
}

// The type is registered with size 0 and the object is allocated here, which is why DestroyObject
// frees it. On success the object goes out through the pointer and the result is 1; on failure the
// pointer is left unwritten.
uint32_t Build(const VxSkySinParams* p, VxObject** out) {
  if (!p || !out || p->tag != vxSKYSIN_TAG) return vxOBJECT_CREATE_FAILED;
  // A missing segments row leaves 0, and a negative cell wraps to a huge unsigned number, so both
  // are refused here before the vertex count is computed.
  if (p->segments < 1 || p->segments > vxSKYSIN_MAX_SEGMENTS) {
    VxErrorReport("Sky: %u segments (1 to %u allowed)", p->segments, vxSKYSIN_MAX_SEGMENTS);
    return vxOBJECT_CREATE_FAILED;
  }
  auto* s = static_cast<VxSkySinObject*>(
      VX_MEM_ALLOCATE(uint32_t(sizeof(VxSkySinObject)), "Sky Sin object"));
  if (!s) return vxOBJECT_CREATE_FAILED;
  // The zeros are needed by DestroyObject, which may run before either dome exists, and by Step,
  // which takes a null camera as not yet found.
  std::memset(s, 0, sizeof *s);
  VxMatrixSetIdentity(&s->matrix);
  s->cameraId = p->cameraId;
  s->textureSpeed = p->textureSpeed;
  char name[vxSKYSIN_NAME_SIZE + 1];
  NameText(p->textureName, name);
  s->dome = MakeDome(*p, name, "SkySin material", false);
  if (s->dome && p->reflection) {
    char mirrored[vxSKYSIN_NAME_SIZE + 1];
    NameText(p->reflectionTextureName, mirrored);
    // Without a reflection texture name the mirrored dome uses the main texture.
    s->reflection = MakeDome(*p, mirrored[0] ? mirrored : name, "SkySin reflection material", true);
  }
  if (!s->dome || (p->reflection && !s->reflection)) {
    DestroyObject(s);
    return vxOBJECT_CREATE_FAILED;
  }
  *out = &s->header;
  return 1;
}

// Every u of the mesh down by shift; the smallest new u.
float ShiftU(VxImmMesh* mesh, float shift) {
  // Starts at infinity so that the first vertex always replaces it.
  float least = INFINITY;
  for (uint32_t k = 0; k < mesh->vertexCount; ++k) {
    VxTexCoord& c = mesh->texChannels[0][k];
    c.u -= shift;
    if (c.u < least) least = c.u;
  }
  return least;
}

void RebaseU(VxImmMesh* mesh, float by) {
  for (uint32_t k = 0; k < mesh->vertexCount; ++k) mesh->texChannels[0][k].u -= by;
}

void Step(VxSkySinObject* s) {
  const uint32_t now = VxTimerGetTime();
  if (!s->camera) {
    // The search is repeated at each update until the camera object exists. Until then the step
    // time is set to now, so the elapsed time is 0 and the drift starts only once the sky is in a
    // render list.
    s->camera = VxCameraObjectFind(s->cameraId);
    if (s->camera) VxCameraObjectAddObject(s->camera, &s->header);
    s->stepTime = now;
  }
  if (s->textureSpeed != 0.0f) {
    // The unsigned difference stays right when the millisecond counter wraps. At a speed of
    // 0.0001, a step of 16 ms moves u by 0.0016.
    const float shift = float(now - s->stepTime) * s->textureSpeed;
    const float least = ShiftU(s->dome, shift);
    if (s->reflection) ShiftU(s->reflection, shift);
    // Keeps u bounded when it grows (a negative speed).
    if (least > 10.0f) {
      // Only a whole number is taken off, so a repeating texture looks the same: a least u of
      // 10.25 becomes 0.25. Both domes lose the same amount and stay matched.
      const float whole = std::floor(least);
      RebaseU(s->dome, whole);
      if (s->reflection) RebaseU(s->reflection, whole);
    }
  }
  s->stepTime = now;
}

// Centring the dome on the camera means that the viewer never gets nearer to its edge. The
// translation is written directly, so the matrix flags and change mark are updated by hand.
void Draw(VxSkySinObject* s, VxImmMesh* mesh) {
  VxFrame* camera = VxCameraGetActive();
  if (!mesh || !camera) return;
  s->matrix.pos = camera->world.pos;
  s->matrix.flags = uint8_t(s->matrix.flags & ~vxMATRIX_POSITION_ZERO);
  s->matrix.changed = 1;
  VxHLDriver* driver = VxHLDGetCurrentDriver();
  if (!driver) driver = VxDriverManagerGetCurrentDriver();
  // The old depth-write state is put back after drawing. If it cannot be read, 1 is assumed, so
  // that later meshes write depth again.
  uint32_t depthWrite = 1;
  if (driver && !VxHLDGetRenderState(driver, vxRS_DEPTH_WRITE, &depthWrite)) depthWrite = 1;
  uint32_t off = 0;
  if (driver) VxHLDSetRenderState(driver, vxRS_DEPTH_WRITE, &off);
  VxHLDRenderImmMesh(mesh, &s->matrix, 0);
  if (driver) VxHLDSetRenderState(driver, vxRS_DEPTH_WRITE, &depthWrite);
}

}  // namespace

int VxSkySinSystemOpen() {
  if (g.registered) return 1;
  if (!VxObjectRegisterType(&g.type, VxSkySinHandler, 0, kTypeFlags, 0) ||
      !VxObjectSetBaseType(g.type, VxObjectGetRootTypeId()))
    return 0;
  VxUserDataRegisterType(int32_t(g.type), "SkySinObj");
  g.current = nullptr;
  g.running = 0;
  g.paused = 0;
  g.registered = 1;
  return 1;
}

// Only the state is reset here; the domes are freed by the destroy message.
int VxSkySinSystemClose() {
  g.registered = 0;
  g.current = nullptr;
  return 1;
}

uint32_t VxSkySinGetTypeId() { return g.type; }

VxSkySinObject* VxSkySinGetCurrent() { return g.current; }

// A key without a row keeps the value already in the record, so the caller sets the defaults
// beforehand. The table is released once all rows are read.
int VxSkySinReadParams(VxSkySinParams* p) {
  if (!p) return 0;
  VxTableKey key{0, "[SkySin section]"};
  VxTable* table = nullptr;
  int32_t row = -1;
  if (VxTableFindSection(1, &key, &table, &row) != 1 || !table) return 0;
  ReadName(table, "SkyTextureName", p->textureName);
  ReadName(table, "SkyReflectionTextureName", p->reflectionTextureName);
  ReadFloat(table, "SkyOpacity", &p->opacity);
  ReadColour(table, "SkyColor", &p->colour);
  ReadColour(table, "SkySpecular", &p->specular);
  ReadFloat(table, "SkySideInMeters", &p->side);
  Row r;
  if (FindRow(table, "SkyNumberSegments", &r)) {
    int32_t n = 0;
    VxTableGetInt32(r.table, r.row, 1, &n);
    p->segments = uint32_t(n);
  }
  ReadFloat(table, "SkyMaxTexCoord", &p->maxTexCoord);
  ReadFloat(table, "SkyMinHeight", &p->minHeight);
  ReadFloat(table, "SkyMaxHeight", &p->maxHeight);
  ReadFloat(table, "SkyTextureSpeed", &p->textureSpeed);
  VxTableRelease(table);
  return 1;
}

// The record lives on this stack frame and Build copies what it needs during creation. When the
// section is missing, no object is made and nothing is reported.
int VxSkySinCreate(uint32_t cameraId, uint32_t renderPriority, uint32_t reflection) {
  VxSkySinParams p{};
  p.tag = vxSKYSIN_TAG;
  p.renderPriority = renderPriority;
  p.cameraId = cameraId;
  p.reflection = reflection;
  if (VxSkySinReadParams(&p)) {
    VxObject* o =
        g.registered ? VxObjectCreate(g.type, reinterpret_cast<uintptr_t>(&p), 0) : nullptr;
    if (o)
      g.current = reinterpret_cast<VxSkySinObject*>(o);
    else
      VxErrorReport("Sky object couldn't be created");
  }
  g.running = 1;
  g.paused = 0;
  return 1;
}

void VxSkySinPause() {
  // A second pause is ignored, as it would move the pause time forward and count part of the pause
  // as drift.
  if (!g.registered || g.paused) return;
  g.running = 0;
  g.paused = 1;
  g.pauseTime = VxTimerGetTime();
}

void VxSkySinResume() {
  if (!g.registered) return;
  g.running = 1;
  if (!g.paused) return;
  g.paused = 0;
  // Moves the last step forward by the length of the pause. Stepped at 1000, paused at 1010 and
  // resumed at 5010, the step time becomes 5000, so an update at 5020 counts 20 ms.
  if (g.current) g.current->stepTime += VxTimerGetTime() - g.pauseTime;
}

// On creation the object argument is not used: the parameter record comes in arg1 and the place
// for the new object in arg2.
uint32_t VxSkySinHandler(VxObject* object, uint32_t message, uintptr_t arg1, uintptr_t arg2) {
  auto* s = reinterpret_cast<VxSkySinObject*>(object);
  switch (message) {
    case vxOBJMSG_CREATE:
      return Build(reinterpret_cast<const VxSkySinParams*>(arg1),
                   reinterpret_cast<VxObject**>(arg2));
    case vxOBJMSG_UPDATE:
      if (s && g.running) Step(s);
      return 1;
    case vxOBJMSG_RENDER:
      if (s) Draw(s, s->dome);
      return 0;
    case vxSKYSIN_MSG_RENDER_REFLECTION:
      if (s) Draw(s, s->reflection);
      return 0;
    case vxOBJMSG_DESTROY:
      DestroyObject(s);
      return 1;
    default:
      return 1;
  }
}
