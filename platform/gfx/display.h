// The software display: one adapter (from its profile), the screen mode, surfaces in the
// pixel formats of pixels.h, and the 2D operations the render driver uses on them (lock,
// colour fill, blit with stretch and source colour key, fast blit, flip, attach, loss and
// restore). Video memory is two budget counters; surfaces are only lost when the fault
// plan or a test says so, or when the screen mode changes. Present shows the primary: into
// the SDL window when one is open, and always as the last frame in memory, which can be
// read back or saved as a PNG.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/gfx/adapter.h"
#include "platform/gfx/pixels.h"

namespace plat::gfx {

enum class GfxResult : uint8_t {
  Ok,
  SurfaceLost,       // restore the surface first
  OutOfVideoMemory,  // the budget (or the fault plan) refuses
  OutOfMemory,       // a system-memory allocation failed
  StillDrawing,      // busy: try again
  InvalidArgument,   // bad size, rectangle, level or surface
  Unsupported,       // format, mode or operation the adapter does not offer
  Locked,            // the surface is locked
  NotLocked,
  WrongMode,  // a screen surface made for another display mode cannot come back
};
const char* GfxResultName(GfxResult r);

enum class SurfaceKind : uint8_t { Primary, BackBuffer, OffScreen, Texture, Depth };
enum class MemoryPlace : uint8_t { Video, System };
enum class LockAccess : uint8_t { ReadWrite, ReadOnly, WriteOnly };

// The bit of a kind in the masks of adapter.h.
constexpr uint32_t KindBit(SurfaceKind k) { return 1u << uint32_t(k); }

// Half-open rectangle: [left, right) x [top, bottom).
struct Rect {
  int32_t left = 0, top = 0, right = 0, bottom = 0;
  int32_t Width() const { return right - left; }
  int32_t Height() const { return bottom - top; }
};

struct BudgetCounter {
  uint64_t total = 0;
  uint64_t used = 0;
  uint64_t Free() const { return used < total ? total - used : 0; }
};

struct SurfaceDesc {
  SurfaceKind kind = SurfaceKind::OffScreen;
  int32_t width = 0;
  int32_t height = 0;
  PixelFormat format = PixelFormat::Unknown;  // Unknown: the screen's format (colour kinds)
  int32_t mipLevels = 1;                      // textures only; 0 means a full chain to 1x1
  MemoryPlace place = MemoryPlace::Video;
};

// Blit flags.
enum BlitFlag : uint32_t {
  kBlitKeySource = 1u << 0,  // skip source pixels equal to the source's colour key
};

class Display;

class Surface {
 public:
  SurfaceKind Kind() const { return kind_; }
  MemoryPlace Place() const { return place_; }
  PixelFormat Format() const { return format_; }
  int32_t Width(int32_t level = 0) const;
  int32_t Height(int32_t level = 0) const;
  int32_t MipLevels() const { return int32_t(levels_.size()); }
  uint64_t Bytes() const { return bytes_; }  // what the surface charges its budget
  bool IsLost() const { return lost_; }
  bool IsLocked() const { return lockedLevel_ >= 0; }

  void SetColourKey(uint32_t raw) {
    hasKey_ = true;
    key_ = raw;
  }
  void ClearColourKey() { hasKey_ = false; }
  bool HasColourKey() const { return hasKey_; }
  uint32_t ColourKey() const { return key_; }
  // 256 ARGB entries for a P8 surface.
  void SetPalette(const uint32_t* argb);

  // The first surface of that kind attached to this one (null when none).
  Surface* Attached(SurfaceKind kind) const;

 private:
  friend class Display;
  struct Level {
    int32_t width = 0, height = 0, pitch = 0;
    std::unique_ptr<uint8_t[]> bits;
  };
  SurfaceKind kind_ = SurfaceKind::OffScreen;
  MemoryPlace place_ = MemoryPlace::Video;
  PixelFormat format_ = PixelFormat::Unknown;
  std::vector<Level> levels_;
  uint64_t bytes_ = 0;
  bool lost_ = false;
  int32_t lockedLevel_ = -1;
  bool hasKey_ = false;
  uint32_t key_ = 0;
  std::unique_ptr<uint32_t[]> palette_;
  std::vector<Surface*> attached_;
  Surface* chainOwner_ = nullptr;  // the primary of a flip chain owns its back buffer
};

// A copy of a presented frame.
struct Frame {
  int32_t width = 0, height = 0, pitch = 0;
  PixelFormat format = PixelFormat::Unknown;
  std::vector<uint8_t> pixels;
  uint32_t ArgbAt(int32_t x, int32_t y) const;
  PixelView View();
};

class Display {
 public:
  explicit Display(AdapterProfile profile = DefaultAdapterProfile());
  ~Display();
  Display(const Display&) = delete;
  Display& operator=(const Display&) = delete;

  const AdapterProfile& Profile() const { return profile_; }
  FaultPlan& Faults() { return profile_.faults; }

  // Screen mode. Full screen takes a mode of the profile whose depth the device renders;
  // windowed takes any size in the desktop's format (refused when the adapter cannot render
  // windowed). Changing the mode loses every video surface.
  GfxResult SetFullScreenMode(const DisplayMode& mode);
  GfxResult SetWindowed(int32_t width, int32_t height);
  bool IsFullScreen() const { return fullScreen_; }
  int32_t ScreenWidth() const { return screenW_; }
  int32_t ScreenHeight() const { return screenH_; }
  PixelFormat ScreenFormat() const { return screenFormat_; }

  // The primary surface in the screen's size and format. Full screen with backBuffers 1 it
  // heads a flip chain whose back buffer is attached to it; windowed it has none. One
  // primary at a time.
  GfxResult CreatePrimary(int32_t backBuffers, Surface** out);
  GfxResult CreateSurface(const SurfaceDesc& desc, Surface** out);
  // Frees the surface and its budget; a primary takes its flip-chain back buffer along.
  void Release(Surface* s);
  // Attaches what to to (a depth surface must have to's size); one of each kind.
  GfxResult Attach(Surface* to, Surface* what);
  GfxResult Detach(Surface* to, Surface* what);

  GfxResult Lock(Surface* s, LockAccess access, PixelView* out, int32_t level = 0);
  GfxResult Unlock(Surface* s);
  // Sets every pixel of rect (null: the whole surface) to the raw value.
  GfxResult Fill(Surface* dst, const Rect* rect, uint32_t raw);
  // Copies src (null rect: whole) to dst (null rect: whole), stretching by nearest sample
  // when the sizes differ. Formats must match; rectangles must lie inside their surfaces.
  GfxResult Blit(Surface* dst, const Rect* dstRect, Surface* src, const Rect* srcRect,
                 uint32_t flags);
  // Unstretched copy of srcRect to (x, y).
  GfxResult BlitAt(Surface* dst, int32_t x, int32_t y, Surface* src, const Rect* srcRect,
                   uint32_t flags);
  // Swaps the pixels of the primary and its back buffer, then presents.
  GfxResult Flip();
  // Shows the primary: into the window when there is one, straight from the primary's
  // memory, and as the last frame. The last frame is copied out of the primary only when
  // something is about to change the primary's pixels (a lock, fill, blit into it, restore,
  // release, a 3D device's draw: TakeFramesFrom) or it is read; a flip drops it unread.
  GfxResult Present();
  // Blit, then Present, as one step: the last frame, which the blit would copy out of the
  // primary to keep it readable until the present, is replaced without the copy.
  GfxResult BlitAndPresent(Surface* dst, const Rect* dstRect, Surface* src, const Rect* srcRect);

  // Loses every video surface of the kinds in the mask (kKind... bits).
  void LoseSurfaces(uint32_t kindMask);
  // Brings a lost surface back, its pixels cleared to 0; not lost: Ok, nothing done. A
  // primary or back buffer whose size or format is not the screen's any more stays lost
  // (WrongMode): release it and make a new one.
  GfxResult Restore(Surface* s);

  BudgetCounter DisplayBudget() const { return displayBudget_; }
  BudgetCounter TextureBudget() const { return textureBudget_; }

  uint64_t PresentCount() const { return presents_; }
  // The last presented frame; false before the first present.
  bool ReadFrame(Frame* out) const;
  // Copies the last frame out of the primary when it still lies in [bits, bits + bytes).
  void TakeFrameFrom(const void* bits, size_t bytes) const;
  // Writes the last frame as an 8-bit RGB PNG at a system path.
  bool SaveFramePng(const std::string& systemPath) const;

 private:
  bool Owns(const Surface* s) const;
  GfxResult Allocate(Surface* s, const SurfaceDesc& d, int32_t levels);
  GfxResult StillDrawing(const Surface* dst);
  void ShowFrame(const uint8_t* bits, int32_t width, int32_t height, int32_t pitch,
                 PixelFormat format);
  // Copies the last frame out of the primary if it is still there; forgets it instead
  // when drop is set.
  void TakeFrame(bool drop = false) const;
  // Draws a 3D device holds back into the surface's memory are drawn before it is read,
  // written or freed here.
  static void FinishDraws(const Surface* s);
  // FinishDraws, and the last frame copied out if it lies in the surface (about to change).
  void BeforeChange(const Surface* s);

  AdapterProfile profile_;
  bool fullScreen_ = false;
  int32_t screenW_ = 0, screenH_ = 0;
  PixelFormat screenFormat_ = PixelFormat::R5G6B5;
  BudgetCounter displayBudget_, textureBudget_;
  std::vector<std::unique_ptr<Surface>> surfaces_;
  Surface* primary_ = nullptr;
  uint64_t presents_ = 0;
  mutable Frame frame_;
  // The last frame's pixels still in the primary's memory, not yet copied into frame_.
  mutable const uint8_t* frameBits_ = nullptr;
  bool haveFrame_ = false;
  bool presenting_ = false;  // inside BlitAndPresent
  std::vector<uint8_t> staging_;  // a 32-bit frame converted for the window
};

// Displays whose last frame still lies in memory overlapping [bits, bits + bytes) copy it out:
// whoever writes a surface's memory behind the display's back calls it first.
void TakeFramesFrom(const void* bits, size_t bytes);

}  // namespace plat::gfx
