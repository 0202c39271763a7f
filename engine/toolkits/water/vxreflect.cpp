/*
 * Renders the mirrored world through a software device into a plain memory buffer, smooths that
 * buffer into a texture and lays the texture on the water. The shared state g links the steps:
 * opening fills it, starting a course adds the world, and each frame draws from it. The parts of
 * the opening run in a fixed order, because the device, buffer and camera take their size from the
 * side the texture settled on. At drawing time the modifier turns water vertices into screen
 * positions, so that the small picture lines up with the view.
 */
#include "engine/toolkits/water/vxreflect.h"

#include <cstring>

#include "engine/core/vxcommon.h"
#include "engine/core/vxmem.h"
#include "engine/graphics/vxcamera.h"
#include "engine/graphics/vxdrvman.h"
#include "engine/graphics/vxgraphics.h"
#include "engine/graphics/vxhld.h"
#include "engine/graphics/vxlight.h"
#include "engine/graphics/vxmaterial.h"
#include "engine/graphics/vxtexture.h"
#include "engine/runtime/world/vxworld.h"
#include "engine/toolkits/water/vxsw16.h"

namespace {

constexpr VxPixelFormat k565{16, 0, 0xF800, 0x07E0, 0x001F};

// The single instance. A null pointer means the resource is not held, which lets Release run after
// a partial set-up. The buffer is owned here; the driver is only borrowed.
struct State {
  int on = 0;
  uint32_t side = 0;
  VxTexture* texture = nullptr;
  VxHLDriver* driver = nullptr;  // the started software device; stays with the manager
  uint16_t* buffer = nullptr;
  VxFrame* camera = nullptr;
  VxMaterial* material = nullptr;
  VxSWorld* world = nullptr;
} g;

// The order matters: the software driver compares a surface description word by word as depth,
// alpha, red, green, blue.
uint32_t FormatWords(uint32_t out[5]) {
  out[0] = k565.bitsPerPixel;
  out[1] = k565.alphaMask;
  out[2] = k565.redMask;
  out[3] = k565.greenMask;
  out[4] = k565.blueMask;
  return 5;
}

// Takes its limit from the driver the game draws with, not from the software one. g.side is
// written only once everything has worked.
bool MakeTexture() {
  VxHLDriver* current = VxDriverManagerGetCurrentDriver();
  uint32_t lo = 0, hi = 0;
  if (!current || !VxHLDGetState(current, vxHLDSTATE_TEXTURE_SIZES, &lo, &hi) || hi == 0)
    return false;
  // The loop below clears the lowest set bit until one is left, which rounds down: 100 becomes 96,
  // then 64.
  uint32_t side = hi < vxREFLECTIONS_MAX_SIDE ? hi : vxREFLECTIONS_MAX_SIDE;
  while (side & (side - 1)) side &= side - 1;  // a power of two
  VxImage* image = VxImageCreate(side, side, 1, &k565);
  if (!image) return false;
  g.texture = VxTextureCreateFromImage(image);
  // The image only feeds the texture, so it is given back before the texture is checked, on
  // failure too.
  VxImageDestroy(&image);
  if (!g.texture) return false;
  VxTextureSetName(g.texture, "Reflections system texture");
  g.texture->usage = 3;  // lockable
  VxTextureSetDriver(g.texture, current);
  g.side = side;
  return true;
}

// The target is set after the start because starting the device clears it. On failure the driver
// and buffer stay in g for Release to find.
bool MakeDevice() {
  VxStartMode mode{};
  mode.flags = vxSTARTMODE_DEPTH | vxSTARTMODE_WIDTH | vxSTARTMODE_HEIGHT;
  mode.bitsPerPixel = 16;
  mode.width = g.side;
  mode.height = g.side;
  uint32_t extra[vxDRVMAN_EXTRA_WORDS];
  FormatWords(extra);
  g.driver = VxDriverManagerStartDevice(vxSW16_DRIVER_NAME, 0, &mode, extra);
  if (!g.driver) return false;
  g.buffer = static_cast<uint16_t*>(
      VX_MEM_ALLOCATE(g.side * g.side * 2, "reflections system render buffer"));
  if (!g.buffer) return false;
  // Zero is black in 5-6-5, so a picture taken before the first scene is black and not stray
  // memory.
  std::memset(g.buffer, 0, size_t(g.side) * g.side * 2);
  VxSoftTarget target{};
  target.buffer = reinterpret_cast<uintptr_t>(g.buffer);
  FormatWords(target.description);
  return VxHLDSetDriverStates(g.driver, &target, vxSOFTTARGET_BUFFER | vxSOFTTARGET_DESCRIPTION) ==
         1;
}

bool MakeCamera() {
  g.camera = VxFrameCreate(vxFRAME_KIND_CAMERA, nullptr, nullptr);
  if (!g.camera) return false;
  VxCameraData* d = VxCameraDataCreate();
  if (!d) return false;
  d->viewport[0] = 0;
  d->viewport[1] = 0;
  // The viewport holds the last pixel, not the size: a side of 128 gives 127.
  d->viewport[2] = float(g.side - 1);
  d->viewport[3] = float(g.side - 1);
  const int ok = VxCameraSetData(g.camera, d);
  VxCameraDataRelease(&d);
  return ok == 1;
}

// Needs g.texture from the first step. A half-made material stays in g.material for Release.
bool MakeMaterial() {
  g.material = VxMaterialCreate();
  if (!g.material) return false;
  VxMaterialSetName(g.material, "waves reflections material");
  if (!VxMaterialSetTexture(g.material, 0, g.texture)) return false;
  g.material->slots[0].mode[1] = 1;
  g.material->slots[0].mode[2] = 1;
  VxLightSetMaterialColors(g.material, 0, 0, 0);
  return true;
}

void Release() {
  // The device stays started: it must not draw into the buffer given back below.
  if (g.driver) {
    VxSoftTarget none{};
    VxHLDSetDriverStates(g.driver, &none, vxSOFTTARGET_BUFFER);
  }
  // The material goes before the texture it uses.
  if (g.material) VxMaterialDestroy(&g.material);
  if (g.camera) VxFrameDestroy(&g.camera);
  if (g.buffer) VxMemFree(g.buffer);
  g.buffer = nullptr;
  if (g.texture) VxTextureDestroy(&g.texture);
  if (g.world) VxSWorldDestroy(&g.world);
  g.driver = nullptr;
  g.side = 0;
  g.on = 0;
}

// Nothing is masked, so each channel must already fit its field: a green of 64 would spill into
// red.
uint16_t Pack(uint32_t r, uint32_t gr, uint32_t b) { return uint16_t(r << 11 | gr << 5 | b); }

}  // namespace

int VxReflectionsOpen() {
  if (g.on) return 1;
  Release();
  if (MakeTexture() && MakeDevice() && MakeCamera() && MakeMaterial()) {
    g.on = 1;
    return 1;
  }
  // Nothing stays behind a failed step: the close would give back nothing while off.
  Release();
  return 0;
}

int VxReflectionsIsOn() { return g.on; }
uint32_t VxReflectionsGetSide() { return g.on ? g.side : 0; }
VxTexture* VxReflectionsGetTexture() { return g.on ? g.texture : nullptr; }
VxMaterial* VxReflectionsGetMaterial() { return g.on ? g.material : nullptr; }

int VxReflectionsStart(const VxReflectionsStartDesc* desc) {
  if (!g.on) return 1;
  if (!desc) return 0;
  uint32_t two = 2, flat = desc->flatColour, always = vxCMP_ALWAYS;
  VxHLDSetState(g.driver, vxHLDSTATE_TEXTURING, &two, &flat);
  // With all shapes in one flat colour it does not matter which is in front, so the depth test may
  // always pass.
  VxHLDSetRenderState(g.driver, vxRS_DEPTH_COMPARE, &always);
  VxHLDSetState(g.driver, vxHLDSTATE_FEATURE_PASS, &two, nullptr);
  // A course started again replaces the world of the last one.
  if (g.world) VxSWorldDestroy(&g.world);
  // The name may fill all 260 bytes without a terminator; the extra byte supplies one.
  char name[vxREFLECTIONS_NAME_SIZE + 1];
  std::memcpy(name, desc->worldFile, vxREFLECTIONS_NAME_SIZE);
  name[vxREFLECTIONS_NAME_SIZE] = 0;
  g.world = VxSWorldLoad(name);
  if (!g.world) return 0;
  // The viewport is not taken over, since it must keep matching the small buffer. Without a game
  // camera the values already set remain.
  VxCameraData* mine = VxCameraGetData(g.camera);
  const VxCameraData* theirs = desc->camera ? VxCameraGetData(desc->camera) : nullptr;
  if (mine && theirs) {
    mine->halfWidth = theirs->halfWidth;
    mine->halfHeight = theirs->halfHeight;
    mine->nearDist = theirs->nearDist;
    mine->farDist = theirs->farDist;
  }
  VxBackdrop backdrop{};
  backdrop.size = vxBACKDROP_SIZE;
  backdrop.flags = vxBACKDROP_COLOUR;
  backdrop.colour = desc->background;
  VxHLDSetBackdrop(g.driver, &backdrop);
  if (!VxWavesAddModifier("Waves reflections", VxReflectionsModifier, vxREFLECTIONS_MODIFIER_ID))
    return 0;
  VxWavesSetMaterials(g.material, g.material);
  return 1;
}

int VxReflectionsRender(VxFrame* camera) {
  if (!g.on || !g.world || !camera) return 1;
  g.camera->model = camera->world;
  g.camera->model.changed = 1;
  g.camera->world = g.camera->model;
  VxFrameSendMessage(g.camera, vxFRAMEMSG_CAMERA_UPDATE, nullptr, nullptr);
  // When the scene cannot begin, the buffer keeps its previous picture and that is smoothed again.
  if (VxHLDBeginScene(g.driver, nullptr, vxSCENE_CLEAR_COLOUR)) {
    VxCameraActivate(g.camera);
    VxSWorldRenderVisible(g.world, g.camera);
    VxCameraDeactivate();
    VxHLDEndScene(g.driver);
  }
  VxTextureLockDesc lock{};
  if (!VxTextureLock(g.texture, 0, vxTEXLOCKF_WRITE | vxTEXLOCKF_PASS, &lock)) return 0;
  // Smoothing writes rows exactly side pixels apart, so padding, another size or another format is
  // refused before a pixel is written. A side of 128 needs a pitch of 256 bytes.
  int ok = lock.pixels && lock.width == g.side && lock.height == g.side &&
           lock.pitch == g.side * 2 && VxPixelFormatEqual(&lock.format, &k565) &&
           VxReflectionsSmooth(&k565, g.side, g.side, g.buffer,
                               reinterpret_cast<uint16_t*>(lock.pixels));
  VxTextureUnlock(g.texture);
  return ok ? 1 : 0;
}

int VxReflectionsClose() {
  if (g.on) Release();
  return 1;
}

// The two buffers must not overlap, as source rows are still read after the destination row above
// them is written. With one or two rows there is only copying.
int VxReflectionsSmooth(const VxPixelFormat* format, uint32_t width, uint32_t height,
                        const uint16_t* source, uint16_t* destination) {
  if (!format || !VxPixelFormatEqual(format, &k565) || !source || !destination) return 0;
  if (!width || !height) return 1;
  const size_t w = width;
  std::memcpy(destination, source, w * 2);
  if (height > 1) std::memcpy(destination + (height - 1) * w, source + (height - 1) * w, w * 2);
  for (uint32_t y = 1; y + 1 < height; ++y) {
    const uint16_t* rows[3] = {source + (y - 1) * w, source + y * w, source + (y + 1) * w};
    uint16_t* out = destination + y * w;
    for (uint32_t x = 0; x < width; ++x) {
      // At x = 0 left is 0 again, so the pixel itself stands in for its missing neighbour. There
      // are still eight samples, which the shift by 3 relies on.
      const uint32_t left = x ? x - 1 : 0, right = x + 1 < width ? x + 1 : x;
      const uint32_t cols[3] = {left, x, right};
      uint32_t r = 0, gr = 0, b = 0;
      for (int dy = 0; dy < 3; ++dy)
        for (int dx = 0; dx < 3; ++dx) {
          if (dy == 1 && dx == 1) continue;
          const uint32_t p = rows[dy][cols[dx]];
          r += p >> 11;
          gr += (p >> 5) & 0x3F;
          b += p & 0x1F;
        }
      // Eight times 31 is 248 and eight times 63 is 504; shifted they give 31 and 63, so no mean
      // leaves its field. A lone inner red of 31 gives 3 to its neighbours and becomes 0 itself.
      out[x] = Pack(r >> 3, gr >> 3, b >> 3);
    }
  }
  return 1;
}

uint32_t VxReflectionsModifier(VxWavesSurface* surface, uint32_t message, void*, void*) {
  if (message != vxWAVES_STAGE || !surface || !surface->vertices || !surface->centre) return 1;
  VxFrame* camera = VxCameraGetActive();
  VxCameraData* data = camera ? VxCameraGetData(camera) : nullptr;
  if (!data) return 1;
  VxMatrixInvert(&camera->world, &data->view);
  const VxVector& c = *surface->centre;
  // Turns the last pixel back into a size: 639 gives 640, and x = 320 then becomes u = 0.5.
  const float w = data->viewport[2] + 1.0f, h = data->viewport[3] + 1.0f;
  constexpr int32_t kTable = int32_t(sizeof surface->coordinates / sizeof surface->coordinates[0]);
  for (uint32_t i = 0; i < surface->vertexCount; ++i) {
    VxWavesVertex& v = surface->vertices[i];
    // A vertex outside the coordinates table keeps the u, v it had.
    if (v.column < 0 || v.column >= kTable || v.row < 0 || v.row >= kTable) continue;
    const VxVector p{surface->coordinates[v.column] + c.x, c.y, surface->coordinates[v.row] + c.z};
    float x = 0, y = 0;
    if (VxCameraProjectPoint(camera, &p, &x, &y)) {
      v.u = x / w;
      v.v = y / h;
    } else {
      v.u = 0.0f;
      v.v = 0.9f;
    }
  }
  return 1;
}
