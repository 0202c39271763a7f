/*
 * Loads the audio library at run time and sends the game's calls through g_bound, the one table of
 * its functions. Opening fills a local table first and publishes it only when all names resolve,
 * so the wrappers meet either a whole binding or an empty one. The wrappers test their pointer and
 * not g_opened, which only tells whether the library's system was opened.
 */
#include "game/shell/zeaudiolib.h"

#include <dlfcn.h>

#include "engine/core/vxcommon.h"
#include "platform/system.h"

namespace {

using OpenFn = int32_t (*)(void*, void*);
using CloseFn = void (*)();
using IntFn = int32_t (*)(int32_t);
using VoidFn = int32_t (*)();
using LevelFn = int32_t (*)(float);

struct Binding {
  OpenFn open;
  CloseFn close;
  IntFn select;
  IntFn play;
  VoidFn pause;
  VoidFn stop;
  VoidFn rewind;
  LevelFn volume;
  VoidFn reinit;  // bound only: the game never rebuilds the music object
};

Binding g_bound{};
uint32_t g_opened = 0;
std::string g_folder;

// F is deduced from the field that receives the address. dlsym knows nothing of signatures, so the
// field's type must match the export exactly.
template <class F>
bool Bind(void* library, const char* name, F* out) {
  *out = reinterpret_cast<F>(dlsym(library, name));
  return *out != nullptr;
}

// The library's full path: the system's library search never supplies another copy.
std::string LibraryPath() {
  std::string folder = g_folder.empty() ? plat::ProgramFolder() : g_folder;
  // A backslash marks engine path text, which is converted; other text is taken as a system path.
  // "/opt/game" then becomes "/opt/game/libv5usex.so".
  std::string path = folder.find('\\') != std::string::npos ? plat::EngineToSystemPath(folder)
                                                            : folder;
  if (!path.empty() && path.back() != '/') path += '/';
  return path + zeAUDIO_LIBRARY;
}

}  // namespace

void ZeAudioLibrarySetFolder(const std::string& folder) { g_folder = folder; }

int ZeAudioLibraryOpen(void* instance, void* window) {
  // Cleared first, so that after a failed reopen the wrappers answer 0 instead of using the
  // earlier binding.
  g_opened = 0;
  g_bound = {};
  const std::string path = LibraryPath();
  // Never closed: a library with threads and registries of its own is not unloaded.
  void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    VxErrorReport("can't load the audio library '%s'", path.c_str());
    return 0;
  }
  Binding b{};
  const bool bound = Bind(library, "V5SystemOpen", &b.open) &&
                     Bind(library, "V5SystemClose", &b.close) &&
                     Bind(library, "V5AudioTrackSelect", &b.select) &&
                     Bind(library, "V5AudioTrackPlay", &b.play) &&
                     Bind(library, "V5AudioTrackPause", &b.pause) &&
                     Bind(library, "V5AudioTrackStop", &b.stop) &&
                     Bind(library, "V5AudioTrackRewind", &b.rewind) &&
                     Bind(library, "V5AudioTrackVolumeSet", &b.volume) &&
                     Bind(library, "V5AudioReinit", &b.reinit);
  if (!bound) {
    VxErrorReport("the audio library '%s' lacks an export", path.c_str());
    return 0;
  }
  // Published before the library's system opens: if that open fails, ZeAudioLibraryClose still
  // reaches the library's close function.
  g_bound = b;
  if (!g_bound.open(instance, window)) return 0;
  g_opened = 1;
  return 1;
}

int ZeAudioLibraryClose() {
  if (g_bound.close) g_bound.close();
  g_opened = 0;
  return 1;
}

int ZeAudioLibraryIsOpen() { return g_opened ? 1 : 0; }

int ZeAudioLibraryTrackSelect(int32_t track) {
  return g_bound.select ? g_bound.select(track) : 0;
}
int ZeAudioLibraryTrackPlay(int32_t flag) { return g_bound.play ? g_bound.play(flag) : 0; }
int ZeAudioLibraryTrackPause() { return g_bound.pause ? g_bound.pause() : 0; }
int ZeAudioLibraryTrackStop() { return g_bound.stop ? g_bound.stop() : 0; }
int ZeAudioLibraryTrackRewind() { return g_bound.rewind ? g_bound.rewind() : 0; }
int ZeAudioLibraryVolumeSet(float level) { return g_bound.volume ? g_bound.volume(level) : 0; }
