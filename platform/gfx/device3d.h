// The software 3D device: rasterizes pre-transformed triangles into a colour view (565, x555
// or x888) with an optional depth/stencil view, through two texture stages, alpha test, vertex
// fog, depth and stencil tests and blending. It stands where a hardware 3D device would stand
// under the built-in render driver; textures are decoded into an internal form when they are
// made or refreshed, so drawing never looks at the caller's pixel format.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/gfx/pixels.h"

namespace plat::gfx {

enum class Primitive : uint8_t { TriangleList, TriangleStrip, TriangleFan };

// Compare functions of the depth test, the stencil test and the alpha test.
enum class Compare : uint8_t { Always, Less, LessEqual, Equal, GreaterEqual, Greater };

enum class StencilOp : uint8_t { Keep, Replace };
// Which screen winding is dropped; y grows downwards, so (0,0) (1,0) (0,1) is clockwise.
enum class Cull : uint8_t { None, Clockwise, CounterClockwise };
enum class Fill : uint8_t { Point, Wireframe, Solid };

enum class BlendFactor : uint8_t { Zero, One, SrcColor, SrcAlpha, InvSrcAlpha, DestColor };

// Stage operations. Disable as a colour operation ends the stage chain; BumpEnvMap is known
// but not supported (validation refuses it).
enum class TextureOp : uint8_t {
  Disable,
  SelectArg1,
  SelectArg2,
  Modulate,
  Modulate2x,
  Add,
  BlendTextureAlpha,
  BumpEnvMap
};
// Current is the previous stage's result; at stage 0 it is the diffuse colour.
enum class TextureArg : uint8_t { Texture, Current };
enum class Address : uint8_t { Wrap, Clamp, Mirror, Border };
enum class Filter : uint8_t { Point, Linear };
enum class MipFilter : uint8_t { None, Point, Linear };

// How many values each enum above has: the rasterizer's dispatch tables are sized by these and
// the capability words are made of them, so a value added to an enum fails to compile until
// both follow.
constexpr uint32_t kCompareCount = 6;
constexpr uint32_t kStencilOpCount = 2;
constexpr uint32_t kFillCount = 3;
constexpr uint32_t kBlendFactorCount = 6;
constexpr uint32_t kTextureOpCount = 8;
constexpr uint32_t kCombinedOpCount = 7;  // the operations the stages carry out: all but BumpEnvMap
constexpr uint32_t kTextureArgCount = 2;
constexpr uint32_t kAddressCount = 4;
constexpr uint32_t kFilterCount = 2;
constexpr uint32_t kMipFilterCount = 3;
static_assert(static_cast<uint32_t>(Compare::Greater) + 1 == kCompareCount);
static_assert(static_cast<uint32_t>(StencilOp::Replace) + 1 == kStencilOpCount);
static_assert(static_cast<uint32_t>(Fill::Solid) + 1 == kFillCount);
static_assert(static_cast<uint32_t>(BlendFactor::DestColor) + 1 == kBlendFactorCount);
static_assert(static_cast<uint32_t>(TextureOp::BumpEnvMap) + 1 == kTextureOpCount);
static_assert(static_cast<uint32_t>(TextureOp::BumpEnvMap) == kCombinedOpCount);
static_assert(static_cast<uint32_t>(TextureArg::Current) + 1 == kTextureArgCount);
static_assert(static_cast<uint32_t>(Address::Border) + 1 == kAddressCount);
static_assert(static_cast<uint32_t>(Filter::Linear) + 1 == kFilterCount);
static_assert(static_cast<uint32_t>(MipFilter::Linear) + 1 == kMipFilterCount);

// A capability word with the bits of the first count values of an enum.
constexpr uint32_t CapBits(uint32_t count) { return count >= 32 ? ~0u : (1u << count) - 1; }

// Pre-transformed vertices in caller memory: x, y, z, 1/w (floats at 0, 4, 8, 12), diffuse
// ARGB at 16, specular ARGB at 20 (its alpha is the fog factor, 255 = no fog), then texSets
// pairs of float texture coordinates at 24 and 32. stride is the byte distance of vertices.
struct VertexArray {
  const void* data = nullptr;
  uint32_t stride = 0;
  uint32_t texSets = 0;  // 0..2
};
constexpr uint32_t VertexSize(uint32_t texSets) { return 24 + 8 * texSets; }

struct RenderState {
  bool zEnable = true;
  bool zWrite = true;
  Compare zFunc = Compare::LessEqual;
  bool stencilEnable = false;
  Compare stencilFunc = Compare::Always;  // Always or Equal
  uint32_t stencilRef = 0;
  uint32_t stencilMask = 0xFFFFFFFF;
  uint32_t stencilWriteMask = 0xFFFFFFFF;
  StencilOp stencilFail = StencilOp::Keep;
  StencilOp stencilZFail = StencilOp::Keep;
  StencilOp stencilPass = StencilOp::Keep;
  Cull cull = Cull::CounterClockwise;
  Fill fill = Fill::Solid;
  bool specularEnable = false;
  bool fogEnable = false;
  uint32_t fogColour = 0;  // 0x00RRGGBB
  bool alphaTestEnable = false;
  Compare alphaFunc = Compare::Always;
  uint32_t alphaRef = 0;  // 0..255
  bool blendEnable = false;
  BlendFactor srcBlend = BlendFactor::One;
  BlendFactor destBlend = BlendFactor::Zero;
  uint32_t textureFactor = 0xFFFFFFFF;  // kept for the driver; no argument reads it
};

struct StageState {
  TextureOp colourOp = TextureOp::Disable;
  TextureArg colourArg1 = TextureArg::Texture;
  TextureArg colourArg2 = TextureArg::Current;
  TextureOp alphaOp = TextureOp::Disable;
  TextureArg alphaArg1 = TextureArg::Texture;
  TextureArg alphaArg2 = TextureArg::Current;
  uint32_t texCoordIndex = 0;  // which coordinate set of the vertex the stage reads
  Address addressU = Address::Wrap;
  Address addressV = Address::Wrap;
  uint32_t borderColour = 0;  // ARGB
  Filter magFilter = Filter::Point;
  Filter minFilter = Filter::Point;
  MipFilter mipFilter = MipFilter::None;
};

// A texture in the device's decoded form (ARGB 8888 per level). Sizes must be powers of two;
// each level is half the one before (at least 1).
class Texture {
 public:
  // Decodes levels[0..count) (any colour format of pixels.h). Null for an empty list, sizes
  // that are not powers of two or do not halve, an unknown or depth format, a P8 view without
  // palette, or a failed allocation.
  static std::unique_ptr<Texture> Create(const PixelView* levels, int count);
  // Decodes a level again from pixels of the same size (after the caller changed them).
  // Draws held back that sample the texture are drawn first, as they are when it goes.
  bool Refresh(int level, const PixelView& pixels);
  ~Texture();

  int Width() const { return levels_[0].width; }
  int Height() const { return levels_[0].height; }
  int Levels() const { return static_cast<int>(levels_.size()); }
  bool HasAlpha() const { return hasAlpha_; }
  // Decoded texel of a level (tests and tools).
  uint32_t Texel(int level, int x, int y) const;

  struct Level {
    int width = 0, height = 0, shiftW = 0, shiftH = 0;
    std::vector<uint32_t> texels;
    // For bilinear taps with wrapping, per texel its 2x2 footprint in one place: (x, y),
    // (x + 1, y), (x, y + 1), (x + 1, y + 1). Empty for levels above kQuadTexels.
    std::vector<uint32_t> quads;
  };
  static constexpr int kQuadTexels = 512 * 512;
  const Level& LevelData(int level) const { return levels_[level]; }

 private:
  Texture() = default;
  std::vector<Level> levels_;
  bool hasAlpha_ = false;
};

struct Viewport {
  int32_t x = 0, y = 0, width = 0, height = 0;
  uint32_t background = 0;  // ARGB, the colour Clear fills with
};

enum ClearFlags : uint32_t { ClearTarget = 1, ClearDepth = 2, ClearStencil = 4 };

// What the device can do, as bit words indexed by the enum values above (bit 1 << value).
struct DeviceCaps {
  uint32_t srcBlend = 0, destBlend = 0;     // BlendFactor bits
  uint32_t textureOps = 0;                  // TextureOp bits (BumpEnvMap absent)
  uint32_t textureArgs = 0;                 // TextureArg bits
  uint32_t addressModes = 0;                // Address bits
  bool independentUV = false;               // u and v may use different modes
  uint32_t magFilters = 0, minFilters = 0;  // Filter bits
  uint32_t mipFilters = 0;                  // MipFilter bits
  uint32_t depthCompares = 0;               // Compare bits
  uint32_t stencilCompares = 0;             // Compare bits
  uint32_t stencilOps = 0;                  // StencilOp bits
  uint32_t fillModes = 0;                   // Fill bits
  uint32_t maxStages = 0;                   // stages in one pass
  uint32_t minTextureWidth = 0, maxTextureWidth = 0;
  uint32_t minTextureHeight = 0, maxTextureHeight = 0;
  bool squareOnly = false, powerOfTwoOnly = false;
  bool cullControl = false;  // cull mode may be set per draw
  uint32_t maxTexSets = 0;
};

enum class Validation : uint8_t {
  Ok,
  UnsupportedColourOp,
  UnsupportedAlphaOp,
  UnsupportedArgument,
  UnsupportedFactor,
  BadTexCoordIndex,
};

struct DrawStats {
  uint64_t triangles = 0;    // after culling
  uint64_t pixels = 0;       // pixels that reached the colour target
  uint64_t fusedPixels = 0;  // of those, the pixels the fused span loops drew
};

class Device3D {
 public:
  Device3D();
  ~Device3D();
  Device3D(const Device3D&) = delete;
  Device3D& operator=(const Device3D&) = delete;

  static const DeviceCaps& Caps();

  // The colour view must be R5G6B5, X1R5G5B5 or X8R8G8B8; the depth view (or null) D16, D24S8
  // or D32 and at least as large. The viewport becomes the whole target. False (and no target)
  // on anything else. The views' memory must stay valid while they are the target.
  bool SetRenderTarget(const PixelView& colour, const PixelView* depth);
  bool HasStencil() const;
  // Clipped to the target; false when nothing of it lies on the target.
  bool SetViewport(const Viewport& viewport);
  const Viewport& GetViewport() const { return viewport_; }
  // Clears the viewport area: colour to the background, depth to z (clamped to 0..1), stencil.
  // Within a scene whose draws are held back (below), the clear is held with them.
  bool Clear(uint32_t flags, float z = 1.0f, uint32_t stencil = 0);

  bool BeginScene();
  bool EndScene();
  bool InScene() const { return inScene_; }

  RenderState& State() { return state_; }
  // Stages are 0 and 1 (other numbers wrap).
  StageState& Stage(int stage) { return stages_[stage & 1]; }
  // The texture of a stage (null = none: a texture argument then reads opaque white).
  void SetTexture(int stage, const Texture* texture) { textures_[stage & 1] = texture; }
  const Texture* GetTexture(int stage) const { return textures_[stage & 1]; }

  // Checks the current states; passes receives the number of passes (1) when Ok, else 0.
  Validation Validate(uint32_t* passes) const;

  // Draws vertexCount vertices (non-indexed) or indexCount u16 indices into them. False
  // outside a scene, without a target, for a bad vertex array, an index beyond vertexCount,
  // or states that do not validate; nothing is drawn then.
  bool Draw(Primitive type, const VertexArray& vertices, uint32_t vertexCount);
  bool DrawIndexed(Primitive type, const VertexArray& vertices, uint32_t vertexCount,
                   const uint16_t* indices, uint32_t indexCount);

  // Counts what was drawn, held-back draws included (they are drawn first).
  const DrawStats& Stats() {
    Flush();
    return stats_;
  }
  void ResetStats() {
    Flush();
    stats_ = {};
  }

  // With more than one thread the device holds a frame's draws back (and the clears among
  // them) and draws them together, tile by tile in submission order, when the target is next
  // read or changed: at EndScene, a Clear outside a scene, SetRenderTarget, Stats, here, or
  // when the display reads, writes or frees the memory (FinishDrawsInto). A draw of few
  // triangles with nothing held is drawn at once.
  void Flush();
  // Whether held-back draws would write into [bits, bits + bytes).
  bool HoldsDrawsInto(const void* bits, size_t bytes) const;

  // How the device draws; the pixels are the same whatever these say. threads: the threads
  // that draw screen tiles, the calling one included (0 = the BRX2_RASTER_THREADS setting,
  // else the processor count; 1 = the calling thread only). fused: common state sets take
  // fused span loops (off: every pixel goes through the general pipeline). wide: the fused
  // loops take their AVX2 form where the processor has it (off: SSE2). binned: a frame's
  // draws are held back and drawn together (off: each draw on the threads by itself).
  // coarse: whole 8x8 blocks whose stored depths are all nearer than a triangle are left out
  // before their pixels are tested.
  struct Drawing {
    int threads = 0;
    bool fused = true;
    bool wide = true;
    bool binned = true;
    bool coarse = true;
  };
  void SetDrawing(const Drawing& drawing) {
    Flush();
    drawing_ = drawing;
  }
  const Drawing& GetDrawing() const { return drawing_; }

  struct Impl;

 private:
  bool DrawCommon(Primitive type, const VertexArray& vertices, uint32_t vertexCount,
                  const uint16_t* indices, uint32_t indexCount);
  // Sets up the large draws among the first n held, all in one run of the workers.
  void SetUpHeld(size_t n);
  PixelView colour_{};
  PixelView depth_{};
  bool hasTarget_ = false;
  bool hasDepth_ = false;
  bool inScene_ = false;
  Viewport viewport_{};
  RenderState state_{};
  StageState stages_[2]{};
  const Texture* textures_[2] = {nullptr, nullptr};
  DrawStats stats_{};
  Drawing drawing_{};
  std::unique_ptr<Impl> impl_;
};

// Draws every software 3D device holds back into memory overlapping [bits, bits + bytes):
// whoever reads, writes or frees a target's memory behind the device's back calls it first.
void FinishDrawsInto(const void* bits, size_t bytes);
// Draws everything every device holds back (a texture changes or goes).
void FinishAllDraws();

}  // namespace plat::gfx
