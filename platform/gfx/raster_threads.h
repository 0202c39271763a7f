// How many threads draw screen tiles when nothing says.
#pragma once

namespace plat::gfx::raster {

// The processors this process may run on (its affinity), no more than its cgroup's cpu quota
// allows, 1 to kMaxThreads. ThreadSetting() takes it, read once, when BRX2_RASTER_THREADS is
// not set.
int UsableProcessors();

}  // namespace plat::gfx::raster
