// Facts about the machine and the process: physical memory, the program and game folders as
// engine path text, and whether the process runs headless.
#pragma once
#include <cstdint>
#include <string>

namespace plat {

// Physical memory in bytes (0 when it cannot be read).
uint64_t PhysicalMemoryBytes();

// The executable's folder as engine path text: backslashes, ending in a backslash
// ("\home\u\brx2\" stands for /home/u/brx2/).
std::string ProgramFolder();

// The game's folder, where its settings and data are (engine path text ending in a
// backslash): the program folder unless SetGameFolder named another. Libraries are still
// loaded from the program folder.
std::string GameFolder();
// Names the game folder: engine path text, a closing backslash added when missing, a relative
// text taken against the current folder at the call; empty text restores the program folder.
void SetGameFolder(const std::string& enginePath);

// Converts between engine path text and system paths, without any case resolution.
std::string EngineToSystemPath(const std::string& enginePath);
std::string SystemToEnginePath(const std::string& systemPath);

// True when BRX2_HEADLESS is set to a non-empty value other than "0", or after
// SetHeadless(true) (the program calls it for --headless).
bool IsHeadless();
void SetHeadless(bool headless);

// One running copy per writable folder: an exclusive advisory lock (flock) on a file there,
// held until Release or the end of the process. Runs with their own BRX2_HOME do not meet.
class InstanceLock {
 public:
  InstanceLock() = default;
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;
  ~InstanceLock() { Release(); }
  // False when another holder has the lock or the file cannot be made (the folder of the
  // system path must exist).
  bool Acquire(const std::string& systemPath);
  void Release();
  bool Held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

}  // namespace plat
