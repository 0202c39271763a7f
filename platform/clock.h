// Millisecond clock of the platform: a 32-bit counter that wraps like the system's
// multimedia timer, with a replaceable source so tests and replays control time.
#pragma once
#include <cstdint>

namespace plat {

using ClockSource = uint32_t (*)(void* user);

// Milliseconds since the process started (wraps after about 49.7 days).
uint32_t ClockMs();

// Installs a source for ClockMs; a null source restores the real clock.
void ClockSetSource(ClockSource source, void* user);

}  // namespace plat
