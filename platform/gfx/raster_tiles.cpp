// Screen tiles of the software 3D device: the worker threads, and a draw call's set-up
// triangles binned into screen tiles and drawn tile by tile, in submission order within each
// tile. Tiles share no pixel and every pixel's values depend on its position only, so the
// picture is the same whatever the number of threads.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>
#if defined(__SSE2__)
#include <immintrin.h>
#endif

#include "platform/gfx/raster.h"

namespace plat::gfx::raster {

// Each run has a generation; a thread claims a tile by stepping the run's counter, which
// carries the generation too, so a thread that wakes late can never claim a tile of a later
// run. The caller waits for the tiles to be done, not for every thread to wake. A frame's
// draws follow each other closely, so a thread that ran out of tiles watches for the next run
// a short while before it sleeps, and the caller wakes only the threads that sleep: most
// runs then start without the kernel.
namespace {
// How long a thread watches: about the gap between two draws of a frame.
constexpr auto kWatch = std::chrono::microseconds(500);
inline void Pause() {
#if defined(__SSE2__)
  _mm_pause();
#endif
}
// Pauses until done() or the watch is over; whether done().
template <typename Done>
bool Watch(Done done) {
  const auto end = std::chrono::steady_clock::now() + kWatch;
  for (;;) {
    for (int k = 0; k < 32; ++k) {
      if (done()) return true;
      Pause();
    }
    if (std::chrono::steady_clock::now() >= end) return done();
  }
}
}  // namespace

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
      Watch([&] { return generation.load() != seen || quit.load(); });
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
  if (Watch([&] { return s.finished.load() == count; })) return;
  std::unique_lock<std::mutex> lk(s.m);
  s.done.wait(lk, [&] { return s.finished.load() == count; });
}

int ThreadSetting() {
  if (const char* v = std::getenv("BRX2_RASTER_THREADS")) {
    char* end = nullptr;
    const long n = std::strtol(v, &end, 10);
    if (end != v && *end == '\0' && n >= 1) return static_cast<int>(std::min<long>(n, kMaxThreads));
  }
  const unsigned hw = std::thread::hardware_concurrency();
  return hw == 0 ? 1 : static_cast<int>(std::min<unsigned>(hw, kMaxThreads));
}

namespace {

struct TiledDraw {
  const Draw* d;
  const TileWork* work;
  int tw, th, tx0, ty0, across;
  Chunk* chunks;  // one per thread
};

void DrawTile(void* ctx, int n, int slot) {
  const TiledDraw& job = *static_cast<const TiledDraw*>(ctx);
  const Draw& d = *job.d;
  const int index = static_cast<int>(job.work->busy[static_cast<size_t>(n)]);
  const int x0 = (job.tx0 + index % job.across) * job.tw,
            y0 = (job.ty0 + index / job.across) * job.th;
  const int cx0 = std::max(x0, d.clipX0), cy0 = std::max(y0, d.clipY0);
  const int cx1 = std::min(x0 + job.tw, d.clipX1), cy1 = std::min(y0 + job.th, d.clipY1);
  Chunk& c = job.chunks[slot];
  for (const TileWork::Ref& r : job.work->bins[static_cast<size_t>(index)])
    DrawPrim(d, job.work->slices[r.slice][r.index], c, cx0, cy0, cx1, cy1);
}

}  // namespace

void DrawTiled(const Draw& d, int slices, TileWork& work) {
  size_t triangles = 0;
  for (int s = 0; s < slices; ++s) triangles += work.slices[static_cast<size_t>(s)].size();
  const bool large = triangles >= kLargeTileTriangles;
  const int tw = large ? kTileW : kSmallTileW, th = large ? kTileH : kSmallTileH;
  const int tx0 = d.clipX0 / tw, ty0 = d.clipY0 / th;
  const int across = (d.clipX1 - 1) / tw - tx0 + 1, down = (d.clipY1 - 1) / th - ty0 + 1;
  const size_t tiles = static_cast<size_t>(across) * static_cast<size_t>(down);
  if (work.bins.size() < tiles) work.bins.resize(tiles);
  for (size_t i = 0; i < tiles; ++i) work.bins[i].clear();
  for (int s = 0; s < slices; ++s) {
    const std::vector<Prim>& prims = work.slices[static_cast<size_t>(s)];
    for (size_t k = 0; k < prims.size(); ++k) {
      const Prim& p = prims[k];
      for (int ty = p.y0 / th; ty <= (p.y1 - 1) / th; ++ty)
        for (int tx = p.x0 / tw; tx <= (p.x1 - 1) / tw; ++tx)
          work.bins[static_cast<size_t>((ty - ty0) * across + (tx - tx0))].push_back(
              TileWork::Ref{static_cast<uint32_t>(s), static_cast<uint32_t>(k)});
    }
  }
  const int threads = work.workers->Threads();
  if (work.chunks.size() < static_cast<size_t>(threads))
    work.chunks.resize(static_cast<size_t>(threads));
  for (Chunk& c : work.chunks) c.pixels = c.fused = 0;
  // Only the tiles the draw reaches are handed out, so a draw over a corner of the screen
  // wakes no more threads than it has tiles there.
  work.busy.clear();
  for (size_t i = 0; i < tiles; ++i)
    if (!work.bins[i].empty()) work.busy.push_back(static_cast<uint32_t>(i));
  TiledDraw job{&d, &work, tw, th, tx0, ty0, across, work.chunks.data()};
  if (!work.busy.empty()) work.workers->Run(static_cast<int>(work.busy.size()), &DrawTile, &job);
  for (const Chunk& c : work.chunks) {
    d.stats->pixels += c.pixels;
    d.stats->fusedPixels += c.fused;
  }
}

}  // namespace plat::gfx::raster
