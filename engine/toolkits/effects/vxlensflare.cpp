/*
 * Implements a world object type that draws a halo and a line of glares over the screen for a
 * bright source. VxLensFlareSystemOpen registers the handler and makes one quad mesh that every
 * flare rewrites for each sprite. The handler reads a flare's settings from user data on creation,
 * attaches it to the camera object on update, and on render lets See work out position and alpha
 * before Draw emits the quads. VxLensFlareEnable has to come before the flares are created,
 * because ReadParameters loads no textures while the module is disabled.
 */
#include "engine/toolkits/effects/vxlensflare.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "engine/core/vxalgebra.h"
#include "engine/core/vxcommon.h"
#include "engine/core/vxstring.h"
#include "engine/core/vxuserdata.h"
#include "engine/graphics/vxcamera.h"
#include "engine/graphics/vxhld.h"
#include "engine/graphics/vxtexture.h"

namespace {

// The camera is borrowed from VxLensFlareEnable and is never freed here; the quad is owned.
struct State {
  uint32_t type = 0;
  int open = 0;
  uint32_t priority = 0;
  VxImmMesh* quad = nullptr;
  VxCameraObject* camera = nullptr;
  int enabled = 0;
} g;

constexpr uint32_t kTypeFlags = 0x401;
constexpr uint32_t kPerBlock = 10;

// The value of the first line that contains the key and has a "=": the text after the first
// "=". Null when there is none.
const char* Value(const VxUserData& u, const char* key) {
  // The line count is clamped to the array, so a bad count cannot lead the loop outside it.
  const int32_t lines = u.lineCount < 0                      ? 0
                        : u.lineCount > vxUSERDATA_MAX_LINES ? vxUSERDATA_MAX_LINES
                                                             : u.lineCount;
  for (int32_t i = 0; i < lines; ++i) {
    const char* line = u.lines[i];
    // A line without a terminator is skipped, as the string searches below would run past its end.
    if (!memchr(line, 0, vxUSERDATA_LINE_SIZE)) continue;
    const char* eq = std::strchr(line, '=');
    // The key may stand anywhere in the line, and case matters: "GlareTexU" does not match a
    // "GlareTexture" line.
    if (eq && std::strstr(line, key)) return eq + 1;
  }
  return nullptr;
}

bool ReadFloat(const VxUserData& u, const char* key, float* out) {
  const char* v = Value(u, key);
  if (!v) return false;
  char* end = nullptr;
  // The C locale keeps "0.5" readable where the user's locale writes a decimal comma.
  float f = strtof_l(v, &end, VxStringCLocale());
  // On failure *out is left alone, so the caller's default stands.
  if (end == v || !std::isfinite(f)) return false;
  *out = f;
  return true;
}

// The runs of digits, points and minus signs of the key's value, each read as a number; the
// count (at most max).
uint32_t ReadList(const VxUserData& u, const char* key, float* out, uint32_t max) {
  const char* v = Value(u, key);
  uint32_t n = 0;
  if (!v) return 0;
  auto inRun = [](char c) { return (c >= '0' && c <= '9') || c == '.' || c == '-'; };
  while (*v && n < max) {
    // Other characters only separate numbers: "0.5, -1;2" gives 0.5, -1 and 2, and an exponent is
    // not understood, so "1e5" gives 1 and 5.
    if (!inRun(*v)) {
      ++v;
      continue;
    }
    char run[vxUSERDATA_LINE_SIZE] = {};
    uint32_t len = 0;
    while (inRun(*v) && len + 1 < sizeof run) run[len++] = *v++;
    while (inRun(*v)) ++v;
    float f = strtof_l(run, nullptr, VxStringCLocale());
    // A run with no number in it, such as a lone "-", reads as 0 and still takes a place, which
    // keeps later values at their index.
    out[n++] = std::isfinite(f) ? f : 0.0f;
  }
  return n;
}

// A material named after the texture of the key, the texture in slot 0; null when the
// texture is missing (reported with the text) or the material cannot be made (*failed).
VxMaterial* ReadMaterial(const VxUserData& u, const char* key, const char* missing, bool* failed) {
  const char* v = Value(u, key);
  // An absent key is no error: the flare goes without this material, and neither a message nor
  // *failed results.
  if (!v) return nullptr;
  char name[vxUSERDATA_LINE_SIZE];
  VxStringCopyN(name, v, sizeof name);
  VxTexture* texture = VxTextureRead(name);
  if (!texture) {
    // The text is used as the format, so it must hold exactly one %s for the name.
    VxErrorReport(missing, name);
    return nullptr;
  }
  VxMaterial* m = VxMaterialCreate();
  if (!m || !VxMaterialSetName(m, name) || !VxMaterialSetTexture(m, 0, texture)) {
    if (m) VxMaterialDestroy(&m);
    *failed = true;
  }
  // The local hold on the texture is given up whether or not the material was made.
  VxTextureDestroy(&texture);
  return m;
}

void ReadParameters(VxLensFlare* f, const VxWorldObjectRecord* record) {
  // The defaults come first because the returns below leave the rest unread; the flare then draws
  // nothing, and the destroy message finds null materials.
  f->marker = nullptr;
  f->halo = f->glare = nullptr;
  f->haloSide = 0;
  f->glareCount = 0;
  std::memset(f->glares, 0, sizeof f->glares);
  f->fadeStart = vxLENSFLARE_FADE_START;
  f->fadeEnd = vxLENSFLARE_FADE_END;
  if (!g.enabled || !record || !record->userData) return;
  // Works on a copy, since the underscores are replaced in place below and the record's own text
  // has to stay as it is.
  VxUserData u = *record->userData;
  ReadFloat(u, "MaxDistanceStart", &f->fadeStart);
  ReadFloat(u, "MaxDistanceEnd", &f->fadeEnd);
  // File names may hold spaces.
  for (auto& line : u.lines)
    for (char& c : line)
      if (c == '_') c = ' ';
  bool failed = false;
  f->halo = ReadMaterial(u, "HaloTexture", "Texture '%s' for LensFlare halo not found", &failed);
  if (failed) return;
  ReadFloat(u, "HaloSide", &f->haloSide);
  f->glare =
      ReadMaterial(u, "GlareTexture", "Texture '%s' for LensFlare glares not found", &failed);
  if (failed) return;
  float values[vxLENSFLARE_MAX_GLARES];
  f->glareCount = ReadList(u, "GlarePosition", values, vxLENSFLARE_MAX_GLARES);
  for (uint32_t i = 0; i < f->glareCount; ++i) f->glares[i].position = values[i];
  // The number of glares comes from the positions alone. A shorter list of sides leaves the
  // remaining glares at side 0, and surplus sides are stored but not drawn.
  uint32_t n = ReadList(u, "GlareSide", values, vxLENSFLARE_MAX_GLARES);
  for (uint32_t i = 0; i < n; ++i) f->glares[i].side = values[i];
  float texSide = 0;
  // One texture side serves every glare, unlike the per-glare lists around it.
  if (ReadList(u, "GlareTexSide", &texSide, 1))
    for (auto& gl : f->glares) gl.texSide = texSide;
  n = ReadList(u, "GlareTexU", values, vxLENSFLARE_MAX_GLARES);
  for (uint32_t i = 0; i < n; ++i) f->glares[i].u = values[i];
  n = ReadList(u, "GlareTexV", values, vxLENSFLARE_MAX_GLARES);
  for (uint32_t i = 0; i < n; ++i) f->glares[i].v = values[i];
}

VxVector Normalised(VxVector v) {
  VxVector out{0, 0, 0};
  VxVectorNormalizeExact(&v, &out);
  return out;
}

float Dot(const VxVector& a, const VxVector& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// Visibility and the fades; false when nothing is to be drawn.
bool See(VxLensFlare* f, VxFrame* camera, const VxCameraData* data) {
  // Cleared first, so that each early return leaves the flare marked as hidden.
  f->visible = 0;
  f->alpha = 0;
  if (!f->base.clump) return false;
  const VxVector source = f->base.clump->bounds.centre;
  const VxVector& eye = camera->world.pos;
  const VxVector d = Normalised({source.x - eye.x, source.y - eye.y, source.z - eye.z});
  VxVector view{0, 0, 0};
  VxCameraWorldToView(camera, &source, &view);
  f->depth = view.z;
  // k is the cosine of the angle between the viewing direction and the source: 1 when looking
  // straight at it, below 0 when it is behind.
  f->k = Dot(Normalised(camera->world.at), d);
  const float w = data->viewport[2], h = data->viewport[3];
  float x = 0, y = 0;
  // The comparisons are written negated so that a NaN counts as off screen.
  if (!(f->k >= 0.0f) || !VxCameraProjectPoint(camera, &source, &x, &y) || !(x >= 0 && x <= w) ||
      !(y >= 0 && y <= h))
    return false;
  f->visible = 1;
  f->screenX = x;
  f->screenY = y;
  float a = 1.0f;
  // Within this margin alpha falls linearly to 0 at the border. The factors multiply, so a source
  // halfway into both margins of a corner keeps a quarter.
  const float ew = vxLENSFLARE_EDGE * w, eh = vxLENSFLARE_EDGE * h;
  if (x < ew) a = x / ew;
  if (y < eh) a = a * y / eh;
  if (x > (1.0f - vxLENSFLARE_EDGE) * w) a = a * (w - x) / ew;
  if (y > (1.0f - vxLENSFLARE_EDGE) * h) a = a * (h - y) / eh;
  if (!(a > 0.0f)) a = 0.0f;
  const float z = f->depth;
  // Between the two distances alpha falls linearly: with a start of 100 and an end of 200, a depth
  // of 150 halves it. Requiring the end to exceed the start keeps the divisor above zero.
  if (z > f->fadeEnd)
    a = 0.0f;
  else if (z >= f->fadeStart && f->fadeEnd > f->fadeStart)
    a = a * (f->fadeEnd - z) / (f->fadeEnd - f->fadeStart);
  f->alpha = a;
  return true;
}

uint32_t AlphaByte(float a) {
  float v = a * 255.0f;
  // Clamps before the conversion, and a NaN fails both comparisons and gives 0.
  return v >= 255.0f ? 255u : v > 0.0f ? uint32_t(v) : 0u;
}

// The corners must follow the order that the index list in VxLensFlareSystemOpen expects, going
// round the quad, with uv in the same order.
void DrawQuad(VxMaterial* material, const float corners[4][2], const float uv[4][2],
              uint32_t alpha) {
  VxImmMesh* q = g.quad;
  for (uint32_t i = 0; i < 4; ++i) {
    q->positions[i].x = corners[i][0];
    q->positions[i].y = corners[i][1];
    q->texChannels[0][i] = VxTexCoord{uv[i][0], uv[i][1]};
    q->colours[i] = (alpha << 24) | 0xFFFFFFu;
  }
  VxImmMeshSetMaterial(q, material);
  VxHLDRenderScreenMesh(q, 1);
  // The shared quad keeps no flare's material after the draw.
  VxImmMeshSetMaterial(q, nullptr);
}

void Draw(VxLensFlare* f, const VxCameraData* data) {
  // The quads share one z, the reciprocal of the near distance, with 1 standing in when that
  // distance is not positive.
  const float depth = data->nearDist > 0 ? 1.0f / data->nearDist : 1.0f;
  for (uint32_t i = 0; i < 4; ++i) g.quad->positions[i].z = depth;
  const float x = f->screenX, y = f->screenY;
  const float cx = data->viewport[2] * 0.5f, cy = data->viewport[3] * 0.5f;
  // This vector leads from the source to the screen centre: a glare at s = 0 sits on the source,
  // at s = 1 on the centre, and beyond 1 on the far side.
  const float dx = cx - x, dy = cy - y;
  const uint32_t alpha = AlphaByte(f->alpha);
  if (f->glare && f->glareCount >= 1 && alpha > vxLENSFLARE_MIN_ALPHA) {
    for (uint32_t i = 0; i < f->glareCount && i < vxLENSFLARE_MAX_GLARES; ++i) {
      const VxLensFlareGlare& gl = f->glares[i];
      // Looking straight at the source makes t zero and gathers the glares on it; they spread as
      // the view turns away.
      const float t = (1.0f - f->k) * gl.position;
      // The root is taken of the magnitude and the sign put back. With k = 0.75, position 4 gives
      // t = 1 and s = 1, while position -4 gives s = -1, away from the centre.
      const float s = t >= 0 ? VxSqrtFast(t) : -VxSqrtFast(-t);
      const float gx = x + s * dx, gy = y + s * dy, h = gl.side * 0.5f, ts = gl.texSide;
      const float corners[4][2] = {
          {gx - h, gy - h}, {gx - h, gy + h}, {gx + h, gy + h}, {gx + h, gy - h}};
      const float uv[4][2] = {
          {gl.u, gl.v}, {gl.u, gl.v + ts}, {gl.u + ts, gl.v + ts}, {gl.u + ts, gl.v}};
      DrawQuad(f->glare, corners, uv, alpha);
    }
  }
  if (f->halo && alpha > vxLENSFLARE_MIN_ALPHA) {
    const float h = f->haloSide * 0.5f;
    // The halo turns as the source moves sideways: normalised, this pair serves as cosine and
    // sine. At x = 0 it is (0, 1), a quarter turn; at the centre it is (-1, 1) over root 2, 135
    // degrees.
    const float in[2] = {cx != 0 ? -x / cx : 0.0f, 1.0f};
    float pq[2];
    VxVector2Normalize(in, pq);
    const float p = pq[0], q = pq[1];
    const float local[4][2] = {{-h, -h}, {-h, h}, {h, h}, {h, -h}};
    float corners[4][2];
    for (uint32_t i = 0; i < 4; ++i) {
      // Rotates the corner about the halo's middle and then moves it to the source.
      corners[i][0] = p * local[i][0] - q * local[i][1] + x;
      corners[i][1] = q * local[i][0] + p * local[i][1] + y;
    }
    const float uv[4][2] = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
    DrawQuad(f->halo, corners, uv, alpha);
  }
}

void Render(VxLensFlare* f) {
  // Drawing uses the camera active at this moment, not the camera object given to
  // VxLensFlareEnable.
  VxFrame* camera = VxCameraGetActive();
  const VxCameraData* data = camera ? VxCameraGetData(camera) : nullptr;
  if (!data || !g.quad) return;
  if (See(f, camera, data)) Draw(f, data);
}

}  // namespace

int VxLensFlareSystemOpen(uint32_t renderPriority) {
  // A repeated call changes nothing, not even the render priority.
  if (g.open) return 1;
  if (!VxObjectRegisterType(&g.type, VxLensFlareHandler, uint32_t(sizeof(VxLensFlare)), kTypeFlags,
                            kPerBlock) ||
      !VxObjectSetBaseType(g.type, VxWorldObjectGetTypeId()))
    return 0;
  VxUserDataRegisterType(int32_t(g.type), "LensFlare");
  g.priority = renderPriority;
  g.quad = VxImmMeshCreate(4, 1, 2);
  if (!g.quad) return 0;
  // Two triangles that share the edge from corner 1 to corner 3 cover the quad. DrawQuad never
  // touches these indices, so they are set once.
  const uint16_t tri[6] = {0, 1, 3, 1, 2, 3};
  std::memcpy(g.quad->triangles, tri, sizeof tri);
  for (uint32_t i = 0; i < 4; ++i) {
    g.quad->positions[i] = VxVector{0, 0, 1};
    g.quad->texChannels[0][i] = VxTexCoord{0, 0};
  }
  VxImmMeshSetColor(g.quad, 0xFFFFFFFF);
  VxImmMeshSetSpecular(g.quad, 0xFF000000);
  VxImmMeshSetAlpha(g.quad, 1.0f);
  g.quad->flags |= 3u;
  VxImmMeshSetRenderPriority(g.quad, renderPriority);
  // Set last, so a failure above leaves the system closed.
  g.open = 1;
  return 1;
}

int VxLensFlareSystemClose() {
  if (!g.open) return 1;
  g.open = 0;
  VxImmMeshDestroy(&g.quad);
  g.camera = nullptr;
  // With the module disabled the handler skips rendering, so the destroyed quad is not reached.
  g.enabled = 0;
  return 1;
}

uint32_t VxLensFlareGetTypeId() { return g.type; }

const VxImmMesh* VxLensFlareGetQuad() { return g.quad; }

// A flare that already has its marker stays with the camera it joined; a new camera takes only
// flares not yet attached.
void VxLensFlareEnable(VxCameraObject* camera) {
  g.camera = camera;
  g.enabled = 1;
}

int VxLensFlareDisable() {
  g.enabled = 0;
  return 1;
}

// The two render messages answer 0, the others 1. Create and destroy are handled even while the
// module is disabled.
uint32_t VxLensFlareHandler(VxObject* object, uint32_t message, uintptr_t, uintptr_t arg2) {
  auto* f = reinterpret_cast<VxLensFlare*>(object);
  if (!f) return 1;
  switch (message) {
    case vxOBJMSG_CREATE:
      ReadParameters(f, reinterpret_cast<const VxWorldObjectRecord*>(arg2));
      return 1;
    case vxOBJMSG_UPDATE:
      // The marker is set only when the camera accepts the object, so a refused flare tries again
      // at the next update and an accepted one is added once.
      if (g.enabled && !f->marker && g.camera && VxCameraObjectAddObject(g.camera, object))
        f->marker = g.camera;
      return 1;
    case vxOBJMSG_PREPARE_RENDER:
      if (g.enabled) {
        if (f->halo) VxHLDLoadMaterialTextures(f->halo);
        if (f->glare) VxHLDLoadMaterialTextures(f->glare);
      }
      return 0;
    case vxOBJMSG_RENDER:
      if (g.enabled) Render(f);
      return 0;
    case vxOBJMSG_DESTROY:
      // The flare owns its two materials, made in ReadMaterial, whereas the marker is only a
      // borrowed pointer and is just forgotten.
      if (f->halo) VxMaterialDestroy(&f->halo);
      if (f->glare) VxMaterialDestroy(&f->glare);
      f->marker = nullptr;
      return 1;
    default:
      return 1;
  }
}
