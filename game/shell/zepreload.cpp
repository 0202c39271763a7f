/*
 * Walks the landscape's sectors, then the objects, then the textures, inside one begin and end of
 * rendering. ZePreloadClump opens no rendering of its own, though its geometry frames are drawn;
 * ZePreloadAll reaches it while rendering is open.
 */
#include "game/shell/zepreload.h"

#include "engine/graphics/vxdrvman.h"
#include "engine/graphics/vxframe.h"
#include "engine/graphics/vxhld.h"
#include "engine/graphics/vxtexture.h"
#include "engine/graphics/vxwalk.h"
#include "engine/runtime/objects/vxlandscape.h"
#include "engine/runtime/objects/vxworldobj.h"
#include "engine/runtime/world/vxworld.h"
#include "game/shell/zegame.h"

namespace {

constexpr uint32_t kRenderWithoutScene = 2;

int PreloadFrame(VxFrame* frame, void*, void*) {
  if (frame->kind == vxFRAME_KIND_GEOMETRY) {
    auto* gf = reinterpret_cast<VxGeometryFrame*>(frame);
    if (gf->geometry) VxHLDRenderGeometry(gf->geometry, nullptr);
  } else {
    VxFrameSendMessage(frame, zePRELOAD_FRAME_MESSAGE, nullptr, nullptr);
  }
  return vxWALK_CONTINUE;
}

uint32_t PreloadObject(VxObject* object, void*) {
  VxObjectSend(object, zeMSG_PRELOAD, 0, 0);
  // The landscape still gets the message, but its clump is left out: ZePreloadAll has already sent
  // its sectors to be drawn.
  if (VxObjectIsOfType(object, VxWorldObjectGetTypeId()) && object != VxLandscapeGet())
    ZePreloadClump(reinterpret_cast<WorldObject*>(object)->clump);
  return 2;  // go on
}

int LoadTexture(VxTexture* texture, void* driver, void*) {
  // The texture is bound to the driver before it is loaded there.
  VxTextureSetDriver(texture, static_cast<VxHLDriver*>(driver));
  VxTextureLoadToDriver(static_cast<VxHLDriver*>(driver), texture);
  return vxWALK_CONTINUE;
}

}  // namespace

int ZePreloadClump(VxClump* clump) {
  if (!clump) return 0;
  return VxClumpForAllFrames(clump, PreloadFrame, nullptr, nullptr);
}

// Null entries are skipped. 1 means the set was gone through, not that each texture loaded, since
// the load's result is not looked at.
int ZePreloadTextureSet(VxTexture* const* textures, uint32_t count) {
  VxHLDriver* driver = VxDriverManagerGetCurrentDriver();
  if (!driver || !textures) return 0;
  for (uint32_t i = 0; i < count; ++i)
    if (textures[i]) LoadTexture(textures[i], driver, nullptr);
  return 1;
}

int ZePreloadAll() {
  VxHLDriver* driver = VxDriverManagerGetCurrentDriver();
  // Leaving here needs no end call; past this point VxHLDEndRender must be reached.
  if (!driver || !VxHLDBeginRender(driver, kRenderWithoutScene)) return 0;
  if (VxObject* landscape = VxLandscapeGet()) {
    VxLandscapeVisit visit{VxSWorldSectorDraw, nullptr, nullptr};
    VxObjectSend(landscape, vxOBJMSG_LANDSCAPE_FOR_ALL, reinterpret_cast<uintptr_t>(&visit), 0);
  }
  VxObjectForAll(PreloadObject, nullptr);
  VxTextureForAll(LoadTexture, driver, nullptr);
  VxHLDEndRender();
  return 1;
}
