// Screen tiles of the software 3D device: the worker threads, and a draw call's set-up
// triangles binned into screen tiles and drawn tile by tile, in submission order within each
// tile. Tiles share no pixel and every pixel's values depend on its position only, so the
// picture is the same whatever the number of threads.
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "platform/gfx/raster.h"

namespace plat::gfx::raster {

// Each run has a generation; a thread claims a tile by stepping the run's counter, which
// carries the generation too, so a thread that wakes late can never claim a tile of a later
// run. The caller waits for the tiles to be done, not for every thread to wake.
struct TileWorkers::State {
  std::mutex m;
  std::condition_variable wake, done;
  uint32_t generation = 0;
  bool quit = false;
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
        wake.wait(lk, [&] { return quit || generation != seen; });
        if (quit) return;
        seen = gen = generation;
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
    state_->quit = true;
  }
  state_->wake.notify_all();
  for (std::thread& t : state_->threads) t.join();
}

void TileWorkers::Run(int count, TileJob job, void* ctx) {
  State& s = *state_;
  uint32_t gen;
  {
    std::lock_guard<std::mutex> lk(s.m);
    gen = ++s.generation;
    s.job = job;
    s.ctx = ctx;
    s.count = count;
    s.finished.store(0);
    s.next.store(static_cast<uint64_t>(gen) << 32);
  }
  // Wake no more threads than there are tiles for (the caller takes one too): waking a
  // thread costs more than many a small draw.
  const int helpers = std::min(count - 1, threads_ - 1);
  if (helpers >= threads_ - 1)
    s.wake.notify_all();
  else
    for (int i = 0; i < helpers; ++i) s.wake.notify_one();
  s.Take(gen, count, job, ctx, 0);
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
  int tx0, ty0, across;
  Chunk* chunks;  // one per thread
};

void DrawTile(void* ctx, int index, int slot) {
  const TiledDraw& job = *static_cast<const TiledDraw*>(ctx);
  const Draw& d = *job.d;
  const int x0 = (job.tx0 + index % job.across) * kTileW,
            y0 = (job.ty0 + index / job.across) * kTileH;
  const int cx0 = std::max(x0, d.clipX0), cy0 = std::max(y0, d.clipY0);
  const int cx1 = std::min(x0 + kTileW, d.clipX1), cy1 = std::min(y0 + kTileH, d.clipY1);
  Chunk& c = job.chunks[slot];
  for (const TileWork::Ref& r : job.work->bins[static_cast<size_t>(index)])
    DrawPrim(d, job.work->slices[r.slice][r.index], c, cx0, cy0, cx1, cy1);
}

}  // namespace

void DrawTiled(const Draw& d, int slices, TileWork& work) {
  const int tx0 = d.clipX0 / kTileW, ty0 = d.clipY0 / kTileH;
  const int across = (d.clipX1 - 1) / kTileW - tx0 + 1, down = (d.clipY1 - 1) / kTileH - ty0 + 1;
  const size_t tiles = static_cast<size_t>(across) * static_cast<size_t>(down);
  if (work.bins.size() < tiles) work.bins.resize(tiles);
  for (size_t i = 0; i < tiles; ++i) work.bins[i].clear();
  for (int s = 0; s < slices; ++s) {
    const std::vector<Prim>& prims = work.slices[static_cast<size_t>(s)];
    for (size_t k = 0; k < prims.size(); ++k) {
      const Prim& p = prims[k];
      for (int ty = p.y0 / kTileH; ty <= (p.y1 - 1) / kTileH; ++ty)
        for (int tx = p.x0 / kTileW; tx <= (p.x1 - 1) / kTileW; ++tx)
          work.bins[static_cast<size_t>((ty - ty0) * across + (tx - tx0))].push_back(
              TileWork::Ref{static_cast<uint32_t>(s), static_cast<uint32_t>(k)});
    }
  }
  const int threads = work.workers->Threads();
  if (work.chunks.size() < static_cast<size_t>(threads))
    work.chunks.resize(static_cast<size_t>(threads));
  for (Chunk& c : work.chunks) c.pixels = c.fused = 0;
  TiledDraw job{&d, &work, tx0, ty0, across, work.chunks.data()};
  work.workers->Run(static_cast<int>(tiles), &DrawTile, &job);
  for (const Chunk& c : work.chunks) {
    d.stats->pixels += c.pixels;
    d.stats->fusedPixels += c.fused;
  }
}

}  // namespace plat::gfx::raster
