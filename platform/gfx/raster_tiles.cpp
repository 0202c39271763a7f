// Screen tiles of the software 3D device: the worker threads, and the set-up triangles of a
// frame's draws binned into screen tiles and drawn tile by tile, in submission order within
// each tile. Tiles share no pixel and every pixel's values depend on its position only, so the
// picture is the same whatever the number of threads.
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

#include "platform/gfx/raster.h"
#include "platform/gfx/raster_threads.h"

namespace plat::gfx::raster {

// Each run has a generation; a thread claims a tile by stepping the run's counter, which
// carries the generation too, so a thread that wakes late can never claim a tile of a later
// run. The caller waits for the tiles to be done, not for every thread to wake. Threads that
// ran out of tiles sleep at once: on a loaded machine a thread that watches for the next run
// takes a processor from the threads that still draw.
struct TileWorkers::State {
  std::mutex m;
  std::condition_variable wake, done;
  std::atomic<uint32_t> generation{0};  // stepped under m
  std::atomic<bool> quit{false};
  int sleeping = 0;  // threads waiting on wake, under m
  int count = 0;
  TileJob job = nullptr;
  void* ctx = nullptr;
  std::atomic<uint64_t> next{0};  // generation << 32 | next tile
  std::atomic<int> finished{0};
  std::vector<std::thread> threads;

  void Take(uint32_t gen, int n, TileJob fn, void* arg, int slot) {
    uint64_t v = next.load();
    for (;;) {
      if (static_cast<uint32_t>(v >> 32) != gen || static_cast<int>(v & 0xFFFFFFFFu) >= n) return;
      if (!next.compare_exchange_weak(v, v + 1)) continue;
      fn(arg, static_cast<int>(v & 0xFFFFFFFFu), slot);
      if (finished.fetch_add(1) + 1 == n) {
        std::lock_guard<std::mutex> lk(m);
        done.notify_all();
      }
      v = next.load();
    }
  }
  void Loop(int slot) {
    uint32_t seen = 0;
    for (;;) {
      uint32_t gen;
      int n;
      TileJob fn;
      void* arg;
      {
        std::unique_lock<std::mutex> lk(m);
        if (generation.load() == seen && !quit.load()) {
          ++sleeping;
          wake.wait(lk, [&] { return quit.load() || generation.load() != seen; });
          --sleeping;
        }
        if (quit.load()) return;
        seen = gen = generation.load();
        n = count;
        fn = job;
        arg = ctx;
      }
      Take(gen, n, fn, arg, slot);
    }
  }
};

TileWorkers::TileWorkers(int threads) : state_(new State) {
  threads_ = std::max(1, threads);
  try {
    for (int i = 1; i < threads_; ++i) state_->threads.emplace_back([this, i] { state_->Loop(i); });
  } catch (...) {  // fewer threads than asked: the calling thread does the rest
  }
  threads_ = static_cast<int>(state_->threads.size()) + 1;
}

TileWorkers::~TileWorkers() {
  {
    std::lock_guard<std::mutex> lk(state_->m);
    state_->quit.store(true);
  }
  state_->wake.notify_all();
  for (std::thread& t : state_->threads) t.join();
}

void TileWorkers::Run(int count, TileJob job, void* ctx) {
  State& s = *state_;
  uint32_t gen;
  int sleepers;
  {
    std::lock_guard<std::mutex> lk(s.m);
    gen = s.generation.load() + 1;
    s.job = job;
    s.ctx = ctx;
    s.count = count;
    s.finished.store(0);
    s.next.store(static_cast<uint64_t>(gen) << 32);
    s.generation.store(gen);
    sleepers = s.sleeping;
  }
  // Wake no more sleeping threads than there are tiles for (the caller takes one too, and
  // watching threads take theirs unwoken): waking a thread costs more than many a small draw.
  const int helpers = std::min(count - 1, sleepers);
  if (helpers > 0 && helpers >= sleepers)
    s.wake.notify_all();
  else
    for (int i = 0; i < helpers; ++i) s.wake.notify_one();
  s.Take(gen, count, job, ctx, 0);
  if (s.finished.load() == count) return;
  std::unique_lock<std::mutex> lk(s.m);
  s.done.wait(lk, [&] { return s.finished.load() == count; });
}

namespace {

// The whole processors a cgroup's quota allows: quota over period, rounded up; 0 for none.
int QuotaThreads(long long quota, long long period) {
  if (quota <= 0 || period <= 0) return 0;
  return static_cast<int>(std::min<long long>((quota + period - 1) / period, kMaxThreads));
}

bool ReadText(const std::string& path, std::string* out) {
  std::ifstream f(path);
  if (!f) return false;
  std::ostringstream ss;
  ss << f.rdbuf();
  *out = ss.str();
  return true;
}

// The tightest cpu quota over the process's cgroup and the groups above it, in processors
// (0 for none): cgroup v2's cpu.max, or v1's cfs quota and period.
int CgroupThreads() {
  std::string groups;
  if (!ReadText("/proc/self/cgroup", &groups)) return 0;
  int best = 0;
  auto take = [&best](int n) {
    if (n > 0 && (best == 0 || n < best)) best = n;
  };
  std::istringstream lines(groups);
  std::string line;
  while (std::getline(lines, line)) {
    // hierarchy-id:controllers:path
    const size_t a = line.find(':'), b = a == std::string::npos ? a : line.find(':', a + 1);
    if (b == std::string::npos) continue;
    const std::string controllers = line.substr(a + 1, b - a - 1);
    std::string path = line.substr(b + 1);
    bool v2 = controllers.empty(), v1 = false;
    for (size_t at = 0; !v2 && at <= controllers.size();) {
      const size_t end = std::min(controllers.find(',', at), controllers.size());
      if (controllers.compare(at, end - at, "cpu") == 0) v1 = true;
      at = end + 1;
    }
    if (!v1 && !v2) continue;
    for (;;) {
      std::string text;
      if (v2) {
        for (const char* root : {"/sys/fs/cgroup", "/sys/fs/cgroup/unified"})
          if (ReadText(std::string(root) + path + "/cpu.max", &text)) {
            std::istringstream in(text);
            std::string quota;
            long long period = 0;
            if (in >> quota >> period && quota != "max")
              take(QuotaThreads(std::atoll(quota.c_str()), period));
            break;
          }
      } else {
        for (const char* root : {"/sys/fs/cgroup/cpu", "/sys/fs/cgroup/cpu,cpuacct"}) {
          std::string q, per;
          if (ReadText(std::string(root) + path + "/cpu.cfs_quota_us", &q) &&
              ReadText(std::string(root) + path + "/cpu.cfs_period_us", &per)) {
            take(QuotaThreads(std::atoll(q.c_str()), std::atoll(per.c_str())));
            break;
          }
        }
      }
      if (path.empty() || path == "/") break;
      const size_t slash = path.find_last_of('/');
      path = slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
    }
  }
  return best;
}

}  // namespace

int UsableProcessors() {
  int n = 0;
#if defined(__linux__)
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) n = CPU_COUNT(&set);
#endif
  if (n <= 0) n = static_cast<int>(std::thread::hardware_concurrency());
  if (const int quota = CgroupThreads(); quota > 0 && (n <= 0 || quota < n)) n = quota;
  return std::clamp(n, 1, kMaxThreads);
}

bool FusedSetting() {
  const char* v = std::getenv("BRX2_RASTER_FUSED");
  return !(v && std::strcmp(v, "0") == 0);
}

int ThreadSetting() {
  if (const char* v = std::getenv("BRX2_RASTER_THREADS")) {
    char* end = nullptr;
    const long n = std::strtol(v, &end, 10);
    if (end != v && *end == '\0' && n >= 1) return static_cast<int>(std::min<long>(n, kMaxThreads));
  }
  // Read once: the files behind it are not for every draw.
  static const int usable = UsableProcessors();
  return usable;
}

namespace {

// The last tiles of a draw go in strips of their rows, so that the threads run out of work at
// about the same time rather than all waiting for one thread's last tile. A strip draws its
// tile's list within its rows: the pixels are the same as the whole tile's. A busy entry is
// the tile's index in its low bits and, above them, 0 for the whole tile or 1 + the strip.
constexpr int kStrips = 4;
constexpr int kStripShift = 24;
static_assert(kTileH % kStrips == 0 && kSmallTileH % kStrips == 0);

struct TiledDraw {
  const BinnedDraw* draws;
  const TileWork* work;
  int tw, th, across;
  int width, height;  // the target's
  Chunk* chunks;      // one per thread
  Coarse* coarse;     // one per thread, or null
};

void DrawTile(void* ctx, int n, int slot) {
  const TiledDraw& job = *static_cast<const TiledDraw*>(ctx);
  const uint32_t entry = job.work->busy[static_cast<size_t>(n)];
  const int index = static_cast<int>(entry & ((1u << kStripShift) - 1));
  const int strip = static_cast<int>(entry >> kStripShift);
  const int rows = strip ? job.th / kStrips : job.th;
  const int x0 = index % job.across * job.tw,
            y0 = index / job.across * job.th + (strip ? (strip - 1) * rows : 0);
  Chunk& c = job.chunks[slot];
  // Nothing but these draws writes the target until they are done: the coarse depth holds
  // for the whole tile.
  c.coarse = nullptr;
  if (job.coarse != nullptr) {
    c.coarse = &job.coarse[slot];
    c.coarse->Reset(x0, y0, std::min(x0 + job.tw, job.width), std::min(y0 + rows, job.height));
  }
  const BinnedDraw* last = nullptr;
  int cx0 = 0, cy0 = 0, cx1 = 0, cy1 = 0;
  for (const TileWork::Ref& r : job.work->bins[static_cast<size_t>(index)]) {
    const BinnedDraw& b = job.draws[r.draw];
    if (b.clear != nullptr) {
      ClearWithin(*b.clear, x0, y0, x0 + job.tw, y0 + rows);
      // What the coarse depth knew of the tile's depths is gone.
      if (c.coarse != nullptr && b.clear->zbits != nullptr)
        c.coarse->Reset(x0, y0, std::min(x0 + job.tw, job.width), std::min(y0 + rows, job.height));
      continue;
    }
    if (&b != last) {  // the tile within this draw's viewport
      const Draw& d = *b.d;
      cx0 = std::max(x0, d.clipX0);
      cy0 = std::max(y0, d.clipY0);
      cx1 = std::min(x0 + job.tw, d.clipX1);
      cy1 = std::min(y0 + rows, d.clipY1);
      last = &b;
    }
    DrawPrim(*b.d, b.slices[r.slice][r.index], c, cx0, cy0, cx1, cy1);
  }
}

}  // namespace

namespace {
// Writes the value v (bytes bytes) over a rectangle of a buffer: one row built, then copied
// to the others.
void FillRows(uint8_t* bits, int32_t pitch, int bytes, int x0, int y0, int w, int h, uint32_t v) {
  uint8_t* first = bits + static_cast<ptrdiff_t>(y0) * pitch + static_cast<ptrdiff_t>(x0) * bytes;
  for (int x = 0; x < w; ++x) std::memcpy(first + static_cast<ptrdiff_t>(x) * bytes, &v, bytes);
  const size_t n = static_cast<size_t>(w) * bytes;
  for (int y = 1; y < h; ++y) std::memcpy(first + static_cast<ptrdiff_t>(y) * pitch, first, n);
}
}  // namespace

void ClearWithin(const ClearOp& op, int x0, int y0, int x1, int y1) {
  x0 = std::max(x0, op.x0);
  y0 = std::max(y0, op.y0);
  x1 = std::min(x1, op.x1);
  y1 = std::min(y1, op.y1);
  if (x0 >= x1 || y0 >= y1) return;
  const int w = x1 - x0, h = y1 - y0;
  if (op.cbits != nullptr) FillRows(op.cbits, op.cpitch, op.cbpp, x0, y0, w, h, op.colour);
  if (op.zbits == nullptr) return;
  if (op.zkeep == 0) {
    FillRows(op.zbits, op.zpitch, op.zbpp, x0, y0, w, h, op.zset);
    return;
  }
  // Part of each word stays (the stencil of a depth clear, or the depth of a stencil one).
  for (int y = y0; y < y1; ++y) {
    uint8_t* row =
        op.zbits + static_cast<ptrdiff_t>(y) * op.zpitch + 4 * static_cast<ptrdiff_t>(x0);
    for (int x = 0; x < w; ++x) {
      uint32_t v;
      std::memcpy(&v, row + 4 * x, 4);
      v = (v & op.zkeep) | op.zset;
      std::memcpy(row + 4 * x, &v, 4);
    }
  }
}

void DrawTiled(const BinnedDraw* draws, size_t count, TileWork& work, DrawStats* stats) {
  size_t triangles = 0;
  int width = 1, height = 1;
  bool depth = false;
  for (size_t k = 0; k < count; ++k) {
    for (int s = 0; s < draws[k].count; ++s) triangles += draws[k].slices[s].size();
    width = std::max(width, draws[k].d->clipX1);
    height = std::max(height, draws[k].d->clipY1);
    depth = depth || draws[k].d->coarseTest;
  }
  const bool large = triangles >= kLargeTileTriangles;
  const int tw = large ? kTileW : kSmallTileW, th = large ? kTileH : kSmallTileH;
  const int across = (width - 1) / tw + 1, down = (height - 1) / th + 1;
  const size_t tiles = static_cast<size_t>(across) * static_cast<size_t>(down);
  if (work.bins.size() < tiles) work.bins.resize(tiles);
  for (size_t i = 0; i < tiles; ++i) work.bins[i].clear();
  for (size_t k = 0; k < count; ++k) {
    if (const ClearOp* op = draws[k].clear) {
      for (int ty = op->y0 / th; ty <= (op->y1 - 1) / th; ++ty)
        for (int tx = op->x0 / tw; tx <= (op->x1 - 1) / tw; ++tx)
          work.bins[static_cast<size_t>(ty * across + tx)].push_back(
              TileWork::Ref{static_cast<uint32_t>(k), 0, 0});
      continue;
    }
    for (int s = 0; s < draws[k].count; ++s) {
      const std::vector<Prim>& prims = draws[k].slices[s];
      // The bounds side by side where the set-up listed them: a prim is over a kilobyte,
      // written by another thread, and its bounds alone would take a line each.
      const std::vector<Bounds>* boxes = draws[k].boxes ? &draws[k].boxes[s] : nullptr;
      if (boxes != nullptr && boxes->size() != prims.size()) boxes = nullptr;
      for (size_t i = 0; i < prims.size(); ++i) {
        const Prim& q = prims[i];
        const Bounds p = boxes ? (*boxes)[i] : Bounds{q.x0, q.y0, q.x1, q.y1};
        for (int ty = p.y0 / th; ty <= (p.y1 - 1) / th; ++ty)
          for (int tx = p.x0 / tw; tx <= (p.x1 - 1) / tw; ++tx)
            work.bins[static_cast<size_t>(ty * across + tx)].push_back(TileWork::Ref{
                static_cast<uint32_t>(k), static_cast<uint32_t>(s), static_cast<uint32_t>(i)});
      }
    }
  }
  const int threads = work.workers->Threads();
  if (work.chunks.size() < static_cast<size_t>(threads))
    work.chunks.resize(static_cast<size_t>(threads));
  for (Chunk& c : work.chunks) c.pixels = c.fused = 0;
  depth = depth && work.useCoarse;
  if (depth && work.coarse.size() < static_cast<size_t>(threads))
    work.coarse.resize(static_cast<size_t>(threads));
  // Only the tiles the draws reach are handed out, so draws over a corner of the screen
  // wake no more threads than they have tiles there.
  work.busy.clear();
  size_t whole = 0;
  for (size_t i = 0; i < tiles; ++i)
    if (!work.bins[i].empty()) ++whole;
  const bool strips =
      threads > 1 && whole > static_cast<size_t>(threads) && tiles < (size_t{1} << kStripShift);
  if (strips) whole -= static_cast<size_t>(threads);
  for (size_t i = 0, k = 0; i < tiles; ++i) {
    if (work.bins[i].empty()) continue;
    const uint32_t tile = static_cast<uint32_t>(i);
    if (!strips || k++ < whole) {
      work.busy.push_back(tile);
      continue;
    }
    for (uint32_t s = 1; s <= kStrips; ++s) work.busy.push_back(tile | s << kStripShift);
  }
  TiledDraw job{draws,
                &work,
                tw,
                th,
                across,
                width,
                height,
                work.chunks.data(),
                depth ? work.coarse.data() : nullptr};
  if (!work.busy.empty()) work.workers->Run(static_cast<int>(work.busy.size()), &DrawTile, &job);
  for (const Chunk& c : work.chunks) {
    stats->pixels += c.pixels;
    stats->fusedPixels += c.fused;
  }
}

}  // namespace plat::gfx::raster
