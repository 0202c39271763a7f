// The music library's exports: opening and closing the component platform for the process
// (registry, window object attached to the game's window, music object over "music.ini")
// and the audio-track functions the game binds by name. Only these functions leave the
// library (v5usex.map).
#include <cstdint>
#include <string>

#include "platform/window.h"
#include "v5/core/v5client.h"
#include "v5/core/v5winos.h"
#include "v5/usex/v5music.h"

namespace {

IVxCDAudio* gMusic = nullptr;
IVxWin32* gWindow = nullptr;
// Whether this module holds its memory reference: only a successful open takes it.
bool gMemoryHeld = false;

constexpr size_t kWindowTextMax = 255;

// The music units after the platform's own, in this order.
V5Result (*const kMusicUnits[])(IVxCOM*) = {
    V5RegisterMetaMusic,
    V5RegisterWin32StreamedMusic,
    V5RegisterWindowsCDAudio,
    V5RegisterWin32DX7DMusic,
};

void ReleaseMusic() {
  if (gMusic) gMusic->Release();
  gMusic = nullptr;
}

void CloseAll() {
  if (gMemoryHeld) V5MemoryRelease();
  gMemoryHeld = false;
  ReleaseMusic();
  if (gWindow) gWindow->Release();
  gWindow = nullptr;
  if (V5GetCOM()) V5COMClose();
}

V5Result MakeMusic() {
  V5Result r = V5CreateInstance(CLSID_VxMetaMusic, nullptr, 0, IID_IVxCDAudio,
                                reinterpret_cast<void**>(&gMusic));
  if (r < 0) {
    gMusic = nullptr;
    return r;
  }
  return gMusic->Open(nullptr);
}

int32_t Result(V5Result r) { return r >= 0 ? 1 : 0; }

}  // namespace

V5_EXPORT int32_t V5SystemOpen(void* instance, void* window) {
  // A second open without a close starts from nothing rather than leaking the live objects.
  CloseAll();
  if (V5COMOpen() < 0) return 0;
  IVxCOM* registry = V5GetCOM();
  if (!registry) return 0;
  V5SystemRegisterComponents(registry);
  for (auto* unit : kMusicUnits) unit(registry);
  if (V5CreateInstance(CLSID_VxWinOS, nullptr, 0, IID_IVxWin32,
                       reinterpret_cast<void**>(&gWindow)) < 0) {
    gWindow = nullptr;
    return 0;
  }
  const std::string className = plat::WindowClassName().substr(0, kWindowTextMax);
  const std::string title = plat::WindowTitle().substr(0, kWindowTextMax);
  gWindow->SetWindowClassName(className.c_str());
  gWindow->SetWindowTitle(title.c_str());
  if (gWindow->Attach(instance, window) < 0) return 0;
  if (MakeMusic() < 0) return 0;
  if (V5MemoryAcquire() < 0) return 0;
  gMemoryHeld = true;
  return 1;
}

V5_EXPORT void V5SystemClose() { CloseAll(); }

V5_EXPORT int32_t V5AudioTrackSelect(int32_t track) {
  return gMusic ? Result(gMusic->SelectTrack(track)) : 0;
}

V5_EXPORT int32_t V5AudioTrackPlay(int32_t flag) {
  return gMusic ? Result(gMusic->Play(flag ? V5_MUSIC_PLAY_REPEAT : 0)) : 0;
}

V5_EXPORT int32_t V5AudioTrackPause() { return gMusic ? Result(gMusic->Pause()) : 0; }

V5_EXPORT int32_t V5AudioTrackStop() { return gMusic ? Result(gMusic->Stop()) : 0; }

V5_EXPORT int32_t V5AudioTrackRewind() { return gMusic ? Result(gMusic->Seek(0)) : 0; }

V5_EXPORT int32_t V5AudioTrackVolumeSet(float level) {
  return gMusic ? Result(gMusic->SetVolume(level)) : 0;
}

V5_EXPORT int32_t V5AudioReinit() {
  ReleaseMusic();
  if (!V5GetCOM()) return 0;
  return Result(MakeMusic());
}
