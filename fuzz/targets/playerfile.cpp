// The player file "players.bin" read over a game folder with the five courses and the eight
// characters; whatever was read is written, read back and written again, which must give the
// same bytes (the reader's cuts and drops are stable).
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/core/vxmem.h"
#include "engine/core/vxstream.h"
#include "fuzz/harness.h"
#include "game/shell/zecourse.h"
#include "game/shell/zepstat.h"
#include "platform/system.h"

namespace {

const char* const kCourses[] = {"pacific", "coast", "subway", "fjords", "seaport"};
const char* const kCharacters[] = {"nessa", "gavrilo", "lysa", "dorin",
                                   "selvia", "brenik", "tal", "halvor"};

void OpenGame() {
  static bool open = false;
  if (open) return;
  const std::string game = fuzz::ScratchFolder() + "game\\";
  std::vector<std::string> files;
  for (const char* c : kCourses)
    for (const char* d : {"STRAIGHT", "REVERSE"})
      files.push_back(std::string("game/DATA/LEVELS/") + c + "/" + d + "/COM/" + c + ".ob");
  for (const char* c : kCharacters)
    files.push_back(std::string("game/DATA/CHARACTR/") + c + "/COM/" + c + ".ob");
  std::string system = fuzz::ScratchFolder();
  for (char& c : system)
    if (c == '\\') c = '/';
  for (const std::string& f : files) {
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(system + f).parent_path(), ec);
    if (fuzz::WriteScratchFile(f.c_str(), reinterpret_cast<const uint8_t*>("x"), 1).empty()) {
      std::fprintf(stderr, "playerfile: cannot write %s\n", f.c_str());
      std::abort();
    }
  }
  plat::SetGameFolder(game);
  // The player file of the game folder stays missing: the module opens on "player".
  if (!ZeCourseDescriptionSystemOpen() || !ZeCharacterDescriptionSystemOpen() ||
      !ZePStatSystemOpen()) {
    std::fprintf(stderr, "playerfile: the player statistics do not open\n");
    std::abort();
  }
  open = true;
  std::atexit([] {
    ZePStatSystemClose();
    ZeCharacterDescriptionSystemClose();
    ZeCourseDescriptionSystemClose();
  });
}

// Reads the bytes (after a clean slate), then writes everything read; the written bytes.
std::vector<uint8_t> ReadThenWrite(const uint8_t* data, size_t size, int* result) {
  ZeHScoreClearTables(ZePStatGetHighScores());
  std::vector<uint8_t> copy(data, data + size);
  VxStreamMemory in{copy.empty() ? nullptr : copy.data(), uint32_t(copy.size())};
  VxStream* s = VxStreamOpen(vxSTREAM_MEMORY, vxSTREAM_READ, &in);
  if (!s) std::abort();
  uint32_t at = 0;
  *result = ZePStatReadStream(s, &at);
  VxStreamClose(s, nullptr);
  if (*result < 0 && at > size) __builtin_trap();
  VxStream* o = VxStreamOpen(vxSTREAM_MEMORY, vxSTREAM_WRITE, nullptr);
  if (!o) std::abort();
  if (!ZePStatWriteStream(o)) __builtin_trap();
  VxStreamMemory out{nullptr, 0};
  VxStreamClose(o, &out);
  const auto* b = static_cast<const uint8_t*>(out.data);
  std::vector<uint8_t> bytes(b, b + out.length);
  if (out.data) VxMemFree(out.data);
  return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::EngineOpen();
  OpenGame();
  if (size > 0x100000) return 0;
  int result = 0;
  const std::vector<uint8_t> first = ReadThenWrite(data, size, &result);
  if (result == 0) __builtin_trap();  // the pools never run out here
  int again = 0;
  const std::vector<uint8_t> second = ReadThenWrite(first.data(), first.size(), &again);
  if (again != 1 || second != first) __builtin_trap();
  return 0;
}
