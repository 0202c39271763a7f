// Device capabilities of the built-in driver. At device start what the display and the 3D
// device say about a device is condensed into one record: the texture sizes that really
// work, stages per pass, a quality score with the rows of known chips, which blend modes,
// stage operations and addressing modes work, and the vertex layout of the batches. The
// capability queries of the driver table (GetDriverCaps) read it.
#pragma once
#include <cstdint>

#include "engine/graphics/vxhldriver.h"
#include "platform/gfx/adapter.h"
#include "platform/gfx/device3d.h"

namespace plat::gfx {
class Display;
}
struct VxD3dContext;

// Blend factors as the driver numbers them; a capability mask has bit (value - 1).
constexpr uint32_t vxD3D_BLEND_ZERO = 1;
constexpr uint32_t vxD3D_BLEND_ONE = 2;
constexpr uint32_t vxD3D_BLEND_SRCCOLOR = 3;
constexpr uint32_t vxD3D_BLEND_INVSRCCOLOR = 4;
constexpr uint32_t vxD3D_BLEND_SRCALPHA = 5;
constexpr uint32_t vxD3D_BLEND_INVSRCALPHA = 6;
constexpr uint32_t vxD3D_BLEND_DESTALPHA = 7;
constexpr uint32_t vxD3D_BLEND_INVDESTALPHA = 8;
constexpr uint32_t vxD3D_BLEND_DESTCOLOR = 9;

// Stage operations as the driver numbers them; a capability mask has bit (value - 1).
constexpr uint32_t vxD3D_TOP_DISABLE = 1;
constexpr uint32_t vxD3D_TOP_SELECTARG1 = 2;
constexpr uint32_t vxD3D_TOP_SELECTARG2 = 3;
constexpr uint32_t vxD3D_TOP_MODULATE = 4;
constexpr uint32_t vxD3D_TOP_MODULATE2X = 5;
constexpr uint32_t vxD3D_TOP_MODULATE4X = 6;
constexpr uint32_t vxD3D_TOP_ADD = 7;
constexpr uint32_t vxD3D_TOP_BLENDTEXTUREALPHA = 13;
constexpr uint32_t vxD3D_TOP_BUMPENVMAP = 22;

// Addressing modes; a capability mask has bit (value - 1), and bit 0x10 for u and v
// addressed independently.
constexpr uint32_t vxD3D_ADDRESS_WRAP = 1;
constexpr uint32_t vxD3D_ADDRESS_MIRROR = 2;
constexpr uint32_t vxD3D_ADDRESS_CLAMP = 3;
constexpr uint32_t vxD3D_ADDRESS_BORDER = 4;
constexpr uint32_t vxD3D_ADDRESSCAPS_INDEPENDENT_UV = 0x10;

// Texture filter capability bits: the older combined bits, then min, mip and mag bits.
constexpr uint32_t vxD3D_FILTER_NEAREST = 0x1;
constexpr uint32_t vxD3D_FILTER_LINEAR = 0x2;
constexpr uint32_t vxD3D_FILTER_MIPNEAREST = 0x4;
constexpr uint32_t vxD3D_FILTER_MIPLINEAR = 0x8;
constexpr uint32_t vxD3D_FILTER_LINEARMIPNEAREST = 0x10;
constexpr uint32_t vxD3D_FILTER_LINEARMIPLINEAR = 0x20;
constexpr uint32_t vxD3D_FILTER_MIN_POINT = 0x100;
constexpr uint32_t vxD3D_FILTER_MIN_LINEAR = 0x200;
constexpr uint32_t vxD3D_FILTER_MIN_ANISOTROPIC = 0x400;
constexpr uint32_t vxD3D_FILTER_MIP_POINT = 0x10000;
constexpr uint32_t vxD3D_FILTER_MIP_LINEAR = 0x20000;
constexpr uint32_t vxD3D_FILTER_MAG_POINT = 0x1000000;
constexpr uint32_t vxD3D_FILTER_MAG_LINEAR = 0x2000000;
constexpr uint32_t vxD3D_FILTER_MAG_ANISOTROPIC = 0x4000000;
constexpr uint32_t vxD3D_FILTER_SEPARATE_MASK = 0x1F030700;

// Texture caps, device caps and stencil caps bits of a device description.
constexpr uint32_t vxD3D_TEXCAPS_POW2 = 0x2;
constexpr uint32_t vxD3D_TEXCAPS_SQUAREONLY = 0x20;
constexpr uint32_t vxD3D_DEVCAPS_TEXTURE_NONLOCAL = 0x1000;
constexpr uint32_t vxD3D_STENCILCAPS_KEEP = 0x1;
constexpr uint32_t vxD3D_STENCILCAPS_REPLACE = 0x4;

constexpr uint32_t vxD3D_NO_FALLBACK = 0xFFFFFFFFu;
constexpr uint32_t vxD3D_NO_OFFSET = 0xFFFFFFFFu;
constexpr uint32_t vxD3D_SIZE_NONE = 0x7FFFFFFF;  // minimum texture size when none works
constexpr uint32_t vxD3D_BLEND_MODE_COUNT = 7;
constexpr uint32_t vxD3D_STAGE_OP_COUNT = 8;
constexpr uint32_t vxD3D_ADDRESS_MODE_COUNT = 4;

// What a device says it does (for a hardware device: what the chip claims, less what our
// 3D device cannot draw; for a software device: what the 3D device does).
struct VxD3dDeviceDescription {
  uint32_t devCaps;
  uint32_t maxSimultaneousTextures;
  uint32_t stencilCaps;
  uint32_t textureCaps;
  uint32_t textureFilterCaps;
  uint32_t srcBlendCaps;
  uint32_t destBlendCaps;
  uint32_t textureAddressCaps;
  uint32_t textureOpCaps;
  uint32_t minTextureWidth, maxTextureWidth;
  uint32_t minTextureHeight, maxTextureHeight;
};

// What the display says about itself.
struct VxD3dDisplayCaps {
  uint32_t canRenderWindowed;
  uint32_t blitAlignment;
  uint32_t displayTotal, displayFree;
  uint32_t textureTotal, textureFree;
};

struct VxD3dVertexLayout {
  uint32_t format;  // 0xC4 + 0x100 per texture-coordinate set
  uint32_t size;
  uint32_t position, rhw, diffuse, specular, texCoords0, texCoords1;  // vxD3D_NO_OFFSET: none
};

struct VxD3dCaps {
  VxD3dDisplayCaps display;
  VxD3dDeviceDescription description;
  plat::gfx::PixelFormat depthFormat;
  uint32_t textureMemoryAtStart;
  uint32_t quality;
  uint32_t minTextureWidth, maxTextureWidth, minTextureHeight, maxTextureHeight;
  uint32_t cullControl;
  uint32_t qualityFlag;  // quality >= 15
  uint32_t mipmaps;
  uint32_t specularQuirk;
  uint32_t agpTexturing;
  uint32_t stagesPerPass;  // 1 or 2
  uint32_t hasDepthBuffer;
  uint32_t stencilUsable;
  VxD3dVertexLayout vertex;
  uint32_t blendModes[vxD3D_BLEND_MODE_COUNT];  // 1 or 0
  uint32_t operations[vxD3D_STAGE_OP_COUNT];    // 1 full, 2 through an extra pass, 0 none
  uint32_t independentAddressing;
  uint32_t addressModes[vxD3D_ADDRESS_MODE_COUNT];  // 1 or 0
  uint32_t systemCopiesForced;
};

// The driver's blend modes, stage operations and addressing modes.
struct VxD3dBlendModeRow {
  uint32_t source, destination;  // vxD3D_BLEND_ values
  uint32_t kind;                 // 0 blending on, 1 on when the pass needs it, 2 off
};
struct VxD3dStageOpRow {
  uint32_t colour, alpha;  // vxD3D_TOP_ values
  uint32_t fallback;       // blend mode of an extra pass, or vxD3D_NO_FALLBACK
};
extern const VxD3dBlendModeRow vxD3dBlendModes[vxD3D_BLEND_MODE_COUNT];
extern const VxD3dStageOpRow vxD3dStageOps[vxD3D_STAGE_OP_COUNT];
extern const uint32_t vxD3dAddressModes[vxD3D_ADDRESS_MODE_COUNT];  // vxD3D_ADDRESS_ values

// The 3D device's enumerations for the driver's values; false for a value it lacks.
bool VxD3dDeviceBlendFactor(uint32_t value, plat::gfx::BlendFactor* out);
bool VxD3dDeviceTextureOp(uint32_t value, plat::gfx::TextureOp* out);
bool VxD3dDeviceAddress(uint32_t value, plat::gfx::Address* out);

// The description of a device of that kind on that adapter.
VxD3dDeviceDescription VxD3dDescribeDevice(const plat::gfx::AdapterProfile& profile, uint32_t kind);
// Filter caps with the separate min, mip and mag bits derived from the older bits when
// none of them is set.
uint32_t VxD3dCompleteFilterCaps(uint32_t filterCaps);
// Depth format rule: the format with the highest score (depth below 24 bits counts its
// bits, a stencil adds 1000); the first of equal scores stays. Unknown when none is a depth
// format.
plat::gfx::PixelFormat VxD3dChooseDepthFormat(const plat::gfx::PixelFormat* formats,
                                              uint32_t count);

// Tries a system-memory texture of every size from the description's range (4..256 where it
// says 0) in the first plain colour format, and keeps the sizes that were created.
void VxD3dProbeTextureSizes(plat::gfx::Display* display, const plat::gfx::PixelFormat* formats,
                            uint32_t formatCount, VxD3dCaps* caps);
// Everything that follows from caps->description, the depth buffer fields and the chip:
// stages, AGP, cull control, vertex layout, filter caps completion, support tables, mip
// maps, quality score and the chip exceptions.
void VxD3dCapsCompute(VxD3dCaps* caps, uint32_t vendorId, uint32_t deviceId);

// Builds the context's capability record at device start (from the linear memory); 0 and a
// report when the device has no depth buffer or nothing can be allocated.
uint32_t VxD3dCapsCreate(VxD3dContext* context);
void VxD3dCapsDestroy(VxD3dContext* context);
// Texture sizes and free texture memory again (after a screen-size change).
void VxD3dCapsMeasure(VxD3dContext* context);

// Capability 8 and 9 over a record.
void VxD3dFillBlendCaps(const VxD3dCaps& caps, VxBlendCaps* out);
// 0 when the block claims more stages than it holds.
uint32_t VxD3dValidateStages(const VxD3dCaps& caps, const VxTextureStages& block,
                             VxStageValidation* out);

// The GetDriverCaps entry: ids 1-9; 0 for other ids, null pointers, or (ids that read the
// record) without an open device.
uint32_t VxD3dGetDriverCaps(VxD3dContext* context, uint32_t id, void* out, void* out2);
