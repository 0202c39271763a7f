// Menu input and the mouse pointer.
#include "engine/toolkits/menu/vxmenuinput.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/core/vxcommon.h"
#include "engine/graphics/vxcamera.h"
#include "engine/graphics/vxdrvman.h"
#include "engine/graphics/vxhld.h"
#include "engine/graphics/vximmmesh.h"
#include "engine/graphics/vxmaterial.h"
#include "engine/graphics/vxtexture.h"
#include "engine/runtime/input/vxinput.h"
#include "engine/toolkits/effects/vxscreenshot.h"
#include "platform/keys.h"
#include "platform/window.h"

namespace {

// The mouse pointer's state and its textured square. x and y are the screen point the pointer
// indicates; hotX and hotY are that point's offset inside the image. The position and button bits
// work without a mesh.
struct Pointer {
  bool made = false;
  int32_t x = 0, y = 0;
  uint32_t buttons = 0;
  int32_t hotX = 0, hotY = 0;
  float side = 0;
  VxMaterial* material = nullptr;  // borrowed: the mesh holds it
  VxImmMesh* mesh = nullptr;
};

// The remembered position is kept apart from the pointer's own, because creating a pointer resets
// that one to 0, 0.
struct State {
  int32_t rememberedX = 0, rememberedY = 0;
  uint32_t shots = 0;  // for the process
  Pointer pointer;
} g;

// Each row is action, control and flags. A button's down and up events share a control and differ
// only in the flags.
constexpr VxMenuBindingDesc kFixed[] = {
    {vxMENUEVENT_ESCAPE, 1, 0x26},      {vxMENUEVENT_ENTER, 28, 0x26},
    {vxMENUEVENT_BACKSPACE, 14, 0x26},  {vxMENUEVENT_SPACE, 57, 4},
    {vxMENUEVENT_POINTER_X, 520, 1},    {vxMENUEVENT_POINTER_Y, 521, 1},
    {vxMENUEVENT_BUTTON0_DOWN, 512, 4}, {vxMENUEVENT_BUTTON0_UP, 512, 8},
    {vxMENUEVENT_BUTTON1_DOWN, 513, 4}, {vxMENUEVENT_BUTTON1_UP, 513, 8},
    {vxMENUEVENT_SCREENSHOT, 87, 4},    {vxMENUEVENT_LEFT, 203, 0x26},
    {vxMENUEVENT_RIGHT, 205, 0x26},     {vxMENUEVENT_UP, 200, 0x26},
    {vxMENUEVENT_DOWN, 208, 0x26},
};
// 36 character keys (26 letters and 10 digits) plus the 15 fixed rows make 51. The local arrays in
// bind and unbind are sized by this.
constexpr uint32_t kBindingCount = 36 + sizeof kFixed / sizeof kFixed[0];

// 0 gives 'A', 25 gives 'Z', 26 gives '0' and 35 gives '9'.
char CharOf(uint32_t i) { return i < 26 ? char('A' + i) : char('0' + (i - 26)); }

int32_t ScreenWidth() { return int32_t(VxDriverManagerGetScreenWidth()); }
int32_t ScreenHeight() { return int32_t(VxDriverManagerGetScreenHeight()); }

// The action's data field carries the bits of a float. Copying them reads the value without
// breaking the aliasing rules a pointer cast would.
float ActionValue(const VxInputAction* a) {
  float v;
  std::memcpy(&v, &a->data, sizeof v);
  return v;
}

// Asks the shown widgets for the best point in one direction and moves the pointer there; without
// a taker it stays put. The search record lives on the stack, so receivers may use it only during
// the send.
void Neighbour(int32_t dx, int32_t dy) {
  VxMenuNeighbourSearch s{};
  s.from = VxMenuPointerGetPosition();
  s.dx = dx;
  s.dy = dy;
  s.bestOffset = 100000;
  s.bestDistance = 100000;
  VxMenuSendToShown(vxMENUMSG_FIND_NEIGHBOUR, reinterpret_cast<uintptr_t>(&s), 0);
  if (s.found) VxMenuInputMoveAll(s.point.x, s.point.y);
}

}  // namespace

// Keeps the better of the best point so far and p. Going right from (100,100), (150,110) has
// sideways offset 10 and squared distance 2600. Then (130,125) has offset 25 and 1525: the offsets
// differ by 15, within the tolerance of 20, so the nearer point wins.
int VxMenuNeighbourOffer(VxMenuNeighbourSearch* s, const VxMenuPoint* p) {
  if (!s || !p) return 0;
  const int64_t ux = int64_t(p->x) - s->from.x, uy = int64_t(p->y) - s->from.y;
  // The forward part must be at least 1, which rules out points behind, exactly sideways, and the
  // starting point itself.
  if (s->dx * ux + s->dy * uy < 1) return 0;
  const int64_t offset = std::llabs(s->dy * ux - s->dx * uy);
  const int64_t distance = ux * ux + uy * uy;
  const bool wins = offset < int64_t(s->bestOffset) - 20 ||
                    (std::llabs(offset - s->bestOffset) <= 20 && distance < s->bestDistance);
  if (!wins) return 0;
  // The sums are made in 64 bits and capped here, since the squared distance of far points can
  // exceed the 32-bit field.
  s->bestOffset = int32_t(offset > INT32_MAX ? INT32_MAX : offset);
  s->bestDistance = int32_t(distance > INT32_MAX ? INT32_MAX : distance);
  s->found = 1;
  s->point = *p;
  return 1;
}

// Returns the full count even when out is null or max is smaller, so a caller can ask for the size
// first; no more than max rows are written.
uint32_t VxMenuInputGetBindings(VxMenuBindingDesc* out, uint32_t max) {
  uint32_t n = 0;
  for (uint32_t i = 0; i < 36; ++i, ++n)
    if (out && n < max)
      out[n] = {vxMENUEVENT_CHAR_FIRST + i, plat::KeyForCharacter(CharOf(i)), 0x24};
  for (const VxMenuBindingDesc& b : kFixed) {
    if (out && n < max) out[n] = b;
    ++n;
  }
  return n;
}

int VxMenuInputBind() {
  VxMenuBindingDesc b[kBindingCount];
  const uint32_t n = VxMenuInputGetBindings(b, kBindingCount);
  for (uint32_t i = 0; i < n; ++i)
    VxInputBind(b[i].action, vxMENU_INPUT_CONTEXT, b[i].control, b[i].flags);
  const int32_t w = ScreenWidth(), h = ScreenHeight();
  // Keeps the area at least 1 by 1 when the driver reports no screen size yet.
  VxInputMouseSetArea(w > 0 ? w : 1, h > 0 ? h : 1);
  g.rememberedX = int32_t(float(w) * 0.5f);
  g.rememberedY = int32_t(float(h) * 0.5f);
  return 1;
}

// Builds the same table as the bind call, so each binding is removed with exactly the values it
// was made with.
int VxMenuInputUnbind() {
  VxMenuBindingDesc b[kBindingCount];
  const uint32_t n = VxMenuInputGetBindings(b, kBindingCount);
  for (uint32_t i = 0; i < n; ++i)
    VxInputUnbind(b[i].action, vxMENU_INPUT_CONTEXT, b[i].control, b[i].flags);
  return 1;
}

int VxMenuInputPump(VxMenuCommand* command) {
  VxInputPollDevices();
  VxInputUpdateDevices();
  // The queue holds at most 16 records; the walk is bounded by it.
  const VxInputAction* a = VxInputGetFirstAction();
  for (uint32_t guard = 0; a && guard < vxINPUT_MAX_ACTIONS; ++guard, a = VxInputGetNextAction(a)) {
    switch (a->action) {
      case vxMENUEVENT_POINTER_X:
        // The axis value is a fraction of the screen: 0.5 on a width of 640 gives 320. Each axis
        // event updates one coordinate and reuses the remembered other one.
        g.rememberedX = int32_t(float(ScreenWidth()) * ActionValue(a));
        VxMenuPointerSetPosition(g.rememberedX, g.rememberedY);
        break;
      case vxMENUEVENT_POINTER_Y:
        g.rememberedY = int32_t(float(ScreenHeight()) * ActionValue(a));
        VxMenuPointerSetPosition(g.rememberedX, g.rememberedY);
        break;
      case vxMENUEVENT_BUTTON0_DOWN:
        g.pointer.buttons |= 1;
        break;
      case vxMENUEVENT_BUTTON0_UP:
        g.pointer.buttons &= ~1u;
        break;
      case vxMENUEVENT_BUTTON1_DOWN:
        g.pointer.buttons |= 2;
        break;
      case vxMENUEVENT_BUTTON1_UP:
        g.pointer.buttons &= ~2u;
        break;
      case vxMENUEVENT_SCREENSHOT: {
        char name[32];
        std::snprintf(name, sizeof name, "mnsht%02lu.bmp", static_cast<unsigned long>(g.shots));
        // The number advances only after a successful save, so a failed shot's name is tried
        // again. The first is mnsht00.bmp.
        if (VxScreenShotSave(name)) ++g.shots;
        break;
      }
      case vxMENUEVENT_LEFT:
        Neighbour(-1, 0);
        break;
      case vxMENUEVENT_RIGHT:
        Neighbour(1, 0);
        break;
      case vxMENUEVENT_UP:
        Neighbour(0, -1);
        break;
      case vxMENUEVENT_DOWN:
        Neighbour(0, 1);
        break;
      default:
        break;
    }
    // Read after the switch, so widgets see the position this very action produced, including a
    // jump to a neighbour.
    const VxMenuPoint p = VxMenuPointerGetPosition();
    VxMenuEvent e{a->action, p.x, p.y};
    VxMenuSendToShown(vxMENUMSG_INPUT, reinterpret_cast<uintptr_t>(&e),
                      reinterpret_cast<uintptr_t>(command));
  }
  return 1;
}

VxMenuPoint VxMenuInputRemembered() { return {g.rememberedX, g.rememberedY}; }
void VxMenuInputSetRemembered(int32_t x, int32_t y) {
  g.rememberedX = x;
  g.rememberedY = y;
}
uint32_t VxMenuInputScreenShotCount() { return g.shots; }

// Sets the remembered position, the drawn pointer and the input system's mouse together, so that
// they do not drift apart.
void VxMenuInputMoveAll(int32_t x, int32_t y) {
  g.rememberedX = x;
  g.rememberedY = y;
  VxMenuPointerSetPosition(x, y);
  VxInputMouseSetPosition(x, y);
}

// ---- the pointer ---------------------------------------------------------------------------

int VxMenuPointerCreate(const char* textureName, int32_t hotX, int32_t hotY) {
  VxMenuPointerDestroy();
  Pointer& p = g.pointer;
  VxTexture* texture = VxTextureRead(textureName);
  if (!texture) {
    VxErrorReport("Menu: unable to read the pointer texture \"%s\"",
                  textureName ? textureName : "");
    return 0;
  }
  VxMaterial* material = VxMaterialCreate();
  VxImmMesh* mesh = material ? VxImmMeshCreate(4, 1, 2) : nullptr;
  // Covers both failures, as the mesh is not attempted without a material.
  if (!mesh) {
    if (material) VxMaterialDestroy(&material);
    VxTextureDestroy(&texture);
    return 0;
  }
  VxMaterialSetName(material, "MousePtr");
  VxMaterialSetTexture(material, 0, texture);
  mesh->flags |= 1 | 2;
  VxImmMeshSetColor(mesh, 0xFFFFFFFFu);
  VxImmMeshSetSpecular(mesh, 0xFF000000u);
  VxImmMeshSetAlpha(mesh, 1.0f);
  VxImmMeshSetRenderPriority(mesh, 65535);
  // Two triangles sharing the edge between corners 1 and 3. Corners run top left, bottom left,
  // bottom right, top right, and the texture coordinates and the positions set when drawing must
  // keep that order.
  const uint16_t tris[6] = {0, 1, 3, 1, 2, 3};
  std::memcpy(mesh->triangles, tris, sizeof tris);
  const VxTexCoord uv[4] = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
  std::memcpy(mesh->texChannels[0], uv, sizeof uv);
  VxImmMeshSetMaterial(mesh, material);
  // Must be read before the texture reference is given up below. The height serves for both sides,
  // so the pointer is drawn square.
  p.side = float(texture->height);
  // The mesh holds the material and the material the texture.
  VxMaterialDestroy(&material);
  VxTextureDestroy(&texture);
  p.mesh = mesh;
  p.material = mesh->material;
  p.x = p.y = 0;
  p.buttons = 0;
  p.hotX = hotX;
  p.hotY = hotY;
  p.made = true;
  return 1;
}

void VxMenuPointerDestroy() {
  Pointer& p = g.pointer;
  if (p.mesh) VxImmMeshDestroy(&p.mesh);
  p.mesh = nullptr;
  // Borrowed from the mesh, so it is only cleared, not destroyed.
  p.material = nullptr;
  p.made = false;
}

int VxMenuPointerDraw() {
  Pointer& p = g.pointer;
  if (!p.mesh) return 0;
  // Shifts the image so that its hot spot lies on the position: x 100 with hotX 4 puts the left
  // edge at 96.
  const float left = float(p.x - p.hotX), top = float(p.y - p.hotY), s = p.side;
  VxFrame* camera = VxCameraGetActive();
  VxCameraData* data = camera ? VxCameraGetData(camera) : nullptr;
  // The reciprocal of the active camera's near distance, so 0.5 gives 2; without a camera or a
  // positive distance it is 1.
  const float z = data && data->nearDist > 0.0f ? 1.0f / data->nearDist : 1.0f;
  const VxVector corners[4] = {
      {left, top, z}, {left, top + s, z}, {left + s, top + s, z}, {left + s, top, z}};
  std::memcpy(p.mesh->positions, corners, sizeof corners);
  return VxHLDRenderScreenMesh(p.mesh, 1);
}

int VxMenuPointerLoadTexture() {
  return g.pointer.material ? VxHLDLoadMaterialTextures(g.pointer.material) : 0;
}

// Also moves the system's pointer in the window, but leaves the remembered position to the caller.
void VxMenuPointerSetPosition(int32_t x, int32_t y) {
  g.pointer.x = x;
  g.pointer.y = y;
  plat::WindowWarpPointer(x, y);
}

VxMenuPoint VxMenuPointerGetPosition() { return {g.pointer.x, g.pointer.y}; }
// Replaces all the bits at once, whereas the pump sets or clears one: bit 0 for button 0, bit 1
// for button 1.
void VxMenuPointerSetButtons(uint32_t bits) { g.pointer.buttons = bits; }
uint32_t VxMenuPointerGetButtons() { return g.pointer.buttons; }
const VxImmMesh* VxMenuPointerGetMesh() { return g.pointer.mesh; }
