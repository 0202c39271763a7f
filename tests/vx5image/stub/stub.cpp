// Stand-ins for the image library, built under its file name in folders of their own:
// STUB_FAILED answers every call with failure, as a library whose start failed does;
// STUB_PARTIAL lacks the pixel lock, one of the functions the bridge calls; STUB_NOLOCK
// decodes every file into a 2 x 2 raster whose lock fails, and counts the destroyed handles.
#include <cstdint>

#define STUB_EXPORT extern "C" __attribute__((visibility("default")))

namespace {
struct Desc {
  uint32_t size;
  int32_t width, height;
  uint32_t bits, alpha, red, green, blue;
};
[[maybe_unused]] int g_raster = 0;
int g_destroyed = 0;
#ifdef STUB_FAILED
constexpr int kWorks = 0;
#else
constexpr int kWorks = 1;
#endif
}  // namespace

STUB_EXPORT void* Vx5UseCreateEmptyJpeg(const Desc*) { return nullptr; }
STUB_EXPORT void* Vx5UseReadJpeg(const char*) { return nullptr; }
STUB_EXPORT void* Vx5UseReadJpegFromMemory(const void*, uint32_t) {
#ifdef STUB_NOLOCK
  return &g_raster;
#else
  return nullptr;
#endif
}
STUB_EXPORT int32_t Vx5UseWriteJpeg(void*, const char*) { return 0; }
STUB_EXPORT int32_t Vx5UseWriteJpegToMemory(void*, void*, uint32_t, uint32_t*) { return 0; }
STUB_EXPORT int32_t Vx5UseDestroyJpeg(void** handle) {
  if (!kWorks || !handle || !*handle) return 0;
  *handle = nullptr;
  ++g_destroyed;
  return 1;
}
STUB_EXPORT int32_t Vx5UseGetJpegWidth(void*) { return kWorks ? 2 : -1; }
STUB_EXPORT int32_t Vx5UseGetJpegHeight(void*) { return kWorks ? 2 : -1; }
STUB_EXPORT int32_t Vx5UseGetJpegDesc(void* handle, Desc* d) {
  if (!kWorks || !handle || !d || d->size != 32) return 0;
  *d = Desc{32, 2, 2, 24, 0, 0xFF, 0xFF00, 0xFF0000};
  return 1;
}
#ifndef STUB_PARTIAL
STUB_EXPORT int32_t Vx5UseLockJpegPixels(void*, void**, uint32_t*) { return 0; }
#endif
STUB_EXPORT int32_t Vx5UseUnlockJpegPixels(void* handle) { return kWorks && handle ? 1 : 0; }
STUB_EXPORT int32_t Vx5UseSetJpegCompression(int32_t quality) {
  return kWorks && quality >= 0 && quality <= 100;
}
STUB_EXPORT int StubDestroyed() { return g_destroyed; }
