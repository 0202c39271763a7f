#include "game/shell/zeconf.h"

#include <cstring>
#include <string>

#include "engine/core/vxcommon.h"
#include "engine/core/vxtable.h"
#include "game/shell/zemain.h"
#include "game/shell/zeprofile.h"
#include "game/shell/zerandom.h"
#include "game/shell/zesetup.h"
#include "platform/files.h"
#include "platform/system.h"

namespace {

constexpr const char* kFileName = "brx2.ini";
constexpr const char* kSound = "sound";

struct Conf {
  float musicVolume = 1.0f;
  float sfxVolume = 1.0f;
  ZeProfile profile;  // as read, for the music map
} g;

// What the options read while they are not open.
ZeSoundOptions g_closedOptions{0, 1};
ZeSoundOptions* g_options = &g_closedOptions;
int g_optionsOpen = 0;

std::string GameIni() {
  char folder[1024];
  if (!ZeMainGetProgramFolder(folder, sizeof folder)) return {};
  return std::string(folder) + kFileName;
}

// "" when no writable folder can be named (or made, with make).
std::string WritableIni(bool make) {
  const std::string folder = plat::WritableFolder(make);
  if (folder.empty()) return {};
  return plat::SystemToEnginePath(folder) + "\\" + kFileName;
}

// The settings as they stand: the writable folder's copy first, else the game folder's.
// *from receives the file read ("" for none).
int ReadSettings(ZeProfile* profile, std::string* from) {
  from->clear();
  for (const std::string& path : {WritableIni(false), GameIni()}) {
    if (path.empty()) continue;
    const int r = ZeProfileLoad(path, profile);
    if (r != 0) {
      *from = path;
      return r;
    }
  }
  return 0;
}

float Volume(int32_t percent) {
  float v = float(percent) * 0.01f;
  return v < 0.0f ? 0.0f : v > 1.0f ? 1.0f : v;
}

}  // namespace

int ZeConfLoad() {
  std::string from;
  ReadSettings(&g.profile, &from);
  const int32_t music = ZeProfileGetInt(g.profile, kSound, "music", 1);
  const int32_t musicVolume = ZeProfileGetInt(g.profile, kSound, "music volume", 1);
  const int32_t sfxVolume = ZeProfileGetInt(g.profile, kSound, "sfx volume", 1);
  const int32_t engine = ZeProfileGetInt(g.profile, kSound, "engine", 1);
  ZeSoundSetMusicOff(music <= 0 ? 1 : 0);
  g.musicVolume = Volume(musicVolume);
  g.sfxVolume = Volume(sfxVolume);
  const uint32_t on = engine > 0 ? 1 : 0;
  ZeSoundSetEngineSound(&on);
  ZeRandomSeedDefault();
  return 1;
}

int ZeConfSave() {
  // The file as it is now, so that lines changed since the start are kept too.
  ZeProfile profile;
  std::string from;
  if (ReadSettings(&profile, &from) < 0) {
    VxErrorReport("Settings file '%s' was not read whole: the settings are not saved",
                  from.c_str());
    return 1;
  }
  ZeProfileSetString(&profile, kSound, "music", std::to_string(1 - int32_t(ZeSoundIsMusicOff())));
  ZeProfileSetString(&profile, kSound, "engine", std::to_string(*ZeSoundGetEngineSoundFlag()));
  // The writable folder's copy, once there, is the one read first, so it is the one written;
  // otherwise the game folder when it takes the file and no BRX2_HOME says otherwise.
  const std::string writable = WritableIni(false);
  const bool copyThere = !writable.empty() && from == writable;
  bool saved = false;
  if (!copyThere && !plat::HomeIsSet()) {
    const std::string game = GameIni();
    saved = !game.empty() && ZeProfileSave(game, profile);
  }
  if (!saved) {
    const std::string target = WritableIni(true);
    saved = !target.empty() && ZeProfileSave(target, profile);
  }
  if (!saved) VxErrorReport("Settings file '%s' cannot be written", kFileName);
  return 1;
}

float ZeConfGetMusicVolume() { return g.musicVolume; }
float ZeConfGetSfxVolume() { return g.sfxVolume; }

int32_t ZeConfGetCourseMusicTrack(const char* name) {
  if (!name) return 0;
  if (std::strcmp(name, "menu") == 0) return int32_t(ZeRandomNext() % 5);
  return ZeProfileGetInt(g.profile, "music map", name, 0);
}

int ZeConfFindBotsCompetition() {
  if (ZeGameGetMode() != GAMEMODE_ARCADE) return 0;
  VxTableKey key{0, "Bots competition section"};
  VxTable* table = nullptr;
  int32_t row = 0;
  if (VxTableFindSection(1, &key, &table, &row) != 1 || !table) return 0;
  VxTableRelease(table);
  return 1;
}

int ZeSoundOptionsOpen() {
  g_options = &ZeGameGetSetup()->sound;
  g_optionsOpen = 1;
  return 1;
}

int ZeSoundOptionsClose() {
  if (!g_optionsOpen) return 1;
  g_closedOptions = *g_options;
  g_options = &g_closedOptions;
  g_optionsOpen = 0;
  return 1;
}

uint32_t ZeSoundIsMusicOff() { return g_options->musicOff; }

int ZeSoundSetMusicOff(uint32_t off) {
  g_options->musicOff = off;
  return 1;
}

int ZeSoundSetEngineSound(const uint32_t* on) {
  if (on) g_options->engineSound = *on;
  return 1;
}

uint32_t* ZeSoundGetEngineSoundFlag() { return &g_options->engineSound; }

uint32_t ZeSoundGetBufferPoolBlock() { return 200; }
uint32_t ZeSoundGetObjectPoolBlock() { return 100; }
