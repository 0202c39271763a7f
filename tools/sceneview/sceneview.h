// A scene viewer over the whole graphics path: opens the engine with the built-in render
// driver as a static driver, starts a device at a given size (offscreen when headless, in
// the platform's window otherwise), loads the clumps of an ".ob" file from a data folder,
// places a camera that looks at the scene, lights it with the light module (ambient and a
// sun), sets fog and the backdrop, renders frames and reads or saves the last one. One
// viewer at a time: the engine is process-wide.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/vxalgebra.h"
#include "platform/gfx/display.h"

struct VxClump;
struct VxFrame;
struct VxHLDriver;

namespace sceneview {

struct Settings {
  uint32_t width = 640;
  uint32_t height = 480;
  bool window = false;  // show the frames in the platform's window (not when headless)
  std::string title = "brx2 scene view";  // the window's
  std::string folder;                     // data folder (system path) added to the search folders
  VxVector eye{0, 0.8f, -7};
  VxVector target{0, 0, 0};
  float halfWidth = 0.5f;  // view window at distance 1; the height follows the aspect
  float nearDist = 0.5f;
  float farDist = 200.0f;
  uint32_t backdrop = 0x203050;  // 0x00RRGGBB
  bool fog = true;
  uint32_t fogColour = 0xA0A8B8;
  float fogStart = 4.0f;  // distances from the eye
  float fogEnd = 70.0f;
  uint32_t ambient = 0x707070;
  bool sun = true;  // a sun over the eye's shoulder
  uint32_t sunColour = 0xA0A0A0;
  VxVector sunDirection{0.4f, -0.7f, 0.6f};  // where its light goes
  // The eye swings about the target's vertical by up to this angle (radians), once every
  // swayPeriod frames; 0 keeps it still.
  float sway = 0.0f;
  uint32_t swayPeriod = 240;
  // Called every frame after the clumps, with the camera active (null: nothing); false fails
  // the frame.
  bool (*afterClumps)(void* user) = nullptr;
  void* afterClumpsUser = nullptr;
};

class Viewer {
 public:
  Viewer() = default;
  ~Viewer();
  Viewer(const Viewer&) = delete;
  Viewer& operator=(const Viewer&) = delete;

  // The engine, the driver, the device, the camera, lights, fog and backdrop; false with
  // Error() telling why (what was opened is closed again).
  bool Open(const Settings& settings);
  // Every clump of the file (".ob" added when there is no extension), found on the search
  // folders; false when none could be read.
  bool Load(const std::string& fileName);
  // Moves the root of a loaded clump (in load order) to the position.
  bool Move(uint32_t clump, const VxVector& position);
  // Renders up to frames frames; with a window it stops early when the window is closed.
  // The number rendered, or -1 when a frame failed.
  int64_t Render(uint32_t frames);
  // The last presented frame; false before the first.
  bool ReadFrame(plat::gfx::Frame* out) const;
  bool SavePng(const std::string& systemPath) const;
  // The window's events (nothing without a window); false once it was asked to close. For
  // callers that draw their own frames through Driver().
  bool PumpEvents();
  void Close();

  bool IsOpen() const { return open_; }
  bool WindowClosed() const { return closed_; }
  const std::string& Error() const { return error_; }
  uint32_t ClumpCount() const { return uint32_t(clumps_.size()); }
  VxHLDriver* Driver() const { return driver_; }
  VxFrame* Camera() const { return camera_; }

 private:
  bool Fail(const std::string& why);
  bool OpenSteps();
  bool StartDevice();
  bool MakeCamera();
  bool PlaceCamera();
  bool MakeSun();
  bool ApplyFogAndBackdrop();
  bool RenderOne();
  const plat::gfx::Display* Display() const;

  Settings settings_;
  bool open_ = false;
  bool commonOpen_ = false;
  bool graphicsOpen_ = false;
  bool windowOpen_ = false;
  bool closed_ = false;
  std::string error_;
  VxHLDriver* driver_ = nullptr;
  VxFrame* camera_ = nullptr;
  VxFrame* sun_ = nullptr;
  std::vector<VxClump*> clumps_;
  uint64_t frame_ = 0;
};

}  // namespace sceneview
