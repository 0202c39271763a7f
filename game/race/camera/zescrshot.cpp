#include "game/race/camera/zescrshot.h"

#include <unistd.h>

#include <cstdio>

#include "engine/core/vxcommon.h"
#include "engine/toolkits/effects/vxscreenshot.h"
#include "platform/files.h"
#include "platform/system.h"

namespace {

// How many taken numbers a shot passes over before it gives up.
constexpr uint32_t kMaxTakenNames = 100000;

struct State {
  uint32_t counter = 0;
  bool opened = false;
  std::string last;
};
State g;

// The name in the game folder (the current folder while the game runs) when it takes files,
// else in the player's own writable folder.
std::string ShotPath(const char* name) {
  const std::string game = plat::GameFolder();
  const std::string system = plat::EngineToSystemPath(game);
  const std::string inGame =
      game.empty() ? std::string(name) : game + (game.back() == '\\' ? "" : "\\") + name;
  if (!plat::HomeIsSet() && access(system.empty() ? "." : system.c_str(), W_OK) == 0) return inGame;
  const std::string own = plat::WritableFolder(true);
  // Nowhere better: the game folder, where the save may well fail (the number is used up).
  if (own.empty()) return inGame;
  return plat::SystemToEnginePath(own + "/" + name);
}

std::string NumberedPath(uint32_t n) {
  char name[32];
  std::snprintf(name, sizeof name, "scrsht%u.bmp", n);
  return ShotPath(name);
}

}  // namespace

int ZeScreenShotSystemOpen() {
  g.counter = 0;
  g.opened = true;
  return 1;
}

int ZeScreenShotSystemClose() {
  g.opened = false;
  return 1;
}

int ZeScreenShotTake() {
  // The numbering starts again with every course load: the shots of an earlier race (or
  // run) keep their files, and this one takes the next number that is free.
  uint32_t tries = 0;
  g.last = NumberedPath(g.counter);
  while (plat::PathExists(g.last)) {
    if (++tries > kMaxTakenNames || g.counter == UINT32_MAX) {
      VxErrorReport("Screen shot: no free name after \"%s\"", g.last.c_str());
      return 0;
    }
    g.last = NumberedPath(++g.counter);
  }
  const int saved = VxScreenShotSave(g.last.c_str());
  ++g.counter;
  if (!saved) {
    VxErrorReport("Screen shot: \"%s\" cannot be written", g.last.c_str());
    return 0;
  }
  return 1;
}

uint32_t ZeScreenShotGetCounter() { return g.counter; }
const std::string& ZeScreenShotGetLastPath() { return g.last; }
