// SPDX-License-Identifier: GPL-2.0-or-later
// The background paint's hot path: one-pixel filled boxes through DrawLine, on a 302 x 460
// 32-bit mode whose driver takes the window drivers' lock, beside the same
// one-pixel fills by SDL2 (SDL_FillRect 1 x 1) and pixman (pixman_fill 1 x 1) on the same
// picture in this binary. PaintBeside runs the three paints in turn within each iteration
// and reports nanoseconds of thread CPU time per call for each and the ratios, so that the
// ratio comes from one run on a busy machine.
#include <SDL.h>
#include <benchmark/benchmark.h>
#include <pixman.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "app/pictures.h"
#include "app/scene.h"
#include "gfx/draw.h"
#include "gfx/screen.h"
#include "mutex_mode.h"

namespace {

using kx::bench::SetMutexMode;
constexpr int W = 302, H = 460;
constexpr int CALLS = W * H;  // the paint's 138,920 calls, those that fall outside included

double ThreadCpuNs() {
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e9 + static_cast<double>(t.tv_nsec);
}

double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
  return v[v.size() / 2];
}

// SDL clips the calls at x = 302 and y = 460 itself.
void PaintSdl(SDL_Surface* surface) {
  int index = 0;
  for (int y = 1; y <= H; ++y)
    for (int x = 1; x <= W; ++x) {
      SDL_Rect r{x, y, 1, 1};
      SDL_FillRect(surface, &r, kx::app::BackgroundPicture[index++]);
    }
}

// pixman_fill does not clip: the caller does, as a program using it would.
void PaintPixman(uint32_t* bits) {
  int index = 0;
  for (int y = 1; y <= H; ++y)
    for (int x = 1; x <= W; ++x) {
      const uint32_t colour = kx::app::BackgroundPicture[index++];
      if (x < W && y < H) pixman_fill(bits, W, 32, x, y, 1, 1, colour);
    }
}

void PaintOurs() {
  kx::app::paint_index = 0;
  kx::app::PaintBackground();
}

// One pixel through DrawLine at ever new places.
void BM_DrawLineOnePixelBox(benchmark::State& state) {
  SetMutexMode();
  int x = 1, y = 1;
  uint32_t colour = 0x00336699;
  for (auto _ : state) {
    kx::gfx::DrawLine(nullptr, static_cast<float>(x), static_cast<float>(y), static_cast<float>(x),
                      static_cast<float>(y), colour++, kx::gfx::LINE_FILLED_BOX, 0xFFFF, 0);
    if (++x == W) {
      x = 1;
      if (++y == H) y = 1;
    }
  }
  state.SetItemsProcessed(state.iterations());
  kx::gfx::CloseMode();
}
BENCHMARK(BM_DrawLineOnePixelBox);

void BM_BackgroundPaint(benchmark::State& state) {
  SetMutexMode();
  kx::app::FillPictures();
  for (auto _ : state) {
    PaintOurs();
    benchmark::DoNotOptimize(kx::gfx::screen_context->framebuffer[1300]);
  }
  state.SetItemsProcessed(state.iterations() * CALLS);
  kx::gfx::CloseMode();
}
BENCHMARK(BM_BackgroundPaint)->Unit(benchmark::kMillisecond);

void BM_BackgroundPaintSdlFillRect(benchmark::State& state) {
  kx::app::FillPictures();
  SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, W, H, 32, SDL_PIXELFORMAT_ARGB8888);
  if (!surface) {
    state.SkipWithError("no SDL surface");
    return;
  }
  for (auto _ : state) {
    PaintSdl(surface);
    benchmark::DoNotOptimize(static_cast<uint8_t*>(surface->pixels)[1300]);
  }
  state.SetItemsProcessed(state.iterations() * CALLS);
  SDL_FreeSurface(surface);
}
BENCHMARK(BM_BackgroundPaintSdlFillRect)->Unit(benchmark::kMillisecond);

void BM_BackgroundPaintPixmanFill(benchmark::State& state) {
  kx::app::FillPictures();
  static uint32_t bits[W * H];
  for (auto _ : state) {
    PaintPixman(bits);
    benchmark::DoNotOptimize(bits[1300]);
  }
  state.SetItemsProcessed(state.iterations() * CALLS);
}
BENCHMARK(BM_BackgroundPaintPixmanFill)->Unit(benchmark::kMillisecond);

// The three paints of the same picture in turn; counters in nanoseconds of thread CPU time
// per call and ours divided by each peer's, each the median over the iterations: the three
// paints of one iteration follow each other within milliseconds and so share the machine's
// load. The three pictures are checked equal once.
void BM_PaintBeside(benchmark::State& state) {
  // Argument 1: a second thread takes the lock three times every 10 ms, as the window
  // drivers' update thread does. (A mutex of the C library would then need its atomic
  // instructions, which it skips while the process has one thread only.)
  SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, W, H, 32, SDL_PIXELFORMAT_ARGB8888);
  static uint32_t bits[W * H];
  if (!surface) {
    state.SkipWithError("no SDL surface");
    return;
  }
  SetMutexMode();
  std::atomic<bool> stop{false};
  std::thread other;
  if (state.range(0)) other = std::thread([&stop] {
    while (!stop) {
      for (int i = 0; i < 3; ++i) {
        kx::bench::window_lock.lock();
        kx::bench::window_lock.unlock();
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  });
  kx::app::FillPictures();
  std::vector<double> ours, sdl, pixman, to_sdl, to_pixman;
  for (auto _ : state) {
    const double t0 = ThreadCpuNs();
    PaintOurs();
    const double t1 = ThreadCpuNs();
    PaintSdl(surface);
    const double t2 = ThreadCpuNs();
    PaintPixman(bits);
    const double t3 = ThreadCpuNs();
    ours.push_back((t1 - t0) / CALLS);
    sdl.push_back((t2 - t1) / CALLS);
    pixman.push_back((t3 - t2) / CALLS);
    to_sdl.push_back((t1 - t0) / (t2 - t1));
    to_pixman.push_back((t1 - t0) / (t3 - t2));
  }
  const kx::gfx::ScreenContext* s = kx::gfx::screen_context;
  bool same = true;
  for (int y = 1; y < H && same; ++y) {
    const auto* sdl_row = reinterpret_cast<const uint8_t*>(surface->pixels) + y * surface->pitch;
    same = std::memcmp(s->framebuffer + y * s->pitch + 4, sdl_row + 4, (W - 1) * 4) == 0 &&
           std::memcmp(s->framebuffer + y * s->pitch + 4, bits + y * W + 1, (W - 1) * 4) == 0;
  }
  if (!same) state.SkipWithError("the three paints differ");
  state.counters["ours_ns"] = Median(ours);
  state.counters["sdl_ns"] = Median(sdl);
  state.counters["pixman_ns"] = Median(pixman);
  state.counters["ours/sdl"] = Median(to_sdl);
  state.counters["ours/pixman"] = Median(to_pixman);
  SDL_FreeSurface(surface);
  kx::gfx::CloseMode();
  stop = true;
  if (other.joinable()) other.join();
}
BENCHMARK(BM_PaintBeside)->ArgName("update_thread")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace
