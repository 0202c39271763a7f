#include "game/race/camera/zescrshot.h"

#include <unistd.h>

#include <cstdio>

#include "engine/toolkits/effects/vxscreenshot.h"
#include "platform/files.h"
#include "platform/system.h"

namespace {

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
  char name[32];
  std::snprintf(name, sizeof name, "scrsht%u.bmp", g.counter);
  g.last = ShotPath(name);
  VxScreenShotSave(g.last.c_str());
  ++g.counter;
  return 1;
}

uint32_t ZeScreenShotGetCounter() { return g.counter; }
const std::string& ZeScreenShotGetLastPath() { return g.last; }
