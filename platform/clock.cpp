/*
 * Gives the milliseconds on the steady clock since static initialisation, or whatever an installed
 * source returns.
 */
#include "platform/clock.h"

#include <chrono>

namespace plat {
namespace {

using Steady = std::chrono::steady_clock;
const Steady::time_point g_start = Steady::now();
ClockSource g_source = nullptr;
void* g_user = nullptr;

}  // namespace

uint32_t ClockMs() {
  if (g_source) return g_source(g_user);
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Steady::now() - g_start).count();
  // Keeps the low 32 bits, so 4294967296 ms reads as 0 again.
  return static_cast<uint32_t>(static_cast<uint64_t>(ms));
}

void ClockSetSource(ClockSource source, void* user) {
  g_source = source;
  g_user = source ? user : nullptr;
}

}  // namespace plat
